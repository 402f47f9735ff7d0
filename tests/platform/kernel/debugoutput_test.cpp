/*
 * Sends text to OutputDebugStringA and reads back what was recorded. The record is shared by the
 * process, so each test clears it before and after use.
 */
#include "platform/kernel/debugapi.h"

#include <gtest/gtest.h>

#include "platform/base/kernel.h"
#include "platform/kernel/kernel_testing.h"

namespace {

TEST(OutputDebugStringA, KeepsTextsInOrderAndLeavesTheLastError) {
  kernel_testing::ClearDebugOutput();
  SetLastError(1234);
  // The text is kept as it is, so %u is not treated as a format.
  OutputDebugStringA("\nfirst %u ");
  OutputDebugStringA(nullptr);
  OutputDebugStringA("second");
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_EQ(kernel_testing::DebugOutput(), "\nfirst %u second");
  kernel_testing::ClearDebugOutput();
  EXPECT_EQ(kernel_testing::DebugOutput(), "");
}

TEST(OutputDebugStringA, KeepsAtMostOneMebibyte) {
  kernel_testing::ClearDebugOutput();
  const std::string chunk(4096, 'x');
  // 300 chunks of 4096 bytes make 1,228,800, beyond the cap of 1,048,576, which is exactly 256
  // chunks.
  for (int i = 0; i < 300; ++i) OutputDebugStringA(chunk.c_str());
  EXPECT_EQ(kernel_testing::DebugOutput().size(), size_t{1} << 20);
  kernel_testing::ClearDebugOutput();
}

}  // namespace
