/*
 * Compresses a rectangle of a 24-bit surface into the caller's buffer with libjpeg, taking the
 * output through a callback. Compress checks the arguments and sets the write position, then
 * CompressRows drives the library. The destination functions pass full and final pieces to
 * OutputCallback, which finds the object through client_data and lets Append copy them; write_,
 * room_, count_ and overflow_ carry the state between those calls. A library error leaves through
 * ErrorExit, which jumps back into CompressRows, so setjmp has to run before the first library
 * call that can fail.
 */
#include "core/imaging/jpegcompress.h"

#include <jerror.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "libs/imaging/jpegerrormanager.h"
#include "libs/imaging/imagesize.h"

const char kJpegMsgUnsupportedCallbackText[] = "Unsupported callback function";

namespace {

constexpr size_t kPieceBytes = 4096;
// Rows handed to the library per call: whole strips of MCU rows.
constexpr int kRowsPerCall = 64;

const char* const kAddonMessages[] = {kJpegMsgUnsupportedCallbackText, nullptr};

// pub must stay the first member: the library holds only a pointer to it, and the functions below
// cast that pointer back to the whole struct.
struct CallbackDestination {
  jpeg_destination_mgr pub;
  void* data;
  JOCTET* buffer;
  JpegOutputCallback callback;
};

// Hands `length` bytes of the working buffer to the callback.
void HandOut(j_compress_ptr cinfo, CallbackDestination* dest, size_t length) {
  if (dest->callback == nullptr) ERREXIT(cinfo, kJpegMsgUnsupportedCallback);
  if (!dest->callback(cinfo->client_data, dest->buffer, static_cast<DWORD>(length))) {
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

void JpegCallbackInitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<CallbackDestination*>(cinfo->dest);
  // The image pool is emptied when an image finishes or is aborted, so the buffer is allocated
  // anew for each image and is never freed by hand.
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kPieceBytes));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kPieceBytes;
}

boolean JpegCallbackEmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<CallbackDestination*>(cinfo->dest);
  // The whole buffer goes out whatever free_in_buffer says: while encoding, the library works on
  // its own copies of both fields and need not have stored them back.
  HandOut(cinfo, dest, kPieceBytes);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kPieceBytes;
  return TRUE;
}

void JpegCallbackTermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<CallbackDestination*>(cinfo->dest);
  // With 3000 bytes still free, 4096 - 3000 = 1096 bytes remain to be handed out.
  const size_t pending = kPieceBytes - dest->pub.free_in_buffer;
  if (pending != 0) HandOut(cinfo, dest, pending);
}

}  // namespace

void AddJpegCompressMessages(jpeg_error_mgr* err) {
  // Must follow jpeg_std_error, which clears these three fields.
  err->addon_message_table = kAddonMessages;
  err->first_addon_message = kJpegMsgUnsupportedCallback;
  err->last_addon_message = kJpegMsgUnsupportedCallback;
}

void SetJpegCallbackDestination(j_compress_ptr cinfo, void* data, JpegOutputCallback callback) {
  // A destination of another kind is never reused as this one.
  if (cinfo->dest == nullptr || cinfo->dest->init_destination != JpegCallbackInitDestination) {
    cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(CallbackDestination)));
  }
  auto* dest = reinterpret_cast<CallbackDestination*>(cinfo->dest);
  dest->pub.init_destination = JpegCallbackInitDestination;
  dest->pub.empty_output_buffer = JpegCallbackEmptyOutputBuffer;
  dest->pub.term_destination = JpegCallbackTermDestination;
  dest->pub.next_output_byte = nullptr;
  dest->pub.free_in_buffer = 0;
  dest->data = data;
  dest->buffer = nullptr;
  dest->callback = callback;
}

JPEGCompress::JPEGCompress() {
  std::memset(&cinfo_, 0, sizeof(cinfo_));
  std::memset(&error_, 0, sizeof(error_));
}

void JPEGCompress::SetQuality(int quality) { quality_ = std::clamp(quality, 0, 100); }

void JPEGCompress::SetOutputBuffer(BYTE* buffer, DWORD capacity) {
  write_ = buffer;
  room_ = buffer != nullptr ? capacity : 0;
}

BOOL JPEGCompress::OutputCallback(void* client, const BYTE* data, DWORD length) {
  if (client == nullptr) return FALSE;
  return static_cast<JPEGCompress*>(client)->Append(data, length);
}

BOOL JPEGCompress::Append(const BYTE* data, DWORD length) {
  // A piece of 4096 bytes with 1000 left is refused whole. HandOut turns the FALSE into a write
  // error, and overflow_ then keeps ErrorExit from reporting it.
  if (length > room_) {
    overflow_ = true;
    return FALSE;
  }
  if (length == 0) return TRUE;
  std::memcpy(write_, data, length);
  write_ += length;
  room_ -= length;
  count_ += length;
  return TRUE;
}

// Writes the message (unless the output merely ran out of room) and
// returns to the compression's recovery point.
void JPEGCompress::ErrorExit(j_common_ptr cinfo) {
  auto* self = static_cast<JPEGCompress*>(cinfo->client_data);
  if (!self->overflow_) (*cinfo->err->output_message)(cinfo);
  std::longjmp(self->jump_, 1);
}

BOOL JPEGCompress::Compress(BYTE* buffer, DWORD capacity, const RECTL* rectangle,
                            const SURFOBJ* surface) {
  count_ = 0;
  if (buffer == nullptr || capacity == 0 || rectangle == nullptr || surface == nullptr ||
      surface->iBitmapFormat != BMF_24BPP || surface->pvScan0 == nullptr) {
    return FALSE;
  }

  // The rectangle and the rows read must lie within the surface and its
  // bits.
  const int64_t width = int64_t{rectangle->right} - rectangle->left;
  const int64_t height = int64_t{rectangle->bottom} - rectangle->top;
  const int64_t surfaceHeight = surface->sizlBitmap.cy;
  imaging::SurfaceRows within;
  if (width <= 0 || height <= 0 || rectangle->left < 0 || rectangle->top < 0 ||
      rectangle->right > surface->sizlBitmap.cx || !imaging::CappedSurfaceRows(surface, &within)) {
    return FALSE;
  }
  // A rectangle as tall as the surface starts at its first row.
  const LONG firstRow = height < surfaceHeight && rectangle->top > 0 ? rectangle->top : 0;
  // On 120 rows, top 30 and bottom 130 give 30 + 100 = 130 and fail; top 30 and bottom 150 give
  // height 120, first row 0, and pass.
  if (firstRow + height > surfaceHeight) return FALSE;

  SetOutputBuffer(buffer, capacity);
  overflow_ = false;
  const BOOL done = CompressRows(*rectangle, *surface, firstRow);
  // Pieces of an unfinished JPEG may already lie in the buffer; a size of 0 disowns them.
  if (!done) count_ = 0;
  return done;
}

// The library part of Compress: every library error comes back here through
// ErrorExit, with only plain data in this frame.
BOOL JPEGCompress::CompressRows(const RECTL& rectangle, const SURFOBJ& surface, LONG firstRow) {
  cinfo_.err = jpeg_std_error(&error_);
  error_.error_exit = ErrorExit;
  error_.output_message = imaging::WriteJpegMessage;
  AddJpegCompressMessages(&error_);
  // Set before jpeg_create_compress because that call can itself fail, and ErrorExit finds the
  // object and its jump buffer through this pointer.
  cinfo_.client_data = this;
  if (setjmp(jump_) != 0) {
    jpeg_destroy_compress(&cinfo_);
    return FALSE;
  }
  jpeg_create_compress(&cinfo_);
  cinfo_.client_data = this;
  // jpeg_set_defaults needs the input colour space, so this assignment has to precede it.
  cinfo_.in_color_space = bgrInput_ ? JCS_EXT_BGR : JCS_RGB;
  jpeg_set_defaults(&cinfo_);
  cinfo_.image_width = static_cast<JDIMENSION>(rectangle.right - rectangle.left);
  cinfo_.image_height = static_cast<JDIMENSION>(rectangle.bottom - rectangle.top);
  cinfo_.input_components = 3;
  cinfo_.data_precision = 8;
  jpeg_default_colorspace(&cinfo_);
  jpeg_set_quality(&cinfo_, quality_, TRUE);
  // Full resolution for all three components.
  cinfo_.comp_info[0].h_samp_factor = 1;
  // The library's default samples the first component 2 by 2 against 1 by 1 for the others; equal
  // factors avoid the halved chroma. jpeg_default_colorspace resets them, so this comes after it.
  cinfo_.comp_info[0].v_samp_factor = 1;
  SetJpegCallbackDestination(&cinfo_, nullptr, OutputCallback);
  jpeg_start_compress(&cinfo_, TRUE);

  // Signed arithmetic, as lDelta is negative in a bottom-up surface: row 10, lDelta -300 and left
  // 4 give -3000 + 12 = -2988 bytes from pvScan0.
  const auto* first = static_cast<const BYTE*>(surface.pvScan0) +
                      static_cast<std::ptrdiff_t>(firstRow) * surface.lDelta +
                      static_cast<std::ptrdiff_t>(rectangle.left) * 3;
  JSAMPROW rows[kRowsPerCall];
  // The library advances next_scanline itself; 150 rows go in as 64, 64 and 22.
  while (cinfo_.next_scanline < cinfo_.image_height) {
    const JDIMENSION next = cinfo_.next_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, cinfo_.image_height - next);
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = const_cast<JSAMPROW>(first + static_cast<std::ptrdiff_t>(next + i) * surface.lDelta);
    }
    jpeg_write_scanlines(&cinfo_, rows, count);
  }
  // Flushes the last piece through the callback, so running out of room can still happen here and
  // end in the setjmp branch.
  jpeg_finish_compress(&cinfo_);
  jpeg_destroy_compress(&cinfo_);
  return TRUE;
}
