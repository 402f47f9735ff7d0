// In-memory baseline JPEG of a rectangle of a 24-bit RGB surface, written
// by libjpeg through a destination manager that hands the compressed bytes
// to a callback in 4,096-byte pieces.  Library errors and messages never
// end the process: messages go to imaging::WriteDiagnostic and the
// compression answers 0.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/base/windef.h"
#include "platform/gdi/winddi.h"

// The library message raised when the destination has no callback; it
// follows the last standard message of the library's table.
constexpr int kJpegMsgUnsupportedCallback = static_cast<int>(JMSG_LASTMSGCODE);
extern const char kJpegMsgUnsupportedCallbackText[];

// The destination's callback: `client` is the record's client pointer.
// FALSE means the bytes could not be taken; the compression then fails
// with the library's write error.
using JpegOutputCallback = BOOL (*)(void* client, const BYTE* data, DWORD length);

// Adds this program's messages to an error manager's table.
void AddJpegCompressMessages(jpeg_error_mgr* err);

// Installs the callback destination manager in `cinfo` (made in the
// record's permanent pool when the record has none of this kind).
// `data` is kept with it for the caller.
void SetJpegCallbackDestination(j_compress_ptr cinfo, void* data, JpegOutputCallback callback);

class JPEGCompress {
 public:
  static constexpr int kDefaultQuality = 95;

  JPEGCompress();
  virtual ~JPEGCompress() = default;
  JPEGCompress(const JPEGCompress&) = delete;
  JPEGCompress& operator=(const JPEGCompress&) = delete;

  // Clamped to 0..100.
  void SetQuality(int quality);
  int GetQuality() const { return quality_; }
  // The surface's pixels lie in GDI's order B, G, R instead of R, G, B: the
  // library reorders them as it converts them, so that no converted copy of
  // the rows is needed.
  void SetBgrInput(bool bgr) { bgrInput_ = bgr; }
  // The write position becomes `buffer`, with room for `capacity` bytes.
  void SetOutputBuffer(BYTE* buffer, DWORD capacity);

  // Compresses `rectangle` of `surface` (BMF_24BPP, bytes R, G, B unless
  // SetBgrInput) into
  // `buffer`.  TRUE when a whole JPEG was written; FALSE for wrong inputs,
  // a rectangle outside the surface, a library error, or a JPEG larger
  // than `capacity`.
  BOOL Compress(BYTE* buffer, DWORD capacity, const RECTL* rectangle, const SURFOBJ* surface);
  // The bytes written by the last compression (0 after a failure).
  DWORD GetOutputSize() const { return count_; }

  // The destination callback: Append on the JPEGCompress at `client`.
  static BOOL OutputCallback(void* client, const BYTE* data, DWORD length);
  // Copies the bytes to the write position and advances it; FALSE (nothing
  // copied) when they do not fit in the room left.
  BOOL Append(const BYTE* data, DWORD length);

 private:
  static void ErrorExit(j_common_ptr cinfo);
  BOOL CompressRows(const RECTL& rectangle, const SURFOBJ& surface, LONG firstRow);

  BYTE* write_ = nullptr;
  DWORD count_ = 0;
  DWORD room_ = 0;
  bool overflow_ = false;
  jpeg_compress_struct cinfo_;
  jpeg_error_mgr error_;
  std::jmp_buf jump_;
  int quality_ = kDefaultQuality;
  bool bgrInput_ = false;
};
