// The raster route of CTonalis::OutputImage reads the blit's own rows: what
// it spools must be byte for byte what the writer makes of the converted
// copy (top-down rows, red and blue swapped for 24-bit pixels) that the
// route stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/oempdev.h"
#include "libs/imaging/surfaceconversion.h"
#include "libs/imaging/surfacehelpers.h"
#include "tests/core/imaging/testsurface.h"
#include "tests/support/spoolstream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using imaging_testing::Surface;

enum class Content { kPhoto, kRepeatedRows, kNoise };

// Smooth shapes with a little sensor noise (JPEG wins), rows that repeat
// apart from a few bytes (delta-row wins), or noise (raw rows win).
void Fill(Surface& s, Content content) {
  // Any format but BMF_8BPP is filled as three bytes per pixel, so a case in another depth would
  // need its own arm here.
  const int bpp = s.so->iBitmapFormat == BMF_8BPP ? 1 : 3;
  const LONG w = s.so->sizlBitmap.cx, h = s.so->sizlBitmap.cy;
  // The fixed seed makes the fill repeatable: the test fills a second surface the same way and
  // compares it with the first.
  uint32_t seed = 7;
  for (LONG y = 0; y < h; ++y) {
    for (LONG x = 0; x < w; ++x) {
      for (int c = 0; c < bpp; ++c) {
        // The generator steps once per byte whatever the content, and the arithmetic wraps as
        // unsigned. Its users take the top byte, since the low bits of such a generator repeat
        // after short periods.
        seed = seed * 1664525u + 1013904223u;
        int v = 0;
        if (content == Content::kPhoto) {
          // The waves stay within 38 to 218 and the noise adds -3 to 3, so no value reaches the
          // clamp below. The channel number shifts the phase, which makes the three colours
          // differ.
          v = int(128 + 90 * std::sin(x / 23.0 + c) * std::cos(y / 17.0 - c)) +
              int((seed >> 24) % 7) - 3;
        } else if (content == Content::kRepeatedRows) {
          // No y in this value, so the rows are equal until the next line changes one pixel in
          // each. With w = 301 the changed pixel is x = 7 in row 1, x = 14 in row 2 and x = 0
          // again in row 43.
          v = (x * 5 + c * 70) & 0xFF;
          if (x == (y * 7) % w) v ^= 0x5A;
        } else {
          v = int(seed >> 24);
        }
        s.Row(y)[x * bpp + c] = BYTE(std::clamp(v, 0, 255));
      }
    }
  }
}

struct Case {
  const char* name;
  ULONG format;
  LONG width, height;
  bool topDown;
  Content content;
  // Reaches OutputImage through the device block and WriteImage as an argument; 1 and 3 also let
  // the reference be JPEG.
  DWORD jpegEnable;
  int photoClass;
  // False takes delta-row away from the writer, and so from both routes.
  bool deltaRow;
  RECTL source;  // empty: the whole surface
  bool withMask;
  XLCompressMode wins;  // of the colour data
};

// GoogleTest finds this by its signature and prints the case name on a failure, in place of the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs one blit through two routes of the same writer into the same sink. Each helper clears the
// sink first and returns a copy of what it spooled, so the two results can be compared after both
// have run.
class TonalisOutputRowsTest : public SpoolStreamTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    SpoolStreamTest::SetUp();
    block_ = std::make_unique<OEMPDEV>();
    clip_.iDComplexity = DC_TRIVIAL;
  }

  // What OutputImage spools for the blit.
  Bytes ThroughOutputImage(SURFOBJ* source, SURFOBJ* mask, RECTL sourceRect, RECTL dest) {
    sink_.Clear();
    tonalis_.BeginBlit(source, mask);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and this function has to
    // return the bytes. BeginBlit and EndBlit bracket the call with the same source and mask.
    EXPECT_EQ(tonalis_.OutputImage(&devobj_, block_.get(), source, mask, &clip_, nullptr,
                                   nullptr, &sourceRect, &dest, nullptr, 0xCCCC,
                                   GetParam().photoClass),
              kImageWritten);
    tonalis_.EndBlit();
    return sink_.Bytes();
  }

  // What the writer spools for the converted copy of the blit's rows.
  Bytes ThroughConvertedCopy(SURFOBJ* source, SURFOBJ* mask, RECTL sourceRect, RECTL dest) {
    sink_.Clear();
    SURFOBJ copy{};
    // The conversion gets a pointer to this copy and the write below uses it as its source
    // rectangle, so the caller's rectangle stays as it was.
    RECTL rect = sourceRect;
    EXPECT_TRUE(imaging::ConvertSurfaceFormat(source, &copy, nullptr, &rect,
                                              source->iBitmapFormat == BMF_24BPP,
                                              imaging::RowOrder::kTopDown));
    SURFOBJ* converted = imaging::CreateSurface(nullptr, copy.sizlBitmap.cx, copy.sizlBitmap.cy,
                                                0, copy.iBitmapFormat, copy.fjBitmap, copy.pvBits);
    EXPECT_NE(converted, nullptr);
    // The empty result makes the test's check for a non-empty reference fail, so a failed
    // conversion cannot pass for a match.
    if (converted == nullptr) return {};
    // The caller of WriteImage has to choose the kind itself, so the reference derives it from the
    // case: settings 1 and 3 allow JPEG, 0 does not.
    const ImageCompressionKind kind = GetParam().jpegEnable == 1 || GetParam().jpegEnable == 3
                                          ? ImageCompressionKind::kRasterMayBeJpeg
                                          : ImageCompressionKind::kRasterNoJpeg;
    // Only the colour rows were converted; the mask goes in as it is, just as in the other route.
    EXPECT_EQ(tonalis_.WriteImage(&devobj_, converted, mask, &clip_, nullptr, nullptr, &rect,
                                  &dest, nullptr, 0xCCCC, kind, FALSE, GetParam().photoClass,
                                  GetParam().jpegEnable),
              kImageWritten);
    imaging::DeleteSurface(&converted);
    return sink_.Bytes();
  }

  CTonalisPCL6 tonalis_;
  std::unique_ptr<OEMPDEV> block_;
  CLIPOBJ clip_{};
};

TEST_P(TonalisOutputRowsTest, SpoolsWhatTheConvertedCopyWouldSpool) {
  const Case& c = GetParam();
  Surface s(c.format, c.width, c.height, c.topDown);
  Fill(s, c.content);
  block_->dwJPEGMode = c.jpegEnable;
  if (!c.deltaRow) tonalis_.SetDeltaRowSupport(nullptr);
  // A right edge of 0 marks a case without a source rectangle.
  const RECTL source = c.source.right != 0 ? c.source : RECTL{0, 0, c.width, c.height};
  // The destination is twice the source size. For PhotoJpegPart the source is 188 by 163, which
  // gives {30, 40, 406, 366}.
  const RECTL dest{30, 40, 30 + 2 * (source.right - source.left),
                   40 + 2 * (source.bottom - source.top)};
  std::unique_ptr<Surface> mask;
  if (c.withMask) {
    // The mask reaches to the right and bottom edges of the source rectangle, so that rectangle's
    // coordinates are valid in the mask too. For {0, 0, 133, 85} a row has 133 pixels in 17 bytes.
    mask = std::make_unique<Surface>(BMF_1BPP, source.right, source.bottom);
    for (LONG y = 0; y < source.bottom; ++y)
      for (LONG x = 0; x < (source.right + 7) / 8; ++x) mask->Row(y)[x] = BYTE(x * 37 + y);
  }
  SURFOBJ* m = mask ? mask->so : nullptr;
  const Bytes direct = ThroughOutputImage(s.so, m, source, dest);
  const Bytes reference = ThroughConvertedCopy(s.so, m, source, dest);
  // Two routes that both wrote nothing would compare equal, so an empty reference has to stop the
  // test here.
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(direct.size(), reference.size());
  // Compared as a boolean, so that a mismatch does not print the two streams.
  EXPECT_TRUE(direct == reference);
  const auto read = pclxl::ReadStream(direct);
  ASSERT_TRUE(read.ok) << read.error;
  const auto images = read.job.All(0xB1);
  // A masked blit takes three images: colour, mask, colour. The first is therefore colour data in
  // both cases, and its compression is the one that the case names.
  ASSERT_EQ(images.size(), c.withMask ? 3u : 1u);
  EXPECT_EQ(images[0]->Find(0x65)->value.Int(), int(c.wins));
  // The blit's own rows are untouched.
  Surface again(c.format, c.width, c.height, c.topDown);
  // The same content and seed give the same pixels as before the blit, so a difference means that
  // a route wrote into its source.
  Fill(again, c.content);
  EXPECT_EQ(s.Pixels(), again.Pixels());
}

// Each case names the encoding its content wins with.
const Case kCases[] = {
    {"PhotoJpegBottomUp", BMF_24BPP, 320, 240, false, Content::kPhoto, 1, kPhotoClassOther,
     true, {}, false, XLCompressMode::kJpeg},
    {"PhotoJpegMaximumTopDown", BMF_24BPP, 203, 131, true, Content::kPhoto, 3, kPhotoClassPhoto,
     true, {}, false, XLCompressMode::kJpeg},
    {"PhotoJpegPart", BMF_24BPP, 250, 190, false, Content::kPhoto, 1, kPhotoClassPhoto, true,
     {13, 7, 201, 170}, false, XLCompressMode::kJpeg},
    {"RepeatedRowsDeltaRowBottomUp", BMF_24BPP, 301, 97, false, Content::kRepeatedRows, 0,
     kPhotoClassOther, true, {}, false, XLCompressMode::kDeltaRow},
    {"RepeatedRowsDeltaRowPart", BMF_24BPP, 150, 80, true, Content::kRepeatedRows, 1,
     kPhotoClassOther, true, {5, 3, 149, 77}, false, XLCompressMode::kDeltaRow},
    {"NoiseRawBottomUp", BMF_24BPP, 101, 43, false, Content::kNoise, 0, kPhotoClassOther, true,
     {}, false, XLCompressMode::kNoCompression},
    {"NoiseRawPart", BMF_24BPP, 90, 60, false, Content::kNoise, 0, kPhotoClassOther, true,
     {3, 2, 77, 59}, false, XLCompressMode::kNoCompression},
    {"PhotoRawWithoutDeltaRow", BMF_24BPP, 123, 45, false, Content::kPhoto, 0, kPhotoClassOther,
     false, {}, false, XLCompressMode::kNoCompression},
    {"GreyDeltaRowBottomUp", BMF_8BPP, 211, 64, false, Content::kRepeatedRows, 1,
     kPhotoClassOther, true, {}, false, XLCompressMode::kDeltaRow},
    {"GreyNoisePart", BMF_8BPP, 97, 50, false, Content::kNoise, 1, kPhotoClassOther, true,
     {1, 4, 95, 49}, false, XLCompressMode::kNoCompression},
    {"GreyRawWithoutDeltaRow", BMF_8BPP, 77, 30, true, Content::kPhoto, 0, kPhotoClassOther,
     false, {}, false, XLCompressMode::kNoCompression},
    {"MaskedPhotoJpeg", BMF_24BPP, 160, 120, false, Content::kPhoto, 1, kPhotoClassOther, true,
     {}, true, XLCompressMode::kJpeg},
    {"MaskedRepeatedRowsPart", BMF_24BPP, 140, 90, false, Content::kRepeatedRows, 0,
     kPhotoClassOther, true, {0, 0, 133, 85}, true, XLCompressMode::kDeltaRow},
};

// The case name becomes the test's suffix, so the names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TonalisOutputRowsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
