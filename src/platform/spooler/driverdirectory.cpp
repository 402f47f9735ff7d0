#include <cstring>
#include <mutex>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"

namespace {
constexpr DWORD ERROR_INVALID_LEVEL = 124;

std::mutex g_mutex;
std::u16string& Directory() {
  static std::u16string dir = u"C:\\Windows\\System32\\spool\\drivers\\x64";
  return dir;
}
}  // namespace

namespace spooler_testing {
void SetPrinterDriverDirectory(const std::u16string& windowsPath) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Directory() = windowsPath;
}
std::u16string PrinterDriverDirectory() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Directory();
}
}  // namespace spooler_testing

extern "C" BOOL GetPrinterDriverDirectoryW(LPWSTR /*pName*/, LPWSTR /*pEnvironment*/, DWORD Level,
                                           LPBYTE pDriverDirectory, DWORD cbBuf,
                                           LPDWORD pcbNeeded) {
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const std::u16string dir = spooler_testing::PrinterDriverDirectory();
  const DWORD needed = static_cast<DWORD>((dir.size() + 1) * sizeof(WCHAR));
  if (pcbNeeded != nullptr) *pcbNeeded = needed;
  if (pDriverDirectory == nullptr || cbBuf < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(pDriverDirectory, dir.c_str(), needed);
  return TRUE;
}
