/*
 * Pins the size arithmetic that refuses results above kImageByteCap while still accepting the cap
 * itself, and the capture of diagnostic text, which joins messages with nothing between them.
 */
#include "libs/imaging/imagesize.h"

#include <gtest/gtest.h>

#include "libs/imaging/diagnostics.h"

namespace {

TEST(ImageSize, ProductWithinCap) {
  uint64_t out = 0;
  EXPECT_TRUE(imaging::CappedProduct({4960, 7016, 4}, &out));
  EXPECT_EQ(out, 4960ull * 7016 * 4);
  EXPECT_TRUE(imaging::CappedProduct({imaging::kImageByteCap, 1}, &out));
  EXPECT_EQ(out, imaging::kImageByteCap);
}

TEST(ImageSize, ProductOverCapIsRefusedAndLeavesOut) {
  uint64_t out = 7;
  EXPECT_FALSE(imaging::CappedProduct({65536, 32768}, &out));
  // A zero factor does not rescue the product: the first two factors already pass the cap, so the
  // call fails although the full product is 0.
  EXPECT_FALSE(imaging::CappedProduct({0xFFFFFFFFull, 0xFFFFFFFFull, 0}, &out));
  EXPECT_FALSE(imaging::CappedProduct({imaging::kImageByteCap + 1}, &out));
  EXPECT_EQ(out, 7u);
}

TEST(ImageSize, RowBytes) {
  // Bits round up to whole bytes, then to the alignment: 33 pixels of 1 bit are 5 bytes, then 8.
  struct Case {
    uint64_t width, bpp, align, bytes;
  } cases[] = {{5, 1, 4, 4}, {33, 1, 4, 8}, {3, 24, 4, 12}, {3, 24, 1, 9}, {1, 8, 2, 2}, {0, 24, 4, 0}};
  for (const Case& c : cases) {
    uint64_t out = 0;
    ASSERT_TRUE(imaging::CappedRowBytes(c.width, c.bpp, c.align, &out)) << c.width;
    EXPECT_EQ(out, c.bytes) << c.width << "x" << c.bpp;
  }
  uint64_t out = 0;
  EXPECT_FALSE(imaging::CappedRowBytes(0x7FFFFFFF, 32, 4, &out));
  EXPECT_FALSE(imaging::CappedRowBytes(1, 8, 0, &out));
}

TEST(Diagnostics, CapturedTextsStayAsGiven) {
  imaging_testing::CaptureDiagnostics();
  imaging::WriteDiagnostic("first line\n");
  imaging::WriteDiagnostic("second");
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(), "first line\nsecond");
  imaging_testing::ClearDiagnostics();
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(), "");
  imaging_testing::ReleaseDiagnostics();
}

}  // namespace
