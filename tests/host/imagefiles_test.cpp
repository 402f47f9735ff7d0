// Example rasters are the same on every run, and the host's PNG and JPEG
// files read back within their size.
#include "host/imagefiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "host/gdibitmap.h"
#include "host/rastergenerator.h"
#include "tests/support/cmykjpeg.h"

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
  // One within the pixel cap whose few hundred bytes cannot hold its rows
  // (deflate makes at most 1,032 bytes of one) is refused before any pixel
  // memory is taken too.
  std::vector<std::uint8_t> large = png;
  large[16] = 0x00; large[17] = 0x00; large[18] = 0x27; large[19] = 0x10;  // width 10000
  large[20] = 0x00; large[21] = 0x00; large[22] = 0x27; large[23] = 0x10;  // height 10000
  const uLong crc = crc32(0, &large[12], 17);  // over "IHDR" and its 13 bytes
  for (int i = 0; i < 4; ++i) large[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  const std::uint64_t before = host::DecodedPixelBytes();
  const host::DecodeResult refused = host::DecodeImageFile(large);
  EXPECT_FALSE(refused.raster.has_value());
  EXPECT_EQ(refused.error, "PNG: the data cannot fill its 10000 x 10000 image");
  EXPECT_EQ(host::DecodedPixelBytes(), before);
}

// The header alone gives the size and the components; no pixels are taken.
TEST(ImageFiles, HeaderGivesSizeAndComponentsWithoutPixels) {
  const std::vector<std::uint8_t> inks(30 * 20 * 4, 100);
  const struct {
    std::vector<std::uint8_t> file;
    std::uint32_t width, height;
    int components;
  } cases[] = {
      {host::EncodeJpeg(host::GenerateRaster({RasterKind::kPhoto, 50, 20, 3}), 85), 50, 20, 3},
      {testsupport::EncodeCmykJpeg(30, 20, inks, true), 30, 20, 4},
      {host::EncodePng(host::GenerateRaster({RasterKind::kGraphic, 40, 30, 3})), 40, 30, 4},
      {host::EncodePng(host::GenerateRaster({RasterKind::kLineArt, 17, 9, 3})), 17, 9, 3},
  };
  const std::uint64_t before = host::DecodedPixelBytes();
  for (const auto& c : cases) {
    const host::HeaderResult r = host::ReadImageHeader(c.file);
    ASSERT_TRUE(r.header.has_value()) << r.error;
    EXPECT_EQ(r.header->width, c.width);
    EXPECT_EQ(r.header->height, c.height);
    EXPECT_EQ(r.header->components, c.components);
  }
  EXPECT_EQ(host::DecodedPixelBytes(), before);
}

// A JPEG cut anywhere before its image data says that its header is
// incomplete, both when only the header is read and when it is decoded.
TEST(ImageFiles, CutJpegHeaderIsIncomplete) {
  const auto jpeg = host::EncodeJpeg(host::GenerateRaster({RasterKind::kPhoto, 32, 32, 1}), 80);
  size_t scanStart = 0;  // the start-of-scan marker ends the header
  for (size_t i = 2; i + 1 < jpeg.size() && scanStart == 0; ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) scanStart = i;
  }
  ASSERT_GT(scanStart, 100u);
  for (size_t cut = 3; cut < scanStart + 4; ++cut) {
    const std::vector<std::uint8_t> part(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(host::ReadImageHeader(part).error, "JPEG: the header is incomplete") << cut;
    EXPECT_EQ(host::DecodeImageFile(part).error, "JPEG: the header is incomplete") << cut;
  }
}

// A few hundred bytes whose header claims a 4096 x 4096 frame cannot fill
// it: the decode is refused before any pixel memory is taken, so that its
// cost follows the bytes given, not the header's claim.  The same file at
// its own size decodes.
TEST(ImageFiles, AFrameTheDataCannotFillIsRefused) {
  const auto jpeg = host::EncodeJpeg(host::GenerateRaster({RasterKind::kPhoto, 16, 16, 1}), 50);
  ASSERT_LT(jpeg.size(), 1000u);
  ASSERT_TRUE(host::DecodeImageFile(jpeg).raster.has_value());
  std::vector<std::uint8_t> huge = jpeg;
  size_t frame = 0;  // the baseline frame header: FF C0, length, precision, height, width
  for (size_t i = 2; i + 8 < huge.size() && frame == 0; ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) frame = i;
  }
  ASSERT_NE(frame, 0u);
  huge[frame + 5] = 0x10;  // height 4096
  huge[frame + 6] = 0x00;
  huge[frame + 7] = 0x10;  // width 4096
  huge[frame + 8] = 0x00;
  const std::uint64_t before = host::DecodedPixelBytes();
  const host::DecodeResult raster = host::DecodeImageFile(huge);
  EXPECT_FALSE(raster.raster.has_value());
  EXPECT_EQ(raster.error, "JPEG: the data cannot fill its 4096 x 4096 frame");
  const host::DeviceDecodeResult device = host::DecodeJpegToDevice(huge, host::DeviceColors::kColor);
  EXPECT_FALSE(device.bitmap.has_value());
  EXPECT_EQ(device.error, raster.error);
  EXPECT_EQ(host::DecodedPixelBytes(), before);
  // Only the header is read for a file handed over whole: it still tells
  // its size (the plug-in's own query refuses it).
  const host::HeaderResult header = host::ReadImageHeader(huge);
  ASSERT_TRUE(header.header.has_value()) << header.error;
  EXPECT_EQ(header.header->width, 4096u);
}

// CMYK decodes to the light its inks leave, whether the file holds the
// ink amounts or (with an Adobe marker) their inverses.
TEST(ImageFiles, CmykJpegDecodesPlainAndInverted) {
  const std::uint8_t inkOf[4][4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 128}};
  const std::uint8_t bgrOf[4][3] = {{255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {127, 127, 127}};
  constexpr std::uint32_t kSide = 16;
  std::vector<std::uint8_t> inks(4 * kSide * kSide * 4);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < 4 * kSide; ++x) std::memcpy(&inks[(y * 4 * kSide + x) * 4], inkOf[x / kSide], 4);
  }
  for (bool adobe : {false, true}) {
    const auto r = host::DecodeImageFile(testsupport::EncodeCmykJpeg(4 * kSide, kSide, inks, adobe));
    ASSERT_TRUE(r.raster.has_value()) << r.error;
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_FALSE(r.raster->hasAlpha);
    for (int q = 0; q < 4; ++q) {
      const std::uint8_t* px = &r.raster->bgra[((kSide / 2) * 4 * kSide + q * kSide + kSide / 2) * 4];
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c], bgrOf[q][c], 6) << adobe << " " << q << " " << c;
      EXPECT_EQ(px[3], 255);
    }
  }
}

// A JPEG whose image data is cut still decodes, with the library's warning.
TEST(ImageFiles, CutJpegDataDecodesWithAWarning) {
  const auto jpeg = host::EncodeJpeg(host::GenerateRaster({RasterKind::kPhoto, 64, 64, 1}), 80);
  const std::vector<std::uint8_t> part(jpeg.begin(), jpeg.end() - static_cast<std::ptrdiff_t>(jpeg.size() / 3));
  const auto r = host::DecodeImageFile(part);
  ASSERT_TRUE(r.raster.has_value()) << r.error;
  EXPECT_EQ(r.raster->width, 64u);
  ASSERT_FALSE(r.warnings.empty());
  EXPECT_EQ(r.warnings.front(), "Premature end of JPEG file");
}

// A JPEG decoded straight into the device's rows holds what the decoded
// raster made into a device bitmap holds, byte for byte (padding too), for
// colour and grey devices, colour and CMYK files, and a file whose data is
// cut (the rows it does not reach are black, with the library's warning).
TEST(ImageFiles, JpegDecodedIntoDeviceRowsMatchesItsRaster) {
  const auto photo = host::EncodeJpeg(host::GenerateRaster({RasterKind::kPhoto, 67, 45, 5}), 85);
  std::vector<std::uint8_t> inks(13 * 9 * 4);
  for (size_t i = 0; i < inks.size(); ++i) inks[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> cut(photo.begin(), photo.end() - static_cast<std::ptrdiff_t>(photo.size() / 3));
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
  } files[] = {{"photo", photo},
               {"cmyk", testsupport::EncodeCmykJpeg(13, 9, inks, false)},
               {"adobe cmyk", testsupport::EncodeCmykJpeg(13, 9, inks, true)},
               {"cut", cut}};
  for (const auto& f : files) {
    const auto raster = host::DecodeImageFile(f.file);
    ASSERT_TRUE(raster.raster.has_value()) << f.name;
    for (auto colors : {host::DeviceColors::kColor, host::DeviceColors::kGray}) {
      const host::DeviceBitmap expected = host::MakeDeviceBitmap(*raster.raster, colors);
      const auto direct = host::DecodeJpegToDevice(f.file, colors);
      ASSERT_TRUE(direct.bitmap.has_value()) << f.name << ": " << direct.error;
      EXPECT_EQ(direct.width, raster.raster->width) << f.name;
      EXPECT_EQ(direct.height, raster.raster->height) << f.name;
      EXPECT_EQ(direct.bitmap->stride, expected.stride) << f.name;
      EXPECT_EQ(direct.bitmap->bytesPerPixel, expected.bytesPerPixel) << f.name;
      EXPECT_TRUE(direct.bitmap->bits == expected.bits) << f.name;
      EXPECT_EQ(direct.warnings, raster.warnings) << f.name;
    }
  }
  // Damaged and foreign files fail with the raster decoder's text.
  const std::vector<std::uint8_t> header(photo.begin(), photo.begin() + 40);
  EXPECT_EQ(host::DecodeJpegToDevice(header, host::DeviceColors::kColor).error,
            host::DecodeImageFile(header).error);
  EXPECT_FALSE(host::DecodeJpegToDevice(host::EncodePng(host::GenerateRaster({RasterKind::kPhoto, 4, 4, 1})),
                                        host::DeviceColors::kColor)
                   .bitmap.has_value());
}

}  // namespace
