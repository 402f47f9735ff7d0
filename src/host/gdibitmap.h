// What GDI makes of an application's bitmap before a printer driver sees
// it: a bitmap with transparency drawn by a blit that does not blend is
// first flattened over the paper's white (as a printing application does for
// a device without transparency), and a monochrome device receives the
// bitmap already translated to its grey, one byte a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "host/rastergenerator.h"

namespace host {

enum class DeviceColors { kColor, kGray };

// Bytes that a resize leaves as they come: a bitmap's rows are written whole
// right after, so that its pages are touched once.  A block of 4 MiB or more
// is mapped with its pages faulted in by the one call, much cheaper than a
// fault per page as the rows are written.
void* AllocatePixels(size_t bytes);
void FreePixels(void* block, size_t bytes);

template <typename T>
struct UninitializedAllocator {
  using value_type = T;
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* block = AllocatePixels(n * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, size_t n) { FreePixels(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const UninitializedAllocator<U>&) const {
    return true;
  }
};
using PixelBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// Rows top-down in whole DWORDs: 3 bytes a pixel (blue, green, red) for a
// colour device, 1 byte of grey for a monochrome one; the padding is zero.
struct DeviceBitmap {
  std::uint32_t bytesPerPixel = 3;
  std::uint32_t stride = 0;
  PixelBytes bits;
};

// The row bytes of a device bitmap `width` pixels wide.
std::uint32_t DeviceStride(std::uint32_t width, DeviceColors colors);

// Every pixel over white by its alpha; the raster is opaque afterwards.
void FlattenOverWhite(Raster* raster);

// The grey of a colour (ITU-R BT.601 weights), 0 black to 255 white.
std::uint8_t GrayOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

// The colour channels of an opaque raster in the device's colours.
DeviceBitmap MakeDeviceBitmap(const Raster& raster, DeviceColors colors);

}  // namespace host
