// Small surfaces for the surface-helper tests: made from pixel bytes given
// top row first, read back the same way, and all deleted by the end of each
// test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "libs/imaging/imagesize.h"
#include "libs/imaging/surfacehelpers.h"
#include "platform/gdi/gdi_testing.h"

namespace surface_fixture {

using Bytes = std::vector<BYTE>;

inline uint32_t PixelBytes(ULONG format) { return uint32_t(imaging::SurfaceFormatBits(format) / 8); }

// A surface whose rows, top first, hold `pixels` (width x bytes per pixel
// each, no padding).
inline SURFOBJ* Make(ULONG format, LONG width, LONG height, const Bytes& pixels,
                     bool topDown = true) {
  SURFOBJ* s = imaging::CreateSurface(nullptr, width, height, 0, format,
                                      topDown ? BMF_TOPDOWN : 0, nullptr);
  if (s == nullptr) return nullptr;
  const size_t row = size_t(width) * PixelBytes(format);
  EXPECT_EQ(pixels.size(), row * height);
  for (LONG y = 0; y < height && (y + 1) * row <= pixels.size(); ++y) {
    std::memcpy(static_cast<BYTE*>(s->pvScan0) + y * s->lDelta, pixels.data() + y * row, row);
  }
  return s;
}

// `bytes` bytes of each row, top first.
inline Bytes Rows(const SURFOBJ* s, size_t bytes) {
  Bytes out;
  for (LONG y = 0; y < s->sizlBitmap.cy; ++y) {
    const BYTE* row = static_cast<const BYTE*>(s->pvScan0) + y * s->lDelta;
    out.insert(out.end(), row, row + bytes);
  }
  return out;
}

// The pixels of each row, top first.
inline Bytes Pixels(const SURFOBJ* s) {
  return Rows(s, size_t(s->sizlBitmap.cx) * PixelBytes(s->iBitmapFormat));
}

// Every test ends with no engine surface alive.
class SurfaceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    gdi_testing::FailStretchBlts(0);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 0u);
  }
};

}  // namespace surface_fixture
