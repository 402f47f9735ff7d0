/*
 * Turns a text's measured size and angle into pen positions along a slanted baseline, in
 * coordinates where y grows downward. The layout measures each character, then the whole text,
 * derives the start point from that extent and walks the pen from there, testing corners against
 * the page.
 */
#include "core/watermark/watermarkgeometry.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979;

double Radians(FLOAT degrees) { return degrees * kPi / 180.0; }

bool Inside(const RECTL& r, double x, double y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

}  // namespace

void WatermarkStartPoint(LONG centreX, LONG centreY, SIZE extent, FLOAT angle, DWORD pagesPerSheet,
                         LONG* startX, LONG* startY) {
  const double a = Radians(angle);
  const double halfX = extent.cx / 2.0;
  const double halfY = extent.cy / 2.0;
  // The half extents span a right triangle with diagonal r and angle phi; p and q divide phi to
  // set the offset from the centre. At angle 0, a 601 by 80 text starts at centreX - 300 and
  // centreY + 6.
  const double r = std::hypot(halfX, halfY);
  const double phi = halfX == 0.0 ? 0.0 : std::atan(halfY / halfX);
  double p = 2, q = 2;
  if (angle == 0.0f) {
    p = 1;
    q = 6;
  } else if (pagesPerSheet == 1) {
    p = 2;
    q = 6;
  }
  *startX = ToLong(centreX - std::trunc(std::cos(phi / p + a) * r));
  *startY = ToLong(centreY + std::trunc(std::sin(phi / q + a) * r));
}

BOOL BLayOutWatermark(HDC hdc, const WatermarkLayout& layout, BOOL withCells,
                      WatermarkCharacter* characters, LONG* startX, LONG* startY) {
  const double a = Radians(layout.angle);
  const double c = std::cos(a), s = std::sin(a);
  for (DWORD k = 0; k < layout.length; ++k) {
    WatermarkCharacter& ch = characters[k];
    ch = WatermarkCharacter{};
    INT width = 0;
    if (!GetCharWidth32W(hdc, layout.text[k], layout.text[k], &width) || width == 0) return FALSE;
    // Truncated before the walk adds them up, so the lost fractions accumulate: width 100 at 45
    // degrees advances by (70, -70), up and to the right.
    ch.advanceX = static_cast<SHORT>(ToLong(c * width));
    ch.advanceY = static_cast<SHORT>(ToLong(-s * width));
    if (withCells) {
      SIZE cell{};
      if (!GetTextExtentPoint32W(hdc, &layout.text[k], 1, &cell)) return FALSE;
      ch.cellX = ToLong(-s * cell.cy);
      ch.cellY = ToLong(-c * cell.cy);
    }
  }
  SIZE extent{};
  if (!GetTextExtentPoint32W(hdc, layout.text, static_cast<int>(layout.length), &extent))
    return FALSE;
  WatermarkStartPoint(layout.centreX, layout.centreY, extent, layout.angle, layout.pagesPerSheet,
                      startX, startY);
  double x = *startX, y = *startY;
  for (DWORD k = 0; k < layout.length; ++k) {
    WatermarkCharacter& ch = characters[k];
    ch.x = ToLong(x);
    ch.y = ToLong(y);
    // Without cells, cellX and cellY are 0 and only the two baseline corners count.
    ch.visible =
        Inside(layout.page, x, y) || Inside(layout.page, x + ch.cellX, y + ch.cellY) ||
                Inside(layout.page, x + ch.cellX + ch.advanceX, y + ch.cellY + ch.advanceY) ||
                Inside(layout.page, x + ch.advanceX, y + ch.advanceY)
            ? TRUE
            : FALSE;
    x += ch.advanceX;
    y += ch.advanceY;
  }
  return TRUE;
}
