// Global memory blocks: fixed blocks only, optionally zero-filled.  The
// blocks come from the C heap of the platform layer, never from the
// plug-in's own allocation entry points.
#pragma once

#include "platform/base/windef.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

extern "C" {
// A fixed block of `bytes` bytes (its handle is its address), zero-filled
// with GMEM_ZEROINIT.  Any other flag answers NULL with
// ERROR_INVALID_PARAMETER; no memory answers NULL with
// ERROR_NOT_ENOUGH_MEMORY.
QV_PLATFORM_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Gives the block back; answers NULL.  NULL is ignored.
QV_PLATFORM_API HGLOBAL GlobalFree(HGLOBAL block);
}
