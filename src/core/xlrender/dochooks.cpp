#include "core/xlrender/dochooks.h"

#include <cstring>
#include <iterator>
#include <limits>

#include "core/common/cqvcommon.h"
#include "core/common/gpdoptionreader.h"
#include "core/common/spoolmode.h"
#include "core/devmode/privatedevmode.h"
#include "core/imaging/cmdstore.h"
#include "core/libs/orla/orlaclient.h"
#include "core/pclxl/xlstream.h"
#include "core/watermark/watermark.h"
#include "core/xlrender/cmdcb.h"
#include "core/xlrender/copycapture.h"
#include "core/xlrender/jobidentity.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"
#include "shared/spoolerinfoblock.h"
#include "shared/trace/trace.h"

namespace {

constexpr ULONG kWhite = 0xFFFFFF;
constexpr ULONG kPatternBrush = 0xFFFFFFFF;
constexpr LONG kPatternSide = 16;

PDEVOBJ DeviceOf(SURFOBJ* pso) {
  return pso != nullptr ? static_cast<PDEVOBJ>(pso->dhpdev) : nullptr;
}

// The block behind a surface's device object, or NULL.
OEMPDEV* BlockOf(SURFOBJ* pso) { return ResolveOEMPDEV(DeviceOf(pso)); }

// The block of a hook that needs the public DEVMODE; NULL without a
// surface or block, and with ERROR_INVALID_DATA without a device object or
// public DEVMODE.
OEMPDEV* BlockWithDevmode(SURFOBJ* pso, PDEVOBJ* pdevobj, BOOL* bWrapped) {
  if (pso == nullptr) return nullptr;
  *pdevobj = DeviceOf(pso);
  if (*pdevobj == nullptr || (*pdevobj)->pPublicDM == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return ResolveOEMPDEV(*pdevobj, bWrapped);
}

// Calls Unidrv's function of the slot with the hook's arguments; FALSE when
// Unidrv has none.
template <typename Fn, typename... Args>
BOOL CallUnidrv(const OEMPDEV* block, HookSlot slot, Args... args) {
  Fn fn = SavedUnidrv<Fn>(block, slot);
  return fn != nullptr ? fn(args...) : FALSE;
}

// A recording pass needs its band store: without one, the page is drawn in
// a single pass instead of not at all.
bool InRecordingPass(const OEMPDEV* block) {
  return block->bRecordingPass && block->pBandStore != nullptr;
}

// A drawing hook that only Unidrv draws: nothing is drawn in a recording
// pass; FALSE without a block.
template <typename Fn, typename... Args>
BOOL DrawUnlessRecording(SURFOBJ* pso, HookSlot slot, Args... args) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  if (InRecordingPass(block)) return TRUE;
  return CallUnidrv<Fn>(block, slot, args...);
}

bool OwnProcessorEmfJob(const OEMPDEV* block, const PrivateDevmode* settings) {
  return settings->Dword(kPdmSpoolMode) == static_cast<DWORD>(SpoolMode::kOwnProcessor) &&
         block->dwSpoolType != static_cast<DWORD>(SpoolType::kRaw);
}

// --- Photo settings -----------------------------------------------------------

constexpr LONG kLevelAbsent = -99;
constexpr GpdKeywordValue kLevelKeywords[] = {
    {u"On", 99}, {u"Off", -99}, {u"Low", -1}, {u"Medium", 0}, {u"High", 1},
};

void ReadPhotoSettings(CQVCommon& common, PDEVOBJ pdevobj, OEMPDEV* block, BOOL bWrapped) {
  CTraceScope scope("VReadUpdatePDEVFromGPDSettting", __FILE__, __LINE__);
  GpdOptionReader gpd(common, pdevobj, bWrapped);
  block->bRedEyeReduction = 0;
  constexpr GpdKeywordValue kRedEyeOn[] = {{u"On", 1}};
  LONG redEye = 0;
  if (gpd.ReadMapped(u"QVRedEyeReduction", kRedEyeOn, 1, 0, &redEye)) {
    block->bRedEyeReduction = static_cast<BYTE>(redEye);
    TraceLogF("poempdev->bRedEyeReduction(%d)", static_cast<int>(block->bRedEyeReduction));
  }
  block->lKeenEdge = kLevelAbsent;
  constexpr GpdKeywordValue kKeenEdgeOn[] = {{u"On", 99}};
  if (gpd.ReadMapped(u"QVKeenEdge", kKeenEdgeOn, 1, -99, &block->lKeenEdge)) {
    TraceLogF("poempdev->lKeenEdge(%d)", block->lKeenEdge);
  }
  struct LevelFeature {
    const WCHAR* feature;
    LONG OEMPDEV::*field;
    const char* trace;
  };
  static constexpr LevelFeature kLevelFeatures[] = {
      {u"QVContrast", &OEMPDEV::lContrast, "poempdev->lContrast(%d)"},
      {u"QVSharpness", &OEMPDEV::lSharpening, "poempdev->lSharpening(%d)"},
      {u"QVSmoothing", &OEMPDEV::lSmoothing, "poempdev->lSmoothing(%d)"},
      {u"QVLiftLight", &OEMPDEV::lShadowDetail, "poempdev->lShadowDetail(%d)"},
  };
  for (const LevelFeature& row : kLevelFeatures) {
    block->*row.field = kLevelAbsent;
    if (!gpd.ReadMapped(row.feature, kLevelKeywords, std::size(kLevelKeywords), kLevelAbsent,
                        &(block->*row.field)))
      continue;
    TraceLogF(row.trace, block->*row.field);
  }
}

// --- Document start -----------------------------------------------------------

// The spool type from the job's datatype, or from the printer's when the
// spooler does not describe the job.
void DecideSpoolType(HANDLE printer, OEMPDEV* block) {
  const DWORD jobId = block->dwJobId;
  DWORD needed = 0;
  if (GetJobW(printer, jobId, 2, nullptr, 0, &needed) || needed == 0) {
    SetSpoolTypeFromDatatype(block, printer);
    return;
  }
  SpoolerInfoBlock job(SpoolerBlockHeap::kTracked);
  const BOOL read = job.Read([&](BYTE* buffer, DWORD size, DWORD* pNeeded, DWORD* /*returned*/) {
    return GetJobW(printer, jobId, 2, buffer, size, pNeeded);
  });
  const JOB_INFO_2W* info = read ? job.Get<JOB_INFO_2W>() : nullptr;
  if (info == nullptr) return;
  const WCHAR* datatype = job.Text(info->pDatatype);
  block->dwSpoolType = static_cast<DWORD>(
      datatype != nullptr && wstr::CompareNoCaseAscii(datatype, u"RAW") == 0 ? SpoolType::kRaw
                                                                              : SpoolType::kEmf);
}

// A RAW job with collated copies that the device does not make itself is
// captured, so that the end of the document can send it again.
bool CopyCaptureNeeded(CQVCommon& common, PDEVOBJ pdevobj, const OEMPDEV* block, BOOL bWrapped) {
  const DEVMODEW* dm = pdevobj->pPublicDM;
  return !GpdOptionReader(common, pdevobj, bWrapped).Present(u"EMFSpoolingforPLSwoReplicor") &&
         block->dwSpoolType == static_cast<DWORD>(SpoolType::kRaw) && !block->bDeviceIsReplicor &&
         dm->dmCopies > 1 && dm->dmCollate == DMCOLLATE_TRUE;
}

void DecidePreAnalysis(CQVCommon& common, PDEVOBJ pdevobj, OEMPDEV* block, BOOL bWrapped) {
  const PrivateDevmode* settings = block->pSettings;
  if (GpdOptionReader(common, pdevobj, bWrapped).Is(u"QVPreAnalysis", u"On") &&
      settings != nullptr &&
      settings->Dword(kPdmSpoolMode) == static_cast<DWORD>(SpoolMode::kOwnProcessor) &&
      block->dwSpoolType == static_cast<DWORD>(SpoolType::kEmf)) {
    block->bPreAnalysisOn = TRUE;
    block->bRecordingPass = TRUE;
    EnsureBandStore(pdevobj, block);
    return;
  }
  block->bPreAnalysisOn = FALSE;
  block->bRecordingPass = FALSE;
  DeleteOwnedObject(&block->pBandStore);
}

// --- Page end -----------------------------------------------------------------

// Unidrv's number of copies (standard variable 3); 1 when it cannot be read.
DWORD CopiesVariable(PDEVOBJ pdevobj) {
  DWORD copies = 0;
  DWORD needed = 0;
  if (!GetStandardVariable(pdevobj, SVI_NUMCOPIES, &copies, sizeof copies, &needed)) return 1;
  return copies;
}

// The PageCopies of the page's EndPage.  Uncollated copies are made by the
// device from Unidrv's copy count; collated ones come from Unidrv or from
// the replay of the copy capture.
WORD PageCopies(CQVCommon& common, PDEVOBJ pdevobj, const OEMPDEV* block, BOOL bWrapped) {
  const SHORT collate = pdevobj->pPublicDM->dmCollate;
  auto byCollate = [&]() -> DWORD {
    return collate == DMCOLLATE_FALSE ? CopiesVariable(pdevobj) : 1;
  };
  DWORD copies = 1;
  WCHAR replicor[kGPDOptionUnits];
  if (!GpdOptionReader(common, pdevobj, bWrapped).Read(u"DeviceIsReplicor", replicor)) {
    copies = byCollate();
  } else if (IsGpdKeyword(replicor, u"NOTINSTALLED")) {
    copies = CopiesVariable(pdevobj);
  } else if (IsGpdKeyword(replicor, u"INSTALLED")) {
    copies = byCollate();
  }
  if (block->bCopyCaptureOn) copies = 1;
  // PageCopies is 16 bits, and a page always prints at least once.
  if (copies == 0) return 1;
  return copies > 0xFFFF ? 0xFFFF : static_cast<WORD>(copies);
}

// The watermark on every logical page of the sheet that takes it; then the
// sheet layout is cleared for the next sheet.
void DrawSheetWatermarks(XLStream* stream, PDEVOBJ pdevobj, OEMPDEV* block,
                         const PrivateDevmode* settings) {
  if (settings->Dword(kPdmWatermarkOnPages) == 1) {
    DWORD pages = PagesPerSheet(settings);
    if (settings->Dword(kPdmBooklet) != 0 && pdevobj->pPublicDM->dmDuplex == DMDUP_SIMPLEX &&
        settings->Dword(kPdmManualDuplex) == 0 && !block->bManualDuplexOn)
      pages = 1;
    if (pages > kLogicalPageCount) pages = kLogicalPageCount;
    const bool selectedOnly = settings->Dword(kPdmWatermarkSelectedPages) != 0;
    for (DWORD i = 0; i < pages; ++i) {
      if (BWatermarkOnPage(pdevobj, block, settings, i) &&
          (!selectedOnly || block->logicalPages[i].dwPageFlag == 1))
        DrawWatermark(stream, block, settings, i);
    }
  }
  std::memset(block->alSheetLayout, 0, sizeof block->alSheetLayout);
  block->fSheetLayout = 0.0f;
  block->lSheetLayoutLast = 0;
  std::memset(block->logicalPages, 0, sizeof block->logicalPages);
}

// --- Document end -------------------------------------------------------------

LONG UsageCount(const OEMPDEV* block) {
  const LONGLONG copies = block->pSettings != nullptr ? block->pSettings->Short(kPdmCopies) : 0;
  const LONGLONG count = (copies > 0 ? copies : 0) * static_cast<LONGLONG>(block->dwPageCount);
  constexpr LONGLONG kMaxCount = std::numeric_limits<LONG>::max();
  return count > kMaxCount ? static_cast<LONG>(kMaxCount) : static_cast<LONG>(count);
}

// The usage record of the document.  A document never fails for it: what
// the client or the field readers raise abandons the record.
void SendUsageRecord(PDEVOBJ pdevobj, const OEMPDEV* block) {
  COrlaClient* client = nullptr;
  try {
    client = new COrlaClient;
    if (client != nullptr && client->CreateCollector()) {
      client->SetAppName(FillUsageAppName(block->pSettings));
      client->SetModel(FillUsageModel(pdevobj->hPrinter));
      client->SetSerialNumber(GetDeviceSerialNumber(pdevobj->hPrinter, pdevobj));
      client->SetCount(UsageCount(block));
      client->Send();
    }
  } catch (...) {
    TraceLog("OEMEndDoc() - the usage record was abandoned");
  }
  delete client;
}

// --- Brushes ------------------------------------------------------------------

// Each bit k of the byte doubled into bits 2k and 2k + 1.
WORD DoubledBits(BYTE b) {
  WORD word = 0;
  for (int k = 0; k < 8; ++k) {
    if (b & (1u << k)) word |= static_cast<WORD>(3u << (2 * k));
  }
  return word;
}

// The first half of the pattern's bits, each bit doubled, become its bits.
void RewritePatternBits(SURFOBJ* pattern) {
  const size_t size = pattern->cjBits;
  TrackedBlock work(ZeroFillBlock(TrackedMalloc(size), size));
  if (!work) return;
  const BYTE* source = static_cast<const BYTE*>(pattern->pvBits);
  BYTE* target = work.get();
  for (size_t i = 0; i < size / 2; ++i) {
    const WORD word = DoubledBits(source[i]);
    target[2 * i] = static_cast<BYTE>(word & 0xFF);
    target[2 * i + 1] = static_cast<BYTE>(word >> 8);
  }
  std::memcpy(pattern->pvBits, target, size);
}

}  // namespace

// --- Document and page hooks ----------------------------------------------------

BOOL OEMStartDoc(SURFOBJ* pso, PWSTR pwszDocName, DWORD dwJobId) {
  CTraceScope scope("OEMStartDoc -- start", __FILE__, __LINE__);
  PDEVOBJ pdevobj = nullptr;
  BOOL bWrapped = FALSE;
  OEMPDEV* block = BlockWithDevmode(pso, &pdevobj, &bWrapped);
  if (block == nullptr) return FALSE;
  CQVCommon common;

  // A new document: its own page count and a new PCL XL session, in which
  // no watermark font has been sent yet.
  block->dwPageCount = 0;
  VResetWatermarkFontState(block);

  if (dwJobId != 0) block->dwJobId = dwJobId;
  if (pwszDocName != nullptr) {
    wstr::Copy(block->wszDocName, kDocNameUnits, pwszDocName);
  } else {
    block->wszDocName[0] = 0;
  }
  PrepareJobStorageNames(pdevobj, block, pwszDocName, block->pSettings);

  if (block->dwSpoolType == static_cast<DWORD>(SpoolType::kUnknown))
    DecideSpoolType(pdevobj->hPrinter, block);

  // Every document captures afresh: bytes of an earlier document that did
  // not end are never replayed with this one.
  if (CopyCaptureNeeded(common, pdevobj, block, bWrapped)) {
    BStartCopyCapture(block);
  } else {
    VEndCopyCapture(block);
  }

  // Photo levels that the device's own feature data gave at enable win
  // over the GPD's.
  if (!block->bPhotoSettingsPresent) ReadPhotoSettings(common, pdevobj, block, bWrapped);
  DecidePreAnalysis(common, pdevobj, block, bWrapped);

  WCHAR serial[kGPDOptionUnits];
  if (GpdOptionReader(common, pdevobj, bWrapped).Read(u"QVPCompositeUSBGetSerialNumber", serial))
    wstr::Copy(block->wszSerialNumberOption, kSerialOptionUnits, serial);

  const BOOL answer = CallUnidrv<PFN_DrvStartDoc>(block, kHookStartDoc, pso, pwszDocName, dwJobId);
  // A document that did not start gets no end: its capture goes now.
  if (!answer) VEndCopyCapture(block);
  return answer;
}

BOOL OEMEndDoc(SURFOBJ* pso, FLONG fl) {
  CTraceScope scope("OEMEndDoc -- end", __FILE__, __LINE__);
  if (pso == nullptr) return FALSE;
  PDEVOBJ pdevobj = DeviceOf(pso);
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  OEMPDEV* block = ResolveOEMPDEV(pdevobj);
  if (block == nullptr) return FALSE;
  if (pdevobj->pPublicDM == nullptr) {
    VEndCopyCapture(block);
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }

  block->bJobStorageLinesSent = FALSE;
  block->bJobStorageDialog = FALSE;
  if (InRecordingPass(block)) block->pBandStore->Clear();

  SendUsageRecord(pdevobj, block);

  BOOL answer = CallUnidrv<PFN_DrvEndDoc>(block, kHookEndDoc, pso, fl);

  if (block->bCopyCaptureOn) {
    const SHORT copies = pdevobj->pPublicDM->dmCopies;
    const DWORD further = copies > 1 ? static_cast<DWORD>(copies - 1) : 0;
    if (!BReplayCopyCapture(pdevobj, block, further) && answer) {
      // Copies were asked for and did not all go out: the job is not whole.
      SetLastError(ERROR_WRITE_FAULT);
      answer = FALSE;
    }
  }
  return answer;
}

BOOL OEMStartPage(SURFOBJ* pso) {
  CTraceScope scope("OEMStartPage -- start", __FILE__, __LINE__);
  if (pso == nullptr) return FALSE;
  PDEVOBJ pdevobj = DeviceOf(pso);
  BOOL bWrapped = FALSE;
  OEMPDEV* block = ResolveOEMPDEV(pdevobj, &bWrapped);
  if (block == nullptr) return FALSE;
  const PrivateDevmode* settings = block->pSettings;
  if (settings == nullptr) return CallUnidrv<PFN_DrvStartPage>(block, kHookStartPage, pso);

  // Pre-analysis that has no band store prints its pages in one pass.
  if (block->pBandStore == nullptr) {
    block->bPreAnalysisOn = FALSE;
    block->bRecordingPass = FALSE;
  }
  // With pre-analysis each page is counted in its recording pass only.
  if (block->bRecordingPass || !block->bPreAnalysisOn) ++block->dwPageCount;
  if (InRecordingPass(block)) {
    block->pBandStore->ResetPage();
    return TRUE;
  }

  if (OwnProcessorEmfJob(block, settings) && block->dwPageCount == 1) {
    CQVCommon common;
    constexpr GpdKeywordValue kMono[] = {{u"Mono", 2}};
    LONG colorMode = 0;
    if (GpdOptionReader(common, pdevobj, bWrapped)
            .ReadMapped(u"ColorMode", kMono, 1, 1, &colorMode))
      block->dwPageColorMode = static_cast<DWORD>(colorMode);
  }

  const BOOL answer = CallUnidrv<PFN_DrvStartPage>(block, kHookStartPage, pso);
  if (block->bSpeedMechPresent && block->bSimplexWithoutManualDuplex)
    WriteSpeedMechVendorUnique(block, pdevobj);
  return answer;
}

BOOL OEMSendPage(SURFOBJ* pso) {
  PDEVOBJ pdevobj = nullptr;
  BOOL bWrapped = FALSE;
  OEMPDEV* block = BlockWithDevmode(pso, &pdevobj, &bWrapped);
  if (block == nullptr) return FALSE;

  // The end of a recording pass: Unidrv plays the page again.
  if (InRecordingPass(block)) {
    block->pBandStore->EndAnalysisPass();
    block->bRecordingPass = FALSE;
    return FALSE;
  }
  const bool twoPasses = block->bPreAnalysisOn && block->pBandStore != nullptr;
  if (twoPasses) block->pBandStore->FreeEntries();

  const PrivateDevmode* settings = block->pSettings;
  XLStream* stream = settings != nullptr ? XLSpoolStreamCreate(pdevobj) : nullptr;
  BOOL answer = FALSE;
  if (stream == nullptr) {
    answer = CallUnidrv<PFN_DrvSendPage>(block, kHookSendPage, pso);
  } else {
    CQVCommon common;
    const WORD copies = PageCopies(common, pdevobj, block, bWrapped);
    answer = CallUnidrv<PFN_DrvSendPage>(block, kHookSendPage, pso);
    if (OwnProcessorEmfJob(block, settings)) DrawSheetWatermarks(stream, pdevobj, block, settings);
    XLEndPage(stream, copies);
    XLStreamClose(stream);
  }
  if (twoPasses) block->bRecordingPass = TRUE;
  return answer;
}

BOOL OEMNextBand(SURFOBJ* pso, POINTL* pptl) {
  PDEVOBJ pdevobj = nullptr;
  BOOL bWrapped = FALSE;
  OEMPDEV* block = BlockWithDevmode(pso, &pdevobj, &bWrapped);
  if (block == nullptr) return FALSE;
  const PrivateDevmode* settings = block->pSettings;
  XLStream* stream =
      settings != nullptr && pptl != nullptr ? XLSpoolStreamCreate(pdevobj) : nullptr;
  if (stream == nullptr) return CallUnidrv<PFN_DrvNextBand>(block, kHookNextBand, pso, pptl);

  CQVCommon common;
  const WORD copies = PageCopies(common, pdevobj, block, bWrapped);
  const BOOL answer = CallUnidrv<PFN_DrvNextBand>(block, kHookNextBand, pso, pptl);
  // Unidrv answers (-1, -1) after the last band of the page.
  if (pptl->x == -1 && pptl->y == -1) {
    if (OwnProcessorEmfJob(block, settings)) DrawSheetWatermarks(stream, pdevobj, block, settings);
    XLEndPage(stream, copies);
  }
  XLStreamClose(stream);
  return answer;
}

BOOL OEMStartBanding(SURFOBJ* pso, POINTL* pptl) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  return CallUnidrv<PFN_DrvStartBanding>(block, kHookStartBanding, pso, pptl);
}

// --- Drawing hooks --------------------------------------------------------------

BOOL OEMTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                MIX mix) {
  OEMPDEV* block = BlockOf(pso);
  if (block == nullptr) return FALSE;
  BRUSHOBJ* fore = pboFore;
  BRUSHOBJ black{};
  if (block->pSettings != nullptr) {
    if (InRecordingPass(block)) return TRUE;
    if (block->bTextAsBlack && pboFore != nullptr) {
      // Unidrv gets a copy, so that the caller's brush keeps its colour.
      black = *pboFore;
      if (prclOpaque == nullptr && prclExtra == nullptr && black.iSolidColor != kWhite)
        black.iSolidColor = 0;
      fore = &black;
    }
  }
  return CallUnidrv<PFN_DrvTextOut>(block, kHookTextOut, pso, pstro, pfo, pco, prclExtra,
                                    prclOpaque, fore, pboOpaque, pptlOrg, mix);
}

BOOL OEMRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                     XLATEOBJ* pxlo, ULONG iHatch) {
  OEMPDEV* block = BlockOf(psoTarget);
  if (block == nullptr) return FALSE;
  if (InRecordingPass(block)) return TRUE;
  if (pbo != nullptr && pbo->iSolidColor == kPatternBrush && psoPattern != nullptr &&
      psoPattern->sizlBitmap.cx == kPatternSide && psoPattern->sizlBitmap.cy == kPatternSide &&
      psoPattern->pvBits != nullptr && psoPattern->cjBits != 0)
    RewritePatternBits(psoPattern);
  return CallUnidrv<PFN_DrvRealizeBrush>(block, kHookRealizeBrush, pbo, psoTarget, psoPattern,
                                         psoMask, pxlo, iHatch);
}

BOOL OEMLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix) {
  return DrawUnlessRecording<PFN_DrvLineTo>(pso, kHookLineTo, pso, pco, pbo, x1, y1, x2, y2,
                                            prclBounds, mix);
}

BOOL OEMStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  return DrawUnlessRecording<PFN_DrvStrokePath>(pso, kHookStrokePath, pso, ppo, pco, pxo, pbo,
                                                pptlBrushOrg, plineattrs, mix);
}

BOOL OEMFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions) {
  return DrawUnlessRecording<PFN_DrvFillPath>(pso, kHookFillPath, pso, ppo, pco, pbo, pptlBrushOrg,
                                              mix, flOptions);
}

BOOL OEMStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions) {
  return DrawUnlessRecording<PFN_DrvStrokeAndFillPath>(pso, kHookStrokeAndFillPath, pso, ppo, pco,
                                                       pxo, pboStroke, plineattrs, pboFill,
                                                       pptlBrushOrg, mixFill, flOptions);
}

BOOL OEMTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  return DrawUnlessRecording<PFN_DrvTransparentBlt>(psoDst, kHookTransparentBlt, psoDst, psoSrc,
                                                    pco, pxlo, prclDst, prclSrc, iTransColor,
                                                    ulReserved);
}

BOOL OEMPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  return DrawUnlessRecording<PFN_DrvPaint>(pso, kHookPaint, pso, pco, pbo, pptlBrushOrg, mix);
}

void VReadUpdatePDEVFromGPDSettting(PDEVOBJ pdevobj) {
  if (pdevobj == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  BOOL bWrapped = FALSE;
  OEMPDEV* block = ResolveOEMPDEV(pdevobj, &bWrapped);
  if (block == nullptr) return;
  CQVCommon common;
  ReadPhotoSettings(common, pdevobj, block, bWrapped);
}
