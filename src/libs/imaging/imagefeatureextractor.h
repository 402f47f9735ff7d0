// Measures the features of the image-type classifier on packed 3-byte
// pixels.  Each derived plane and histogram is made at most once per
// measurement and only when a requested feature needs it.
#pragma once

#include <cstdint>

#include "libs/imaging/weakclassifier.h"

namespace imaging {

class ImageFeatureExtractor {
 public:
  // `pixels` holds height rows of exactly 3 x width bytes; with
  // `ownsPixels` the extractor frees them (TrackedFree) in ReleaseData.
  ImageFeatureExtractor(uint8_t* pixels, int width, int height, bool ownsPixels);
  ~ImageFeatureExtractor();
  ImageFeatureExtractor(const ImageFeatureExtractor&) = delete;
  ImageFeatureExtractor& operator=(const ImageFeatureExtractor&) = delete;

  // Stores feature i into the classifier of every non-empty slot i.  0 when
  // done, -4 when width or height is below 1 (nothing measured), -1 when the
  // workspace cannot be made.
  int ComputeFeatures(WeakClassifier* slots[kFeatureCount], bool computeAll);

  void ReleaseData();

  // One feature of the image, or kNoFeatureValue.
  double Feature(int index);

 private:
  class Workspace;

  bool ownsPixels_;
  uint8_t* pixels_;
  int width_;
  int height_;
  int channels_ = 3;
  Workspace* workspace_ = nullptr;
};

}  // namespace imaging
