#include "core/xlrender/enable.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "core/common/cqvcommon.h"
#include "core/common/gpdoptionreader.h"
#include "core/common/printerhelper.h"
#include "core/devmode/privatedevmodearea.h"
#include "core/devmode/privatedevmodepacker.h"
#include "core/imaging/cmdstore.h"
#include "core/imaging/tonalis.h"
#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/blithooks.h"
#include "core/xlrender/copycapture.h"
#include "core/xlrender/dochooks.h"
#include "core/xlrender/escapes.h"
#include "core/xlrender/rawspooling.h"
#include "libs/imaging/jpegcodec.h"
#include "libs/imaging/pngcodec.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "shared/devicerendertypehandler.h"
#include "shared/memory/memory.h"
#include "shared/printeraccess.h"
#include "shared/trace/trace.h"

namespace {

constexpr DWORD kSpoolModeRenderSide = 3;  // spool mode whose pages run the render-side features
// Stored in the block's dwSpoolType when page pre-analysis runs in the render-side spool mode; the
// field is 0 otherwise when enable ends.
constexpr DWORD kSpoolTypeEMF = 1;
constexpr DWORD kColorModeMonochrome = 1;  // MONOCHROME_MODE among the colour-mode keywords
constexpr DWORD kPageColorMonochrome = 2;

// Bits of the kPdmAppFlags setting. The first asks for 8 bits per pixel, but takes effect only for
// monochrome or grey output; the second raises the reported number of colours.
constexpr DWORD kAppFlagEightBitMonochrome = 0x80000;
constexpr DWORD kAppFlagManyColors = 0x1000;

// Values of iType in DrvQueryDeviceSupport: whether the device takes the given JPEG or PNG data as
// it is.
constexpr ULONG kQueryJpeg = 0;
constexpr ULONG kQueryPng = 1;

// Size in characters, terminator included, of the buffer that holds the part of ActualCustomRange
// before the underscore.
constexpr size_t kCustomRangePartUnits = 256;

// The models' PDL type handed to the render-type decision.
constexpr int kEnablePDLType = 4;

// The GPD keywords of JPEGEnable and the mode each stands for.
constexpr GpdKeywordValue kJpegModeKeywords[] = {
    {u"Auto", 1},
    {u"Best", 2},
    {u"Maximum", 3},
};

// One row of the hook table: the hook, checked to have the entry point's
// own type, as the table's untyped function.
template <auto Hook, typename EntryPoint>
PFN HookEntry() {
  // ToPfn drops the function's type, so this is the last place where a wrong signature can be
  // caught. Without the check a mismatched hook would compile and be called with the wrong
  // arguments.
  static_assert(std::is_same_v<decltype(Hook), EntryPoint>,
                "a hook has the type of the entry point it stands in for");
  return ToPfn(Hook);
}

// The hooked drawing entry points, row by row in the order of the block's
// saved functions (HookSlot).
DRVFN g_hookTable[kHookCount] = {
    {INDEX_DrvCopyBits, HookEntry<&OEMCopyBits, PFN_DrvCopyBits>()},
    {INDEX_DrvBitBlt, HookEntry<&OEMBitBlt, PFN_DrvBitBlt>()},
    {INDEX_DrvStretchBlt, HookEntry<&OEMStretchBlt, PFN_DrvStretchBlt>()},
    {INDEX_DrvStretchBltROP, HookEntry<&OEMStretchBltROP, PFN_DrvStretchBltROP>()},
    {INDEX_DrvTransparentBlt, HookEntry<&OEMTransparentBlt, PFN_DrvTransparentBlt>()},
    {INDEX_DrvAlphaBlend, HookEntry<&OEMAlphaBlend, PFN_DrvAlphaBlend>()},
    {INDEX_DrvGradientFill, HookEntry<&OEMGradientFill, PFN_DrvGradientFill>()},
    {INDEX_DrvTextOut, HookEntry<&OEMTextOut, PFN_DrvTextOut>()},
    {INDEX_DrvStartPage, HookEntry<&OEMStartPage, PFN_DrvStartPage>()},
    {INDEX_DrvSendPage, HookEntry<&OEMSendPage, PFN_DrvSendPage>()},
    {INDEX_DrvEscape, HookEntry<&OEMEscape, PFN_DrvEscape>()},
    {INDEX_DrvStartDoc, HookEntry<&OEMStartDoc, PFN_DrvStartDoc>()},
    {INDEX_DrvEndDoc, HookEntry<&OEMEndDoc, PFN_DrvEndDoc>()},
    {INDEX_DrvNextBand, HookEntry<&OEMNextBand, PFN_DrvNextBand>()},
    {INDEX_DrvStartBanding, HookEntry<&OEMStartBanding, PFN_DrvStartBanding>()},
    {INDEX_DrvPlgBlt, HookEntry<&OEMPlgBlt, PFN_DrvPlgBlt>()},
    {INDEX_DrvLineTo, HookEntry<&OEMLineTo, PFN_DrvLineTo>()},
    {INDEX_DrvStrokePath, HookEntry<&OEMStrokePath, PFN_DrvStrokePath>()},
    {INDEX_DrvFillPath, HookEntry<&OEMFillPath, PFN_DrvFillPath>()},
    {INDEX_DrvStrokeAndFillPath, HookEntry<&OEMStrokeAndFillPath, PFN_DrvStrokeAndFillPath>()},
    {INDEX_DrvQueryDeviceSupport,
     HookEntry<&XLRender::OEMQueryDeviceSupport, PFN_DrvQueryDeviceSupport>()},
    {INDEX_DrvPaint, HookEntry<&OEMPaint, PFN_DrvPaint>()},
    {INDEX_DrvRealizeBrush, HookEntry<&OEMRealizeBrush, PFN_DrvRealizeBrush>()},
};

// Unidrv's function for each hook slot, from the entries it announces.
void TakeUnidrvFunctions(OEMPDEV* block, const DRVENABLEDATA* pded) {
  // Missing data counts as an empty list, which leaves every slot null.
  const ULONG count = pded != nullptr && pded->pdrvfn != nullptr ? pded->c : 0;
  for (size_t slot = 0; slot < kHookCount; ++slot) {
    // A slot stays null when Unidrv does not announce its entry point. When an index is listed
    // twice, the first entry wins. The slots follow kHookDdiIndex, so that array and HookSlot must
    // keep the same order.
    block->pfnUnidrv[slot] = nullptr;
    for (ULONG i = 0; i < count; ++i) {
      if (pded->pdrvfn[i].iFunc == kHookDdiIndex[slot]) {
        block->pfnUnidrv[slot] = pded->pdrvfn[i].pfn;
        break;
      }
    }
  }
}

// The larger of the printable area's offset and the space that the area
// leaves on the far side of the paper; signed, so that an area that
// reaches past the paper leaves the offset.
LONG SideMargin(LONG offset, LONG paper, ULONG printable) {
  // Worked in 64 bits because the difference can leave the range of a LONG. With offset 100, paper
  // 5100 and printable 4800 the far side is 200, and 200 is the margin. With printable 5200 it is
  // -200, and the offset 100 stands.
  const LONGLONG far = static_cast<LONGLONG>(paper) - offset - static_cast<LONGLONG>(printable);
  return static_cast<LONG>(std::clamp<LONGLONG>(std::max<LONGLONG>(offset, far), LONG_MIN, LONG_MAX));
}

// The margin of one axis once the offset may have moved from `incoming` to
// `current`: the moved offset counts twice against where it came from.
LONG SymmetricMargin(LONG incoming, LONG current, LONG margin) {
  FLOAT value = static_cast<FLOAT>(margin);
  // Applies only when the offset has grown. With incoming 100, current 150 and margin 120 the
  // value is 2 * 150 - 100 = 200, which replaces 120. An offset that shrank or stayed leaves the
  // margin as it was.
  if (incoming < current)
    value = 2.0f * static_cast<FLOAT>(current) - static_cast<FLOAT>(incoming);
  value = std::max(value, static_cast<FLOAT>(margin));
  // Kept inside the range of a LONG before the conversion.
  value = std::clamp(value, -2147483648.0f, 2147483520.0f);
  return static_cast<LONG>(value);
}

// A printable extent of the paper less two margins, never below 0.
ULONG ExtentLessTwice(LONG paper, LONGLONG margin) {
  // Paper 5100 with margin 100 gives 4900; margin 3000 would give -900 and becomes 0. The 64-bit
  // product keeps a large margin from overflowing, and the upper cap keeps a negative margin
  // within a ULONG.
  const LONGLONG extent = static_cast<LONGLONG>(paper) - 2 * margin;
  return extent > 0 ? static_cast<ULONG>(std::min<LONGLONG>(extent, 0xFFFFFFFFLL)) : 0;
}

// Makes the margins of the page symmetric (emulated margins or auto-duplex
// scaling): the block's margins and printable size, and with emulated
// margins the GDIINFO's printable size around its offset.
void MakeMarginsSymmetric(PDEVOBJ pdevobj, OEMPDEV* block, CQVCommon& common, GDIINFO* gdi) {
  // Copied before the offset can change below: SymmetricMargin needs the place the offset came
  // from, and both side margins must be measured with Unidrv's original offset and printable size.
  const POINTL incoming = gdi->ptlPhysOffset;
  const SIZEL paper = gdi->szlPhysSize;
  const LONG marginX = SideMargin(gdi->ptlPhysOffset.x, paper.cx, gdi->ulHorzRes);
  const LONG marginY = SideMargin(gdi->ptlPhysOffset.y, paper.cy, gdi->ulVertRes);

  // Margins from the printer's XML file are tried first. If no file is named, or the margins
  // cannot be reported from it, the offset falls back to 0, which further down makes the whole
  // paper printable in GDIINFO.
  if (block->bEmulateMargins) {
    GpdOptionReader gpd(common, pdevobj);
    WCHAR xmlFile[kGPDOptionUnits];
    if (!gpd.Read(u"QVXMLFileUsed", xmlFile) ||
        !common.BReportVZMarginsFromXML(pdevobj, pdevobj->pPublicDM, gdi, xmlFile))
      gdi->ptlPhysOffset = POINTL{0, 0};
  }

  // Read again, since the step above may have changed it. When only auto-duplex scaling applies,
  // it equals the incoming offset and the side margins are used unchanged.
  const POINTL current = gdi->ptlPhysOffset;
  block->lMarginX = SymmetricMargin(incoming.x, current.x, marginX);
  block->lMarginY = SymmetricMargin(incoming.y, current.y, marginY);
  block->lPrintableWidth = static_cast<LONG>(ExtentLessTwice(paper.cx, block->lMarginX));
  block->lPrintableHeight = static_cast<LONG>(ExtentLessTwice(paper.cy, block->lMarginY));

  // GDIINFO is sized by its own offset and not by the block's margins, so the two can differ. With
  // paper 5100, offset 150 and block margin 200, GDIINFO gets 4800 and the block 4700.
  if (block->bEmulateMargins) {
    gdi->ulHorzRes = ExtentLessTwice(paper.cx, current.x);
    gdi->ulVertRes = ExtentLessTwice(paper.cy, current.y);
  }
}

// "width_length" of ActualCustomRange: each part a decimal number, a
// missing part 0.
void ReadCustomRange(const WCHAR* keyword, OEMPDEV* block) {
  // "850_1400" gives 850 and 1400, and "850" gives 850 and 0. The width is copied out first so
  // that its conversion sees a terminated text without the separator; the length runs to the end
  // of the keyword and needs no copy.
  WCHAR width[kCustomRangePartUnits];
  const WCHAR* separator = wstr::Find(keyword, u"_");
  const size_t widthUnits = separator != nullptr ? static_cast<size_t>(separator - keyword)
                                                 : wstr::Length(keyword);
  wstr::Copy(width, std::size(width), keyword, widthUnits);
  block->lCustomWidthLimit = wstr::ToInt(width);
  block->lCustomLengthLimit = separator != nullptr ? wstr::ToInt(separator + 1) : 0;
}

// The manual-duplex options from the GPD, for a printer whose XML file does
// not give them.
void ReadManualDuplexOptions(GpdOptionReader& gpd, OEMPDEV* block) {
  WCHAR option[kGPDOptionUnits];
  block->bMapManualFeedToTray1 = gpd.Is(u"QVMapManualFeedToTray1", u"TRUE");
  block->bManualDuplexDialogModal = gpd.Is(u"QVManualDuplexDialogModel", u"Modal");
  block->dwManualDuplexPageOrder = gpd.Is(u"QVManualDuplexPageOrder", u"OddPagesFirst") ? 0 : 1;
  if (gpd.Read(u"QVManualDuplexPageRotate", option))
    block->bManualDuplexUserRotate = IsGpdKeyword(option, u"UserRotate") ? TRUE : FALSE;
  else
    block->bManualDuplexUserRotate = gpd.Present(u"QVOrientRotate180") ? FALSE : TRUE;
}

DWORD JpegMode(GpdOptionReader& gpd) {
  // Stays 0 when the GPD gives none of the three keywords, so 0 means that no JPEG mode was
  // chosen.
  LONG mode = 0;
  gpd.ReadMapped(u"JPEGEnable", kJpegModeKeywords, std::size(kJpegModeKeywords), 0, &mode);
  return static_cast<DWORD>(mode);
}

// The public DEVMODE's form name, which need not be terminated in its
// field, as a terminated text.
void CopyFormName(const DEVMODEW* devmode, WCHAR (&name)[CCHFORMNAME + 1]) {
  wstr::Copy(name, std::size(name), devmode->dmFormName, CCHFORMNAME);
}

// Everything the block owns, deleted in the order in which they depend on
// each other: the band store borrows the colour-enhancement object's pool.
void DeleteOwnedObjects(OEMPDEV* block) {
  // Has to run while the block's memory is still there, because the block is plain allocated
  // memory and freeing it deletes none of these objects.
  DeleteOwnedObject(&block->pBandStore);
  DeleteOwnedObject(&block->pcTonalis);
  DeleteOwnedObject(&block->pQVCommon);
}

// Copies each listed member of the block from one block to the other, an
// array member element by element.
template <auto... Members>
void CopyMembers(const OEMPDEV& from, OEMPDEV& to) {
  // Arrays cannot be assigned in C++, so they are copied by element; any other member is assigned.
  // The fold expression at the end runs this once for each listed member, from left to right.
  const auto copy = [&](auto member) {
    auto& target = to.*member;
    const auto& source = from.*member;
    if constexpr (std::is_array_v<std::remove_reference_t<decltype(target)>>)
      std::copy(std::begin(source), std::end(source), std::begin(target));
    else
      target = source;
  };
  (copy(Members), ...);
}

// The job state that a reset carries from the old block to the new one.
void CarryJobState(const OEMPDEV& from, OEMPDEV& to) {
  // A member missing from this list keeps the value that enabling the new device gave it. Among
  // these are Unidrv's saved functions, the margins and the settings. pSettings in particular must
  // stay out: it points into its own block, and a copy would dangle once the old block is freed. A
  // new field that belongs to the job has to be added here.
  CopyMembers<
      &OEMPDEV::dwSignature, &OEMPDEV::dwPageCount, &OEMPDEV::bTextAsBlack,
      &OEMPDEV::bJobStorageLinesSent, &OEMPDEV::dwJobAccountingMode, &OEMPDEV::dwSpoolType,
      &OEMPDEV::dwJobId, &OEMPDEV::wszDocName, &OEMPDEV::alSheetLayout, &OEMPDEV::fSheetLayout,
      &OEMPDEV::lSheetLayoutLast, &OEMPDEV::logicalPages, &OEMPDEV::bitmapFonts,
      &OEMPDEV::dwBitmapFontFound, &OEMPDEV::dwBitmapFontIndex, &OEMPDEV::wszReversedWatermarkText,
      &OEMPDEV::bSoftFontDownloaded, &OEMPDEV::wLastOrientation, &OEMPDEV::adwGlyphsSent,
      &OEMPDEV::dwAutoDuplexScaling, &OEMPDEV::bEmulateMargins, &OEMPDEV::bSymmetricMargins,
      &OEMPDEV::bOutputOrderReverseForDuplex, &OEMPDEV::bManualDuplexSettingsRead,
      &OEMPDEV::bMapManualFeedToTray1, &OEMPDEV::bManualDuplexDialogModal,
      &OEMPDEV::dwManualDuplexPageOrder, &OEMPDEV::wManualDuplexOrientation,
      &OEMPDEV::bManualDuplexOn, &OEMPDEV::bManualDuplexUserRotate, &OEMPDEV::bJobStorageDialog,
      &OEMPDEV::wszWatermarkFaceName, &OEMPDEV::bDeviceIsReplicor, &OEMPDEV::bSmartDuplexSinglePage,
      &OEMPDEV::bSmartDuplexOddPages, &OEMPDEV::bShiftMarginsFor180, &OEMPDEV::bAlternateLetterhead,
      &OEMPDEV::wszPJLUserName, &OEMPDEV::wszPJLJobName, &OEMPDEV::bSpeedMechPresent,
      &OEMPDEV::dwMultiPage, &OEMPDEV::dwSpeedMechVariant, &OEMPDEV::bSimplexWithoutManualDuplex,
      &OEMPDEV::dwDeviceResolution, &OEMPDEV::bRecordingPass, &OEMPDEV::bPreAnalysisOn,
      &OEMPDEV::bRedEyeReduction, &OEMPDEV::lContrast, &OEMPDEV::lSharpening, &OEMPDEV::lSmoothing,
      &OEMPDEV::lKeenEdge, &OEMPDEV::lShadowDetail, &OEMPDEV::wContentOrientation,
      &OEMPDEV::wszSerialNumberOption, &OEMPDEV::bCopyCaptureOn, &OEMPDEV::szCapturePath,
      &OEMPDEV::bPNGPassthrough, &OEMPDEV::bTonalis, &OEMPDEV::bJPEGPassthrough,
      &OEMPDEV::bJPEGArtifactReduction, &OEMPDEV::bPNGTransparencyOnDevice,
      &OEMPDEV::bImageIdentification, &OEMPDEV::bPhotoSettingsPresent, &OEMPDEV::dwImageKind,
      &OEMPDEV::bTintTestMode>(from, to);
}

// Frees a block that enable could not finish, with whatever it owns.
HRESULT FailEnable(PDEVOBJ pdevobj, OEMPDEV* block, DWORD lastError) {
  // A lastError of 0 leaves the thread's last error alone, for callers whose failing step has
  // already set it. The owned objects go before the block, since the block holds the only pointers
  // used to delete them.
  if (lastError != 0) SetLastError(lastError);
  if (block != nullptr) DeleteOwnedObjects(block);
  FreeAndNull(&pdevobj->pdevOEM);
  return E_FAIL;
}

}  // namespace

namespace XLRender {

// Answers only for the exact interface version and a record at least as large as DRVENABLEDATA;
// otherwise the record is left untouched. The caller receives a pointer to the static hook table,
// not a copy, so the table must stay in place as long as the driver is loaded.
BOOL OEMEnableDriver(DWORD dwDriverVersion, DWORD cbSize, DRVENABLEDATA* pded) {
  CTraceScope scope("XLRender::OEMEnableDriver()", __FILE__, __LINE__);
  if (dwDriverVersion != kOEMDriverVersion || cbSize < sizeof(DRVENABLEDATA) || pded == nullptr)
    return FALSE;
  pded->iDriverVersion = kOEMDriverVersion;
  pded->c = static_cast<ULONG>(kHookCount);
  pded->pdrvfn = g_hookTable;
  return TRUE;
}

// Creates the block, hangs it on the device object and has QVEnablePDEV fill it. Once the block
// exists, each failure leaves through FailEnable, which also clears pdevOEM, so a failed call
// leaves no half-built block behind.
HRESULT EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                   ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                   DRVENABLEDATA* pded, PDEVOEM* pDevOem, IPrintOemDriverUni* pOEMHelp) {
  CTraceScope scope(__FILE__, __LINE__, "XLRender::EnablePDEV(0x%X, %S, ...)",
                    static_cast<const void*>(pdevobj), pPrinterName);
  CQVCommon common;
  if (pdevobj == nullptr) return E_FAIL;

  // The block carries its signature from the moment it hangs on the device
  // object, so that the settings readers below find it.
  auto* block = static_cast<OEMPDEV*>(ZeroFillBlock(TrackedMalloc(sizeof(OEMPDEV)), sizeof(OEMPDEV)));
  if (block == nullptr) return E_FAIL;
  block->dwSignature = OEMPDEV_SIGNATURE;
  pdevobj->pdevOEM = block;

  // Unidrv's private area as a whole current record, or the defaults in
  // place of one that cannot be used; read within the area's real size.
  PrivateDevmode settings;
  // 0 when there is no private area or its size cannot be established. The settings are then read
  // without an area, and nothing is packed back at the end.
  const size_t areaSize =
      pdevobj->pOEMDM != nullptr ? PrivateAreaSizeWithin(pdevobj->pPublicDM, pdevobj->pOEMDM) : 0;
  if (!BReadPrivateDevmodeArea(areaSize != 0 ? pdevobj->pOEMDM : nullptr, areaSize,
                               pdevobj->pPublicDM, nullptr, &settings, nullptr))
    return FailEnable(pdevobj, block, ERROR_INVALID_DATA);

  if (pOEMHelp == nullptr) return FailEnable(pdevobj, block, ERROR_INVALID_DATA);
  block->pOEMHelp = pOEMHelp;

  // These readers work on the local record and need the block to be on the device object already.
  // They come before QVEnablePDEV because it bases its choices on these settings and copies the
  // result into the block.
  common.BGetXMLSettingsFromRender(pdevobj, &settings);
  common.BGetGPDSettingsFromRender(pdevobj, &settings, FALSE);
  common.BGetPDEVSettingsFromGPD(pdevobj, FALSE);

  PDEVOEM answer = QVEnablePDEV(pdevobj, pPrinterName, cPatterns, phsurfPatterns, cjGdiInfo,
                                pGdiInfo, cjDevInfo, pDevInfo, pded, &settings);

  // QVEnablePDEV changes the settings, for example to grey output on a forced monochrome device.
  // Packing them back keeps Unidrv's private area in step with the block, and areaSize bounds the
  // write.
  if (areaSize != 0) {
    CPrivateDevmodePacker packer;
    packer.PackInto(pdevobj->pOEMDM, areaSize, &settings, sizeof settings);
  }

  // The 0 keeps the last error that QVEnablePDEV set for its own failure.
  if (answer == nullptr) return FailEnable(pdevobj, block, 0);
  if (pDevOem != nullptr) *pDevOem = answer;
  return S_OK;
}

PDEVOEM QVEnablePDEV(PDEVOBJ pdevobj, PWSTR /*pPrinterName*/, ULONG /*cPatterns*/,
                     HSURF* /*phsurfPatterns*/, ULONG cjGdiInfo, GDIINFO* pGdiInfo,
                     ULONG cjDevInfo, DEVINFO* pDevInfo, DRVENABLEDATA* pded,
                     PrivateDevmode* settings) {
  CTraceScope scope("XLRender::QVEnablePDEV()", __FILE__, __LINE__);
  if (pdevobj == nullptr || pdevobj->pdevOEM == nullptr) return nullptr;
  // Unidrv's records are read and written within the sizes it gives.
  if (settings == nullptr || pGdiInfo == nullptr || cjGdiInfo < sizeof(GDIINFO) ||
      pDevInfo == nullptr || cjDevInfo < sizeof(DEVINFO)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block == nullptr) {
    // A plain block without its signature yet: this call gives it one.
    DWORD first = 0;
    std::memcpy(&first, pdevobj->pdevOEM, sizeof first);
    if (first == OEMPDEV_WRAPPER_SIGNATURE) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    block = static_cast<OEMPDEV*>(pdevobj->pdevOEM);
  }
  block->dwSignature = OEMPDEV_SIGNATURE;

  CQVCommon common;
  GpdOptionReader gpd(common, pdevobj);
  HANDLE printer = pdevobj->hPrinter;
  GDIINFO* gdi = pGdiInfo;
  WCHAR option[kGPDOptionUnits];

  if (printer != nullptr) {
    DWORD hybrid = 0;
    settings->SetDword(kPdmHybridPath,
                       GetPrinterDataDword(printer, u"HybridPathSupported", &hybrid) ==
                               ERROR_SUCCESS
                           ? 1
                           : 0);
  }

  TakeUnidrvFunctions(block, pded);

  block->bBypassNextBlit = FALSE;
  block->dwPageCount = 0;
  block->bSoftFontDownloaded = FALSE;
  std::fill(std::begin(block->adwGlyphsSent), std::end(block->adwGlyphsSent), 0);
  block->dwSpoolType = 0;
  block->dwJobId = 0;
  block->bOutputOrderReverseForDuplex = gpd.Is(u"QVOutputOrderReverseForDuplex", u"TRUE");
  block->bPassThroughAllowed = gpd.Present(u"QVPCL6PassThrough");

  DEVMODEW* devmode = pdevobj->pPublicDM;
  if (devmode == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  WCHAR* printerName = PrinterHelper::GetPrinterName(printer);
  if (printerName != nullptr) wstr::Copy(devmode->dmDeviceName, CCHDEVICENAME, printerName);
  FreeAndNull(&printerName);

  const BOOL managed = IsCalvoriaPrinter(printer);
  WCHAR* modelName = managed ? PrinterHelper::GetModelNameFromPrinterPort(printer, TRUE) : nullptr;

  block->lPhysOffsetX = gdi->ptlPhysOffset.x;
  block->lPhysOffsetY = gdi->ptlPhysOffset.y;
  block->lPrintableWidth = static_cast<LONG>(gdi->ulHorzRes);
  block->lPrintableHeight = static_cast<LONG>(gdi->ulVertRes);
  block->bEmulateMargins = gpd.Is(u"QVEmulateVarnaprintMargins", u"TRUE");

  const bool simplexWithoutManualDuplex =
      devmode->dmDuplex == DMDUP_SIMPLEX && settings->Dword(kPdmManualDuplex) == 0;
  if (simplexWithoutManualDuplex) {
    block->bSymmetricMargins = gpd.Is(u"QVSymmetricMargins", u"TRUE");
  } else if (!gpd.Read(u"QVAutoDuplexScaling", option)) {
    block->dwAutoDuplexScaling = 0;
  } else {
    block->dwAutoDuplexScaling = IsGpdKeyword(option, u"TRUE") && !block->bEmulateMargins ? 1 : 2;
  }
  if (block->bEmulateMargins || block->dwAutoDuplexScaling == 1)
    MakeMarginsSymmetric(pdevobj, block, common, gdi);

  if (gpd.Present(u"QVBorderLessPhoto")) {
    WCHAR formName[CCHFORMNAME + 1];
    CopyFormName(devmode, formName);
    if (common.BIsBorderlessForm(formName)) {
      gdi->ulHorzRes = static_cast<ULONG>(gdi->szlPhysSize.cx);
      gdi->ulVertRes = static_cast<ULONG>(gdi->szlPhysSize.cy);
      gdi->ptlPhysOffset = POINTL{0, 0};
    }
  }

  if (gpd.Read(u"ActualCustomRange", option)) ReadCustomRange(option, block);

  block->bManualDuplexSettingsRead = TRUE;
  if (managed && modelName != nullptr) {
    WCHAR xmlFile[kGPDOptionUnits];
    gpd.Read(u"QVXMLFileUsed", xmlFile);
    common.BGetManualDuplexSettings(pdevobj, xmlFile, modelName);
  } else {
    ReadManualDuplexOptions(gpd, block);
  }

  block->bDeviceIsReplicor =
      gpd.Is(u"DeviceIsReplicor", u"INSTALLED") || gpd.Is(u"DeviceIsReplicor", u"TRUE");
  block->dwJPEGMode = JpegMode(gpd);

  block->wManualDuplexOrientation = static_cast<WORD>(devmode->dmOrientation);
  block->wszPJLUserName[0] = 0;
  block->wszPJLJobName[0] = 0;
  block->wszDocName[0] = 0;
  block->wszWatermarkFaceName[0] = 0;
  block->bManualDuplexOn = FALSE;
  block->bJobStorageDialog = FALSE;

  const DWORD appFlags = settings->Dword(kPdmAppFlags);
  if ((appFlags & kAppFlagEightBitMonochrome) != 0 &&
      (settings->Dword(kPdmColorModeIndex) == kColorModeMonochrome ||
       settings->Dword(kPdmGreyOutput) == 1))
    gdi->cBitsPixel = 8;
  if ((appFlags & kAppFlagManyColors) != 0) {
    gdi->ulNumColors = std::max<ULONG>(gdi->ulNumColors, 256);
    if (LOWORD(gdi->ulNumColors) == 0) gdi->ulNumColors -= 1;
  }

  block->bSmartDuplexSinglePage = gpd.Is(u"QVSmartDuplexSinglePageJob", u"TRUE");
  block->bSmartDuplexOddPages = gpd.Is(u"QVSmartDuplexOddPageJob", u"TRUE");
  if (gpd.Is(u"QVColorMode", u"MONOCHROME_MODE")) block->dwPageColorMode = kPageColorMonochrome;

  if (block->pcTonalis == nullptr) {
    CTonalisPCL6* tonalis = new CTonalisPCL6();
    if (tonalis != nullptr) tonalis->SetDeltaRowSupport(printer);
    block->pcTonalis = tonalis;
  }
  ReadTonalisSettings(block, pdevobj, pDevInfo, &common, settings->Dword(kPdmTonalisOverride));

  block->bShiftMarginsFor180 = gpd.Is(u"QVShiftMarginsForOrientRotate180", u"TRUE");
  block->bAlternateLetterhead = gpd.Is(u"AlternateLetterHead", u"TRUE");
  if (gpd.Read(u"DuplexUnit", option) && IsNotInstalledKeyword(option))
    block->bAlternateLetterhead = FALSE;
  if (settings->Dword(kPdmSpoolMode) != kSpoolModeRenderSide) block->bAlternateLetterhead = FALSE;

  block->bSpeedMechPresent = gpd.Present(u"QVSpeedMech");

  if (gpd.Is(u"QVPreAnalysis", u"On")) {
    block->bPreAnalysisOn = TRUE;
    block->bRecordingPass = TRUE;
    if (settings->Dword(kPdmSpoolMode) == kSpoolModeRenderSide) block->dwSpoolType = kSpoolTypeEMF;
  } else {
    block->bPreAnalysisOn = FALSE;
    block->bRecordingPass = FALSE;
  }

  block->pBandStore = nullptr;
  block->dwMultiPage = 0;
  block->dwSpeedMechVariant = 0;
  block->bSimplexWithoutManualDuplex = simplexWithoutManualDuplex ? TRUE : FALSE;
  block->dwDeviceResolution = gdi->ulLogPixelsX;

  if (gpd.Is(u"QVEnableRAWSpooling", u"TRUE")) {
    bool raw = false;
    if (settings->Dword(kPdmRawSpoolingFlag) != 0) {
      common.BReadFormInfo(block, settings, devmode, printer);
      common.BReadMediaTypeInfo(block, settings, devmode, printer);
      raw = BCanSpoolRaw(pdevobj, FALSE) && !block->bPreAnalysisOn && !block->bManualDuplexOn;
    }
    if (raw)
      pDevInfo->flGraphicsCaps |= GCAPS_DONTJOURNAL;
    else
      pDevInfo->flGraphicsCaps &= ~GCAPS_DONTJOURNAL;
  }

  if (managed) {
    CDeviceRenderTypeHandler handler(printer);
    BOOL forcedMonochrome = FALSE;
    handler.SetRenderType(&forcedMonochrome, modelName != nullptr ? modelName : u"",
                          kEnablePDLType, block->iDeviceRenderType);
    block->bForcedMonochrome = forcedMonochrome;
    if (forcedMonochrome && block->bTonalis == 0) {
      gdi->ulHTOutputFormat = 4;
      gdi->cBitsPixel = 3;
      gdi->ulNumColors = 2;
      gdi->ulPrimaryOrder = 4;
      settings->SetDword(kPdmGreyOutput, 1);
      settings->SetWord(kPdmColor, DMCOLOR_MONOCHROME);
    }
  }

  common.VApplyCalvDisableFlags(pdevobj, settings);

  block->wContentOrientation = 0;
  block->wszSerialNumberOption[0] = 0;
  block->bCopyCaptureOn = FALSE;
  std::fill(std::begin(block->szCapturePath), std::end(block->szCapturePath), 0);

  block->abSettings = *settings;
  block->pSettings = &block->abSettings;
  FreeAndNull(&modelName);

  if (block->pQVCommon == nullptr) block->pQVCommon = new CQVCommon();
  return block;
}

// Ends the capture, deletes the owned objects and frees the block, in that order, since the
// capture's state and the object pointers live in the block. A device object without a valid block
// is left alone.
void OEMDisablePDEV(PDEVOBJ pdevobj) {
  CTraceScope scope("XLRender::OEMDisablePDEV()", __FILE__, __LINE__);
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  BOOL wrapped = FALSE;
  OEMPDEV* block = ResolveOEMPDEV(pdevobj, &wrapped);
  if (block == nullptr) return;

  // A copy capture still running is ended and its file removed.
  VEndCopyCapture(block);
  DeleteOwnedObjects(block);
  // Behind a wrapper only the real block is freed and its pointer cleared. The wrapper stays on
  // the device object and is not released here.
  if (wrapped) {
    auto* wrapper = static_cast<OEMPDEV_WRAPPER*>(pdevobj->pdevOEM);
    FreeAndNull(&wrapper->pReal);
  } else {
    FreeAndNull(&pdevobj->pdevOEM);
  }
}

// Hands a running job from the old device object to the new one. It reports TRUE on every path,
// also when there is nothing to carry over.
BOOL OEMResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) {
  CTraceScope scope("XLRender::OEMResetPDEV()", __FILE__, __LINE__);
  if (pdevobjOld == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return TRUE;
  }
  BOOL oldWrapped = FALSE;
  BOOL newWrapped = FALSE;
  OEMPDEV* from = ResolveOEMPDEV(pdevobjOld, &oldWrapped);
  // The new device object's block is tested on its own: a wrapper is
  // followed only where there is one.
  OEMPDEV* to = ResolveOEMPDEV(pdevobjNew, &newWrapped);
  // Equal blocks must stop here: carrying on would clear the capture state that the one block
  // still needs.
  if (from == nullptr || to == nullptr || from == to) return TRUE;

  if (oldWrapped && newWrapped) {
    static_cast<OEMPDEV_WRAPPER*>(pdevobjOld->pdevOEM)->dwSecond =
        static_cast<OEMPDEV_WRAPPER*>(pdevobjNew->pdevOEM)->dwSecond;
  }
  // Has to come before the old block's capture fields are cleared, because it copies them to the
  // new block.
  CarryJobState(*from, *to);
  // A running copy capture goes over with its file: the old block's own
  // disable must not end it.
  from->bCopyCaptureOn = FALSE;
  std::fill(std::begin(from->szCapturePath), std::end(from->szCapturePath), 0);

  // Swapping keeps exactly one owner for each object: the new block continues with the job's
  // objects, and the old block's disable deletes those that enable had made for the new one. Both
  // go together, since a band store uses the pool of its colour-enhancement object.
  std::swap(from->pcTonalis, to->pcTonalis);
  std::swap(from->pBandStore, to->pBandStore);
  // A band store is tied to a device object and a block, so after the swap each one is pointed at
  // its new owner. Without this the job's store would still refer to the old block, which is freed
  // later.
  if (to->pBandStore != nullptr) to->pBandStore->Rebind(pdevobjNew, to);
  if (from->pBandStore != nullptr) from->pBandStore->Rebind(pdevobjOld, from);
  return TRUE;
}

// Judges an image by its data alone, ignoring surface, colour translation and transform. Any query
// type other than JPEG or PNG is answered with FALSE.
BOOL OEMQueryDeviceSupport(SURFOBJ* /*pso*/, XLATEOBJ* /*pxlo*/, XFORMOBJ* /*pxo*/, ULONG iType,
                           ULONG cjIn, PVOID pvIn, ULONG /*cjOut*/, PVOID /*pvOut*/) {
  CTraceScope scope("XLRender::OEMQueryDeviceSupport()", __FILE__, __LINE__);
  const auto* data = static_cast<const BYTE*>(pvIn);
  switch (iType) {
    case kQueryJpeg:
      return imaging::IsDecodableJpeg(data, cjIn) ? TRUE : FALSE;
    case kQueryPng:
      return imaging::IsSupportedPng(data, cjIn, true) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

}  // namespace XLRender
