/*
 * Tests how a colour table takes a block of bytes and splits it into output planes of
 * grid^dimensions entries. A fresh table reports -1 for its sizes and null for a plane until a
 * load succeeds. Refused shapes are told apart by the exact diagnostic text, which the fixture
 * captures for each test and releases afterwards.
 */
#include "libs/imaging/colortable.h"

#include <gtest/gtest.h>

#include <vector>

#include "libs/imaging/diagnostics.h"

namespace imaging {
namespace {

class ColorTableTest : public ::testing::Test {
 protected:
  void SetUp() override { imaging_testing::CaptureDiagnostics(); }
  void TearDown() override { imaging_testing::ReleaseDiagnostics(); }
};

TEST_F(ColorTableTest, FreshTableIsUnset) {
  ColorTable table;
  EXPECT_EQ(table.grid(), -1);
  EXPECT_EQ(table.inputDimensions(), -1);
  EXPECT_EQ(table.outputPlanes(), -1);
  EXPECT_EQ(table.entryCount(), -1);
  EXPECT_EQ(table.plane(0), nullptr);
}

TEST_F(ColorTableTest, PlanesFollowEachOtherInTheBytes) {
  std::vector<uint8_t> bytes(2 * 27);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k * 3);
  ColorTable table;
  ASSERT_TRUE(table.load(bytes.data(), 3, 3, 7, 2));
  EXPECT_EQ(table.entryCount(), 27);
  EXPECT_EQ(table.tableParameter(), 7);
  EXPECT_FALSE(table.perChannelCurves());
  for (int k = 0; k < 27; ++k) {
    EXPECT_EQ(table.plane(0)[k], k * 3);
    // Plane 1 starts at byte 27 = 3^3, so its first value is 27 * 3 = 81.
    EXPECT_EQ(table.plane(1)[k], (27 + k) * 3 % 256);
  }
  // Loading again replaces the planes.
  ASSERT_TRUE(table.load(bytes.data() + 27, 3, 3, 1, 1));
  EXPECT_EQ(table.plane(0)[0], 81);
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(), "");
}

struct BadLoad {
  int grid, dims, outputs;
  const char* message;
};

// WithParamInterface adds the parameter without bringing in a second test base class.
class ColorTableRefusal : public ColorTableTest, public ::testing::WithParamInterface<BadLoad> {};

TEST_P(ColorTableRefusal, RefusedWithItsMessage) {
  const BadLoad& b = GetParam();
  // Some refused shapes describe more than these 16 bytes, for example 2 * 13 = 26, so load must
  // refuse before it reads them.
  uint8_t bytes[16] = {};
  ColorTable table;
  EXPECT_FALSE(table.load(bytes, b.grid, b.dims, 1, b.outputs));
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(), b.message);
}

// Twelve planes are the limit. 65536^3 is 2^48, whose low 32 bits are all zero, so a size computed
// in 32 bits would look empty instead of too large. A negative grid and zero planes end in the
// same message.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ColorTableRefusal,
    ::testing::Values(BadLoad{2, 1, 13, "ColorTable::load() - too many output planes\n"},
                      BadLoad{17, 12, 3, "ColorTable::load() - unable to allocate memory\n"},
                      BadLoad{65536, 3, 1, "ColorTable::load() - unable to allocate memory\n"},
                      BadLoad{-1, 3, 3, "ColorTable::load() - unable to allocate memory\n"},
                      BadLoad{2, 1, 0, "ColorTable::load() - unable to allocate memory\n"}));

}  // namespace
}  // namespace imaging
