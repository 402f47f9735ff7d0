// Deterministic example rasters for the sample jobs: the same description
// gives the same pixels on every machine, so example output never depends on
// downloaded pictures.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

enum class RasterKind {
  kPhoto,    // smooth colour fields with fine grain, as a photograph has
  kGraphic,  // flat shapes on a transparent background, soft edges in alpha
  kLineArt,  // black lines and text-like strokes on white
  kGray,     // a grey ramp
};

struct RasterRecipe {
  RasterKind kind = RasterKind::kPhoto;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t seed = 1;
};

// Pixels top-down, four bytes each: blue, green, red, alpha.
struct Raster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool hasAlpha = false;  // some pixel is not fully opaque
  std::vector<std::uint8_t> bgra;
};

Raster GenerateRaster(const RasterRecipe& recipe);

}  // namespace host
