#include "tests/support/deltarowreader.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DeltaRowReader, AppliesCommandsToTheSeedRow) {
  // Row 0: 8 bytes at offset 0, then 2 more; row 1 repeats; row 2 changes
  // byte 1 and byte 9 (offset 7 after the first replacement).
  const Bytes data = {0x0C, 0x00, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 0x20, 9, 10,
                      0x00, 0x00,
                      0x04, 0x00, 0x01, 0xAA, 0x07, 0xBB};
  auto d = deltarow::Decode(data, 10, 3);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.rows[0], (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(d.rows[1], d.rows[0]);
  EXPECT_EQ(d.rows[2], (Bytes{1, 0xAA, 3, 4, 5, 6, 7, 8, 9, 0xBB}));
}

TEST(DeltaRowReader, ReadsExtendedOffsets) {
  // 1F 09: offset 31 + 9 = 40; 1F FF 00: offset 31 + 255 + 0 = 286 after the
  // end of the first replacement (41), so byte 327.
  const Bytes data = {0x07, 0x00, 0x1F, 0x09, 0x07, 0x1F, 0xFF, 0x00, 0x05};
  auto d = deltarow::Decode(data, 400, 1);
  ASSERT_TRUE(d.ok) << d.error;
  Bytes expected(400, 0);
  expected[40] = 7;
  expected[327] = 5;
  EXPECT_EQ(d.rows[0], expected);
}

TEST(DeltaRowReader, RejectsMalformedData) {
  struct Case {
    const char* what;
    Bytes bytes;
    size_t rowBytes;
  } cases[] = {
      {"truncated count", {0x01}, 4},
      {"code longer than the data", {0x03, 0x00, 0x00, 0x01}, 4},
      {"truncated replacement", {0x02, 0x00, 0x20, 0x01}, 4},
      {"truncated offset", {0x02, 0x00, 0x1F, 0xFF}, 400},
      {"replacement past the row", {0x03, 0x00, 0x23, 0x01, 0x02}, 4},
      {"bytes after the last row", {0x00, 0x00, 0x00}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = deltarow::Decode(c.bytes, c.rowBytes, 1);
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(d.error.empty());
  }
}

}  // namespace
