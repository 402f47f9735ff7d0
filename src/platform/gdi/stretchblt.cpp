// EngStretchBlt of the engine stand-in: nearest-pixel stretching between
// surfaces of one raster format.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "libs/imaging/imagesize.h"
#include "platform/gdi/gdi_testing.h"

namespace {

// Stretches or shrinks a rectangle of one surface onto another by picking one source pixel for
// each destination pixel and copying its bytes unchanged. EngStretchBlt validates its arguments,
// builds one Axis for columns and one for rows, clips the destination range, then asks the axes
// which source pixel to read. The two per-thread counters, set through gdi_testing, make chosen
// calls on that same thread fail.
thread_local unsigned t_skippedBlts = 0;
thread_local unsigned t_failingBlts = 0;

BOOL FailWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// One direction of the blit: destination positions [from, to) sample the
// source span [sourceFrom, sourceFrom + sourceLength), mirrored when the
// two rectangles run in opposite directions.
struct Axis {
  int64_t destFrom, destLength, sourceFrom, sourceLength;
  bool mirror;

  static Axis Of(LONG d0, LONG d1, LONG s0, LONG s1) {
    Axis a{};
    // Two reversed rectangles cancel out; only one reversed side flips the picture.
    a.mirror = (d1 < d0) != (s1 < s0);
    a.destFrom = std::min(d0, d1);
    // Widened before subtracting, since a span from -1 to 2147483647 does not fit in a LONG.
    a.destLength = int64_t(std::max(d0, d1)) - a.destFrom;
    a.sourceFrom = std::min(s0, s1);
    a.sourceLength = int64_t(std::max(s0, s1)) - a.sourceFrom;
    return a;
  }
  // The source position sampled by destination position d (the source
  // pixel under the centre of the destination pixel).
  int64_t Sample(int64_t d) const {
    // Doubling keeps the half-pixel centre in integers. Shrinking 4 source pixels to 2 gives 1*4/4
    // = 1 and 3*4/4 = 3, or 2 and 0 when mirrored. The destination length must not be zero.
    int64_t i = ((2 * (d - destFrom) + 1) * sourceLength) / (2 * destLength);
    return sourceFrom + (mirror ? sourceLength - 1 - i : i);
  }
};

}  // namespace

extern "C" {

BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* /*pca*/, POINTL* /*pptlHTOrg*/,
                   RECTL* prclDest, RECTL* prclSrc, POINTL* /*pptlMask*/, ULONG iMode) {
  if (t_skippedBlts > 0) {
    --t_skippedBlts;
  } else if (t_failingBlts > 0) {
    --t_failingBlts;
    return FailWith(ERROR_INSUFFICIENT_BUFFER);
  }
  if (psoDest == nullptr || psoSrc == nullptr || prclDest == nullptr || iMode != COLORONCOLOR) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  if (psoMask != nullptr || (pxlo != nullptr && pxlo->cEntries != 0) ||
      (pco != nullptr && pco->iDComplexity != DC_TRIVIAL && pco->iDComplexity != DC_RECT)) {
    return FailWith(ERROR_NOT_SUPPORTED);
  }
  imaging::SurfaceRows dest, source;
  const ULONG format = psoSrc->iBitmapFormat;
  if (format != psoDest->iBitmapFormat ||
      (format != BMF_8BPP && format != BMF_24BPP && format != BMF_32BPP) ||
      !imaging::CappedSurfaceRows(psoDest, &dest) || !imaging::CappedSurfaceRows(psoSrc, &source)) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  const RECTL whole{0, 0, source.width, source.height};
  const RECTL& from = prclSrc != nullptr ? *prclSrc : whole;
  const Axis across = Axis::Of(prclDest->left, prclDest->right, from.left, from.right);
  const Axis down = Axis::Of(prclDest->top, prclDest->bottom, from.top, from.bottom);
  if (across.destLength == 0 || down.destLength == 0 || across.sourceLength == 0 ||
      down.sourceLength == 0) {
    return TRUE;
  }

  // Drawn: the destination rectangle within the surface and the clip.
  int64_t left = std::max<int64_t>(across.destFrom, 0);
  int64_t top = std::max<int64_t>(down.destFrom, 0);
  int64_t right = std::min<int64_t>(across.destFrom + across.destLength, dest.width);
  int64_t bottom = std::min<int64_t>(down.destFrom + down.destLength, dest.height);
  if (pco != nullptr && pco->iDComplexity == DC_RECT) {
    left = std::max<int64_t>(left, pco->rclBounds.left);
    top = std::max<int64_t>(top, pco->rclBounds.top);
    right = std::min<int64_t>(right, pco->rclBounds.right);
    bottom = std::min<int64_t>(bottom, pco->rclBounds.bottom);
  }
  if (left >= right || top >= bottom) return TRUE;
  // The source column of every drawn column, worked out once for all rows;
  // -1 for a column that samples outside the source (left as it is).
  std::vector<int64_t> columns(size_t(right - left));
  for (int64_t x = left; x < right; ++x) {
    const int64_t sx = across.Sample(x);
    columns[size_t(x - left)] = sx >= 0 && sx < source.width ? sx : -1;
  }
  const uint32_t bpp = source.bytesPerPixel;
  for (int64_t y = top; y < bottom; ++y) {
    const int64_t sy = down.Sample(y);
    if (sy < 0 || sy >= source.height) continue;
    const BYTE* sourceRow = source.first + sy * source.step;
    BYTE* to = dest.first + y * dest.step + left * bpp;
    switch (bpp) {
      case 1:
        for (const int64_t sx : columns) {
          if (sx >= 0) *to = sourceRow[sx];
          ++to;
        }
        break;
      case 3:
        for (const int64_t sx : columns) {
          if (sx >= 0) {
            const BYTE* from = sourceRow + sx * 3;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
          }
          to += 3;
        }
        break;
      default:
        for (const int64_t sx : columns) {
          if (sx >= 0) std::memcpy(to, sourceRow + sx * bpp, bpp);
          to += bpp;
        }
        break;
    }
  }
  return TRUE;
}
}

namespace gdi_testing {
void FailStretchBlts(unsigned count, unsigned skip) {
  t_failingBlts = count;
  // With count 2 and skip 1, the first call runs normally and the next two fail. A count of 0
  // clears both counters.
  t_skippedBlts = count > 0 ? skip : 0;
}
}  // namespace gdi_testing
