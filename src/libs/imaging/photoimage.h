// The photo test of the image pipeline.
#pragma once

#include "platform/gdi/winddi.h"

namespace imaging {

constexpr int kPhotoImage = 1;
constexpr int kOtherImage = 2;

// kPhotoImage for a surface wider and taller than 1 pixel, of more than 100
// pixels, that the image-type classifier (mode 2) calls a photo; else
// kOtherImage.
int IsPhotoImage(const SURFOBJ* surface);

}  // namespace imaging
