// A surface of the image writer's input for tests, made by the pipeline's
// own surface helper, with fillers and a read-back of its pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/imaging/surfacehelpers.h"
#include "platform/gdi/winddi.h"

namespace imaging_testing {

struct Surface {
  using Bytes = std::vector<std::uint8_t>;
  SURFOBJ* so = nullptr;
  Surface(ULONG format, LONG w, LONG h, bool topDown = true) {
    so = imaging::CreateSurface(nullptr, w, h, 0, format, topDown ? BMF_TOPDOWN : 0, nullptr);
  }
  ~Surface() { imaging::DeleteSurface(&so); }
  BYTE* Row(LONG y) { return static_cast<BYTE*>(so->pvScan0) + y * so->lDelta; }
  // A smooth image: noise-free gradients compress well as JPEG.
  void Gradient() {
    const int bpp = so->iBitmapFormat == BMF_8BPP ? 1 : 3;
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so->sizlBitmap.cx; ++x)
        for (int c = 0; c < bpp; ++c)
          Row(y)[x * bpp + c] = BYTE((x * 2 + y * (c + 1) + c * 40) & 0xFF);
  }
  // Unrepeated bytes: delta-row cannot do better than raw.
  void Noise() {
    const int bpp = so->iBitmapFormat == BMF_8BPP ? 1 : 3;
    unsigned v = 12345;
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so->sizlBitmap.cx * bpp; ++x) {
        v = v * 1103515245u + 12345u;
        Row(y)[x] = BYTE(v >> 16);
      }
  }
  // The pixels, top row first, without padding.
  Bytes Pixels() {
    const int bpp = so->iBitmapFormat == BMF_8BPP ? 1 : so->iBitmapFormat == BMF_32BPP ? 4 : 3;
    Bytes out;
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
      out.insert(out.end(), Row(y), Row(y) + so->sizlBitmap.cx * bpp);
    return out;
  }
};

}  // namespace imaging_testing
