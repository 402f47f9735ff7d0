// Small JPEG and PNG files made in the tests with the libraries' own
// writers, and pass-through surfaces over them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "libs/imaging/diagnostics.h"
#include "libs/imaging/surfacehelpers.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/winddi.h"
#include "platform/kernel/kernel_testing.h"
#include "shared/memory/memory.h"
#include "shared/memory/memory_testing.h"

namespace codec_fixtures {

using Bytes = std::vector<unsigned char>;

// Pixels of an image, top row first, `channels` bytes each.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 3;
  Bytes pixels;
  unsigned char* At(int x, int y) { return pixels.data() + (size_t(y) * width + x) * channels; }
};

// Red above, blue below, with a soft horizontal ramp in green.
inline Image TwoBands(int width, int height) {
  Image image{width, height, 3, Bytes(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = image.At(x, y);
      const bool top = y < height / 2;
      p[0] = top ? 230 : 20;
      p[1] = (unsigned char)(40 + x * 100 / width);
      p[2] = top ? 20 : 230;
    }
  }
  return image;
}

struct JpegOptions {
  J_COLOR_SPACE input = JCS_RGB;     // of the pixels given
  J_COLOR_SPACE stored = JCS_YCbCr;  // in the file
  int quality = 90;
  int hSampling = 2;
  int vSampling = 2;
  bool progressive = false;
};

// Pixels given as `input`, stored as `stored`.
inline JpegOptions StoredAs(J_COLOR_SPACE input, J_COLOR_SPACE stored, int quality = 100) {
  JpegOptions o;
  o.input = input;
  o.stored = stored;
  o.quality = quality;
  return o;
}

inline Bytes WriteJpeg(const Image& image, const JpegOptions& options = {}) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;  // NOLINT: the library's type
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = JDIMENSION(image.width);
  c.image_height = JDIMENSION(image.height);
  c.input_components = image.channels;
  c.in_color_space = options.input;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, options.stored);
  jpeg_set_quality(&c, options.quality, TRUE);
  if (options.stored == JCS_YCbCr || options.stored == JCS_YCCK) {
    c.comp_info[0].h_samp_factor = options.hSampling;
    c.comp_info[0].v_samp_factor = options.vSampling;
  }
  if (options.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data()) +
                   size_t(c.next_scanline) * image.width * image.channels;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

struct PngOptions {
  int colourType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  Bytes transparency;      // tRNS for a palette
  bool gamma = false;      // a gAMA chunk of 1 / 2.2
  size_t idatBytes = 0;    // the writer's buffer, so several IDAT chunks
};

// `rows`: each row's bytes as the PNG stores them.
inline Bytes WritePng(int width, int height, const std::vector<Bytes>& rows,
                      const PngOptions& options = {}) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "png writer failed";
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t length) {
        auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  if (options.idatBytes != 0) png_set_compression_buffer_size(png, options.idatBytes);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), options.bitDepth,
               options.colourType, options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!options.palette.empty()) {
    png_set_PLTE(png, info, options.palette.data(), int(options.palette.size()));
  }
  if (!options.transparency.empty()) {
    png_set_tRNS(png, info, options.transparency.data(), int(options.transparency.size()),
                 nullptr);
  }
  if (options.gamma) png_set_gAMA(png, info, 1.0 / 2.2);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const Bytes& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A pass-through surface over a file's bytes, of the given size.
inline SURFOBJ PassThrough(ULONG format, Bytes& file, LONG width, LONG height) {
  SURFOBJ s{};
  s.iBitmapFormat = format;
  s.pvBits = s.pvScan0 = file.data();
  s.cjBits = ULONG(file.size());
  s.sizlBitmap = SIZEL{width, height};
  return s;
}

// The bytes of pixel (x, y), y = 0 the top row.
inline const BYTE* PixelAt(const SURFOBJ* s, int x, int y, int bytesPerPixel) {
  return static_cast<const BYTE*>(s->pvScan0) + ptrdiff_t(y) * s->lDelta + x * bytesPerPixel;
}

// Library messages and debugger texts are kept; the decoded surface `out_`
// is deleted and no engine surface is left alive at the end.
class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imaging_testing::CaptureDiagnostics();
    kernel_testing::ClearDebugOutput();
  }
  void TearDown() override {
    imaging::DeleteSurface(&out_);
    imaging_testing::ReleaseDiagnostics();
    gdi_testing::FailStretchBlts(0);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), 0u);
  }
  SURFOBJ* out_ = nullptr;
};

}  // namespace codec_fixtures

namespace codec_fixtures {

// The allocation entry points fail the allocation numbered `failAt` (from
// 1; 0 never) while a FailingAllocations lives.
struct FailingAllocations {
  static inline unsigned count = 0;
  static inline unsigned failAt = 0;
  static void* Allocate(DWORD size, DWORD family, DWORD, DWORD, DWORD* id) {
    if (++count == failAt) return nullptr;
    return PlainAllocate(size, family, 0, 0, id);
  }
  explicit FailingAllocations(unsigned at) {
    count = 0;
    failAt = at;
    memory_testing::ResetForTesting({Allocate, nullptr});
  }
  ~FailingAllocations() { memory_testing::ResetForTesting(); }
  // True when the failure was reached.
  static bool Reached() { return count >= failAt; }
};

}  // namespace codec_fixtures
