// The public DEVMODE record and the GDI constants that go with it.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

constexpr size_t CCHDEVICENAME = 32;
constexpr size_t CCHFORMNAME = 32;

// Public device settings as the spooler stores them.  The plug-in's private
// block follows the public part: it begins dmSize bytes after the start and
// is dmDriverExtra bytes long.
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  SHORT dmOrientation;
  SHORT dmPaperSize;
  SHORT dmPaperLength;
  SHORT dmPaperWidth;
  SHORT dmScale;
  SHORT dmCopies;
  SHORT dmDefaultSource;
  SHORT dmPrintQuality;
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmNup;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
using PDEVMODEW = DEVMODEW*;
using LPDEVMODEW = DEVMODEW*;

static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmSize) == 68);
static_assert(offsetof(DEVMODEW, dmDriverExtra) == 70);
static_assert(offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76);
static_assert(offsetof(DEVMODEW, dmCopies) == 86);
static_assert(offsetof(DEVMODEW, dmColor) == 92);
static_assert(offsetof(DEVMODEW, dmCollate) == 100);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166);
static_assert(offsetof(DEVMODEW, dmMediaType) == 196);

// dmFields bits
constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_SCALE = 0x00000010;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_DUPLEX = 0x00001000;
constexpr DWORD DM_YRESOLUTION = 0x00002000;
constexpr DWORD DM_TTOPTION = 0x00004000;
constexpr DWORD DM_COLLATE = 0x00008000;
constexpr DWORD DM_FORMNAME = 0x00010000;
constexpr DWORD DM_NUP = 0x00040000;
constexpr DWORD DM_MEDIATYPE = 0x02000000;
constexpr DWORD DM_DITHERTYPE = 0x04000000;

constexpr WORD DM_SPECVERSION = 0x0401;

constexpr SHORT DMORIENT_PORTRAIT = 1;
constexpr SHORT DMORIENT_LANDSCAPE = 2;
constexpr SHORT DMCOLOR_MONOCHROME = 1;
constexpr SHORT DMCOLOR_COLOR = 2;
// dmTTOption values
constexpr SHORT DMTT_BITMAP = 1;
constexpr SHORT DMTT_DOWNLOAD = 2;

constexpr SHORT DMDUP_SIMPLEX = 1;
constexpr SHORT DMDUP_VERTICAL = 2;
constexpr SHORT DMDUP_HORIZONTAL = 3;
constexpr SHORT DMCOLLATE_FALSE = 0;
constexpr SHORT DMCOLLATE_TRUE = 1;

// Escape codes of GDI's escape call that a printer driver may answer.
constexpr ULONG QUERYESCSUPPORT = 8;
constexpr ULONG PASSTHROUGH = 19;
constexpr ULONG GETTECHNOLOGY = 20;

// The header of a device-independent bitmap (40 bytes).
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);

constexpr DWORD BI_RGB = 0;

// ---------------------------------------------------------------------------
// Fonts and the screen device context, over FreeType and fontconfig.
//
// A face name resolves through fontconfig to an installed TrueType file
// (weight and italic take part in the match; an unknown name gets
// fontconfig's substitute, as GDI substitutes).  When the matched file is not
// italic and italic was asked for, the glyphs are slanted by FreeType.
//
// Metrics, all at the LOGFONT height, in device pixels, and consistent
// between the three metric calls:
// - the em height is -lfHeight for a negative height; a positive height is
//   the cell height (ascender minus descender), and the em follows from the
//   face's proportions; 0 takes an em of 16 pixels;
// - the advance of a character is FreeType's unhinted advance at that em,
//   rounded to whole pixels (GetCharWidth32W);
// - GetTextExtentPoint32W answers the sum of the advances as cx and the cell
//   height (ascender minus descender, rounded) as cy, without rotation;
// - GetGlyphOutlineW renders with the font turned by lfEscapement (tenths of
//   a degree, counter-clockwise), then by the caller's matrix: the black box
//   is the rendered bitmap's size, the origin its left edge and top edge
//   relative to the pen position (y upwards), the cell increment the advance
//   turned by the same angle, rounded.  A character without ink answers a
//   black box of 1 x 1 and a bitmap of 0 bytes.
// Every call except ReleaseDC and DeleteObject can be made to fail through
// gdi_testing.h.

struct POINT {
  LONG x;
  LONG y;
};

constexpr size_t LF_FACESIZE = 32;

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92);
static_assert(offsetof(LOGFONTW, lfFaceName) == 28);

// A 16.16 fixed-point number.
struct FIXED {
  WORD fract;
  SHORT value;
};

struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};

struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;
  SHORT gmCellIncX;
  SHORT gmCellIncY;
};
static_assert(sizeof(GLYPHMETRICS) == 20);

// GetGlyphOutlineW formats: metrics only, or a 1-bpp bitmap whose rows
// (top row first, most significant bit leftmost) are padded to DWORDs.
constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;

constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE THAI_CHARSET = 222;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;

extern "C" {

// The screen's device context for a NULL window; NULL for any window (there
// are none here).  Each one must go back through ReleaseDC.
QV_PLATFORM_API HDC GetDC(HWND hWnd);
// 1 when the context was released, 0 for an unknown one.
QV_PLATFORM_API int ReleaseDC(HWND hWnd, HDC hDC);

// A font of the description; NULL for a NULL description or when no
// TrueType file answers the face name.
QV_PLATFORM_API HFONT CreateFontIndirectW(const LOGFONTW* lplf);
// Selects a font into the context and answers the one it replaces (the
// context's stock font at first, which has no file and no metrics); NULL
// for an unknown context or object.
QV_PLATFORM_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// FALSE for an unknown object and for a font still selected into a context.
QV_PLATFORM_API BOOL DeleteObject(HGDIOBJ ho);

// Table 0 only: the whole font file from dwOffset.  A NULL buffer or a size
// of 0 asks the file size; otherwise copies min(cbData, size - dwOffset)
// bytes and answers their count.  GDI_ERROR for any other table, an offset
// past the end, or a context without a font file.
QV_PLATFORM_API DWORD GetFontData(HDC hdc, DWORD dwTable, DWORD dwOffset, PVOID pvBuffer,
                                  DWORD cbData);
// GGO_METRICS or GGO_BITMAP of the character uChar (UTF-16 unit).  Answers
// the bitmap's size in bytes (with a NULL buffer or size 0 only the size and
// the metrics), or GDI_ERROR (also for a buffer smaller than the bitmap).
QV_PLATFORM_API DWORD GetGlyphOutlineW(HDC hdc, UINT uChar, UINT fuFormat, GLYPHMETRICS* lpgm,
                                       DWORD cjBuffer, PVOID pvBuffer, const MAT2* lpmat2);
// Advances of the characters iFirst to iLast (iLast >= iFirst).
QV_PLATFORM_API BOOL GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, INT* lpBuffer);
// Size of the first c units of lpString (see above).
QV_PLATFORM_API BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, SIZE* psizl);
}
