// Scene-setting for the machine and process facts.
#pragma once

#include <string>

#include "platform/base/windef.h"
#include "platform/sysinfo/sysinfo.h"

namespace sysinfo_testing {

// What GetVersionExW answers.  The defaults describe a current
// workstation system.
struct OsVersion {
  DWORD major = 10;
  DWORD minor = 0;
  DWORD build = 19045;
  DWORD platformId = VER_PLATFORM_WIN32_NT;
  std::u16string csdVersion;
  WORD servicePackMajor = 0;
  WORD servicePackMinor = 0;
  WORD suiteMask = 0x0100;
  BYTE productType = VER_NT_WORKSTATION;
};
QV_PLATFORM_API void SetOsVersion(const OsVersion& version);
QV_PLATFORM_API OsVersion GetOsVersion();

// Default "QVHOST".
QV_PLATFORM_API void SetComputerName(const std::u16string& name);

// The environment starts empty, not with the Linux environment, so tests
// are repeatable.
QV_PLATFORM_API void ClearEnvironment();

// Defaults "C:\Windows" and "C:\Windows\System32".
QV_PLATFORM_API void SetWindowsDirectory(const std::u16string& windowsPath);
QV_PLATFORM_API void SetSystemDirectory(const std::u16string& windowsPath);
QV_PLATFORM_API std::u16string WindowsDirectory();

// Everything above back to its default.
QV_PLATFORM_API void Reset();

}  // namespace sysinfo_testing
