/*
 * Exercises the way from an 8-bit alpha plane to a 1-bit mask: diffusing the plane to bytes of 0
 * or 1, packing such bytes into bits, and the single call that turns a plane surface into a mask.
 * The polarity differs between them: diffusion gives 0 for an opaque pixel, while the finished
 * mask has a set bit there. The diffusion and mask calls return 0 for success and 1 for refusal,
 * whereas the packer returns the bytes it produced, or 0. Surfaces are changed in place, so the
 * tests read results from the surface they passed in.
 */
#include "libs/imaging/alphamask.h"

#include <gtest/gtest.h>

#include "libs/imaging/surfaceconversion.h"
#include "shared/memory/memory.h"
#include "surfacefixture.h"

namespace {

using surface_fixture::Bytes;
using surface_fixture::Make;
using surface_fixture::Pixels;
using surface_fixture::Rows;
using surface_fixture::SurfaceTest;

TEST_F(SurfaceTest, ErrorDiffusionCarriesTheError) {
  struct Case {
    const char* name;
    LONG width, height;
    Bytes plane;
    bool serpentine;
    int threshold;
    Bytes result;
  } cases[] = {
      {"opaque and clear", 4, 1, {255, 128, 127, 0}, false, 128, {0, 0, 1, 1}},
      {"error to the right", 2, 1, {200, 100}, false, 128, {0, 1}},
      {"error below", 1, 2, {100, 100}, false, 128, {1, 0}},
      {"forwards", 3, 2, {255, 255, 255, 200, 100, 100}, false, 128, {0, 0, 0, 0, 1, 0}},
      {"serpentine", 3, 2, {255, 255, 255, 200, 100, 100}, true, 128, {0, 0, 0, 0, 0, 1}},
      {"threshold", 3, 1, {10, 10, 10}, false, 10, {0, 1, 1}},
  };
  for (const Case& c : cases) {
    SURFOBJ* plane = Make(BMF_8BPP, c.width, c.height, c.plane);
    EXPECT_EQ(imaging::ErrorDiffuseToBinary(plane, c.serpentine, c.threshold), 0);
    EXPECT_EQ(Pixels(plane), c.result) << c.name;
    imaging::DeleteSurface(&plane);
  }
  EXPECT_EQ(imaging::ErrorDiffuseToBinary(nullptr, false, 128), 1);
  SURFOBJ* colour = Make(BMF_24BPP, 1, 1, {1, 2, 3});
  EXPECT_EQ(imaging::ErrorDiffuseToBinary(colour, false, 128), 1);
  imaging::DeleteSurface(&colour);
}

TEST(PackBytesToBits, PacksLowBitsIntoPaddedRows) {
  // 10 wide, rows 12 bytes apart; the padding bytes are set but not packed.
  const Bytes source = {1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 9, 9,  //
                        0, 2, 3, 0, 0, 0, 0, 0, 1, 1, 9, 9};
  // A null target asks the packer to allocate, and the caller then owns the buffer.
  BYTE* bits = nullptr;
  BYTE* rows[2] = {};
  ASSERT_EQ(imaging::PackBytesToBits(source.data(), &bits, rows, 10, 2), 8u);
  ASSERT_NE(bits, nullptr);
  // Just the low bit counts, so 2 packs as 0 and 3 as 1: the second row starts 0,0,1 and gives
  // 0x20. Ten pixels need two bytes, padded to a four-byte row.
  EXPECT_EQ(Bytes(bits, bits + 8), (Bytes{0xAB, 0x40, 0, 0, 0x20, 0xC0, 0, 0}));
  EXPECT_EQ(rows[0], bits);
  EXPECT_EQ(rows[1], bits + 4);
  EXPECT_EQ(Bytes(bits + 8, bits + 12), Bytes(4, 0xFF));  // 1.5 x, filled with 0xFF
  TrackedFree(bits);

  // In place, into the bytes themselves.
  Bytes same = source;
  // A non-null target is written to directly, and the row pointer array may be null.
  BYTE* target = same.data();
  ASSERT_EQ(imaging::PackBytesToBits(same.data(), &target, nullptr, 10, 2), 8u);
  EXPECT_EQ(Bytes(same.begin(), same.begin() + 8), (Bytes{0xAB, 0x40, 0, 0, 0x20, 0xC0, 0, 0}));

  // A last group of 4 goes into the high nibble.
  const Bytes four = {1, 1, 0, 1};
  // The 0xEE filling shows that the unused nibble and the padding bytes are really cleared.
  BYTE packed[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  target = packed;
  ASSERT_EQ(imaging::PackBytesToBits(four.data(), &target, nullptr, 4, 1), 4u);
  EXPECT_EQ(Bytes(packed, packed + 4), (Bytes{0xD0, 0, 0, 0}));

  EXPECT_EQ(imaging::PackBytesToBits(nullptr, &target, nullptr, 4, 1), 0u);
  EXPECT_EQ(imaging::PackBytesToBits(four.data(), &target, nullptr, 0, 1), 0u);
}

TEST_F(SurfaceTest, MaskOfAHalfTransparentImageMarksTheOpaqueHalf) {
  for (bool topDown : {true, false}) {
    SURFOBJ* image = Make(BMF_32BPP, 4, 2,
                          {9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 0, 9, 9, 9, 0,  //
                           9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 0, 9, 9, 9, 0},
                          topDown);
    SURFOBJ colour{}, alpha{};
    ASSERT_TRUE(imaging::ConvertSurfaceFormat(image, &colour, &alpha, nullptr, false,
                                              imaging::RowOrder::kKeep));
    // Only the alpha plane is needed from here on, so the colour bits are released at once.
    FreeAndNull(&colour.pvBits);
    SURFOBJ* plane = imaging::CreateSurface(nullptr, 4, 2, alpha.lDelta, BMF_8BPP,
                                            alpha.fjBitmap, alpha.pvBits);
    ASSERT_NE(plane, nullptr);
    ASSERT_EQ(imaging::MakeMaskFromAlpha(plane), 0);
    EXPECT_EQ(plane->iBitmapFormat, BMF_1BPP);
    // Four pixels fit in one byte, padded to a stride of 4; the sign keeps the row order of the
    // image.
    EXPECT_EQ(plane->lDelta, topDown ? 4 : -4);
    EXPECT_EQ(plane->cjBits, 8u);
    EXPECT_EQ(Rows(plane, 4), (Bytes{0xC0, 0, 0, 0, 0xC0, 0, 0, 0}));
    imaging::DeleteSurface(&plane);
    imaging::DeleteSurface(&image);
  }
}

TEST_F(SurfaceTest, MaskKeepsTheImageUpright) {
  // Opaque top row, clear bottom row, bottom-up: the mask's top row is set.
  SURFOBJ* plane = Make(BMF_8BPP, 9, 2, {255, 255, 255, 255, 255, 255, 255, 255, 255,  //
                                         0, 0, 0, 0, 0, 0, 0, 0, 0},
                        false);
  ASSERT_EQ(imaging::MakeMaskFromAlpha(plane), 0);
  // The ninth pixel spills into the top bit of the second byte, hence 0x80.
  EXPECT_EQ(Rows(plane, 4), (Bytes{0xFF, 0x80, 0, 0, 0, 0, 0, 0}));
  imaging::DeleteSurface(&plane);

  EXPECT_EQ(imaging::MakeMaskFromAlpha(nullptr), 1);
  SURFOBJ* colour = Make(BMF_24BPP, 1, 1, {1, 2, 3});
  EXPECT_EQ(imaging::MakeMaskFromAlpha(colour), 1);
  imaging::DeleteSurface(&colour);
}

}  // namespace
