// The per-device block: one per printer device context, hung on Unidrv's
// device object as its pdevOEM from EnablePDEV to DisablePDEV.
//
// Every entry point reaches its block through ResolveOEMPDEV, which accepts
// both the block itself (signature 0xFFEEEEDD) and a wrapper (signature
// 0xBBEEEEFF) whose third word points to the real block.
#pragma once

#include <cstddef>

#include "core/devmode/privatedevmode.h"
#include "platform/base/windef.h"
#include "platform/gdi/winddi.h"
#include "platform/unidrv/printoem.h"

class CQVCommon;
class CTonalisPCL6;
class CCmdStore;
struct IPrintOemDriverUni;

constexpr DWORD OEMPDEV_SIGNATURE = 0xFFEEEEDD;
constexpr DWORD OEMPDEV_WRAPPER_SIGNATURE = 0xBBEEEEFF;

constexpr size_t kHookCount = 23;
constexpr size_t kLogicalPageCount = 16;
constexpr size_t kSoftFontGlyphMapWords = 256;
constexpr size_t kBitmapFontCacheCount = 16;
constexpr size_t kWatermarkTextUnits = 256;
constexpr size_t kPJLTextUnits = 17;
constexpr size_t kDocNameUnits = 256;
constexpr size_t kFaceNameUnits = 256;
constexpr size_t kSerialOptionUnits = 256;
constexpr size_t kCapturePathChars = 260;

// Slots of the hook table, in the order of the block's saved functions.
enum HookSlot : size_t {
  kHookCopyBits = 0,
  kHookBitBlt,
  kHookStretchBlt,
  kHookStretchBltROP,
  kHookTransparentBlt,
  kHookAlphaBlend,
  kHookGradientFill,
  kHookTextOut,
  kHookStartPage,
  kHookSendPage,
  kHookEscape,
  kHookStartDoc,
  kHookEndDoc,
  kHookNextBand,
  kHookStartBanding,
  kHookPlgBlt,
  kHookLineTo,
  kHookStrokePath,
  kHookFillPath,
  kHookStrokeAndFillPath,
  kHookQueryDeviceSupport,
  kHookPaint,
  kHookRealizeBrush,
};

// DDI index of each hook slot.
extern const ULONG kHookDdiIndex[kHookCount];

// One logical page of the sheet layout.
struct LogicalPageRecord {
  DWORD dwPageFlag;  // 1: the page takes the watermark on "selected pages"
  LONG alValues[4];
  WORD wValue;
};

// One downloaded bitmap font of the watermark: the angle and logical-page
// orientation it was rendered for.  bFound marks a slot whose font was sent.
struct BitmapFontCacheEntry {
  FLOAT fAngle;
  WORD wOrientation;
  BOOL bFound;
};

struct OEMPDEV {
  DWORD dwSignature;          // OEMPDEV_SIGNATURE
  PFN pfnUnidrv[kHookCount];  // Unidrv's own functions, by HookSlot

  // Sheet layout of escape 3883, cleared after each sheet's watermark.
  LONG alSheetLayout[5];
  FLOAT fSheetLayout;
  LONG lSheetLayoutLast;
  LogicalPageRecord logicalPages[kLogicalPageCount];

  DWORD dwPageCount;
  BOOL bTextAsBlack;
  BOOL bJobStorageLinesSent;
  DWORD dwJobAccountingMode;  // index into kJobAccountingKeywords
  DWORD dwAutoDuplexScaling;  // 0 absent, 1 on, 2 present but off
  BOOL bEmulateMargins;
  BOOL bSymmetricMargins;
  LONG lPrintableWidth;
  LONG lPrintableHeight;
  LONG lMarginX;
  LONG lMarginY;
  LONG lPhysOffsetX;
  LONG lPhysOffsetY;
  LONG lCustomWidthLimit;   // 1/1000 mm
  LONG lCustomLengthLimit;  // 1/1000 mm
  DWORD dwPJLEncoding;      // index into kPJLEncodingKeywords
  DWORD dwSpoolType;        // 0 unknown, 1 EMF, 2 RAW
  DWORD dwJobId;

  // Watermark soft-font state: the TrueType font was sent, and the glyph
  // index that each character code was defined with (0xFFFF: the font has
  // no glyph for it).
  BOOL bSoftFontDownloaded;
  WORD wLastOrientation;
  DWORD adwGlyphsSent[kSoftFontGlyphMapWords];

  BOOL bPassThroughAllowed;
  DWORD dwPageColorMode;  // 0 not set, 1 colour, 2 monochrome

  // Bitmap-font cache of the watermark: the slots, whether the last lookup
  // found its key, the slot it took, and the watermark text reversed once
  // for right-to-left user interfaces (empty until then).
  BitmapFontCacheEntry bitmapFonts[kBitmapFontCacheCount];
  DWORD dwBitmapFontFound;
  DWORD dwBitmapFontIndex;
  WCHAR wszReversedWatermarkText[kWatermarkTextUnits];

  IPrintOemDriverUni* pOEMHelp;  // borrowed; the block holds no reference
  BOOL bOutputOrderReverseForDuplex;
  BOOL bManualDuplexSettingsRead;

  // Manual-duplex options.
  BOOL bMapManualFeedToTray1;
  BOOL bManualDuplexDialogModal;
  DWORD dwManualDuplexPageOrder;
  WORD wManualDuplexOrientation;
  BOOL bManualDuplexOn;
  BOOL bManualDuplexUserRotate;
  BOOL bJobStorageDialog;

  WCHAR wszPJLUserName[kPJLTextUnits];
  WCHAR wszPJLJobName[kPJLTextUnits];
  WCHAR wszDocName[kDocNameUnits];
  BOOL bDeviceIsReplicor;
  DWORD dwJPEGMode;  // 1 Auto, 2 Best, 3 Maximum, else 0
  BOOL bSmartDuplexSinglePage;
  BOOL bSmartDuplexOddPages;
  BOOL bPosterOn;
  DWORD dwPosterOption;  // index into kPosterKeywords
  BOOL bShiftMarginsFor180;
  BOOL bAlternateLetterhead;
  WCHAR wszWatermarkFaceName[kFaceNameUnits];
  DWORD dwMultiPage;
  BOOL bSpeedMechPresent;
  BOOL bSimplexWithoutManualDuplex;
  DWORD dwSpeedMechVariant;
  BOOL bPreAnalysisOn;
  BOOL bRecordingPass;

  // Photo settings, by adjustment level: -99 disabled, -3 to 3 lower3 to
  // higher3 (0 middle), 99 the device's defaults, 100 invalid.
  BYTE bRedEyeReduction;
  LONG lContrast;
  LONG lSharpening;
  LONG lSmoothing;
  LONG lKeenEdge;
  LONG lShadowDetail;

  // Image features of the device, carried by ResetPDEV.
  BYTE bPNGPassthrough;
  DWORD bTonalis;
  DWORD bJPEGPassthrough;
  DWORD bJPEGArtifactReduction;
  DWORD bPNGTransparencyOnDevice;
  DWORD bImageIdentification;
  DWORD bPhotoSettingsPresent;
  DWORD dwImageKind;  // 0 not set, 1 conversion on the host, 2 on the device
  DWORD bTintTestMode;

  CTonalisPCL6* pcTonalis;  // owned
  DWORD dwImageFeatureWord;
  DWORD dwDeviceResolution;  // dots per inch
  CCmdStore* pBandStore;     // owned, NULL when none
  WORD wContentOrientation;
  BOOL bBypassNextBlit;
  WCHAR wszSerialNumberOption[kSerialOptionUnits];
  BOOL bCopyCaptureOn;
  CHAR szCapturePath[kCapturePathChars];
  BOOL bForcedMonochrome;
  LONG iDeviceRenderType;  // 2 auto, 1 colour, 0 monochrome, -1 other
  CQVCommon* pQVCommon;    // owned

  // The job settings: a copy of the expanded private DEVMODE made at the end
  // of enable, and the pointer through which every later reader goes.  A NULL
  // pointer means enable did not finish.
  PrivateDevmode abSettings;
  PrivateDevmode* pSettings;
};
using POEMPDEV = OEMPDEV*;

static_assert(offsetof(OEMPDEV, dwSignature) == 0);
static_assert(sizeof(OEMPDEV::pfnUnidrv) / sizeof(PFN) == 23);
static_assert(sizeof(LogicalPageRecord) == 24);
static_assert(sizeof(OEMPDEV::wszPJLUserName) == 17 * sizeof(WCHAR));
static_assert(sizeof(OEMPDEV::wszPJLJobName) == 17 * sizeof(WCHAR));
static_assert(sizeof(OEMPDEV::wszDocName) == 256 * sizeof(WCHAR));
static_assert(sizeof(OEMPDEV::wszWatermarkFaceName) == 256 * sizeof(WCHAR));
static_assert(sizeof(OEMPDEV::wszSerialNumberOption) == 256 * sizeof(WCHAR));
static_assert(sizeof(OEMPDEV::szCapturePath) == 260);
static_assert(sizeof(OEMPDEV::abSettings) == 13984);
static_assert(sizeof(OEMPDEV::adwGlyphsSent) == 256 * sizeof(DWORD));

// Unidrv's own function of a hook slot, under its own type; NULL without a
// block or when Unidrv did not provide one.
template <typename Fn>
Fn SavedUnidrv(const OEMPDEV* block, HookSlot slot) {
  if (block == nullptr) return nullptr;
  return FromPfn<Fn>(block->pfnUnidrv[slot]);
}

// A wrapper that another layer may hang on pdevOEM in place of the block.
struct OEMPDEV_WRAPPER {
  DWORD dwSignature;  // OEMPDEV_WRAPPER_SIGNATURE
  DWORD dwSecond;
  OEMPDEV* pReal;
};
static_assert(offsetof(OEMPDEV_WRAPPER, dwSecond) == 4);
static_assert(offsetof(OEMPDEV_WRAPPER, pReal) == 8);

// Keyword tables: the position of a keyword is the index the block stores.
extern const char* const kJobAccountingKeywords[6];
extern const char* const kPJLEncodingKeywords[5];
extern const char* const kPosterKeywords[4];

// Index of `keyword` in `table` (compared without regard to ASCII case), or
// -1 when it is not there.
int FindKeywordIndex(const char* const* table, size_t count, const char* keyword);

// TRUE when pdevOEM carries either signature; *pbWrapped says which.
BOOL BCheckOEMPDEV(PDEVOBJ pdevobj, BOOL* pbWrapped);

// The real block behind a device object: the block itself, or the one that a
// wrapper points to.  NULL when there is none or it does not carry the
// block's signature.
OEMPDEV* ResolveOEMPDEV(PDEVOBJ pdevobj, BOOL* pbWrapped = nullptr);
