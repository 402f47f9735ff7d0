// The printer-driver folder of each server and environment.
#include <cstring>

#include "platform/spooler/spoolerstate.h"

extern "C" BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                           LPBYTE pDriverDirectory, DWORD cbBuf,
                                           LPDWORD pcbNeeded) {
  using spooler_state::Fail;
  if (pcbNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  // A null name becomes the empty server name, the one under which the single-argument
  // SetPrinterDriverDirectory stores its path.
  const std::u16string server = pName != nullptr ? pName : u"";
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The setter resolves its environment through the same function, so both sides build the same
  // key.
  const std::u16string environment = spooler_state::Environment(s, pEnvironment);
  DWORD error;
  if (spooler_state::TakeFailure(s, spooler_testing::Call::kGetPrinterDriverDirectory, server,
                                 Level, &error)) {
    return Fail(error);
  }
  auto it = s.driverDirectories.find(spooler_state::PairKey(server, environment));
  if (it == s.driverDirectories.end()) {
    // Without a server name the environment is blamed. With one the name is blamed, even if that
    // server has a folder for another environment.
    return Fail(server.empty() ? ERROR_INVALID_ENVIRONMENT : ERROR_INVALID_NAME);
  }
  const std::u16string& dir = it->second;
  // Counted in bytes with the terminator: a path of 6 characters needs (6 + 1) * 2 = 14. The size
  // is stored before the buffer check, so a failed call still tells the caller how much to
  // allocate.
  const DWORD needed = static_cast<DWORD>((dir.size() + 1) * sizeof(WCHAR));
  *pcbNeeded = needed;
  if (pDriverDirectory == nullptr || cbBuf < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(pDriverDirectory, dir.c_str(), needed);
  return TRUE;
}

namespace spooler_testing {

void SetPrinterDriverDirectory(const std::u16string& server, const std::u16string& environment,
                               const std::u16string& windowsPath) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.driverDirectories[spooler_state::PairKey(
      server, spooler_state::Environment(s, environment.c_str()))] = windowsPath;
}

// Must not take the lock itself: the overload it calls locks the same std::mutex, which one thread
// cannot lock twice.
void SetPrinterDriverDirectory(const std::u16string& windowsPath) {
  SetPrinterDriverDirectory(u"", u"", windowsPath);
}

// Answers a copy made under the lock, or an empty text when the default environment has no folder
// for the empty server name.
std::u16string PrinterDriverDirectory() {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.driverDirectories.find(spooler_state::PairKey(u"", s.defaultEnvironment));
  return it == s.driverDirectories.end() ? std::u16string() : it->second;
}

}  // namespace spooler_testing
