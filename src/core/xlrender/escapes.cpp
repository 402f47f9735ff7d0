#include "core/xlrender/escapes.h"

#include <algorithm>
#include <cstring>

#include "core/common/codepageconversion.h"
#include "core/common/componentfiles.h"
#include "core/common/componentlibraries.h"
#include "core/common/cqvcommon.h"
#include "core/common/dependentfiles.h"
#include "core/common/gpdoptionreader.h"
#include "core/devmode/sideoffsetselection.h"
#include "core/pclxl/xlstream.h"
#include "core/watermark/watermark.h"
#include "core/xlrender/jobinfo.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/gdi/wingdi.h"
#include "platform/loader/libloader.h"
#include "platform/nls/winnls.h"
#include "platform/time/systime.h"
#include "shared/memory/memory.h"
#include "shared/trace/trace.h"

namespace {

constexpr char16_t kTechnology[] = u"PCL XL";
constexpr size_t kTechnologyBound = 256;
constexpr WCHAR kStapleFeature[] = u"StapleLocation";
constexpr WCHAR kStitchingReverse[] = u"StitchingReverse";
constexpr DWORD kPdlPostScript = 3;
constexpr DWORD kFullScale = 100;
// The PASSTHROUGH convention: the data follow a count word.
constexpr ULONG kPassThroughCountBytes = 2;

// Settings fields that the report copies without a name of their own.
constexpr PdmDwordArray kPdmLayout1868{1868, 3};
constexpr PdmDwordArray kPdmLayout1908{1908, 2};
constexpr PdmDword kPdmLayout1916{1916};
// Besides being copied out, the first of these four values gates `bSourcesDiffer` in the settings
// report: when it is zero, that flag is FALSE whatever the other sources hold.
constexpr PdmDwordArray kPdmSourceMedia3096{3096, 4};
constexpr PdmDwordArray kPdmSourceMedia3124{3124, 4};
constexpr PdmDwordArray kPdmValues3688{3688, 2};
constexpr PdmDword kPdmValue4736{4736};
constexpr PdmDword kPdmValue7624{7624};
constexpr PdmDword kPdmValue7632{7632};
constexpr PdmDwordArray kPdmWatermarkValues{1784, 8};

// Writes fields of a record into a caller's buffer, which need not be
// aligned; bytes that no call names keep their contents.
class RecordWriter {
 public:
  // Holds the bare pointer and no size, so nothing here stops a write past the end. The caller
  // must have checked that the buffer holds the whole record, as OEMEscape does with `cjOut`.
  explicit RecordWriter(void* out) : base_(static_cast<BYTE*>(out)) {}

  // The number of bytes written is the size of `T`, not of the target field. Constants are
  // therefore spelled with their type, as in `DWORD{0}` or `LONG{-1}`, and a new call must pass a
  // value exactly as wide as its field.
  template <typename T>
  void Put(size_t offset, const T& value) {
    std::memcpy(base_ + offset, &value, sizeof value);
  }
  void PutDwords(size_t offset, const PrivateDevmode& settings, PdmDwordArray from) {
    for (size_t i = 0; i < from.count; ++i) Put(offset + 4 * i, settings.Dword(from[i]));
  }
  // At most bound - 1 units of the settings text and its terminator; the
  // rest of the field is left alone.
  void PutText(size_t offset, const PrivateDevmode& settings, PdmText from, size_t bound) {
    // The text goes through a zeroed local because the target may be unaligned. The smaller of
    // `bound` and the local's size limits the copy, and `units + 1` then carries the terminator
    // along: a three-character text writes 8 bytes and leaves the rest of the field as it was.
    WCHAR text[kReportTextUnits] = {};
    const size_t units =
        wstr::Copy(text, std::min(bound, kReportTextUnits), settings.Text(from), from.units);
    std::memcpy(base_ + offset, text, (units + 1) * sizeof(WCHAR));
  }
  // The whole field: the text, then zeros.
  void PutWholeText(size_t offset, const WCHAR* from) {
    WCHAR text[kReportTextUnits] = {};
    wstr::Copy(text, kReportTextUnits, from);
    std::memcpy(base_ + offset, text, sizeof text);
  }

 private:
  BYTE* base_;
};

#define REPORT_AT(field) offsetof(SettingsReportRecord, field)

// The application name of the settings (ANSI) as UTF-16, into WCHAR[256];
// empty when it cannot be converted.
void ApplicationName(const PrivateDevmode& settings, WCHAR* out) {
  // One byte longer than the field and zeroed, so the text is terminated even when the application
  // name fills all of its bytes in the settings.
  CHAR ansi[kPdmAppName.bytes + 1] = {};
  std::memcpy(ansi, settings.AnsiText(kPdmAppName), kPdmAppName.bytes);
  WCHAR* wide = nullptr;
  // `out` is written only when the conversion succeeds. The empty result on failure depends on the
  // caller handing in a zeroed buffer, as FillSettingsReportRecord does.
  if (ToWideString(&wide, ansi, CP_ACP)) wstr::Copy(out, kReportTextUnits, wide);
  FreeAndNull(&wide);
}

BOOL StapleLocationIsStitchingReverse(PDEVOBJ pdevobj, BOOL bWrapped, BOOL* isReverse) {
  CQVCommon common;
  WCHAR option[kGPDOptionUnits] = {};
  CHAR scratch[kGPDOptionUnits] = {};
  if (common.IReadConcealUIGPDOptionFromRender(pdevobj, kStapleFeature, option, scratch,
                                               bWrapped) == -1)
    return FALSE;
  *isReverse = IsGpdKeyword(option, kStitchingReverse);
  return TRUE;
}

// Hands the call on with its arguments unchanged. Without a saved Unidrv entry the answer is 0,
// which to the caller of an escape means that it is not supported.
ULONG ForwardToUnidrv(const OEMPDEV* block, SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn,
                      ULONG cjOut, PVOID pvOut) {
  auto unidrv = SavedUnidrv<PFN_DrvEscape>(block, kHookEscape);
  if (unidrv == nullptr) return 0;
  return unidrv(pso, iEsc, cjIn, pvIn, cjOut, pvOut);
}

// The queried escape code; FALSE for an input too short to hold one.
BOOL QueriedCode(ULONG cjIn, const void* pvIn, DWORD* code) {
  if (pvIn == nullptr || cjIn < sizeof(DWORD)) return FALSE;
  std::memcpy(code, pvIn, sizeof(DWORD));
  return TRUE;
}

// The input less its count word as one pass-through operator of a PCL XL
// stream.  0 when the stream cannot be had or a spool write fails.
ULONG PassThrough(PDEVOBJ pdevobj, ULONG cjIn, const void* pvIn) {
  XLStream* stream = XLSpoolStreamCreate(pdevobj);
  if (stream == nullptr) return 0;
  const BYTE* data = nullptr;
  DWORD length = 0;
  // The length comes from `cjIn` alone; the count word is skipped, not read. With `cjIn` 10 the
  // operator gets the 8 bytes from offset 2 on. With fewer than 2 bytes it gets a null pointer and
  // length 0, so no subtraction can wrap.
  if (cjIn >= kPassThroughCountBytes) {
    data = static_cast<const BYTE*>(pvIn) + kPassThroughCountBytes;
    length = cjIn - kPassThroughCountBytes;
  }
  XLPassThrough(stream, data, length);
  BOOL ok = stream->error == 0;
  // What the operator left in the stream's buffer is written here rather than by the close, so
  // that a failed write can still turn the answer into 0. After an earlier stream error the
  // remainder is not written at all.
  if (ok && stream->fill != 0 && WriteSpoolBuf(pdevobj, stream->buffer, stream->fill) == 0) {
    ++stream->errorCount;
    stream->error = XL_ERROR_SPOOL_WRITE;
    ok = FALSE;
  }
  // What is left was offered to the spool once already: the close must not
  // send it again.
  stream->fill = 0;
  XLStreamClose(stream);
  return ok ? 1 : 0;
}

// Answers with the technology name in the ANSI code page, or lets Unidrv answer when the
// conversion fails. A missing or too small buffer gives 0 and is left untouched.
ULONG GetTechnology(const OEMPDEV* block, SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn,
                    ULONG cjOut, PVOID pvOut) {
  char* text = nullptr;
  if (!ToNarrowString(kTechnology, &text, CP_ACP) || text == nullptr) {
    FreeAndNull(&text);
    return ForwardToUnidrv(block, pso, iEsc, cjIn, pvIn, cjOut, pvOut);
  }
  ULONG answer = 0;
  const size_t length = std::strlen(text);
  // The strict comparison leaves room for the terminator. "PCL XL" has 6 characters, so `cjOut`
  // must be at least 7; then 7 bytes are copied and the last one, index 6, is set to zero.
  if (pvOut != nullptr && cjOut > length) {
    const size_t bytes = std::min<size_t>({length + 1, cjOut, kTechnologyBound});
    std::memcpy(pvOut, text, bytes);
    static_cast<char*>(pvOut)[bytes - 1] = 0;
    answer = 1;
  }
  FreeAndNull(&text);
  return answer;
}

// Expects `pvIn` to hold a whole SheetLayoutRecord, which OEMEscape checks by exact size. The
// record is copied to a local first, so the input need not be aligned.
void TakeSheetLayout(OEMPDEV* block, const PrivateDevmode* settings, const void* pvIn) {
  SheetLayoutRecord in;
  std::memcpy(&in, pvIn, sizeof in);
  std::copy(std::begin(in.alValues), std::end(in.alValues), block->alSheetLayout);
  block->alSheetLayout[4] = in.lValue5;
  block->fSheetLayout = in.fValue;
  block->lSheetLayoutLast = in.lValue6;
  block->dwSpeedMechVariant = in.dwSpeedMechVariant;
  // Only as many logical pages are taken as the sheet carries, capped at the block's array. With 4
  // pages per sheet, entries 0 to 3 are replaced if the array is that long, and later entries keep
  // what an earlier call stored.
  const DWORD pages = std::min<DWORD>(PagesPerSheet(settings), kLogicalPageCount);
  for (DWORD i = 0; i < pages; ++i) {
    LogicalPageRecord& page = block->logicalPages[i];
    page.dwPageFlag = in.pages[i].dwPageFlag;
    std::copy(std::begin(in.pages[i].alValues), std::end(in.pages[i].alValues), page.alValues);
    page.wValue = in.pages[i].wValue;
  }
}

// Three of the values go to the block, but the manual-duplex switch goes into the settings
// themselves. A later settings report, which reads `kPdmManualDuplex`, therefore shows the value
// stored here.
void TakeManualDuplexState(OEMPDEV* block, PrivateDevmode* settings, const void* pvIn) {
  ManualDuplexStateRecord in;
  std::memcpy(&in, pvIn, sizeof in);
  block->dwMultiPage = in.dwMultiPage;
  block->bSimplexWithoutManualDuplex = in.dwSimplexWithoutManualDuplex;
  block->bRecordingPass = in.dwRecordingPass;
  settings->SetDword(kPdmManualDuplex, in.dwManualDuplexOn);
}

}  // namespace

// Fills the caller's record field by field from the settings and the block. `out` must have room
// for a whole SettingsReportRecord. With a null argument among the three tested, nothing is
// written and the last error becomes ERROR_INVALID_DATA.
void FillSettingsReportRecord(void* out, PDEVOBJ pdevobj, const OEMPDEV* block,
                              const PrivateDevmode* settings, BOOL bWrapped) {
  CTraceScope scope(__FILE__, __LINE__, "FillSettingsReportRecord()");
  if (settings == nullptr || block == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  const PrivateDevmode& s = *settings;
  RecordWriter w(out);
  const DWORD pdl = s.Dword(kPdmPDLType);
  w.Put(REPORT_AT(dwPDLType), pdl);
  w.PutDwords(REPORT_AT(adwLayout1868), s, kPdmLayout1868);
  w.Put(REPORT_AT(dwBooklet), s.Dword(kPdmBooklet));
  w.Put(REPORT_AT(dwResizeOn), s.Dword(kPdmResizeOn));
  w.Put(REPORT_AT(dwResizePaperSize), s.Dword(kPdmResizePaperSize));
  w.Put(REPORT_AT(dwScaleToFit), s.Dword(kPdmResizeToFit));
  // For PostScript this field is fixed at 100, while `dwScaleAlways` further down carries the
  // setting as it is. A scale of 75 is thus reported as 100 and 75 under PostScript, and as 75 in
  // both fields otherwise.
  w.Put(REPORT_AT(dwScale), pdl == kPdlPostScript ? kFullScale : s.Dword(kPdmResizeScale));
  w.Put(REPORT_AT(lCustomWidthLimit), block->lCustomWidthLimit);
  w.Put(REPORT_AT(lCustomLengthLimit), block->lCustomLengthLimit);
  w.Put(REPORT_AT(dwWatermarkOn), s.Dword(kPdmWatermarkOnPages));
  w.Put(REPORT_AT(dwWatermarkSelectedPages), s.Dword(kPdmWatermarkSelectedPages));
  w.PutText(REPORT_AT(szWatermarkSettingsText), s, kPdmWatermarkSettingsText, kReportTextUnits);
  w.PutText(REPORT_AT(szWatermarkText), s, kPdmWatermarkText, kReportTextUnits);
  w.PutText(REPORT_AT(szWatermarkFaceName), s, kPdmWatermarkFaceName, kReportTextUnits);
  w.PutDwords(REPORT_AT(adwWatermark), s, kPdmWatermarkValues);
  w.PutDwords(REPORT_AT(adwSourceMedia3096), s, kPdmSourceMedia3096);
  w.PutDwords(REPORT_AT(adwSourceMedia3124), s, kPdmSourceMedia3124);
  w.Put(REPORT_AT(dwAutoDuplexScaling), block->dwAutoDuplexScaling);
  w.Put(REPORT_AT(bEmulateMargins), block->bEmulateMargins);
  w.Put(REPORT_AT(bSymmetricMargins), block->bSymmetricMargins);
  w.Put(REPORT_AT(dwReserved1668), DWORD{0});
  w.Put(REPORT_AT(dwManualDuplex), s.Dword(kPdmManualDuplex));
  w.Put(REPORT_AT(adwManualDuplex[0]), s.Dword(kPdmFaceUpSideOffsets));
  w.Put(REPORT_AT(adwManualDuplex[1]), s.Dword(kPdmFlipPagesUp));
  w.Put(REPORT_AT(adwManualDuplex[2]), s.Dword(kPdmLayout1916));
  w.Put(REPORT_AT(adwManualDuplex[3]), s.Dword(kPdmFaceUpSideOffsetsToo));
  w.Put(REPORT_AT(dwManualDuplexPageOrder), block->dwManualDuplexPageOrder);
  w.Put(REPORT_AT(bManualDuplexDialogModal), block->bManualDuplexDialogModal);
  w.Put(REPORT_AT(bMapManualFeedToTray1), block->bMapManualFeedToTray1);
  w.PutDwords(REPORT_AT(adwLayout1908), s, kPdmLayout1908);
  w.Put(REPORT_AT(bOutputOrderReverseForDuplex), block->bOutputOrderReverseForDuplex);
  BOOL stitchingReverse = FALSE;
  if (pdl == kPdlPostScript &&
      StapleLocationIsStitchingReverse(pdevobj, bWrapped, &stitchingReverse) && stitchingReverse)
    w.Put(REPORT_AT(dwStitchingReverse), DWORD{0});
  w.Put(REPORT_AT(bDeviceIsReplicor), block->bDeviceIsReplicor);
  w.Put(REPORT_AT(bSmartDuplexSinglePage), block->bSmartDuplexSinglePage);
  w.Put(REPORT_AT(bSmartDuplexOddPages), block->bSmartDuplexOddPages);
  w.Put(REPORT_AT(lMinusOne), LONG{-1});
  w.Put(REPORT_AT(bPreAnalysisOn), block->bPreAnalysisOn);
  w.Put(REPORT_AT(bPosterOn), block->bPosterOn);
  w.Put(REPORT_AT(dwPosterOption), block->dwPosterOption);
  w.PutDwords(REPORT_AT(adwEntryLayout), s, kPdmEntryLayoutValues);
  w.Put(REPORT_AT(dwReserved1868), DWORD{0});
  for (size_t i = 0; i < 4; ++i)
    w.Put(REPORT_AT(adwFurtherSourceMedia) + 4 * i, s.Dword(kPdmFurtherSourceMedia[i]));
  w.Put(REPORT_AT(dwValue7624), s.Dword(kPdmValue7624));
  w.Put(REPORT_AT(dwSeparatorPage), s.Dword(kPdmSeparatorPage));
  w.Put(REPORT_AT(dwValue4736), s.Dword(kPdmValue4736));
  SYSTEMTIME now{};
  GetLocalTime(&now);
  w.Put(REPORT_AT(stFilled), now);
  WCHAR appName[kReportTextUnits] = {};
  ApplicationName(s, appName);
  w.PutWholeText(REPORT_AT(szAppName), appName);
  w.Put(REPORT_AT(dwSeparatorSource), s.Dword(kPdmSeparatorSource));
  w.Put(REPORT_AT(dwSeparatorMedia), s.Dword(kPdmSeparatorMedia));
  w.PutText(REPORT_AT(szShortText5260), s, kPdmShortTexts[0], kReportShortTextBound);
  w.PutText(REPORT_AT(szSeparatorUserName), s, kPdmSeparatorUserName, kReportTextUnits);
  // The first short text has a field of its own above, so slot `i` takes text `i + 1`. Slots lie a
  // full `kReportTextUnits` apart although each text is cut at the shorter bound: with 256
  // two-byte units, slot 1 starts 512 bytes in.
  for (size_t i = 0; i < 4; ++i)
    w.PutText(REPORT_AT(aszShortTexts) + i * kReportTextUnits * sizeof(WCHAR), s,
              kPdmShortTexts[i + 1], kReportShortTextBound);
  // TRUE needs three things together: a nonzero first source value, a further source or media that
  // differs from `kPdmSource1` or `kPdmMedia1`, and booklet off. One differing value of the pair
  // is enough, but with booklet on the result is FALSE regardless.
  const BOOL sourcesDiffer = s.Dword(kPdmSourceMedia3096[0]) != 0 &&
                             (s.Dword(kPdmFurtherSourceMedia[0]) != s.Dword(kPdmSource1) ||
                              s.Dword(kPdmFurtherSourceMedia[1]) != s.Dword(kPdmMedia1)) &&
                             s.Dword(kPdmBooklet) == 0;
  w.Put(REPORT_AT(bSourcesDiffer), sourcesDiffer);
  w.PutDwords(REPORT_AT(adwValues3688), s, kPdmValues3688);
  w.Put(REPORT_AT(bAlternateLetterhead), block->bAlternateLetterhead);
  w.Put(REPORT_AT(dwValue7632), s.Dword(kPdmValue7632));
  w.Put(REPORT_AT(bSimplexWithoutManualDuplex), block->bSimplexWithoutManualDuplex);
  w.Put(REPORT_AT(bSpeedMechPresent), block->bSpeedMechPresent);
  w.Put(REPORT_AT(dwZero5592), DWORD{0});
  for (size_t i = 0; i < 16; ++i) w.Put(REPORT_AT(adwReserved7940) + 4 * i, DWORD{0});
  w.Put(REPORT_AT(dwScaleAlways), s.Dword(kPdmResizeScale));
  for (size_t i = 0; i < 5; ++i) w.Put(REPORT_AT(adwReserved8008) + 4 * i, DWORD{0});
  // Each entry's base offset is worked out first and the member offsets are added to it, so the
  // layout follows ReportEntry if that type changes.
  for (size_t k = 0; k < PdmEntryTable::kCount; ++k) {
    const size_t entry = REPORT_AT(entries) + k * sizeof(ReportEntry);
    w.PutText(entry + offsetof(ReportEntry, szText), s, PdmEntryTable::Text(k),
              PdmEntryTable::kTextUnits);
    for (size_t i = 0; i < PdmEntryTable::kValueCount; ++i)
      w.Put(entry + offsetof(ReportEntry, adwValues) + 4 * i, s.Dword(PdmEntryTable::Value(k, i)));
  }
}

void FillStatusReportRecord(void* out, const OEMPDEV* block) {
  if (out == nullptr || block == nullptr) return;
  const PageGeometryRecord record{block->lPrintableWidth, block->lPrintableHeight,
                                  block->lMarginX,        block->lMarginY,
                                  block->lPhysOffsetX,    block->lPhysOffsetY};
  std::memcpy(out, &record, sizeof record);
}

// Takes the orientation and the reread flag from the record, then shows the manual-duplex dialog
// if the job calls for one. Each path answers 1, so the caller cannot tell from the result whether
// a dialog appeared.
ULONG LoadEventComponent(OEMPDEV* block, PrivateDevmode* settings, HANDLE printer, ULONG cjIn,
                         PVOID pvIn) {
  CTraceScope scope(__FILE__, __LINE__, "LoadEventComponent()");
  if (pvIn == nullptr || cjIn != sizeof(ManualDuplexStateRecord) || block == nullptr ||
      settings == nullptr)
    return 1;
  ManualDuplexStateRecord in;
  std::memcpy(&in, pvIn, sizeof in);
  block->wManualDuplexOrientation = in.wOrientation;
  if (in.dwRereadSettings != 0) block->bManualDuplexSettingsRead = FALSE;
  // The tests from here on decide only about the dialog; the block has already been updated. A
  // dialog needs a job that is neither raw nor text, manual duplex on and a pending request. If
  // the dialog is modal, the record must also ask for the settings to be reread.
  if (BIsRawOrTextJob(printer, block->dwJobId)) return 1;
  if (in.dwManualDuplexOn == 0 || in.dwDialogRequest == 0) return 1;
  if (block->bManualDuplexDialogModal && in.dwRereadSettings == 0) return 1;

  // Clears the request in the caller's own input record, so `pvIn` must be writable. This happens
  // before the component is looked up, so the request counts as handled even if the load then
  // fails.
  const DWORD handled = 0;
  std::memcpy(static_cast<BYTE*>(pvIn) + offsetof(ManualDuplexStateRecord, dwDialogRequest),
              &handled, sizeof handled);

  // Only the component installed with the driver is loaded, never one
  // found by its bare name.
  WCHAR name[kComponentNameUnits] = {};
  GetComponentFileName(printer, kEventComponent, name);
  WCHAR* path = nullptr;
  if (!FindDependentFilePath(printer, &path, name)) return 1;
  HMODULE module = path != nullptr ? LoadLibraryW(path) : nullptr;
  FreeAndNull(&path);
  if (module == nullptr) return 1;

  const BOOL rotate = block->bManualDuplexUserRotate ? BIsNupPageRotated(block, settings) : FALSE;
  ComponentDialogRecord record{};
  VSelectSideOffsets(&record.sideOffsets, rotate, block, settings);
  CQVCommon common;
  // Starts as TRUE and is passed by address, so the dialog call can clear it to keep the module
  // loaded. Freeing the module regardless would unload code that may still be in use.
  BOOL release = TRUE;
  common.BDisplayComponentDialog(printer, &record, module, 1, &release);
  if (release) FreeLibrary(module);
  return 1;
}

// Finds the block through the surface's device object and dispatches on the escape code. Codes
// without a case of their own go to Unidrv.
ULONG OEMEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  CTraceScope scope(__FILE__, __LINE__, "OEMEscape()");
  if (pso == nullptr) return 0;
  auto pdevobj = static_cast<PDEVOBJ>(pso->dhpdev);
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  BOOL bWrapped = FALSE;
  OEMPDEV* block = ResolveOEMPDEV(pdevobj, &bWrapped);
  if (block == nullptr) return 0;
  // May be null. Cases that depend on the settings test this for themselves, while pass-through,
  // the technology name and the page geometry work without them.
  PrivateDevmode* settings = block->pSettings;
  HANDLE printer = pdevobj->hPrinter;

  switch (iEsc) {
    case QUERYESCSUPPORT: {
      DWORD code = 0;
      if (!QueriedCode(cjIn, pvIn, &code)) return 1;
      // With pass-through allowed, this driver vouches for both codes itself. Otherwise it denies
      // PASSTHROUGH, and a query for GETTECHNOLOGY goes to Unidrv like any other code.
      if (block->bPassThroughAllowed) {
        if (code == PASSTHROUGH || code == GETTECHNOLOGY) return 1;
      } else if (code == PASSTHROUGH) {
        return 0;
      }
      return ForwardToUnidrv(block, pso, iEsc, cjIn, pvIn, cjOut, pvOut);
    }
    case PASSTHROUGH:
      if (!block->bPassThroughAllowed || pvIn == nullptr) return 1;
      return PassThrough(pdevobj, cjIn, pvIn);
    case GETTECHNOLOGY:
      return GetTechnology(block, pso, iEsc, cjIn, pvIn, cjOut, pvOut);
    case kSheetLayoutEscape:
      if (settings == nullptr) return 0;
      if (pvIn != nullptr && cjIn == sizeof(SheetLayoutRecord))
        TakeSheetLayout(block, settings, pvIn);
      return 1;
    case kSettingsReportEscape: {
      // This size test is what keeps the report's writes inside the caller's buffer, since the
      // filling code has no bound of its own.
      if (settings == nullptr || pvOut == nullptr || cjOut < sizeof(SettingsReportRecord)) return 0;
      CQVCommon common;
      common.BReadFormInfo(block, settings, pdevobj->pPublicDM, printer);
      common.BReadMediaTypeInfo(block, settings, pdevobj->pPublicDM, printer);
      common.BReadConstraintFormInfo(block, pdevobj->pPublicDM, printer);
      FillSettingsReportRecord(pvOut, pdevobj, block, settings, bWrapped);
      return 1;
    }
    case kPageGeometryEscape:
      if (pvOut == nullptr || cjOut < sizeof(PageGeometryRecord)) return 0;
      FillStatusReportRecord(pvOut, block);
      return 1;
    case kManualDuplexEscape:
      if (settings == nullptr) return 0;
      // The state is stored before LoadEventComponent runs, because the side offsets for the
      // dialog are chosen from the same block and settings.
      if (pvIn != nullptr && cjIn >= sizeof(ManualDuplexStateRecord))
        TakeManualDuplexState(block, settings, pvIn);
      return LoadEventComponent(block, settings, printer, cjIn, pvIn);
    case kJobStorageEscape: {
      // A call without an output buffer is answered with 1 before the settings are looked at. Once
      // a buffer is given, it must hold at least `kJobStorageRecordBytes`, or the answer is 0.
      if (pvOut == nullptr || cjOut == 0) return 1;
      if (settings == nullptr || cjOut < kJobStorageRecordBytes) return 0;
      CQVCommon common;
      common.BReadFormInfo(block, settings, pdevobj->pPublicDM, printer);
      common.BReadMediaTypeInfo(block, settings, pdevobj->pPublicDM, printer);
      return static_cast<ULONG>(common.ReadJobStorageSettings(
          pdevobj, block, settings, printer, kJobStorageEscape, cjIn, pvIn, cjOut, pvOut));
    }
    default:
      return ForwardToUnidrv(block, pso, iEsc, cjIn, pvIn, cjOut, pvOut);
  }
}
