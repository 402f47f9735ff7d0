// The plug-in module's own operator new and operator delete.
//
// They are built into the loadable module only, and the module's export list
// keeps them local to it: the module's code binds to them while the rest of
// the process keeps the C++ runtime's operators.
//
// The nothrow forms are what the system's own code uses: NULL on failure and
// for a request of 0 bytes.  The throwing forms serve the C++ standard
// library inside the module, which needs std::bad_alloc on failure and a
// valid block for 0 bytes.  Blocks that the runtime allocated elsewhere may
// come back through operator delete; the plain free function takes them.
#include <new>

#include "shared/memory/memory.h"

namespace {

void* NewNoThrow(size_t size, const void* site) noexcept {
  return AllocateBlock(size, kBlockFamilyNew, site);
}

void* NewOrThrow(size_t size, const void* site) {
  void* block = AllocateBlock(size == 0 ? 1 : size, kBlockFamilyNew, site);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(size_t size) { return NewOrThrow(size, __builtin_return_address(0)); }
void* operator new[](size_t size) { return NewOrThrow(size, __builtin_return_address(0)); }

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return NewNoThrow(size, __builtin_return_address(0));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return NewNoThrow(size, __builtin_return_address(0));
}

void operator delete(void* block) noexcept { ReleaseBlock(block, kBlockFamilyNew); }
void operator delete[](void* block) noexcept { ReleaseBlock(block, kBlockFamilyNew); }
void operator delete(void* block, size_t) noexcept { ReleaseBlock(block, kBlockFamilyNew); }
void operator delete[](void* block, size_t) noexcept { ReleaseBlock(block, kBlockFamilyNew); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  ReleaseBlock(block, kBlockFamilyNew);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  ReleaseBlock(block, kBlockFamilyNew);
}
