// The operating-system version, the computer name and the Windows and
// system folders: settable facts that GetVersionExW and friends answer.
#include <cstring>
#include <mutex>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/kernel/ansitext.h"
#include "platform/kernel/textout.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/sysinfo/sysinfo_testing.h"

namespace {

// The member initializers are the defaults that Reset restores by assigning a fresh Facts, so a
// new fact needs its default here and nowhere else.
struct Facts {
  sysinfo_testing::OsVersion version;
  std::u16string computerName = u"QVHOST";
  std::u16string windowsDirectory = u"C:\\Windows";
  std::u16string systemDirectory = u"C:\\Windows\\System32";
};

// Guards the one Facts object; it is not recursive, so nothing that already holds it may call
// Read, Write or their wrappers.
std::mutex g_mutex;

// Built on first use. The reference is unguarded, so callers hold g_mutex for as long as they use
// it.
Facts& TheFacts() {
  static Facts f;
  return f;
}

// Takes a pointer to member, so one body serves the version and the strings. The result is a copy
// made under the lock; a reference would let a later Write change the value while the caller reads
// it.
template <typename Field>
Field Read(Field Facts::*field) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return TheFacts().*field;
}

template <typename Field>
void Write(Field Facts::*field, const Field& value) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheFacts().*field = value;
}

}  // namespace

namespace sysinfo_testing {

void SetOsVersion(const OsVersion& version) { Write(&Facts::version, version); }
OsVersion GetOsVersion() { return Read(&Facts::version); }
void SetComputerName(const std::u16string& name) { Write(&Facts::computerName, name); }
void SetWindowsDirectory(const std::u16string& path) { Write(&Facts::windowsDirectory, path); }
void SetSystemDirectory(const std::u16string& path) { Write(&Facts::systemDirectory, path); }
std::u16string WindowsDirectory() { return Read(&Facts::windowsDirectory); }

// The inner block releases g_mutex before ClearEnvironment takes the environment's own lock, so
// the two are never held together. Another thread may briefly see default facts beside old
// variables.
void Reset() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    TheFacts() = Facts{};
  }
  ClearEnvironment();
}

}  // namespace sysinfo_testing

extern "C" {

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = info->dwOSVersionInfoSize;
  // The caller must set the size field beforehand, as it alone tells the two layouts apart: 276
  // bytes for the plain structure, 284 for the extended one.
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // One snapshot under a single lock, so major, minor and build belong together even if a test
  // changes the version meanwhile.
  const sysinfo_testing::OsVersion v = sysinfo_testing::GetOsVersion();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platformId;
  // Clears the whole array so that no earlier caller text remains behind a shorter string.
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  wstr::Copy(info->szCSDVersion, 128, v.csdVersion.c_str());
  // These fields start at offset 276, just past the end of the plain structure, so they may be
  // written only when the caller declared the larger size.
  if (size == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
    ex->wServicePackMajor = v.servicePackMajor;
    ex->wServicePackMinor = v.servicePackMinor;
    ex->wSuiteMask = v.suiteMask;
    ex->wProductType = v.productType;
    ex->wReserved = 0;
  }
  return TRUE;
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  return textout::CopyWithSize(Read(&Facts::computerName), buffer, size, ERROR_BUFFER_OVERFLOW,
                               false);
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  // Converted before measuring, because the size counts ANSI bytes here and not UTF-16 units.
  return textout::CopyWithSize(ansitext::FromWide(Read(&Facts::computerName)), buffer, size,
                               ERROR_BUFFER_OVERFLOW, false);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
  // Each call reads the folder afresh. With the default, a large enough buffer gives 10, a smaller
  // one 11 for the terminator.
  return textout::LengthOrSize(Read(&Facts::windowsDirectory), buffer, size);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  return textout::LengthOrSize(Read(&Facts::systemDirectory), buffer, size);
}
}
