// Image arithmetic in 64 bits with one cap.  Every byte count, stride and
// pixel count of the image pipeline is computed here, so that a huge or
// hostile size is refused in one place instead of wrapping somewhere.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace imaging {

// The largest byte count (and pixel count) that any image block may have:
// it fits a signed 32-bit stride times height and a 32-bit byte count.
constexpr uint64_t kImageByteCap = 0x7FFFFFFFull;

// The product of the factors when it is at most kImageByteCap; false (and
// *out untouched) when it is larger or any factor is larger.
constexpr bool CappedProduct(std::initializer_list<uint64_t> factors, uint64_t* out) {
  uint64_t product = 1;
  for (uint64_t f : factors) {
    if (f > kImageByteCap) return false;
    product *= f;  // both sides <= 2^31, so this cannot wrap
    if (product > kImageByteCap) return false;
  }
  *out = product;
  return true;
}

// Bytes of a row of `width` pixels at `bitsPerPixel`, rounded up to whole
// bytes and then to a multiple of `alignment` bytes (1, 2, 4, ...).
constexpr bool CappedRowBytes(uint64_t width, uint64_t bitsPerPixel, uint64_t alignment,
                              uint64_t* out) {
  uint64_t bits = 0;
  if (alignment == 0 || !CappedProduct({width, bitsPerPixel}, &bits)) return false;
  uint64_t bytes = (bits + 7) / 8;
  bytes = (bytes + alignment - 1) / alignment * alignment;
  if (bytes > kImageByteCap) return false;
  *out = bytes;
  return true;
}

}  // namespace imaging
