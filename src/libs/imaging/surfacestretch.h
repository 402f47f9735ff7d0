// Scaling of surfaces: stretching by factors through the engine, fitting a
// raster image to the resolution the device needs, and widening the
// destination of a whole JPEG or PNG that cannot be cut to a band.
#pragma once

#include "platform/gdi/winddi.h"

namespace imaging {

struct StretchScaling {
  double xFactor;
  double yFactor;
  ULONG targetFormat;  // 8, 24 or 32 bits per pixel
};

// Stretches `sourceRect` of *surface (the whole surface when null; cut to
// it) into a new surface of the target format, each side times its factor
// (negative factors count as positive), rounded.  A 32-bit surface stretched
// to 32 bits keeps its alpha byte through a separately stretched plane.  On
// success *surface becomes the new surface (the old one is not deleted) and
// `destRect`, when given, receives the new surface's rectangle.  False for a
// factor of 0, an empty or oversized result, or a failed EngStretchBlt;
// whatever was made is deleted again.
bool StretchSurface(SURFOBJ** surface, const StretchScaling& scaling, const RECTL* sourceRect,
                    RECTL* destRect);

// JPEGEnable values that allow reducing an image.
constexpr ULONG kJpegEnableAuto = 1;
constexpr ULONG kJpegEnableMaximum = 3;

enum class FitResult { kUnchanged, kFitted, kFailed };

// The factors by which FitSurfaceToDestination reduces an image drawn from
// `sourceRect` into `destRect` under `jpegEnable`; false when it leaves the
// image as it is (whatever the surface and translation).
bool FitFactors(const RECTL& sourceRect, const RECTL& destRect, ULONG jpegEnable, double* xFactor,
                double* yFactor);

// Reduces a 24- or 32-bit working surface drawn much larger than the device
// needs (JPEGEnable Auto: to half the device resolution; Maximum: also to a
// quarter).  When fitted, the new surface becomes both *source and
// *working, `sourceRect` becomes its rectangle, red and blue are swapped for
// a translation of exactly XO_HOST, and the translation is made trivial.
// A translation with a colour table is refused (kUnchanged); a failed
// stretch leaves everything as it was (kFailed).  The clip is not used.
FitResult FitSurfaceToDestination(SURFOBJ** source, SURFOBJ** working, XLATEOBJ* translation,
                                  CLIPOBJ* clip, RECTL* sourceRect, const RECTL* destRect,
                                  ULONG jpegEnable);

// For a whole JPEG or PNG drawn from a band of its rows (or columns): the
// destination grows to where the whole image lands and the source rectangle
// becomes the whole image; a trivial clip becomes a rectangle clip of the
// destination first asked for, so that only that part is drawn.  True when
// anything changed.
bool AdjustDestinationRect(const SURFOBJ* surface, RECTL* sourceRect, RECTL* destRect,
                           CLIPOBJ* clip);

}  // namespace imaging
