// PNG images that an application hands over whole (BMF_PNG pass-through
// surfaces: pvBits holds the file, cjBits its length) decoded into 24-bit or
// 32-bit engine surfaces (B, G, R, alpha), and 24- or 32-bit surfaces
// encoded as PNG pass-through surfaces.  libpng's memory comes from the
// system's allocation entry points; its errors return to the caller and its
// messages go to the image diagnostics.
#pragma once

#include <cstddef>

#include <png.h>

#include "platform/gdi/winddi.h"

namespace imaging {

// Where the reader stands in a PNG file in memory.
struct PngReadRecord {
  size_t position;  // starts at 8, just after the signature
  size_t length;
  const BYTE* data;
};

// Where the writer stands in its output buffer.
struct PngWriteRecord {
  size_t position;
  size_t capacity;
  BYTE* buffer;
};

// libpng's read and write callbacks over the records above (the io
// pointer).  A read past the data or a write past the buffer is a libpng
// error.
void PngReadFromMemory(png_structp png, png_bytep data, size_t length);
void PngWriteToMemory(png_structp png, png_bytep data, size_t length);

// True for a readable PNG header, except RGB with alpha (colour type 6)
// when alpha is not allowed.
bool IsSupportedPng(const BYTE* data, size_t length, bool allowAlpha);

namespace DibProcessor {

// Decodes the PNG of `png` into a new bottom-up surface (24-bit, or 32-bit
// for images with alpha or transparency), which replaces and deletes *out,
// stretched to the PNG surface's size when that differs (a stretch refused
// for want of memory keeps the unscaled image).  A damaged image data
// stream keeps the rows read so far (the others are zero).  False when
// nothing was decoded; *out is null when the failure came after it was
// replaced.
bool DecodePng(SURFOBJ* png, SURFOBJ** out, bool allowAlpha);

// `rectangle` of a 24-bit (RGB) or 32-bit (RGB with alpha) surface as a
// PNG, in a new BMF_PNG surface of the rectangle's size that replaces and
// deletes *out; the rectangle is then rebased to it where it did not cover
// the surface.  False for other formats, a surface that already holds a
// PNG, a rectangle outside the surface, or a library failure.
bool EncodePng(SURFOBJ* surface, SURFOBJ** out, RECTL* rectangle);

}  // namespace DibProcessor

}  // namespace imaging
