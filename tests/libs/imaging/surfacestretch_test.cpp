/*
 * Checks scaling of surfaces, the shrinking of a source before it is drawn, and the widening of a
 * JPEG band to the whole image. The stretch calls replace the caller's surface pointer on success
 * and leave it on failure, and the old surface stays the caller's to delete. Fitting also rewrites
 * the source rectangle and colour translation so that they describe the new surface. Blit failures
 * are injected through gdi_testing, and live-surface counts show that intermediates are cleaned
 * up.
 */
#include "libs/imaging/surfacestretch.h"

#include <gtest/gtest.h>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "surfacefixture.h"

namespace {

using surface_fixture::Bytes;
using surface_fixture::Make;
using surface_fixture::Pixels;
using surface_fixture::SurfaceTest;

// A 24-bit surface whose pixel (x, y) is (x, y, 7).
SURFOBJ* Numbered(LONG width, LONG height) {
  // Storing the coordinates as the first two bytes lets a stretched pixel tell which source pixel
  // it was taken from.
  Bytes pixels;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) pixels.insert(pixels.end(), {BYTE(x), BYTE(y), 7});
  return Make(BMF_24BPP, width, height, pixels);
}

TEST_F(SurfaceTest, StretchMakesANewSurfaceOfTheScaledRectangle) {
  SURFOBJ* source = Numbered(4, 4);
  // The pointer is both input and output, so source keeps the original for deletion later.
  SURFOBJ* surface = source;
  RECTL from{1, 1, 3, 3}, drawn{};
  // The 2 x 2 rectangle becomes 4 x 3: the minus sign on -1.5 affects neither the size nor the
  // direction of the rows. The centre of output row 1 lies at 1.5 / 1.5 = 1.0, the rectangle's
  // second row, so source row 1 appears once and row 2 twice.
  ASSERT_TRUE(imaging::StretchSurface(&surface, {2.0, -1.5, BMF_24BPP}, &from, &drawn));
  ASSERT_NE(surface, source);
  EXPECT_EQ(surface->sizlBitmap.cx, 4);
  EXPECT_EQ(surface->sizlBitmap.cy, 3);
  EXPECT_EQ(drawn.right, 4);
  EXPECT_EQ(drawn.bottom, 3);
  // Each new pixel takes the source pixel under its centre.
  EXPECT_EQ(Pixels(surface), (Bytes{1, 1, 7, 1, 1, 7, 2, 1, 7, 2, 1, 7,  //
                                    1, 2, 7, 1, 2, 7, 2, 2, 7, 2, 2, 7,  //
                                    1, 2, 7, 1, 2, 7, 2, 2, 7, 2, 2, 7}));
  imaging::DeleteSurface(&surface);

  // Rounded to the nearest pixel; the whole surface without a rectangle.
  surface = source;
  // 4 * 0.3 = 1.2 gives 1 and 4 * 0.6 = 2.4 gives 2.
  ASSERT_TRUE(imaging::StretchSurface(&surface, {0.3, 0.6, BMF_24BPP}, nullptr, nullptr));
  EXPECT_EQ(surface->sizlBitmap.cx, 1);
  EXPECT_EQ(surface->sizlBitmap.cy, 2);
  imaging::DeleteSurface(&surface);
  imaging::DeleteSurface(&source);
}

// The fourth byte must be scaled together with the colour, and the bottom-up order of the source
// must carry over to the result.
TEST_F(SurfaceTest, StretchKeepsTheAlphaOfA32BitSurface) {
  SURFOBJ* source = Make(BMF_32BPP, 2, 1, {1, 2, 3, 0, 4, 5, 6, 200}, false);
  SURFOBJ* surface = source;
  ASSERT_TRUE(imaging::StretchSurface(&surface, {2.0, 2.0, BMF_32BPP}, nullptr, nullptr));
  EXPECT_EQ(surface->iBitmapFormat, BMF_32BPP);
  EXPECT_LT(surface->lDelta, 0);
  const Bytes row = {1, 2, 3, 0, 1, 2, 3, 0, 4, 5, 6, 200, 4, 5, 6, 200};
  Bytes both = row;
  both.insert(both.end(), row.begin(), row.end());
  EXPECT_EQ(Pixels(surface), both);
  // The two left are the source and the result.
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 2u);  // the intermediates are gone
  imaging::DeleteSurface(&surface);
  imaging::DeleteSurface(&source);
}

TEST_F(SurfaceTest, StretchFailuresLeaveTheSurfaceAndDeleteWhatWasMade) {
  SURFOBJ* source = Make(BMF_32BPP, 2, 2, {1, 2, 3, 0, 4, 5, 6, 9, 7, 8, 9, 0, 1, 2, 3, 4});
  struct Case {
    // A factor of 0 is refused, 0.1 turns 2 pixels into 0.2, which rounds to none, and 1e12 gives
    // a width no LONG can hold. The last two cases fail the first and second blit, so cleanup is
    // tested at both stages.
    double fx, fy;
    unsigned failSkip;  // EngStretchBlt calls before the failing one; ~0: none fails
  } cases[] = {{0.0, 1.0, ~0u}, {1.0, 0.0, ~0u}, {0.1, 1.0, ~0u}, {1e12, 1.0, ~0u},
               {2.0, 2.0, 0},   {2.0, 2.0, 1}};
  for (const Case& c : cases) {
    if (c.failSkip != ~0u) gdi_testing::FailStretchBlts(1, c.failSkip);
    // Clearing the error first proves that the code read below was set by this call.
    SetLastError(0);
    SURFOBJ* surface = source;
    EXPECT_FALSE(imaging::StretchSurface(&surface, {c.fx, c.fy, BMF_32BPP}, nullptr, nullptr))
        << c.fx << " " << c.failSkip;
    // The caller's pointer still names the source, and the live count of 1 shows that anything
    // made on the way was deleted.
    EXPECT_EQ(surface, source);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 1u);
    if (c.failSkip != ~0u) {
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
    // Disarms the injected failure so it cannot reach the next case.
    gdi_testing::FailStretchBlts(0);
  }
  imaging::DeleteSurface(&source);
}

// Ratios are source size over destination size, and each axis is judged by itself. At 1.0 the axis
// is halved, 20 to 10. With Maximum, a third gives 30 to 23, and a half gives 10 to 5. In the 10 x
// 4 case the width has ratio 1.0 and becomes 5, while the height at 0.4 stays 4.
TEST_F(SurfaceTest, FitToDestination) {
  struct Case {
    const char* name;
    LONG sw, sh, dw, dh;
    // Settings of 0 and 2 both leave the surface alone, even at a ratio that is otherwise halved.
    ULONG jpegEnable;
    LONG width, height;  // 0: unchanged
  } cases[] = {
      {"third, Maximum", 30, 30, 90, 90, imaging::kJpegEnableMaximum, 23, 23},
      {"third, Auto", 30, 30, 90, 90, imaging::kJpegEnableAuto, 0, 0},
      {"same size, Auto", 20, 20, 20, 20, imaging::kJpegEnableAuto, 10, 10},
      {"same size, Maximum", 20, 20, 20, 20, imaging::kJpegEnableMaximum, 10, 10},
      {"half, Auto", 10, 10, 20, 20, imaging::kJpegEnableAuto, 0, 0},
      {"half, Maximum", 10, 10, 20, 20, imaging::kJpegEnableMaximum, 5, 5},
      {"1.0 and 0.4", 10, 4, 10, 10, imaging::kJpegEnableAuto, 5, 4},
      {"tiny, Maximum", 2, 2, 6, 6, imaging::kJpegEnableMaximum, 0, 0},
      {"quarter, Maximum", 10, 10, 40, 40, imaging::kJpegEnableMaximum, 0, 0},
      {"JPEGEnable off", 20, 20, 20, 20, 0, 0, 0},
      {"JPEGEnable 2", 20, 20, 20, 20, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SURFOBJ* original = Numbered(c.sw, c.sh);
    SURFOBJ* source = original;
    // Both pointers start on the same surface, and after a fit both must name the new one.
    SURFOBJ* working = original;
    RECTL sourceRect{0, 0, c.sw, c.sh};
    // The offset of 100 shows that only the destination's size counts, not its position.
    const RECTL destRect{100, 100, 100 + c.dw, 100 + c.dh};
    XLATEOBJ translation{};
    // With a trivial translation no bytes are swapped.
    translation.flXlate = XO_TRIVIAL;
    const imaging::FitResult result = imaging::FitSurfaceToDestination(
        &source, &working, &translation, nullptr, &sourceRect, &destRect, c.jpegEnable);
    if (c.width == 0) {
      EXPECT_EQ(result, imaging::FitResult::kUnchanged);
      EXPECT_EQ(source, original);
      EXPECT_EQ(sourceRect.right, c.sw);
    } else {
      ASSERT_EQ(result, imaging::FitResult::kFitted);
      EXPECT_NE(source, original);
      EXPECT_EQ(working, source);
      EXPECT_EQ(source->sizlBitmap.cx, c.width);
      EXPECT_EQ(source->sizlBitmap.cy, c.height);
      EXPECT_EQ(sourceRect.left, 0);
      EXPECT_EQ(sourceRect.right, c.width);
      EXPECT_EQ(sourceRect.bottom, c.height);
      // The fitted surface is separate from the original, so two deletions are needed.
      imaging::DeleteSurface(&source);
    }
    imaging::DeleteSurface(&original);
  }
}

// A host translation asks for a red-blue swap. Fitting does it in the pixels and then marks the
// translation trivial, otherwise drawing the new surface would swap a second time.
TEST_F(SurfaceTest, FitSwapsForAHostTranslationAndMakesItTrivial) {
  SURFOBJ* original = Make(BMF_24BPP, 2, 2, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3});
  SURFOBJ* source = original;
  SURFOBJ* working = original;
  RECTL sourceRect{0, 0, 2, 2};
  const RECTL destRect{0, 0, 2, 2};
  XLATEOBJ host{};
  host.flXlate = XO_HOST;
  ASSERT_EQ(imaging::FitSurfaceToDestination(&source, &working, &host, nullptr, &sourceRect,
                                             &destRect, imaging::kJpegEnableAuto),
            imaging::FitResult::kFitted);
  // Equal sizes halve 2 x 2 to a single pixel. The four source pixels are alike, so the result
  // does not depend on which is sampled.
  EXPECT_EQ(Pixels(source), (Bytes{3, 2, 1}));
  EXPECT_EQ(host.flXlate, XO_TRIVIAL);
  EXPECT_EQ(host.cEntries, 0u);
  imaging::DeleteSurface(&source);

  // A colour table is refused; a failed stretch changes nothing.
  ULONG table[2] = {0, 1};
  XLATEOBJ indexed{};
  indexed.flXlate = XO_TABLE;
  indexed.cEntries = 2;
  indexed.pulXlate = table;
  // The fitted surface was deleted above, so working still points to freed memory. Both pointers
  // and the rectangle must be reset before the next call.
  source = working = original;
  sourceRect = RECTL{0, 0, 2, 2};
  EXPECT_EQ(imaging::FitSurfaceToDestination(&source, &working, &indexed, nullptr, &sourceRect,
                                             &destRect, imaging::kJpegEnableAuto),
            imaging::FitResult::kUnchanged);
  gdi_testing::FailStretchBlts(1);
  // kFailed differs from kUnchanged: a fit was due but the stretch did not succeed. Pointers and
  // rectangle remain usable for drawing the original.
  EXPECT_EQ(imaging::FitSurfaceToDestination(&source, &working, &host, nullptr, &sourceRect,
                                             &destRect, imaging::kJpegEnableAuto),
            imaging::FitResult::kFailed);
  EXPECT_EQ(source, original);
  EXPECT_EQ(working, original);
  EXPECT_EQ(sourceRect.right, 2);
  // An 8-bit surface is not fitted.
  SURFOBJ* grey = Make(BMF_8BPP, 2, 2, {1, 2, 3, 4});
  source = working = grey;
  EXPECT_EQ(imaging::FitSurfaceToDestination(&source, &working, nullptr, nullptr, &sourceRect,
                                             &destRect, imaging::kJpegEnableAuto),
            imaging::FitResult::kUnchanged);
  imaging::DeleteSurface(&grey);
  imaging::DeleteSurface(&original);
}

// One band of a JPEG is turned into a draw of the entire image, with the destination grown at the
// same scale and a clip that confines output to the band.
TEST_F(SurfaceTest, AdjustDestinationOfAJpegDrawnInTwoBands) {
  SURFOBJ jpeg{};
  jpeg.iBitmapFormat = BMF_JPEG;
  // Only format and size are set; the surface has no bits.
  jpeg.sizlBitmap = SIZEL{50, 100};
  struct Case {
    RECTL source, dest;
    // The scale is 2 in these cases. For the second band, 50 source rows lie above it, so the top
    // moves up by 100 to 0. In the third, 10 columns lie to the left, giving 0 - 20 = -20, and the
    // full width of 50 ends at -20 + 100 = 80.
    RECTL grown;
  } cases[] = {
      {{0, 0, 50, 50}, {10, 0, 110, 100}, {10, 0, 110, 200}},
      {{0, 50, 50, 100}, {10, 100, 110, 200}, {10, 0, 110, 200}},
      {{10, 0, 30, 100}, {0, 0, 40, 200}, {-20, 0, 80, 200}},  // across
  };
  for (const Case& c : cases) {
    RECTL source = c.source, dest = c.dest;
    CLIPOBJ clip{};
    // A trivial clip means no clipping, so it has to become a rectangle; without that, each band
    // would paint over the whole grown area.
    clip.iDComplexity = DC_TRIVIAL;
    ASSERT_TRUE(imaging::AdjustDestinationRect(&jpeg, &source, &dest, &clip));
    EXPECT_EQ(dest.left, c.grown.left);
    EXPECT_EQ(dest.top, c.grown.top);
    EXPECT_EQ(dest.right, c.grown.right);
    EXPECT_EQ(dest.bottom, c.grown.bottom);
    EXPECT_EQ(source.top, 0);
    EXPECT_EQ(source.bottom, 100);
    EXPECT_EQ(source.right, 50);
    // Drawn only where the band first asked.
    EXPECT_EQ(clip.iDComplexity, DC_RECT);
    EXPECT_EQ(clip.rclBounds.top, c.dest.top);
    EXPECT_EQ(clip.rclBounds.bottom, c.dest.bottom);
    EXPECT_EQ(clip.rclBounds.left, c.dest.left);
  }
  // The whole image: nothing changes; a rectangle clip stays as it is.
  RECTL source{0, 0, 50, 100}, dest{0, 0, 100, 200};
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = RECTL{1, 2, 3, 4};
  // False means there was nothing to grow, and the rectangles can be used as they are.
  EXPECT_FALSE(imaging::AdjustDestinationRect(&jpeg, &source, &dest, &clip));
  EXPECT_EQ(dest.bottom, 200);
  // Half the source now fills the same destination, so it does grow. The caller's own clip
  // rectangle is kept and not replaced by the band.
  source = RECTL{0, 0, 50, 50};
  EXPECT_TRUE(imaging::AdjustDestinationRect(&jpeg, &source, &dest, &clip));
  EXPECT_EQ(clip.rclBounds.left, 1);
}

}  // namespace
