/*
 * Stretches small numbered surfaces into each other with EngStretchBlt and compares the bytes that
 * arrive. Surface owns a locked bitmap and reaches its pixels through pvScan0 and lDelta; Number
 * gives each pixel a value that tells its position, and FirstBytes reads the result back in row
 * order. Stretch supplies the arguments that the tests share. Failures are scripted globally, so
 * the fixture disarms them after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/winddi.h"

namespace {

using Bytes = std::vector<BYTE>;

// A locked engine surface with its own bits, deleted with the object.
class Surface {
 public:
  Surface(ULONG format, LONG width, LONG height, bool topDown = true) {
    bitmap_ = EngCreateBitmap(SIZEL{width, height}, 0, format, topDown ? BMF_TOPDOWN : 0, nullptr);
    so_ = EngLockSurface(bitmap_);
    // This is bytes per pixel. Formats other than 8 and 24 bits count as 4, so the class suits
    // only the 8, 24 and 32-bit formats.
    bpp_ = format == BMF_8BPP ? 1 : format == BMF_24BPP ? 3 : 4;
  }
  ~Surface() {
    // The unlock must come first, since deleting a locked surface is refused.
    EngUnlockSurface(so_);
    EngDeleteSurface(bitmap_);
  }
  SURFOBJ* so() { return so_; }
  // pvScan0 is the top row and lDelta is signed, so the same sum works for bottom-up surfaces,
  // where y * lDelta is negative.
  BYTE* Pixel(LONG x, LONG y) { return static_cast<BYTE*>(so_->pvScan0) + y * so_->lDelta + x * bpp_; }
  // Pixel (x, y) gets bytes of value base + 16 * y + x.
  void Number(BYTE base = 0) {
    // With base 0 the value reads as row and column in hexadecimal: 0x13 is row 1, column 3. The
    // numbers stay distinct while a surface is at most 16 pixels wide and 16 high.
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) std::memset(Pixel(x, y), base + 16 * y + x, bpp_);
  }
  // The first byte of every pixel, top row first.
  Bytes FirstBytes() {
    Bytes out;
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) out.push_back(*Pixel(x, y));
    return out;
  }

 private:
  HBITMAP bitmap_;
  SURFOBJ* so_;
  int bpp_;
};

BOOL Stretch(Surface& to, Surface& from, RECTL dest, RECTL source, CLIPOBJ* clip = nullptr) {
  return EngStretchBlt(to.so(), from.so(), nullptr, clip, nullptr, nullptr, nullptr, &dest, &source,
                       nullptr, COLORONCOLOR);
}

class EngStretch : public ::testing::Test {
 protected:
  void TearDown() override {
    gdi_testing::FailStretchBlts(0);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 0u);
  }
};

TEST_F(EngStretch, StretchesAndShrinksByWholePixels) {
  struct Case {
    ULONG format;
    bool topDown;
    LONG sw, sh, dw, dh;
    Bytes expected;
  } cases[] = {
      {BMF_8BPP, true, 2, 2, 4, 4, {0, 0, 1, 1, 0, 0, 1, 1, 16, 16, 17, 17, 16, 16, 17, 17}},
      {BMF_24BPP, false, 2, 2, 4, 2, {0, 0, 1, 1, 16, 16, 17, 17}},
      {BMF_32BPP, true, 4, 4, 2, 2, {0x11, 0x13, 0x31, 0x33}},
      {BMF_24BPP, true, 3, 1, 2, 1, {0, 2}},
  };
  for (const Case& c : cases) {
    Surface from(c.format, c.sw, c.sh, c.topDown), to(c.format, c.dw, c.dh, c.topDown);
    from.Number();
    ASSERT_TRUE(Stretch(to, from, RECTL{0, 0, c.dw, c.dh}, RECTL{0, 0, c.sw, c.sh})) << c.format;
    EXPECT_EQ(to.FirstBytes(), c.expected) << c.format << " " << c.dw << "x" << c.dh;
  }
}

TEST_F(EngStretch, CopiesWholePixelsOfTheSourceRectangle) {
  Surface from(BMF_32BPP, 4, 4), to(BMF_32BPP, 2, 2);
  from.Number(0x40);
  *from.Pixel(2, 1) = 0xAB;  // the pixel's other bytes stay 0x52
  // The source starts at column 2, row 1, whose number is 0x40 + 0x10 + 2 = 0x52. The mixed bytes
  // show that a pixel is copied whole and not just by its first byte.
  ASSERT_TRUE(Stretch(to, from, RECTL{0, 0, 2, 2}, RECTL{2, 1, 4, 3}));
  EXPECT_EQ(Bytes(to.Pixel(0, 0), to.Pixel(0, 0) + 4), (Bytes{0xAB, 0x52, 0x52, 0x52}));
  EXPECT_EQ(to.FirstBytes(), (Bytes{0xAB, 0x53, 0x62, 0x63}));
}

TEST_F(EngStretch, HonoursARectangleClipAndTheDestinationSurface) {
  Surface from(BMF_8BPP, 2, 2), to(BMF_8BPP, 4, 4);
  from.Number(1);
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  // The bottom of 9 lies below the four-row surface, so drawing must also be limited to the
  // surface itself.
  clip.rclBounds = RECTL{1, 1, 3, 9};
  ASSERT_TRUE(Stretch(to, from, RECTL{0, 0, 4, 4}, RECTL{0, 0, 2, 2}, &clip));
  // Clipping hides pixels without changing the scale: columns 1 and 2 still map to source columns
  // 0 and 1, as they would unclipped.
  EXPECT_EQ(to.FirstBytes(), (Bytes{0, 0, 0, 0, 0, 1, 2, 0, 0, 17, 18, 0, 0, 17, 18, 0}));

  // A destination partly off the surface draws only what lies on it.
  Surface small(BMF_8BPP, 2, 2);
  // The 4 by 4 destination begins one pixel outside, so the visible pixels are its columns and
  // rows 1 and 2, which map to source 0 and 1.
  ASSERT_TRUE(Stretch(small, from, RECTL{-1, -1, 3, 3}, RECTL{0, 0, 2, 2}));
  EXPECT_EQ(small.FirstBytes(), (Bytes{1, 2, 17, 18}));
}

TEST_F(EngStretch, InvertedDestinationMirrors) {
  Surface from(BMF_8BPP, 3, 1), to(BMF_8BPP, 3, 1);
  from.Number(1);
  // The left edge of 3 is greater than the right edge of 0, which reverses the columns.
  ASSERT_TRUE(Stretch(to, from, RECTL{3, 0, 0, 1}, RECTL{0, 0, 3, 1}));
  EXPECT_EQ(to.FirstBytes(), (Bytes{3, 2, 1}));
}

TEST_F(EngStretch, ScriptedFailureAndRefusals) {
  Surface from(BMF_24BPP, 2, 2), to(BMF_24BPP, 2, 2), grey(BMF_8BPP, 2, 2);
  // One failure after one skipped call: the three stretches below succeed, fail and succeed.
  gdi_testing::FailStretchBlts(1, 1);
  EXPECT_TRUE(Stretch(to, from, RECTL{0, 0, 2, 2}, RECTL{0, 0, 2, 2}));
  SetLastError(0);
  EXPECT_FALSE(Stretch(to, from, RECTL{0, 0, 2, 2}, RECTL{0, 0, 2, 2}));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(Stretch(to, from, RECTL{0, 0, 2, 2}, RECTL{0, 0, 2, 2}));

  RECTL all{0, 0, 2, 2};
  EXPECT_FALSE(Stretch(grey, from, all, all));  // formats differ
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // COLORONCOLOR is the mode that Stretch passes; this call goes to the engine directly to try
  // another one.
  EXPECT_FALSE(EngStretchBlt(to.so(), from.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &all,
                             &all, nullptr, BLACKONWHITE));
  CLIPOBJ complex{};
  complex.iDComplexity = DC_COMPLEX;
  EXPECT_FALSE(Stretch(to, from, all, all, &complex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // Rows that leave the bits are never touched.
  to.so()->lDelta = 64;
  // The destination has two rows of 8 bytes, 16 in all, so a step of 64 would put its second row
  // outside the bits.
  EXPECT_FALSE(Stretch(to, from, all, all));
  // The true step is put back before the surface is released: 2 * 3 = 6 bytes, padded to 8.
  to.so()->lDelta = 8;
}

}  // namespace
