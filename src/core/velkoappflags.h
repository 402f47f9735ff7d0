// Application flags: a 32-bit word that tells the driver how to treat the
// printing application, chosen from a built-in table by the executable's
// name (upper-cased, without its extension, compared exactly).
//
// One object exists per process, made and initialised by the system
// environment (shared/systemenvironment.h).  The word of the process is
// computed once and cached; the word is also stored in every merged private
// DEVMODE, so that the spooler later sees the flags of the application that
// made the job.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/base/windef.h"

// Bits of the flags word that the driver tests; the others are carried.
constexpr DWORD kAppFlagNoRawSpooling = 0x10;         // RAW spooling is not allowed
constexpr DWORD kAppFlagPlainSpooling = 0x20;         // the spool-mode decision chooses mode 1
constexpr DWORD kAppFlagFormSizeFromForm = 0x100;     // form size from the DEVMODE's form name
constexpr DWORD kAppFlagAtLeast256Colors = 0x1000;    // enable reports at least 256 colours
constexpr DWORD kAppFlagLimitPagePixels = 0x10000;    // page within 0x7FFF pixels
constexpr DWORD kAppFlagMonochrome8Bpp = 0x80000;     // 8 bits per pixel for monochrome jobs
constexpr DWORD kAppFlagNoRawSpoolingToo = 0x100000;  // RAW spooling is not allowed
constexpr DWORD kAppFlagKeepAppName = 0x40000000;     // the name goes to the per-user key

// A row of the application table.  A version field of kAppVersionAny
// matches every version.
constexpr DWORD kAppVersionAny = 0xFFFFFFFF;
// Match mode bit without which a row takes no part in the search.
constexpr DWORD kAppMatchByName = 0x4;

struct AppFlagsEntry {
  const WCHAR* pwszName;
  DWORD dwVersionHigh;
  DWORD dwVersionLow;
  DWORD dwMatchMode;
  DWORD dwFlags;
};

// The built-in table in search order, and its row count (34).
extern const AppFlagsEntry kAppFlagsTable[];
extern const DWORD kAppFlagsTableRows;

// The cached word while it is not computed.
constexpr DWORD kAppFlagsNotComputed = 0xFFFFFFFE;

// Longest full path and description kept, without the terminator.
constexpr size_t kAppTextMaxUnits = 259;

class CVelkoAppFlags {
 public:
  CVelkoAppFlags();
  virtual ~CVelkoAppFlags();
  CVelkoAppFlags(const CVelkoAppFlags&) = delete;
  CVelkoAppFlags& operator=(const CVelkoAppFlags&) = delete;

  // Reads the names of the process image (GetModuleFileNameW(NULL)): the
  // file name, the matching name, the full path and the file description
  // of its version information.  TRUE when every step succeeded; a step
  // that fails leaves its text NULL.  Forgets the cached word.
  BOOL Init();

  // The flags word of the process: computed at the first call, then cached.
  // 0 without a matching name or when no row matches.
  DWORD GetAppFlags();
  // The flags word of a named application (ANSI text; with a '.', cut at
  // the last one and upper-cased, else compared as it is).  Not cached; 0
  // for NULL.
  DWORD GetAppFlags(const char* name);

  // Reads the FileDescription text of the executable's version information
  // (first translation, else language 1033 with code page 1252) into the
  // description.  FALSE without version information or full path.
  BOOL GetAppInfo();

  // TRUE when `row` takes part (match mode bit 0x4), its name equals `name`
  // exactly and its version matches (high, low); a caller's version of
  // kAppVersionAny.kAppVersionAny matches every row.
  BOOL BMatchAppEntry(const WCHAR* name, DWORD versionHigh, DWORD versionLow,
                      const AppFlagsEntry& row) const;

  // The executable's file name with its extension, in the case the system
  // reports it, as UTF-8; NULL when it could not be read.
  const char* GetAppName() const { return m_pszAppName; }
  // The executable's full path and its file description; NULL when absent.
  const WCHAR* GetAppPath() const { return m_pwszAppPath; }
  const WCHAR* GetAppDescription() const { return m_pwszAppDescription; }
  // The upper-cased file name without its extension; NULL when the file
  // name has no '.'.
  const WCHAR* GetMatchName() const { return m_pwszMatchName; }

 private:
  BOOL StoreNames(const WCHAR* modulePath);
  DWORD FindFlags(const WCHAR* name) const;
  void FreeTexts();

  const AppFlagsEntry* m_pTable;
  DWORD m_cRows;
  // Computed without a lock: threads that compute it at once store the same
  // value.
  std::atomic<DWORD> m_dwAppFlags;
  char* m_pszAppName = nullptr;
  WCHAR* m_pwszAppPath = nullptr;
  WCHAR* m_pwszMatchName = nullptr;
  WCHAR* m_pwszAppDescription = nullptr;
};

// Units of both buffers of GetUpperCaseFileName, terminator included.
constexpr size_t kUpperCaseFileNameUnits = 256;

// Copies `path` into `pathCopy` and writes the part after its last
// backslash, upper-cased, into `fileName`.  FALSE, with both buffers
// empty, for a NULL path or one that does not fit.
BOOL GetUpperCaseFileName(const WCHAR* path, WCHAR (&pathCopy)[kUpperCaseFileNameUnits],
                          WCHAR (&fileName)[kUpperCaseFileNameUnits]);
