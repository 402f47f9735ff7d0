// The PCL XL form of the colour-enhancement object, the one the per-device
// block holds: it writes one blit as a self-contained piece of the page
// stream (graphics state pushed, clip, cursor, transfer modes and raster
// operation, then a solid rectangle or the image data, graphics state
// popped).  The image data is made before anything of the blit is written,
// so that a blit that cannot be written leaves the stream as it was.
#pragma once

#include "core/imaging/tonalis.h"
#include "core/pclxl/xlstream.h"
#include "platform/gdi/winddi.h"

// What the caller hands over: how the image data may be sent.
enum class ImageCompressionKind : DWORD {
  kPassThroughJpeg = 0,  // a JPEG file handed over unchanged
  kRasterMayBeJpeg = 1,  // raster rows that may become a JPEG
  kPngWithAlpha = 2,     // a 32-bit surface sent as a PNG with its alpha
  kRasterNoJpeg = 3,     // raster rows that must not become a JPEG
};

// The CompressMode values of ReadImage.
enum class XLCompressMode : BYTE {
  kNoCompression = 0,
  kJpeg = 2,
  kDeltaRow = 3,
  kPng = 7,
};

// What a ROP3 draws with (bits of RopUses).
constexpr unsigned kRopUsesSource = 1;
constexpr unsigned kRopUsesPattern = 2;
constexpr unsigned kRopUsesDestination = 4;
constexpr unsigned kRopSolidFill = 8;  // 0x00 black, 0xFF white
unsigned RopUses(BYTE rop3);

// Photo class of an image.
constexpr int kPhotoClassPhoto = 1;
constexpr int kPhotoClassOther = 2;

// Results of WriteImage.
constexpr ULONG kImageWritten = 0;
constexpr ULONG kImageDeclined = 1;

// The clip path of a complex clip: its rectangles, or its path when there
// are more than 256.  1 when written; WriteClipPath answers 0 for a clip
// without a path.
BOOL WriteClipRectangles(PDEVOBJ pdevobj, CLIPOBJ* clip, const RECTL* destination,
                         XLStream* stream);
BOOL WriteClipPath(PDEVOBJ pdevobj, CLIPOBJ* clip, const RECTL* destination, XLStream* stream);

class CTonalisPCL6 : public CTonalis {
 public:
  CTonalisPCL6() = default;
  ~CTonalisPCL6() override = default;

  // Whether the printer takes delta-row image data (PCL XL 2.1).
  void SetDeltaRowSupport(HANDLE printer);
  BOOL DeltaRowSupported() const { return m_bDeltaRowSupported; }

  // kImageWritten, or kImageDeclined when Unidrv must draw the blit (then
  // nothing was written).
  ULONG WriteImage(PDEVOBJ pdevobj, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                   XLATEOBJ* xlate, BRUSHOBJ* brush, const RECTL* sourceRect,
                   const RECTL* destinationRect, const POINTL* halftoneOrigin, ROP4 rop4,
                   ImageCompressionKind kind, BOOL imageMode, int photoClass,
                   DWORD jpegEnable) override;
  // Opens a stream of its own for the image-mode command; 1 or 0 only.
  BOOL SendPhotoMode(BOOL on, PDEVOBJ pdevobj) override;

  // The JPEG of `rectangle` of a 24-bit RGB surface in `output`: its size,
  // 0 when none was made.  `colour` is false for a grey source, which
  // yields none.
  DWORD CompressJpeg(SURFOBJ* source, BYTE* output, DWORD capacity, const RECTL* rectangle,
                     int photoClass, DWORD jpegEnable, bool colour);
  // 1 writes the image-mode command on and answers 1; 100 writes it off and
  // answers 0; anything else writes nothing and answers 0.
  static BOOL WritePhotoModeCommand(int value, XLStream* stream);

  // JPEG quality by the JPEGEnable value and the photo class.
  static int JpegQuality(DWORD jpegEnable, int photoClass);

 private:
  BOOL m_bDeltaRowSupported = TRUE;
};
