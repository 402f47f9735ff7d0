/*
 * Hands out fixed blocks from the C heap and keeps a process-wide live count, plus per-thread
 * counters through which a test makes later allocations of its own thread fail.
 */
#include "platform/kernel/globalmem.h"

#include <atomic>
#include <cstdlib>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernel_testing.h"

namespace {
std::atomic<size_t> g_liveBlocks{0};
thread_local unsigned t_skippedAllocs = 0;
thread_local unsigned t_failingAllocs = 0;
}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  // Only the zero-fill flag passes: 0x0042 leaves 0x0002 after the mask and is refused before
  // either test counter is touched.
  if ((flags & ~GMEM_ZEROINIT) != GMEM_FIXED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Skips are used up first: with count 2 and skip 1 the first call goes on to allocate, the
  // second and third fail, and the fourth allocates again.
  if (t_skippedAllocs > 0) {
    --t_skippedAllocs;
  } else if (t_failingAllocs > 0) {
    --t_failingAllocs;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A block of 0 bytes is still a valid, distinct block.
  const size_t size = bytes == 0 ? 1 : bytes;
  void* block = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block == nullptr) return nullptr;
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
  return nullptr;
}
}

namespace kernel_testing {
void FailGlobalAllocs(unsigned count, unsigned skip) {
  t_failingAllocs = count;
  t_skippedAllocs = count > 0 ? skip : 0;
}
size_t LiveGlobalBlocks() { return g_liveBlocks.load(); }
}  // namespace kernel_testing
