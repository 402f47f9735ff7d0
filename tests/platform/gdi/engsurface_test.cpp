/*
 * Creates engine bitmaps, locks them to get their SURFOBJ, and checks layout, refusals and
 * lifetime. The life cycle is create, lock, unlock, delete, and the order matters because a locked
 * surface refuses deletion. The fixture requires that no surface is left alive after a test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/winddi.h"

namespace {

class EngSurface : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 0u); }
};

// Rows are rounded up to a multiple of four bytes. Five 8-bit pixels take 5 bytes and step by 8,
// three 24-bit pixels take 9 and step by 12, and 33 one-bit pixels take 5 and step by 8. Three
// grey-alpha pixels at two bytes each take 6 and step by 8.
TEST_F(EngSurface, OwnBitsAreZeroFilledAndRowsPaddedToFourBytes) {
  struct Case {
    ULONG format;
    LONG width;
    LONG delta;
  } cases[] = {{BMF_8BPP, 5, 8}, {BMF_24BPP, 3, 12}, {BMF_32BPP, 2, 8}, {BMF_GRAYALPHA, 3, 8},
               {BMF_1BPP, 33, 8}};
  for (const Case& c : cases) {
    HBITMAP bitmap = EngCreateBitmap(SIZEL{c.width, 3}, 0, c.format, BMF_TOPDOWN, nullptr);
    ASSERT_NE(bitmap, nullptr) << c.format;
    SURFOBJ* so = EngLockSurface(bitmap);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->lDelta, c.delta) << c.format;
    EXPECT_EQ(so->cjBits, ULONG(c.delta * 3));
    EXPECT_EQ(so->pvScan0, so->pvBits);
    EXPECT_EQ(so->iBitmapFormat, c.format);
    EXPECT_EQ(so->hsurf, bitmap);
    const BYTE* bits = static_cast<const BYTE*>(so->pvBits);
    for (ULONG i = 0; i < so->cjBits; ++i) ASSERT_EQ(bits[i], 0) << i;
    EngUnlockSurface(so);
    EXPECT_TRUE(EngDeleteSurface(bitmap));
  }
}

TEST_F(EngSurface, BottomUpSurfaceBeginsAtItsLastRow) {
  std::vector<BYTE> bits(4 * 12);
  HBITMAP bitmap = EngCreateBitmap(SIZEL{3, 4}, 12, BMF_24BPP, 0, bits.data());
  ASSERT_NE(bitmap, nullptr);
  SURFOBJ* so = EngLockSurface(bitmap);
  EXPECT_EQ(so->pvBits, bits.data());
  // With four rows of 12 bytes, the top row is the last in memory, at 3 * 12 = 36. The negative
  // lDelta then walks back towards pvBits.
  EXPECT_EQ(so->pvScan0, bits.data() + 36);
  EXPECT_EQ(so->lDelta, -12);
  // Without BMF_TOPDOWN in the flags the surface counts as bottom-up.
  EXPECT_EQ(so->fjBitmap, 0);
  EXPECT_EQ(so->cjBits, 48u);
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface(bitmap));
}

TEST_F(EngSurface, FieldsOfALockedSurfaceAreWritable) {
  HBITMAP bitmap = EngCreateBitmap(SIZEL{4, 4}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* so = EngLockSurface(bitmap);
  so->iBitmapFormat = BMF_GRAYALPHA;
  so->lDelta = 8;
  EngUnlockSurface(so);
  SURFOBJ* again = EngLockSurface(bitmap);
  // Locking again returns the same SURFOBJ, which is why changes made under the first lock survive
  // the unlock.
  EXPECT_EQ(again, so);
  EXPECT_EQ(again->iBitmapFormat, BMF_GRAYALPHA);
  EngUnlockSurface(again);
  EXPECT_TRUE(EngDeleteSurface(bitmap));
}

TEST_F(EngSurface, RefusesBadBitmaps) {
  BYTE bits[64] = {};
  // A width of 0 in the second field asks for the default row step. Four 24-bit pixels need 12
  // bytes, so a step of 11 is refused. The last two cases would need rows or totals of 2^32 bytes,
  // which no longer fit in 32 bits.
  struct Case {
    SIZEL size;
    LONG width;
    ULONG format;
    PVOID bits;
  } cases[] = {
      {{0, 4}, 0, BMF_24BPP, nullptr},     {{4, -1}, 0, BMF_24BPP, nullptr},
      {{4, 4}, 11, BMF_24BPP, bits},       // a row does not fit the step
      {{4, 4}, 16, BMF_JPEG, bits},        {{4, 4}, 16, 7, nullptr},
      {{0x40000000, 2}, 0, BMF_32BPP, nullptr},  // beyond the size cap
      {{0x10000, 0x10000}, 0, BMF_8BPP, nullptr},
  };
  for (const Case& c : cases) {
    // Clearing the error first proves that this case set it, not the one before.
    SetLastError(0);
    EXPECT_EQ(EngCreateBitmap(c.size, c.width, c.format, 0, c.bits), nullptr) << c.size.cx;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST_F(EngSurface, LockedSurfaceIsNotDeletedAndUnknownHandlesAreRefused) {
  HBITMAP bitmap = EngCreateBitmap(SIZEL{2, 2}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* so = EngLockSurface(bitmap);
  EXPECT_FALSE(EngDeleteSurface(bitmap));
  EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 1u);
  // Only the address of this variable is used, as a distinct device handle to compare.
  int device = 0;
  // Association works while the surface is locked and shows at once in the SURFOBJ already held.
  EXPECT_TRUE(EngAssociateSurface(bitmap, reinterpret_cast<HDEV>(&device), 0));
  EXPECT_EQ(so->hdev, reinterpret_cast<HDEV>(&device));
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface(bitmap));
  EXPECT_FALSE(EngDeleteSurface(bitmap));
  EXPECT_EQ(EngLockSurface(bitmap), nullptr);
  EXPECT_FALSE(EngAssociateSurface(bitmap, reinterpret_cast<HDEV>(&device), 0));
}

}  // namespace
