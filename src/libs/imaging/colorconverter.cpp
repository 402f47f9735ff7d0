/*
 * Runs each pixel of a surface through a grid interpolator built from one of the two built-in
 * tables. TransformSurface checks the request, has Prepare build or reuse the interpolator and its
 * cache, then hands the rows to the in-place loop or to the CMYK loop. Interpolator, cache and
 * type belong together and are replaced together when another table is asked for. They change
 * without a lock, so one converter serves one thread at a time; only the pixel counter is atomic.
 */
#include "libs/imaging/colorconverter.h"

#include <atomic>

#include "libs/imaging/builtincolortables.h"
#include "libs/imaging/createinterpolator.h"
#include "libs/imaging/imagesize.h"
#include "libs/imaging/photoimage.h"
#include "shared/memory/memory.h"

namespace imaging {

namespace {
// Lies above the 24 colour bits, so a zero-filled cache entry matches no pixel, not even black,
// whose key is 0x01000000.
constexpr uint32_t kFilledEntry = 0x01000000;
std::atomic<uint64_t> g_pixelsTransformed{0};
constexpr int kImageKindHostConversion = 1;
}  // namespace

ColorConverter::~ColorConverter() { ReleaseTransform(); }

void ColorConverter::ReleaseTransform() {
  DeleteOwnedObject(&transform_);
  FreeAndNull(&cache_);
  type_ = -1;
}

bool ColorConverter::Prepare(int type) {
  // Cached results hold for one table only, so a change of type drops them with the interpolator.
  if (type != type_) ReleaseTransform();
  if (transform_ == nullptr) {
    const ColorTableDescriptor& table = kColorTableDescriptors[type];
    transform_ = CreateInterpolator(table.bytes, table.grid, table.inputDimensions,
                                    table.tableParameter, table.outputPlanes, "k2_radial");
    const size_t bytes = sizeof(CacheEntry) * kCacheEntries;
    cache_ = static_cast<CacheEntry*>(ZeroFillBlock(TrackedMalloc(bytes), bytes));
    if (transform_ == nullptr || cache_ == nullptr) {
      ReleaseTransform();
      return false;
    }
    // Set only once both allocations exist; after a failure it stays -1 and the next call builds
    // again.
    type_ = type;
  }
  return transform_->IsOk();
}

bool ColorConverter::TransformInPlace(SURFOBJ* surface) {
  SurfaceRows rows;
  if (transform_->inputDimensions() != 3 || !CappedSurfaceRows(surface, &rows)) return false;
  for (LONG y = 0; y < rows.height; ++y) {
    BYTE* pixel = rows.Row(y);
    for (LONG x = 0; x < rows.width; ++x, pixel += rows.bytesPerPixel) {
      const uint32_t key = kFilledEntry | pixel[0] | (uint32_t(pixel[1]) << 8) |
                           (uint32_t(pixel[2]) << 16);
      // The high four bits of each byte form the 12-bit slot: bytes 0x12, 0x34, 0x56 give slot
      // 0x135 and key 0x01563412. Colours that share a slot replace one another, and the full key
      // tells them apart.
      CacheEntry& entry =
          cache_[((pixel[0] >> 4) << 8) | ((pixel[1] >> 4) << 4) | (pixel[2] >> 4)];
      if (entry.key != key) {
        uint8_t result[3];
        // A failure here leaves the pixels before this one already converted.
        if (!transform_->Transform8(pixel, result)) return false;
        entry.key = key;
        entry.result = result[0] | (uint32_t(result[1]) << 8) | (uint32_t(result[2]) << 16);
      }
      pixel[0] = BYTE(entry.result);
      pixel[1] = BYTE(entry.result >> 8);
      pixel[2] = BYTE(entry.result >> 16);
    }
    g_pixelsTransformed.fetch_add(uint64_t(rows.width), std::memory_order_relaxed);
  }
  return true;
}

bool ColorConverter::TransformCmyk(SURFOBJ* surface, SURFOBJ* output) {
  SurfaceRows in, out;
  if (transform_->inputDimensions() != 4 || output == nullptr ||
      output->iBitmapFormat != BMF_24BPP || !CappedSurfaceRows(surface, &in) ||
      !CappedSurfaceRows(output, &out) || in.width != out.width || in.height != out.height) {
    return false;
  }
  for (LONG y = 0; y < in.height; ++y) {
    const BYTE* from = in.Row(y);
    BYTE* to = out.Row(y);
    for (LONG x = 0; x < in.width; ++x, from += 4, to += 3) {
      // A stored 255 becomes ink 0, and a stored 0 becomes ink 255.
      const uint8_t inks[4] = {uint8_t(~from[0]), uint8_t(~from[1]), uint8_t(~from[2]),
                               uint8_t(~from[3])};
      if (!transform_->Transform8(inks, to)) return false;
    }
    g_pixelsTransformed.fetch_add(uint64_t(in.width), std::memory_order_relaxed);
  }
  return true;
}

int ColorConverter::TransformSurface(int type, SURFOBJ* surface, SURFOBJ* output, bool inPlace) {
  if (surface == nullptr || (type != kPhotoColorTable && type != kCmykColorTable) ||
      (surface->iBitmapFormat != BMF_24BPP && surface->iBitmapFormat != BMF_32BPP) ||
      (surface->sizlBitmap.cx == 1 && surface->sizlBitmap.cy == 1)) {
    return 0;
  }
  if (!Prepare(type)) return 0;
  // The format picks the loop, and each loop checks the table's input count. A 24-bit surface with
  // the CMYK table therefore ends in the in-place loop, which refuses four inputs, and the call
  // returns 0.
  const bool cached = surface->iBitmapFormat == BMF_24BPP || inPlace;
  return (cached ? TransformInPlace(surface) : TransformCmyk(surface, output)) ? 1 : 0;
}

int ColorConverter::EnhancePhotoColors(SURFOBJ* surface, int tableChoice, int photoClass,
                                       int imageKind) {
  if (surface == nullptr || imageKind != kImageKindHostConversion ||
      tableChoice != kPhotoColorTable || photoClass != kPhotoImage) {
    return 0;
  }
  // A 32-bit photo needs the in-place flag, or it would go to the CMYK loop and be refused.
  return TransformSurface(kPhotoColorTable, surface, surface,
                          surface->iBitmapFormat == BMF_32BPP);
}

}  // namespace imaging

namespace imaging_testing {

uint64_t ColorPixelsTransformed() {
  return imaging::g_pixelsTransformed.load(std::memory_order_relaxed);
}

}  // namespace imaging_testing
