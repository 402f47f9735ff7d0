// The process-wide facts of the machine, the user and the host process: the
// operating-system version and its class, the printing user's name and
// domain, whether the plug-in runs in the spooler ("spoolsv.exe") or the
// print-isolation host ("PrintIsolationHost.exe"), the application flags
// (core/velkoappflags.h), and the digest of a model name that the XML
// configuration matches its model groups by.
//
// One object exists, built at module load before the module's other static
// objects and reached through CSystemEnvironment::Current().  Each answer is
// computed at its first use and kept for the life of the module.
#pragma once

#include <atomic>

#include "platform/base/windef.h"
#include "platform/kernel/threading.h"
#include "platform/sysinfo/sysinfo.h"

class CVelkoAppFlags;

namespace systemenvironment_testing {
void ResetCaches();
}

// Coarse classes of the operating-system version.
constexpr DWORD kOSClass5Other = 0;  // 5.x other than 5.0, 5.1 and 5.2
constexpr DWORD kOSClass50 = 1;
constexpr DWORD kOSClass51 = 2;
constexpr DWORD kOSClass52 = 3;
constexpr DWORD kOSClass6x = 4;
constexpr DWORD kOSClassOther = 6;  // any other major version
constexpr DWORD kOSClassNotComputed = 7;

// The NetWare user-name file, in the Windows folder; read, never written.
inline constexpr WCHAR kNetWareUserNameFile[] = u"qvmnwun.ini";
inline constexpr WCHAR kNetWareUserNameSection[] = u"NWUSERNAME";
inline constexpr WCHAR kNetWareUserNameKey[] = u"NWUSERNAME";
inline constexpr WCHAR kNetWareUserNameVariable[] = u"NWUSERNAME";

// The fixed texts that frame a model name before it is digested.  The
// model groups of the XML configuration were digested with the same pair.
struct ModelNameSalt {
  char prefix[4];
  char suffix[4];
};
inline constexpr ModelNameSalt kModelNameSalt = {"Qv<", ">k6"};

class CSystemEnvironment {
 public:
  // Publishes the object as the process's environment.
  CSystemEnvironment();
  // Clears the pointer first, then frees every cached answer.
  virtual ~CSystemEnvironment();
  CSystemEnvironment(const CSystemEnvironment&) = delete;
  CSystemEnvironment& operator=(const CSystemEnvironment&) = delete;

  // The process's environment, or NULL before it is built and after it is
  // gone.
  static CSystemEnvironment* Current();

  // The OS version block (GetVersionExW), filled at the first call.
  const OSVERSIONINFOW* GetOSVersionInfo();
  // One of kOSClass5Other ... kOSClassOther.
  DWORD GetOSClass();

  // Name holders are TrackedMalloc'd texts that the caller frees with
  // FreeAndNull.

  // The name in the NetWare user-name file (read with a size of 127, so at
  // most 126 characters) into a
  // new text in `*holder`, which must be empty.  FALSE when the file, the
  // key or a name is missing, or `*holder` was not empty.
  BOOL ReadNetWareUserName(WCHAR** holder);
  // Frees the holder's text, then takes the NWUSERNAME environment
  // variable, else the account name (GetUserNameW, at most 256
  // characters).  FALSE, holder empty, when neither could be read.
  BOOL DetermineUserName(WCHAR** holder);
  // The printing user's name, from the first source that has one: the
  // NetWare user-name file, the NWUSERNAME variable, the account name.
  // The holder's old text is freed first.  FALSE for a NULL holder.
  BOOL GetPrintingUserName(WCHAR** holder);

  // The user's domain: from the process token's account on classes 4 to 6,
  // else (or when that finds none) the Winlogon values of the machine.
  // Owned by the environment; NULL when none could be read.
  const WCHAR* GetUserDomainName();

  // The process's application-flags object, made and initialised at the
  // first call; NULL while it cannot be made.
  CVelkoAppFlags* GetAppFlags();

  // Whether the process image's file name is exactly "spoolsv.exe",
  // respectively "PrintIsolationHost.exe".  FALSE while the application
  // flags cannot be made.
  BOOL IsSpoolerProcess();
  BOOL IsPrintIsolationHostProcess();
  // The spooler host: either of the two.
  BOOL IsSpoolerHost() { return IsSpoolerProcess() || IsPrintIsolationHostProcess(); }

  // Upper-cases `modelName` in place (a-z only).  A name holding "DEFAULT"
  // then answers a copy of itself; any other answers the MD5 digest of the
  // salted ANSI name (kModelNameSalt) as 32 lower-case hex digits.  The
  // answer is TrackedMalloc'd (free with FreeAndNull); NULL for a NULL name,
  // a name whose ANSI form is longer than its UTF-16 form, or a failed
  // conversion, allocation or digest step.
  WCHAR* HashModelName(WCHAR* modelName);

 private:
  friend void systemenvironment_testing::ResetCaches();

  void CreateAppFlags();
  BOOL IsProcessNamed(std::atomic<DWORD*>& cache, const char* fileName);
  WCHAR* ReadDomainFromToken();
  WCHAR* ReadDomainFromWinlogon();
  void FreeCaches();

  OSVERSIONINFOW m_osvi{};
  OSVERSIONINFOEXW m_osviEx{};
  std::atomic<WCHAR*> m_pwszDomain{nullptr};
  std::atomic<DWORD> m_dwOSClass{kOSClassNotComputed};
  CVelkoAppFlags* m_pAppFlags = nullptr;
  std::atomic<DWORD*> m_pbIsSpooler{nullptr};
  std::atomic<DWORD*> m_pbIsPrintIsolationHost{nullptr};
  std::atomic<BOOL> m_bAppFlagsCreated{FALSE};
  CRITICAL_SECTION m_cs;
};
