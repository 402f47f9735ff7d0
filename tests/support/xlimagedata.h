// Decoder of one image of a PCL XL stream for end-to-end tests: its size,
// colour space and the pixels of all its ReadImage blocks, uncompressed,
// delta-row (through the strict decoder) or JPEG (through libjpeg), so that
// a test compares what reached the page with its source pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/pclxlreader.h"

namespace xlimage {

struct Image {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0, height = 0;
  int components = 0;               // 1 grey, 3 RGB
  std::vector<std::uint8_t> pixels;  // rows top-down, width * components bytes each

  const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * components];
  }
};

// The `index`-th image (BeginImage) of the job, 8 bits a component.
Image Decode(const pclxl::Job& job, size_t index);

}  // namespace xlimage
