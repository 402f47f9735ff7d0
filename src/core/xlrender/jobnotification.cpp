/*
 * Records a print job in an INI file, one section per job, for another program to read. A
 * machine-wide registry switch and then a per-printer setting are asked first, so a job that is
 * not wanted costs no path or file work. The file's path is built afresh on each call from the
 * spooler's driver folder, and the section name from machine and job id. Nothing is kept between
 * calls.
 */
#include "core/xlrender/jobnotification.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "core/common/codepageconversion.h"
#include "platform/base/winerror.h"
#include "platform/profile/profile.h"
#include "platform/registry/winreg.h"
#include "platform/spooler/winspool.h"
#include "platform/sysinfo/sysinfo.h"
#include "shared/memory/memory.h"
#include "shared/printeraccess.h"

namespace {

constexpr WCHAR kSwitchKey[] = u"SOFTWARE\\Quorvel-Tandris\\QV KORV";
constexpr WCHAR kDisableAllValue[] = u"KORVDisableAll";
constexpr WCHAR kNotifySettingValue[] = u"KORVNotifyEventSetting";
constexpr char kRecordFileName[] = "\\qvmkorv.job";
constexpr size_t kDriverFolderBytes = 260;
constexpr size_t kSectionBytes = 150;  // 149 characters and the terminator
constexpr DWORD kComputerNameChars = 128;

bool DisabledForMachine() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSwitchKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  // The buffer holds just one DWORD: a longer value makes the query fail and counts as not set,
  // and a shorter one is filled up with zeros.
  BYTE bytes[sizeof(DWORD)] = {};
  DWORD type = 0;
  DWORD size = sizeof bytes;
  const bool disabled =
      RegQueryValueExW(key, kDisableAllValue, nullptr, &type, bytes, &size) == ERROR_SUCCESS &&
      DwordOfValue(bytes) != 0;
  RegCloseKey(key);
  return disabled;
}

// "<driver folder>\qvmkorv.job" in the ANSI code page; empty when the
// folder cannot be had or the path would not fit.
std::string RecordFilePath() {
  WCHAR folder[kDriverFolderBytes] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder),
                                  sizeof folder, &needed))
    return {};
  char* ansi = nullptr;
  std::string path;
  if (ToNarrowString(folder, &ansi, 0)) path = ansi;
  FreeAndNull(&ansi);
  // The size of the file name includes its terminator, 13 bytes in all, so the longest folder
  // accepted has 247 bytes: 247 + 13 = 260.
  if (path.empty() || path.size() + sizeof(kRecordFileName) > kDriverFolderBytes) return {};
  return path + kRecordFileName;
}

std::string SectionName(const char* machine, long long jobId) {
  char section[kSectionBytes];
  // Machine "PC7" and job 12 give "PC7-12"; without a machine the name is "-12".
  std::snprintf(section, sizeof section, "%s-%lld", machine != nullptr ? machine : "", jobId);
  return section;
}

bool IsThisComputer(const char* machine) {
  char computer[kComputerNameChars + 1] = {};
  DWORD size = sizeof computer;
  // When the name cannot be had the answer is false, and the caller then treats the job as one
  // from another machine.
  if (!GetComputerNameA(computer, &size)) return false;
  return ::strcasecmp(machine, computer) == 0;
}

}  // namespace

void WriteNotifyJobRecord(HANDLE printer, DWORD jobId, const char* uuid, const char* user,
                          const char* machine, const char* domain) {
  if (DisabledForMachine()) return;
  DWORD setting = 0;
  if (GetPrinterDataDword(printer, kNotifySettingValue, &setting) != ERROR_SUCCESS || setting != 1)
    return;
  const std::string file = RecordFilePath();
  if (file.empty()) return;

  const std::string section = SectionName(machine, jobId);
  if (user != nullptr) WritePrivateProfileStringA(section.c_str(), "user", user, file.c_str());
  if (domain != nullptr)
    WritePrivateProfileStringA(section.c_str(), "domain", domain, file.c_str());
  if (uuid != nullptr) WritePrivateProfileStringA(section.c_str(), "guid", uuid, file.c_str());
  if (machine != nullptr && !IsThisComputer(machine)) {
    // The signed 64-bit type keeps a small id from wrapping round: job 1 gives -1, not a huge
    // unsigned number.
    const std::string older = SectionName(machine, static_cast<long long>(jobId) - 2);
    // A NULL key name deletes the whole section, not one key.
    WritePrivateProfileStringA(older.c_str(), nullptr, nullptr, file.c_str());
  }
  // With all three names NULL the call writes nothing new but flushes the cached profile to the
  // file.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
}
