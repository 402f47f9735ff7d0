// Bitmaps as GDI hands them to the driver: flattened over white, and in grey
// one byte a pixel for a monochrome device, rows in whole DWORDs.
#include "host/gdibitmap.h"

#include <gtest/gtest.h>

namespace {

host::Raster OneRow(std::vector<std::uint8_t> bgra) {
  host::Raster r;
  r.width = static_cast<std::uint32_t>(bgra.size() / 4);
  r.height = 1;
  r.bgra = std::move(bgra);
  for (size_t i = 3; i < r.bgra.size(); i += 4) r.hasAlpha = r.hasAlpha || r.bgra[i] != 255;
  return r;
}

TEST(GdiBitmap, FlattenedOverWhiteByAlpha) {
  // Transparent black, half-transparent red, opaque green.
  host::Raster r = OneRow({0, 0, 0, 0, 0, 0, 255, 128, 0, 255, 0, 255});
  host::FlattenOverWhite(&r);
  EXPECT_FALSE(r.hasAlpha);
  EXPECT_EQ(r.bgra, (std::vector<std::uint8_t>{255, 255, 255, 255, 127, 127, 255, 255, 0, 255, 0, 255}));
}

TEST(GdiBitmap, GreyRowsArePaddedToDwords) {
  const host::Raster r = OneRow({255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255,
                                 255, 0, 0, 255});
  const host::DeviceBitmap grey = host::MakeDeviceBitmap(r, host::DeviceColors::kGray);
  EXPECT_EQ(grey.bytesPerPixel, 1u);
  EXPECT_EQ(grey.stride, 8u);
  // White, black, then red, green and blue by their weights.
  EXPECT_EQ(std::vector<std::uint8_t>(grey.bits.begin(), grey.bits.end()),
            (std::vector<std::uint8_t>{255, 0, 76, 150, 29, 0, 0, 0}));
  const host::DeviceBitmap colour = host::MakeDeviceBitmap(r, host::DeviceColors::kColor);
  EXPECT_EQ(colour.stride, 16u);
  EXPECT_EQ(colour.bits.size(), 16u);
  EXPECT_EQ(colour.bits[6], 0);
  EXPECT_EQ(colour.bits[8], 255);  // red's red
}

}  // namespace
