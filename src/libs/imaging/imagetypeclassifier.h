// Decides what kind of picture a decoded 24- or 32-bit surface is: features
// measured on the image (or on a nearest-neighbour copy of about 300 pixels
// on its longer side) feed a cascade of boosted weak-classifier stages.
// Mode 2 answers 1000 for a photo and 1100 for anything else.
#pragma once

#include <cstdint>

#include "platform/gdi/winddi.h"

namespace imaging {

constexpr int kSubsampleTarget = 300;
constexpr int kPhotoClass = 1000;
constexpr int kNotPhotoClass = 1100;

// The class chosen by the last stage walked, or 0 when nothing was
// classified (another surface format, bad surface, no memory, no classifier
// for the mode, a measurement that failed).
int ClassifyImageType(const SURFOBJ* surface, int computeAllFeatures, int mode);

// 1 up to target x target pixels or below a factor of 1.5; else the larger
// of width / target and height / target.
double ComputeSubsampleFactor(int width, int height, int target);

// The packed 3-byte pixels to measure: the surface bits themselves (24-bit,
// rows exactly 3 x width bytes apart, no subsampling) or a TrackedMalloc copy
// (`*ownsPixels` true).  0 on success, 1 when memory runs out or the surface
// cannot be read.
int SubsampleToRgb(const SURFOBJ* surface, uint8_t** pixels, int* width, int* height,
                   bool* ownsPixels);

}  // namespace imaging
