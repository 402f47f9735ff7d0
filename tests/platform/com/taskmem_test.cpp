/*
 * Tests that task memory blocks count as live from allocation until they are freed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/com_testing.h"
#include "platform/com/combase.h"

namespace {

TEST(TaskMemTest, BlocksAreCountedUntilFreed) {
  const long before = com_testing::LiveTaskBlockCount();
  void* a = CoTaskMemAlloc(16);
  // A size of zero still yields a distinct block that is counted and must be freed.
  void* empty = CoTaskMemAlloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(a, empty);
  std::memset(a, 0x5A, 16);
  EXPECT_EQ(com_testing::LiveTaskBlockCount(), before + 2);
  CoTaskMemFree(a);
  CoTaskMemFree(empty);
  CoTaskMemFree(nullptr);
  EXPECT_EQ(com_testing::LiveTaskBlockCount(), before);
}

}  // namespace
