// OutputDebugStringA: the texts are kept in one process-wide record, capped
// so that a long-running host cannot grow it without end, and, when a test
// process asks for it, copied to a host file as they come (a child process
// whose last texts are written while it exits has no other way to show
// them).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/kernel/debugapi.h"
#include "platform/kernel/kernel_testing.h"

namespace {

constexpr size_t kKeptBytes = 1 << 20;

std::mutex g_mutex;
int g_mirror = -1;
std::atomic<bool> g_debuggerPresent{false};
std::atomic<unsigned> g_breaks{0};

// Never destroyed: texts still arrive from objects that are destroyed at
// process exit after this library's own static objects.
std::string& Kept() {
  static std::string& text = *new std::string;
  return text;
}

}  // namespace

extern "C" void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_mirror >= 0) {
    const size_t length = std::strlen(text);
    if (::write(g_mirror, text, length) < 0) {
      // A mirror that cannot be written is given up; the record is kept.
    }
  }
  std::string& kept = Kept();
  for (; *text != '\0' && kept.size() < kKeptBytes; ++text) kept.push_back(*text);
}

extern "C" BOOL IsDebuggerPresent() { return g_debuggerPresent.load() ? TRUE : FALSE; }

extern "C" void DebugBreak() { g_breaks.fetch_add(1); }

namespace kernel_testing {

std::string DebugOutput() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Kept();
}

void ClearDebugOutput() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Kept().clear();
}

bool MirrorDebugOutputToFile(const char* hostPath) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_mirror >= 0) ::close(g_mirror);
  g_mirror = ::open(hostPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return g_mirror >= 0;
}

void SetDebuggerPresent(bool present) { g_debuggerPresent.store(present); }
unsigned DebugBreakCount() { return g_breaks.load(); }

}  // namespace kernel_testing
