/*
 * Tests the diagnostic tint, which replaces a pixel's colour bytes by its luminance or by zero so
 * that a processing path can be seen in the output. One part applies a given mask; the other
 * derives the mask from the chosen test, the source format and flags. The rotating mask is state
 * shared between calls, so tests that depend on it reset it first.
 */
#include "libs/imaging/diagnostictint.h"

#include <gtest/gtest.h>

#include "surfacefixture.h"

namespace {

using surface_fixture::Bytes;
using surface_fixture::Make;
using surface_fixture::Pixels;
using surface_fixture::SurfaceTest;
using imaging::TintTest;

// Y of (10, 20, 30) = 0.2126 x 10 + 0.7152 x 20 + 0.0722 x 30 = 18.596 -> 19.
constexpr BYTE kY = 19;
const Bytes kPixel = {10, 20, 30, 77};

// The pixel after a tint with `mask`, fourth byte kept.
Bytes Tinted(int mask) {
  // The mask is an index, not a set of bits: 3 selects byte 0 alone, not the bytes of 1 and 2
  // together.
  static const bool bytes[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0},
                                   {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  // Mask 0 leaves the pixel as it is; going through the table would zero its colour bytes.
  if (mask == 0) return kPixel;
  return {bytes[mask][0] ? kY : BYTE(0), bytes[mask][1] ? kY : BYTE(0),
          bytes[mask][2] ? kY : BYTE(0), 77};
}

TEST_F(SurfaceTest, TintPutsLuminanceIntoTheChosenBytes) {
  const struct {
    int mask;
    Bytes pixel;
  } cases[] = {{1, {0, 0, kY, 77}},  {2, {0, kY, 0, 77}},  {3, {kY, 0, 0, 77}},
               {4, {kY, kY, 0, 77}}, {5, {kY, 0, kY, 77}}, {6, {0, kY, kY, 77}},
               {7, {kY, kY, kY, 77}}, {0, kPixel}};
  for (const auto& c : cases) {
    SURFOBJ* s = Make(BMF_32BPP, 1, 1, kPixel);
    // Mask 0 also counts as success here, although ApplyDiagnosticTint returns false when it has
    // nothing to apply.
    EXPECT_TRUE(imaging::TintSurface(s, c.mask));
    EXPECT_EQ(Pixels(s), c.pixel) << c.mask;
    // Checks the Tinted helper against the written-out pixels, since the later tests rely on it.
    EXPECT_EQ(Pixels(s), Tinted(c.mask));
    imaging::DeleteSurface(&s);
  }
  SURFOBJ* rgb = Make(BMF_24BPP, 2, 1, {10, 20, 30, 255, 255, 255});
  EXPECT_TRUE(imaging::TintSurface(rgb, 7));
  // The weights add up to 1, so white stays 255.
  EXPECT_EQ(Pixels(rgb), (Bytes{kY, kY, kY, 255, 255, 255}));
  EXPECT_FALSE(imaging::TintSurface(rgb, 8));
  imaging::DeleteSurface(&rgb);
  SURFOBJ* grey = Make(BMF_8BPP, 1, 1, {5});
  EXPECT_FALSE(imaging::TintSurface(grey, 1));
  imaging::DeleteSurface(&grey);
}

TEST_F(SurfaceTest, RotatingTintWrapsFromSevenToOne) {
  imaging_testing::ResetTintRotation();
  SURFOBJ* s = Make(BMF_32BPP, 1, 1, kPixel);
  for (int expected : {1, 2, 3, 4, 5, 6, 7, 1, 2}) {
    // The tint overwrites its input, so the pixel is restored each round. After mask 1 it would be
    // 0, 0, 19, with a luminance of about 1 instead of 19.
    std::memcpy(s->pvScan0, kPixel.data(), 4);
    ASSERT_TRUE(imaging::TintSurface(s, imaging::kNextTintMask));
    EXPECT_EQ(Pixels(s), Tinted(expected)) << expected;
  }
  imaging::DeleteSurface(&s);
}

TEST_F(SurfaceTest, DiagnosticTintByTest) {
  struct Case {
    TintTest test;
    ULONG sourceFormat;
    int flags;
    bool tonalisOn;
    int mask;
  } cases[] = {
      {TintTest::kJpegPng, BMF_JPEG, 0, true, 2},
      {TintTest::kJpegPng, BMF_JPEG, imaging::kTintArtifactReduced, true, 1},
      {TintTest::kJpegPng, BMF_PNG, 0, true, 3},
      {TintTest::kJpegPng, BMF_24BPP, 0, true, 0},
      {TintTest::kCscVdr, BMF_JPEG, imaging::kTintEnhanced | imaging::kTintColorConverted, true, 6},
      {TintTest::kCscVdr, BMF_24BPP, imaging::kTintEnhanced, true, 4},
      {TintTest::kCscVdr, BMF_PNG, imaging::kTintColorConverted, true, 5},
      {TintTest::kCscVdr, BMF_PNG, imaging::kTintArtifactReduced, true, 0},
      {TintTest::kDibStitch, BMF_24BPP, 0, true, 1},  // first of the rotation
      {TintTest::kDibStitch, BMF_JPEG, 0, true, 0},
      {TintTest::kOff, BMF_JPEG, 0, true, 0},
      {TintTest::kJpegPng, BMF_JPEG, 0, false, 0},
  };
  for (const Case& c : cases) {
    // Without the reset, the stitching case would depend on how far earlier calls had advanced the
    // rotation.
    imaging_testing::ResetTintRotation();
    SURFOBJ* s = Make(BMF_32BPP, 1, 1, kPixel);
    // The source format is passed separately because the tinted surface is always the decoded
    // 32-bit one here.
    EXPECT_EQ(imaging::ApplyDiagnosticTint(s, c.sourceFormat, c.flags, c.tonalisOn, c.test),
              c.mask != 0);
    EXPECT_EQ(Pixels(s), Tinted(c.mask)) << int(c.test) << " " << c.sourceFormat << " " << c.flags;
    imaging::DeleteSurface(&s);
  }
}

}  // namespace
