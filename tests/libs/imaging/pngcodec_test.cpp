/*
 * Exercises PNG decoding and encoding between surfaces that hold a whole PNG file as their bits
 * and 24- or 32-bit pixel surfaces. Inputs are PNG files built in memory, so expected pixels can
 * be worked out from what was written; Decode wraps one in a surface and leaves the result in the
 * fixture's out_. Because out_ is shared, a test deletes or takes over its surface before it
 * decodes successfully again. Encoder output is checked by decoding it, and the last test repeats
 * both directions while one allocation after another fails.
 */
#include "libs/imaging/pngcodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codecfixtures.h"
#include "libs/imaging/diagnostics.h"
#include "libs/imaging/surfacehelpers.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/kernel/kernel_testing.h"

namespace {

using namespace imaging;
using namespace codec_fixtures;

constexpr char kDamagedText[] =
    "~~~***DibProcessor::DecodePng() FAILED - using damaged image.***~~~\n";

class PngCodecTest : public CodecTest {
 protected:
  // width and height are the size the surface claims, not the one in the file; where they differ,
  // DecodePng stretches to the claimed size.
  bool Decode(Bytes& file, LONG width, LONG height, bool alpha = true) {
    SURFOBJ png = PassThrough(BMF_PNG, file, width, height);
    return DibProcessor::DecodePng(&png, &out_, alpha);
  }
};

PngOptions Options(int colourType, int bitDepth = 8, std::vector<png_color> palette = {},
                   Bytes transparency = {}) {
  PngOptions o;
  o.colourType = colourType;
  o.bitDepth = bitDepth;
  o.palette = std::move(palette);
  o.transparency = std::move(transparency);
  return o;
}

// Rows of `width` RGB pixels: r = 10 x, g = 20 y, b = 200.
std::vector<Bytes> RgbRows(int width, int height, int channels = 3, BYTE alpha = 0) {
  std::vector<Bytes> rows;
  for (int y = 0; y < height; ++y) {
    Bytes row;
    for (int x = 0; x < width; ++x) {
      row.push_back(BYTE(10 * x));
      row.push_back(BYTE(20 * y));
      row.push_back(200);
      if (channels == 4) row.push_back(BYTE(alpha + x));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(PngCodecTest, HeaderProbe) {
  Bytes rgba = WritePng(4, 3, RgbRows(4, 3, 4), Options(PNG_COLOR_TYPE_RGB_ALPHA));
  EXPECT_TRUE(IsSupportedPng(rgba.data(), rgba.size(), true));
  EXPECT_FALSE(IsSupportedPng(rgba.data(), rgba.size(), false));
  std::vector<Bytes> greyAlpha(3, Bytes{10, 255, 20, 128, 30, 0, 40, 9});
  Bytes ga = WritePng(4, 3, greyAlpha, Options(PNG_COLOR_TYPE_GRAY_ALPHA));
  // Grey with alpha passes even with the flag off, unlike RGBA above.
  EXPECT_TRUE(IsSupportedPng(ga.data(), ga.size(), false));
  EXPECT_FALSE(IsSupportedPng(nullptr, 100, true));
  // Shorter than the 8-byte signature. The next cut, 20, falls inside the IHDR chunk, which ends
  // at byte 33.
  EXPECT_FALSE(IsSupportedPng(rgba.data(), 7, true));
  EXPECT_FALSE(IsSupportedPng(rgba.data(), 20, true));  // header chunk cut
  Bytes bad = rgba;
  bad[1] = 'Q';
  EXPECT_FALSE(IsSupportedPng(bad.data(), bad.size(), true));
}

TEST_F(PngCodecTest, RgbAndRgbaDecodeToBgrBottomUp) {
  Bytes rgb = WritePng(5, 4, RgbRows(5, 4));
  ASSERT_TRUE(Decode(rgb, 5, 4));
  ASSERT_EQ(out_->iBitmapFormat, BMF_24BPP);
  EXPECT_LT(out_->lDelta, 0);
  const BYTE* p = PixelAt(out_, 3, 1, 3);
  EXPECT_EQ(p[0], 200);  // blue first
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 30);
  // The image's top row is the buffer's last.
  EXPECT_EQ(static_cast<BYTE*>(out_->pvScan0),
            static_cast<BYTE*>(out_->pvBits) + 3 * SurfaceStride(BMF_24BPP, 5));
  DeleteSurface(&out_);

  Bytes rgba = WritePng(5, 4, RgbRows(5, 4, 4, 100), Options(PNG_COLOR_TYPE_RGB_ALPHA));
  EXPECT_FALSE(Decode(rgba, 5, 4, false));
  ASSERT_TRUE(Decode(rgba, 5, 4, true));
  ASSERT_EQ(out_->iBitmapFormat, BMF_32BPP);
  p = PixelAt(out_, 2, 3, 4);
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[1], 60);
  EXPECT_EQ(p[2], 20);
  EXPECT_EQ(p[3], 102);
}

TEST_F(PngCodecTest, PaletteGreySixteenBitAndInterlacedExpandToEightBitColour) {
  struct Case {
    const char* name;
    PngOptions options;
    std::vector<Bytes> rows;
    ULONG format;
    BYTE b, g, r;  // pixel (1, 1)
  };
  const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
  std::vector<Case> cases;
  // Index 3 names the palette entry {9, 8, 7}, read back as blue 7, green 8, red 9.
  cases.push_back({"palette", Options(PNG_COLOR_TYPE_PALETTE, 8, palette),
                   std::vector<Bytes>(2, Bytes{0, 3}), BMF_24BPP, 7, 8, 9});
  cases.push_back({"palette tRNS", Options(PNG_COLOR_TYPE_PALETTE, 8, palette, {255, 255, 255, 7}),
                   std::vector<Bytes>(2, Bytes{0, 3}), BMF_32BPP, 7, 8, 9});
  // 0x40 is 01000000: the second pixel's bit is set and expands to 255.
  cases.push_back({"grey 1 bit", Options(PNG_COLOR_TYPE_GRAY, 1), std::vector<Bytes>(2, Bytes{0x40}),
                   BMF_24BPP, 255, 255, 255});
  cases.push_back({"grey alpha", Options(PNG_COLOR_TYPE_GRAY_ALPHA, 8),
                   std::vector<Bytes>(2, Bytes{1, 2, 77, 4}), BMF_32BPP, 77, 77, 77});
  // Each 16-bit sample is expected to come out as its high byte: 0x1234 gives 0x12.
  cases.push_back({"16 bit", Options(PNG_COLOR_TYPE_RGB, 16),
                   std::vector<Bytes>(2, Bytes{0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A,
                                               0xBC}),
                   BMF_24BPP, 0x9A, 0x56, 0x12});
  for (Case& k : cases) {
    Bytes file = WritePng(2, 2, k.rows, k.options);
    // alpha is off, yet the tRNS and grey-alpha cases still come out as 32-bit: of the types tried
    // in these tests, the flag turns away RGBA alone.
    ASSERT_TRUE(Decode(file, 2, 2, false)) << k.name;
    EXPECT_EQ(out_->iBitmapFormat, k.format) << k.name;
    const BYTE* p = PixelAt(out_, 1, 1, k.format == BMF_32BPP ? 4 : 3);
    EXPECT_EQ(p[0], k.b) << k.name;
    EXPECT_EQ(p[1], k.g) << k.name;
    EXPECT_EQ(p[2], k.r) << k.name;
    if (k.format == BMF_32BPP) {
      // Two cases reach this: the fourth tRNS entry is 7, and the grey-alpha pixel carries an
      // alpha of 4.
      EXPECT_EQ(p[3], k.options.transparency.empty() ? 4 : 7) << k.name;
    }
    DeleteSurface(&out_);
  }

  // Interlaced rows come out as the plain ones.
  Bytes plain = WritePng(13, 11, RgbRows(13, 11));
  PngOptions adam7;
  adam7.interlaced = true;
  Bytes interlaced = WritePng(13, 11, RgbRows(13, 11), adam7);
  ASSERT_TRUE(Decode(plain, 13, 11));
  // Takes the surface over and clears out_, so that both buffers exist for the comparison and each
  // has one owner.
  SURFOBJ* first = out_;
  out_ = nullptr;
  ASSERT_TRUE(Decode(interlaced, 13, 11));
  // Compares whole buffers, so bytes that pad the rows have to match as well.
  EXPECT_EQ(0, std::memcmp(first->pvBits, out_->pvBits, first->cjBits));
  DeleteSurface(&first);

  // A gamma chunk is applied for a screen gamma of 2.2: 1 / 2.2 leaves the
  // samples as they are.
  PngOptions gamma;
  gamma.gamma = true;
  Bytes withGamma = WritePng(13, 11, RgbRows(13, 11), gamma);
  DeleteSurface(&out_);
  ASSERT_TRUE(Decode(withGamma, 13, 11));
  EXPECT_EQ(PixelAt(out_, 2, 2, 3)[2], 20);
}

// Rows of noise, which the compressor cannot shrink.
std::vector<Bytes> NoiseRows(int width, int height) {
  std::vector<Bytes> rows;
  uint32_t seed = 17;
  for (int y = 0; y < height; ++y) {
    Bytes row;
    for (int x = 0; x < width * 3; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row.push_back(BYTE(seed >> 24));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(PngCodecTest, DamagedImageDataKeepsTheRowsReadSoFar) {
  // Many small IDAT chunks; a late one is damaged.
  PngOptions small;
  small.idatBytes = 64;
  const std::vector<Bytes> noise = NoiseRows(16, 64);
  Bytes file = WritePng(16, 64, noise, small);
  size_t last = 0;
  // Walks the chunks from behind the 8-byte signature. A chunk is a big-endian length, a type, the
  // data and a CRC, so the next one starts length + 12 bytes on. No chunk can start at 0, which
  // leaves that value free to mean none found.
  for (size_t i = 8; i + 8 < file.size();) {
    const size_t length = (size_t(file[i]) << 24) | (file[i + 1] << 16) | (file[i + 2] << 8) |
                          file[i + 3];
    if (std::memcmp(&file[i + 4], "IDAT", 4) == 0) last = i;
    i += length + 12;
  }
  ASSERT_NE(last, 0u);
  // last + 8 is the first data byte of the last IDAT; changing it breaks that chunk's CRC while
  // the chunks before it stay intact.
  file[last + 8] ^= 0xFF;
  ASSERT_TRUE(Decode(file, 16, 64));
  EXPECT_EQ(kernel_testing::DebugOutput(), kDamagedText);
  EXPECT_EQ(PixelAt(out_, 3, 0, 3)[0], noise[0][11]);  // read, blue of pixel 3
  const BYTE* bottom = PixelAt(out_, 0, 63, 3);
  for (int i = 0; i < 48; ++i) ASSERT_EQ(bottom[i], 0) << i;  // never reached
  EXPECT_NE(imaging_testing::CapturedDiagnostics(), "");
  DeleteSurface(&out_);

  // Cut in the image data: the same.
  kernel_testing::ClearDebugOutput();
  Bytes cut = WritePng(16, 64, noise, small);
  cut.resize(cut.size() / 2);
  ASSERT_TRUE(Decode(cut, 16, 64));
  EXPECT_EQ(kernel_testing::DebugOutput(), kDamagedText);
  DeleteSurface(&out_);

  // Noise anywhere after the header: no crash, no leak.
  Bytes whole = WritePng(16, 64, noise, small);
  uint32_t seed = 5;
  for (int round = 0; round < 60; ++round) {
    Bytes noisy = whole;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1664525u + 1013904223u;
      // Offset 33 is behind the signature and IHDR, so the header stays intact; the remainder
      // keeps the position inside the file.
      noisy[33 + (seed >> 8) % (noisy.size() - 33)] ^= BYTE(seed >> 24);
    }
    // The result is ignored because the damage may or may not be recoverable. The claimed 8 x 32
    // also sends whatever is recovered through the stretch.
    Decode(noisy, 8, 32);
    DeleteSurface(&out_);
  }
}

TEST_F(PngCodecTest, StretchedToThePassThroughSize) {
  Bytes file = WritePng(8, 6, RgbRows(8, 6));
  ASSERT_TRUE(Decode(file, 16, 3));
  EXPECT_EQ(out_->sizlBitmap.cx, 16);
  EXPECT_EQ(out_->sizlBitmap.cy, 3);
  DeleteSurface(&out_);
  // Refused for want of memory: the unscaled image stays.
  gdi_testing::FailStretchBlts(1);
  ASSERT_TRUE(Decode(file, 16, 3));
  EXPECT_EQ(out_->sizlBitmap.cx, 8);
  EXPECT_EQ(out_->sizlBitmap.cy, 6);
}

TEST_F(PngCodecTest, EncodeRoundTripsThroughTheDecoder) {
  for (ULONG format : {BMF_24BPP, BMF_32BPP}) {
    for (bool topDown : {false, true}) {
      const int bpp = format == BMF_24BPP ? 3 : 4;
      SURFOBJ* source = CreateSurface(nullptr, 7, 5, 0, format, topDown ? BMF_TOPDOWN : 0,
                                      nullptr);
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
          BYTE* p = const_cast<BYTE*>(PixelAt(source, x, y, bpp));
          for (int i = 0; i < bpp; ++i) p[i] = BYTE(x * 30 + y * 7 + i * 50);
        }
      }
      // A 4 x 4 part away from the origin, so that a wrong offset shows. EncodePng rewrites the
      // rectangle to the encoded image's own coordinates, so it has to be set anew for each call.
      RECTL rect{2, 1, 6, 5};
      ASSERT_TRUE(DibProcessor::EncodePng(source, &out_, &rect));
      EXPECT_EQ(out_->iBitmapFormat, BMF_PNG);
      EXPECT_EQ(out_->lDelta, 0);
      EXPECT_EQ(out_->sizlBitmap.cx, 4);
      EXPECT_EQ(out_->sizlBitmap.cy, 4);
      EXPECT_EQ(rect.left, 0);
      EXPECT_EQ(rect.right, 4);
      EXPECT_EQ(rect.top, 0);
      EXPECT_EQ(rect.bottom, 4);
      SURFOBJ* decoded = nullptr;
      ASSERT_TRUE(DibProcessor::DecodePng(out_, &decoded, true));
      ASSERT_EQ(decoded->iBitmapFormat, format);
      // Rows are compared singly since the 7-pixel source and the 4-pixel result have different
      // strides. Source column 2 and row y + 1 follow from the rectangle's corner.
      for (int y = 0; y < 4; ++y) {
        ASSERT_EQ(0, std::memcmp(PixelAt(decoded, 0, y, bpp), PixelAt(source, 2, y + 1, bpp),
                                 size_t(4 * bpp)))
            << format << " row " << y;
      }
      DeleteSurface(&decoded);
      DeleteSurface(&out_);
      DeleteSurface(&source);
    }
  }
}

TEST_F(PngCodecTest, EncodeFitsTinyImagesAndRefusesWhatItCannotTake) {
  SURFOBJ* tiny = CreateSurface(nullptr, 1, 1, 0, BMF_24BPP, 0, nullptr);
  RECTL one{0, 0, 1, 1};
  ASSERT_TRUE(DibProcessor::EncodePng(tiny, &out_, &one));
  // Signature, IHDR and IEND alone take 8 + 25 + 12 = 45 bytes, against one padded pixel, so the
  // output size can't be bounded by the pixel data.
  EXPECT_GT(out_->cjBits, 2 * tiny->cjBits);
  EXPECT_TRUE(IsSupportedPng(static_cast<BYTE*>(out_->pvBits), out_->cjBits, true));
  // A surface holding a PNG is not encoded again.
  SURFOBJ* again = nullptr;
  EXPECT_FALSE(DibProcessor::EncodePng(out_, &again, &one));
  SURFOBJ* grey = CreateSurface(nullptr, 4, 4, 0, BMF_8BPP, 0, nullptr);
  EXPECT_FALSE(DibProcessor::EncodePng(grey, &again, &one));
  // Too wide, left of the surface, empty, and with top below bottom.
  for (RECTL bad : {RECTL{0, 0, 2, 1}, RECTL{-1, 0, 1, 1}, RECTL{0, 0, 0, 1}, RECTL{0, 1, 1, 0}}) {
    EXPECT_FALSE(DibProcessor::EncodePng(tiny, &again, &bad));
  }
  EXPECT_EQ(again, nullptr);
  DeleteSurface(&grey);
  DeleteSurface(&tiny);
}

}  // namespace

namespace {

using namespace imaging;
using namespace codec_fixtures;

// Every allocation (libpng's own among them) fails in turn: no leak, no
// surface left over.
TEST_F(PngCodecTest, EachFailedAllocationFailsCleanly) {
  Bytes file = WritePng(6, 5, RgbRows(6, 5, 4, 50), Options(PNG_COLOR_TYPE_RGB_ALPHA));
  // Each round moves the failure one allocation further. The loop ends with the first run that
  // finishes before reaching it, since by then each allocation has had its turn; 200 only guards
  // against an endless loop.
  for (unsigned at = 1;; ++at) {
    bool decoded, reached;
    {
      FailingAllocations failing(at);
      // 12 x 10 differs from the file's 6 x 5, so the stretch is covered too.
      decoded = Decode(file, 12, 10);
      reached = FailingAllocations::Reached();
    }
    // Success isn't ruled out, because a failed stretch falls back to the unscaled image. What
    // must hold is that true comes with a surface and false with none.
    EXPECT_EQ(decoded, out_ != nullptr);
    DeleteSurface(&out_);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 0u);
    if (!reached) break;
    ASSERT_LT(at, 200u);
  }
  SURFOBJ* source = CreateSurface(nullptr, 6, 5, 0, BMF_32BPP, 0, nullptr);
  for (unsigned at = 1;; ++at) {
    bool encoded, reached;
    RECTL rect{0, 0, 6, 5};
    {
      FailingAllocations failing(at);
      encoded = DibProcessor::EncodePng(source, &out_, &rect);
      reached = FailingAllocations::Reached();
    }
    EXPECT_EQ(encoded, out_ != nullptr);
    DeleteSurface(&out_);
    if (!reached) break;
    ASSERT_LT(at, 200u);
  }
  DeleteSurface(&source);
}

}  // namespace
