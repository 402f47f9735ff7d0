// Image arithmetic in 64 bits with one cap.  Every byte count, stride and
// pixel count of the image pipeline is computed here, so that a huge or
// hostile size is refused in one place instead of wrapping somewhere.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/gdi/winddi.h"

namespace imaging {

// The largest byte count (and pixel count) that any image block may have:
// it fits a signed 32-bit stride times height and a 32-bit byte count.
constexpr uint64_t kImageByteCap = 0x7FFFFFFFull;

// The product of the factors when it is at most kImageByteCap; false (and
// *out untouched) when it is larger or any factor is larger.
constexpr bool CappedProduct(std::initializer_list<uint64_t> factors, uint64_t* out) {
  uint64_t product = 1;
  for (uint64_t f : factors) {
    if (f > kImageByteCap) return false;
    product *= f;  // both sides <= 2^31, so this cannot wrap
    if (product > kImageByteCap) return false;
  }
  *out = product;
  return true;
}

// Bytes of a row of `width` pixels at `bitsPerPixel`, rounded up to whole
// bytes and then to a multiple of `alignment` bytes (1, 2, 4, ...).
constexpr bool CappedRowBytes(uint64_t width, uint64_t bitsPerPixel, uint64_t alignment,
                              uint64_t* out) {
  uint64_t bits = 0;
  if (alignment == 0 || !CappedProduct({width, bitsPerPixel}, &bits)) return false;
  uint64_t bytes = (bits + 7) / 8;
  bytes = (bytes + alignment - 1) / alignment * alignment;
  if (bytes > kImageByteCap) return false;
  *out = bytes;
  return true;
}

// Bits per pixel of a raster surface format (1, 4, 8, 16, 24, 32, and 16
// for the pipeline's grey-with-alpha format); 0 for any other format.
constexpr uint64_t SurfaceFormatBits(uint64_t format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    case BMF_GRAYALPHA: return 16;
    default: return 0;
  }
}

// The row step of a surface: `width` pixels of `format`, padded to 4 bytes.
// False for a format without pixels or a row beyond the cap.
constexpr bool CappedSurfaceStride(uint64_t format, uint64_t width, uint64_t* out) {
  uint64_t bits = SurfaceFormatBits(format);
  return bits != 0 && CappedRowBytes(width, bits, 4, out);
}

// Where the rows of a surface of whole-byte pixels lie: row y (0 = top)
// begins at first + y * step and holds width * bytesPerPixel bytes.
struct SurfaceRows {
  BYTE* first = nullptr;
  int64_t step = 0;
  LONG width = 0;
  LONG height = 0;
  uint32_t bytesPerPixel = 0;

  BYTE* Row(int64_t y) const { return first + y * step; }
  // The row that lies first in the buffer (the bottom one when step < 0).
  BYTE* Lowest() const { return step < 0 ? Row(height - 1) : first; }
  uint64_t Stride() const { return step < 0 ? uint64_t(-step) : uint64_t(step); }
};

// Every row of `surface`, `rowBytes` bytes from pvScan0 and lDelta apart,
// lies within its bits (pvBits, cjBits).
inline bool RowsWithinBits(const SURFOBJ* surface, uint64_t rowBytes) {
  if (surface == nullptr || surface->pvScan0 == nullptr || surface->pvBits == nullptr) return false;
  const LONG height = surface->sizlBitmap.cy;
  if (height <= 0) return false;
  const int64_t step = surface->lDelta;
  const uint64_t stride = step < 0 ? uint64_t(-step) : uint64_t(step);
  uint64_t span = 0;
  if (stride < rowBytes || !CappedProduct({stride, uint64_t(height - 1)}, &span)) return false;
  // The lowest and the highest row both lie within the bits.
  const uintptr_t start = reinterpret_cast<uintptr_t>(surface->pvBits);
  const uintptr_t scan0 = reinterpret_cast<uintptr_t>(surface->pvScan0);
  if (scan0 < start || (step < 0 && scan0 - start < span)) return false;
  const uint64_t lowestOffset = (step < 0 ? scan0 - span : scan0) - start;
  return lowestOffset + span + rowBytes <= surface->cjBits;
}

// The rows of `surface` when it has pixels of 8, 16, 24 or 32 bits and
// every row lies within its bits (pvBits, cjBits); false otherwise.
inline bool CappedSurfaceRows(const SURFOBJ* surface, SurfaceRows* rows) {
  if (surface == nullptr) return false;
  const uint64_t bits = SurfaceFormatBits(surface->iBitmapFormat);
  const LONG width = surface->sizlBitmap.cx, height = surface->sizlBitmap.cy;
  if (bits < 8 || bits % 8 != 0 || width <= 0 || height <= 0) return false;
  uint64_t rowBytes = 0;
  if (!CappedRowBytes(uint64_t(width), bits, 1, &rowBytes) || !RowsWithinBits(surface, rowBytes))
    return false;
  const int64_t step = surface->lDelta;
  rows->first = static_cast<BYTE*>(surface->pvScan0);
  rows->step = step;
  rows->width = width;
  rows->height = height;
  rows->bytesPerPixel = uint32_t(bits / 8);
  return true;
}

}  // namespace imaging
