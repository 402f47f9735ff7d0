// Where the characters of one watermark line go: the start point that
// centres the turned text on its logical page, each character's advance and
// cell along the angle, and which characters touch the page.  The soft-font
// download and the drawer walk the same layout, so a bitmap font holds
// exactly the characters that are drawn.
#pragma once

#include "platform/base/windef.h"
#include "platform/gdi/wingdi.h"

struct WatermarkLayout {
  const WCHAR* text;
  DWORD length;  // units of text, at most 255
  FLOAT angle;   // degrees
  LONG centreX;  // centre of the logical page
  LONG centreY;
  RECTL page;           // the logical page's rectangle, scaled
  DWORD pagesPerSheet;  // effective pages per sheet
};

struct WatermarkCharacter {
  LONG x;  // pen position
  LONG y;
  SHORT advanceX;
  SHORT advanceY;
  LONG cellX;  // the character's height turned by the angle
  LONG cellY;
  BOOL visible;  // one of its corners lies on the page (bounds included)
};

// Lays out the text with the font selected into hdc: the advances from
// GetCharWidth32W, the cells from GetTextExtentPoint32W of each character
// (only when withCells), the start point from the extent of the whole text.
// FALSE when a character has no width or a GDI call fails; `characters`
// holds layout.length entries.
BOOL BLayOutWatermark(HDC hdc, const WatermarkLayout& layout, BOOL withCells,
                      WatermarkCharacter* characters, LONG* startX, LONG* startY);

// The start point of a text of `extent` centred on (centreX, centreY).
void WatermarkStartPoint(LONG centreX, LONG centreY, SIZE extent, FLOAT angle, DWORD pagesPerSheet,
                         LONG* startX, LONG* startY);

// The value truncated toward zero and saturated to the LONG range.
inline LONG ToLong(double v) {
  if (!(v == v)) return 0;
  return v <= -2147483648.0  ? static_cast<LONG>(-2147483647 - 1)
         : v >= 2147483647.0 ? 2147483647
                             : static_cast<LONG>(v);
}

// TRUE when the value fits a signed 16-bit coordinate.
inline BOOL FitsSInt16(LONG v) { return v >= -32768 && v <= 32767 ? TRUE : FALSE; }
// The value clamped to the signed 16-bit range.
inline SHORT ClampSInt16(double v) {
  return v < -32768.0 ? -32768 : v > 32767.0 ? 32767 : static_cast<SHORT>(v);
}
