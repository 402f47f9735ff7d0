// Engine bitmaps that the image pipeline makes for itself, their row sizes
// and their bitmap headers.  Every surface made here owns a pixel buffer
// from TrackedMalloc, which DeleteSurface frees.
#pragma once

#include "platform/gdi/winddi.h"
#include "platform/gdi/wingdi.h"

namespace imaging {

// Bytes of a row of `width` pixels of `format` (formats 1 to 6 and the
// grey-with-alpha format), padded to 4 bytes; 0 for other formats and for
// rows beyond the size cap.
ULONG SurfaceStride(ULONG format, LONG width);
ULONG SurfaceStrideOf(const SURFOBJ* surface);

// A locked engine surface of `width` x `height` pixels over `bits`, or over
// a new zero-filled buffer of height x row step bytes when `bits` is null.
// `rowStep` 0 means SurfaceStride; a smaller step is refused.  `flags` are
// the bitmap flags (BMF_TOPDOWN, and BMF_NOZEROINIT for a caller that writes
// every pixel of the new buffer itself: then only the bytes past each row's
// pixels are zeroed, so that no row holds stale bytes).  Associated with `device` when one is
// given.  Given bits must come from TrackedMalloc: the surface takes them
// over once made.  Null on failure (a buffer allocated here is freed
// again; given bits stay the caller's).
SURFOBJ* CreateSurface(HDEV device, LONG width, LONG height, LONG rowStep, ULONG format,
                       FLONG flags, void* bits);
// Unlocks and deletes the surface, frees its pixel buffer and clears the
// caller's pointer.
void DeleteSurface(SURFOBJ** surface);

// The bitmap header of the surface: 40 bytes, its size, 1 plane, its bits
// per pixel, BI_RGB and its byte count.  False without a surface or header.
bool FillBitmapInfoHeader(const SURFOBJ* surface, BITMAPINFOHEADER* header);

}  // namespace imaging
