/*
 * Classifies a surface by choosing the stage rows for the mode, bringing the image to packed
 * 3-byte pixels, measuring the features the gathered classifiers need and walking the stages over
 * the results. The extractor takes over the pixels when they are a copy, while ClassifyImageType
 * keeps the classifiers and deletes them after the walk. Each early exit answers 0.
 */
#include "libs/imaging/imagetypeclassifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "libs/imaging/classifierstages.h"
#include "libs/imaging/imagefeatureextractor.h"
#include "libs/imaging/imagesize.h"
#include "shared/memory/memory.h"

namespace imaging {

double ComputeSubsampleFactor(int width, int height, int target) {
  // The area decides, not the longer side: with target 300, a 600 x 100 image has 60000 pixels,
  // below 90000, and stays whole.
  if (int64_t(width) * height <= int64_t(target) * target) return 1.0;
  double f = std::fmax(double(width) / target, double(height) / target);
  // With target 300, 400 x 300 gives 1.33 and keeps its size, while 1200 x 600 gives 4.
  return f < 1.5 ? 1.0 : f;
}

int SubsampleToRgb(const SURFOBJ* surface, uint8_t** pixels, int* width, int* height,
                   bool* ownsPixels) {
  *pixels = nullptr;
  *ownsPixels = false;
  int bytesPerPixel = surface->iBitmapFormat == BMF_32BPP ? 4 : 3;
  int sourceWidth = *width, sourceHeight = *height;
  const uint8_t* bits = static_cast<const uint8_t*>(surface->pvBits);
  // Rows are read in memory order from pvBits, so only the size of the step matters, not its sign.
  uint64_t stride = uint64_t(std::llabs(int64_t(surface->lDelta)));
  uint64_t rowBytes = 0, span = 0;
  // The rows must hold their pixels and lie within the surface's bytes.
  if (bits == nullptr || sourceWidth < 1 || sourceHeight < 1 ||
      !CappedProduct({uint64_t(sourceWidth), uint64_t(bytesPerPixel)}, &rowBytes) ||
      stride < rowBytes || !CappedProduct({stride, uint64_t(sourceHeight - 1)}, &span) ||
      (surface->cjBits != 0 && span + rowBytes > surface->cjBits)) {
    return 1;
  }

  double f = ComputeSubsampleFactor(sourceWidth, sourceHeight, kSubsampleTarget);
  // A 32-bit surface goes on to the sampling loop even at factor 1, where the loop just drops the
  // fourth byte.
  if (f <= 1.0 && bytesPerPixel == 3) {
    if (stride == rowBytes) {
      *pixels = const_cast<uint8_t*>(bits);
      return 0;
    }
    uint8_t* copy = static_cast<uint8_t*>(TrackedMalloc(rowBytes * sourceHeight));
    if (copy == nullptr) return 1;
    for (int y = 0; y < sourceHeight; ++y) {
      std::memcpy(copy + rowBytes * y, bits + stride * y, rowBytes);
    }
    *pixels = copy;
    *ownsPixels = true;
    return 0;
  }

  int w = int(sourceWidth / f), h = int(sourceHeight / f);
  uint64_t bytes = 0;
  if (!CappedProduct({uint64_t(w), uint64_t(h), 3}, &bytes)) return 1;
  uint8_t* copy = static_cast<uint8_t*>(TrackedMalloc(bytes));
  // A very flat image may leave no rows: 90000 x 2 has factor 300 and height 0. That passes here,
  // and ComputeFeatures then refuses the size with -4.
  if (copy == nullptr && bytes != 0) return 1;
  for (int i = 0; i < h; ++i) {
    // Truncation picks the source row at or above the exact place, and the minimum keeps the index
    // on the last row at most.
    int row = std::min(int(f * i), sourceHeight - 1);
    const uint8_t* source = bits + stride * row;
    uint8_t* target = copy + uint64_t(i) * w * 3;
    for (int j = 0; j < w; ++j) {
      int column = std::min(int(f * j), sourceWidth - 1);
      std::memcpy(target + 3 * j, source + uint64_t(column) * bytesPerPixel, 3);
    }
  }
  *pixels = copy;
  *ownsPixels = copy != nullptr;
  *width = w;
  *height = h;
  return 0;
}

int ClassifyImageType(const SURFOBJ* surface, int computeAllFeatures, int mode) {
  if (surface == nullptr) return 0;
  ClassifierStageSelection selection = SelectClassifierStages(mode);
  if (selection.rowCount == 0) return 0;
  if (surface->iBitmapFormat != BMF_24BPP && surface->iBitmapFormat != BMF_32BPP) return 0;

  uint8_t* pixels = nullptr;
  int width = surface->sizlBitmap.cx, height = surface->sizlBitmap.cy;
  bool ownsPixels = false;
  if (SubsampleToRgb(surface, &pixels, &width, &height, &ownsPixels) != 0) return 0;
  ImageFeatureExtractor* extractor = new ImageFeatureExtractor(pixels, width, height, ownsPixels);
  if (extractor == nullptr) {
    if (ownsPixels) TrackedFree(pixels);
    return 0;
  }

  // Gather the classifiers of the selected rows, first come first kept.
  WeakClassifier* gathered[kFeatureCount] = {};
  bool any = false;
  for (int r = selection.firstRow; r < selection.firstRow + selection.rowCount; ++r) {
    const ClassifierStage& stage = kClassifierStageTable[r];
    WeakClassifier* slots[kFeatureCount];
    // Each slot has to be set by this call, null included, since the array starts without values.
    BuildStageClassifiers(stage.stageType, slots, stage.classA, stage.classB);
    for (int i = 0; i < kFeatureCount; ++i) {
      if (slots[i] == nullptr) continue;
      if (gathered[i] == nullptr) {
        gathered[i] = slots[i];
        any = true;
      } else {
        // An earlier row already supplied this feature, and nothing else would own the duplicate.
        delete slots[i];
      }
    }
  }
  if (!any) {
    delete extractor;
    return 0;
  }

  // The values are written into the gathered classifiers, so the extractor can go before the
  // stages are walked.
  int measured = extractor->ComputeFeatures(gathered, computeAllFeatures != 0);
  delete extractor;  // releases owned pixels
  // A measurement that failed says nothing about the image.
  int answer = measured == 0 ? WalkClassifierStages(selection.firstRow, gathered) : 0;
  DeleteStageClassifiers(gathered);
  return answer;
}

}  // namespace imaging
