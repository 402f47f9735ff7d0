/*
 * Checks the table interpolators that CreateInterpolator picks by word, using tables whose correct
 * output can be worked out by hand. An input byte splits into a grid cell and a fraction, and the
 * fraction's bits decide which corners of the cell are blended. Many tests build a table with
 * MakeTable, get a Transformation through the fixture's Make and compare single pixels from
 * Transform8. Others use the built-in colour tables, where grid points must come back exactly, or
 * construct the classes directly to see their checks fail and read the captured diagnostics.
 */
#include "libs/imaging/radialinterpolators.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "libs/imaging/builtincolortables.h"
#include "libs/imaging/createinterpolator.h"
#include "libs/imaging/diagnostics.h"
#include "tests/libs/imaging/testtables.h"

namespace imaging {
namespace {

using imaging_test::MakeTable;
using Transformation = std::unique_ptr<ColorTransformation>;

class RadialTest : public ::testing::Test {
 protected:
  void SetUp() override { imaging_testing::CaptureDiagnostics(); }
  void TearDown() override { imaging_testing::ReleaseDiagnostics(); }

  // Takes dims and word before the grid, unlike CreateInterpolator. The unique_ptr takes ownership
  // of the result, which callers test for null. Some callers pass a temporary vector, gone before
  // the first Transform8, so the interpolator must not depend on bytes by then.
  static Transformation Make(const std::vector<uint8_t>& bytes, int dims, const char* word,
                             int grid = 17, int outputs = 3) {
    return Transformation(CreateInterpolator(bytes.data(), grid, dims, 1, outputs, word));
  }
};

// Plane p grows by 15 along dimension p only: 0, 15, .., 240.
std::vector<uint8_t> SeparableTable() {
  return MakeTable(17, 3, 3, [](int p, const int* i) { return 15 * i[p]; });
}

struct ChannelCase {
  int input;
  int expected;  // output of the plane that follows this channel
};

class RadialSeparable : public RadialTest, public ::testing::WithParamInterface<ChannelCase> {};

// With one channel varying the scheme is linear interpolation: cell
// x' >> 4, fraction x' & 15, 248..255 raised by one.
TEST_P(RadialSeparable, EachChannelInterpolatesLinearly) {
  const ChannelCase& c = GetParam();
  Transformation t = Make(SeparableTable(), 3, "k2_radial");
  ASSERT_NE(t, nullptr);
  for (int channel = 0; channel < 3; ++channel) {
    uint8_t in[3] = {0, 0, 0};
    // Traced for 100: cell 6, fraction 4, so 6 x 15 + 15 x 4 / 16 = 93.75, which rounds to 94. The
    // other planes don't depend on this channel and stay 0.
    in[channel] = uint8_t(c.input);
    uint8_t out[3];
    ASSERT_TRUE(t->Transform8(in, out));
    for (int p = 0; p < 3; ++p) EXPECT_EQ(out[p], p == channel ? c.expected : 0) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Points, RadialSeparable,
                         ::testing::Values(ChannelCase{0, 0}, ChannelCase{16, 15},
                                           ChannelCase{8, 8},        // 7.5 rounds up
                                           ChannelCase{100, 94},     // 93.75
                                           ChannelCase{240, 225},    // grid point 15
                                           ChannelCase{247, 232},    // cell 15, fraction 7
                                           ChannelCase{248, 233},    // 249: cell 15, fraction 9
                                           ChannelCase{254, 239},    // 255: fraction 15
                                           ChannelCase{255, 240}));  // 256: grid point 16

struct CornerCase {
  uint8_t in[3];
  int corner[3];  // the grid point holding 255
  int expected;
};

class RadialCorners : public RadialTest, public ::testing::WithParamInterface<CornerCase> {};

// Input (5, 3, 9): bit 0 is set in all three channels (corner 1,1,1 weight
// 1), bit 1 only in the second (0,1,0 weight 2), bit 2 only in the first
// (1,0,0 weight 4), bit 3 only in the third (0,0,1 weight 8); the cell's own
// entry weighs 1.  An entry of 255 at one grid point gives (w x 255 + 8) >> 4.
TEST_P(RadialCorners, EachFractionBitMovesItsWeightToOneCorner) {
  // For corner (0, 1, 0) the result is (2 x 255 + 8) >> 4 = 32. The five weights add up to 16, so
  // a grid point that receives them all returns 255 unchanged; a corner whose pattern matches no
  // bit, such as (1, 1, 0), gets 0.
  const CornerCase& c = GetParam();
  auto bytes = MakeTable(17, 3, 1, [&](int, const int* i) {
    return i[0] == c.corner[0] && i[1] == c.corner[1] && i[2] == c.corner[2] ? 255 : 0;
  });
  Transformation t = Make(bytes, 3, "k2_radial", 17, 1);
  ASSERT_NE(t, nullptr);
  uint8_t out[1];
  ASSERT_TRUE(t->Transform8(c.in, out));
  EXPECT_EQ(out[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Weights, RadialCorners,
    ::testing::Values(CornerCase{{5, 3, 9}, {0, 0, 0}, 16}, CornerCase{{5, 3, 9}, {1, 1, 1}, 16},
                      CornerCase{{5, 3, 9}, {0, 1, 0}, 32}, CornerCase{{5, 3, 9}, {1, 0, 0}, 64},
                      CornerCase{{5, 3, 9}, {0, 0, 1}, 128}, CornerCase{{5, 3, 9}, {1, 1, 0}, 0},
                      CornerCase{{5, 3, 9}, {0, 1, 1}, 0}, CornerCase{{5, 3, 9}, {1, 0, 1}, 0},
                      // Fraction 15 in one channel: weights 1 + 1 + 2 + 4 + 8 on the upper corner.
                      CornerCase{{15, 0, 0}, {1, 0, 0}, 239}, CornerCase{{15, 0, 0}, {0, 0, 0}, 16},
                      // Cell (2, 3, 4) at fraction 0 reads its grid point only.
                      CornerCase{{32, 48, 64}, {2, 3, 4}, 255}));

TEST_F(RadialTest, PhotoTableEndsAndGridPoints) {
  const ColorTableDescriptor& d = kColorTableDescriptors[kPhotoColorTable];
  Transformation t(CreateInterpolator(d.bytes, d.grid, d.inputDimensions, d.tableParameter,
                                      d.outputPlanes, "k2_radial"));
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->IsOk());
  uint8_t out[3];
  const uint8_t black[3] = {0, 0, 0};
  ASSERT_TRUE(t->Transform8(black, out));
  EXPECT_EQ(out[0], d.bytes[0]);
  const uint8_t white[3] = {255, 255, 255};
  ASSERT_TRUE(t->Transform8(white, out));
  // 4913 is 17 x 17 x 17, the entries of one plane, and 4912 is the last of them. White reaches it
  // because 255 is raised to 256, which is grid point 16 with no fraction.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(out[p], d.bytes[p * 4913 + 4912]);
  // Every input of multiples of 16 up to 240 gives its grid entry exactly.
  for (int a = 0; a <= 240; a += 16) {
    for (int b = 0; b <= 240; b += 48) {
      for (int c = 0; c <= 240; c += 80) {
        const uint8_t in[3] = {uint8_t(a), uint8_t(b), uint8_t(c)};
        ASSERT_TRUE(t->Transform8(in, out));
        // The first channel varies slowest. For (16, 48, 80) the index is (1 x 17 + 3) x 17 + 5 =
        // 345.
        int index = ((a / 16) * 17 + b / 16) * 17 + c / 16;
        for (int p = 0; p < 3; ++p) EXPECT_EQ(out[p], d.bytes[p * 4913 + index]);
      }
    }
  }
  // 128 is grid point 8 on each axis, so these are the table's own entries at (8 x 17 + 8) x 17 +
  // 8 = 2456, without blending.
  const uint8_t grey[3] = {128, 128, 128};
  ASSERT_TRUE(t->Transform8(grey, out));
  EXPECT_EQ(out[0], 142);
  EXPECT_EQ(out[1], 143);
  EXPECT_EQ(out[2], 143);
}

TEST_F(RadialTest, InPlaceEqualsSeparateBuffer) {
  const ColorTableDescriptor& d = kColorTableDescriptors[kPhotoColorTable];
  Transformation t(CreateInterpolator(d.bytes, 17, 3, 1, 3, "k2_radial"));
  ASSERT_NE(t, nullptr);
  for (int v = 0; v < 256; v += 7) {
    uint8_t in[3] = {uint8_t(v), uint8_t(255 - v), uint8_t(v * 3)};
    uint8_t separate[3];
    // The separate buffer goes first, because the in-place call overwrites the input. That second
    // call relies on the inputs being read before outputs replace them.
    ASSERT_TRUE(t->Transform8(in, separate));
    ASSERT_TRUE(t->Transform8(in, in));
    EXPECT_EQ(0, memcmp(in, separate, 3));
  }
}

struct LayerCase {
  int k;
  int expected;
};

class RadialLayers : public RadialTest, public ::testing::WithParamInterface<LayerCase> {};

// Plane 0 holds 15 x layer: K 255 lands on layer 16, 240 on layer 15, 239
// on layer 14 with f = 15/16.
TEST_P(RadialLayers, FourthInputBlendsLayers) {
  // Only the fourth index matters to this table, so the colour inputs may be anything. For K = 247
  // the layer is 15 and the fraction 7 / 16: 225 + 15 x 7 / 16 = 231.6, rounded to 232.
  auto bytes = MakeTable(17, 4, 1, [](int, const int* i) { return 15 * i[3]; });
  for (const char* word : {"k2_radial", "k4_radial"}) {
    Transformation t = Make(bytes, 4, word, 17, 1);
    ASSERT_NE(t, nullptr);
    const uint8_t in[4] = {10, 200, 255, uint8_t(GetParam().k)};
    uint8_t out[1];
    ASSERT_TRUE(t->Transform8(in, out));
    EXPECT_EQ(out[0], GetParam().expected) << word;
  }
}

INSTANTIATE_TEST_SUITE_P(K, RadialLayers,
                         ::testing::Values(LayerCase{0, 0}, LayerCase{255, 240},
                                           LayerCase{240, 225}, LayerCase{239, 224},
                                           LayerCase{8, 8}, LayerCase{247, 232}));

TEST_F(RadialTest, CmykTableEnds) {
  const ColorTableDescriptor& d = kColorTableDescriptors[kCmykColorTable];
  Transformation t(CreateInterpolator(d.bytes, 17, 4, 1, 3, "k2_radial"));
  ASSERT_NE(t, nullptr);
  uint8_t out[3];
  const uint8_t none[4] = {0, 0, 0, 0};
  ASSERT_TRUE(t->Transform8(none, out));
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 255);
  const uint8_t all[4] = {255, 255, 255, 255};
  ASSERT_TRUE(t->Transform8(all, out));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  // Four inputs but three outputs, so a shared buffer has to hold the larger count. 255 lands on
  // grid point 16 and the zeros on 0, so the expected bytes are table entries, not blends.
  uint8_t inPlace[4] = {255, 0, 0, 0};
  ASSERT_TRUE(t->Transform8(inPlace, inPlace));
  EXPECT_EQ(inPlace[0], 253);
  EXPECT_EQ(inPlace[1], 190);
  EXPECT_EQ(inPlace[2], 40);
}

// The 3-output photo case has its own path; a fourth plane takes the
// general one.  Both must agree on every plane they share.
TEST_F(RadialTest, ThreeOutputPathAgreesWithTheGeneralOne) {
  const ColorTableDescriptor& d = kColorTableDescriptors[kPhotoColorTable];
  std::vector<uint8_t> four(d.bytes, d.bytes + 3 * 4913);
  // The fourth plane repeats the first and is there to raise the output count to 4, away from the
  // three-output path.
  four.insert(four.end(), d.bytes, d.bytes + 4913);
  Transformation three = Make(std::vector<uint8_t>(d.bytes, d.bytes + 3 * 4913), 3, "k2_radial");
  Transformation general = Make(four, 3, "k2_radial", 17, 4);
  ASSERT_NE(three, nullptr);
  ASSERT_NE(general, nullptr);
  // The steps are odd, so they run through every fraction of a 16-wide cell on each axis.
  for (int a = 0; a < 256; a += 5) {
    for (int b = 0; b < 256; b += 7) {
      for (int c = 0; c < 256; c += 3) {
        const uint8_t in[3] = {uint8_t(a), uint8_t(b), uint8_t(c)};
        uint8_t x[3], y[4];
        ASSERT_TRUE(three->Transform8(in, x));
        ASSERT_TRUE(general->Transform8(in, y));
        ASSERT_EQ(0, memcmp(x, y, 3)) << a << " " << b << " " << c;
      }
    }
  }
}

TEST_F(RadialTest, FiveBitReduction) {
  Transformation t = Make(SeparableTable(), 3, "k2_radial5b");
  ASSERT_NE(t, nullptr);
  const uint8_t in[3] = {255, 100, 0};
  uint8_t out[3];
  ASSERT_TRUE(t->Transform8(in, out));
  // The rounded 8-bit result is what gets reduced: 240 becomes 30 and 94 becomes 12.
  EXPECT_EQ(out[0], (240 + 3) >> 3);
  EXPECT_EQ(out[1], (94 + 3) >> 3);
  EXPECT_EQ(out[2], 0);
}

struct FamilyCase {
  const char* word;
  int grid;
  int step;  // table entry = step x grid index along channel 0
  int input;
  int expected;
};

// Where inputs start to be raised by one depends on the word and the grid. With k2_radial and 9
// points, 239 is left alone and 240 becomes 241; with 17 points, 247 is left and 248 becomes 249;
// with 33 points, 251 is still left. Plain radial raises 255 alone.
class RadialFamily : public RadialTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(RadialFamily, LinearAlongOneChannel) {
  const FamilyCase& c = GetParam();
  // For k2_radial, cells are 256 / (grid - 1) wide: 9 points give 32, so 239 is cell 7, fraction
  // 15, and 30 x (7 + 15 / 32) = 224.06.
  auto bytes = MakeTable(c.grid, 3, 1, [&](int, const int* i) { return c.step * i[0]; });
  Transformation t = Make(bytes, 3, c.word, c.grid, 1);
  ASSERT_NE(t, nullptr);
  // The entries don't vary along channels 1 and 2, so 77 and 200 add fractions without changing
  // the result.
  const uint8_t in[3] = {uint8_t(c.input), 77, 200};
  uint8_t out[1];
  ASSERT_TRUE(t->Transform8(in, out));
  EXPECT_EQ(out[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, RadialFamily,
    ::testing::Values(FamilyCase{"k2_radial", 9, 30, 255, 240},  // 256: grid point 8
                      FamilyCase{"k2_radial", 9, 30, 239, 224},  // 7 + 15/32 -> 224.06
                      FamilyCase{"k2_radial", 9, 30, 240, 226},  // 241: 7 + 17/32 -> 225.9
                      FamilyCase{"k2_radial", 33, 7, 255, 224},  // 256: grid point 32
                      FamilyCase{"k2_radial", 33, 7, 251, 220},  // 31 + 3/8 -> 219.6
                      FamilyCase{"radial", 17, 15, 254, 238},    // only 255 raised: 238.1
                      FamilyCase{"radial", 17, 15, 255, 240},
                      FamilyCase{"radial2", 2, 255, 100, 100},
                      FamilyCase{"radial2", 65, 3, 255, 192}, FamilyCase{"radial2", 256, 1, 77, 77},
                      FamilyCase{"radial2", 129, 1, 255, 128},
                      FamilyCase{"k4_radial", 17, 15, 248, 233}));

TEST_F(RadialTest, DescribeWritesTheGridPattern) {
  Transformation t = Make(SeparableTable(), 3, "k2_radial");
  ASSERT_NE(t, nullptr);
  t->Describe();
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(), "(k2_radial:17, 3D -> 3D)");
}

TEST_F(RadialTest, ConstructorChecksReportAndLeaveNotOk) {
  auto bytes = SeparableTable();
  ColorTable table;
  ASSERT_TRUE(table.load(bytes.data(), 17, 3, 1, 3));
  // These pointers lead into table, which therefore has to outlive the three interpolators below.
  const int32_t* planes[kMaxOutputPlanes] = {table.plane(0), table.plane(1), table.plane(2)};
  // The table itself is valid with 17 points and 3 inputs; each constructor is told something that
  // does not fit. They report in order of construction, which the expected text relies on.
  K2_Radial wrongDims(planes, 17, 5, 3);
  EXPECT_FALSE(wrongDims.IsOk());
  K2_Radial wrongGrid(planes, 9, 3, 3);
  EXPECT_FALSE(wrongGrid.IsOk());
  K2_Radial9 unnamed(planes, 17, 3, 3);
  EXPECT_FALSE(unnamed.IsOk());
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(),
            "ColorTransformation::K2_Radial - input dimension must be 3 or 4\n"
            "ColorTransformation::K2_Radial - table must be dimension 17\n"
            "ColorTransformation::'unknown' - table must be dimension 9\n");
  uint8_t in[3] = {1, 2, 3}, out[3] = {9, 9, 9};
  // Calling a failed object is allowed: it returns false and the 9 in the output remains.
  EXPECT_FALSE(wrongGrid.Transform8(in, out));
  EXPECT_EQ(out[0], 9);
}

TEST_F(RadialTest, OperationsTheClassLacksReportAndFail) {
  Transformation t = Make(SeparableTable(), 3, "k2_radial");
  ASSERT_NE(t, nullptr);
  uint16_t in16[3] = {}, out16[3] = {};
  double inF[3] = {}, outF[3] = {};
  uint8_t in8[3] = {}, out8[3] = {};
  // Of the five transforms used in these tests the class offers Transform8 alone; each of the
  // others answers false and reports the class name with the operation, in call order.
  EXPECT_FALSE(t->Transform16(in16, out16));
  EXPECT_FALSE(t->Transform16WithOT(in16, out16, nullptr));
  EXPECT_FALSE(t->TransformFloat(inF, outF));
  EXPECT_FALSE(t->Transform8WithOT(in8, out8, nullptr));
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(),
            "ColorTransformation::K2_Radial - 16 bit transformation not defined\n"
            "ColorTransformation::K2_Radial - 16 bit transformation with OT not defined\n"
            "ColorTransformation::K2_Radial - Floating point transformation not defined\n"
            "ColorTransformation::K2_Radial - 8 bit transformation witn OT not defined\n");
}

}  // namespace
}  // namespace imaging
