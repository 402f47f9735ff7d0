/*
 * Reads the dependent-file list out of a printer's level-3 driver information and answers
 * questions about it. ForEachDependentFile does the walk; the substring and whole-path searches
 * hand it a visitor and a small stack struct that carries the question in and the answer out.
 * FindDependentFilePath goes through PrintDriver instead and returns an allocated text.
 * BIsInDependentFiles upper-cases its name before it starts the substring search.
 */
#include "core/common/dependentfiles.h"

#include <string>

#include "core/common/cqvcommon.h"
#include "core/common/printerhelper.h"
#include "platform/base/wstr.h"
#include "platform/nls/charcase.h"
#include "shared/driverfilename.h"
#include "shared/memory/memory.h"
#include "shared/printdriver.h"
#include "shared/widetext.h"

namespace {

struct ContainsSearch {
  const WCHAR* upperPart;
  WCHAR* upperEntry;
  BOOL found;
};

BOOL FindContaining(const WCHAR* entry, void* context) {
  auto* search = static_cast<ContainsSearch*>(context);
  const std::u16string upper = UpperDriverFileName(
      std::u16string_view(entry, wstr::Length(entry, kDependentEntryUnits - 1)));
  if (!widetext::Contains(upper, search->upperPart)) return TRUE;
  if (search->upperEntry != nullptr)
    wstr::Copy(search->upperEntry, kDependentEntryUnits, upper.c_str());
  search->found = TRUE;
  return FALSE;
}

struct PathSearch {
  const WCHAR* path;
  BOOL found;
};

BOOL FindWholePath(const WCHAR* entry, void* context) {
  auto* search = static_cast<PathSearch*>(context);
  if (!DriverFileNamesEqual(entry, search->path)) return TRUE;
  search->found = TRUE;
  return FALSE;
}

}  // namespace

BOOL ForEachDependentFile(HANDLE printer, DependentFileVisitor visit, void* context) {
  if (printer == nullptr || visit == nullptr) return FALSE;
  SpoolerInfoBlock block(SpoolerBlockHeap::kTracked);
  const auto* info = PrinterHelper::ReadPrinterDriverInfo(printer, 3, block)
                         ? block.Get<DRIVER_INFO_3W>()
                         : nullptr;
  // Only a list that lies whole inside the block is walked.
  const WCHAR* list = info != nullptr ? block.TextList(info->pDependentFiles) : nullptr;
  if (list == nullptr) return FALSE;
  // Entries lie back to back, each with its terminator, and an empty one ends the list: with A.DLL
  // and B.DLL the walk stands at units 0 and 6 and stops at 12.
  for (const WCHAR* entry = list; *entry != 0; entry += wstr::Length(entry) + 1) {
    // The entry points into the local block, so a visitor must copy whatever it wants to keep.
    if (!visit(entry, context)) break;
  }
  return TRUE;
}

BOOL FindDependentFileContaining(HANDLE printer, const WCHAR* upperPart, WCHAR* upperEntry) {
  if (upperPart == nullptr) return FALSE;
  ContainsSearch search{upperPart, upperEntry, FALSE};
  // A list that cannot be read leaves found FALSE, so the caller cannot tell it from a list
  // without a match.
  ForEachDependentFile(printer, FindContaining, &search);
  return search.found;
}

BOOL FindDependentFilePath(HANDLE printer, WCHAR** path, const WCHAR* name) {
  if (path == nullptr || (name != nullptr && *name == 0)) return FALSE;
  PrintDriver driver(printer);
  std::u16string found;
  if (!driver.findDependentFile(name != nullptr ? name : u".dll", found)) return FALSE;
  size_t length = found.size();
  if (name == nullptr) {
    // The driver folder: the path without its file name.
    const size_t slash = found.rfind(u'\\');
    if (slash == std::u16string::npos) return FALSE;
    length = slash;
  }
  const size_t bytes = (found.size() + 1) * sizeof(WCHAR);
  // Sized for the uncut path; cutting only lowers the copy limit. C:\drv\a.dll takes 13 units, and
  // with length 6 the copy writes 7 of them, C:\drv and its terminator.
  auto* text = static_cast<WCHAR*>(ZeroFillBlock(TrackedMalloc(bytes), bytes));
  *path = text;
  if (text == nullptr) return FALSE;
  wstr::Copy(text, length + 1, found.c_str());
  return TRUE;
}

BOOL IsDependentFilePath(HANDLE printer, const WCHAR* path) {
  if (path == nullptr || *path == 0) return FALSE;
  PathSearch search{path, FALSE};
  ForEachDependentFile(printer, FindWholePath, &search);
  return search.found;
}

BOOL CQVCommon::BIsInDependentFiles(HANDLE printer, WCHAR* name) {
  if (printer == nullptr || name == nullptr) return FALSE;
  // Upper-cases the caller's own buffer, because the search compares upper-cased entries with the
  // part exactly as given.
  CharUpperW(name);
  // An empty name would be contained in every entry.
  if (*name == 0) return FALSE;
  return FindDependentFileContaining(printer, name, nullptr);
}
