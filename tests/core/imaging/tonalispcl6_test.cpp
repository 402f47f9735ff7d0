/*
 * Drives the image writer through GDI surfaces, clips and raster operations, then checks what
 * lands in a memory sink. A test fills a surface, sets the clip or target rectangle if it needs
 * to, and calls the writer; the sink is then compared byte by byte or decoded into a list of
 * operators with their attributes and data. Pixel data is unpacked by an independent reader, a
 * delta-row decoder, libjpeg-turbo or libpng, so coding is judged by what comes back. The sink
 * gathers output across writes, so a test that writes again and wants fresh results clears it
 * first. Declined images must leave the sink empty.
 */
#include "core/imaging/tonalispcl6.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/imaging/deltarowcompressor.h"
#include "platform/gdi/gdi_testing.h"
#include "tests/core/imaging/testsurface.h"
#include "tests/support/deltarowreader.h"
#include "tests/support/spoolstream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using imaging_testing::Surface;

// PCL XL operator codes read back.
constexpr std::uint8_t kPushGS = 0x61, kPopGS = 0x60, kSetClipReplace = 0x62, kSetCursor = 0x6B,
                       kSetROP = 0x7B, kNewPath = 0x85, kRectanglePath = 0xA1,
                       kBeginImage = 0xB0, kReadImage = 0xB1, kEndImage = 0xB2,
                       kVendorUnique = 0x46, kPaintPath = 0x86, kLinePath = 0x9B,
                       kBezierPath = 0x93, kCloseSubPath = 0x84, kSetClipMode = 0x7F;
// Attribute ids, not operators: they are looked up with Find on a decoded operator. The numbers
// overlap the operator codes above, as 0x6B is both SetCursor and the source height, so the two
// sets must not be mixed.
constexpr std::uint16_t kCompressMode = 0x65, kBlockHeight = 0x63, kSourceWidth = 0x6C,
                        kSourceHeight = 0x6B, kColorSpace = 0x03, kBoundingBox = 0x42;

// Holds the writer and the arguments that its calls share. The rectangles and the clip outlive a
// single write, so a test that writes several times carries them from one call to the next unless
// it sets them anew.
class TonalisPCL6Test : public SpoolStreamTest {
 protected:
  void SetUp() override {
    SpoolStreamTest::SetUp();
    // A trivial clip is the default, which the writer answers with SetClipToPage; tests of
    // clipping override this field.
    clip_.iDComplexity = DC_TRIVIAL;
  }
  void TearDown() override { gdi_testing::ClearClipScripts(); }

  // Returns the writer's result code. The low byte of rop4 is the foreground operation, which ends
  // up in SetROP, and the high byte is the background one. Passing a bare ROP3 such as 0x88
  // therefore leaves the background byte at 0.
  ULONG Write(SURFOBJ* source, ROP4 rop4 = 0xCCCC,
              ImageCompressionKind kind = ImageCompressionKind::kRasterNoJpeg,
              SURFOBJ* mask = nullptr, BOOL imageMode = FALSE, int photoClass = kPhotoClassOther,
              DWORD jpegEnable = 0) {
    // The source is reset to the whole surface on each call, so a test that wants part of a
    // surface has to call WriteImage itself.
    src_ = RECTL{0, 0, source->sizlBitmap.cx, source->sizlBitmap.cy};
    // A right edge of 0 means that no target has been chosen. The default is unscaled at (10, 20),
    // so a 4 x 3 surface goes to (10, 20)-(14, 23). It then sticks: a later write of a surface
    // with another size would be scaled into this first target.
    if (dst_.right == 0) dst_ = RECTL{10, 20, 10 + source->sizlBitmap.cx, 20 + source->sizlBitmap.cy};
    return writer_.WriteImage(&devobj_, source, mask, &clip_, nullptr, nullptr, &src_, &dst_,
                              nullptr, rop4, kind, imageMode, photoClass, jpegEnable);
  }
  // The data of the only image, with its compression.
  Bytes ImageData(const pclxl::Job& job, int* mode) {
    auto reads = job.All(kReadImage);
    EXPECT_EQ(reads.size(), 1u);
    // EXPECT_EQ does not stop the test, so this return keeps reads[0] from being used on an empty
    // list. The caller's mode is then left as it was, which is why callers start it at -1.
    if (reads.empty()) return {};
    *mode = int(reads[0]->Find(kCompressMode)->value.Int());
    return reads[0]->AllData();
  }

  CTonalisPCL6 writer_;
  CLIPOBJ clip_{};
  RECTL src_{}, dst_{};
};

TEST_F(TonalisPCL6Test, TwoByTwoRawImageBytes) {
  Surface s(BMF_24BPP, 2, 2);
  // Six bytes of pixels make up a row, padded to eight for 4-byte alignment. Two rows give 16
  // bytes, the 0x10 after the FB data tag in the expected stream.
  const BYTE pixels[2][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  std::memcpy(s.Row(0), pixels[0], 6);
  std::memcpy(s.Row(1), pixels[1], 6);
  // Whatever the padding holds goes out as zeros.
  std::memset(s.Row(0) + 6, 0xEE, 2);
  std::memset(s.Row(1) + 6, 0xEE, 2);
  // With delta-row off and a kind that rules out JPEG, raw is the one coding left, so the bytes
  // below are fixed.
  writer_.SetDeltaRowSupport(nullptr);  // no printer: no delta-row data
  ASSERT_FALSE(writer_.DeltaRowSupported());
  // The 2 x 2 source is stretched to 4 x 4, so source size (02 00) and destination size (04 00 04
  // 00) can be told apart in the bytes.
  dst_ = RECTL{100, 200, 104, 204};
  ASSERT_EQ(Write(s.so), kImageWritten);
  EXPECT_EQ(pclxl::Hex(sink_.Bytes()),
            "61 "                                            // PushGS
            "69 "                                            // SetClipToPage
            "D3 64 00 C8 00 F8 4C 6B "                       // SetCursor (100, 200)
            "C0 00 F8 2D 78 C0 00 F8 2D 7C "                 // paint and source opaque
            "C0 CC F8 2C 7B "                                // SetROP 0xCC
            "C0 02 F8 03 6A "                                // SetColorSpace eRGB
            "C0 00 F8 64 C0 02 F8 62 C1 02 00 F8 6C C1 02 00 F8 6B D1 04 00 04 00 F8 67 B0 "
            "C1 00 00 F8 6D C1 02 00 F8 63 C0 00 F8 65 B1 "  // ReadImage, no compression
            "FB 10 01 02 03 04 05 06 00 00 07 08 09 0A 0B 0C 00 00 "
            "B2 60");
}

TEST_F(TonalisPCL6Test, RasterOperationTable) {
  // Three outcomes are covered: 0x00 and 0xFF become a painted path without image data, 0xAA
  // writes state but draws nothing, and the operations that need the pattern, or invert the
  // destination as 0x55 does, are declined.
  struct Case {
    BYTE rop3;
    ULONG result;
    size_t images;
    size_t paints;
  } cases[] = {
      {0x00, kImageWritten, 0, 1},  {0xFF, kImageWritten, 0, 1},  {0xCC, kImageWritten, 1, 0},
      {0x88, kImageWritten, 1, 0},  {0xEE, kImageWritten, 1, 0},  {0x66, kImageWritten, 1, 0},
      {0x33, kImageWritten, 1, 0},  {0xAA, kImageWritten, 0, 0},  {0x55, kImageDeclined, 0, 0},
      {0xF0, kImageDeclined, 0, 0}, {0x5A, kImageDeclined, 0, 0}, {0xB8, kImageDeclined, 0, 0}};
  Surface s(BMF_24BPP, 4, 3);
  s.Gradient();
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.rop3));
    // The counts below are taken over the whole sink, so output of the previous case would be
    // added to them.
    sink_.Clear();
    ASSERT_EQ(Write(s.so, c.rop3), c.result);
    if (c.result == kImageDeclined) {
      EXPECT_TRUE(sink_.Bytes().empty());
      continue;
    }
    const auto job = Decode();
    EXPECT_EQ(job.All(kBeginImage).size(), c.images);
    ASSERT_EQ(job.All(kSetROP).size(), 1u);
    EXPECT_EQ(job.All(kSetROP)[0]->attributes[0].value.Int(), c.rop3);
    EXPECT_EQ(job.All(kPaintPath).size(), c.paints);
    if (c.images == 0) {
      // Even without an image the graphics state must be saved and restored, so that the ROP set
      // in between does not leak into what follows.
      EXPECT_EQ(job.ops.front().code, kPushGS);
      EXPECT_EQ(job.ops.back().code, kPopGS);
    }
  }
  EXPECT_EQ(RopUses(0x00), kRopSolidFill);
  EXPECT_EQ(RopUses(0xAA), kRopUsesDestination);
  EXPECT_EQ(RopUses(0xF0), kRopUsesPattern);
}

TEST_F(TonalisPCL6Test, DestinationRopWritesTheStateAndDrawsNothing) {
  Surface s(BMF_24BPP, 4, 3);
  s.Gradient();
  dst_ = RECTL{100, 200, 104, 203};
  ASSERT_EQ(Write(s.so, 0xAAAA), kImageWritten);
  EXPECT_EQ(pclxl::Hex(sink_.Bytes()),
            "61 "                             // PushGS
            "69 "                             // SetClipToPage
            "D3 64 00 C8 00 F8 4C 6B "        // SetCursor (100, 200)
            "C0 01 F8 2D 78 C0 01 F8 2D 7C "  // paint and source transparent
            "C0 AA F8 2C 7B "                 // SetROP 0xAA
            "60");                            // PopGS
  const auto job = Decode();
  EXPECT_EQ(job.OpCodes(), (Bytes{kPushGS, 0x69, kSetCursor, 0x78, 0x7C, kSetROP, kPopGS}));

  // With a mask and a clip rectangle the same: the clip, no image.
  sink_.Clear();
  // The foreground byte alone decides here: 0xCCAA has 0xAA low and 0xCC high, and still no pass
  // of the masked image is written.
  Surface mask(BMF_1BPP, 4, 3);
  clip_.iDComplexity = DC_RECT;
  clip_.rclBounds = RECTL{100, 200, 102, 202};
  ASSERT_EQ(Write(s.so, 0xCCAA, ImageCompressionKind::kRasterNoJpeg, mask.so), kImageWritten);
  const auto clipped = Decode();
  EXPECT_EQ(clipped.OpCodes(), (Bytes{kPushGS, kSetClipMode, kNewPath, kRectanglePath,
                                      kSetClipReplace, kSetCursor, 0x78, 0x7C, kSetROP, kPopGS}));
  EXPECT_EQ(clipped.All(kSetROP)[0]->attributes[0].value.Int(), 0xAA);
}

TEST_F(TonalisPCL6Test, BackgroundByteAASetsBothTransferModesTransparent) {
  Surface s(BMF_24BPP, 2, 2);
  // Here the foreground is a plain copy, 0xCC, and the 0xAA sits in the high byte. The image is
  // still written, but both transfer modes change from 0 (opaque) to 1 (transparent).
  ASSERT_EQ(Write(s.so, 0xAACC), kImageWritten);
  const auto job = Decode();
  for (std::uint8_t code : {std::uint8_t(0x78), std::uint8_t(0x7C)}) {
    ASSERT_EQ(job.All(code).size(), 1u);
    EXPECT_EQ(job.All(code)[0]->attributes[0].value.Int(), 1);
  }
}

TEST_F(TonalisPCL6Test, RectClipBytesAreClampedToSixteenBits) {
  Surface s(BMF_24BPP, 2, 2);
  clip_.iDComplexity = DC_RECT;
  // Coordinates go out as signed 16-bit little-endian values. -40000 is held at -32768 (00 80) and
  // 70000 at 32767 (FF 7F), while 5 and 300 pass unchanged as 05 00 and 2C 01. Plain truncation
  // would instead turn 70000 into 4464.
  clip_.rclBounds = RECTL{-40000, 5, 70000, 300};
  ASSERT_EQ(Write(s.so), kImageWritten);
  const Bytes& b = sink_.Bytes();
  const Bytes clip = {0x61, 0xC0, 0x01, 0xF8, 0x54, 0x7F, 0x85, 0xE3, 0x00, 0x80, 0x05,
                      0x00, 0xFF, 0x7F, 0x2C, 0x01, 0xF8, 0x42, 0xA1, 0xC0, 0x00, 0xF8,
                      0x53, 0x62};
  // The prefix copied on the next line would run past the end of a shorter stream.
  ASSERT_GE(b.size(), clip.size());
  EXPECT_EQ(pclxl::Hex(Bytes(b.begin(), b.begin() + clip.size())), pclxl::Hex(clip));
}

TEST_F(TonalisPCL6Test, ComplexClipFromScriptedRectanglesAndPath) {
  Surface s(BMF_24BPP, 2, 2);
  clip_.iDComplexity = DC_COMPLEX;
  clip_.iMode = TC_RECTANGLES;
  gdi_testing::ClipScript rects;
  rects.rectangles = {RECTL{1, 2, 3, 4}, RECTL{5, 6, 7, 8}};
  gdi_testing::ScriptClip(&clip_, rects);
  ASSERT_EQ(Write(s.so), kImageWritten);
  auto job = Decode();
  ASSERT_EQ(job.All(kRectanglePath).size(), 2u);
  EXPECT_EQ(job.All(kRectanglePath)[1]->Find(kBoundingBox)->value.Int(3), 8);
  // Both rectangles belong to one path that is made the clip once. Replacing the clip after each
  // rectangle would leave just the last one in force.
  EXPECT_EQ(job.All(kSetClipReplace).size(), 1u);

  // A path: a subpath begun at its first point, lines, then closed Beziers.
  sink_.Clear();
  clip_.iMode = TC_PATHOBJ;
  gdi_testing::ClipScript path;
  path.hasPath = true;
  // Path points are 28.4 fixed point, so 16 units make a pixel. The first subpath starts at
  // 160/16, 320/16 = (10, 20), which goes to the cursor; its other points become (30, 20) and (30,
  // 40), the 1E 00 14 00 1E 00 28 00 below. In the Bezier, -32/16 = -2 gives FE FF.
  path.path = {{PD_BEGINSUBPATH, {{160, 320}, {480, 320}, {480, 640}}},
               {PD_BEGINSUBPATH, {{16, 16}}},  // nothing left after the cursor
               {PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE, {{-32, 48}, {64, 80}, {96, 112}}}};
  gdi_testing::ScriptClip(&clip_, path);
  // The count is compared as a difference, so paths deleted earlier do not matter. Together with
  // the live count of 0 it shows that the writer frees the path it took from the clip exactly
  // once.
  const size_t deleted = gdi_testing::DeletedPathCount();
  ASSERT_EQ(Write(s.so), kImageWritten);
  EXPECT_EQ(gdi_testing::DeletedPathCount(), deleted + 1);
  EXPECT_EQ(gdi_testing::LivePathCount(), 0u);
  job = Decode();
  ASSERT_EQ(job.All(kLinePath).size(), 1u);
  EXPECT_EQ(pclxl::Hex(job.All(kLinePath)[0]->AllData()), "1E 00 14 00 1E 00 28 00");
  ASSERT_EQ(job.All(kBezierPath).size(), 1u);
  EXPECT_EQ(pclxl::Hex(job.All(kBezierPath)[0]->AllData()), "FE FF 03 00 04 00 05 00 06 00 07 00");
  EXPECT_EQ(job.All(kCloseSubPath).size(), 1u);
  // Cursor at the first point of each subpath, after the clip's SetClipMode.
  auto cursors = job.All(kSetCursor);
  ASSERT_GE(cursors.size(), 2u);
  EXPECT_EQ(cursors[0]->attributes[0].value.Int(0), 10);
  EXPECT_EQ(cursors[0]->attributes[0].value.Int(1), 20);
}

TEST_F(TonalisPCL6Test, ComplexClipWithoutPathIsDeclinedAndWritesNothing) {
  Surface s(BMF_24BPP, 2, 2);
  clip_.iDComplexity = DC_COMPLEX;
  // No script is registered for this clip, so TC_PATHOBJ finds no path to read, and 1 is neither
  // of the two modes that the other tests draw from.
  for (BYTE mode : {TC_PATHOBJ, BYTE(1)}) {
    clip_.iMode = mode;
    EXPECT_EQ(Write(s.so), kImageDeclined);
    EXPECT_TRUE(sink_.Bytes().empty());
  }
  // More than 256 rectangles without a path.
  clip_.iMode = TC_RECTANGLES;
  gdi_testing::ClipScript many;
  // 257 is one above the limit, so the rectangle list cannot be used, and the script offers no
  // path to fall back on.
  many.rectangles.assign(257, RECTL{0, 0, 1, 1});
  gdi_testing::ScriptClip(&clip_, many);
  EXPECT_EQ(Write(s.so), kImageDeclined);
  EXPECT_TRUE(sink_.Bytes().empty());
}

TEST_F(TonalisPCL6Test, ImageModeCommandBytes) {
  XLStream* s = Open();
  // Three calls yield two commands, one with value 1 and one with value 0, although the last two
  // calls both return false. A false result therefore does not mean that nothing was written.
  EXPECT_TRUE(CTonalisPCL6::WritePhotoModeCommand(1, s));
  EXPECT_FALSE(CTonalisPCL6::WritePhotoModeCommand(100, s));
  EXPECT_FALSE(CTonalisPCL6::WritePhotoModeCommand(2, s));
  XLStreamClose(s);
  EXPECT_EQ(pclxl::Hex(sink_.Bytes()),
            "C2 D0 F0 76 71 F8 91 C0 01 F8 93 46 C2 D0 F0 76 71 F8 91 C0 00 F8 93 46");
  sink_.Clear();
  EXPECT_TRUE(writer_.SendPhotoMode(TRUE, &devobj_));
  // The value 2 must add nothing: the expected bytes hold the single command from the call before.
  EXPECT_FALSE(writer_.SendPhotoMode(2, &devobj_));
  EXPECT_EQ(pclxl::Hex(sink_.Bytes()), "C2 D0 F0 76 71 F8 91 C0 01 F8 93 46");
}

TEST_F(TonalisPCL6Test, PhotoInImageModeIsWrappedOnAndOff) {
  Surface s(BMF_24BPP, 4, 4);
  s.Gradient();
  ASSERT_EQ(Write(s.so, 0xCCCC, ImageCompressionKind::kRasterNoJpeg, nullptr, TRUE,
                  kPhotoClassPhoto),
            kImageWritten);
  const auto job = Decode();
  std::vector<std::uint8_t> seq;
  for (const auto& op : job.ops)
    if (op.code == kVendorUnique || op.code == kBeginImage || op.code == kEndImage)
      seq.push_back(op.code);
  // The first vendor command turns the mode on and the second turns it off after the image has
  // ended.
  EXPECT_EQ(seq, (std::vector<std::uint8_t>{kVendorUnique, kBeginImage, kEndImage, kVendorUnique}));
}

TEST_F(TonalisPCL6Test, DeltaRowDataDecodesToTheRows) {
  // 33 pixels take 99 bytes, padded to 100. An odd length and a bottom-up surface make it show if
  // padding were coded as pixels or if rows came out in memory order.
  Surface s(BMF_24BPP, 33, 7, false);  // bottom-up, padded rows
  s.Gradient();
  // Rows that repeat, apart from a few bytes, code shorter than raw.
  for (LONG y = 1; y < 7; ++y) std::memcpy(s.Row(y), s.Row(0), 99);
  s.Row(3)[50] ^= 0x55;
  s.Row(6)[0] = 7;
  ASSERT_TRUE(writer_.DeltaRowSupported());
  ASSERT_EQ(Write(s.so), kImageWritten);
  int mode = -1;
  const auto job = Decode();
  const Bytes data = ImageData(job, &mode);
  ASSERT_EQ(mode, int(XLCompressMode::kDeltaRow));
  const auto begin = job.All(kBeginImage)[0];
  EXPECT_EQ(begin->Find(kSourceWidth)->value.Int(), 33);
  EXPECT_EQ(begin->Find(kSourceHeight)->value.Int(), 7);
  // The row length given to the decoder is 99, without padding, unlike raw data, whose rows are
  // padded to a multiple of four.
  const auto rows = deltarow::Decode(data, 33 * 3, 7);
  ASSERT_TRUE(rows.ok) << rows.error;
  Bytes all;
  for (const auto& r : rows.rows) all.insert(all.end(), r.begin(), r.end());
  EXPECT_EQ(all, s.Pixels());
}

TEST_F(TonalisPCL6Test, GreyNoiseGoesRawWithGreyColourSpace) {
  Surface s(BMF_8BPP, 5, 3);
  s.Noise();
  ASSERT_EQ(Write(s.so, 0xCCCC, ImageCompressionKind::kRasterMayBeJpeg), kImageWritten);
  int mode = -1;
  const auto job = Decode();
  const Bytes data = ImageData(job, &mode);
  EXPECT_NE(mode, int(XLCompressMode::kJpeg));
  auto spaces = job.All(0x6A);
  ASSERT_FALSE(spaces.empty());
  EXPECT_EQ(spaces.back()->Find(kColorSpace)->value.Int(), 1);
  // The choice between raw and delta-row is left open for noise this small. If it is raw, each
  // 5-byte row must be filled up to 8 with three zeros.
  if (mode == int(XLCompressMode::kNoCompression)) {
    Bytes rows;
    for (LONG y = 0; y < 3; ++y) {
      rows.insert(rows.end(), s.Row(y), s.Row(y) + 5);
      rows.insert(rows.end(), 3, 0);
    }
    EXPECT_EQ(data, rows);
  }
}

TEST_F(TonalisPCL6Test, JpegDecodesWithinPsnr) {
  Surface s(BMF_24BPP, 96, 64);
  s.Gradient();
  ASSERT_EQ(Write(s.so, 0xCCCC, ImageCompressionKind::kRasterMayBeJpeg, nullptr, FALSE,
                  kPhotoClassOther, 1),
            kImageWritten);
  int mode = -1;
  const auto job = Decode();
  Bytes data = ImageData(job, &mode);
  ASSERT_EQ(mode, int(XLCompressMode::kJpeg));
  EXPECT_EQ(job.All(kReadImage)[0]->Find(kBlockHeight)->value.Int(), 64);
  tjhandle tj = tjInitDecompress();
  Bytes rgb(96 * 64 * 3);
  // A pitch of 0 means tightly packed rows, matching the layout of Pixels(). TJPF_RGB takes the
  // first byte of a 24-bit pixel as red, so swapped channels would show up as a large error.
  ASSERT_EQ(tjDecompress2(tj, data.data(), data.size(), rgb.data(), 96, 0, 64, TJPF_RGB, 0), 0);
  tjDestroy(tj);
  const Bytes want = s.Pixels();
  double se = 0;
  for (size_t i = 0; i < want.size(); ++i) se += std::pow(double(want[i]) - rgb[i], 2);
  // The limit of 35 dB allows a mean squared error of about 20.6, as 255 * 255 / 20.6 is roughly
  // 3160 and ten times its log is 35. A perfect match divides by zero, which gives infinity and
  // passes.
  const double psnr = 10 * std::log10(255.0 * 255.0 / (se / want.size()));
  EXPECT_GT(psnr, 35.0);
}

TEST_F(TonalisPCL6Test, JpegQualityByEnableAndPhotoClass) {
  EXPECT_EQ(CTonalisPCL6::JpegQuality(3, kPhotoClassPhoto), 65);
  EXPECT_EQ(CTonalisPCL6::JpegQuality(3, kPhotoClassOther), 75);
  EXPECT_EQ(CTonalisPCL6::JpegQuality(1, kPhotoClassPhoto), 85);
  EXPECT_EQ(CTonalisPCL6::JpegQuality(1, kPhotoClassOther), 95);
}

TEST_F(TonalisPCL6Test, PngWithAlphaDecodesExactly) {
  Surface s(BMF_32BPP, 6, 5);
  for (LONG y = 0; y < 5; ++y)
    for (LONG x = 0; x < 6 * 4; ++x) s.Row(y)[x] = BYTE(x * 7 + y * 13);
  ASSERT_EQ(Write(s.so, 0xCCCC, ImageCompressionKind::kPngWithAlpha), kImageWritten);
  int mode = -1;
  const auto job = Decode();
  Bytes data = ImageData(job, &mode);
  ASSERT_EQ(mode, 7);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, data.data(), data.size()));
  EXPECT_EQ(image.width, 6u);
  EXPECT_EQ(image.height, 5u);
  // In libpng's simplified API the output format is chosen between begin and finish. BGRA is the
  // byte order of the 32-bit surface, so the result can be compared without reordering.
  image.format = PNG_FORMAT_BGRA;
  Bytes out(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr));
  EXPECT_EQ(out, s.Pixels());
}

TEST_F(TonalisPCL6Test, PassThroughJpegGoesAsGiven) {
  // Only the start and end markers are real JPEG; the middle is filler that no decoder would
  // accept. The block height of 9 checked below matches sizlBitmap, since the data holds no frame
  // header to read it from.
  Bytes file = {0xFF, 0xD8, 1, 2, 3, 4, 0xFF, 0xD9};
  SURFOBJ jpeg{};
  jpeg.iBitmapFormat = BMF_JPEG;
  jpeg.sizlBitmap = SIZEL{8, 9};
  jpeg.pvBits = jpeg.pvScan0 = file.data();
  jpeg.cjBits = ULONG(file.size());
  ASSERT_EQ(Write(&jpeg, 0xCCCC, ImageCompressionKind::kPassThroughJpeg), kImageWritten);
  int mode = -1;
  const auto job = Decode();
  EXPECT_EQ(ImageData(job, &mode), file);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(job.All(kReadImage)[0]->Find(kBlockHeight)->value.Int(), 9);
}

TEST_F(TonalisPCL6Test, MaskedImageInThreePasses) {
  Surface s(BMF_24BPP, 16, 4);
  s.Gradient();
  Surface mask(BMF_1BPP, 16, 4);
  // The left four pixels of each row are set in the mask and the other twelve are clear.
  for (LONG y = 0; y < 4; ++y) mask.Row(y)[0] = 0xF0;
  ASSERT_EQ(Write(s.so, 0xCCCC, ImageCompressionKind::kRasterNoJpeg, mask.so), kImageWritten);
  const auto job = Decode();
  const auto begins = job.All(kBeginImage);
  ASSERT_EQ(begins.size(), 3u);
  std::vector<std::int64_t> rops;
  for (auto* op : job.All(kSetROP)) rops.push_back(op->attributes[0].value.Int());
  // After the initial 0xCC come XOR, AND and XOR. With destination 0x0F and source 0x3C, the first
  // pass gives 0x33. Where the mask is set it draws black, so AND gives 0 and the last XOR gives
  // 0x3C, the source. Where it is clear it draws white, 0x33 stays, and XOR with 0x3C restores
  // 0x0F. This works only if passes 1 and 3 carry the same data.
  EXPECT_EQ(rops, (std::vector<std::int64_t>{0xCC, 0x66, 0x88, 0x66}));
  const auto reads = job.All(kReadImage);
  EXPECT_EQ(reads[0]->AllData(), reads[2]->AllData());
  const int maskMode = int(reads[1]->Find(kCompressMode)->value.Int());
  Bytes maskRows;
  if (maskMode == int(XLCompressMode::kDeltaRow)) {
    // Sixteen 1-bit pixels are two bytes a row, without the padding that the surface itself has.
    const auto rows = deltarow::Decode(reads[1]->AllData(), 2, 4);
    ASSERT_TRUE(rows.ok) << rows.error;
    for (const auto& r : rows.rows) maskRows.insert(maskRows.end(), r.begin(), r.end());
    EXPECT_EQ(maskRows, (Bytes{0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0}));
  } else {
    EXPECT_EQ(maskMode, 0);
  }
}

TEST_F(TonalisPCL6Test, MaskedPhotoGetsImageModeAroundTheColourPassesOnly) {
  Surface s(BMF_8BPP, 8, 2);
  s.Gradient();
  Surface mask(BMF_1BPP, 8, 2);
  ASSERT_EQ(Write(s.so, 0xCCCC, ImageCompressionKind::kRasterNoJpeg, mask.so, TRUE,
                  kPhotoClassPhoto),
            kImageWritten);
  const auto job = Decode();
  std::string seq;
  for (const auto& op : job.ops) {
    if (op.code == kVendorUnique) seq += op.Find(0x93)->value.Int() ? "+" : "-";
    if (op.code == kBeginImage) seq += "B";
  }
  // Plus and minus are the mode going on and off, B is an image. The middle B is the mask pass and
  // must lie outside both pairs.
  EXPECT_EQ(seq, "+B-B+B-");
  // The image mode goes on before each colour pass's cursor, ROP and colour
  // space.
  const auto colourPassStart = [](const pclxl::Job& j, size_t from) {
    Bytes codes;
    for (size_t i = from; i < j.ops.size() && codes.size() < 5; ++i) codes.push_back(j.ops[i].code);
    return codes;
  };
  std::vector<size_t> ons;
  for (size_t i = 0; i < job.ops.size(); ++i)
    if (job.ops[i].code == kVendorUnique && job.ops[i].Find(0x93)->value.Int() == 1)
      ons.push_back(i);
  ASSERT_EQ(ons.size(), 2u);
  for (size_t on : ons) {
    EXPECT_EQ(colourPassStart(job, on),
              (Bytes{kVendorUnique, kSetCursor, kSetROP, 0x6A, kBeginImage}));
    EXPECT_EQ(job.ops[on + 2].attributes[0].value.Int(), 0x66);
  }
  // In bytes: on, SetCursor (10, 20), SetROP 0x66, SetColorSpace eGray.
  const std::string pass1 =
      "C2 D0 F0 76 71 F8 91 C0 01 F8 93 46 D3 0A 00 14 00 F8 4C 6B C0 66 F8 2C 7B C0 01 F8 03 6A";
  const std::string all = pclxl::Hex(sink_.Bytes());
  const size_t first = all.find(pass1);
  ASSERT_NE(first, std::string::npos) << all;
  // Searching from first + 1 skips the match already found, so this needs a second occurrence.
  EXPECT_NE(all.find(pass1, first + 1), std::string::npos) << "pass 3 begins the same way";
  // The mask pass draws with the two-entry grey palette, white then black.
  auto palettes = job.All(0x6A);
  ASSERT_EQ(palettes.size(), 3u);
  // Mask bit 0 picks FF and bit 1 picks 00. Swapping the entries would show the image where the
  // mask is clear.
  EXPECT_EQ(pclxl::Hex(palettes[1]->Find(0x06)->value.Bytes()), "FF 00");
}

TEST_F(TonalisPCL6Test, DeclinesLeaveTheStreamEmpty) {
  Surface s(BMF_24BPP, 4, 4);
  Surface wrongMask(BMF_8BPP, 4, 4);  // a mask must be 1-bit
  Surface sixteen(BMF_16BPP, 4, 4);
  EXPECT_EQ(Write(sixteen.so), kImageDeclined);
  EXPECT_EQ(Write(s.so, 0xCCCC, ImageCompressionKind::kRasterNoJpeg, wrongMask.so),
            kImageDeclined);
  BRUSHOBJ brush{};
  XLATEOBJ table{};
  table.cEntries = 2;
  // These calls go straight to WriteImage, so that one argument at a time can be made
  // unacceptable: a brush, a colour table with entries, a missing clip, and last a target edge of
  // 70000, beyond 16 bits.
  src_ = RECTL{0, 0, 4, 4};
  dst_ = RECTL{0, 0, 4, 4};
  EXPECT_EQ(writer_.WriteImage(&devobj_, s.so, nullptr, &clip_, nullptr, &brush, &src_, &dst_,
                               nullptr, 0xCCCC, ImageCompressionKind::kRasterNoJpeg, FALSE, 2, 0),
            kImageDeclined);
  EXPECT_EQ(writer_.WriteImage(&devobj_, s.so, nullptr, &clip_, &table, nullptr, &src_, &dst_,
                               nullptr, 0xCCCC, ImageCompressionKind::kRasterNoJpeg, FALSE, 2, 0),
            kImageDeclined);
  EXPECT_EQ(writer_.WriteImage(&devobj_, s.so, nullptr, nullptr, nullptr, nullptr, &src_, &dst_,
                               nullptr, 0xCCCC, ImageCompressionKind::kRasterNoJpeg, FALSE, 2, 0),
            kImageDeclined);
  dst_ = RECTL{0, 0, 70000, 4};
  EXPECT_EQ(writer_.WriteImage(&devobj_, s.so, nullptr, &clip_, nullptr, nullptr, &src_, &dst_,
                               nullptr, 0xCCCC, ImageCompressionKind::kRasterNoJpeg, FALSE, 2, 0),
            kImageDeclined);
  EXPECT_TRUE(sink_.Bytes().empty());
  EXPECT_EQ(s.so->sizlBitmap.cx, 4);
}

TEST_F(TonalisPCL6Test, SurfacesWhoseRowsLeaveTheirBitsAreDeclined) {
  Surface s(BMF_24BPP, 8, 6);
  Surface mask(BMF_1BPP, 8, 6);
  // Each case alters one field of one surface, and 0 keeps a field as it is. With the spacing
  // doubled, 24-byte rows lie 48 apart and the sixth would start at byte 240, while six rows fill
  // just 144. A negative spacing from the first row leads to addresses before the bits.
  struct Case {
    const char* what;
    SURFOBJ* surface;
    ULONG cjBits;  // 0: as made
    LONG lDelta;   // 0: as made
  } cases[] = {
      {"colour bits one byte short", s.so, s.so->cjBits - 1, 0},
      {"colour rows farther apart than the bits hold", s.so, 0, s.so->lDelta * 2},
      {"mask's last row outside its bits", mask.so, mask.so->cjBits - 4, 0},
      {"mask rows upside down from the first row", mask.so, 0, -mask.so->lDelta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink_.Clear();
    // A copy of the whole struct lets the field be put back, so that cases do not add up.
    const SURFOBJ saved = *c.surface;
    if (c.cjBits != 0) c.surface->cjBits = c.cjBits;
    if (c.lDelta != 0) c.surface->lDelta = c.lDelta;
    EXPECT_EQ(Write(s.so, 0xCCCC, ImageCompressionKind::kRasterNoJpeg, mask.so), kImageDeclined);
    EXPECT_TRUE(sink_.Bytes().empty());
    *c.surface = saved;
  }
  // The same two surfaces are accepted once restored, which shows that the altered field caused
  // each decline.
  EXPECT_EQ(Write(s.so, 0xCCCC, ImageCompressionKind::kRasterNoJpeg, mask.so), kImageWritten);
}

TEST_F(TonalisPCL6Test, KeepsTheSmallestOfTheWholeCandidates) {
  // Photo rows each repeated `repeat` times: the more repeats, the better
  // delta-row does against the JPEG, so that the choice turns within the
  // table.  Whatever the writer stops early, its choice must be the one
  // that the whole candidates give.
  for (int repeat : {1, 2, 3, 4, 6, 8, 12, 16, 24}) {
    SCOPED_TRACE(repeat);
    sink_.Clear();
    Surface s(BMF_24BPP, 120, 96);
    for (LONG y = 0; y < 96; ++y)
      for (LONG x = 0; x < 120 * 3; ++x) {
        // Integer division rounds down to the first row of a group: with repeat 4, rows 4 to 7 all
        // use 4 and come out identical.
        const LONG row = y / repeat * repeat;
        s.Row(y)[x] = BYTE(128 + 100 * std::sin(x / 17.0 + row / 11.0) +
                           ((x * 7 + row * 13) % 5));
      }
    const DWORD raw = 120 * 3 * 96;  // rows already 4-byte multiples
    // Twice the raw size leaves room for a candidate that grows beyond raw, so its full length can
    // be measured.
    Bytes buffer(raw * 2);
    const DWORD delta = CompressDeltaRow(s.Row(0), buffer.data(), DWORD(buffer.size()), 360, 96,
                                         true, DeltaRowSampleKind::kEightBit, false);
    const RECTL whole{0, 0, 120, 96};
    const DWORD jpeg = writer_.CompressJpeg(s.so, buffer.data(), DWORD(buffer.size()), &whole,
                                            kPhotoClassOther, 1, true);
    ASSERT_GT(jpeg, 0u);
    XLCompressMode expected = XLCompressMode::kNoCompression;
    DWORD length = raw;
    // The order and the comparisons settle ties: delta-row wins over raw at equal length, but JPEG
    // has to be strictly shorter than the best so far. A delta-row length of 0 counts as no
    // candidate.
    if (delta > 0 && delta <= raw) expected = XLCompressMode::kDeltaRow, length = delta;
    if (jpeg < length) expected = XLCompressMode::kJpeg, length = jpeg;
    ASSERT_EQ(Write(s.so, 0xCCCC, ImageCompressionKind::kRasterMayBeJpeg, nullptr, FALSE,
                    kPhotoClassOther, 1),
              kImageWritten);
    int mode = -1;
    const Bytes data = ImageData(Decode(), &mode);
    EXPECT_EQ(mode, int(expected));
    EXPECT_EQ(data.size(), length);
  }
}

TEST_F(TonalisPCL6Test, PartOfASurfaceIsDeltaRowCodedFromItsOwnRows) {
  Surface s(BMF_8BPP, 40, 30, false);
  for (LONG y = 0; y < 30; ++y)
    for (LONG x = 0; x < 40; ++x) s.Row(y)[x] = BYTE(x == y ? 200 : x * 3);
  // Columns 4 to 36 and rows 5 to 28 give 33 x 24 pixels. Decoded row 0 must be surface row 5 from
  // column 4 on: 12, then 200 where x equals y, then 18.
  src_ = RECTL{4, 5, 37, 29};
  dst_ = RECTL{0, 0, 33, 24};
  ASSERT_EQ(writer_.WriteImage(&devobj_, s.so, nullptr, &clip_, nullptr, nullptr, &src_, &dst_,
                               nullptr, 0xCCCC, ImageCompressionKind::kRasterNoJpeg, FALSE,
                               kPhotoClassOther, 0),
            kImageWritten);
  int mode = -1;
  const Bytes data = ImageData(Decode(), &mode);
  ASSERT_EQ(mode, int(XLCompressMode::kDeltaRow));
  const auto rows = deltarow::Decode(data, 33, 24);
  ASSERT_TRUE(rows.ok) << rows.error;
  for (LONG y = 0; y < 24; ++y)
    EXPECT_EQ(rows.rows[y], Bytes(s.Row(5 + y) + 4, s.Row(5 + y) + 37)) << y;
}

}  // namespace
