#include "shared/memory/memory.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator holds for live
// blocks.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "shared/memory/memory_testing.h"

namespace {

struct Recorded {
  std::vector<DWORD> allocFamilies;
  std::vector<DWORD> freeFamilies;
  std::vector<DWORD> idsOnEntry;
  bool failAllocations = false;
};
Recorded g_rec;

void* RecordingAllocate(DWORD size, DWORD family, DWORD, DWORD, DWORD* id) {
  g_rec.allocFamilies.push_back(family);
  g_rec.idsOnEntry.push_back(*id);
  if (g_rec.failAllocations) return nullptr;
  return PlainAllocate(size, family, 0, 0, id);
}

BOOL RecordingFree(void** block, DWORD family) {
  g_rec.freeFamilies.push_back(family);
  return PlainFree(block, family);
}

// Bytes the C runtime's heap holds for live blocks, as its own statistics
// count them (the sanitizer's allocator when it stands in for the heap).
size_t RuntimeHeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

class AllocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = Recorded{};
    memory_testing::ResetForTesting();
  }
  void TearDown() override { memory_testing::ResetForTesting(); }
};

TEST_F(AllocationTest, ZeroBytesAnswersNull) {
  EXPECT_EQ(TrackedMalloc(0), nullptr);
  EXPECT_EQ(AllocateBlock(0, kBlockFamilyNew, nullptr), nullptr);
}

TEST_F(AllocationTest, ReleaseOfNullDoesNotResolve) {
  TrackedFree(nullptr);
  ReleaseBlock(nullptr, kBlockFamilyNew);
  EXPECT_EQ(memory_testing::ResolveFreeCount(), 0u);
}

TEST_F(AllocationTest, FirstReleaseResolvesTheFreeFunctionOnce) {
  void* a = std::malloc(8);
  void* b = std::malloc(8);
  TrackedFree(a);
  TrackedFree(b);
  EXPECT_EQ(memory_testing::ResolveFreeCount(), 1u);
  EXPECT_EQ(memory_testing::ResolveAllocateCount(), 0u);
}

TEST_F(AllocationTest, ResolvesOnceAndForwardsFamilies) {
  memory_testing::ResetForTesting({RecordingAllocate, RecordingFree});
  void* a = TrackedMalloc(16);
  void* b = AllocateBlock(16, kBlockFamilyNew, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  TrackedFree(a);
  ReleaseBlock(b, kBlockFamilyNew);
  EXPECT_EQ(memory_testing::ResolveAllocateCount(), 1u);
  EXPECT_EQ(memory_testing::ResolveFreeCount(), 1u);
  EXPECT_EQ(g_rec.allocFamilies, (std::vector<DWORD>{kBlockFamilyMalloc, kBlockFamilyNew}));
  EXPECT_EQ(g_rec.freeFamilies, (std::vector<DWORD>{kBlockFamilyMalloc, kBlockFamilyNew}));
  EXPECT_EQ(g_rec.idsOnEntry, (std::vector<DWORD>{0, 0}));
}

TEST_F(AllocationTest, FailedAllocationAnswersNullWithoutThrowing) {
  memory_testing::ResetForTesting({RecordingAllocate, RecordingFree});
  g_rec.failAllocations = true;
  void* p = nullptr;
  EXPECT_NO_THROW(p = TrackedMalloc(64));
  EXPECT_EQ(p, nullptr);
  // More than a 32-bit size can say is a failure too, not a short block.
  EXPECT_EQ(TrackedMalloc(static_cast<size_t>(1) << 33), nullptr);
}

TEST_F(AllocationTest, ForeignBlockIsGivenToTheRuntimeFree) {
  // A block that the C++ runtime allocated elsewhere comes back through the
  // plug-in's release path: the runtime heap counts it as given back.
  constexpr size_t kBlockBytes = 64 * 1024;  // past every per-thread cache
  // The first release resolves the free function, which may read the
  // tracker's settings and so allocate; that happens before the count.
  TrackedFree(std::malloc(16));
  const size_t before = RuntimeHeapBytesInUse();
  char* foreign = static_cast<char*>(std::malloc(kBlockBytes));
  ASSERT_NE(foreign, nullptr);
  std::memset(foreign, 0x5A, kBlockBytes);
  const size_t held = RuntimeHeapBytesInUse();
  ASSERT_GE(held, before + kBlockBytes);
  TrackedFree(foreign);
  EXPECT_LE(RuntimeHeapBytesInUse() + kBlockBytes, held);

  char* other = static_cast<char*>(std::malloc(kBlockBytes));
  ASSERT_NE(other, nullptr);
  const size_t heldAgain = RuntimeHeapBytesInUse();
  ReleaseBlock(other, kBlockFamilyNew);
  EXPECT_LE(RuntimeHeapBytesInUse() + kBlockBytes, heldAgain);
}

TEST_F(AllocationTest, ZeroFillAndFreeAndNull) {
  auto* p = static_cast<unsigned char*>(TrackedMalloc(64));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xCC, 64);
  EXPECT_EQ(ZeroFillBlock(p, 64), p);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(ZeroFillBlock(nullptr, 64), nullptr);
  FreeAndNull(&p);
  EXPECT_EQ(p, nullptr);
  FreeAndNull(&p);  // NULL: nothing happens
  EXPECT_EQ(p, nullptr);
}

struct Owned {
  explicit Owned(int* counter) : counter_(counter) {}
  virtual ~Owned() { ++*counter_; }
  int* counter_;
};

TEST_F(AllocationTest, DeleteOwnedObjectDeletesOnceAndClears) {
  int deleted = 0;
  Owned* o = new Owned(&deleted);
  DeleteOwnedObject(&o);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(deleted, 1);
  DeleteOwnedObject(&o);
  EXPECT_EQ(deleted, 1);
}

}  // namespace
