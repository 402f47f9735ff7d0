/*
 * Repaints a surface in place so that its colour tells how the image was processed.
 * ApplyDiagnosticTint turns the test, the source format and the flags into a mask, and TintSurface
 * fills the bytes which that mask selects. The rotating mask is one value for the process, so
 * successive images continue the same sequence.
 */
#include "libs/imaging/diagnostictint.h"

#include <cmath>

#include "libs/imaging/imagesize.h"

namespace imaging {

namespace {

// The last mask the rotation gave; one value for the process.
int g_lastRotationMask = 0;

// Which of the three bytes receive Y, by mask 1 to 7.
constexpr bool kTintedBytes[8][3] = {
    {false, false, false}, {false, false, true}, {false, true, false}, {true, false, false},
    {true, true, false},   {true, false, true},  {false, true, true},  {true, true, true},
};

}  // namespace

bool TintSurface(SURFOBJ* surface, int mask) {
  if (mask == 0) return true;
  SurfaceRows rows;
  if (surface == nullptr ||
      (surface->iBitmapFormat != BMF_24BPP && surface->iBitmapFormat != BMF_32BPP) ||
      !CappedSurfaceRows(surface, &rows) || mask < kNextTintMask || mask > 7) {
    return false;
  }
  if (mask == kNextTintMask) {
    // Runs 1 to 7 and round again: 0 gives 1, 6 gives 7, and 7 gives 7 % 7 + 1 = 1. A surface
    // refused above uses up no mask.
    g_lastRotationMask = g_lastRotationMask % 7 + 1;
    mask = g_lastRotationMask;
  }
  const bool* tinted = kTintedBytes[mask];
  for (LONG y = 0; y < rows.height; ++y) {
    BYTE* pixel = rows.Row(y);
    for (LONG x = 0; x < rows.width; ++x, pixel += rows.bytesPerPixel) {
      // Must be computed before the loop below overwrites its inputs. The weights add up to 1, so
      // the result fits a byte: 100, 200, 50 give 167.91, stored as 168.
      const BYTE luminance =
          BYTE(std::lround(0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2]));
      for (int b = 0; b < 3; ++b) pixel[b] = tinted[b] ? luminance : 0;
    }
  }
  return true;
}

bool ApplyDiagnosticTint(SURFOBJ* surface, ULONG sourceFormat, int flags, bool tonalisOn,
                         TintTest test) {
  if (!tonalisOn || surface == nullptr) return false;
  const bool wholeImage = sourceFormat == BMF_JPEG || sourceFormat == BMF_PNG;
  int mask = 0;
  switch (test) {
    case TintTest::kJpegPng:
      if (sourceFormat == BMF_JPEG) mask = (flags & kTintArtifactReduced) != 0 ? 1 : 2;
      if (sourceFormat == BMF_PNG) mask = 3;
      break;
    case TintTest::kCscVdr: {
      const bool enhanced = (flags & kTintEnhanced) != 0;
      const bool converted = (flags & kTintColorConverted) != 0;
      if (enhanced && converted) {
        mask = 6;
      } else if (enhanced) {
        mask = 4;
      } else if (converted) {
        mask = 5;
      }
      break;
    }
    case TintTest::kDibStitch:
      if (!wholeImage) mask = kNextTintMask;
      break;
    default:
      break;
  }
  // Mask 0 has to stop here, because TintSurface would answer true for it although nothing was
  // painted.
  return mask != 0 && TintSurface(surface, mask);
}

}  // namespace imaging

namespace imaging_testing {
void ResetTintRotation() { imaging::g_lastRotationMask = 0; }
}  // namespace imaging_testing
