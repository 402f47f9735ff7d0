/*
 * Converts between PNG files in memory and uncompressed surfaces through libpng, with one PngJob
 * carrying what a read or write needs. Decoding runs ReadHeader, PrepareDecode, ReadImage and, if
 * enough input is left, ReadEnd; encoding fills the job and runs Encode. Each of these steps sets
 * its own setjmp point, because a libpng error jumps to the latest one and that frame must still
 * be live. ReleaseJob then frees the library structs and work buffers after success and failure
 * alike, while surfaces are handed over or deleted separately.
 */
#include "libs/imaging/pngcodec.h"

#include <cstring>
#include <string>

#include "libs/imaging/diagnostics.h"
#include "libs/imaging/imagesize.h"
#include "libs/imaging/surfacehelpers.h"
#include "libs/imaging/surfacestretch.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/debugapi.h"
#include "shared/memory/memory.h"

namespace imaging {

namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kEndChunkRoom = 16;
// Room beyond twice the pixel bytes for the signature, the header and end
// chunks and the compressor's framing of a tiny image.
constexpr uint64_t kEncodeHeadroom = 1024;
constexpr char kDamagedImageText[] =
    "~~~***DibProcessor::DecodePng() FAILED - using damaged image.***~~~\n";

void PngError(png_structp png, png_const_charp message) {
  WriteDiagnostic(std::string(message != nullptr ? message : "") + "\n");
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message) {
  WriteDiagnostic(std::string(message != nullptr ? message : "") + "\n");
}

png_voidp PngMalloc(png_structp, png_alloc_size_t size) { return TrackedMalloc(size); }
void PngFree(png_structp, png_voidp block) {
  if (block != nullptr) TrackedFree(block);
}
void PngFlush(png_structp) {}

// One read or write and what it makes, as plain data: libpng's errors
// longjmp across the frames that use it.
struct PngJob {
  png_structp png;
  png_infop info;
  bool writing;
  PngReadRecord read;
  PngWriteRecord write;
  png_bytep* rows;
  SURFOBJ* surface;
  png_uint_32 width;
  png_uint_32 height;
  int colourType;
};

// Works on a job that stopped at any stage, since zeroed fields mark what was never made. The
// surface is left alone, so the caller has to take it over.
void ReleaseJob(PngJob* job) {
  if (job->png != nullptr) {
    if (job->writing) {
      png_destroy_write_struct(&job->png, &job->info);
    } else {
      png_destroy_read_struct(&job->png, &job->info, nullptr);
    }
  }
  FreeAndNull(&job->rows);
  FreeAndNull(&job->write.buffer);
}

bool IsPngSignature(const BYTE* data, size_t length) {
  return data != nullptr && length >= kSignatureBytes &&
         png_sig_cmp(const_cast<png_bytep>(data), 0, kSignatureBytes) == 0;
}

// The reader over the data, with the header read.
bool ReadHeader(PngJob* job, const BYTE* data, size_t length) {
  // Cleared before the first return, so that ReleaseJob can also run after a failed signature
  // check.
  std::memset(job, 0, sizeof(*job));
  if (!IsPngSignature(data, length)) return false;
  job->read = PngReadRecord{kSignatureBytes, length, data};
  job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning,
                                      nullptr, PngMalloc, PngFree);
  if (job->png == nullptr) return false;
  job->info = png_create_info_struct(job->png);
  if (job->info == nullptr) return false;
  // The create calls report failure by null; from here on errors arrive as a jump to this point.
  if (setjmp(png_jmpbuf(job->png)) != 0) return false;
  png_set_read_fn(job->png, &job->read, PngReadFromMemory);
  // The record starts at position 8, so libpng has to be told that the signature is already
  // consumed.
  png_set_sig_bytes(job->png, int(kSignatureBytes));
  png_read_info(job->png, job->info);
  int depth = 0;
  png_get_IHDR(job->png, job->info, &job->width, &job->height, &depth, &job->colourType, nullptr,
               nullptr, nullptr);
  return true;
}

// Transforms to 8-bit B, G, R (and alpha), and the surface of the result.
bool PrepareDecode(PngJob* job, HDEV device) {
  png_structp png = job->png;
  png_infop info = job->info;
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  const int depth = png_get_bit_depth(png, info);
  const int type = job->colourType;
  if (type == PNG_COLOR_TYPE_PALETTE || (type == PNG_COLOR_TYPE_GRAY && depth < 8) ||
      png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_expand(png);
  }
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  double gamma = 0;
  // Only a file that states its gamma is corrected, for a display exponent of 2.2.
  if (png_get_gAMA(png, info, &gamma)) png_set_gamma(png, 2.2, gamma);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // After the update these values describe the transformed rows, which the surface must match: 3
  // channels x 8 bits = 24, or 4 x 8 = 32 with alpha.
  const int bits = png_get_channels(png, info) * png_get_bit_depth(png, info);
  const ULONG format = bits == 24 ? BMF_24BPP : bits == 32 ? BMF_32BPP : 0;
  if (format == 0 || job->width > kImageByteCap || job->height > kImageByteCap) return false;
  job->surface = CreateSurface(device, LONG(job->width), LONG(job->height), 0, format, 0, nullptr);
  // A transformed row has to fit in the stride, or png_read_image would write past it.
  if (job->surface == nullptr || png_get_rowbytes(png, info) > SurfaceStrideOf(job->surface)) {
    return false;
  }
  // PNG row 0 is the image's top row: the buffer's last row.
  job->rows = static_cast<png_bytep*>(TrackedMalloc(sizeof(png_bytep) * job->height));
  if (job->rows == nullptr) return false;
  for (png_uint_32 y = 0; y < job->height; ++y) {
    job->rows[y] = static_cast<png_bytep>(job->surface->pvScan0) +
                   ptrdiff_t(y) * job->surface->lDelta;
  }
  return true;
}

// False when the image data stream is damaged.
bool ReadImage(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png)) != 0) return false;
  png_read_image(job->png, job->rows);
  return true;
}

// Reads the chunks after the image data. An error here fails the decode, unlike one in ReadImage.
bool ReadEnd(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png)) != 0) return false;
  png_read_end(job->png, nullptr);
  return true;
}

bool Encode(PngJob* job, const SurfaceRows& rows, const RECTL& rect) {
  job->png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning,
                                       nullptr, PngMalloc, PngFree);
  if (job->png == nullptr) return false;
  job->info = png_create_info_struct(job->png);
  if (job->info == nullptr) return false;
  if (setjmp(png_jmpbuf(job->png)) != 0) return false;
  png_set_write_fn(job->png, &job->write, PngWriteToMemory, PngFlush);
  png_set_IHDR(job->png, job->info, job->width, job->height, 8, job->colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(job->png, job->info);
  // Surfaces hold B, G, R while PNG stores R, G, B; libpng swaps its own copy of each row, so the
  // surface stays unchanged.
  png_set_bgr(job->png);
  for (png_uint_32 y = 0; y < job->height; ++y) {
    job->rows[y] = rows.Row(rect.top + int64_t(y)) + ptrdiff_t(rect.left) * rows.bytesPerPixel;
  }
  png_write_image(job->png, job->rows);
  png_write_end(job->png, nullptr);
  return true;
}

}  // namespace

void PngReadFromMemory(png_structp png, png_bytep data, size_t length) {
  auto* record = static_cast<PngReadRecord*>(png_get_io_ptr(png));
  // Comparing with what remains, instead of adding length to position, cannot overflow, and the
  // middle test keeps the subtraction from wrapping. With 20 bytes at position 8, 12 remain and a
  // request for 13 fails. png_error does not return.
  if (record == nullptr || record->position > record->length ||
      length > record->length - record->position) {
    png_error(png, "Read Error");
  }
  std::memcpy(data, record->data + record->position, length);
  record->position += length;
}

void PngWriteToMemory(png_structp png, png_bytep data, size_t length) {
  auto* record = static_cast<PngWriteRecord*>(png_get_io_ptr(png));
  // The buffer does not grow: running out of room ends the encode, so EncodePng has to size it
  // beforehand.
  if (record == nullptr || record->position > record->capacity ||
      length > record->capacity - record->position) {
    png_error(png, "Write Error");
  }
  std::memcpy(record->buffer + record->position, data, length);
  record->position += length;
}

// Only colour type 6 is refused without allowAlpha; grey with alpha and palette transparency still
// pass.
bool IsSupportedPng(const BYTE* data, size_t length, bool allowAlpha) {
  PngJob job;
  const bool ok = ReadHeader(&job, data, length) &&
                  (allowAlpha || job.colourType != PNG_COLOR_TYPE_RGB_ALPHA);
  ReleaseJob(&job);
  return ok;
}

namespace DibProcessor {

bool DecodePng(SURFOBJ* png, SURFOBJ** out, bool allowAlpha) {
  if (png == nullptr || out == nullptr) return false;
  const BYTE* data = static_cast<const BYTE*>(png->pvBits);
  const size_t length = png->cjBits;
  if (!IsSupportedPng(data, length, allowAlpha)) return false;
  PngJob job;
  bool ok = ReadHeader(&job, data, length) && PrepareDecode(&job, png->hdev);
  if (ok) {
    if (!ReadImage(&job)) {
      // The rows read so far stand; the reader is not used again.
      OutputDebugStringA(kDamagedImageText);
    } else if (job.read.length - job.read.position >= kEndChunkRoom) {
      // The trailing chunks are read only when at least 16 bytes are left, so a file cut short
      // just after its image data still decodes.
      ok = ReadEnd(&job);
    }
  }
  // Ownership moves from the job to this local, which each exit below either deletes or hands over
  // through *out.
  SURFOBJ* decoded = job.surface;
  job.surface = nullptr;
  ReleaseJob(&job);
  if (!ok) {
    DeleteSurface(&decoded);
    return false;
  }
  DeleteSurface(out);
  const LONG width = png->sizlBitmap.cx, height = png->sizlBitmap.cy;
  if (width > 0 && height > 0 &&
      (decoded->sizlBitmap.cx != width || decoded->sizlBitmap.cy != height)) {
    // Starts as an alias of decoded; after a successful stretch it names the new surface, and the
    // unscaled one is deleted separately.
    SURFOBJ* stretched = decoded;
    const StretchScaling scaling{double(width) / decoded->sizlBitmap.cx,
                                 double(height) / decoded->sizlBitmap.cy,
                                 decoded->iBitmapFormat};
    // Cleared first, so that the test after a failed stretch does not see a stale error code.
    SetLastError(ERROR_SUCCESS);
    if (StretchSurface(&stretched, scaling, nullptr, nullptr)) {
      DeleteSurface(&decoded);
      decoded = stretched;
    } else if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      DeleteSurface(&decoded);
      return false;
    }
  }
  *out = decoded;
  return true;
}

bool EncodePng(SURFOBJ* surface, SURFOBJ** out, RECTL* rectangle) {
  if (surface == nullptr || out == nullptr) return false;
  const ULONG format = surface->iBitmapFormat;
  if (format != BMF_24BPP && format != BMF_32BPP) return false;
  if (IsPngSignature(static_cast<const BYTE*>(surface->pvBits), surface->cjBits)) return false;
  SurfaceRows rows;
  if (!CappedSurfaceRows(surface, &rows)) return false;
  const RECTL rect = rectangle != nullptr ? *rectangle : RECTL{0, 0, rows.width, rows.height};
  if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
      rect.right > rows.width || rect.bottom > rows.height) {
    return false;
  }
  uint64_t capacity = 0;
  // Twice the surface's bytes plus 1024: 30,000 bytes give a buffer of 61,024. The whole surface
  // counts, even when the rectangle is smaller.
  if (!CappedProduct({surface->cjBits, 2}, &capacity) ||
      !CappedProduct({capacity + kEncodeHeadroom}, &capacity)) {
    return false;
  }
  PngJob job;
  // ReleaseJob relies on these zeros when an allocation below fails and Encode never runs.
  std::memset(&job, 0, sizeof(job));
  job.writing = true;
  job.width = png_uint_32(rect.right - rect.left);
  job.height = png_uint_32(rect.bottom - rect.top);
  job.colourType = format == BMF_24BPP ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
  job.write = PngWriteRecord{0, size_t(capacity), static_cast<BYTE*>(TrackedMalloc(capacity))};
  job.rows = static_cast<png_bytep*>(TrackedMalloc(sizeof(png_bytep) * job.height));
  bool ok = job.write.buffer != nullptr && job.rows != nullptr && Encode(&job, rows, rect);
  // The PNG in a block of its exact size.
  const size_t length = job.write.position;
  BYTE* file = ok ? static_cast<BYTE*>(TrackedMalloc(length)) : nullptr;
  if (file != nullptr) std::memcpy(file, job.write.buffer, length);
  ReleaseJob(&job);
  if (file == nullptr) return false;
  // Created as a 1 x 1 bitmap around the file, then relabelled below with the PNG format, byte
  // count and real size, since compressed data has no stride.
  SURFOBJ* encoded = CreateSurface(surface->hdev, 1, 1, 0, BMF_24BPP, BMF_TOPDOWN, file);
  if (encoded == nullptr) {
    FreeAndNull(&file);
    return false;
  }
  encoded->iBitmapFormat = BMF_PNG;
  encoded->lDelta = 0;
  encoded->cjBits = ULONG(length);
  encoded->pvBits = encoded->pvScan0 = file;
  encoded->sizlBitmap = SIZEL{LONG(job.width), LONG(job.height)};
  // Deleted only now, so that a failed encode leaves *out as it was.
  DeleteSurface(out);
  *out = encoded;
  if (rectangle != nullptr) {
    // Each axis is rebased on its own: columns 10 to 60 of a 100-wide surface become 0 to 50,
    // while a full-width range already starts at 0.
    if (rect.right - rect.left != rows.width) {
      rectangle->left = 0;
      rectangle->right = LONG(job.width);
    }
    if (rect.bottom - rect.top != rows.height) {
      rectangle->top = 0;
      rectangle->bottom = LONG(job.height);
    }
  }
  return true;
}

}  // namespace DibProcessor

}  // namespace imaging
