// Blocks that a stand-in hands to the caller and takes back through its own
// free call (LocalFree, RpcStringFreeW).  Internal to the platform library.
//
// Live blocks are remembered, so that a foreign or double free is refused
// instead of corrupting the heap, and tests can count what is still out.
#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_set>

namespace blockregistry {

class BlockRegistry {
 public:
  // A zero-filled block of `size` bytes (at least one), or NULL.
  void* Allocate(size_t size);
  // False (and nothing freed) for a block this registry did not hand out.
  bool Free(void* block);
  size_t LiveCount() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<void*> live_;
};

}  // namespace blockregistry
