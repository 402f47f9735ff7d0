// JPEG images that an application hands over whole (BMF_JPEG pass-through
// surfaces: pvBits holds the file, cjBits its length): the probe that tells
// whether one can be taken, the decoders into 24-bit (B, G, R) or 32-bit
// (CMYK) engine surfaces, with the artifact reduction of jpegdeblock.h as
// an option, and the choice of that reduction from the image's effective
// resolution and estimated quality.  Library errors and messages never end
// the process: messages go to the image diagnostics and the call fails.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "libs/imaging/jpegdeblock.h"
#include "platform/gdi/winddi.h"

namespace imaging {

// Results of the JPEG decoders.
constexpr int kJpegDecodeFailed = 0;
constexpr int kJpegDecodedColour = 1;  // from YCbCr: the JPEG itself may still go out
constexpr int kJpegDecodedRaster = 2;  // grey, CMYK or artifact-reduced: use the raster

// True when the data holds a complete JPEG header of an image that the
// library can start decoding, followed by enough data to fill its first
// scan (at least one bit for each of its blocks, as in every whole file):
// a frame that the data cannot fill is refused, so that the cost of a
// decode follows the bytes given, not the frame the header declares.
bool IsDecodableJpeg(const BYTE* data, size_t length);
bool ProbeJpegHeader(const BYTE* data, size_t length);

// The frame size the JPEG of a pass-through surface declares in its
// header; false when the header cannot be read.
bool ReadJpegFrameSize(const SURFOBJ* jpeg, LONG* width, LONG* height);

// Points the decompression record at `length` bytes of memory (a source
// manager made in the record's permanent pool when it has none of this
// kind).  The source suspends at the end of the data; a skip past the end
// ends the data.
void SetJpegMemorySource(j_decompress_ptr cinfo, const BYTE* data, size_t length);

// What the artifact reduction is chosen from.
struct JpegDeblockSettings {
  LONG sourceWidth;
  LONG sourceHeight;
  LONG destWidth;
  LONG destHeight;
  ULONG resolution;  // of the device, dots per inch
  BOOL enabled;
};

// The JPEG quality that the first luminance quantiser value / 18 (`s`)
// stands for.
int EstimateJpegQuality(double s);
// Mode and shift count of `params` for an image of the decompression
// record (after its header) drawn as `settings` say.
void ChooseDeblockSettings(DeblockParams* params, const JpegDeblockSettings& settings,
                           j_decompress_ptr cinfo);

namespace DibProcessor {

// Decodes the JPEG of `jpeg` into a new bottom-up surface at the JPEG
// surface's size (scaled by the library, then stretched when needed),
// which replaces and deletes *out.  Bytes after the image are cut from the
// JPEG surface's byte count.  Rows that truncated data does not reach are
// zero, and a JPEG whose data is not whole (the rows or the end-of-image
// marker are missing) answers kJpegDecodedRaster, so that it is never sent
// as it is.  A kJpegDecode... result; *out is null after a failure that
// came after it was replaced.
int DecodeJpeg(SURFOBJ* jpeg, SURFOBJ** out);
// The same with the artifact reduction chosen for `settings`: a filtered
// YCbCr image is decoded at full size, filtered and then stretched
// (kJpegDecodedRaster); any other image takes DecodeJpeg.  The filter and
// the conversion of the planes run over the rows that the data reached.
int DecodeJpegDeblocked(SURFOBJ* jpeg, SURFOBJ** out, const JpegDeblockSettings& settings);

}  // namespace DibProcessor

// The decode of the colour-enhancement object: with artifact reduction and
// both rectangles the deblocked decoder (a plain colour result counts as
// raster), else DecodeJpeg; a CMYK result is converted into a 24-bit
// surface through the CMYK colour table (a failed conversion fails the
// decode); only the rows that the data reached are converted, the others
// stay zero.  `colour` is not used.
int DecodePassthroughJpeg(SURFOBJ* jpeg, SURFOBJ** out, const RECTL* destRect,
                          const RECTL* sourceRect, bool artifactReduction, ULONG resolution,
                          bool colour);

// For a caller that will not look at the decoded pixels: true when the
// plain decode of `jpeg` would answer kJpegDecodedColour (a YCbCr JPEG of
// the surface's own size whose data is whole), found without making the
// decoded surface.  As the decode does, it cuts bytes after the image from
// the surface's byte count and writes the library's messages.  False when
// only the decode can answer; then nothing is written or changed.
bool CheckPassthroughJpeg(SURFOBJ* jpeg);

}  // namespace imaging

namespace imaging_testing {

// Rows of decoded component planes turned into pixels since the process
// started.
uint64_t JpegPlaneRowsConverted();
// Surfaces that the JPEG decoders made for decoded pixels since the process
// started.
uint64_t JpegOutputSurfacesMade();

}  // namespace imaging_testing
