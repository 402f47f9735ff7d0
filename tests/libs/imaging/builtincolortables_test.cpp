/*
 * Checks the two built-in colour tables against known colours at chosen grid points, and their
 * descriptors against the expected shape. The bytes are read straight from the table without
 * interpolation, so a failure here points to the data or its layout.
 */
#include "libs/imaging/builtincolortables.h"

#include <gtest/gtest.h>

namespace imaging {
namespace {

struct Anchor {
  int table;
  int i0, i1, i2, i3;
  int plane0, plane1, plane2;
};

class BuiltInAnchors : public ::testing::TestWithParam<Anchor> {};

TEST_P(BuiltInAnchors, GridPointHoldsItsColour) {
  const Anchor& a = GetParam();
  const ColorTableDescriptor& d = kColorTableDescriptors[a.table];
  int count = d.inputDimensions == 3 ? 4913 : 83521;
  // Planes follow each other, and i2 varies fastest while i3 varies slowest. The middle point 8,
  // 8, 8 of table 0 is (8 * 17 + 8) * 17 + 8 = 2456 in each plane of 17^3 = 4913 entries. For four
  // inputs, i3 = 16 starts at 78608 of 83521.
  int index = a.i3 * 4913 + (a.i0 * 17 + a.i1) * 17 + a.i2;
  EXPECT_EQ(d.bytes[index], a.plane0);
  EXPECT_EQ(d.bytes[count + index], a.plane1);
  EXPECT_EQ(d.bytes[2 * count + index], a.plane2);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, BuiltInAnchors,
    ::testing::Values(Anchor{0, 0, 0, 0, 0, 0, 0, 0}, Anchor{0, 16, 16, 16, 0, 255, 255, 255},
                      Anchor{0, 8, 8, 8, 0, 142, 143, 143}, Anchor{0, 16, 0, 0, 0, 255, 32, 80},
                      Anchor{0, 0, 16, 0, 0, 92, 255, 169}, Anchor{0, 0, 0, 16, 0, 0, 75, 250},
                      Anchor{1, 0, 0, 0, 0, 255, 255, 255}, Anchor{1, 16, 0, 0, 0, 253, 190, 40},
                      Anchor{1, 0, 16, 0, 0, 166, 60, 248}, Anchor{1, 0, 0, 16, 0, 63, 255, 255},
                      Anchor{1, 0, 0, 0, 16, 51, 51, 51}, Anchor{1, 16, 16, 16, 16, 0, 0, 0}));

TEST(BuiltInColorTables, DescriptorsGiveTheShape) {
  EXPECT_EQ(kPhotoColorTable, 0);
  EXPECT_EQ(kCmykColorTable, 1);
  for (int t = 0; t < 2; ++t) {
    const ColorTableDescriptor& d = kColorTableDescriptors[t];
    EXPECT_EQ(d.grid, 17);
    // Table 0 takes three inputs and table 1 takes four.
    EXPECT_EQ(d.inputDimensions, 3 + t);
    EXPECT_EQ(d.tableParameter, 1);
    EXPECT_EQ(d.outputPlanes, 3);
    EXPECT_NE(d.bytes, nullptr);
  }
}

}  // namespace
}  // namespace imaging
