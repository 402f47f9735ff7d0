/*
 * Draws a text watermark for one logical page into a PCL XL stream. BWatermarkOnPage answers
 * whether a page qualifies; DrawWatermark does not ask it. DrawWatermark works out size and angle,
 * has GDI supply the font file, and picks either a TrueType soft font or a bitmap font. It
 * downloads that font only if the OEMPDEV block does not already record it, then writes clip,
 * palette, pattern and text between a push and a pop of the graphics state. The block carries the
 * download state from page to page until VResetWatermarkFontState clears it.
 */
#include "core/watermark/watermark.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/common/codepageconversion.h"
#include "core/common/cqvcommon.h"
#include "core/watermark/softfont.h"
#include "core/watermark/truetypefile.h"
#include "core/watermark/watermarkgeometry.h"
#include "platform/base/wstr.h"
#include "platform/gdi/wingdi.h"
#include "platform/locale/localeinfo.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"

namespace {

// Font files above this many bytes are not sent as a TrueType soft font; the text goes out as a
// bitmap font instead.
constexpr DWORD kMaxTrueTypeFontData = 1000000;
constexpr DWORD kPatternCount = 9;
// 16 rows of 4 bytes: two pattern bytes and two bytes of padding.
constexpr DWORD kPatternBytes = 64;
constexpr WORD kLangArabic = 0x01;
constexpr WORD kLangHebrew = 0x0D;
constexpr WORD kLangJapanese = 0x11;
constexpr WORD kLangThai = 0x1E;
// PCL XL enumerations.
constexpr BYTE kClipInterior = 0;
constexpr BYTE kColorSpaceGray = 1;
constexpr BYTE kColorSpaceRGB = 2;
constexpr BYTE kPaletteDepth8Bit = 2;
constexpr BYTE kIndexedPixel = 1;
constexpr BYTE kDepth1Bit = 0;
constexpr BYTE kTransparent = 1;
constexpr BYTE kNoCompression = 0;
constexpr SHORT kPatternId = 1;
constexpr BYTE kRopPatternOrSource = 0xFC;
constexpr WORD kTrueTypeSymbolSet = 1;
constexpr WORD kBitmapSymbolSet = 2;
constexpr const char kFontNameSuffix[] = "QV_WM";

// Rows 1 to 16 of each dot pattern, two pattern bytes a row.
constexpr WORD kPatternRows[kPatternCount][16] = {
    {0xFBFB, 0xFFFF, 0xFFFF, 0x9F9F, 0x9F9F, 0xFFFF, 0xFFFF, 0xF9F9, 0xFBFB, 0xFFFF, 0xFFFF, 0x9F9F,
     0x9F9F, 0xFFFF, 0xFFFF, 0xF9F9},
    {0xF9F9, 0xFFFF, 0xFFFF, 0x9F9F, 0x9F9F, 0xBFFF, 0xFFFF, 0xF9F9, 0xF9F9, 0xFFFF, 0xFFFF, 0x9F9F,
     0x9F9F, 0xBFBF, 0xFFFF, 0xF9F9},
    {0xF1F1, 0xF9F9, 0xBFFF, 0x1F1F, 0x1F1F, 0x9F9F, 0xFFFF, 0xF1F1, 0xF1F1, 0xF9F9, 0xFFBF, 0x1F1F,
     0x1F1F, 0x9F9F, 0xFFFF, 0xF1F1},
    {0xF0F0, 0xF9F1, 0x9F9F, 0x0F0F, 0x0F0F, 0x1F1F, 0xF9F9, 0xF0F0, 0xF0F0, 0xF1F1, 0x9F9F, 0x0F0F,
     0x0F0F, 0x1F1F, 0xF9F9, 0xF0F0},
    {0xF0F0, 0xE0E0, 0x0E0F, 0x0F0F, 0x0F0F, 0x0E0E, 0xF0F0, 0xF0F0, 0xF0F0, 0xE0E0, 0x0F0F, 0x0F0F,
     0x0F0F, 0x0E0E, 0xF0F0, 0xF0F0},
    {0xF0F0, 0x6060, 0x0606, 0x0E0E, 0x0F0F, 0x0606, 0x6060, 0xE0F0, 0xF0F0, 0x6060, 0x0606, 0x0E0E,
     0x0F0F, 0x0606, 0x6060, 0xF0F0},
    {0xE0E0, 0x6060, 0x0000, 0x060E, 0x0E0E, 0x0606, 0x0000, 0xE0E0, 0xE0E0, 0x6060, 0x0000, 0x0E06,
     0x0E0E, 0x0606, 0x0000, 0xE0E0},
    {0x6060, 0x0000, 0x0000, 0x0606, 0x0406, 0x0000, 0x0000, 0x6060, 0x6060, 0x0000, 0x0000, 0x0606,
     0x0404, 0x0000, 0x0000, 0x6060},
    {},
};

// Red, green, blue, chosen by the watermark colour index; an index of 7 or more falls back to
// entry 0, black.
constexpr BYTE kColours[7][3] = {
    {0x00, 0x00, 0x00}, {0xFF, 0x00, 0x00}, {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0x00},
    {0x00, 0xFF, 0xFF}, {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF},
};

// The sheet layout as the escape delivered it.
LONG Extent(const OEMPDEV* block, int i) { return block->alSheetLayout[i]; }
LONG SheetPageCount(const OEMPDEV* block) { return block->alSheetLayout[4]; }
BOOL SheetRotated(const OEMPDEV* block) { return block->lSheetLayoutLast != 0; }
// The record's fields have generic names, so these accessors fix their use here: dwPageFlag is the
// page number, alValues holds left, top, right and bottom, and wValue is the orientation, where 0
// rules out a watermark.
LONG PageNumber(const LogicalPageRecord& page) { return static_cast<LONG>(page.dwPageFlag); }
LONG PageLeft(const LogicalPageRecord& page) { return page.alValues[0]; }
LONG PageTop(const LogicalPageRecord& page) { return page.alValues[1]; }
LONG PageRight(const LogicalPageRecord& page) { return page.alValues[2]; }
LONG PageBottom(const LogicalPageRecord& page) { return page.alValues[3]; }
WORD PageOrientation(const LogicalPageRecord& page) { return page.wValue; }

// NULL when any link of the chain is missing; callers test only this result, not the stream
// itself.
PDEVMODEW PublicDevmode(XLStream* stream) {
  return stream != nullptr && stream->user != nullptr ? stream->user->pPublicDM : nullptr;
}

// Pages per sheet, and 1 for a booklet printed simplex without manual duplex.
DWORD EffectivePagesPerSheet(const OEMPDEV* block, const PrivateDevmode* settings,
                             const DEVMODEW* dm) {
  if (settings->Dword(kPdmBooklet) != 0 && dm != nullptr && dm->dmDuplex == DMDUP_SIMPLEX &&
      settings->Dword(kPdmManualDuplex) == 0 && !block->bManualDuplexOn)
    return 1;
  return PagesPerSheet(settings);
}

bool RightToLeftUI() {
  const WORD primary = PRIMARYLANGID(GetCachedUILanguage());
  return primary == kLangArabic || primary == kLangHebrew;
}

// The charset steers the GDI font mapper towards a face that covers the user's language; it
// follows the user's locale, not the UI language used by RightToLeftUI.
BYTE CharSetOfUserLanguage() {
  switch (PRIMARYLANGID(GetUserDefaultLangID())) {
    case kLangThai:
      return THAI_CHARSET;
    case kLangJapanese:
      return SHIFTJIS_CHARSET;
    default:
      return DEFAULT_CHARSET;
  }
}

// What the drawer takes from GDI, released in reverse order on every exit.
class WatermarkGdiScope {
 public:
  WatermarkGdiScope() = default;
  // The old font goes back first, because a font must not be deleted while it is selected into a
  // device context. The null tests let this run after an Open that stopped halfway.
  ~WatermarkGdiScope() {
    if (old_ != nullptr) SelectObject(dc_, old_);
    if (font_ != nullptr) DeleteObject(font_);
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  WatermarkGdiScope(const WatermarkGdiScope&) = delete;
  WatermarkGdiScope& operator=(const WatermarkGdiScope&) = delete;

  // Call it once per object: a second call would overwrite the handles that the destructor has to
  // release. After FALSE, whatever was obtained is still released.
  bool Open(const LOGFONTW& lf) {
    dc_ = GetDC(nullptr);
    if (dc_ == nullptr) return false;
    font_ = CreateFontIndirectW(&lf);
    if (font_ == nullptr) return false;
    old_ = SelectObject(dc_, font_);
    return old_ != nullptr;
  }
  HDC dc() const { return dc_; }

 private:
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// The bitmap-font slot of (angle, orientation): the slot that holds it, or
// the first free one.  FALSE when every slot holds another key.
bool TakeBitmapFontSlot(OEMPDEV* block, FLOAT angle, WORD orientation, DWORD* slot) {
  // The angles are compared exactly. That works because the stored key is the unmodified result of
  // ComputeWatermarkAngle, which gives the same value again for the same inputs.
  for (DWORD i = 0; i < kBitmapFontCacheCount; ++i) {
    const BitmapFontCacheEntry& e = block->bitmapFonts[i];
    if (e.bFound && e.fAngle == angle && e.wOrientation == orientation) {
      block->dwBitmapFontFound = TRUE;
      block->dwBitmapFontIndex = i;
      *slot = i;
      return true;
    }
  }
  // Free slots are looked at only after the whole cache was searched for the key, so a free slot
  // ahead of a match cannot lead to a second download of the same font.
  for (DWORD i = 0; i < kBitmapFontCacheCount; ++i) {
    if (block->bitmapFonts[i].bFound) continue;
    // The slot is not reserved here. It counts as taken only when the caller sets bFound after the
    // download.
    block->dwBitmapFontFound = FALSE;
    block->dwBitmapFontIndex = i;
    *slot = i;
    return true;
  }
  return false;
}

// The index must be below kPatternCount; DrawWatermark clamps it beforehand.
void WritePattern(XLStream* stream, DWORD index) {
  BYTE bytes[kPatternBytes] = {};
  for (int row = 0; row < 16; ++row) {
    // High byte first, then two bytes left at zero, since each row is padded to four bytes: 0xBFFF
    // becomes BF FF 00 00.
    bytes[4 * row] = static_cast<BYTE>(kPatternRows[index][row] >> 8);
    bytes[4 * row + 1] = static_cast<BYTE>(kPatternRows[index][row]);
  }
  XLBeginRastPattern(stream, kIndexedPixel, kDepth1Bit, 16, 16, 16, 16, kPatternId, 0);
  XLReadRastPattern(stream, 0, 16, kNoCompression);
  XLWriteData(stream, bytes, sizeof bytes);
  XLEndRastPattern(stream);
}

// Writes two palette entries for the 1-bit pattern: a 0 bit takes the watermark colour and a 1 bit
// takes white. Grey output uses one byte per entry, black and white, and ignores the chosen
// colour.
void WritePalette(XLStream* stream, const PrivateDevmode* settings) {
  if (settings->Dword(kPdmColorModeIndex) == 1 || settings->Dword(kPdmGreyOutput) == 1) {
    static constexpr BYTE kGrey[2] = {0x00, 0xFF};
    XLSetColorSpacePalette(stream, kColorSpaceGray, kPaletteDepth8Bit, kGrey, sizeof kGrey);
    return;
  }
  const DWORD index = settings->Dword(kPdmWatermarkColorIndex);
  const BYTE* colour = kColours[index < 7 ? index : 0];
  const BYTE rgb[6] = {colour[0], colour[1], colour[2], 0xFF, 0xFF, 0xFF};
  XLSetColorSpacePalette(stream, kColorSpaceRGB, kPaletteDepth8Bit, rgb, sizeof rgb);
}

}  // namespace

// Missing settings count as one page per sheet.
DWORD PagesPerSheet(const PrivateDevmode* settings) {
  return settings != nullptr ? PagesPerSheetFromCode(settings->Long(kPdmPagesPerSheetCode)) : 1;
}

BOOL BWatermarkOnPage(PDEVOBJ pdevobj, const OEMPDEV* block, const PrivateDevmode* settings,
                      DWORD logicalPage) {
  // The index is checked before it is used on logicalPages, and only the exact value 1 switches
  // the watermark on.
  if (pdevobj == nullptr || block == nullptr || settings == nullptr ||
      logicalPage >= kLogicalPageCount || settings->Dword(kPdmWatermarkOnPages) != 1)
    return FALSE;
  const LogicalPageRecord& page = block->logicalPages[logicalPage];
  // A sheet layout with a page count of 0 gives no watermark, and neither does a page numbered
  // beyond that count.
  return PageOrientation(page) != 0 && block->dwSpoolType == 1 && SheetPageCount(block) != 0 &&
                 PageNumber(page) <= SheetPageCount(block)
             ? TRUE
             : FALSE;
}

// Answers degrees that are not normalised: the corrections can leave a negative value or one above
// 360. DrawWatermark brings down the large ones itself. Invalid input gives 0.
FLOAT ComputeWatermarkAngle(XLStream* stream, const OEMPDEV* block, const PrivateDevmode* settings,
                            DWORD logicalPage) {
  const DEVMODEW* dm = PublicDevmode(stream);
  if (dm == nullptr || block == nullptr || settings == nullptr || logicalPage >= kLogicalPageCount)
    return 0.0f;
  // Mode 0 ignores the set angle and follows the diagonal of the sheet: extents of 3000 by 4000
  // give atan2(4000, 3000), about 53.13 degrees. Other modes take the set angle modulo 360, which
  // keeps its sign.
  const LONG mode = settings->Long(kPdmWatermarkAngleMode);
  double a = settings->Long(kPdmWatermarkAngle) % 360;
  if (mode == 0)
    a = std::atan2(static_cast<double>(Extent(block, 3)), static_cast<double>(Extent(block, 2))) *
        180.0 / 3.1415927;
  // Mirrors the slope for right-to-left languages, so 53.13 becomes 306.87. Angles in modes other
  // than 0 and 2 are kept as set.
  if (RightToLeftUI() && (mode == 0 || mode == 2)) a = 360.0 - a;
  const DWORD n = EffectivePagesPerSheet(block, settings, dm);
  // Two and six pages per sheet share their own corrections here and below, including the extra
  // quarter turn on a rotated sheet.
  const bool m = n == 2 || n == 6;
  if (m && SheetRotated(block)) a += 90.0;

  const WORD o = PageOrientation(block->logicalPages[logicalPage]);
  const SHORT p = dm->dmOrientation;
  const WORD s = settings->Word(kPdmOrientation);
  // The diagonal is corrected only when page and document orientation differ on a sheet with
  // several pages. With four pages, o = 1 and p = 2, 53.13 becomes -53.13; with two pages it
  // becomes 126.87. Mode 0 ends here, so the quarter turns below never apply to it.
  if (mode == 0) {
    if (o != p && n != 1) {
      if (o == 1)
        a = m ? 180.0 - a : -a;
      else
        a = m ? 360.0 - a : -a - 180.0;
    }
    return static_cast<FLOAT>(a);
  }
  // Quarter turns for a set angle, chosen by page (o), private (s) and public (p) orientation. A
  // set angle of 45 with o = 1, s = 1, p = 2 becomes 315. Combinations not listed, such as o equal
  // to p, leave the angle alone.
  if (o == 1 && s == 1 && p == 2) {
    a += 270.0;
  } else if (o == 1 && s == 2 && p == 2) {
    if (n != 1) a -= 90.0;
  } else if (o == 2 && s == 1 && p == 1) {
    if (n != 1) a += 90.0;
  } else if (o == 2 && s == 2 && p == 1) {
    // Both values point the same way, but they differ by a full turn as numbers and so form
    // different keys in the bitmap-font cache.
    a += m ? -90.0 : 270.0;
  }
  return static_cast<FLOAT>(a);
}

// Makes the next DrawWatermark download its font again. It is needed whenever the face, style or
// text changes, because the downloaded flag and the cache keys record none of these.
void VResetWatermarkFontState(OEMPDEV* block) {
  if (block == nullptr) return;
  block->bSoftFontDownloaded = FALSE;
  std::memset(block->adwGlyphsSent, 0, sizeof block->adwGlyphsSent);
  std::memset(block->bitmapFonts, 0, sizeof block->bitmapFonts);
  block->dwBitmapFontFound = FALSE;
  block->dwBitmapFontIndex = 0;
  // An empty first character is the sign that the reversed text must be built again.
  std::memset(block->wszReversedWatermarkText, 0, sizeof block->wszReversedWatermarkText);
}

// Every check that can fail without output comes before the downloads where possible, and all but
// the layout come before the push, so those early returns have no graphics state to restore.
// Memory and GDI objects are held by scoped owners and need no cleanup on the way out.
void DrawWatermark(XLStream* stream, OEMPDEV* block, const PrivateDevmode* settings,
                   DWORD logicalPage) {
  const DEVMODEW* dm = PublicDevmode(stream);
  if (dm == nullptr || block == nullptr || settings == nullptr || logicalPage >= kLogicalPageCount)
    return;
  const LONG e0 = Extent(block, 0), e1 = Extent(block, 1), e2 = Extent(block, 2),
             e3 = Extent(block, 3);
  // Both extents are divisors in the size formula below.
  if (e2 == 0 || e3 == 0) return;
  const LogicalPageRecord& page = block->logicalPages[logicalPage];
  const DWORD n = EffectivePagesPerSheet(block, settings, dm);

  // Scales.
  double s1 = 1.0, s2 = 1.0;
  // At most one of the two scales differs from 1. s2 changes only the text size, while s1 also
  // scales the page rectangle, the centre calculation and the clip.
  if (settings->Dword(kPdmResizeOn) != 0 && settings->Dword(kPdmResizeToFit) != 0)
    s2 = settings->Word(kPdmPageScale) / 100.0;
  else
    s1 = settings->Long(kPdmResizeScale) / 100.0;

  // Size in points.
  double size = settings->Long(kPdmWatermarkFontSize);
  if (n != 1) {
    // Shrinks the text for several pages per sheet. On each axis the first extent is divided by
    // the root of n while the margin keeps its full size, then an allowance d is taken off, and
    // the two axes are averaged. With n = 4, e0 = e1 = 4800 and e2 = e3 = 5000, each axis gives
    // (2400 + 200) / 5000 - 0.04 = 0.48, so 50 points become 24.
    const double d = (n == 2 || n == 6) ? 0.085 : (n == 4 || n == 9 || n == 16) ? 0.04 : 0.0;
    const double r = std::sqrt(static_cast<double>(n));
    const double f = ((e0 / r + e2 - e0) / e2 - d + (e1 / r + e3 - e1) / e3 - d) * 0.5;
    size *= f;
  }
  if (s1 != 1.0) size *= s1;
  if (s2 != 1.0) size *= s2;
  FLOAT angle = ComputeWatermarkAngle(stream, block, settings, logicalPage);

  // A positive dmPrintQuality is a resolution in dots per inch; negative values are the DMRES_
  // quality codes, so the device resolution is used for them.
  const DWORD resolution =
      dm->dmPrintQuality > 0 ? static_cast<DWORD>(dm->dmPrintQuality) : block->dwDeviceResolution;
  // The resolution is passed on as a WORD to DownloadBitmapFont, hence the upper limit.
  if (resolution == 0 || resolution > 0xFFFF) return;

  // The font for GDI.
  LOGFONTW lf{};
  // A negative height asks GDI for the character height without internal leading: 48 points at 600
  // dpi give -400.
  lf.lfHeight = -static_cast<SHORT>(ToLong(size * resolution / 72.0));
  // GDI counts in tenths of a degree. The cast drops the fraction first, so 53.13 becomes 530,
  // while the layout and the stream keep the fractional angle. Escapement and orientation must
  // agree in the compatible graphics mode.
  lf.lfEscapement = static_cast<LONG>(angle) * 10;
  lf.lfOrientation = lf.lfEscapement;
  const DWORD style = settings->Dword(kPdmWatermarkFontStyle);
  lf.lfWeight = (style == 1 || style == 3) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style == 2 || style == 3) ? 1 : 0;
  lf.lfCharSet = CharSetOfUserLanguage();
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = 0x17;
  wstr::Copy(lf.lfFaceName, LF_FACESIZE, settings->Text(kPdmWatermarkFaceName));

  WatermarkGdiScope gdi;
  if (!gdi.Open(lf)) return;
  // Table 0 with no buffer asks for the size of the whole font file. GDI_ERROR means the selected
  // font has no such data, and then no watermark is drawn.
  const DWORD fontDataSize = GetFontData(gdi.dc(), 0, 0, nullptr, 0);
  if (fontDataSize == GDI_ERROR || fontDataSize == 0) return;
  TrackedBlock fontBlock(TrackedMalloc(fontDataSize));
  // A short or failed second read is refused, so the parsers below only see a complete file.
  if (!fontBlock || GetFontData(gdi.dc(), 0, 0, fontBlock.get(), fontDataSize) != fontDataSize)
    return;
  const BYTE* fontData = fontBlock.get();

  // The font record.
  TrackedBlock recordBlock = ZeroedTrackedBlock(sizeof(WatermarkFontRecord));
  if (!recordBlock) return;
  auto* record = recordBlock.get<WatermarkFontRecord>();
  const WCHAR* settingsText = settings->Text(kPdmWatermarkText);
  // Limited to one unit less than the buffers, which leaves room for the terminating zero in each
  // copy.
  const DWORD textLength = static_cast<DWORD>(wstr::Length(settingsText, kWatermarkTextUnits - 1));
  // Starts from the font's glyph count, is raised to the limit when the text is longer than that,
  // and never exceeds kWatermarkGlyphMapEntries. A font without a readable glyph count gives 0,
  // which any non-empty text raises to the limit.
  DWORD count = GetGlyphCount(fontData, fontDataSize);
  if (textLength > count) count = kWatermarkGlyphMapEntries;
  if (count > kWatermarkGlyphMapEntries) count = kWatermarkGlyphMapEntries;
  record->dwCount = count;
  record->lWeight = lf.lfWeight;
  {
    char* face = nullptr;
    // ToNarrowString hands over a block that faceOwner frees at the end of this scope, after the
    // name was copied into the record.
    if (!ToNarrowString(lf.lfFaceName, &face, 0)) return;
    TrackedBlock faceOwner(face);
    std::snprintf(record->szFontName, sizeof record->szFontName, "%s%s", face, kFontNameSuffix);
  }

  // Centre and half margins.
  const double width = static_cast<double>(PageRight(page)) - PageLeft(page);
  const double height = static_cast<double>(PageBottom(page)) - PageTop(page);
  const LONG centreX = ToLong(PageLeft(page) + std::trunc(std::trunc(s1 * width) / 2));
  const LONG centreY = ToLong(PageTop(page) + std::trunc(std::trunc(s1 * height) / 2));
  // Half the difference between the two extent pairs, for example (5000 - 4800) / 2 = 100. Only
  // the unscaled clip rectangles use it.
  const double hx = std::trunc((static_cast<double>(e2) - e0) / 2);
  const double hy = std::trunc((static_cast<double>(e3) - e1) / 2);

  // The text drawn: the settings' text, or its reversed form for bitmap
  // fonts under a right-to-left user interface.
  WCHAR text[kWatermarkTextUnits] = {};
  wstr::Copy(text, kWatermarkTextUnits, settingsText);
  const RECTL scaledPage = {ToLong(s1 * PageLeft(page)), ToLong(s1 * PageTop(page)),
                            ToLong(s1 * PageRight(page)), ToLong(s1 * PageBottom(page))};

  // A soft font is used only when all three tests pass; text with non-ASCII characters goes to the
  // bitmap font, whose codes are positions and not character values.
  const bool trueType = !BHasNonAsciiText(settings) && fontDataSize <= kMaxTrueTypeFontData &&
                        BTrueTypeSoftFontPossible(fontData, fontDataSize);
  DWORD slot = 0;
  if (trueType) {
    // Sent once for all pages. The header goes first and the glyphs last, and the glyph map is
    // copied into the block only after the calls that work on the record.
    if (!block->bSoftFontDownloaded) {
      DownloadTrueTypeHeader(stream, settings, fontData, record, count, record->szFontName,
                             fontDataSize);
      DownloadCmapSegment(fontData, fontDataSize, record);
      DownloadWatermarkGlyphs(stream, settings, fontData, fontDataSize, record);
      for (size_t i = 0; i < kSoftFontGlyphMapWords; ++i)
        block->adwGlyphsSent[i] = record->adwGlyphMap[i];
      block->bSoftFontDownloaded = TRUE;
    }
  } else {
    const WORD orientation = PageOrientation(page);
    // The cache key is the angle before it is reduced below, both when searching and when storing.
    // An angle of 405 is drawn at 45 but stays filed under 405.
    const FLOAT key = angle;
    // With every slot holding another key, the page gets no watermark.
    if (!TakeBitmapFontSlot(block, key, orientation, &slot)) return;
    const bool found = block->dwBitmapFontFound != FALSE;
    while (angle > 360.0f) angle -= 360.0f;
    if (RightToLeftUI()) {
      // Built once and kept in the block, reversed unit by unit: "abc" becomes "cba". Later pages
      // reuse it without looking at the settings' text.
      if (block->wszReversedWatermarkText[0] == 0) {
        for (DWORD k = 0; k < textLength; ++k)
          block->wszReversedWatermarkText[k] = settingsText[textLength - 1 - k];
        block->wszReversedWatermarkText[textLength] = 0;
      }
      wstr::Copy(text, kWatermarkTextUnits, block->wszReversedWatermarkText);
    }
    if (!found) {
      const WatermarkLayout layout = {text, textLength, angle, centreX, centreY, scaledPage, n};
      DownloadBitmapFont(stream, record, count, gdi.dc(), layout, slot,
                         static_cast<WORD>(resolution));
      // bFound turns the slot into a cache hit for later pages, so it is set only once the
      // download call has returned.
      BitmapFontCacheEntry& entry = block->bitmapFonts[slot];
      entry.fAngle = key;
      entry.wOrientation = orientation;
      entry.bFound = TRUE;
    }
  }

  char* ansi = nullptr;
  // Done before the push, so a failure leaves nothing to pop. The narrow text supplies codes only
  // for the TrueType font, but a failed conversion stops both kinds.
  if (!ToNarrowString(text, &ansi, 0)) return;
  TrackedBlock ansiOwner(ansi);

  XLPushGS(stream);
  XLSetPageDefaultCTM(stream);
  XLSetCharScale(stream, 1.0f, 1.0f);
  XLSetCharBoldValue(stream, 0.0f);
  // Bitmap characters stay at angle 0 in the stream; their angle was given to DownloadBitmapFont
  // through the layout. The TrueType angle follows after the clip.
  if (!trueType) {
    XLSetCharShear(stream, 0, 0);
    XLSetCharAngle(stream, 0.0f);
  }
  // A scaled page clips to its scaled rectangle: with s1 = 0.5, edges 0, 0, 4800, 6600 become 0,
  // 0, 2400, 3300. The other two cases therefore run only at scale 1. Coordinates in the stream
  // are signed 16-bit, so values beyond that range are clamped.
  if (s1 != 1.0) {
    XLSetClipRectangle(stream, ClampSInt16(s1 * PageLeft(page)), ClampSInt16(s1 * PageTop(page)),
                       ClampSInt16(s1 * PageRight(page)), ClampSInt16(s1 * PageBottom(page)),
                       kClipInterior);
  } else if (settings->Dword(kPdmResizeOn) != 0 && settings->Dword(kPdmBooklet) == 0) {
    XLSetClipRectangle(stream, ClampSInt16(hx), ClampSInt16(hy), ClampSInt16(e0), ClampSInt16(e1),
                       kClipInterior);
  } else {
    XLSetClipRectangle(stream, ClampSInt16(PageLeft(page) + hx), ClampSInt16(PageTop(page) + hy),
                       ClampSInt16(PageRight(page) + hx), ClampSInt16(PageBottom(page)),
                       kClipInterior);
  }
  // Values above 360 are brought down by full turns; exactly 360 and negative angles pass
  // unchanged.
  if (trueType) {
    while (angle > 360.0f) angle -= 360.0f;
    XLSetCharShear(stream, 0, 0);
    XLSetCharAngle(stream, angle);
  }
  // With transparent modes the white pixels of the pattern leave the page content visible, so only
  // the coloured dots mark it.
  XLSetPaintTxMode(stream, kTransparent);
  XLSetSourceTxMode(stream, kTransparent);
  // The palette comes before the pattern, because the pattern's bits are indexes into it.
  WritePalette(stream, settings);
  XLSetCursor(stream, 0, 0);
  const DWORD pattern = settings->Dword(kPdmWatermarkDotPattern);
  // An unknown pattern number takes the last pattern, whose bits are all 0 and which therefore
  // prints as solid colour.
  WritePattern(stream, pattern < kPatternCount ? pattern : kPatternCount - 1);
  XLSetBrushSourcePattern(stream, kPatternId);
  XLSetPaintTxMode(stream, kTransparent);
  XLSetSourceTxMode(stream, kTransparent);
  XLSetROP(stream, kRopPatternOrSource);

  // The font size in device dots, the same measure as lfHeight but without rounding: 600 * 48 / 72
  // = 400.
  const FLOAT charSize = static_cast<FLOAT>(resolution * size / 72.0);
  if (trueType) {
    XLSetFont(stream, reinterpret_cast<const BYTE*>(record->szFontName),
              static_cast<DWORD>(std::strlen(record->szFontName)), charSize, kTrueTypeSymbolSet);
  } else {
    // Each cache slot has its own font, so the name is made from the slot that was found or filled
    // above.
    CHAR name[kWatermarkFontNameBytes + 12];
    BitmapFontName(record, slot, name, sizeof name);
    XLSetFont(stream, reinterpret_cast<const BYTE*>(name), static_cast<DWORD>(std::strlen(name)),
              charSize, kBitmapSymbolSet);
  }

  // Codes: the ANSI bytes for the TrueType font, the character's position
  // for the bitmap font.
  const WatermarkLayout layout = {text, textLength, angle, centreX, centreY, scaledPage, n};
  WatermarkCharacter characters[kWatermarkTextUnits];
  LONG startX = 0, startY = 0;
  if (!BLayOutWatermark(gdi.dc(), layout, trueType ? FALSE : TRUE, characters, &startX, &startY)) {
    // Balances the push above; without it the clip, palette and font would stay in force for what
    // follows in the stream.
    XLPopGS(stream);
    return;
  }
  BYTE codes[kWatermarkTextUnits] = {};
  const DWORD ansiLength = static_cast<DWORD>(strnlen(ansi, kWatermarkTextUnits));
  // "ABC" gives 65, 66, 67 for the TrueType font and 0, 1, 2 for the bitmap font. Positions past
  // the end of the narrow text get code 0.
  for (DWORD k = 0; k < textLength; ++k)
    codes[k] = trueType ? (k < ansiLength ? static_cast<BYTE>(ansi[k]) : 0) : static_cast<BYTE>(k);

  // TrueType text goes out as one run with an advance for each character, provided the start point
  // fits 16 bits. Otherwise it takes the character-by-character path that bitmap text always
  // takes.
  if (trueType && FitsSInt16(startX) && FitsSInt16(startY)) {
    SHORT xs[kWatermarkTextUnits], ys[kWatermarkTextUnits];
    for (DWORD k = 0; k < textLength; ++k) {
      xs[k] = characters[k].advanceX;
      ys[k] = characters[k].advanceY;
    }
    XLSetCursor(stream, static_cast<SHORT>(startX), static_cast<SHORT>(startY));
    XLTextXY(stream, codes, textLength, xs, textLength, ys, textLength);
  } else {
    for (DWORD k = 0; k < textLength; ++k) {
      const WatermarkCharacter& ch = characters[k];
      // Each character sets its own absolute cursor, so leaving one out does not move the rest.
      if (!ch.visible || !FitsSInt16(ch.x) || !FitsSInt16(ch.y)) continue;
      XLSetCursor(stream, static_cast<SHORT>(ch.x), static_cast<SHORT>(ch.y));
      XLText(stream, &codes[k], 1, &ch.advanceX, 1);
    }
  }
  XLSetCharShear(stream, 0, 0);
  XLSetCharAngle(stream, 0.0f);
  XLPopGS(stream);
}
