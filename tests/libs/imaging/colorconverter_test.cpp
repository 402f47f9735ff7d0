/*
 * Tests a converter that runs surfaces through the built-in photo and CMYK tables. Expected values
 * come from an interpolator built directly on the same table, so the tests compare the converter's
 * pixel handling, caching and inversion with a plain single-colour transformation. Photo
 * conversion works in place, while CMYK needs a separate 24-bit output. One converter is kept
 * through several calls, so its cache and current table carry over from one to the next. It
 * returns 1 when it converted and 0 when it left the surface alone.
 */
#include "libs/imaging/colorconverter.h"

#include <gtest/gtest.h>

#include <memory>

#include "libs/imaging/builtincolortables.h"
#include "libs/imaging/createinterpolator.h"
#include "libs/imaging/photoimage.h"
#include "surfacefixture.h"

namespace {

using surface_fixture::Bytes;
using surface_fixture::Make;
using surface_fixture::Pixels;
using surface_fixture::SurfaceTest;

// What the table's own transformation gives for one input.
Bytes Expected(int type, Bytes in) {
  const imaging::ColorTableDescriptor& t = imaging::kColorTableDescriptors[type];
  // The word k2_radial serves a grid of 17 with three or four inputs, so this helper covers both
  // tables. The converter must give the same bytes as this class for the comparisons to hold.
  std::unique_ptr<imaging::ColorTransformation> transform(imaging::CreateInterpolator(
      t.bytes, t.grid, t.inputDimensions, t.tableParameter, t.outputPlanes, "k2_radial"));
  Bytes out(3);
  EXPECT_TRUE(transform->Transform8(in.data(), out.data()));
  return out;
}

TEST_F(SurfaceTest, PhotoTableTransformsInPlaceThroughTheCache) {
  const Bytes a = {200, 40, 90}, b = {17, 160, 250};
  const Bytes ea = Expected(imaging::kPhotoColorTable, a);
  const Bytes eb = Expected(imaging::kPhotoColorTable, b);
  imaging::ColorConverter converter;
  for (bool topDown : {true, false}) {
    // 24-bit: a, b, a (the second a from the cache), b sharing a's cache slot.
    const Bytes near = {207, 47, 95};  // same high nibbles as a
    const Bytes en = Expected(imaging::kPhotoColorTable, near);
    Bytes pixels = a;
    for (const Bytes* p : {&b, &a, &near}) pixels.insert(pixels.end(), p->begin(), p->end());
    SURFOBJ* s = Make(BMF_24BPP, 2, 2, pixels, topDown);
    EXPECT_EQ(converter.TransformSurface(imaging::kPhotoColorTable, s, s, false), 1);
    Bytes expected = ea;
    for (const Bytes* p : {&eb, &ea, &en}) expected.insert(expected.end(), p->begin(), p->end());
    EXPECT_EQ(Pixels(s), expected);
    imaging::DeleteSurface(&s);
  }
  // 32-bit in place: the fourth byte stays.
  SURFOBJ* s = Make(BMF_32BPP, 2, 1, {200, 40, 90, 5, 17, 160, 250, 6});
  // A null destination means in place, just like passing the source twice.
  EXPECT_EQ(converter.TransformSurface(imaging::kPhotoColorTable, s, nullptr, true), 1);
  EXPECT_EQ(Pixels(s), (Bytes{ea[0], ea[1], ea[2], 5, eb[0], eb[1], eb[2], 6}));
  imaging::DeleteSurface(&s);
}

TEST_F(SurfaceTest, CmykPixelsAreInvertedInksIntoRgb) {
  imaging::ColorConverter converter;
  // Bytes are inverted ink amounts: FF is no ink (white), 00 full ink.
  SURFOBJ* cmyk = Make(BMF_32BPP, 3, 1, {255, 255, 255, 255, 0, 0, 0, 0, 0, 255, 255, 255});
  // The 0x55 filling makes output bytes that were not written show up.
  SURFOBJ* rgb = Make(BMF_24BPP, 3, 1, Bytes(9, 0x55));
  ASSERT_EQ(converter.TransformSurface(imaging::kCmykColorTable, cmyk, rgb, false), 1);
  // The table itself takes ink amounts that are not inverted, so the pixel 0, 255, 255, 255
  // corresponds to the input 255, 0, 0, 0.
  const Bytes cyan = Expected(imaging::kCmykColorTable, {255, 0, 0, 0});
  EXPECT_EQ(Pixels(rgb), (Bytes{255, 255, 255, 0, 0, 0, cyan[0], cyan[1], cyan[2]}));
  EXPECT_EQ(cyan, (Bytes{253, 190, 40}));

  // The output must be a 24-bit surface of the same size; in place is no
  // CMYK conversion.
  SURFOBJ* small = Make(BMF_24BPP, 2, 1, Bytes(6, 0));
  EXPECT_EQ(converter.TransformSurface(imaging::kCmykColorTable, cmyk, small, false), 0);
  EXPECT_EQ(converter.TransformSurface(imaging::kCmykColorTable, cmyk, nullptr, false), 0);
  EXPECT_EQ(converter.TransformSurface(imaging::kCmykColorTable, cmyk, cmyk, true), 0);
  // Switching tables back and forth rebuilds the transformation.
  EXPECT_EQ(converter.TransformSurface(imaging::kPhotoColorTable, rgb, nullptr, false), 1);
  converter.ReleaseTransform();
  for (SURFOBJ** s : {&cmyk, &rgb, &small}) imaging::DeleteSurface(s);
}

TEST_F(SurfaceTest, ConverterLeavesWhatItDoesNotServe) {
  imaging::ColorConverter converter;
  SURFOBJ* one = Make(BMF_24BPP, 1, 1, {200, 40, 90});
  SURFOBJ* grey = Make(BMF_8BPP, 2, 1, {1, 2});
  // The format is served, but a surface of a single pixel is still left unchanged.
  EXPECT_EQ(converter.TransformSurface(imaging::kPhotoColorTable, one, one, false), 0);
  EXPECT_EQ(Pixels(one), (Bytes{200, 40, 90}));
  EXPECT_EQ(converter.TransformSurface(imaging::kPhotoColorTable, grey, grey, false), 0);
  EXPECT_EQ(converter.TransformSurface(2, grey, grey, false), 0);
  EXPECT_EQ(converter.TransformSurface(imaging::kPhotoColorTable, nullptr, nullptr, false), 0);
  for (SURFOBJ** s : {&one, &grey}) imaging::DeleteSurface(s);
}

TEST_F(SurfaceTest, PhotoColoursOnlyForHostConversionOfPhotos) {
  struct Case {
    // The first row is the one accepted combination. Each later row changes one argument of it, so
    // every condition is shown to refuse by itself.
    int tableChoice, photoClass, imageKind, result;
  } cases[] = {{0, imaging::kPhotoImage, 1, 1},  {-1, imaging::kPhotoImage, 1, 0},
               {1, imaging::kPhotoImage, 1, 0},  {0, imaging::kOtherImage, 1, 0},
               {0, imaging::kPhotoImage, 2, 0},  {0, imaging::kPhotoImage, 0, 0}};
  const Bytes a = {200, 40, 90, 7, 17, 160, 250, 8};
  const Bytes ea = Expected(imaging::kPhotoColorTable, {200, 40, 90});
  imaging::ColorConverter converter;
  for (const Case& c : cases) {
    SURFOBJ* s = Make(BMF_32BPP, 2, 1, a);
    EXPECT_EQ(converter.EnhancePhotoColors(s, c.tableChoice, c.photoClass, c.imageKind), c.result);
    const Bytes pixels = Pixels(s);
    if (c.result == 1) {
      // The fourth byte, 7, must survive the conversion.
      EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 4), (Bytes{ea[0], ea[1], ea[2], 7}));
    } else {
      EXPECT_EQ(pixels, a);
    }
    imaging::DeleteSurface(&s);
  }
}

}  // namespace
