/*
 * Pairs calloc and free with a mutex-guarded set of the addresses still out, which decides whether
 * a block may be freed.
 */
#include "platform/kernel/blockregistry.h"

#include <cstdlib>

namespace blockregistry {

void* BlockRegistry::Allocate(size_t size) {
  void* block = std::calloc(1, size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  live_.insert(block);
  return block;
}

bool BlockRegistry::Free(void* block) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing under the lock lets only one of two racing frees reach std::free.
    if (live_.erase(block) == 0) return false;
  }
  std::free(block);
  return true;
}

size_t BlockRegistry::LiveCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_.size();
}

}  // namespace blockregistry
