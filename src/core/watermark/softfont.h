// The watermark's soft fonts: a TrueType soft font assembled from the font
// file's own tables with one character per letter of the watermark text, or
// a bitmap soft font of the characters rendered by GDI already turned to the
// watermark's angle.  Both go out through the PCL XL stream writer; every
// number inside font data is big-endian.
#pragma once

#include "core/devmode/privatedevmode.h"
#include "core/pclxl/xlstream.h"
#include "core/watermark/watermarkgeometry.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/windef.h"
#include "platform/gdi/wingdi.h"

constexpr size_t kWatermarkGlyphMapEntries = 256;
constexpr DWORD kWatermarkMissingGlyph = 0xFFFF;
// Room for a face name of 31 characters in a double-byte code page, the
// suffix and the terminator.
constexpr size_t kWatermarkFontNameBytes = 80;

// One watermark's font, zero-filled and freed by the drawer.
struct WatermarkFontRecord {
  DWORD dwCount;                             // character codes mapped, at most 256
  LONG lWeight;                              // 400 or 700
  CHAR szFontName[kWatermarkFontNameBytes];  // ANSI face name + "QV_WM"
  // Glyph index of each character code (full 16 bits); 0xFFFF when the
  // font has no glyph for it.
  DWORD adwGlyphMap[kWatermarkGlyphMapEntries];
  DWORD dwCmapFormat;  // format of the last cmap subtable looked at
};

// TRUE when the font file can go out as a TrueType soft font: its
// directory and tables lie within the data, every header block fits a
// 16-bit length, and the glyph tables are readable.  Otherwise the bitmap
// way is taken.
BOOL BTrueTypeSoftFontPossible(const BYTE* fontData, DWORD fontDataSize);

// Sends the font header: descriptor, "GT" segment header, the rewritten
// directory, the span of every kept table and the null segment.  FALSE only
// when the directory cannot be read or its buffer cannot be had (the header
// may then be incomplete).
BOOL DownloadTrueTypeHeader(XLStream* stream, const PrivateDevmode* settings, const BYTE* fontData,
                            WatermarkFontRecord* record, DWORD count, const CHAR* fontName,
                            DWORD fontDataSize);

// Fills the record's glyph map from the font's format-4 cmap subtable; nothing
// is sent.  A Unicode table (platform 0, or platform 3 encoding 1) maps every
// code below 256 as that character; a symbol table (platform 3 encoding 0,
// read only when the font has no Unicode table) maps codes 0 to 254 at
// 0xF000 and above.
void DownloadCmapSegment(const BYTE* fontData, DWORD fontDataSize, WatermarkFontRecord* record);

// Sends one TrueType character per distinct byte of the ANSI watermark
// text, code = the byte, the components of a composite glyph first with
// code 0xFFFF.  Each code and each component glyph goes out once, so a
// download holds at most one character per code and per glyph of the font.
// A character whose glyph is missing is not sent and its own map entry
// becomes 0xFFFF.
void DownloadWatermarkGlyphs(XLStream* stream, const PrivateDevmode* settings, const BYTE* fontData,
                             DWORD fontDataSize, WatermarkFontRecord* record);

// Sends the bitmap font "<font name> <slot>" at `resolution` dots per inch
// and, as character k, the bitmap of every character k of the layout that
// touches its page.
void DownloadBitmapFont(XLStream* stream, const WatermarkFontRecord* record, DWORD count, HDC hdc,
                        const WatermarkLayout& layout, DWORD slot, WORD resolution);

// "<font name> <slot>", the name of a bitmap font.
void BitmapFontName(const WatermarkFontRecord* record, DWORD slot, CHAR* name, size_t bytes);
