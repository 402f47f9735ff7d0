/*
 * Checks the interpolators that CreateInterpolator picks by word, mostly on tables where a single
 * grid point holds 255 or the entries rise along one dimension. With such tables the expected byte
 * follows from a corner's weight or from the position along one axis, so a wrong scheme, step or
 * rounding shows directly. Each test builds its planar table with MakeTable, creates a
 * transformation over it and compares one output. The fixture captures diagnostics around each
 * test, and the last test reads them back.
 */
#include "libs/imaging/tetrahedralinterpolators.h"

#include <gtest/gtest.h>

#include <memory>

#include "libs/imaging/createinterpolator.h"
#include "libs/imaging/diagnostics.h"
#include "libs/imaging/trilinearinterpolators.h"
#include "tests/libs/imaging/testtables.h"

namespace imaging {
namespace {

using Transformation = std::unique_ptr<ColorTransformation>;

class GridFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override { imaging_testing::CaptureDiagnostics(); }
  void TearDown() override { imaging_testing::ReleaseDiagnostics(); }
};

// One sample point: the scheme word, points per axis, input bytes and the single output byte.
struct Case {
  const char* word;
  int grid;
  uint8_t in[3];
  int expected;
};

// Entry 255 at grid point (1, 1, 1) only, all others 0.
class SampleSchemes : public GridFamilyTest, public ::testing::WithParamInterface<Case> {};

// On grid 17 the points are 16 apart, so input 8, 12, 4 has these same fractions in cell 0. The
// far corner counts min = 4 times of 16: (4 * 255 + 8) >> 4 = 64, where 8 rounds to nearest. Grid
// 9 has step 32 and grid 33 step 8, hence the shifts by 5 and 3. The 5b words give an eighth of
// the scale: 255 / 8 = 31.875, rounded to 32.
TEST_P(SampleSchemes, MeanOfTheSampledCorners) {
  const Case& c = GetParam();
  auto bytes = imaging_test::MakeTable(c.grid, 3, 1, [](int, const int* i) {
    return i[0] == 1 && i[1] == 1 && i[2] == 1 ? 255 : 0;
  });
  Transformation t(CreateInterpolator(bytes.data(), c.grid, 3, 1, 1, c.word));
  ASSERT_NE(t, nullptr);
  uint8_t out[1];
  ASSERT_TRUE(t->Transform8(c.in, out));
  EXPECT_EQ(out[0], c.expected);
}

// On grid 17 the far corner (1,1,1) is sampled min(fractions) times of 16;
// trilinear weighs it fa x fb x fc / 4096.
INSTANTIATE_TEST_SUITE_P(
    Classes, SampleSchemes,
    ::testing::Values(Case{"k2_tetrahedral", 17, {8, 12, 4}, (4 * 255 + 8) >> 4},
                      Case{"k2_tetrahedral", 17, {16, 16, 16}, 255},
                      Case{"k2_tetrahedral", 17, {15, 15, 0}, 0},
                      Case{"k2_tetrahedral5b", 17, {16, 16, 16}, 32},
                      Case{"k2_tetrahedral", 9, {16, 20, 31}, (16 * 255 + 16) >> 5},
                      Case{"k2_tetrahedral", 33, {3, 5, 7}, (3 * 255 + 4) >> 3},
                      Case{"k2_trilinear", 17, {8, 8, 8}, (8 * 8 * 8 * 255 * 16 / 16 + 2048) >> 12},
                      Case{"k2_trilinear", 17, {16, 16, 16}, 255},
                      Case{"k2_trilinear5b", 17, {16, 16, 16}, 32},
                      Case{"prong", 17, {8, 12, 4}, (4 * 255 + 8) >> 4},
                      Case{"key_tetrahedral", 17, {8, 12, 4}, (4 * 255 + 8) >> 4}));

TEST_F(GridFamilyTest, ProngNineSamplesAllFourChannels) {
  // 255 at grid point (1, 1, 1, 1) of a 9-point 4-input table.
  auto bytes = imaging_test::MakeTable(9, 4, 1, [](int, const int* i) {
    return i[0] == 1 && i[1] == 1 && i[2] == 1 && i[3] == 1 ? 255 : 0;
  });
  Transformation t(CreateInterpolator(bytes.data(), 9, 4, 1, 1, "prong"));
  ASSERT_NE(t, nullptr);
  // Fractions 20, 10, 25, 6: the far corner is sampled min = 6 times of 32.
  const uint8_t in[4] = {20, 10, 25, 6};
  uint8_t out[1];
  ASSERT_TRUE(t->Transform8(in, out));
  EXPECT_EQ(out[0], (6 * 255 + 16) >> 5);
}

TEST_F(GridFamilyTest, KeyTetrahedralLayerBreakpoints) {
  // The entries depend on dimension 3 alone, so the first three inputs can't change the result.
  auto bytes = imaging_test::MakeTable(17, 4, 1, [](int, const int* i) { return 15 * i[3]; });
  Transformation t(CreateInterpolator(bytes.data(), 17, 4, 1, 1, "key_tetrahedral"));
  ASSERT_NE(t, nullptr);
  // Breakpoints 0, 15, 31, .., 255 map to layers 0, 1, 2, .., 16.
  const int cases[][2] = {{0, 0}, {15, 15}, {31, 30}, {255, 240}, {7, 7}, {247, 233}};
  for (const auto& c : cases) {
    const uint8_t in[4] = {100, 3, 250, uint8_t(c[0])};
    uint8_t out[1];
    ASSERT_TRUE(t->Transform8(in, out));
    EXPECT_EQ(out[0], c[1]) << c[0];
  }
}

TEST_F(GridFamilyTest, LastGridPointReadsNothingBeyondTheGrid) {
  auto bytes = imaging_test::MakeTable(17, 4, 1, [](int, const int* i) { return 15 * i[3]; });
  for (const char* word : {"k2_tetrahedral", "k2_trilinear"}) {
    Transformation t(CreateInterpolator(bytes.data(), 17, 4, 1, 1, word));
    ASSERT_NE(t, nullptr);
    const uint8_t in[4] = {255, 255, 255, 255};
    uint8_t out[1];
    ASSERT_TRUE(t->Transform8(in, out));
    // Input 255 must reach layer 16 itself, 15 * 16 = 240. Plain steps of 16 would stop at 15
    // 15/16 layers, about 239.
    EXPECT_EQ(out[0], 240) << word;
    const uint8_t mid[4] = {255, 255, 255, 239};
    ASSERT_TRUE(t->Transform8(mid, out));
    // Just below the top span the plain step holds: 239 / 16 = 14.9375 layers, times 15 is 224.06.
    EXPECT_EQ(out[0], 224) << word;
  }
}

TEST_F(GridFamilyTest, TetrahedralSixteenBitAndFloat) {
  auto bytes = imaging_test::MakeTable(17, 3, 1, [](int, const int* i) { return 15 * i[0]; });
  Transformation t(CreateInterpolator(bytes.data(), 17, 3, 1, 1, "k2_tetrahedral"));
  ASSERT_NE(t, nullptr);
  const uint16_t in16[3] = {0xF0FF, 0, 0};
  uint16_t out16[1];
  ASSERT_TRUE(t->Transform16(in16, out16));
  // Only the high byte counts: 0xF0 = 240 is grid point 15, so 15 * 15 = 225 comes back on the
  // 8-bit scale, and the low byte 0xFF adds nothing.
  EXPECT_EQ(out16[0], 225);
  const double inF[3] = {100.0 / 255, 0, 0};
  double outF[1];
  ASSERT_TRUE(t->TransformFloat(inF, outF));
  // The float path scales 0..1 input by 255 and doesn't round: 100 / 16 = 6.25 grid steps, times
  // 15.
  EXPECT_DOUBLE_EQ(outF[0], 93.75);
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(), "");
}

}  // namespace
}  // namespace imaging
