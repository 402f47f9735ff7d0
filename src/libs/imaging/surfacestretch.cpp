/*
 * Resizes surfaces through EngStretchBlt and adjusts rectangles to match. FitSurfaceToDestination
 * asks FitFactors whether a reduction applies, has StretchSurface make the smaller surface, then
 * brings the colour translation in line with it. StretchSurface works on local surfaces and stores
 * into the caller's pointer last, so a failure leaves that pointer as it was.
 * AdjustDestinationRect stands apart: it touches no pixels, only rectangles and the clip.
 */
#include "libs/imaging/surfacestretch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "libs/imaging/imagesize.h"
#include "libs/imaging/surfaceconversion.h"
#include "libs/imaging/surfacehelpers.h"
#include "platform/gdi/wingdi.h"
#include "shared/memory/memory.h"

namespace imaging {

namespace {

LONG Span(LONG a, LONG b) { return LONG(std::llabs(int64_t(b) - a)); }

// The side of the stretched surface, rounded (halves up), or 0 when it
// would be empty or too big.
LONG ScaledSide(LONG side, double factor) {
  // 101 pixels at 0.5 give 50.5 and so 51; 1 pixel at 0.4 gives 0 and is refused. The range is
  // tested on the double, because a value outside LONG must not be cast.
  const double scaled = std::floor(double(side) * factor + 0.5);
  return scaled >= 1 && scaled <= double(kImageByteCap) ? LONG(scaled) : 0;
}

// A surface over a conversion descriptor's pixels (it takes them over).
SURFOBJ* SurfaceOver(HDEV device, SURFOBJ* descriptor) {
  // CreateSurface uses only the size of lDelta; the row order comes from fjBitmap.
  SURFOBJ* surface =
      CreateSurface(device, descriptor->sizlBitmap.cx, descriptor->sizlBitmap.cy,
                    descriptor->lDelta, descriptor->iBitmapFormat, descriptor->fjBitmap,
                    descriptor->pvBits);
  // The descriptor gives up its buffer either way: freed here on failure, owned by the surface on
  // success.
  if (surface == nullptr) FreeAndNull(&descriptor->pvBits);
  descriptor->pvBits = nullptr;
  return surface;
}

// `from` of `source` onto the whole of `target`, clipped to it.
bool StretchInto(SURFOBJ* target, SURFOBJ* source, RECTL* from) {
  RECTL to{0, 0, target->sizlBitmap.cx, target->sizlBitmap.cy};
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = to;
  return EngStretchBlt(target, source, nullptr, &clip, nullptr, nullptr, nullptr, &to, from,
                       nullptr, COLORONCOLOR) != FALSE;
}

}  // namespace

bool StretchSurface(SURFOBJ** surface, const StretchScaling& scaling, const RECTL* sourceRect,
                    RECTL* destRect) {
  if (surface == nullptr || *surface == nullptr || scaling.xFactor == 0 || scaling.yFactor == 0 ||
      !std::isfinite(scaling.xFactor) || !std::isfinite(scaling.yFactor)) {
    return false;
  }
  SURFOBJ* source = *surface;
  const LONG width = source->sizlBitmap.cx, height = source->sizlBitmap.cy;
  RECTL from{0, 0, width, height};
  if (sourceRect != nullptr) {
    // Swapped edges are put in order before the cut, so a mirrored source is stretched unmirrored.
    // A rectangle wholly outside the surface ends up empty and fails the check below.
    from.left = std::max<LONG>(std::min(sourceRect->left, sourceRect->right), 0);
    from.right = std::min<LONG>(std::max(sourceRect->left, sourceRect->right), width);
    from.top = std::max<LONG>(std::min(sourceRect->top, sourceRect->bottom), 0);
    from.bottom = std::min<LONG>(std::max(sourceRect->top, sourceRect->bottom), height);
  }
  if (from.left >= from.right || from.top >= from.bottom) return false;
  const LONG newWidth = ScaledSide(Span(from.left, from.right), std::fabs(scaling.xFactor));
  const LONG newHeight = ScaledSide(Span(from.top, from.bottom), std::fabs(scaling.yFactor));
  if (newWidth == 0 || newHeight == 0) return false;

  const HDEV device = source->hdev;
  const FLONG order = source->lDelta > 0 ? BMF_TOPDOWN : 0;
  // A 32-bit surface keeps its alpha through a plane of its own.
  SURFOBJ* alphaSource = nullptr;
  // ConvertSurfaceFormat rebases the rectangle it is given to (0, 0). The alpha plane needs that
  // rebased copy, while the colour stretch still reads the source at `from`.
  RECTL alphaFrom = from;
  if (source->iBitmapFormat == BMF_32BPP && scaling.targetFormat == BMF_32BPP) {
    SURFOBJ colour{}, alpha{};
    if (!ConvertSurfaceFormat(source, &colour, &alpha, &alphaFrom, false, RowOrder::kKeep)) {
      return false;
    }
    // Only the alpha plane is wanted from this conversion; the colours are stretched straight from
    // the source.
    FreeAndNull(&colour.pvBits);
    if (alpha.pvBits != nullptr) {
      alphaSource = SurfaceOver(device, &alpha);
      if (alphaSource == nullptr) return false;
    }
  }

  // The stretch writes every pixel of the new surfaces: the whole of each
  // is the blit's destination and its clip.
  const FLONG made = order | BMF_NOZEROINIT;
  SURFOBJ* result = CreateSurface(device, newWidth, newHeight, 0, scaling.targetFormat, made,
                                  nullptr);
  bool ok = result != nullptr && StretchInto(result, source, &from);
  // Colour and alpha are stretched separately to one size, then joined in a third surface that
  // replaces result. After a failure the exit below deletes merged through result.
  if (ok && alphaSource != nullptr) {
    SURFOBJ* alphaResult = CreateSurface(device, newWidth, newHeight, 0, BMF_8BPP, made, nullptr);
    SURFOBJ* merged = CreateSurface(device, newWidth, newHeight, 0, BMF_32BPP, made, nullptr);
    ok = alphaResult != nullptr && merged != nullptr &&
         StretchInto(alphaResult, alphaSource, &alphaFrom) &&
         MergeAlphaPlane(merged, result, alphaResult);
    DeleteSurface(&alphaResult);
    DeleteSurface(&result);
    result = merged;
  }
  DeleteSurface(&alphaSource);
  if (!ok) {
    DeleteSurface(&result);
    return false;
  }
  *surface = result;
  if (destRect != nullptr) *destRect = RECTL{0, 0, newWidth, newHeight};
  return true;
}

// The ratios are source pixels per destination pixel, and an axis within the limit keeps factor 1.
// With 3000 pixels over 2000, rx is 1.5 and fx 0.333, which leaves 1000. With 900 over 2000 on
// both axes, the ratio is 0.45: Auto returns false, while Maximum gives 0.556 and so 500. The
// outputs are written only on true.
bool FitFactors(const RECTL& sourceRect, const RECTL& destRect, ULONG jpegEnable, double* xFactor,
                double* yFactor) {
  if (jpegEnable != kJpegEnableAuto && jpegEnable != kJpegEnableMaximum) return false;
  const LONG sourceWidth = Span(sourceRect.left, sourceRect.right);
  const LONG sourceHeight = Span(sourceRect.top, sourceRect.bottom);
  const LONG destWidth = Span(destRect.left, destRect.right);
  const LONG destHeight = Span(destRect.top, destRect.bottom);
  if (sourceWidth == 0 || sourceHeight == 0 || destWidth == 0 || destHeight == 0) return false;
  const double rx = double(sourceWidth) / destWidth, ry = double(sourceHeight) / destHeight;
  double fx = 1.0, fy = 1.0;
  if (rx > 0.5 || ry > 0.5) {
    // Down to half the device resolution.
    if (rx > 0.5) fx = 0.5 / rx;
    if (ry > 0.5) fy = 0.5 / ry;
  } else if (jpegEnable == kJpegEnableMaximum && sourceWidth > 2 && sourceHeight > 2 &&
             (rx > 0.25 || ry > 0.25)) {
    // Down to a quarter.
    if (rx > 0.25) fx = 0.25 / rx;
    if (ry > 0.25) fy = 0.25 / ry;
  } else {
    return false;
  }
  *xFactor = fx;
  *yFactor = fy;
  return true;
}

FitResult FitSurfaceToDestination(SURFOBJ** source, SURFOBJ** working, XLATEOBJ* translation,
                                  CLIPOBJ* /*clip*/, RECTL* sourceRect, const RECTL* destRect,
                                  ULONG jpegEnable) {
  if (source == nullptr || working == nullptr || *working == nullptr || sourceRect == nullptr ||
      destRect == nullptr) {
    return FitResult::kUnchanged;
  }
  const ULONG format = (*working)->iBitmapFormat;
  if ((format != BMF_24BPP && format != BMF_32BPP) ||
      (translation != nullptr && translation->cEntries != 0)) {
    return FitResult::kUnchanged;
  }
  double fx = 1.0, fy = 1.0;
  if (!FitFactors(*sourceRect, *destRect, jpegEnable, &fx, &fy)) return FitResult::kUnchanged;

  // A copy of the pointer is stretched, so *working still names the old surface if this fails.
  // After a success the old surface still exists and its owner must delete it.
  SURFOBJ* fitted = *working;
  RECTL drawn{};
  if (!StretchSurface(&fitted, StretchScaling{fx, fy, format}, sourceRect, &drawn)) {
    return FitResult::kFailed;
  }
  if (translation != nullptr) {
    if (translation->flXlate == XO_HOST) {
      ConvertSurfaceFormat(fitted, fitted, nullptr, nullptr, true, RowOrder::kKeep);
    }
    // The pixels now hold the final colour order; a translation left at XO_HOST would ask for the
    // swap again.
    translation->flXlate = XO_TRIVIAL;
    translation->cEntries = 0;
    translation->pulXlate = nullptr;
  }
  *sourceRect = drawn;
  *source = fitted;
  *working = fitted;
  return FitResult::kFitted;
}

bool AdjustDestinationRect(const SURFOBJ* surface, RECTL* sourceRect, RECTL* destRect,
                           CLIPOBJ* clip) {
  if (surface == nullptr || sourceRect == nullptr || destRect == nullptr) return false;
  const RECTL asked = *destRect;
  // One direction: the destination edges move by the rows (columns) the
  // source rectangle leaves out, at the destination's scale.
  auto widen = [](LONG extent, LONG* from, LONG* to, LONG* destFrom, LONG* destTo) {
    // For an image 100 rows high with source rows 20 to 60 drawn to 0 to 80, span is 40 and scale
    // 2. The destination becomes -40 to 160, and rows 20 to 60 still land on 0 to 80.
    const int64_t span = int64_t(*to) - *from;
    if (span == 0 || span == extent) return false;
    const double scale = double(int64_t(*destTo) - *destFrom) / double(span);
    auto clamp = [](double v) {
      return LONG(std::clamp(v, double(std::numeric_limits<LONG>::min()),
                             double(std::numeric_limits<LONG>::max())));
    };
    *destFrom = clamp(double(*destFrom) - std::trunc(double(*from) * scale));
    *destTo = clamp(double(*destTo) + std::trunc(double(int64_t(extent) - *to) * scale));
    *from = 0;
    *to = extent;
    return true;
  };
  bool changed = widen(surface->sizlBitmap.cy, &sourceRect->top, &sourceRect->bottom,
                       &destRect->top, &destRect->bottom);
  // Joined with |= and not ||, so that the columns are widened even when the rows have already
  // changed.
  changed |= widen(surface->sizlBitmap.cx, &sourceRect->left, &sourceRect->right, &destRect->left,
                   &destRect->right);
  // The edges are sorted because a mirrored destination has them swapped. A clip that is not
  // trivial keeps its own bounds.
  if (changed && clip != nullptr && clip->iDComplexity == DC_TRIVIAL) {
    clip->iDComplexity = DC_RECT;
    clip->rclBounds = RECTL{std::min(asked.left, asked.right), std::min(asked.top, asked.bottom),
                            std::max(asked.left, asked.right), std::max(asked.top, asked.bottom)};
  }
  return changed;
}

}  // namespace imaging
