// Example rasters are the same on every run, and the host's PNG and JPEG
// files read back within their size.
#include "host/imagefiles.h"

#include <gtest/gtest.h>

#include "host/rastergenerator.h"

namespace {

using host::RasterKind;

TEST(ImageFiles, RastersAreDeterministicAndSeeded) {
  for (RasterKind kind : {RasterKind::kPhoto, RasterKind::kGraphic, RasterKind::kLineArt, RasterKind::kGray}) {
    const host::RasterRecipe recipe{kind, 64, 48, 7};
    const host::Raster a = host::GenerateRaster(recipe);
    EXPECT_EQ(a.bgra.size(), 64u * 48u * 4u);
    EXPECT_EQ(a.bgra, host::GenerateRaster(recipe).bgra);
  }
  EXPECT_NE(host::GenerateRaster({RasterKind::kPhoto, 32, 32, 1}).bgra,
            host::GenerateRaster({RasterKind::kPhoto, 32, 32, 2}).bgra);
  EXPECT_TRUE(host::GenerateRaster({RasterKind::kGraphic, 32, 32, 1}).hasAlpha);
  EXPECT_FALSE(host::GenerateRaster({RasterKind::kPhoto, 32, 32, 1}).hasAlpha);
}

TEST(ImageFiles, PngKeepsPixelsAndAlpha) {
  const host::Raster g = host::GenerateRaster({RasterKind::kGraphic, 40, 30, 3});
  const auto png = host::EncodePng(g);
  ASSERT_EQ(host::SniffImageFile(png), host::FileKind::kPng);
  const auto back = host::DecodeImageFile(png);
  ASSERT_TRUE(back.raster.has_value()) << back.error;
  EXPECT_TRUE(back.raster->hasAlpha);
  EXPECT_EQ(back.raster->bgra, g.bgra);
  const host::Raster opaque = host::GenerateRaster({RasterKind::kLineArt, 17, 9, 3});
  const auto back2 = host::DecodeImageFile(host::EncodePng(opaque));
  ASSERT_TRUE(back2.raster.has_value()) << back2.error;
  EXPECT_FALSE(back2.raster->hasAlpha);
  EXPECT_EQ(back2.raster->bgra, opaque.bgra);
}

TEST(ImageFiles, JpegDecodesToItsSize) {
  const host::Raster p = host::GenerateRaster({RasterKind::kPhoto, 50, 20, 3});
  const auto jpeg = host::EncodeJpeg(p, 85);
  ASSERT_EQ(host::SniffImageFile(jpeg), host::FileKind::kJpeg);
  const auto back = host::DecodeImageFile(jpeg);
  ASSERT_TRUE(back.raster.has_value()) << back.error;
  EXPECT_EQ(back.raster->width, 50u);
  EXPECT_EQ(back.raster->height, 20u);
}

TEST(ImageFiles, DamagedFilesAreRefused) {
  const auto png = host::EncodePng(host::GenerateRaster({RasterKind::kGray, 20, 20, 1}));
  const auto jpeg = host::EncodeJpeg(host::GenerateRaster({RasterKind::kPhoto, 20, 20, 1}), 80);
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {0x89, 'P', 'N', 'G'},
      std::vector<std::uint8_t>(png.begin(), png.begin() + 40),
      std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 10),
      {'G', 'I', 'F', '8', '9', 'a'},
  };
  for (const auto& b : bad) {
    const auto r = host::DecodeImageFile(b);
    EXPECT_FALSE(r.raster.has_value());
    EXPECT_FALSE(r.error.empty());
  }
  // A PNG header that announces a huge image is refused before any pixel
  // memory is taken.
  std::vector<std::uint8_t> huge = png;
  huge[16] = 0x00; huge[17] = 0x01; huge[18] = 0x00; huge[19] = 0x00;  // width 65536
  huge[20] = 0x00; huge[21] = 0x01; huge[22] = 0x00; huge[23] = 0x00;  // height 65536
  EXPECT_FALSE(host::DecodeImageFile(huge).raster.has_value());
}

}  // namespace
