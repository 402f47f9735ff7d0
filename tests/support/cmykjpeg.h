// CMYK JPEG files for tests, written with libjpeg: plain (ink amounts as
// stored, no Adobe marker) or as photo editors write them (an Adobe marker
// and inverted samples, 255 = no ink).
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// `inks` holds cyan, magenta, yellow, black per pixel, rows top-down.
std::vector<std::uint8_t> EncodeCmykJpeg(std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::uint8_t>& inks, bool adobeInverted,
                                         int quality = 95);

}  // namespace testsupport
