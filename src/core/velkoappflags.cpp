/*
 * Finds the flags word of an application by comparing its executable's name with a built-in table
 * in which the first matching row wins. Init reads the module path of the process, StoreNames
 * derives the reported name and the matching name from it, and GetAppInfo then reads the file
 * description through the stored path, so the path has to be stored first. Both GetAppFlags
 * overloads end in FindFlags, but only the one without a name caches its answer. The object owns
 * its four texts. GetUpperCaseFileName uses no object state.
 */
#include "core/velkoappflags.h"

#include <cstdio>

#include "core/common/codepageconversion.h"
#include "platform/base/wstr.h"
#include "platform/loader/libloader.h"
#include "platform/nls/charcase.h"
#include "platform/nls/winnls.h"
#include "platform/version/verinfo.h"
#include "shared/memory/memory.h"
#include "shared/strings/textblock.h"
#include "shared/trace/trace.h"
#include "shared/widetext.h"

namespace {

constexpr DWORD kAny = kAppVersionAny;
constexpr DWORD kName = kAppMatchByName;

}  // namespace

// Rows whose name holds a lower-case letter never match an upper-cased
// process name, and rows with a specific version never match the version
// 0.0 that both lookups pass; they stay because the named lookup of a name
// without '.' compares it unchanged.
const AppFlagsEntry kAppFlagsTable[] = {
    {u"QUARKXPRESS", kAny, kAny, kName, 0x20},
    {u"PHOTOED", kAny, kAny, kName, 0x20},
    {u"QW", kAny, kAny, kName, 0x20},
    {u"qw", kAny, kAny, kName, 0x20},
    {u"QUARKXPRESS PASSPORT", kAny, kAny, kName, 0x20},
    {u"EXCEL", kAny, kAny, kName, 0x80008000},
    {u"PHOTOPNT", kAny, kAny, kName, 0x1000},
    {u"PHOTOSHP", kAny, kAny, kName, 0x200B0001},
    {u"PHOTOSHOP", kAny, kAny, kName, 0x200B0001},
    {u"POWERPNT", kAny, kAny, kName, 0x80001000},
    {u"ACRORD32", kAny, kAny, kName, 0x40200},
    {u"SPLWOW64", kAny, kAny, kName, 0x40200},
    {u"ACROBAT", kAny, kAny, kName, 0xE020000},
    {u"ACAD", kAny, kAny, kName, 0x100},
    {u"devcaps2", kAny, kAny, kName, 0x10000},
    {u"NOTEPAD", 0x3000A, kAny, kName, 0xC000002},
    {u"NOTEPAD", 0x3000B, 0xFFFF, kName, 0xC000002},
    {u"CORELDRW", kAny, kAny, kName, 0xC032090},
    {u"SPOOLSV", kAny, kAny, kName, 0x20004000},
    {u"WINWORD", kAny, kAny, kName, 0x9C000200},
    {u"MSPUB", kAny, kAny, kName, 0x80000000},
    {u"MSACCESS", kAny, kAny, kName, 0x10000200},
    {u"ADOBE_IL", 0x40000, 0, kName, 0xC210000},
    {u"FREEHAND 8", kAny, kAny, kName, 0x10018},
    {u"FREEHAND 9", kAny, kAny, kName, 0x10018},
    {u"ILLUSTRA", 0x4000A, 0, kName, 0xC210021},
    {u"ILLUSTRA", kAny, kAny, kName, 0x10021},
    {u"ImageReady", kAny, kAny, kName, 0x10000},
    {u"MAPINFOW", kAny, kAny, kName, 0x10000},
    {u"VectorWorks Viewer", kAny, kAny, kName, 0x10000},
    {u"InDesign", kAny, kAny, kName, 0x10000},
    {u"OUTLOOK", kAny, kAny, kName, 0x40000000},
    {u"HWPVIEW", kAny, kAny, kName, 0x10},
    {u"HWP", kAny, kAny, kName, 0x10},
};
const DWORD kAppFlagsTableRows = sizeof kAppFlagsTable / sizeof kAppFlagsTable[0];
// Adding or removing a row stops the build until this number is changed too.
static_assert(sizeof kAppFlagsTable / sizeof kAppFlagsTable[0] == 34);

namespace {

// Units of the module path buffer, terminator included.
constexpr DWORD kModulePathUnits = 260;

// Cuts the text at its last '.' and upper-cases what remains; FALSE, text
// unchanged, when it has no '.'.
BOOL CutExtensionAndUpperCase(WCHAR* text) {
  // The last dot seen before the terminator wins, so "A.B.EXE" is cut to "A.B".
  WCHAR* dot = nullptr;
  for (WCHAR* p = text; *p != 0; ++p)
    if (*p == u'.') dot = p;
  if (dot == nullptr) return FALSE;
  *dot = 0;
  CharUpperW(text);
  return TRUE;
}

}  // namespace

CVelkoAppFlags::CVelkoAppFlags()
    : m_pTable(kAppFlagsTable), m_cRows(kAppFlagsTableRows), m_dwAppFlags(kAppFlagsNotComputed) {
  CTraceScope scope("CVelkoAppFlags::CVelkoAppFlags()", __FILE__, __LINE__);
}

CVelkoAppFlags::~CVelkoAppFlags() { FreeTexts(); }

// Runs at the start of each Init as well as in the destructor, so pointers taken from the getters
// must not be used after a second Init.
void CVelkoAppFlags::FreeTexts() {
  FreeAndNull(&m_pszAppName);
  FreeAndNull(&m_pwszAppPath);
  FreeAndNull(&m_pwszMatchName);
  FreeAndNull(&m_pwszAppDescription);
}

BOOL CVelkoAppFlags::Init() {
  CTraceScope scope("CVelkoAppFlags::Init()", __FILE__, __LINE__);
  // The next GetAppFlags has to search again with the new matching name. Relaxed order covers this
  // word alone and does not order the texts, so Init must not run while another thread uses the
  // object.
  m_dwAppFlags.store(kAppFlagsNotComputed, std::memory_order_relaxed);
  FreeTexts();

  WCHAR modulePath[kModulePathUnits] = {};
  // A path that does not fit makes the call return the buffer size, 260, so 259 units is the
  // longest path kept.
  const DWORD length = GetModuleFileNameW(nullptr, modulePath, kModulePathUnits);
  // A cut path would name another file.
  if (length == 0 || length >= kModulePathUnits) return FALSE;
  // A file name without '.' ends Init here: the UTF-8 name is kept, path and description stay
  // null, and GetAppFlags answers 0.
  if (!StoreNames(modulePath)) return FALSE;

  m_pwszAppPath = DuplicateTextBlock(modulePath, kAppTextMaxUnits);
  if (m_pwszAppPath == nullptr) return FALSE;
  // An executable without version information makes Init return FALSE although the names and the
  // path are stored and the flags can be looked up.
  return GetAppInfo();
}

// From "C:\Apps\Excel.exe" this stores "Excel.exe" and "EXCEL". The matching name must be null on
// entry, because it is assigned without freeing an old one.
BOOL CVelkoAppFlags::StoreNames(const WCHAR* modulePath) {
  const WCHAR* fileName = modulePath + wstr::FileNameOffset(modulePath);
  if (!ToNarrowString(fileName, &m_pszAppName, CP_UTF8)) return FALSE;

  // The cut writes into its text, and Init still needs the whole path afterwards, so it works on a
  // copy.
  WCHAR* matchName = DuplicateTextBlock(fileName);
  if (matchName == nullptr) return FALSE;
  if (!CutExtensionAndUpperCase(matchName)) {
    FreeAndNull(&matchName);
    return FALSE;
  }
  m_pwszMatchName = matchName;
  return TRUE;
}

BOOL CVelkoAppFlags::GetAppInfo() {
  CTraceScope scope("CVelkoAppFlags::GetAppInfo()", __FILE__, __LINE__);
  FreeAndNull(&m_pwszAppDescription);
  if (m_pwszAppPath == nullptr) return FALSE;

  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(m_pwszAppPath, &handle);
  if (size == 0) return FALSE;
  void* block = ZeroFillBlock(TrackedMalloc(size), size);
  if (block == nullptr) return FALSE;

  BOOL found = FALSE;
  void* value = nullptr;
  UINT valueLength = 0;
  // The root query only shows that the block can be read; its value is overwritten by the queries
  // that follow.
  if (GetFileVersionInfoW(m_pwszAppPath, handle, size, block) &&
      VerQueryValueW(block, u"\\", &value, &valueLength)) {
    // The first language and code page; English (United States) with the
    // Western code page when the block has no translation table.
    WORD language = 1033;
    WORD codePage = 1252;
    if (VerQueryValueW(block, u"\\VarFileInfo\\Translation", &value, &valueLength) &&
        valueLength >= 4) {
      // An entry is two little-endian words, language first: the bytes 09 04 B0 04 give language
      // 0x0409 and code page 0x04B0.
      const BYTE* pair = static_cast<const BYTE*>(value);
      language = static_cast<WORD>(pair[0] | pair[1] << 8);
      codePage = static_cast<WORD>(pair[2] | pair[3] << 8);
    }
    char narrowQuery[64];
    // The block's name has four hex digits for each number, leading zeros included. The defaults
    // 1033 and 1252 give "\StringFileInfo\040904e4\FileDescription", 40 characters.
    std::snprintf(narrowQuery, sizeof narrowQuery, "\\StringFileInfo\\%04x%04x\\FileDescription",
                  language, codePage);
    const std::u16string query = wstr::FromAscii(narrowQuery);
    if (VerQueryValueW(block, query.c_str(), &value, &valueLength) && valueLength > 0) {
      // The answer's length counts its terminator; read no further.  A
      // longer description is cut to its first whole characters.
      const WCHAR* text = static_cast<const WCHAR*>(value);
      const size_t units =
          widetext::UnitsCutAtCharacter(text, wstr::Length(text, valueLength), kAppTextMaxUnits);
      m_pwszAppDescription = AllocTextBlock(units + 1);
      if (m_pwszAppDescription != nullptr) {
        // The text points into the version block, so it must be copied before the block is freed
        // below.
        wstr::Copy(m_pwszAppDescription, units + 1, text, units);
        found = TRUE;
      }
    }
  }
  FreeAndNull(&block);
  return found;
}

BOOL CVelkoAppFlags::BMatchAppEntry(const WCHAR* name, DWORD versionHigh, DWORD versionLow,
                                    const AppFlagsEntry& row) const {
  if ((row.dwMatchMode & kAppMatchByName) == 0) return FALSE;
  if (name == nullptr || wstr::Compare(name, row.pwszName) != 0) return FALSE;
  if (versionHigh == kAppVersionAny && versionLow == kAppVersionAny) return TRUE;
  // Both lookups pass version 0.0, so their matches come from this line.
  if (row.dwVersionHigh == kAppVersionAny && row.dwVersionLow == kAppVersionAny) return TRUE;
  // A row of 0x3000A with an open low version matches 0x3000A with whatever low version the caller
  // gives.
  return row.dwVersionHigh == versionHigh &&
                 (row.dwVersionLow == kAppVersionAny || row.dwVersionLow == versionLow)
             ? TRUE
             : FALSE;
}

// Table order decides between rows of one name: for "ILLUSTRA" the row of version 0x4000A is
// passed over and the open row after it gives 0x10021. No row holds 0, so 0 means that nothing
// matched.
DWORD CVelkoAppFlags::FindFlags(const WCHAR* name) const {
  for (DWORD i = 0; i < m_cRows; ++i) {
    if (BMatchAppEntry(name, 0, 0, m_pTable[i])) return m_pTable[i].dwFlags;
  }
  return 0;
}

DWORD CVelkoAppFlags::GetAppFlags() {
  CTraceScope scope("CVelkoAppFlags::GetAppFlags()", __FILE__, __LINE__);
  const DWORD cached = m_dwAppFlags.load(std::memory_order_relaxed);
  if (cached != kAppFlagsNotComputed) return cached;
  if (m_pwszMatchName == nullptr) return 0;
  const DWORD flags = FindFlags(m_pwszMatchName);
  // A 0 for "no match" is cached like other words, because the mark for "not computed" is
  // 0xFFFFFFFE.
  m_dwAppFlags.store(flags, std::memory_order_relaxed);
  return flags;
}

DWORD CVelkoAppFlags::GetAppFlags(const char* name) {
  CTraceScope scope(__FILE__, __LINE__, "CVelkoAppFlags::GetAppFlags(%s)", name);
  if (name == nullptr) return 0;
  WCHAR* wide = nullptr;
  if (!ToWideString(&wide, name, CP_ACP)) return 0;
  // The result is ignored on purpose: "qw.exe" is searched as "QW", while "qw" stays as it is and
  // finds the lower-case row.
  CutExtensionAndUpperCase(wide);
  const DWORD flags = FindFlags(wide);
  FreeAndNull(&wide);
  return flags;
}

BOOL GetUpperCaseFileName(const WCHAR* path, WCHAR (&pathCopy)[kUpperCaseFileNameUnits],
                          WCHAR (&fileName)[kUpperCaseFileNameUnits]) {
  // Emptied before the checks, so that a FALSE return leaves no old text behind.
  pathCopy[0] = 0;
  fileName[0] = 0;
  if (path == nullptr || wstr::Length(path, kUpperCaseFileNameUnits) >= kUpperCaseFileNameUnits)
    return FALSE;
  wstr::Copy(pathCopy, kUpperCaseFileNameUnits, path);
  // The name is a tail of the path, so it fits a buffer of the same size. Its extension is kept:
  // "C:\A\b.txt" gives "B.TXT".
  wstr::Copy(fileName, kUpperCaseFileNameUnits, pathCopy + wstr::FileNameOffset(pathCopy));
  CharUpperW(fileName);
  return TRUE;
}
