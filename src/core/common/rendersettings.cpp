// The services object's enable-time reading on the render side: GPD
// settings that the job settings take when they have none yet, and the
// printer facts behind the spool-mode decision.
#include <iterator>

#include "core/common/cqvcommon.h"
#include "core/common/gpdoptionreader.h"
#include "core/common/printerhelper.h"
#include "core/common/spoolmode.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/memory.h"
#include "shared/printeraccess.h"
#include "shared/trace/trace.h"

namespace {

// Settings keep a number found with these tables, not the word, so the order of the words is part
// of the stored data: inserting or moving one changes what a saved index stands for.
const char* const kPrinterCodeKeywords[] = {"MODEL_NOT_NEEDED", "QVZNR7",  "QVK2200", "QVK2210",
                                            "QVK6600",          "QVK6610", "QVRA7731"};
const char* const kColorModeKeywords[] = {"INVALID_COLOR_MODE", "MONOCHROME_MODE", "COLOR_MODE"};
const char* const kMaxResolutionKeywords[] = {"PDM_INVALID_RESOLUTION", "PDM_150DPI", "PDM_300DPI",
                                              "PDM_600DPI", "PDM_1200DPI"};

}  // namespace

BOOL CQVCommon::BGetGPDSettingsFromRender(PDEVOBJ pdevobj, PrivateDevmode* settings,
                                          BOOL bWrapped) {
  CTraceScope scope("CQVCommon::BGetGPDSettingsFromRender()", __FILE__, __LINE__);
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (settings == nullptr) return FALSE;

  const auto fillIndex = [&](PdmDword field, const WCHAR* feature, const char* const* keywords,
                             DWORD count) {
    DWORD index = 0;
    if (settings->Dword(field) == 0 &&
        BGetGPDOptionIndex(pdevobj, feature, keywords, count, &index, bWrapped))
      settings->SetDword(field, index);
  };
  fillIndex(kPdmPrinterCodeIndex, u"QVPrinterCode", kPrinterCodeKeywords,
            static_cast<DWORD>(std::size(kPrinterCodeKeywords)));
  fillIndex(kPdmColorModeIndex, u"QVColorMode", kColorModeKeywords,
            static_cast<DWORD>(std::size(kColorModeKeywords)));
  if (settings->Dword(kPdmPDLType) == 0) {
    DWORD pdl = 0;
    if (GetPDLType(pdevobj->hPrinter, &pdl, pdevobj)) settings->SetDword(kPdmPDLType, pdl);
  }
  fillIndex(kPdmMaxResolutionIndex, u"QVMaxResolution", kMaxResolutionKeywords,
            static_cast<DWORD>(std::size(kMaxResolutionKeywords)));

  GpdOptionReader gpd(*this, pdevobj, bWrapped);
  WCHAR option[kGPDOptionUnits];
  const bool retention = gpd.Read(u"JobRetention", option) &&
                         (IsGpdKeyword(option, u"INSTALLED") || IsGpdKeyword(option, u"TRUE"));
  settings->SetDword(kPdmJobStorageInstalled, retention ? 1 : 0);

  if (gpd.Read(u"TTAsBitmapsSetting", option))
    settings->SetDword(kPdmTrueTypeMode, IsGpdKeyword(option, u"TTModeBitmap") ? 1 : 2);

  BGetPPStatusFromRender(pdevobj, settings);

  if (!IsCalvoriaPrinter(pdevobj->hPrinter) && gpd.NotInstalled(u"ManualDuplex")) {
    settings->SetDword(kPdmManualDuplex, 0);
    settings->SetDword(kPdmManualDuplexFallback, 0);
  }
  if (gpd.NotInstalled(u"DuplexUnit")) block->bAlternateLetterhead = FALSE;
  return TRUE;
}

BOOL CQVCommon::BGetPPStatusFromRender(PDEVOBJ pdevobj, PrivateDevmode* settings) {
  CTraceScope scope("CQVCommon::BGetPPStatusFromRender()", __FILE__, __LINE__);
  if (pdevobj == nullptr || pdevobj->hPrinter == nullptr) return FALSE;
  HANDLE printer = pdevobj->hPrinter;
  PPStatusRecord record;
  // Zeroing makes each text an empty string, which the decision relies on when the read fails: an
  // empty processor name counts as kOther, so the mode becomes kPlain unless the settings force
  // the own processor.
  InitPPStatusRecord(&record);
  BYTE* info = nullptr;
  const BOOL read = PrinterHelper::GetPrinterInfo(printer, 2, &info) && info != nullptr;
  if (read) {
    const auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info);
    wstr::Copy(record.szPortName, kPPStatusTextUnits, p->pPortName);
    wstr::Copy(record.szPrintProcessorFile, kPPStatusTextUnits, p->pPrintProcessor);
    // Two forms are kept: "winprint" becomes "winprint.dll" for the comparison with file names,
    // while the bare name below is the one used to list datatypes.
    wstr::Append(record.szPrintProcessorFile, kPPStatusTextUnits, u".dll");
    record.dwAttributes = p->Attributes;
    wstr::Copy(record.szPrintProcessor, kPPStatusTextUnits, p->pPrintProcessor);
    if (p->pServerName != nullptr)
      wstr::Copy(record.szServerName, kPPStatusTextUnits, p->pServerName);
  }
  // The strings in the record are copies, so the block that p points into can go before the
  // decision runs.
  FreeAndNull(&info);
  DecideSpoolMode(printer, &record, settings);
  return read;
}
