// OutputDebugStringA: the texts are kept in one process-wide record, capped
// so that a long-running host cannot grow it without end.
#include <mutex>
#include <string>

#include "platform/kernel/debugapi.h"
#include "platform/kernel/kernel_testing.h"

namespace {

constexpr size_t kKeptBytes = 1 << 20;

std::mutex g_mutex;

std::string& Kept() {
  static std::string text;
  return text;
}

}  // namespace

extern "C" void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string& kept = Kept();
  for (; *text != '\0' && kept.size() < kKeptBytes; ++text) kept.push_back(*text);
}

namespace kernel_testing {

std::string DebugOutput() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Kept();
}

void ClearDebugOutput() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Kept().clear();
}

}  // namespace kernel_testing
