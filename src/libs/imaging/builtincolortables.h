// The two built-in colour tables: photo colour enhancement (3 in / 3 out)
// and CMYK to RGB (4 in / 3 out), both on a 17-point grid.  The bytes are
// planar: output plane j holds entries [j x N, (j + 1) x N), N = 17^inputs;
// output bytes are blue, green, red.  The data comes from
// scripts/gen_colortables.py.
#pragma once

#include <cstdint>

namespace imaging {

struct ColorTableDescriptor {
  int32_t grid;
  int32_t inputDimensions;
  int32_t tableParameter;
  int32_t outputPlanes;
  const uint8_t* bytes;
};

constexpr int kPhotoColorTable = 0;  // photo colour enhancement
constexpr int kCmykColorTable = 1;   // CMYK ink amounts to blue, green, red

// Indexed by kPhotoColorTable / kCmykColorTable.
extern const ColorTableDescriptor kColorTableDescriptors[2];

}  // namespace imaging
