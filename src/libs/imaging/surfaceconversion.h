// Pixel-format conversions of surfaces: a copy of a rectangle into another
// format and row order with red and blue optionally swapped and the alpha
// byte split off; the grey reduction in place; and the merge of a colour
// surface with an alpha plane.
#pragma once

#include "platform/gdi/winddi.h"

namespace imaging {

// Row order of a conversion's output.
enum class RowOrder { kKeep = 0, kTopDown = 1, kBottomUp = 2 };

// Converts `rectangle` of `source` (the whole surface when null; cut to the
// surface) into `colour`, a descriptor that receives the size, format, row
// step (SurfaceStride), flags and pixels.  Output format: 32-bit without an
// alpha descriptor stays 32-bit; 24- and 32-bit give 24-bit; grey-with-alpha
// without an alpha descriptor stays so; 8-bit, and grey-with-alpha with
// one, give an 8-bit plane.  Only 8-bit, 24-bit, 32-bit and grey-with-alpha
// sources are served.  With `alpha`, a 32-bit or grey-with-alpha source's
// alpha bytes go to an 8-bit plane there; a 32-bit alpha that is uniformly
// 0 or 255 gives no plane (alpha->pvBits null), and so does any other
// source.  Descriptor buffers come from TrackedMalloc; a buffer a
// descriptor already holds is reused when its cjBits suffice, else
// replaced.  `colour` may be `source` itself when the row order stays and
// the rows do not grow; `alpha` is neither of the two.  A given rectangle
// is rebased to the output: (0, 0, width, height).  False (descriptors
// untouched) on failure.
bool ConvertSurfaceFormat(SURFOBJ* source, SURFOBJ* colour, SURFOBJ* alpha, RECTL* rectangle,
                          bool swapRedBlue, RowOrder order);

// Bitmap flag of a descriptor made by ViewSurfaceFormat: its 24-bit pixels
// still lie in GDI's order B, G, R, and whoever reads it as a converted copy
// swaps red and blue on the way.
constexpr USHORT kBmfRedBlueSwapPending = 0x8000;

// What ConvertSurfaceFormat(source, view, nullptr, rectangle, swapRedBlue,
// any order) stands for, for an 8-bit or 24-bit source, without copying a
// row: `view` becomes a descriptor of the source's own pixels (its row
// order kept), with the swap of red and blue of a 24-bit source left
// pending (kBmfRedBlueSwapPending), and `rectangle` (the whole surface when
// null) is cut to the surface as ConvertSurfaceFormat cuts it, not
// rebased.  False (view untouched) for other formats, rows outside the
// surface's bits or an empty rectangle.
bool ViewSurfaceFormat(const SURFOBJ* source, SURFOBJ* view, RECTL* rectangle, bool swapRedBlue);

// In place: 24-bit pixels become one grey byte (30 R + 59 G + 11 B) / 100,
// 32-bit pixels grey plus alpha (grey-with-alpha format); the row step,
// first row and byte count follow, the row order stays.  Other formats are
// left alone (true); false without a surface or pixels.
bool ReduceToGray(SURFOBJ* surface);

// Three colour bytes (of a 24- or 32-bit surface) and the alpha plane's
// byte per pixel into the 32-bit `result`; all three of one size.
bool MergeAlphaPlane(SURFOBJ* result, const SURFOBJ* colour, const SURFOBJ* alpha);

}  // namespace imaging
