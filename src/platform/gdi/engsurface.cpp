// The engine's surfaces: a table of bitmaps by handle, each with its
// SURFOBJ record and the bits the engine allocated for it.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "libs/imaging/imagesize.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/gdi/gdi_testing.h"

namespace {

// Keeps bitmaps in a map keyed by handle and guarded by g_lock. EngCreateBitmap checks the
// geometry, fills a SURFOBJ and files it under a fresh handle, and that one number then serves as
// HBITMAP and as HSURF for the other calls. EngLockSurface lends out a pointer to the SURFOBJ
// inside the entry and counts the loan. EngDeleteSurface refuses while a loan is open, so locks
// have to be given back first.
struct EngineSurface {
  SURFOBJ object{};
  void* ownBits = nullptr;  // bits the engine allocated, freed with the surface
  unsigned locks = 0;
};

std::mutex g_lock;
// The record sits behind a unique_ptr, so a SURFOBJ pointer lent by EngLockSurface stays valid
// while the map grows or rehashes.
std::unordered_map<uintptr_t, std::unique_ptr<EngineSurface>> g_surfaces;
uintptr_t g_nextHandle = 0x5000;
std::atomic<ULONG> g_nextUniq{1};

// Needs g_lock held by the caller; the pointer is good until the entry is erased.
EngineSurface* FindLocked(HSURF hsurf) {
  auto it = g_surfaces.find(reinterpret_cast<uintptr_t>(hsurf));
  return it == g_surfaces.end() ? nullptr : it->second.get();
}

}  // namespace


extern "C" {

HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  uint64_t rowBytes = 0, stride = 0, total = 0;
  const uint64_t bits = imaging::SurfaceFormatBits(iFormat);
  if (bits == 0 || sizl.cx <= 0 || sizl.cy <= 0 ||
      !imaging::CappedRowBytes(uint64_t(sizl.cx), bits, 1, &rowBytes)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (pvBits != nullptr) {
    // For the caller's own bits lWidth is the distance between rows in bytes. Its sign is dropped,
    // since BMF_TOPDOWN alone sets the direction, and it is widened first so that the lowest
    // 32-bit value can be negated.
    stride = lWidth < 0 ? uint64_t(-int64_t(lWidth)) : uint64_t(lWidth);
  } else if (!imaging::CappedSurfaceStride(iFormat, uint64_t(sizl.cx), &stride)) {
    // Zero marks the failure: the comparison with rowBytes below turns it into
    // ERROR_INVALID_PARAMETER.
    stride = 0;
  }
  if (stride < rowBytes || !imaging::CappedProduct({stride, uint64_t(sizl.cy)}, &total)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto surface = std::make_unique<EngineSurface>();
  if (pvBits == nullptr) {
    surface->ownBits = (fl & BMF_NOZEROINIT) != 0 ? std::malloc(total) : std::calloc(1, total);
    if (surface->ownBits == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    pvBits = surface->ownBits;
  }
  SURFOBJ& so = surface->object;
  so.sizlBitmap = sizl;
  so.cjBits = ULONG(total);
  so.pvBits = pvBits;
  const bool topDown = (fl & BMF_TOPDOWN) != 0;
  // A bottom-up bitmap stores its top row last. With a stride of 8 and 3 rows, pvScan0 is pvBits +
  // 16 and lDelta is -8, so stepping by lDelta reaches the bottom row at pvBits.
  so.pvScan0 = topDown ? pvBits : static_cast<BYTE*>(pvBits) + stride * (sizl.cy - 1);
  so.lDelta = topDown ? LONG(stride) : -LONG(stride);
  so.iUniq = g_nextUniq.fetch_add(1);
  so.iBitmapFormat = iFormat;
  so.iType = STYPE_BITMAP;
  so.fjBitmap = topDown ? BMF_TOPDOWN : 0;

  std::lock_guard<std::mutex> hold(g_lock);
  const uintptr_t handle = g_nextHandle++;
  so.hsurf = reinterpret_cast<HSURF>(handle);
  g_surfaces.emplace(handle, std::move(surface));
  return reinterpret_cast<HBITMAP>(handle);
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG /*flHooks*/) {
  std::lock_guard<std::mutex> hold(g_lock);
  EngineSurface* surface = FindLocked(hsurf);
  if (surface == nullptr || hdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  surface->object.hdev = hdev;
  return TRUE;
}

SURFOBJ* EngLockSurface(HSURF hsurf) {
  std::lock_guard<std::mutex> hold(g_lock);
  EngineSurface* surface = FindLocked(hsurf);
  if (surface == nullptr) return nullptr;
  ++surface->locks;
  return &surface->object;
}

void EngUnlockSurface(SURFOBJ* pso) {
  if (pso == nullptr) return;
  std::lock_guard<std::mutex> hold(g_lock);
  // Found by the record's address: its fields belong to the caller.
  for (auto& entry : g_surfaces) {
    if (&entry.second->object == pso) {
      // A surplus unlock is ignored, as wrapping the unsigned count would make the surface
      // undeletable.
      if (entry.second->locks > 0) --entry.second->locks;
      return;
    }
  }
}

BOOL EngDeleteSurface(HSURF hsurf) {
  std::unique_ptr<EngineSurface> surface;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_surfaces.find(reinterpret_cast<uintptr_t>(hsurf));
    if (it == g_surfaces.end() || it->second->locks > 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Taken out of the map under the lock, so that the bits are freed after the lock is dropped.
    surface = std::move(it->second);
    g_surfaces.erase(it);
  }
  // Bits supplied by the caller leave ownBits NULL, which free ignores, and remain the caller's.
  std::free(surface->ownBits);
  return TRUE;
}
}

namespace gdi_testing {
size_t LiveSurfaceCount() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_surfaces.size();
}
}  // namespace gdi_testing
