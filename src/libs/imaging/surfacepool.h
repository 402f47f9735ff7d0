// The surfaces of one blit: the blit's own source and mask, which are never
// deleted, and up to 20 surfaces made during the blit, deleted when it ends.
#pragma once

#include "platform/gdi/winddi.h"

namespace imaging {

class SurfacePool {
 public:
  static constexpr int kSlotCount = 20;

  SurfacePool() = default;
  SurfacePool(const SurfacePool&) = delete;
  SurfacePool& operator=(const SurfacePool&) = delete;
  virtual ~SurfacePool();

  // Starts a blit: releases whatever is held, then pins its two surfaces.
  void Pin(SURFOBJ* source, SURFOBJ* mask);
  // Unpins and deletes every pooled surface.
  void ReleaseAll();

  // Puts a surface into the first free slot; false for none, for a surface
  // already held (pooled or pinned), and when all slots are full.
  bool Add(SURFOBJ* surface);
  // Takes over a surface the pipeline made: true when it is held (already
  // or now).  A surface the full pool cannot take is deleted at once, so
  // that it is never lost.
  bool Track(SURFOBJ* surface);
  // CreateSurface (surfacehelpers.h), then Add; a surface that does not fit
  // is deleted and null is returned.
  SURFOBJ* CreateSurface(HDEV device, LONG width, LONG height, LONG rowStep, ULONG format,
                         FLONG flags, void* bits);
  // A pinned surface is left alone (true); a pooled one leaves its slot and
  // is deleted, and the caller's pointer is cleared (true); any other is
  // left alone (false).
  bool Release(SURFOBJ** surface);
  // Takes a surface out of its slot without deleting it.
  bool Remove(SURFOBJ* surface);
  bool Contains(const SURFOBJ* surface) const;
  bool IsPinned(const SURFOBJ* surface) const;
  int Count() const { return count_; }

 private:
  int SlotOf(const SURFOBJ* surface) const;

  SURFOBJ* pinnedSource_ = nullptr;
  SURFOBJ* pinnedMask_ = nullptr;
  SURFOBJ* slots_[kSlotCount] = {};
  int count_ = 0;
};

}  // namespace imaging
