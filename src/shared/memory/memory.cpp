#include "shared/memory/memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared/memory/memory_testing.h"
#include "shared/memory/memtracker.h"

namespace {

// The two process-wide functions.  Set once on first use; two threads that
// resolve at once store the same answer.
std::atomic<AllocateFunction> g_allocate{nullptr};
std::atomic<FreeFunction> g_free{nullptr};

// Set while this thread resolves a function: the settings read may itself
// allocate (where the entry points serve the whole process), and those
// blocks take the plain road without fixing it.
thread_local bool t_resolving = false;

std::atomic<unsigned> g_resolveAllocateCalls{0};
std::atomic<unsigned> g_resolveFreeCalls{0};

}  // namespace

BOOL IsAllocationTrackingOn() { return memtracker::Mode() >= kTrackingHeap ? TRUE : FALSE; }

// Each resolver owns a collector of its own, built at its first call when no
// collector was made yet; its destruction, registered at that moment, writes
// the tear-down report at process detach.
AllocateFunction ResolveAllocateFunction() {
  g_resolveAllocateCalls.fetch_add(1, std::memory_order_relaxed);
  if (memory_testing::ResolverOverride().allocate != nullptr)
    return memory_testing::ResolverOverride().allocate;
  if (!MemCollectorStarted()) {
    static QVMemCollector collector;
  }
  return ReadMemoryTrackingSettings() ? TrackedAllocate : PlainAllocate;
}

FreeFunction ResolveFreeFunction() {
  g_resolveFreeCalls.fetch_add(1, std::memory_order_relaxed);
  if (memory_testing::ResolverOverride().release != nullptr)
    return memory_testing::ResolverOverride().release;
  if (!MemCollectorStarted()) {
    static QVMemCollector collector;
  }
  return ReadMemoryTrackingSettings() ? TrackedRelease : PlainFree;
}

void* PlainAllocate(DWORD size, DWORD /*family*/, DWORD /*callSiteLow*/, DWORD /*callSiteHigh*/,
                    DWORD* /*allocationId*/) {
  if (size == 0) return nullptr;
  return std::malloc(size);
}

BOOL PlainFree(void** block, DWORD /*family*/) {
  if (block == nullptr) return FALSE;
  std::free(*block);
  return TRUE;
}

void* AllocateBlock(size_t size, DWORD family, const void* callSite) {
  // The allocate function takes a 32-bit size: anything larger cannot be
  // served and answers NULL like any other failure.
  if (size > UINT32_MAX) return nullptr;
  AllocateFunction allocate = g_allocate.load(std::memory_order_acquire);
  const auto site = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(callSite));
  DWORD allocationId = 0;
  if (allocate == nullptr && t_resolving)
    return PlainAllocate(static_cast<DWORD>(size), family, 0, 0, &allocationId);
  if (allocate == nullptr) {
    t_resolving = true;
    allocate = ResolveAllocateFunction();
    t_resolving = false;
    if (allocate == nullptr) return nullptr;
    g_allocate.store(allocate, std::memory_order_release);
  }
  return allocate(static_cast<DWORD>(size), family, static_cast<DWORD>(site & 0xFFFFFFFFu),
                  static_cast<DWORD>(site >> 32), &allocationId);
}

void ReleaseBlock(void* block, DWORD family) {
  if (block == nullptr) return;
  FreeFunction release = g_free.load(std::memory_order_acquire);
  void* copy = block;
  if (release == nullptr && t_resolving) {
    PlainFree(&copy, family);
    return;
  }
  if (release == nullptr) {
    t_resolving = true;
    release = ResolveFreeFunction();
    t_resolving = false;
    if (release == nullptr) return;
    g_free.store(release, std::memory_order_release);
  }
  release(&copy, family);
}

void* TrackedMalloc(size_t size) {
  return AllocateBlock(size, kBlockFamilyMalloc, __builtin_return_address(0));
}

void TrackedFree(void* block) { ReleaseBlock(block, kBlockFamilyMalloc); }

void* ZeroFillBlock(void* block, size_t size) {
  if (block == nullptr) return nullptr;
  std::memset(block, 0, size);
  return block;
}

namespace memory_testing {

Resolvers& ResolverOverride() {
  static Resolvers r;
  return r;
}

void ResetForTesting(Resolvers resolvers) {
  ResolverOverride() = resolvers;
  g_allocate.store(nullptr);
  g_free.store(nullptr);
  g_resolveAllocateCalls.store(0);
  g_resolveFreeCalls.store(0);
}

unsigned ResolveAllocateCount() { return g_resolveAllocateCalls.load(); }
unsigned ResolveFreeCount() { return g_resolveFreeCalls.load(); }

}  // namespace memory_testing
