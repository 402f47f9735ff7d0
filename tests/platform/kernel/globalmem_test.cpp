/*
 * Allocates and frees blocks through GlobalAlloc and GlobalFree, checking zero filling, refused
 * flags, the count of live blocks and injected failures.
 */
#include "platform/kernel/globalmem.h"

#include <gtest/gtest.h>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernel_testing.h"

namespace {

TEST(GlobalAlloc, ZeroInitAndBalance) {
  // The count covers the whole process, so it is compared with its starting value and not with
  // zero.
  const size_t before = kernel_testing::LiveGlobalBlocks();
  auto* zeroed = static_cast<unsigned char*>(GlobalAlloc(GPTR, 64));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0) << i;
  void* empty = GlobalAlloc(GMEM_FIXED, 0);  // a valid block of its own
  EXPECT_NE(empty, nullptr);
  EXPECT_NE(empty, zeroed);
  EXPECT_EQ(kernel_testing::LiveGlobalBlocks(), before + 2);
  EXPECT_EQ(GlobalFree(zeroed), nullptr);
  EXPECT_EQ(GlobalFree(empty), nullptr);
  // Freeing null succeeds and leaves the live count alone.
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(kernel_testing::LiveGlobalBlocks(), before);
}

TEST(GlobalAlloc, RefusesMoveableBlocks) {
  constexpr UINT kMoveable = 0x0002;
  EXPECT_EQ(GlobalAlloc(kMoveable, 16), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(GlobalAlloc, InjectedFailuresAfterSkippedCalls) {
  // One call is let through and the next one fails, after which allocation works again. The failed
  // call yields no block, so only two are freed.
  kernel_testing::FailGlobalAllocs(1, 1);
  void* first = GlobalAlloc(GPTR, 8);
  EXPECT_NE(first, nullptr);
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GPTR, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  void* third = GlobalAlloc(GPTR, 8);
  EXPECT_NE(third, nullptr);
  GlobalFree(first);
  GlobalFree(third);
}

}  // namespace
