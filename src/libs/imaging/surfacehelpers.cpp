/*
 * Makes and deletes engine bitmaps over tracked pixel buffers, and works out their row sizes and
 * bitmap headers. CreateSurface takes its smallest row from SurfaceStride, supplies a buffer when
 * given none and returns the bitmap locked. DeleteSurface undoes this and frees pvBits, so a
 * surface passed to it must own its pixels.
 */
#include "libs/imaging/surfacehelpers.h"

#include <cstring>

#include "libs/imaging/imagesize.h"
#include "shared/memory/memory.h"

namespace imaging {

ULONG SurfaceStride(ULONG format, LONG width) {
  // Widened before the sign is dropped, since the lowest LONG has no positive counterpart of its
  // own size.
  const uint64_t pixels = width < 0 ? uint64_t(-int64_t(width)) : uint64_t(width);
  uint64_t stride = 0;
  return CappedSurfaceStride(format, pixels, &stride) ? ULONG(stride) : 0;
}

ULONG SurfaceStrideOf(const SURFOBJ* surface) {
  return surface == nullptr ? 0 : SurfaceStride(surface->iBitmapFormat, surface->sizlBitmap.cx);
}

SURFOBJ* CreateSurface(HDEV device, LONG width, LONG height, LONG rowStep, ULONG format,
                       FLONG flags, void* bits) {
  const uint64_t stride = SurfaceStride(format, width);
  const uint64_t step = rowStep < 0 ? uint64_t(-int64_t(rowStep)) : uint64_t(rowStep);
  const uint64_t rowBytes = step == 0 ? stride : step;
  uint64_t total = 0;
  if (width <= 0 || height <= 0 || stride == 0 || rowBytes < stride ||
      !CappedProduct({rowBytes, uint64_t(height)}, &total)) {
    return nullptr;
  }
  void* ownBuffer = nullptr;
  if (bits == nullptr && (flags & BMF_NOZEROINIT) != 0) {
    ownBuffer = TrackedMalloc(total);
    if (ownBuffer == nullptr) return nullptr;
    // Only the tail of each row is cleared: 5 pixels of 24 bits use 15 bytes of a 16-byte row, so
    // one byte is zeroed.
    const uint64_t used = (uint64_t(width) * SurfaceFormatBits(format) + 7) / 8;
    for (LONG y = 0; y < height && used < rowBytes; ++y) {
      std::memset(static_cast<BYTE*>(ownBuffer) + uint64_t(y) * rowBytes + used, 0,
                  rowBytes - used);
    }
    bits = ownBuffer;
  } else if (bits == nullptr) {
    ownBuffer = ZeroFillBlock(TrackedMalloc(total), total);
    if (ownBuffer == nullptr) return nullptr;
    bits = ownBuffer;
  }
  HBITMAP bitmap = EngCreateBitmap(SIZEL{width, height}, LONG(rowBytes), format,
                                   flags & ~FLONG(BMF_NOZEROINIT), bits);
  SURFOBJ* surface = nullptr;
  if (bitmap != nullptr && (device == nullptr || EngAssociateSurface(bitmap, device, 0))) {
    surface = EngLockSurface(bitmap);
  }
  // ownBuffer is set only for memory allocated here, which keeps given bits out of this clean-up.
  if (surface == nullptr) {
    if (bitmap != nullptr) EngDeleteSurface(bitmap);
    FreeAndNull(&ownBuffer);
  }
  return surface;
}

void DeleteSurface(SURFOBJ** surface) {
  if (surface == nullptr || *surface == nullptr) return;
  // Handle and pixel address are read first, because the SURFOBJ may not be used once it is
  // unlocked.
  HSURF handle = (*surface)->hsurf;
  void* bits = (*surface)->pvBits;
  EngUnlockSurface(*surface);
  EngDeleteSurface(handle);
  FreeAndNull(&bits);
  *surface = nullptr;
}

bool FillBitmapInfoHeader(const SURFOBJ* surface, BITMAPINFOHEADER* header) {
  if (surface == nullptr || header == nullptr) return false;
  std::memset(header, 0, sizeof(*header));
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = surface->sizlBitmap.cx;
  header->biHeight = surface->sizlBitmap.cy;
  header->biPlanes = 1;
  header->biBitCount = WORD(SurfaceFormatBits(surface->iBitmapFormat));
  header->biCompression = BI_RGB;
  header->biSizeImage = surface->cjBits;
  return true;
}

}  // namespace imaging
