// The COM task allocator over the C heap, with a count of live blocks.
#include <atomic>
#include <cstdlib>

#include "platform/com/com_testing.h"
#include "platform/com/combase.h"

namespace {

std::atomic<long> g_liveTaskBlocks{0};

}  // namespace

extern "C" {

LPVOID CoTaskMemAlloc(SIZE_T size) {
  void* block = std::malloc(size != 0 ? size : 1);
  if (block != nullptr) g_liveTaskBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void CoTaskMemFree(LPVOID block) {
  if (block == nullptr) return;
  g_liveTaskBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}
}

namespace com_testing {

long LiveTaskBlockCount() { return g_liveTaskBlocks.load(); }

}  // namespace com_testing
