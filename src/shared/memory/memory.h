// Allocation entry points of the system and the small ownership helpers that
// every component puts around them.
//
// All heap memory of the plug-in passes through TrackedMalloc/TrackedFree or
// through the module's own operator new/delete.  Both forward to one
// allocate and one free function chosen once per process: the plain ones,
// or the tracked ones when allocation tracking is switched on.  A request of
// 0 bytes and a failed request answer NULL; nothing throws; blocks are not
// zero-filled.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/base/windef.h"

// Block families: which pair of entry points took the block.
constexpr DWORD kBlockFamilyNew = 0;
constexpr DWORD kBlockFamilyMalloc = 1;

using AllocateFunction = void* (*)(DWORD size, DWORD family, DWORD callSiteLow, DWORD callSiteHigh,
                                   DWORD* allocationId);
using FreeFunction = BOOL (*)(void** block, DWORD family);

void* TrackedMalloc(size_t size);
void TrackedFree(void* block);

// The entry points behind operator new/delete and TrackedMalloc/TrackedFree,
// with an explicit family and call site.
void* AllocateBlock(size_t size, DWORD family, const void* callSite);
void ReleaseBlock(void* block, DWORD family);

AllocateFunction ResolveAllocateFunction();
FreeFunction ResolveFreeFunction();

void* PlainAllocate(DWORD size, DWORD family, DWORD callSiteLow, DWORD callSiteHigh,
                    DWORD* allocationId);
BOOL PlainFree(void** block, DWORD family);

// Zero-fills a fresh block of `size` bytes; NULL in gives NULL out.
void* ZeroFillBlock(void* block, size_t size);

// Frees `*block` through TrackedFree when it is not NULL and clears it.
template <typename T>
void FreeAndNull(T** block) {
  if (block == nullptr) return;
  if (*block != nullptr) TrackedFree(const_cast<std::remove_cv_t<T>*>(*block));
  *block = nullptr;
}

// Deletes an owned object through its virtual destructor and clears the
// owner's pointer.
template <typename T>
void DeleteOwnedObject(T** object) {
  static_assert(std::has_virtual_destructor_v<T>,
                "owned objects are deleted through their virtual destructor");
  if (object == nullptr) return;
  if (*object != nullptr) delete *object;
  *object = nullptr;
}

// Allocation tracking: switched on for the life of the process by the
// tracker's settings; off until the tracker exists.
BOOL IsAllocationTrackingOn();
