#include "core/common/componentlibraries.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/componentfiles.h"
#include "core/common/cqvcommon.h"
#include "core/common/dependentfiles.h"
#include "core/common/printerhelper.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/loader/libloader.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"
#include "shared/storedtext.h"
#include "shared/strings/ansiconversion.h"
#include "shared/strings/velkoexception.h"

namespace {

// A library loaded for the length of one call.
class ScopedLibrary {
 public:
  explicit ScopedLibrary(HMODULE module) : module_(module) {}
  ~ScopedLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  ScopedLibrary(const ScopedLibrary&) = delete;
  ScopedLibrary& operator=(const ScopedLibrary&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

constexpr WCHAR kEWSAddressValue[] = u"QVEWSIPAddress";
// Bytes of the web-server address value read.
constexpr DWORD kEWSAddressBytes = 256;
constexpr size_t kExportNameBytes = 256;

// The component's full path among the dependent files into `out`, else
// its bare name (bound kComponentTextUnits).
void ComponentPathOrName(HANDLE printer, const WCHAR* name, WCHAR* out) {
  WCHAR* path = nullptr;
  if (FindDependentFilePath(printer, &path, name)) {
    wstr::Copy(out, kComponentTextUnits, path);
  } else {
    wstr::Copy(out, kComponentTextUnits, name);
  }
  FreeAndNull(&path);
}

// The first comma-separated part of the printer's web-server address into
// `query` (WCHAR[kComponentTextUnits]) when it can be read and is not empty.
void TakeEWSAddress(HANDLE printer, WCHAR* query) {
  std::u16string value;
  if (ReadPrinterDataText(printer, nullptr, kEWSAddressValue, kEWSAddressBytes, value) !=
      ERROR_SUCCESS) {
    return;
  }
  const size_t comma = value.find(u',');
  if (comma != std::u16string::npos) value.resize(comma);
  if (!value.empty()) wstr::Copy(query, kComponentTextUnits, value.c_str());
}

// The status library's path: the driver folder, "\", the file name, and
// ".DLL" when the file name has no extension (as the loader would add).
// FALSE when it would not fit MAX_PATH.
BOOL BuildStatusLibraryPath(const WCHAR* folder, const WCHAR* library, WCHAR* out) {
  wstr::Copy(out, MAX_PATH, folder);
  const size_t length = wstr::Length(out);
  if (length > 0 && out[length - 1] != u'\\' && !wstr::Append(out, MAX_PATH, u"\\")) return FALSE;
  if (!wstr::Append(out, MAX_PATH, library)) return FALSE;
  const WCHAR* fileName = library + wstr::FileNameOffset(library);
  if (std::u16string_view(fileName).find(u'.') == std::u16string_view::npos &&
      !wstr::Append(out, MAX_PATH, u".DLL")) {
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void CQVCommon::LoadStringComponent(HANDLE printer) {
  if (StringResourceLibrary() != nullptr) return;
  WCHAR name[kComponentNameUnits] = {};
  GetComponentFileName(printer, kStringComponent, name);
  WCHAR* path = nullptr;
  // Only the file among the dependent files is mapped, never a bare name.
  if (!FindDependentFilePath(printer, &path, name)) return;
  // Mapped for its resources: its entry point does not run.
  HMODULE module = LoadLibraryExW(path, nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (module != nullptr) SetStringResourceLibrary(module, TRUE);
  FreeAndNull(&path);
}

void CQVCommon::BDisplayComponentDialog(HANDLE printer, ComponentDialogRecord* record,
                                        HMODULE module, DWORD flag, BOOL* release) {
  if (record == nullptr) return;
  for (const POINTL& offset : record->sideOffsets.aptOffsets)
    if (offset.x == 0 || offset.y == 0) return;
  record->dwPrinter = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(printer));

  WCHAR stringName[kComponentNameUnits] = {};
  WCHAR uiName[kComponentNameUnits] = {};
  GetComponentFileName(printer, kStringComponent, stringName);
  GetComponentFileName(printer, kUIComponent, uiName);
  ComponentPathOrName(printer, stringName, record->szStringComponent);
  ComponentPathOrName(printer, uiName, record->szUIComponent);

  WCHAR* help = nullptr;
  if (GetHelpFilePath(printer, &help)) wstr::Copy(record->szHelpPath, kComponentTextUnits, help);

  if (module != nullptr) {
    auto dialog = GetProcAddressAs<PFN_BDisplayDialog>(module, "BDisplayDialog");
    if (dialog != nullptr && dialog(*record, flag, module) == kDialogKeepsLibrary &&
        release != nullptr) {
      *release = FALSE;
    }
  }
  FreeAndNull(&help);
}

CVelkoString LoadStatusComponent(HANDLE printer, const WCHAR* library, const WCHAR* exportName) {
  WCHAR* folder = nullptr;
  if (!FindDependentFilePath(printer, &folder, nullptr) || folder == nullptr || *folder == 0) {
    FreeAndNull(&folder);
    throw CVelkoException(ERROR_INVALID_DATA);
  }
  WCHAR libraryPath[MAX_PATH] = {};
  const BOOL pathBuilt =
      library != nullptr && *library != 0 && BuildStatusLibraryPath(folder, library, libraryPath);
  FreeAndNull(&folder);

  WCHAR query[kComponentTextUnits] = {};
  SpoolerInfoBlock info(SpoolerBlockHeap::kTracked);
  if (PrinterHelper::ReadPrinterInfo(printer, 5, info)) {
    if (const auto* record = info.Get<PRINTER_INFO_5W>()) {
      if (const WCHAR* port = info.Text(record->pPortName))
        wstr::Copy(query, kComponentTextUnits, port);
    }
  }

  // Only a library that the driver installed is loaded.
  if (!pathBuilt || !IsDependentFilePath(printer, libraryPath)) return CVelkoString();
  ScopedLibrary statusLibrary(LoadLibraryW(libraryPath));
  if (statusLibrary.get() == nullptr) return CVelkoString();

  std::string exportAnsi;
  if (exportName == nullptr || !WideToAnsi(exportName, exportAnsi)) return CVelkoString();
  if (exportAnsi.size() >= kExportNameBytes) exportAnsi.resize(kExportNameBytes - 1);
  TrackedBlock answerBlock = ZeroedTrackedBlock(kStatusAnswerBytes);
  if (!answerBlock) return CVelkoString();
  auto queryStatus =
      GetProcAddressAs<PFN_StatusComponentQuery>(statusLibrary.get(), exportAnsi.c_str());
  if (queryStatus == nullptr) return CVelkoString();

  const BOOL ews = PrinterHelper::CheckEWSIPAddress(printer);
  if (ews) TakeEWSAddress(printer, query);

  // The library may hand back another pointer: the text is read where it
  // points, within the block's size, and the block freed is ours.
  WCHAR* answer = answerBlock.get<WCHAR>();
  if (!queryStatus(query, 0, ews, &answer, kStatusAnswerBytes) || answer == nullptr)
    return CVelkoString();
  WCHAR text[kStatusAnswerBytes / sizeof(WCHAR)] = {};
  wstr::Copy(text, kStatusAnswerBytes / sizeof(WCHAR), answer, kStatusAnswerBytes / sizeof(WCHAR));
  return CVelkoString(text);
}
