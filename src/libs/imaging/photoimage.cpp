/*
 * Screens out tiny surfaces before asking the classifier, whose verdict decides the rest.
 */
#include "libs/imaging/photoimage.h"

#include "libs/imaging/imagetypeclassifier.h"

namespace imaging {

int IsPhotoImage(const SURFOBJ* surface) {
  if (surface == nullptr) return kOtherImage;
  // 64-bit sides keep the product from overflowing.
  const int64_t width = surface->sizlBitmap.cx, height = surface->sizlBitmap.cy;
  if (width > 1 && height > 1 && width * height > 100 &&
      ClassifyImageType(surface, 0, 2) == kPhotoClass) {
    return kPhotoImage;
  }
  return kOtherImage;
}

}  // namespace imaging
