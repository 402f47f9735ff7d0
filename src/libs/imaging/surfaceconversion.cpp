/*
 * Copies, views, greys and merges surface pixels through SurfaceRows, so that the loops need not
 * care which way rows run in memory. A conversion first prepares its buffers, then copies pixel by
 * pixel, and installs the results in the callers' descriptors last, so a refusal leaves the
 * descriptors as they were. Until that last step a fresh buffer belongs to its OutputPlane and has
 * to be discarded on an early exit. The in-place conversion and the grey reduction rely on writes
 * not overtaking reads.
 */
#include "libs/imaging/surfaceconversion.h"

#include <algorithm>

#include "libs/imaging/imagesize.h"
#include "libs/imaging/surfacehelpers.h"
#include "shared/memory/memory.h"

namespace imaging {

namespace {

// A plane of the output: its buffer (held or new) and where its rows lie.
struct OutputPlane {
  ULONG format = 0;
  uint64_t stride = 0;
  uint64_t bytes = 0;
  BYTE* buffer = nullptr;
  bool fresh = false;  // allocated here
  SurfaceRows rows;
};

// Settles layout and buffer but leaves the descriptor unchanged, so the caller can still back out.
// `height` must be positive, since the bottom-up first row is found from height - 1.
bool PrepareOutput(SURFOBJ* descriptor, ULONG format, LONG width, LONG height, bool topDown,
                   OutputPlane* plane) {
  plane->format = format;
  plane->stride = SurfaceStride(format, width);
  if (plane->stride == 0 || !CappedProduct({plane->stride, uint64_t(height)}, &plane->bytes)) {
    return false;
  }
  if (descriptor->pvBits != nullptr && descriptor->cjBits >= plane->bytes) {
    plane->buffer = static_cast<BYTE*>(descriptor->pvBits);
  } else {
    plane->buffer = static_cast<BYTE*>(TrackedMalloc(plane->bytes));
    if (plane->buffer == nullptr) return false;
    plane->fresh = true;
  }
  plane->rows.width = width;
  plane->rows.height = height;
  plane->rows.bytesPerPixel = uint32_t(SurfaceFormatBits(format) / 8);
  plane->rows.step = topDown ? int64_t(plane->stride) : -int64_t(plane->stride);
  // Row 0 is the image's top row. Bottom-up with stride 8 and height 3 it starts at buffer + 16
  // with step -8, which puts row 2 at the start of the buffer.
  plane->rows.first = topDown ? plane->buffer : plane->buffer + plane->stride * (height - 1);
  return true;
}

// Hands the buffer over to the descriptor. The old buffer is freed only when a fresh one replaces
// it, as a reused one is that same memory. fjBitmap is rewritten whole, so kBmfRedBlueSwapPending
// does not survive.
void Install(const OutputPlane& plane, SURFOBJ* descriptor) {
  if (plane.fresh && descriptor->pvBits != nullptr) TrackedFree(descriptor->pvBits);
  descriptor->sizlBitmap = SIZEL{plane.rows.width, plane.rows.height};
  descriptor->pvBits = plane.buffer;
  descriptor->pvScan0 = plane.rows.first;
  descriptor->cjBits = ULONG(plane.bytes);
  descriptor->lDelta = LONG(plane.rows.step);
  descriptor->iBitmapFormat = plane.format;
  descriptor->fjBitmap = plane.rows.step > 0 ? BMF_TOPDOWN : 0;
}

// Frees only a buffer allocated here; a reused one still belongs to its descriptor. A plane that
// was never prepared passes through without effect.
void Discard(OutputPlane* plane) {
  if (plane->fresh) TrackedFree(plane->buffer);
  plane->buffer = nullptr;
  plane->fresh = false;
}

void Empty(SURFOBJ* descriptor) {
  FreeAndNull(&descriptor->pvBits);
  descriptor->pvScan0 = nullptr;
  descriptor->cjBits = 0;
}

// The part of `rectangle` (the whole surface when null) that a conversion
// reads: its edges ordered and cut to the surface; false when empty.
bool CutRectangle(const SurfaceRows& in, const RECTL* rectangle, RECTL* cut) {
  LONG left = 0, top = 0, right = in.width, bottom = in.height;
  if (rectangle != nullptr) {
    // Edges may come in either order: left 10 and right 2 on a surface 8 wide give 2 to 8.
    left = std::max<LONG>(std::min(rectangle->left, rectangle->right), 0);
    right = std::min<LONG>(std::max(rectangle->left, rectangle->right), in.width);
    top = std::max<LONG>(std::min(rectangle->top, rectangle->bottom), 0);
    bottom = std::min<LONG>(std::max(rectangle->top, rectangle->bottom), in.height);
  }
  if (left >= right || top >= bottom) return false;
  *cut = RECTL{left, top, right, bottom};
  return true;
}

}  // namespace

// The view shares the source's pixel buffer, so it must not be freed and lasts only as long as
// those pixels do.
bool ViewSurfaceFormat(const SURFOBJ* source, SURFOBJ* view, RECTL* rectangle, bool swapRedBlue) {
  SurfaceRows in;
  RECTL cut{};
  if (source == nullptr || view == nullptr ||
      (source->iBitmapFormat != BMF_8BPP && source->iBitmapFormat != BMF_24BPP) ||
      !CappedSurfaceRows(source, &in) || !CutRectangle(in, rectangle, &cut)) {
    return false;
  }
  // A second swap of a view undoes its pending one.
  bool pending = (source->fjBitmap & kBmfRedBlueSwapPending) != 0;
  if (swapRedBlue && source->iBitmapFormat == BMF_24BPP) pending = !pending;
  *view = *source;
  view->fjBitmap = USHORT(pending ? source->fjBitmap | kBmfRedBlueSwapPending
                                  : source->fjBitmap & ~kBmfRedBlueSwapPending);
  if (rectangle != nullptr) *rectangle = cut;
  return true;
}

// The pending-swap flag of a view is not looked at here; the caller has to account for it in
// `swapRedBlue`.
bool ConvertSurfaceFormat(SURFOBJ* source, SURFOBJ* colour, SURFOBJ* alpha, RECTL* rectangle,
                          bool swapRedBlue, RowOrder order) {
  SurfaceRows in;
  if (source == nullptr || colour == nullptr || alpha == colour || alpha == source ||
      !CappedSurfaceRows(source, &in)) {
    return false;
  }
  const ULONG format = source->iBitmapFormat;
  if (format != BMF_8BPP && format != BMF_24BPP && format != BMF_32BPP &&
      format != BMF_GRAYALPHA) {
    return false;
  }
  RECTL cut{};
  if (!CutRectangle(in, rectangle, &cut)) return false;
  const LONG left = cut.left, top = cut.top;
  const LONG width = cut.right - cut.left, height = cut.bottom - cut.top;

  const bool splitAlpha = alpha != nullptr && (format == BMF_32BPP || format == BMF_GRAYALPHA);
  ULONG outFormat = BMF_8BPP;
  if (format == BMF_32BPP) outFormat = splitAlpha ? BMF_24BPP : BMF_32BPP;
  if (format == BMF_24BPP) outFormat = BMF_24BPP;
  if (format == BMF_GRAYALPHA && !splitAlpha) outFormat = BMF_GRAYALPHA;
  const bool sourceTopDown = in.step > 0;
  const bool topDown = order == RowOrder::kKeep ? sourceTopDown : order == RowOrder::kTopDown;

  // In place, turning the row order or widening the rows would overwrite pixels not yet read.
  // Going from 32 to 24 bits with 10 pixels shrinks the row from 40 to 32 bytes and passes.
  const bool inPlace = colour == source;
  if (inPlace && (topDown != sourceTopDown ||
                  uint64_t(SurfaceStride(outFormat, width)) > in.Stride())) {
    return false;
  }
  OutputPlane out, plane;
  if (!PrepareOutput(colour, outFormat, width, height, topDown, &out)) return false;
  if (inPlace && out.fresh) {
    Discard(&out);
    return false;
  }
  if (splitAlpha && !PrepareOutput(alpha, BMF_8BPP, width, height, topDown, &plane)) {
    Discard(&out);
    return false;
  }

  // Rows in the output's buffer order, pixels left to right: in place, every
  // write then lands at or before the bytes still to be read.
  const uint32_t inBytes = in.bytesPerPixel, outBytes = out.rows.bytesPerPixel;
  uint64_t alphaSum = 0, clearSum = 0;
  for (LONG i = 0; i < height; ++i) {
    // Bottom-up, the last image row lies lowest in the buffer and is therefore converted first.
    const LONG y = topDown ? i : height - 1 - i;
    const BYTE* from = in.Row(top + y) + uint64_t(left) * inBytes;
    BYTE* to = out.rows.Row(y);
    BYTE* alphaTo = splitAlpha ? plane.rows.Row(y) : nullptr;
    for (LONG x = 0; x < width; ++x, from += inBytes, to += outBytes) {
      // The pixel is lifted out whole before a byte is written, because in place `to` can overlap
      // `from`.
      BYTE p[4] = {from[0], 0, 0, 0};
      for (uint32_t b = 1; b < inBytes; ++b) p[b] = from[b];
      if (swapRedBlue && inBytes >= 3) std::swap(p[0], p[2]);
      if (splitAlpha) {
        const BYTE a = p[inBytes - 1];
        alphaTo[x] = a;
        // The sums reveal uniform alpha: alphaSum stays 0 when every byte is 0, clearSum when
        // every byte is 255. Bytes 255 and 254 give 509 and 1, so that plane is kept.
        alphaSum += a;
        clearSum += 255u - a;
      }
      for (uint32_t b = 0; b < outBytes; ++b) to[b] = p[b];
    }
  }

  Install(out, colour);
  if (alpha != nullptr && alpha != colour) {
    if (splitAlpha && !(format == BMF_32BPP && (alphaSum == 0 || clearSum == 0))) {
      Install(plane, alpha);
    } else {
      // No transparency: no plane.
      Discard(&plane);
      // Discard has freed a fresh plane; one that reused alpha's own buffer is freed here, through
      // the descriptor.
      Empty(alpha);
    }
  }
  if (rectangle != nullptr) *rectangle = RECTL{0, 0, width, height};
  return true;
}

bool ReduceToGray(SURFOBJ* surface) {
  if (surface == nullptr || surface->pvScan0 == nullptr) return false;
  const ULONG format = surface->iBitmapFormat;
  if (format != BMF_24BPP && format != BMF_32BPP) return true;
  SurfaceRows rows;
  if (!CappedSurfaceRows(surface, &rows)) return false;
  const ULONG grayFormat = format == BMF_24BPP ? BMF_8BPP : BMF_GRAYALPHA;
  // The rows move to the new row step when it is no wider than the old.
  const uint64_t oldStride = rows.Stride();
  const uint64_t padded = SurfaceStride(grayFormat, rows.width);
  // The smaller step keeps each row's target at or below its source, walking up from the lowest
  // address in either row order. A 24-bit row of 5 pixels goes from 16 bytes to 8.
  const uint64_t stride = padded <= oldStride ? padded : oldStride;
  BYTE* const lowest = rows.Lowest();
  const uint32_t inBytes = rows.bytesPerPixel;
  for (LONG k = 0; k < rows.height; ++k) {
    const BYTE* from = lowest + k * oldStride;
    BYTE* to = lowest + k * stride;
    for (LONG x = 0; x < rows.width; ++x, from += inBytes) {
      // The weighted sum is truncated: white gives 255, pure red 7650 / 100 = 76.
      const unsigned blue = from[0], green = from[1], red = from[2];
      const BYTE a = inBytes == 4 ? from[3] : 0;
      *to++ = BYTE((30 * red + 59 * green + 11 * blue) / 100);
      if (inBytes == 4) *to++ = a;
    }
  }
  const bool topDown = rows.step > 0;
  surface->iBitmapFormat = grayFormat;
  surface->lDelta = topDown ? LONG(stride) : -LONG(stride);
  surface->pvScan0 = topDown ? lowest : lowest + stride * (rows.height - 1);
  // The count runs from pvBits, so a gap below the lowest row stays included.
  surface->cjBits = ULONG(uint64_t(lowest - static_cast<BYTE*>(surface->pvBits)) +
                          stride * rows.height);
  return true;
}

// Pixels are matched by image row, so the three surfaces may differ in row order. A 32-bit
// `colour` may be `result` itself, since each pixel then lands on its own place.
bool MergeAlphaPlane(SURFOBJ* result, const SURFOBJ* colour, const SURFOBJ* alpha) {
  SurfaceRows out, in, plane;
  if (result == nullptr || colour == nullptr || alpha == nullptr ||
      result->iBitmapFormat != BMF_32BPP || alpha->iBitmapFormat != BMF_8BPP ||
      (colour->iBitmapFormat != BMF_24BPP && colour->iBitmapFormat != BMF_32BPP) ||
      !CappedSurfaceRows(result, &out) || !CappedSurfaceRows(colour, &in) ||
      !CappedSurfaceRows(alpha, &plane) || in.width != out.width || in.height != out.height ||
      plane.width != out.width || plane.height != out.height) {
    return false;
  }
  for (LONG y = 0; y < out.height; ++y) {
    const BYTE* from = in.Row(y);
    const BYTE* a = plane.Row(y);
    BYTE* to = out.Row(y);
    for (LONG x = 0; x < out.width; ++x, from += in.bytesPerPixel, to += 4) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      to[3] = a[x];
    }
  }
  return true;
}

}  // namespace imaging
