/*
 * Keeps the surfaces of one blit: pooled ones, which it deletes, and two pinned ones, which it
 * only recognises. A null slot is free and count_ is the number of filled slots, so the two must
 * change together, as they do in Add, Remove and ReleaseAll.
 */
#include "libs/imaging/surfacepool.h"

#include "libs/imaging/surfacehelpers.h"

namespace imaging {

SurfacePool::~SurfacePool() { ReleaseAll(); }

// Neither surface may still be pooled, as ReleaseAll would delete it before it is pinned.
void SurfacePool::Pin(SURFOBJ* source, SURFOBJ* mask) {
  if (pinnedSource_ != nullptr || pinnedMask_ != nullptr || count_ > 0) ReleaseAll();
  pinnedSource_ = source;
  pinnedMask_ = mask;
}

void SurfacePool::ReleaseAll() {
  pinnedSource_ = nullptr;
  pinnedMask_ = nullptr;
  for (SURFOBJ*& slot : slots_) {
    if (slot != nullptr) DeleteSurface(&slot);
  }
  count_ = 0;
}

int SurfacePool::SlotOf(const SURFOBJ* surface) const {
  for (int i = 0; i < kSlotCount; ++i) {
    if (slots_[i] == surface) return i;
  }
  return -1;
}

bool SurfacePool::IsPinned(const SURFOBJ* surface) const {
  return surface != nullptr && (surface == pinnedSource_ || surface == pinnedMask_);
}

bool SurfacePool::Contains(const SURFOBJ* surface) const {
  return surface != nullptr && SlotOf(surface) >= 0;
}

bool SurfacePool::Add(SURFOBJ* surface) {
  if (surface == nullptr || Contains(surface) || IsPinned(surface)) return false;
  const int free = SlotOf(nullptr);
  if (free < 0) return false;
  slots_[free] = surface;
  ++count_;
  return true;
}

bool SurfacePool::Track(SURFOBJ* surface) {
  if (surface == nullptr) return false;
  if (Contains(surface) || IsPinned(surface)) return true;
  if (Add(surface)) return true;
  // Only a full pool leads here. The caller's own pointer is not cleared, so it must be dropped
  // after false.
  DeleteSurface(&surface);
  return false;
}

SURFOBJ* SurfacePool::CreateSurface(HDEV device, LONG width, LONG height, LONG rowStep,
                                    ULONG format, FLONG flags, void* bits) {
  // The qualifier picks the free function; without it the member would call itself.
  SURFOBJ* surface = imaging::CreateSurface(device, width, height, rowStep, format, flags, bits);
  if (surface != nullptr && !Add(surface)) DeleteSurface(&surface);
  return surface;
}

bool SurfacePool::Release(SURFOBJ** surface) {
  if (surface == nullptr || *surface == nullptr) return false;
  if (IsPinned(*surface)) return true;
  // Removal comes first because DeleteSurface clears the pointer by which the slot is found.
  if (!Remove(*surface)) return false;
  DeleteSurface(surface);
  return true;
}

bool SurfacePool::Remove(SURFOBJ* surface) {
  // Null is kept from SlotOf, where it would match a free slot and lower count_.
  const int slot = surface == nullptr ? -1 : SlotOf(surface);
  if (slot < 0) return false;
  slots_[slot] = nullptr;
  --count_;
  return true;
}

}  // namespace imaging
