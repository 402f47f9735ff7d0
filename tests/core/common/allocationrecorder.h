// Records the plug-in's TrackedMalloc blocks while a test runs: the size of
// each request, the blocks still live, and a switch that makes requests
// fail.  Fresh blocks are filled with 0xA5 so that a missing zero fill shows.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "shared/memory/memory.h"
#include "shared/memory/memory_testing.h"

namespace allocationrecorder {

struct State {
  std::vector<DWORD> sizes;
  std::map<void*, DWORD> live;
  bool fail = false;
};

inline State& Recorded() {
  static State state;
  return state;
}

inline void* Allocate(DWORD size, DWORD family, DWORD, DWORD, DWORD* id) {
  Recorded().sizes.push_back(size);
  if (Recorded().fail) return nullptr;
  void* block = PlainAllocate(size, family, 0, 0, id);
  if (block != nullptr) {
    std::memset(block, 0xA5, size);
    Recorded().live[block] = size;
  }
  return block;
}

inline BOOL Release(void** block, DWORD family) {
  if (block != nullptr) Recorded().live.erase(*block);
  return PlainFree(block, family);
}

// Installs the recorder for the life of the object.
class Scope {
 public:
  Scope() {
    Recorded() = State{};
    memory_testing::ResetForTesting({Allocate, Release});
  }
  ~Scope() { memory_testing::ResetForTesting(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  State& state() { return Recorded(); }
  size_t LiveBlocks() const { return Recorded().live.size(); }
  // Size of a live block, 0 when it is not one.
  DWORD SizeOf(const void* block) const {
    auto it = Recorded().live.find(const_cast<void*>(block));
    return it == Recorded().live.end() ? 0 : it->second;
  }
};

}  // namespace allocationrecorder
