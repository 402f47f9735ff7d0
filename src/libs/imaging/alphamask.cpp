/*
 * Turns an 8-bit alpha plane into a 1-bit opacity mask in the same memory. MakeMaskFromAlpha has
 * ErrorDiffuseToBinary reduce each byte to 0 or 1, inverts the result, lets PackBytesToBits
 * squeeze eight bytes into one, and then rewrites the surface's description to match. Mind the
 * differing results: the first two answer 0 for success, while the packer answers the packed size
 * and 0 for failure.
 */
#include "libs/imaging/alphamask.h"

#include <cstring>
#include <utility>

#include "libs/imaging/imagesize.h"
#include "libs/imaging/surfacehelpers.h"
#include "shared/memory/memory.h"

namespace imaging {

// Floyd-Steinberg diffusion: the rounding error goes on in sixteenths, 7 ahead, 3, 5 and 1 to the
// row below. Bright values become 0 and dark ones 1. At threshold 128 a value of 200 is stored as
// 0 with error 200 - 255 = -55, of which about -24 goes to the next pixel.
int ErrorDiffuseToBinary(SURFOBJ* plane, bool serpentine, int threshold) {
  SurfaceRows rows;
  if (plane == nullptr || plane->iBitmapFormat != BMF_8BPP || !CappedSurfaceRows(plane, &rows)) {
    return 1;
  }
  // Two rows of carried errors with a guard cell at each end.
  uint64_t cells = 0;
  if (!CappedProduct({uint64_t(rows.width) + 2, 2, sizeof(float)}, &cells)) return 1;
  float* errors = static_cast<float*>(ZeroFillBlock(TrackedMalloc(cells), cells));
  if (errors == nullptr) return 1;
  float* current = errors;
  float* next = errors + rows.width + 2;
  for (LONG y = 0; y < rows.height; ++y) {
    BYTE* row = rows.Row(y);
    // Odd rows run right to left, which breaks up the slanted patterns of a single direction; dir
    // mirrors the weights to match.
    const bool backwards = serpentine && (y % 2) == 1;
    const int dir = backwards ? -1 : 1;
    for (LONG i = 0; i < rows.width; ++i) {
      const LONG x = backwards ? rows.width - 1 - i : i;
      // The +1 skips the guard cell, so errors pushed past either edge land in a guard and are
      // ignored.
      const float value = float(row[x]) + current[x + 1];
      float error;
      if (value >= float(threshold)) {
        row[x] = 0;
        error = value - 255.0f;
      } else {
        row[x] = 1;
        error = value;
      }
      current[x + 1 + dir] += error * 7.0f / 16.0f;
      next[x + 1 - dir] += error * 3.0f / 16.0f;
      next[x + 1] += error * 5.0f / 16.0f;
      next[x + 1 + dir] += error * 1.0f / 16.0f;
    }
    std::swap(current, next);
    // After the swap this row holds errors already used, which must not leak into the row after
    // next.
    std::memset(next, 0, sizeof(float) * (rows.width + 2));
  }
  TrackedFree(errors);
  return 0;
}

// Returns the packed size in bytes, or 0 on failure. If *bits is null it allocates one and a half
// times that size, filled with 0xFF, and the caller owns the block; otherwise it writes into the
// given buffer, which may be the source itself.
ULONG PackBytesToBits(const BYTE* bytes, BYTE** bits, BYTE** rowAddresses, LONG width,
                      LONG height) {
  const uint64_t sourceStride = SurfaceStride(BMF_8BPP, width);
  const uint64_t packedStride = SurfaceStride(BMF_1BPP, width);
  uint64_t packed = 0, room = 0;
  if (bytes == nullptr || bits == nullptr || width <= 0 || height <= 0 || sourceStride == 0 ||
      !CappedProduct({packedStride, uint64_t(height)}, &packed) ||
      !CappedProduct({packed, 3}, &room)) {
    return 0;
  }
  if (*bits == nullptr) {
    room /= 2;
    *bits = static_cast<BYTE*>(TrackedMalloc(room));
    if (*bits == nullptr) return 0;
    std::memset(*bits, 0xFF, room);
  }
  // Row by row and byte by byte upwards: in place, each packed byte lands
  // at or before the bytes it is read from.
  for (LONG k = 0; k < height; ++k) {
    const BYTE* from = bytes + k * sourceStride;
    BYTE* to = *bits + k * packedStride;
    LONG x = 0;
    uint64_t written = 0;
    while (x < width) {
      BYTE value = 0;
      // The leftmost pixel takes the highest bit, and only bit 0 of each byte counts: 1, 0, 1
      // packs to 0xA0.
      for (int b = 0; b < 8 && x < width; ++b, ++x) value |= BYTE((from[x] & 1) << (7 - b));
      to[written++] = value;
    }
    std::memset(to + written, 0, packedStride - written);
    if (rowAddresses != nullptr) rowAddresses[k] = to;
  }
  return ULONG(packed);
}

// The stride must equal SurfaceStride because the packer steps through the source by that value.
// Packing runs in memory order from the lowest row, so a bottom-up plane stays bottom-up.
int MakeMaskFromAlpha(SURFOBJ* plane) {
  SurfaceRows rows;
  if (plane == nullptr || plane->iBitmapFormat != BMF_8BPP || !CappedSurfaceRows(plane, &rows) ||
      rows.Stride() != SurfaceStride(BMF_8BPP, rows.width)) {
    return 1;
  }
  if (ErrorDiffuseToBinary(plane, true, 128) != 0) return 1;
  // The diffusion marks transparent pixels; the mask marks opaque ones.
  for (LONG y = 0; y < rows.height; ++y) {
    BYTE* row = rows.Row(y);
    for (LONG x = 0; x < rows.width; ++x) row[x] ^= 1;
  }
  BYTE* const lowest = rows.Lowest();
  BYTE* target = lowest;
  const ULONG packed = PackBytesToBits(lowest, &target, nullptr, rows.width, rows.height);
  if (packed == 0) return 1;
  const LONG stride = LONG(SurfaceStride(BMF_1BPP, rows.width));
  const bool topDown = rows.step > 0;
  plane->iBitmapFormat = BMF_1BPP;
  plane->lDelta = topDown ? stride : -stride;
  // The first scan line of a bottom-up plane is the last in memory: with stride 4 and 3 rows it
  // starts 8 bytes above the lowest.
  plane->pvScan0 = topDown ? lowest : lowest + int64_t(stride) * (rows.height - 1);
  // Counted from pvBits, so any gap before the lowest row is included.
  plane->cjBits = ULONG(uint64_t(lowest - static_cast<BYTE*>(plane->pvBits)) + packed);
  return 0;
}

}  // namespace imaging
