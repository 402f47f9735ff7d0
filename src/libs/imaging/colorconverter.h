// Applies the built-in colour tables to surfaces: the photo colour
// enhancement of 24- and 32-bit photos in place, and CMYK pixels of a
// decoded JPEG into 24-bit RGB.  The transformation of the last table used
// is kept, with a cache of recent pixels.
#pragma once

#include <cstdint>

#include "libs/imaging/colortransformation.h"
#include "platform/gdi/winddi.h"

namespace imaging {

class ColorConverter {
 public:
  // 4,096 entries of an 8-byte pair (pixel key, result): 32 KB.
  static constexpr int kCacheEntries = 4096;

  ColorConverter() = default;
  ColorConverter(const ColorConverter&) = delete;
  ColorConverter& operator=(const ColorConverter&) = delete;
  virtual ~ColorConverter();

  // Table 0 (kPhotoColorTable): the three colour bytes of each pixel of a
  // 24- or 32-bit surface are transformed in place (the fourth byte stays);
  // `output` is not used.  Table 1 (kCmykColorTable): the inverted bytes of
  // each 32-bit pixel are ink amounts, transformed into the 24-bit pixels
  // of `output`, a surface of the same size (not in place).  A 1 x 1
  // surface is left alone.  1 when transformed, else 0.
  int TransformSurface(int type, SURFOBJ* surface, SURFOBJ* output, bool inPlace);
  // The sRGB photo conversion: only for image kind 1, table choice 0 and
  // photo class 1, table 0 in place.  1 when converted, else 0.
  int EnhancePhotoColors(SURFOBJ* surface, int tableChoice, int photoClass, int imageKind);
  void ReleaseTransform();

 private:
  struct CacheEntry {
    uint32_t key;  // the pixel's three bytes, with bit 24 set once filled
    uint32_t result;
  };
  static_assert(sizeof(CacheEntry) == 8);

  bool Prepare(int type);
  bool TransformInPlace(SURFOBJ* surface);
  bool TransformCmyk(SURFOBJ* surface, SURFOBJ* output);

  ColorTransformation* transform_ = nullptr;
  int type_ = -1;
  CacheEntry* cache_ = nullptr;
};

}  // namespace imaging

namespace imaging_testing {

// Pixels transformed through either table since the process started.
uint64_t ColorPixelsTransformed();

}  // namespace imaging_testing
