// Owners of one memory block for the length of a scope: the block goes back
// through the family that took it (TrackedFree for TrackedMalloc blocks,
// GlobalFree for GlobalAlloc blocks) when the owner goes, unless it was
// handed on with release().
#pragma once

#include <cstddef>
#include <utility>

#include "platform/base/windef.h"
#include "platform/kernel/globalmem.h"
#include "shared/memory/memory.h"

template <void (*Release)(void*)>
class ScopedBlock {
 public:
  ScopedBlock() = default;
  explicit ScopedBlock(void* block) : block_(block) {}
  ~ScopedBlock() { reset(); }
  ScopedBlock(const ScopedBlock&) = delete;
  ScopedBlock& operator=(const ScopedBlock&) = delete;
  ScopedBlock(ScopedBlock&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ScopedBlock& operator=(ScopedBlock&& other) noexcept {
    if (this != &other) reset(std::exchange(other.block_, nullptr));
    return *this;
  }

  template <typename T = BYTE>
  T* get() const {
    return static_cast<T*>(block_);
  }
  explicit operator bool() const { return block_ != nullptr; }

  // Hands the block on; the owner is empty afterwards.
  void* release() { return std::exchange(block_, nullptr); }
  // Frees the block held and takes `block` instead.
  void reset(void* block = nullptr) {
    void* old = std::exchange(block_, block);
    if (old != nullptr) Release(old);
  }

 private:
  void* block_ = nullptr;
};

inline void ReleaseTrackedBlock(void* block) { TrackedFree(block); }
inline void ReleaseGlobalBlock(void* block) { GlobalFree(block); }

using TrackedBlock = ScopedBlock<ReleaseTrackedBlock>;
using GlobalBlock = ScopedBlock<ReleaseGlobalBlock>;

// A zero-filled TrackedMalloc block of `bytes` bytes; empty when memory is
// short or `bytes` is 0.
inline TrackedBlock ZeroedTrackedBlock(size_t bytes) {
  return TrackedBlock(ZeroFillBlock(TrackedMalloc(bytes), bytes));
}

// A zero-filled GlobalAlloc block of `bytes` bytes; empty when memory is
// short.
inline GlobalBlock ZeroedGlobalBlock(size_t bytes) { return GlobalBlock(GlobalAlloc(GPTR, bytes)); }
