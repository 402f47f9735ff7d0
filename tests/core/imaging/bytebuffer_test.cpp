/*
 * Checks a byte buffer that either views the caller's bytes (Attach) or owns a copy of them
 * (Assign, CopyIn, CopyFrom), and how each form behaves on bad input and without memory.
 */
#include "core/imaging/bytebuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "shared/memory/memory_testing.h"

namespace {

TEST(ByteBuffer, ViewsCallerBytes) {
  BYTE bytes[3] = {1, 2, 3};
  ByteBuffer b;
  EXPECT_FALSE(b.IsValid());
  EXPECT_FALSE(b.Attach(nullptr, 3));
  EXPECT_FALSE(b.Attach(bytes, 0));
  ASSERT_TRUE(b.Attach(bytes, 3));
  EXPECT_EQ(b.GetData(), bytes);
  EXPECT_EQ(b.GetByte(2), 3);
  EXPECT_EQ(b.GetByte(3), 0);
  // GetByte checks against the current length, so byte 1 reads as 0 although the caller's array
  // still holds 2 there.
  b.SetLength(1);
  EXPECT_EQ(b.GetByte(1), 0);
  b.Free();
  EXPECT_FALSE(b.IsValid());
  EXPECT_EQ(bytes[0], 1);
}

TEST(ByteBuffer, OwnedCopies) {
  BYTE bytes[4] = {4, 5, 6, 7};
  ByteBuffer a;
  ASSERT_TRUE(a.Assign(bytes, 4));
  EXPECT_NE(a.GetData(), bytes);
  bytes[0] = 9;
  EXPECT_EQ(a.GetByte(0), 4);
  // Assigning a buffer its own bytes keeps them.
  ASSERT_TRUE(a.CopyFrom(a));
  EXPECT_EQ(a.GetByte(3), 7);
  ByteBuffer b;
  EXPECT_EQ(&b.CopyFromBuffer(a), &b);
  EXPECT_EQ(b.GetLength(), 4u);
  EXPECT_EQ(b.GetByte(1), 5);
  // A refused copy leaves the buffer empty.
  EXPECT_FALSE(b.Assign(nullptr, 4));
  EXPECT_FALSE(b.IsValid());
  EXPECT_FALSE(b.CopyIn(bytes, ByteBuffer::kMaxOwnedLength + 1));
}

TEST(ByteBuffer, CopyWithoutMemoryFails) {
  BYTE bytes[2] = {1, 2};
  ByteBuffer a;
  ASSERT_TRUE(a.Assign(bytes, 2));
  // From here each allocation of the buffer answers null, until the reset at the end of the test.
  memory_testing::ResetForTesting(
      {[](DWORD, DWORD, DWORD, DWORD, DWORD*) -> void* { return nullptr; }, nullptr});
  EXPECT_FALSE(a.CopyIn(bytes, 2));
  EXPECT_EQ(a.GetByte(1), 2);  // the old copy stays
  // Unlike CopyIn, Assign gives up the old bytes even when the new copy cannot be made.
  EXPECT_FALSE(a.Assign(bytes, 2));
  EXPECT_FALSE(a.IsValid());
  memory_testing::ResetForTesting();
}

}  // namespace
