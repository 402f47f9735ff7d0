/*
 * Supplies the memory for pixel buffers and turns a four-byte-per-pixel raster into the padded
 * rows a device takes. MakeDeviceBitmap copies colour and ignores the alpha byte, so a raster with
 * transparency has to go through FlattenOverWhite first.
 */
#include "host/gdibitmap.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// From this size on a bitmap's pages are mapped and faulted in by one call.
constexpr size_t kMappedBlock = size_t{4} << 20;

}  // namespace

void* AllocatePixels(size_t bytes) {
  // malloc may answer null for zero bytes, which the allocator would report as out of memory, so
  // one byte is asked for.
  if (bytes < kMappedBlock) return std::malloc(bytes == 0 ? 1 : bytes);
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

// `bytes` must be the count given to AllocatePixels, since it alone tells a heap block from a
// mapping.
void FreePixels(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (bytes < kMappedBlock) {
    std::free(block);
  } else {
    munmap(block, bytes);
  }
}

void FlattenOverWhite(Raster* raster) {
  if (!raster->hasAlpha) return;
  std::uint8_t* p = raster->bgra.data();
  for (size_t i = 0; i + 3 < raster->bgra.size(); i += 4) {
    const unsigned a = p[i + 3];
    // Black at alpha 128 becomes (0 + 255 * 127 + 127) / 255 = 127.
    for (size_t c = 0; c < 3; ++c) {
      // c * a + white * (255 - a), rounded.
      p[i + c] = static_cast<std::uint8_t>((p[i + c] * a + 255u * (255u - a) + 127u) / 255u);
    }
    p[i + 3] = 255;
  }
  raster->hasAlpha = false;
}

std::uint8_t GrayOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  // The weights add up to 1000, so white stays exactly 255.
  return static_cast<std::uint8_t>((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

std::uint32_t DeviceStride(std::uint32_t width, DeviceColors colors) {
  const std::uint32_t bytesPerPixel = colors == DeviceColors::kGray ? 1 : 3;
  // Five colour pixels take 15 bytes and give a stride of 16; five grey ones give 8.
  return (width * bytesPerPixel + 3) & ~std::uint32_t{3};
}

DeviceBitmap MakeDeviceBitmap(const Raster& raster, DeviceColors colors) {
  DeviceBitmap out;
  out.bytesPerPixel = colors == DeviceColors::kGray ? 1 : 3;
  out.stride = DeviceStride(raster.width, colors);
  out.bits.resize(static_cast<size_t>(out.stride) * raster.height);
  const size_t used = static_cast<size_t>(raster.width) * out.bytesPerPixel;
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    const std::uint8_t* in = &raster.bgra[static_cast<size_t>(y) * raster.width * 4];
    std::uint8_t* row = &out.bits[static_cast<size_t>(y) * out.stride];
    // The resize left these bytes uninitialized, so the padding must be cleared here.
    std::memset(row + used, 0, out.stride - used);
    for (std::uint32_t x = 0; x < raster.width; ++x, in += 4) {
      if (colors == DeviceColors::kGray) {
        row[x] = GrayOf(in[0], in[1], in[2]);
      } else {
        row[x * 3] = in[0];
        row[x * 3 + 1] = in[1];
        row[x * 3 + 2] = in[2];
      }
    }
  }
  return out;
}

}  // namespace host
