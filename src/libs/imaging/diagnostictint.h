// Diagnostic tints: a test setting of the driver paints images by the road
// they took through the pipeline (passed through, decoded, enhanced,
// converted), so that a printed page shows which road each image took.
#pragma once

#include "platform/gdi/winddi.h"

namespace imaging {

// Tint tests, as the GPD option QV_DIBStitch_TintTest sets them.
enum class TintTest { kOff = 0, kJpegPng = 1, kCscVdr = 2, kDibStitch = 3 };

// What happened to an image, as the tint sees it.
constexpr int kTintColorConverted = 0x1;
constexpr int kTintEnhanced = 0x2;
constexpr int kTintArtifactReduced = 0x10;

// Mask -1: the mask after the last one the rotation gave (7 wraps to 1).
constexpr int kNextTintMask = -1;

// Puts the luminance Y = 0.2126 b0 + 0.7152 b1 + 0.0722 b2 (rounded) of each
// 24- or 32-bit pixel into the bytes the mask chooses and 0 into the other
// two (the fourth byte stays): 1 third byte, 2 second, 3 first, 4 first and
// second, 5 first and third, 6 second and third, 7 all.  Mask 0 does
// nothing.  False for another format, a surface without pixels or an
// unknown mask.
bool TintSurface(SURFOBJ* surface, int mask);

// The tint of the test in force for an image whose source had
// `sourceFormat` and whose road `flags` describe; only with Tonalis on.
bool ApplyDiagnosticTint(SURFOBJ* surface, ULONG sourceFormat, int flags, bool tonalisOn,
                         TintTest test);

}  // namespace imaging

namespace imaging_testing {
// The rotation starts again at 1.
void ResetTintRotation();
}  // namespace imaging_testing
