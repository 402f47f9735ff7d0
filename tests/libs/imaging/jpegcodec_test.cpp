/*
 * Checks the JPEG probe, the plain, deblocked and pass-through decoders, and the choice of
 * deblocking settings against files written in memory. Most tests build an image, encode it, wrap
 * the bytes in a pass-through surface, decode into the fixture's `out_`, and compare result code,
 * size and pixels. The result code matters as much as the pixels, because it tells a whole colour
 * JPEG from a raster that has to be used instead. Later tests swap the allocation entry points or
 * read running work counters, to see what a decode does when memory fails or data is cut. Surfaces
 * other than `out_` must be deleted by the test itself, since the teardown expects none alive.
 */
#include "libs/imaging/jpegcodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "codecfixtures.h"
#include "libs/imaging/builtincolortables.h"
#include "libs/imaging/colorconverter.h"
#include "libs/imaging/diagnostics.h"
#include "libs/imaging/surfacehelpers.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/kernel/kernel_testing.h"

namespace {

using namespace imaging;
using namespace codec_fixtures;

using JpegCodecTest = CodecTest;

// Mean absolute difference of the colour bytes of a 24-bit surface from an
// RGB image (the surface holding B, G, R).
double MeanError(const SURFOBJ* s, Image& image) {
  // PixelAt multiplies y by the signed stride, so both walks start at the top row even when the
  // surface is bottom-up. The surface must be at least as large as the image, and the image must
  // not be empty, or the division is by zero.
  double sum = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const BYTE* p = PixelAt(s, x, y, 3);
      const unsigned char* q = image.At(x, y);
      sum += std::abs(p[0] - q[2]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[0]);
    }
  }
  return sum / (3.0 * image.width * image.height);
}

TEST_F(JpegCodecTest, ProbeNeedsACompleteHeader) {
  Image image = TwoBands(32, 16);
  const Bytes jpeg = WriteJpeg(image);
  EXPECT_TRUE(IsDecodableJpeg(jpeg.data(), jpeg.size()));
  EXPECT_FALSE(IsDecodableJpeg(nullptr, jpeg.size()));
  EXPECT_FALSE(IsDecodableJpeg(jpeg.data(), 0));
  // 20 bytes hold the 2-byte start marker and the 18-byte JFIF segment, so this cut falls exactly
  // between two segments, before any frame header.
  EXPECT_FALSE(IsDecodableJpeg(jpeg.data(), 20));
  EXPECT_FALSE(IsDecodableJpeg(jpeg.data(), 200));  // inside the tables
  // Long enough for a header, but without the start-of-image marker.
  const Bytes noise(300, 0x5A);
  EXPECT_FALSE(IsDecodableJpeg(noise.data(), noise.size()));
  // Decodable by the library, though not decoded here.
  for (J_COLOR_SPACE stored : {JCS_RGB, JCS_YCCK}) {
    JpegOptions o;
    if (stored == JCS_YCCK) {
      // The library's writer makes YCCK from four-channel CMYK input only, so the RGB image cannot
      // be used for this case.
      Image cmyk{8, 8, 4, Bytes(8 * 8 * 4, 100)};
      o.input = JCS_CMYK;
      o.stored = JCS_YCCK;
      const Bytes file = WriteJpeg(cmyk, o);
      EXPECT_TRUE(IsDecodableJpeg(file.data(), file.size()));
    } else {
      o.stored = JCS_RGB;
      const Bytes file = WriteJpeg(image, o);
      EXPECT_TRUE(IsDecodableJpeg(file.data(), file.size()));
    }
  }
}

TEST_F(JpegCodecTest, BaselineAndProgressiveDecodeToBgrTopRowFirst) {
  for (bool progressive : {false, true}) {
    Image image = TwoBands(40, 24);
    JpegOptions o;
    o.progressive = progressive;
    Bytes file = WriteJpeg(image, o);
    SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 40, 24);
    ASSERT_EQ(DibProcessor::DecodeJpeg(&jpeg, &out_), kJpegDecodedColour) << progressive;
    ASSERT_NE(out_, nullptr);
    EXPECT_EQ(out_->iBitmapFormat, BMF_24BPP);
    EXPECT_EQ(out_->sizlBitmap.cx, 40);
    EXPECT_EQ(out_->sizlBitmap.cy, 24);
    EXPECT_LT(out_->lDelta, 0);  // bottom-up
    EXPECT_LT(MeanError(out_, image), 6.0) << progressive;
    // Row 2 lies in the red band, which covers rows 0 to 11 of 24. Red was written as 230 and blue
    // as 20, so the limits 180 and 70 leave room for compression loss.
    const BYTE* top = PixelAt(out_, 3, 2, 3);
    EXPECT_GT(top[2], 180);  // red, the third byte
    EXPECT_LT(top[0], 70);
    // Nothing follows the image in this file, so the decode must leave the surface's byte count
    // alone.
    EXPECT_EQ(jpeg.cjBits, file.size());
    DeleteSurface(&out_);
  }
}

TEST_F(JpegCodecTest, GreyDecodesToEqualChannels) {
  Image grey{16, 16, 1, Bytes(256)};
  // Pixel (x, y) gets the value y * 16 + x, so a swapped axis or a flipped image shows up as a
  // wrong value.
  for (int i = 0; i < 256; ++i) grey.pixels[i] = BYTE(i);
  Bytes file = WriteJpeg(grey, StoredAs(JCS_GRAYSCALE, JCS_GRAYSCALE));
  SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 16, 16);
  // Grey answers the raster code even though the file is whole; only the YCbCr files here get the
  // colour code.
  ASSERT_EQ(DibProcessor::DecodeJpeg(&jpeg, &out_), kJpegDecodedRaster);
  EXPECT_EQ(out_->iBitmapFormat, BMF_24BPP);
  const BYTE* p = PixelAt(out_, 5, 9, 3);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
  // 9 * 16 + 5 = 149. Quality 100 still rounds in the transform, hence the tolerance of 3.
  EXPECT_NEAR(p[0], 9 * 16 + 5, 3);
}

// The plain decoder hands out the four ink bytes as a 32-bit surface, while the pass-through entry
// also converts them. The test converts the first result itself and expects the second to match it
// byte for byte.
TEST_F(JpegCodecTest, CmykBecomesRgbThroughTheColourTable) {
  Image cmyk{8, 8, 4, Bytes(8 * 8 * 4)};
  for (size_t i = 0; i < cmyk.pixels.size(); i += 4) {
    cmyk.pixels[i] = 40;
    cmyk.pixels[i + 1] = 200;
    cmyk.pixels[i + 2] = 255;
    cmyk.pixels[i + 3] = 250;
  }
  Bytes file = WriteJpeg(cmyk, StoredAs(JCS_CMYK, JCS_CMYK));
  SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 8, 8);
  ASSERT_EQ(DibProcessor::DecodeJpeg(&jpeg, &out_), kJpegDecodedRaster);
  ASSERT_EQ(out_->iBitmapFormat, BMF_32BPP);
  // The same pixels through the table directly.
  SURFOBJ* expected = CreateSurface(nullptr, 8, 8, 0, BMF_24BPP, 0, nullptr);
  ColorConverter converter;
  ASSERT_EQ(converter.TransformSurface(kCmykColorTable, out_, expected, false), 1);
  // Released only now, because the conversion above reads its ink bytes.
  DeleteSurface(&out_);

  // Asking for artefact reduction must change nothing for CMYK: both settings give the same code
  // and the same pixels.
  for (bool reduction : {false, true}) {
    const RECTL r{0, 0, 8, 8};
    ASSERT_EQ(DecodePassthroughJpeg(&jpeg, &out_, &r, &r, reduction, 300, true),
              kJpegDecodedRaster);
    ASSERT_EQ(out_->iBitmapFormat, BMF_24BPP);
    for (int y = 0; y < 8; ++y) {
      // 24 bytes are the 8 pixels of a row. Comparing row by row through PixelAt keeps the test
      // independent of the stride's sign.
      ASSERT_EQ(0, std::memcmp(PixelAt(out_, 0, y, 3), PixelAt(expected, 0, y, 3), 24));
    }
    DeleteSurface(&out_);
  }
  // The teardown deletes `out_` only, and would count this surface as left alive.
  DeleteSurface(&expected);
}

TEST_F(JpegCodecTest, AFailedCmykConversionFailsTheDecode) {
  // The colour table leaves a 1 x 1 surface alone.
  Image cmyk{1, 1, 4, Bytes{10, 20, 30, 40}};
  Bytes file = WriteJpeg(cmyk, StoredAs(JCS_CMYK, JCS_CMYK));
  SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 1, 1);
  // The JPEG itself is readable here; it is the step from inks to RGB that fails. The 32-bit
  // surface decoded before it must then not reach the caller, so `out_` stays null.
  EXPECT_EQ(DecodePassthroughJpeg(&jpeg, &out_, nullptr, nullptr, false, 300, true),
            kJpegDecodeFailed);
  EXPECT_EQ(out_, nullptr);
}

TEST_F(JpegCodecTest, RgbAndYcckAreNotDecoded) {
  Image image = TwoBands(16, 16);
  JpegOptions rgb;
  rgb.stored = JCS_RGB;
  Bytes file = WriteJpeg(image, rgb);
  SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 16, 16);
  EXPECT_EQ(DibProcessor::DecodeJpeg(&jpeg, &out_), kJpegDecodeFailed);
  // With both rectangles and reduction given, the pass-through entry has what it needs to try the
  // deblocked decoder, and must still refuse.
  const RECTL r{0, 0, 16, 16};
  EXPECT_EQ(DecodePassthroughJpeg(&jpeg, &out_, &r, &r, true, 300, true), kJpegDecodeFailed);
  EXPECT_EQ(out_, nullptr);
}

TEST_F(JpegCodecTest, BytesAfterTheImageAreCutFromTheSurface) {
  Image image = TwoBands(16, 16);
  Bytes file = WriteJpeg(image);
  const size_t length = file.size();
  file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7});
  SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 16, 16);
  ASSERT_EQ(DibProcessor::DecodeJpeg(&jpeg, &out_), kJpegDecodedColour);
  // The decoder lowers the count in the surface object by the 7 added bytes; the vector keeps its
  // full length. Callers therefore see their surface changed by a decode.
  EXPECT_EQ(jpeg.cjBits, length);
  EXPECT_EQ(kernel_testing::DebugOutput(), "~~~***JPEG Warning: Fixing up JPEG length!***~~~\n");
  // The second decode finds nothing to cut.
  kernel_testing::ClearDebugOutput();
  ASSERT_EQ(DibProcessor::DecodeJpeg(&jpeg, &out_), kJpegDecodedColour);
  EXPECT_EQ(jpeg.cjBits, length);
  EXPECT_EQ(kernel_testing::DebugOutput(), "");
}

TEST_F(JpegCodecTest, TruncatedDataLeavesTheRestZero) {
  // Red rows above noise, so that most of the file is image data.
  Image image = TwoBands(64, 64);
  // A fixed seed gives the same noise in each run. The noise starts at byte 64 * 16 * 3 = 3072,
  // the first of row 16, so the top strip of 16 x 16 MCUs stays plain red.
  uint32_t seed = 11;
  for (size_t i = 64 * 16 * 3; i < image.pixels.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    image.pixels[i] = BYTE(seed >> 24);
  }
  const Bytes whole = WriteJpeg(image);
  for (bool deblocked : {false, true}) {
    Bytes file(whole.begin(), whole.begin() + long(whole.size() * 2 / 3));
    SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 64, 64);
    // The fields are image width and height, drawn width and height, resolution and the enabling
    // flag. Equal sizes keep the resolution as given.
    const JpegDeblockSettings settings{64, 64, 64, 64, 300, TRUE};
    // Quality 90 at 300 dpi: the deblocked decoder takes the plain road,
    // so ask for low resolution to get the filter.
    const JpegDeblockSettings filtered{64, 64, 64, 64, 30, TRUE};
    const int result = deblocked ? DibProcessor::DecodeJpegDeblocked(&jpeg, &out_, filtered)
                                 : DibProcessor::DecodeJpegDeblocked(&jpeg, &out_, settings);
    ASSERT_NE(result, kJpegDecodeFailed) << deblocked;
    EXPECT_GT(PixelAt(out_, 4, 4, 3)[2], 150) << deblocked;
    // Row 63 is in the last strip of MCUs, which the shortened file does not reach. Zero bytes
    // there show that the surface is cleared and not left with whatever the memory held.
    const BYTE* last = PixelAt(out_, 0, 63, 3);
    for (int i = 0; i < 64 * 3; ++i) ASSERT_EQ(last[i], 0) << deblocked << " byte " << i;
    DeleteSurface(&out_);
  }
}

// The result codes are not checked, since damage may or may not be fatal. What counts is that each
// call returns and that the teardown finds no surface left.
TEST_F(JpegCodecTest, DamagedFilesFailCleanlyOrDecode) {
  for (bool progressive : {false, true}) {
    Image image = TwoBands(48, 40);
    JpegOptions o;
    o.progressive = progressive;
    const Bytes whole = WriteJpeg(image, o);
    // 30 bytes end inside the headers; the full size less 3 loses the end marker and one byte
    // before it.
    for (size_t cut : {size_t(30), whole.size() / 4, whole.size() / 2, whole.size() - 3}) {
      Bytes file(whole.begin(), whole.begin() + long(cut));
      // Half the image's size in each direction, so the cut files also go through scaling.
      SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 24, 20);
      const RECTL r{0, 0, 48, 40};
      DecodePassthroughJpeg(&jpeg, &out_, &r, &r, progressive, 30, true);
      DeleteSurface(&out_);
    }
    uint32_t seed = 3;
    for (int round = 0; round < 40; ++round) {
      // Each round damages a new copy, so damage does not add up, while the seed runs on and gives
      // other positions each time.
      Bytes file = whole;
      for (int k = 0; k < 6; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // The offset is 200 plus a remainder below size - 200, so it stays inside the file and
        // spares the first 200 bytes. Damage thus lands behind the leading headers, and the
        // decoder gets past its first checks more often.
        file[200 + (seed >> 8) % (file.size() - 200)] ^= BYTE(seed >> 24);
      }
      SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 48, 40);
      const RECTL r{0, 0, 48, 40};
      DecodePassthroughJpeg(&jpeg, &out_, &r, &r, round % 2 == 0, 30, true);
      DeleteSurface(&out_);
    }
  }
  // The library's messages went to the image diagnostics.
  EXPECT_NE(imaging_testing::CapturedDiagnostics(), "");
}

TEST_F(JpegCodecTest, ScaledByTheLibraryThenStretchedToTheSurface) {
  Image image = TwoBands(64, 48);
  Bytes file = WriteJpeg(image);
  struct Case { LONG width, height; };
  // 16 x 12 is exactly a quarter of the image. 25 of 64 is 3.125 eighths, which is no scale of the
  // library, so a stretch has to finish the job. 64 x 48 needs no scaling and 100 x 75 enlarges.
  for (Case k : {Case{16, 12}, Case{25, 19}, Case{64, 48}, Case{100, 75}}) {
    SURFOBJ jpeg = PassThrough(BMF_JPEG, file, k.width, k.height);
    ASSERT_EQ(DibProcessor::DecodeJpeg(&jpeg, &out_), kJpegDecodedColour) << k.width;
    EXPECT_EQ(out_->sizlBitmap.cx, k.width);
    EXPECT_EQ(out_->sizlBitmap.cy, k.height);
    EXPECT_GT(PixelAt(out_, 1, 1, 3)[2], 180);
    // The row before the last is in the blue band, and blue is the first byte. Together with the
    // check above it catches a stretch that turns the image over.
    EXPECT_GT(PixelAt(out_, 1, k.height - 2, 3)[0], 180);
    DeleteSurface(&out_);
  }
  // A failed stretch fails the decode.
  SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 25, 19);
  // The failure is set up for 25 x 19 because that size needs a stretch. The teardown sets the
  // count back to 0 for the next test.
  gdi_testing::FailStretchBlts(1);
  EXPECT_EQ(DibProcessor::DecodeJpeg(&jpeg, &out_), kJpegDecodeFailed);
  EXPECT_EQ(out_, nullptr);
}

TEST_F(JpegCodecTest, DeblockedDecodeOfEverySubsampling) {
  struct Case { int h, v; int width, height; };
  // Most sizes are no multiple of the MCU, so the filter meets padded edges: 37 x 21 at 2 x 2
  // sampling is stored as 3 by 2 MCUs, or 48 x 32. The last two are smaller than one MCU.
  const Case cases[] = {{2, 2, 37, 21}, {2, 1, 30, 17}, {1, 1, 9, 33}, {1, 2, 20, 20},
                        {2, 2, 8, 8},   {2, 2, 1, 1}};
  for (const Case& k : cases) {
    Image image = TwoBands(k.width, k.height);
    JpegOptions o;
    o.quality = 75;
    o.hSampling = k.h;
    o.vSampling = k.v;
    Bytes file = WriteJpeg(image, o);
    SURFOBJ jpeg = PassThrough(BMF_JPEG, file, k.width, k.height);
    // 300 dpi at quality 75: 8 grids.
    const JpegDeblockSettings settings{k.width, k.height, k.width, k.height, 300, TRUE};
    // The raster code shows that the filter ran; a file that takes the plain road would answer the
    // colour code.
    ASSERT_EQ(DibProcessor::DecodeJpegDeblocked(&jpeg, &out_, settings), kJpegDecodedRaster)
        << k.h << "x" << k.v;
    // The size is asserted first because MeanError reads as many pixels as the image has, whatever
    // the surface holds.
    ASSERT_EQ(out_->sizlBitmap.cx, k.width);
    ASSERT_EQ(out_->sizlBitmap.cy, k.height);
    EXPECT_LT(MeanError(out_, image), 12.0) << k.h << "x" << k.v;
    DeleteSurface(&out_);
  }
  // The filter's line went to the image diagnostics.
  EXPECT_NE(imaging_testing::CapturedDiagnostics().find(
                "DEBUG: rowtoggle = 0, rowoffset = 2, rowincr = 2, colincr = 4\n"),
            std::string::npos);
}

TEST_F(JpegCodecTest, DeblockedDecodeIsStretchedAfterwards) {
  Image image = TwoBands(64, 48);
  JpegOptions o;
  o.quality = 75;
  Bytes file = WriteJpeg(image, o);
  SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 20, 15);
  // The settings describe the drawing at its full 64 x 48, so the resolution stays 300 and the
  // filter runs. The smaller size of the surface is met by a stretch of the filtered result.
  const JpegDeblockSettings settings{64, 48, 64, 48, 300, TRUE};
  ASSERT_EQ(DibProcessor::DecodeJpegDeblocked(&jpeg, &out_, settings), kJpegDecodedRaster);
  EXPECT_EQ(out_->sizlBitmap.cx, 20);
  EXPECT_EQ(out_->sizlBitmap.cy, 15);
}

TEST_F(JpegCodecTest, UnfilteredAndOtherSamplingsTakeThePlainDecoder) {
  Image image = TwoBands(40, 16);
  // `deblocked` is the code expected of the deblocked decoder and `passthrough` that of the
  // pass-through entry with reduction on. They differ when no filter applies: the entry still
  // answers the raster code once reduction is asked for.
  struct Case { int quality, h, v; ULONG resolution; int deblocked, passthrough; };
  const Case cases[] = {
      {90, 2, 2, 300, kJpegDecodedColour, kJpegDecodedRaster},  // quality 90: no filter
      {75, 4, 1, 300, kJpegDecodedColour, kJpegDecodedRaster},  // 4:1:1: no filter
      {75, 2, 2, 700, kJpegDecodedColour, kJpegDecodedRaster},  // 576 dpi and above
      {75, 2, 2, 300, kJpegDecodedRaster, kJpegDecodedRaster},
  };
  for (const Case& k : cases) {
    JpegOptions o;
    o.quality = k.quality;
    o.hSampling = k.h;
    o.vSampling = k.v;
    Bytes file = WriteJpeg(image, o);
    SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 40, 16);
    const JpegDeblockSettings settings{40, 16, 40, 16, k.resolution, TRUE};
    EXPECT_EQ(DibProcessor::DecodeJpegDeblocked(&jpeg, &out_, settings), k.deblocked)
        << k.quality << " " << k.h;
    DeleteSurface(&out_);
    const RECTL r{0, 0, 40, 16};
    EXPECT_EQ(DecodePassthroughJpeg(&jpeg, &out_, &r, &r, true, k.resolution, true),
              k.passthrough);
    DeleteSurface(&out_);
    // Without reduction, the filter's conditions play no part and a whole file answers the colour
    // code in all four cases.
    EXPECT_EQ(DecodePassthroughJpeg(&jpeg, &out_, &r, &r, false, k.resolution, true),
              kJpegDecodedColour);
    DeleteSurface(&out_);
    // Reduction is on, but a missing first rectangle gives no scale to work with, and the result
    // is that of the plain decoder.
    EXPECT_EQ(DecodePassthroughJpeg(&jpeg, &out_, nullptr, &r, true, k.resolution, true),
              kJpegDecodedColour);
    DeleteSurface(&out_);
  }
}

TEST_F(JpegCodecTest, DecodeReplacesWhatOutHeld) {
  Image image = TwoBands(8, 8);
  Bytes file = WriteJpeg(image);
  SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 8, 8);
  out_ = CreateSurface(nullptr, 4, 4, 0, BMF_24BPP, 0, nullptr);
  ASSERT_EQ(DibProcessor::DecodeJpeg(&jpeg, &out_), kJpegDecodedColour);
  // One live surface means that the 4 x 4 one was deleted and not just overwritten in `out_`.
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 1u);
  EXPECT_EQ(DibProcessor::DecodeJpeg(nullptr, &out_), kJpegDecodeFailed);
  EXPECT_EQ(DibProcessor::DecodeJpeg(&jpeg, nullptr), kJpegDecodeFailed);
  EXPECT_EQ(DecodePassthroughJpeg(&jpeg, nullptr, nullptr, nullptr, false, 300, true),
            kJpegDecodeFailed);
}

TEST(JpegQualityTest, EstimateTable) {
  struct Case { double s; int quality; };
  // Up to 1.0 the answers are 100 - 50 * s, rounded: 0.5 gives 75, and 0.111 gives 94.45, so 94.
  // The top is held at 99, which is why 0.0 does not give 100. Large values stop at 1.
  const Case cases[] = {{0.0, 99},  {0.02, 99}, {0.5, 75},   {1.0, 50}, {1.0001, 51},
                        {2.0, 25},  {50.78, 1}, {1000.0, 1}, {0.111, 94}};
  for (const Case& k : cases) EXPECT_EQ(EstimateJpegQuality(k.s), k.quality) << k.s;
}

TEST(JpegQualityTest, DeblockSettingsTable) {
  // The quantiser value 18 x s for the quality wanted.
  struct Case { UINT16 dc; int quality; ULONG resolution; int32_t mode, shifts; };
  // Mode 0 filters and -1 does not; `shifts` is the number of grids, 1 when there is no filter.
  // For example 9 / 18 = 0.5 is quality 75: at 300 dpi it lies within 31..80 and gets 8 grids, at
  // 500 dpi it lies outside 26..39 and gets none. The pair 406 and 407 pins the edge between two
  // ranges.
  const Case cases[] = {
      {36, 25, 30, 0, 32},   {3, 92, 30, 0, 32},                       // below 36: always
      {4, 89, 50, 0, 32},    {6, 83, 50, 0, 32},   {7, 81, 50, -1, 1},  // 36..72: q > 81
      {3, 92, 100, 0, 16},   {18, 50, 100, -1, 1}, {2, 94, 100, -1, 1}, // 72..144: 51..92
      {14, 61, 200, 0, 16},  {29, 32, 200, 0, 16}, {30, 30, 200, -1, 1}, {6, 83, 200, -1, 1},
      {9, 75, 300, 0, 8},    {4, 89, 300, -1, 1},  {29, 32, 406, 0, 8},  // 288..407: 31..80
      {24, 38, 407, 0, 4},   {36, 25, 500, -1, 1}, {9, 75, 500, -1, 1},  // 407..576: 26..39
      {24, 38, 576, -1, 1},  {24, 38, 1200, -1, 1},                     // never
  };
  for (const Case& k : cases) {
    // Checked first, so that a change in the estimate is reported as such and not as a wrong
    // choice of grids.
    ASSERT_EQ(EstimateJpegQuality(k.dc / 18.0), k.quality) << k.dc;
    // The structure is filled by hand and never created by the library. It holds just one
    // component whose table number is 0, and a table with only its first entry set.
    jpeg_decompress_struct cinfo{};
    jpeg_component_info component{};
    JQUANT_TBL table{};
    table.quantval[0] = k.dc;
    cinfo.quant_tbl_ptrs[0] = &table;
    cinfo.comp_info = &component;
    cinfo.num_components = 1;
    DeblockParams params;
    InitDeblockParams(&params);
    ChooseDeblockSettings(&params, JpegDeblockSettings{400, 300, 400, 300, k.resolution, TRUE},
                          &cinfo);
    EXPECT_EQ(GetDeblockMode(&params), k.mode) << k.dc << " at " << k.resolution;
    EXPECT_EQ(GetDeblockShiftCount(&params), k.shifts) << k.dc << " at " << k.resolution;
    // Disabled, or a bad table number: no filtering.
    ChooseDeblockSettings(&params, JpegDeblockSettings{400, 300, 400, 300, k.resolution, FALSE},
                          &cinfo);
    // The same `params` may have held mode 0 from the call before, so this also shows that a
    // refusal overwrites an earlier choice.
    EXPECT_EQ(GetDeblockMode(&params), -1);
    // The library has four table slots, 0 to 3, so 7 must be turned down before it is used as an
    // index.
    component.quant_tbl_no = 7;
    ChooseDeblockSettings(&params, JpegDeblockSettings{400, 300, 400, 300, k.resolution, TRUE},
                          &cinfo);
    EXPECT_EQ(GetDeblockMode(&params), -1);
  }
  // The effective resolution follows the scale of the drawing: 600 dpi drawn
  // at twice the size is 300.
  jpeg_decompress_struct cinfo{};
  jpeg_component_info component{};
  JQUANT_TBL table{};
  table.quantval[0] = 9;
  cinfo.quant_tbl_ptrs[0] = &table;
  cinfo.comp_info = &component;
  cinfo.num_components = 1;
  DeblockParams params;
  InitDeblockParams(&params);
  // 100 pixels drawn over 200 halve the resolution: 600 * 100 / 200 = 300, where quality 75 gets 8
  // grids. Unscaled, 600 dpi would get no filter. The negative height is a mirrored drawing, and
  // its sign must not matter.
  ChooseDeblockSettings(&params, JpegDeblockSettings{100, 50, 200, -100, 600, TRUE}, &cinfo);
  EXPECT_EQ(GetDeblockShiftCount(&params), 8);
  // A drawn width of 0 leaves no scale to compute, so the answer is no filtering and not a
  // division by zero.
  ChooseDeblockSettings(&params, JpegDeblockSettings{100, 50, 0, 100, 600, TRUE}, &cinfo);
  EXPECT_EQ(GetDeblockMode(&params), -1);
}

}  // namespace

namespace {

using namespace imaging;
using namespace codec_fixtures;

// Every allocation of the decoders fails in turn: the decode fails or
// succeeds without leaking and without a surface left over.
TEST_F(JpegCodecTest, EachFailedAllocationFailsCleanly) {
  Image image = TwoBands(24, 24);
  JpegOptions o;
  o.quality = 75;
  Bytes file = WriteJpeg(image, o);
  Image cmyk{4, 4, 4, Bytes(64, 90)};
  Bytes cmykFile = WriteJpeg(cmyk, StoredAs(JCS_CMYK, JCS_CMYK));
  for (Bytes* f : {&file, &cmykFile}) {
    for (bool reduction : {false, true}) {
      // The loop has no end condition of its own: `at` grows until a decode makes fewer
      // allocations than that, so each one has failed once.
      for (unsigned at = 1;; ++at) {
        // Built anew for each round, because a decode may change the surface's byte count.
        SURFOBJ jpeg = PassThrough(BMF_JPEG, *f, 12, 12);
        const RECTL r{0, 0, 24, 24};
        int result;
        bool reached;
        {
          // The inner block ends the failing before the checks and the deletion below, which then
          // run with the normal allocation entry points.
          FailingAllocations failing(at);
          result = DecodePassthroughJpeg(&jpeg, &out_, &r, &r, reduction, 300, true);
          reached = FailingAllocations::Reached();
        }
        // A failed allocation need not fail the decode. Success must then come with a proper
        // surface, and failure with none.
        if (result != kJpegDecodeFailed) {
          EXPECT_EQ(out_->iBitmapFormat, BMF_24BPP);
          EXPECT_EQ(out_->sizlBitmap.cx, 12);
        } else {
          EXPECT_EQ(out_, nullptr);
        }
        DeleteSurface(&out_);
        EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 0u);
        if (!reached) break;
        // A limit for the case that the number of allocations grows without end; reaching it fails
        // the test.
        ASSERT_LT(at, 200u);
      }
    }
  }
}

TEST_F(JpegCodecTest, AMarkerLongerThanTheDataEndsIt) {
  Image image = TwoBands(16, 16);
  const Bytes whole = WriteJpeg(image);
  // Start of image, then an application marker claiming 65,533 bytes.
  Bytes file(whole.begin(), whole.begin() + 200);
  const Bytes marker{0xFF, 0xE1, 0xFF, 0xFF, 1, 2, 3};
  // Offset 2 is just behind the start marker. The length field counts its own two bytes, so 0xFFFF
  // claims 65,535 - 2 bytes of content where about 200 are left.
  file.insert(file.begin() + 2, marker.begin(), marker.end());
  EXPECT_FALSE(IsDecodableJpeg(file.data(), file.size()));
  SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 16, 16);
  EXPECT_EQ(DibProcessor::DecodeJpeg(&jpeg, &out_), kJpegDecodeFailed);
}

}  // namespace

namespace {

using namespace imaging;
using namespace codec_fixtures;

// Noise rows of an image: most of the file is image data, so that a file
// cut at a fraction of its bytes holds about that fraction of its rows.
Image Noise(int width, int height, int channels, uint32_t seed) {
  Image image{width, height, channels, Bytes(size_t(width) * height * channels)};
  for (BYTE& b : image.pixels) {
    // `seed` is a copy, so equal arguments give equal images. The top byte is taken because the
    // low bits of such a generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    b = BYTE(seed >> 24);
  }
  return image;
}

// The file with the frame size of its start-of-frame marker replaced.
Bytes WithFrameSize(Bytes file, uint16_t width, uint16_t height) {
  // Steps from segment to segment, starting behind the 2-byte start marker. The bound keeps i + 8,
  // the last byte written, inside the file. The walk relies on the frame header coming before the
  // scan data, which has no segment lengths.
  for (size_t i = 2; i + 9 < file.size();) {
    EXPECT_EQ(file[i], 0xFF);
    const BYTE marker = file[i + 1];
    if (marker >= 0xC0 && marker <= 0xC2) {
      // Behind the marker come two length bytes and one of precision, then height before width,
      // each with its high byte first.
      file[i + 5] = BYTE(height >> 8);
      file[i + 6] = BYTE(height);
      file[i + 7] = BYTE(width >> 8);
      file[i + 8] = BYTE(width);
      return file;
    }
    // The length counts itself but not the marker, hence the 2: a JFIF segment of length 16 at
    // offset 2 leads to 2 + 2 + 16 = 20.
    i += 2 + (size_t(file[i + 2]) << 8 | file[i + 3]);
  }
  ADD_FAILURE() << "no frame marker";
  return file;
}

// The allocation entry points count the bytes asked for while a
// CountedAllocations lives.
struct CountedAllocations {
  // A sum of all sizes asked for, with nothing taken off when memory is freed, so it bounds the
  // total and not the peak. It is static because the entry point is a plain function with no
  // object to reach.
  static inline uint64_t bytes = 0;
  static void* Allocate(DWORD size, DWORD family, DWORD, DWORD, DWORD* id) {
    bytes += size;
    return PlainAllocate(size, family, 0, 0, id);
  }
  CountedAllocations() {
    bytes = 0;
    memory_testing::ResetForTesting({Allocate, nullptr});
  }
  ~CountedAllocations() { memory_testing::ResetForTesting(); }
};

// What one decode cost: bytes allocated, filter windows, plane rows turned
// into pixels and pixels through a colour table.
struct Work {
  uint64_t bytes = 0, windows = 0, planeRows = 0, pixels = 0;
};

template <typename Decode>
Work Measure(Decode decode) {
  // These three counters are running totals that nobody resets here, so the cost is the difference
  // between after and before. The byte count starts from 0 with each CountedAllocations.
  const uint64_t windows = imaging_testing::DeblockWindowsFiltered();
  const uint64_t planeRows = imaging_testing::JpegPlaneRowsConverted();
  const uint64_t pixels = imaging_testing::ColorPixelsTransformed();
  Work work;
  {
    CountedAllocations counted;
    decode();
    work.bytes = CountedAllocations::bytes;
  }
  work.windows = imaging_testing::DeblockWindowsFiltered() - windows;
  work.planeRows = imaging_testing::JpegPlaneRowsConverted() - planeRows;
  work.pixels = imaging_testing::ColorPixelsTransformed() - pixels;
  return work;
}

// A JPEG goes out unchanged only when its data is whole: every row and the
// end-of-image marker.  A cut one answers the raster, with the rows past
// the cut zero.
TEST_F(JpegCodecTest, OnlyAWholeJpegMayGoOutAsItIs) {
  Image image = Noise(48, 64, 3, 5);
  JpegOptions o;
  o.quality = 90;
  const Bytes whole = WriteJpeg(image, o);
  // Makes sure that the file ends with the marker, so that the case cut by 2 bytes loses the
  // marker and no image data.
  ASSERT_EQ(whole[whole.size() - 2], 0xFF);
  ASSERT_EQ(whole[whole.size() - 1], 0xD9);
  struct Case { size_t length; int expected; const char* what; };
  const Case cases[] = {
      {whole.size(), kJpegDecodedColour, "whole"},
      {whole.size() - 2, kJpegDecodedRaster, "without its end-of-image marker"},
      {whole.size() - 40, kJpegDecodedRaster, "without its last MCUs"},
      {whole.size() / 2, kJpegDecodedRaster, "cut in half"},
  };
  for (const Case& k : cases) {
    Bytes file(whole.begin(), whole.begin() + long(k.length));
    SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 48, 64);
    ASSERT_EQ(DibProcessor::DecodeJpeg(&jpeg, &out_), k.expected) << k.what;
    // 90 at 300 dpi: the deblocked decoder takes the plain one.
    const JpegDeblockSettings unfiltered{48, 64, 48, 64, 300, TRUE};
    ASSERT_EQ(DibProcessor::DecodeJpegDeblocked(&jpeg, &out_, unfiltered), k.expected) << k.what;
    // Only surplus bytes behind a whole image are cut off; a file that is too short keeps its
    // count.
    EXPECT_EQ(jpeg.cjBits, k.length) << k.what;
    DeleteSurface(&out_);
  }
  // Cut in half: the top rows are decoded, the last ones zero.
  Bytes file(whole.begin(), whole.begin() + long(whole.size() / 2));
  SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 48, 64);
  ASSERT_EQ(DecodePassthroughJpeg(&jpeg, &out_, nullptr, nullptr, false, 300, true),
            kJpegDecodedRaster);
  EXPECT_LT(MeanError(out_, image), 255.0);
  const BYTE* last = PixelAt(out_, 0, 63, 3);
  for (int i = 0; i < 48 * 3; ++i) ASSERT_EQ(last[i], 0) << "byte " << i;
}

// A header that declares a frame its data cannot fill (each block of a whole
// file's first scan costs at least a bit) is refused before anything is
// allocated for the frame: the probe that the device-support query asks
// says no, and the decoders fail at once.
TEST_F(JpegCodecTest, AFrameTheDataCannotFillIsRefused) {
  Image grey{8, 8, 1, Bytes(64, 77)};
  Image cmyk{8, 8, 4, Bytes(8 * 8 * 4, 90)};
  struct Case { Bytes file; uint16_t width, height; size_t atMost; };
  // At one bit a block, the grey frame has 512 * 512 = 262,144 blocks and needs 32,768 bytes,
  // against at most 400 in the file. The colour frame has 65,536 MCUs of 6 blocks and needs 49,152
  // bytes. The CMYK frame needs over a million.
  const Case cases[] = {
      {WriteJpeg(grey, StoredAs(JCS_GRAYSCALE, JCS_GRAYSCALE, 75)), 4096, 4096, 400},
      {WriteJpeg(Noise(16, 16, 3, 9), JpegOptions{}), 4096, 4096, 1000},
      {WriteJpeg(cmyk, StoredAs(JCS_CMYK, JCS_CMYK, 75)), 65040, 2056, 700},
  };
  for (const Case& k : cases) {
    Bytes file = WithFrameSize(k.file, k.width, k.height);
    ASSERT_LE(file.size(), k.atMost);
    EXPECT_FALSE(IsDecodableJpeg(file.data(), file.size())) << k.width;
    SURFOBJ jpeg = PassThrough(BMF_JPEG, file, k.width, k.height);
    const RECTL r{0, 0, k.width, k.height};
    for (bool reduction : {false, true}) {
      int result = -1;
      // 30 dpi: the deblocked decoder would filter with 32 grids.
      const Work work = Measure([&] {
        result = DecodePassthroughJpeg(&jpeg, &out_, &r, &r, reduction, 30, true);
      });
      EXPECT_EQ(result, kJpegDecodeFailed) << k.width << " " << reduction;
      EXPECT_EQ(out_, nullptr);
      // A 24-bit surface of 4096 x 4096 alone takes 48 MB, so this limit shows that nothing was
      // sized by the declared frame.
      EXPECT_LT(work.bytes, 64u * 1024) << k.width << " " << reduction;
      EXPECT_EQ(work.windows, 0u);
      EXPECT_EQ(work.planeRows, 0u);
      EXPECT_EQ(work.pixels, 0u);
    }
    EXPECT_EQ(jpeg.cjBits, file.size());
  }
  // The same headers with their own frame size are decoded.
  for (const Case& k : cases) {
    Bytes file = k.file;
    EXPECT_TRUE(IsDecodableJpeg(file.data(), file.size()));
    // The second file is 16 x 16, so here it is also scaled down to 8 x 8.
    SURFOBJ jpeg = PassThrough(BMF_JPEG, file, 8, 8);
    EXPECT_NE(DecodePassthroughJpeg(&jpeg, &out_, nullptr, nullptr, false, 30, true),
              kJpegDecodeFailed);
    DeleteSurface(&out_);
  }
}

// A file cut after a tenth of its rows: the filter, the planes' conversion
// and the colour table run over the decoded rows only, and those rows come
// out as the whole file's do.
TEST_F(JpegCodecTest, ACutFileCostsOnlyTheRowsItHolds) {
  const int width = 64, height = 1024;
  Image image = Noise(width, height, 3, 21);
  JpegOptions o;
  o.quality = 75;
  const Bytes whole = WriteJpeg(image, o);
  Bytes cut(whole.begin(), whole.begin() + long(whole.size() / 10));
  const RECTL r{0, 0, width, height};
  SURFOBJ* full = nullptr;
  Bytes wholeCopy = whole;
  SURFOBJ wholeJpeg = PassThrough(BMF_JPEG, wholeCopy, width, height);
  // 30 dpi: 32 grids.
  const Work all = Measure([&] {
    // A failed ASSERT leaves only this lambda, not the test, so the lines after Measure still run.
    ASSERT_EQ(DecodePassthroughJpeg(&wholeJpeg, &full, &r, &r, true, 30, true),
              kJpegDecodedRaster);
  });
  SURFOBJ cutJpeg = PassThrough(BMF_JPEG, cut, width, height);
  const Work part = Measure([&] {
    ASSERT_EQ(DecodePassthroughJpeg(&cutJpeg, &out_, &r, &r, true, 30, true),
              kJpegDecodedRaster);
  });
  EXPECT_EQ(all.planeRows, uint64_t(height));
  // With the check for multiples of 16 below, this means at least 32 rows, so the row comparison
  // has something to compare.
  ASSERT_GT(part.planeRows, 16u);
  EXPECT_LT(part.planeRows, uint64_t(height) / 5);
  EXPECT_EQ(part.planeRows % 16, 0u);  // whole rows of 2 x 2 MCUs
  EXPECT_LT(part.windows, all.windows / 5);
  EXPECT_LT(part.bytes, all.bytes / 2);
  const int decoded = int(part.planeRows);
  // Rows clear of the cut are those of the whole file; the rest are zero.
  for (int y = 0; y < decoded - 24; ++y) {
    // The last 24 decoded rows are left out, because near the cut the filter and the colour planes
    // lack the neighbours that the whole file has.
    ASSERT_EQ(0, std::memcmp(PixelAt(out_, 0, y, 3), PixelAt(full, 0, y, 3), size_t(width) * 3))
        << "row " << y;
  }
  for (int y = decoded; y < height; ++y) {
    const BYTE* row = PixelAt(out_, 0, y, 3);
    for (int i = 0; i < width * 3; ++i) ASSERT_EQ(row[i], 0) << "row " << y;
  }
  DeleteSurface(&full);
  DeleteSurface(&out_);

  // CMYK: only the decoded rows go through the colour table.
  Image inks = Noise(32, 512, 4, 4);
  const Bytes cmykWhole = WriteJpeg(inks, StoredAs(JCS_CMYK, JCS_CMYK, 75));
  Bytes cmykCut(cmykWhole.begin(), cmykWhole.begin() + long(cmykWhole.size() / 5));
  SURFOBJ cmykJpeg = PassThrough(BMF_JPEG, cmykCut, 32, 512);
  const Work cmykPart = Measure([&] {
    ASSERT_EQ(DecodePassthroughJpeg(&cmykJpeg, &out_, nullptr, nullptr, false, 300, true),
              kJpegDecodedRaster);
  });
  ASSERT_GT(cmykPart.pixels, 0u);
  // A fifth of the bytes should hold about 100 of the 512 rows; a third is a loose upper limit.
  EXPECT_LT(cmykPart.pixels, 32u * 512 / 3);
  // CMYK is stored without subsampling here, and rows are converted whole, so the count divides by
  // the width of 32 and gives the number of rows.
  EXPECT_EQ(cmykPart.pixels % 32, 0u);
  const int converted = int(cmykPart.pixels / 32);
  for (int y = converted; y < 512; ++y) {
    const BYTE* row = PixelAt(out_, 0, y, 3);
    for (int i = 0; i < 32 * 3; ++i) ASSERT_EQ(row[i], 0) << "row " << y;
  }
  DeleteSurface(&out_);
  Bytes cmykCopy = cmykWhole;
  SURFOBJ cmykWholeJpeg = PassThrough(BMF_JPEG, cmykCopy, 32, 512);
  const Work cmykAll = Measure([&] {
    ASSERT_EQ(DecodePassthroughJpeg(&cmykWholeJpeg, &out_, nullptr, nullptr, false, 300, true),
              kJpegDecodedRaster);
  });
  // The whole file sends all 16,384 pixels through the table, which shows that the low count above
  // comes from the cut.
  EXPECT_EQ(cmykAll.pixels, 32u * 512);
}

}  // namespace
