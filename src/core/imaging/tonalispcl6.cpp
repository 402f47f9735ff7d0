#include "core/imaging/tonalispcl6.h"

#include <algorithm>
#include <cstring>

#include "core/common/printerhelper.h"
#include "core/imaging/deltarowcompressor.h"
#include "core/imaging/jpegcompress.h"
#include "libs/imaging/imagesize.h"
#include "libs/imaging/pngcodec.h"
#include "libs/imaging/surfaceconversion.h"
#include "libs/imaging/surfacehelpers.h"
#include "shared/memory/scopedblock.h"

namespace {

// PCL XL enumerations.
constexpr BYTE eGray = 1;
constexpr BYTE eRGB = 2;
constexpr BYTE eDirectPixel = 0;
constexpr BYTE eIndexedPixel = 1;
constexpr BYTE e1Bit = 0;
constexpr BYTE e8Bit = 2;
constexpr BYTE eEvenOdd = 1;
constexpr BYTE eInterior = 0;
constexpr BYTE eOpaque = 0;
constexpr BYTE eTransparent = 1;
constexpr BYTE eSInt16 = 3;

constexpr BYTE kRopDestination = 0xAA;  // the destination left as it is

constexpr DWORD kPhotoModeTag = 0x7176F0D0;
constexpr DWORD kJpegEnableMaximum = 3;
constexpr ULONG kClipRectangleLimit = 256;
constexpr DWORD kRasterBufferMinimum = 10000;
constexpr LONG kMaxImageSide = 0xFFFF;

SHORT Clamp16(LONG value) {
  return static_cast<SHORT>(std::clamp<LONG>(value, -32768, 32767));
}

LONG Span(LONG a, LONG b) { return a > b ? a - b : b - a; }

// The rows of a rectangle (within the surface) of an 8-bit or 24-bit
// surface, top row first, as the writer sends them: R, G, B, with red and
// blue swapped on the way for a view whose swap is pending.  A swapped row
// lands in a buffer of one row, valid until the next row is asked for.
class RasterRows {
 public:
  // False when a row of the surface lies outside its bits.
  bool Init(const SURFOBJ* surface, const RECTL& rect) {
    if (!imaging::CappedSurfaceRows(surface, &surface_)) return false;
    rowBytes_ = DWORD(rect.right - rect.left) * surface_.bytesPerPixel;
    height_ = rect.bottom - rect.top;
    top_ = rect.top;
    leftBytes_ = uint64_t(rect.left) * surface_.bytesPerPixel;
    swap_ = surface_.bytesPerPixel == 3 &&
            (surface->fjBitmap & imaging::kBmfRedBlueSwapPending) != 0;
    if (swap_) swapped_.reset(TrackedMalloc(rowBytes_));
    return !swap_ || swapped_;
  }
  // The row as it lies in the surface, its pixels' bytes perhaps still in
  // the order B, G, R.
  const BYTE* SourceRow(LONG y) const { return surface_.Row(top_ + y) + leftBytes_; }
  const BYTE* Row(LONG y) {
    const BYTE* row = SourceRow(y);
    if (!swap_) return row;
    BYTE* to = static_cast<BYTE*>(swapped_.get());
    for (DWORD i = 0; i < rowBytes_; i += 3) {
      to[i] = row[i + 2];
      to[i + 1] = row[i + 1];
      to[i + 2] = row[i];
    }
    return to;
  }
  DWORD RowBytes() const { return rowBytes_; }
  LONG Height() const { return height_; }
  bool Swapped() const { return swap_; }

 private:
  imaging::SurfaceRows surface_;
  int64_t top_ = 0;
  uint64_t leftBytes_ = 0;
  DWORD rowBytes_ = 0;
  LONG height_ = 0;
  bool swap_ = false;
  TrackedBlock swapped_;
};

// Image data ready to go: the bytes (owned by `block` unless they are the
// caller's), their length and compression; or uncompressed rows read from
// the surface as they are written, each padded to 4 bytes with zeros.
struct ImageData {
  TrackedBlock block;
  TrackedBlock spare;
  SURFOBJ* png = nullptr;
  RasterRows* rows = nullptr;
  const BYTE* bytes = nullptr;
  DWORD length = 0;
  XLCompressMode mode = XLCompressMode::kNoCompression;
  WORD blockHeight = 0;

  ImageData() = default;
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;
  ~ImageData() {
    if (png != nullptr) imaging::DeleteSurface(&png);
  }
};

// The rows of a 1-bit surface copied top row first, each padded to 4 bytes,
// into `out` (room `capacity`); the length.
DWORD CopyPaddedMaskRows(const SURFOBJ* mask, BYTE* out, DWORD capacity) {
  uint64_t rowBytes = 0, padded = 0, total = 0;
  const LONG width = mask->sizlBitmap.cx, height = mask->sizlBitmap.cy;
  if (!imaging::CappedRowBytes(uint64_t(width), 1, 1, &rowBytes) ||
      !imaging::CappedRowBytes(uint64_t(width), 1, 4, &padded) ||
      !imaging::CappedProduct({padded, uint64_t(height)}, &total) || total > capacity) {
    return 0;
  }
  const BYTE* scan0 = static_cast<const BYTE*>(mask->pvScan0);
  for (LONG y = 0; y < height; ++y) {
    BYTE* target = out + uint64_t(y) * padded;
    std::memcpy(target, scan0 + int64_t(y) * mask->lDelta, rowBytes);
    std::memset(target + rowBytes, 0, padded - rowBytes);
  }
  return static_cast<DWORD>(total);
}

// The whole surface lies as 4-byte padded rows from its lowest row.
bool RowsArePacked(const SURFOBJ* surface, unsigned bitsPerPixel) {
  uint64_t padded = 0;
  if (!imaging::CappedRowBytes(uint64_t(surface->sizlBitmap.cx), bitsPerPixel, 4, &padded))
    return false;
  const int64_t step = surface->lDelta;
  return uint64_t(step < 0 ? -step : step) == padded;
}

const BYTE* LowestRow(const SURFOBJ* surface) {
  const BYTE* scan0 = static_cast<const BYTE*>(surface->pvScan0);
  if (surface->lDelta >= 0) return scan0;
  return scan0 + int64_t(surface->sizlBitmap.cy - 1) * surface->lDelta;
}

bool RectWithin(const RECTL& r, const SURFOBJ* s) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         r.right <= s->sizlBitmap.cx && r.bottom <= s->sizlBitmap.cy;
}

bool CoversSurface(const RECTL& r, const SURFOBJ* s) {
  return r.left == 0 && r.top == 0 && r.right == s->sizlBitmap.cx && r.bottom == s->sizlBitmap.cy;
}

// Every row of a 1-bit surface lies within its bits.
bool MaskRowsWithinBits(const SURFOBJ* mask) {
  uint64_t rowBytes = 0;
  return mask->sizlBitmap.cx > 0 &&
         imaging::CappedRowBytes(uint64_t(mask->sizlBitmap.cx), 1, 1, &rowBytes) &&
         imaging::RowsWithinBits(mask, rowBytes);
}

// The bits of the 1-bit mask rows (uncompressed or delta-row).
bool PrepareMask(const SURFOBJ* mask, bool deltaRow, ImageData* out) {
  const SIZEL size = mask->sizlBitmap;
  uint64_t padded = 0, total = 0, room = 0;
  if (!imaging::CappedRowBytes(uint64_t(size.cx), 1, 4, &padded) ||
      !imaging::CappedProduct({padded, uint64_t(size.cy)}, &total) || total > 0xFFFFFFFFu) {
    return false;
  }
  room = total + total / 2;
  if (room > 0xFFFFFFFFu) return false;
  out->block.reset(TrackedMalloc(size_t(room)));
  if (!out->block) return false;
  out->blockHeight = static_cast<WORD>(size.cy);
  if (deltaRow && RowsArePacked(mask, 1)) {
    const DWORD coded =
        CompressDeltaRow(LowestRow(mask), out->block.get(), DWORD(room), DWORD(size.cx),
                         DWORD(size.cy), mask->lDelta > 0, DeltaRowSampleKind::kOneBit, false);
    if (coded > 0 && coded < total) {
      out->bytes = out->block.get();
      out->length = coded;
      out->mode = XLCompressMode::kDeltaRow;
      return true;
    }
  }
  out->length = CopyPaddedMaskRows(mask, out->block.get(), DWORD(room));
  out->bytes = out->block.get();
  out->mode = XLCompressMode::kNoCompression;
  return out->length != 0;
}

void WriteImageData(XLStream* stream, const ImageData& data) {
  XLReadImage(stream, 0, data.blockHeight, static_cast<BYTE>(data.mode));
  XLWriteDataLength(stream, data.length);
  if (data.rows == nullptr) {
    XLWriteRawBytes(stream, data.bytes, data.length);
    return;
  }
  static const BYTE kZeros[3] = {};
  const DWORD rowBytes = data.rows->RowBytes();
  const DWORD padding = (4 - rowBytes % 4) % 4;
  for (LONG y = 0; y < data.rows->Height(); ++y) {
    XLWriteRawBytes(stream, data.rows->Row(y), rowBytes);
    if (padding != 0) XLWriteRawBytes(stream, kZeros, padding);
  }
}

// Writes the path's records and deletes it.
void WritePathRecords(PATHOBJ* path, XLStream* stream) {
  PATHOBJ_vEnumStart(path);
  XLNewPath(stream);
  PATHDATA record{};
  BOOL more = TRUE;
  while (more) {
    more = PATHOBJ_bEnum(path, &record);
    if (record.count == 0 || record.pptfx == nullptr) continue;
    const POINTFIX* points = record.pptfx;
    ULONG count = record.count;
    if (record.flags & PD_BEGINSUBPATH) {
      XLSetCursor(stream, Clamp16(points[0].x >> 4), Clamp16(points[0].y >> 4));
      ++points;
      --count;
    }
    // NumberOfPoints is 16-bit: a long record goes out in pieces (whole
    // Bezier segments of three points).
    constexpr ULONG kPiece = 0xFFFF;
    while (count > 0) {
      const ULONG n = std::min(count, kPiece);
      if (record.flags & PD_BEZIERS) {
        XLBezierPath(stream, WORD(n), eSInt16);
      } else {
        XLLinePath(stream, WORD(n), eSInt16);
      }
      XLWriteDataLength(stream, 4 * n);
      for (ULONG i = 0; i < n; ++i) {
        XLWriteRawUInt16(stream, static_cast<WORD>(Clamp16(points[i].x >> 4)));
        XLWriteRawUInt16(stream, static_cast<WORD>(Clamp16(points[i].y >> 4)));
      }
      points += n;
      count -= n;
    }
    if ((record.flags & PD_ENDSUBPATH) && (record.flags & PD_CLOSEFIGURE)) XLCloseSubPath(stream);
  }
  EngDeletePath(path);
}

void WriteRectangleRecords(CLIPOBJ* clip, const RECTL* destination, XLStream* stream) {
  XLNewPath(stream);
  XLSetCursor(stream, Clamp16(destination->left), Clamp16(destination->top));
  ENUMRECTS rects{};
  BOOL more = TRUE;
  while (more) {
    more = CLIPOBJ_bEnum(clip, sizeof(rects), reinterpret_cast<ULONG*>(&rects));
    for (ULONG i = 0; i < rects.c && i < 1; ++i) {
      const RECTL& r = rects.arcl[i];
      XLRectanglePath(stream, Clamp16(r.left), Clamp16(r.top), Clamp16(r.right),
                      Clamp16(r.bottom));
    }
  }
}

// How a complex clip will be written, settled before anything is.
struct ClipPlan {
  bool rectangles = false;
  PATHOBJ* path = nullptr;  // owned until written
};

bool PlanComplexClip(CLIPOBJ* clip, ClipPlan* plan) {
  if (clip->iMode == TC_RECTANGLES) {
    if (CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, kClipRectangleLimit) !=
        0xFFFFFFFFu) {
      plan->rectangles = true;
      return true;
    }
  } else if (clip->iMode != TC_PATHOBJ) {
    return false;
  }
  plan->path = CLIPOBJ_ppoGetPath(clip);
  return plan->path != nullptr;
}

}  // namespace

unsigned RopUses(BYTE r) {
  if (r == 0x00 || r == 0xFF) return kRopSolidFill;
  unsigned uses = 0;
  if ((((r >> 2) ^ r) & 0x33) != 0) uses |= kRopUsesSource;
  if ((r >> 4) != (r & 0x0F)) uses |= kRopUsesPattern;
  if ((((r >> 1) ^ r) & 0x55) != 0) uses |= kRopUsesDestination;
  return uses;
}

BOOL WriteClipPath(PDEVOBJ /*pdevobj*/, CLIPOBJ* clip, const RECTL* /*destination*/,
                   XLStream* stream) {
  PATHOBJ* path = clip != nullptr ? CLIPOBJ_ppoGetPath(clip) : nullptr;
  if (path == nullptr) return FALSE;
  WritePathRecords(path, stream);
  return TRUE;
}

BOOL WriteClipRectangles(PDEVOBJ pdevobj, CLIPOBJ* clip, const RECTL* destination,
                         XLStream* stream) {
  if (CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, kClipRectangleLimit) ==
      0xFFFFFFFFu) {
    return WriteClipPath(pdevobj, clip, destination, stream);
  }
  WriteRectangleRecords(clip, destination, stream);
  return TRUE;
}

void CTonalisPCL6::SetDeltaRowSupport(HANDLE printer) {
  m_bDeltaRowSupported = PrinterHelper::SupportsPCL6Version21(&printer);
}

int CTonalisPCL6::JpegQuality(DWORD jpegEnable, int photoClass) {
  const bool photo = photoClass == kPhotoClassPhoto;
  if (jpegEnable == kJpegEnableMaximum) return photo ? 65 : 75;
  return photo ? 85 : 95;
}

DWORD CTonalisPCL6::CompressJpeg(SURFOBJ* source, BYTE* output, DWORD capacity,
                                 const RECTL* rectangle, int photoClass, DWORD jpegEnable,
                                 bool colour) {
  // The writer's raster surfaces are already RGB, or views whose swap the
  // library does as it reads: no copy is made; a grey source yields no
  // JPEG.
  if (!colour || source == nullptr || source->iBitmapFormat != BMF_24BPP) return 0;
  JPEGCompress jpeg;
  jpeg.SetQuality(JpegQuality(jpegEnable, photoClass));
  jpeg.SetBgrInput((source->fjBitmap & imaging::kBmfRedBlueSwapPending) != 0);
  jpeg.SetOutputBuffer(output, capacity);
  if (!jpeg.Compress(output, capacity, rectangle, source)) return 0;
  return jpeg.GetOutputSize();
}

BOOL CTonalisPCL6::WritePhotoModeCommand(int value, XLStream* stream) {
  if (value != 1 && value != 100) return FALSE;
  XLWriteUInt32(stream, kPhotoModeTag);
  XLWriteAttribute(stream, 0x91);
  XLWriteUByte(stream, value == 1 ? 1 : 0);
  XLWriteAttribute(stream, 0x93);
  XLWriteOperator(stream, 0x46);
  return value == 1;
}

BOOL CTonalisPCL6::SendPhotoMode(BOOL on, PDEVOBJ pdevobj) {
  if (on != TRUE && on != FALSE) return FALSE;
  XLStream* stream = XLSpoolStreamCreate(pdevobj);
  if (stream == nullptr) return FALSE;
  const BOOL result = WritePhotoModeCommand(on ? 1 : 100, stream);
  XLStreamFlush(stream);
  XLStreamClose(stream);
  return result;
}

namespace {

// The colour data of an 8-bit or 24-bit surface within `rect`: raw rows,
// delta-row rows or a JPEG, whichever is smallest.  The rows are read from
// the surface as they lie; `rows` serves the delta-row candidate and the
// raw rows.
bool PrepareRaster(CTonalisPCL6& writer, SURFOBJ* source, const RECTL& rect,
                   ImageCompressionKind kind, int photoClass, DWORD jpegEnable,
                   RasterRows* rows, ImageData* out) {
  const bool grey = source->iBitmapFormat == BMF_8BPP;
  const unsigned bits = grey ? 8 : 24;
  const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
  uint64_t padded = 0, total = 0;
  if (!imaging::CappedRowBytes(uint64_t(width), bits, 4, &padded) ||
      !imaging::CappedProduct({padded, uint64_t(height)}, &total) || total > 0xFFFFFFFFu / 2) {
    return false;
  }
  const DWORD room = std::max<DWORD>(DWORD(total + total / 2), kRasterBufferMinimum);
  out->block.reset(TrackedMalloc(room));
  out->spare.reset(TrackedMalloc(room));
  if (!out->block || !out->spare || !rows->Init(source, rect)) return false;
  out->blockHeight = static_cast<WORD>(height);

  DWORD jpegSize = 0;
  if (kind == ImageCompressionKind::kRasterMayBeJpeg)
    jpegSize = writer.CompressJpeg(source, out->block.get(), room, &rect, photoClass, jpegEnable,
                                   !grey);

  if (writer.DeltaRowSupported()) {
    // Delta-row data is kept only when it is no larger than the raw rows
    // and the JPEG.  Its cheap floor (each row's differing bytes, which do
    // not depend on the order of a pixel's bytes) rules it out early for
    // photos; otherwise the rows are coded, and the coding stops as soon as
    // it is sure to lose (every row left takes its two count bytes).
    const uint64_t limit = jpegSize > 0 ? std::min<uint64_t>(jpegSize, total) : total;
    uint64_t floor = 0;
    for (LONG y = 0; y < height && floor <= limit; ++y) {
      floor += DeltaRowCodeFloor(CountDifferingBytes(
          rows->SourceRow(y), y > 0 ? rows->SourceRow(y - 1) : nullptr, rows->RowBytes()));
    }
    DeltaRowImageCoder coder;
    bool coded = floor <= limit && coder.Begin(out->spare.get(), room, rows->RowBytes());
    for (LONG y = 0; coded && y < height; ++y) {
      coded = coder.AddRow(rows->Row(y)) &&
              uint64_t(coder.Size()) + 2 * uint64_t(height - 1 - y) <= limit;
    }
    if (coded && coder.Size() > 0) {
      out->bytes = out->spare.get();
      out->length = coder.Size();
      out->mode = XLCompressMode::kDeltaRow;
    }
  }
  if (out->bytes == nullptr) {
    // Rows without padding are sent as they lie; others are read row by
    // row as they are written, the padding as zeros (a surface's padding
    // bytes may hold anything).
    if (!rows->Swapped() && CoversSurface(rect, source) && RowsArePacked(source, bits) &&
        source->lDelta > 0 && uint64_t(width) * (bits / 8) == padded) {
      out->bytes = static_cast<const BYTE*>(source->pvScan0);
    } else {
      out->rows = rows;
    }
    out->length = DWORD(total);
    out->mode = XLCompressMode::kNoCompression;
  }
  if (jpegSize > 0 && jpegSize < out->length) {
    out->bytes = out->block.get();
    out->rows = nullptr;
    out->length = jpegSize;
    out->mode = XLCompressMode::kJpeg;
  }
  return true;
}

}  // namespace

ULONG CTonalisPCL6::WriteImage(PDEVOBJ pdevobj, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                               XLATEOBJ* xlate, BRUSHOBJ* brush, const RECTL* sourceRect,
                               const RECTL* destinationRect, const POINTL* /*halftoneOrigin*/,
                               ROP4 rop4, ImageCompressionKind kind, BOOL imageMode,
                               int photoClass, DWORD jpegEnable) {
  if (pdevobj == nullptr || destinationRect == nullptr || source == nullptr || clip == nullptr ||
      sourceRect == nullptr || brush != nullptr) {
    return kImageDeclined;
  }
  if (xlate != nullptr && xlate->cEntries != 0) return kImageDeclined;
  const ULONG format = source->iBitmapFormat;
  if (format != BMF_8BPP && format != BMF_24BPP && format != BMF_32BPP && format != BMF_JPEG)
    return kImageDeclined;

  const BYTE rop3 = static_cast<BYTE>(rop4 & 0xFF);
  const unsigned uses = RopUses(rop3);
  // Solid fills and images that use the source are drawn here; the
  // destination left as it is (0xAA) is written with nothing drawn.  Every
  // other operation, the inverted destination among them, is Unidrv's.
  const bool solid = uses == kRopSolidFill;
  const bool destinationKept = rop3 == kRopDestination;
  if (!solid && !destinationKept && ((uses & kRopUsesPattern) || !(uses & kRopUsesSource)))
    return kImageDeclined;
  const bool drawsImage = !solid && !destinationKept;

  const LONG sourceWidth = Span(sourceRect->right, sourceRect->left);
  const LONG sourceHeight = Span(sourceRect->bottom, sourceRect->top);
  const LONG destWidth = Span(destinationRect->right, destinationRect->left);
  const LONG destHeight = Span(destinationRect->bottom, destinationRect->top);
  if (sourceWidth > kMaxImageSide || sourceHeight > kMaxImageSide || destWidth > kMaxImageSide ||
      destHeight > kMaxImageSide) {
    return kImageDeclined;
  }

  // The image data, made before anything is written.
  ImageData colour, maskData;
  RasterRows rasterRows;
  if (drawsImage) {
    if (format == BMF_JPEG) {
      if (mask != nullptr || source->pvBits == nullptr || source->cjBits == 0 ||
          source->sizlBitmap.cy <= 0 || source->sizlBitmap.cy > kMaxImageSide) {
        return kImageDeclined;
      }
      colour.bytes = static_cast<const BYTE*>(source->pvBits);
      colour.length = source->cjBits;
      colour.mode = XLCompressMode::kJpeg;
      colour.blockHeight = static_cast<WORD>(source->sizlBitmap.cy);
    } else if (kind == ImageCompressionKind::kPngWithAlpha) {
      RECTL rect = *sourceRect;
      if (mask != nullptr || !imaging::DibProcessor::EncodePng(source, &colour.png, &rect) ||
          colour.png == nullptr || colour.png->sizlBitmap.cy > kMaxImageSide) {
        return kImageDeclined;
      }
      colour.bytes = static_cast<const BYTE*>(colour.png->pvBits);
      colour.length = colour.png->cjBits;
      colour.mode = XLCompressMode::kPng;
      colour.blockHeight = static_cast<WORD>(colour.png->sizlBitmap.cy);
    } else if (format == BMF_8BPP || format == BMF_24BPP) {
      if (!RectWithin(*sourceRect, source) ||
          !PrepareRaster(*this, source, *sourceRect, kind, photoClass, jpegEnable, &rasterRows,
                         &colour)) {
        return kImageDeclined;
      }
    } else {
      return kImageDeclined;
    }
    if (mask != nullptr) {
      // A 1-bit mask drawn over the destination (it may be finer than the
      // image).
      if (mask->iBitmapFormat != BMF_1BPP || !MaskRowsWithinBits(mask) ||
          mask->sizlBitmap.cx > kMaxImageSide || mask->sizlBitmap.cy > kMaxImageSide ||
          !PrepareMask(mask, m_bDeltaRowSupported != FALSE, &maskData)) {
        return kImageDeclined;
      }
    }
  }

  ClipPlan clipPlan;
  if (clip->iDComplexity == DC_COMPLEX && !PlanComplexClip(clip, &clipPlan))
    return kImageDeclined;

  XLStream* stream = XLSpoolStreamCreate(pdevobj);
  if (stream == nullptr) {
    if (clipPlan.path != nullptr) EngDeletePath(clipPlan.path);
    return kImageDeclined;
  }

  XLPushGS(stream);
  if (clip->iDComplexity == DC_RECT) {
    const RECTL& b = clip->rclBounds;
    XLSetClipMode(stream, eEvenOdd);
    XLNewPath(stream);
    XLRectanglePath(stream, Clamp16(b.left), Clamp16(b.top), Clamp16(b.right), Clamp16(b.bottom));
    XLSetClipReplace(stream, eInterior);
  } else if (clip->iDComplexity == DC_COMPLEX) {
    XLSetClipMode(stream, eEvenOdd);
    if (clipPlan.rectangles) {
      WriteRectangleRecords(clip, destinationRect, stream);
    } else {
      WritePathRecords(clipPlan.path, stream);
    }
    XLSetClipReplace(stream, eInterior);
  } else {
    XLSetClipToPage(stream);
  }
  const SHORT left = Clamp16(destinationRect->left), top = Clamp16(destinationRect->top);
  XLSetCursor(stream, left, top);
  const BYTE tx = ((rop4 >> 12) & 0xF) == 0xA ? eTransparent : eOpaque;
  XLSetPaintTxMode(stream, tx);
  XLSetSourceTxMode(stream, tx);
  XLSetROP(stream, rop3);

  if (solid) {
    XLSetBrushSourceGray(stream, rop3 == 0 ? 0.0f : 255.0f);
    XLSetPenSourceNull(stream);
    XLNewPath(stream);
    XLRectanglePath(stream, left, top, Clamp16(destinationRect->right),
                    Clamp16(destinationRect->bottom));
    XLPaintPath(stream);
  } else if (drawsImage) {
    const BYTE space = format == BMF_8BPP ? eGray : eRGB;
    const WORD w = WORD(sourceWidth), h = WORD(sourceHeight);
    const WORD dw = WORD(destWidth), dh = WORD(destHeight);
    // A masked pass turns the image mode on before its cursor; a single
    // image after its colour space.
    auto colourPass = [&](bool masked) {
      BOOL on = FALSE;
      if (masked) {
        on = imageMode ? WritePhotoModeCommand(photoClass, stream) : FALSE;
        XLSetCursor(stream, left, top);
        XLSetROP(stream, 0x66);
      }
      XLSetColorSpace(stream, space);
      if (!masked) on = imageMode ? WritePhotoModeCommand(photoClass, stream) : FALSE;
      XLBeginImage(stream, eDirectPixel, e8Bit, w, h, dw, dh);
      WriteImageData(stream, colour);
      XLStreamFlush(stream);
      XLEndImage(stream);
      if (on) WritePhotoModeCommand(100, stream);
    };
    if (mask == nullptr) {
      colourPass(false);
    } else {
      colourPass(true);
      XLSetCursor(stream, left, top);
      XLSetROP(stream, 0x88);
      XLSetBrushSourceNull(stream);
      static const BYTE kGrayPalette[] = {0xFF, 0x00};
      static const BYTE kRgbPalette[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
      if (space == eGray) {
        XLSetColorSpacePalette(stream, space, e8Bit, kGrayPalette, sizeof(kGrayPalette));
      } else {
        XLSetColorSpacePalette(stream, space, e8Bit, kRgbPalette, sizeof(kRgbPalette));
      }
      XLBeginImage(stream, eIndexedPixel, e1Bit, WORD(mask->sizlBitmap.cx),
                   WORD(mask->sizlBitmap.cy), dw, dh);
      WriteImageData(stream, maskData);
      XLStreamFlush(stream);
      XLEndImage(stream);
      colourPass(true);
    }
  }
  XLPopGS(stream);
  XLStreamFlush(stream);
  XLStreamClose(stream);
  return kImageWritten;
}
