/*
 * Turns packed 3-byte pixels into the feature values stored in the classifier slots.
 * ComputeFeatures asks Feature for each filled slot, and Feature draws on a Workspace that builds
 * planes and histograms on first use and keeps them for later features. The workspace only borrows
 * the pixels, so they must stay alive while features are measured; after ReleaseData both calls
 * refuse. A plane that cannot be allocated gives kNoFeatureValue for the features built on it,
 * while ComputeFeatures still returns 0.
 */
#include "libs/imaging/imagefeatureextractor.h"

#include <algorithm>
#include <cstdlib>

#include "libs/imaging/classifierstatistics.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"

namespace imaging {

// Everything derived from the pixels of one measurement.
class ImageFeatureExtractor::Workspace {
 public:
  Workspace(const uint8_t* pixels, int width, int height)
      : pixels_(pixels), width_(width), height_(height), count_(uint64_t(width) * height) {}

  uint64_t count() const { return count_; }
  const uint8_t* pixels() const { return pixels_; }

  const uint8_t* Grey() {
    if (!grey_ && Make(&grey_)) {
      uint8_t* g = grey_.get();
      for (uint64_t i = 0; i < count_; ++i) {
        const uint8_t* p = pixels_ + 3 * i;
        // Adding 1 before dividing by 3 rounds to the nearest whole number: a sum of 4 gives 1, a
        // sum of 5 gives 2.
        g[i] = uint8_t((p[0] + p[1] + p[2] + 1) / 3);
      }
    }
    return grey_.get();
  }

  const uint8_t* Saturation() {
    const uint8_t* g = Grey();
    if (!saturation_ && g != nullptr && Make(&saturation_)) {
      uint8_t* s = saturation_.get();
      for (uint64_t i = 0; i < count_; ++i) {
        const uint8_t* p = pixels_ + 3 * i;
        int low = std::min({p[0], p[1], p[2]});
        // Grey 0 is handled apart to avoid a division by zero. The smallest byte never exceeds the
        // rounded mean, so the result stays within 0..255: bytes 200, 100, 60 have grey 120 and
        // give 0.5 * 255 + 0.5 = 128.
        s[i] = g[i] == 0 ? 0 : uint8_t((1.0 - double(low) / g[i]) * 255.0 + 0.5);
      }
    }
    return saturation_.get();
  }

  const uint8_t* Hue() {
    if (!hue_ && Make(&hue_)) {
      uint8_t* h = hue_.get();
      for (uint64_t i = 0; i < count_; ++i) h[i] = HueOf(pixels_ + 3 * i);
    }
    return hue_.get();
  }

  const uint8_t* Contrast() {
    if (!contrast_ && Make(&contrast_)) {
      uint8_t* c = contrast_.get();
      for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) c[uint64_t(y) * width_ + x] = ContrastAt(x, y);
      }
    }
    return contrast_.get();
  }

  const uint32_t* GreyHistogram() {
    if (!greyHistogramDone_) {
      const uint8_t* g = Grey();
      if (g == nullptr) return nullptr;
      // The counts add up in place, so the done flag must keep a second call from counting the
      // pixels twice.
      for (uint64_t i = 0; i < count_; ++i) ++greyHistogram_[g[i]];
      greyHistogramDone_ = true;
    }
    return greyHistogram_;
  }

  const uint32_t* HueHistogram() {
    if (!hueHistogramDone_) {
      const uint8_t* h = Hue();
      if (h == nullptr) return nullptr;
      for (uint64_t i = 0; i < count_; ++i) ++hueHistogram_[h[i]];
      hueHistogramDone_ = true;
    }
    return hueHistogram_;
  }

  // Colour changes per bucket of the low nibbles (feature 10).
  uint64_t ColourChanges() {
    for (int b = 0; b < 4096; ++b) keys_[b] = counters_[b] = 0;
    for (uint64_t i = 0; i < count_; ++i) {
      const uint8_t* p = pixels_ + 3 * i;
      // The low four bits of each byte choose the bucket: 0x12, 0x34, 0x56 go to 2 * 256 + 4 * 16
      // + 6 = 582. Each bucket remembers only its last colour, so two colours that alternate in
      // one bucket count at every switch.
      uint32_t bucket = (p[0] & 15) * 256 + (p[1] & 15) * 16 + (p[2] & 15);
      uint32_t key = p[0] * 65536u + p[1] * 256u + p[2];
      if (keys_[bucket] != key) {
        keys_[bucket] = key;
        ++counters_[bucket];
      }
    }
    uint64_t sum = 0;
    for (int b = 0; b < 4096; ++b) sum += counters_[b];
    return sum;
  }

 private:
  bool Make(TrackedBlock* block) {
    block->reset(TrackedMalloc(count_));
    return bool(*block);
  }

  // The largest byte chooses a span of the scale and the other two set the place within it: 0..84
  // for the first byte, 84..168 for the second, 168..252 for the third. Bytes 200, 100, 50 give 84
  // * 100 / 150 = 56. Ties for the largest sit on the span borders.
  static uint8_t HueOf(const uint8_t* p) {
    int p0 = p[0], p1 = p[1], p2 = p[2];
    int m = std::max({p0, p1, p2});
    double h;
    if (p0 == m) {
      if (p1 == m) {
        // Three equal bytes, black included, get 255, which no coloured pixel reaches because the
        // spans end at 252.
        h = p2 == m ? 255 : 84;
      } else if (p2 == m) {
        h = 252;
      } else {
        // When both other bytes are 0 their share would be 0 / 0, so the middle of the span is
        // taken.
        h = p1 + p2 == 0 ? 42 : 84.0 * p1 / (p1 + p2);
      }
    } else if (p1 == m) {
      if (p2 == m) {
        h = 168;
      } else {
        h = p2 + p0 == 0 ? 126 : 84.0 + 84.0 * p2 / (p2 + p0);
      }
    } else {
      h = p1 + p0 == 0 ? 210 : 168.0 + 84.0 * p0 / (p1 + p0);
    }
    return uint8_t(h + 0.5);
  }

  // The mean absolute difference to the diagonal neighbours that exist; 0
  // when there is none (a single row or column).
  uint8_t ContrastAt(int x, int y) const {
    const uint8_t* self = pixels_ + 3 * (uint64_t(y) * width_ + x);
    int sum = 0, n = 0;
    for (int dy : {-1, 1}) {
      for (int dx : {-1, 1}) {
        int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
        const uint8_t* other = pixels_ + 3 * (uint64_t(ny) * width_ + nx);
        sum += std::abs(self[0] - other[0]) + std::abs(self[1] - other[1]) +
               std::abs(self[2] - other[2]);
        n += 3;
      }
    }
    // Here n counts compared bytes, three per neighbour, and n / 2 rounds to nearest. An inner
    // pixel has n = 12, so a sum of 100 gives 106 / 12 = 8; a corner has one neighbour and n = 3.
    return n == 0 ? 0 : uint8_t((sum + n / 2) / n);
  }

  const uint8_t* pixels_;
  int width_;
  int height_;
  uint64_t count_;
  TrackedBlock grey_, saturation_, hue_, contrast_;
  uint32_t greyHistogram_[256] = {};
  uint32_t hueHistogram_[256] = {};
  bool greyHistogramDone_ = false;
  bool hueHistogramDone_ = false;
  // Left without initial values, because ColourChanges clears both arrays at the start of each
  // call.
  uint32_t keys_[4096];
  uint32_t counters_[4096];
};

ImageFeatureExtractor::ImageFeatureExtractor(uint8_t* pixels, int width, int height,
                                             bool ownsPixels)
    : ownsPixels_(ownsPixels), pixels_(pixels), width_(width), height_(height) {}

ImageFeatureExtractor::~ImageFeatureExtractor() {
  delete workspace_;
  ReleaseData();
}

void ImageFeatureExtractor::ReleaseData() {
  if (ownsPixels_) FreeAndNull(&pixels_);
  // Cleared for borrowed pixels too, so that later measurements stop at their null check and a
  // second release frees nothing.
  pixels_ = nullptr;
  ownsPixels_ = false;
}

int ImageFeatureExtractor::ComputeFeatures(WeakClassifier* slots[kFeatureCount], bool computeAll) {
  if (width_ < 1 || height_ < 1 || pixels_ == nullptr) return -4;
  if (workspace_ == nullptr) workspace_ = new Workspace(pixels_, width_, height_);
  if (workspace_ == nullptr) return -1;
  // The features of empty slots would have nowhere to go, so `computeAll`
  // measures the same set.
  (void)computeAll;
  for (int i = 0; i < kFeatureCount; ++i) {
    if (slots[i] != nullptr) slots[i]->value = Feature(i);
  }
  return 0;
}

double ImageFeatureExtractor::Feature(int index) {
  if (width_ < 1 || height_ < 1 || pixels_ == nullptr) return kNoFeatureValue;
  if (workspace_ == nullptr) workspace_ = new Workspace(pixels_, width_, height_);
  if (workspace_ == nullptr) return kNoFeatureValue;
  Workspace& w = *workspace_;
  ClassifierStatistics statistics;
  // At least 1 after the size check above, so the divisions by n below need no test.
  const uint64_t n = w.count();
  const uint8_t* px = w.pixels();

  switch (index) {
    case 0:
    case 1:
    case 11:
    case 12:
    case 13: {
      const uint32_t* hg = w.GreyHistogram();
      if (hg == nullptr) return kNoFeatureValue;
      if (index == 0) return statistics.EntropyTerm(hg, n);
      if (index == 1) return statistics.Spread(hg, n);
      if (index == 12) return statistics.LargestBinsShare(hg, 7, n);
      if (index == 13) return statistics.SmallestBinsShare(hg, 128, n);
      int t = 0;
      if (!statistics.OtsuThreshold(hg, &t)) return kNoFeatureValue;
      uint64_t dark = 0;
      // The threshold bin itself counts as dark: with t = 100, bins 0 to 100 are summed.
      for (int k = 0; k <= t; ++k) dark += hg[k];
      return 100.0 * double(dark) / double(n);
    }
    case 2:
    case 3:
    case 4: {
      const uint8_t* c = w.Contrast();
      if (c == nullptr) return kNoFeatureValue;
      uint64_t strong = 0, strongSum = 0, sum = 0;
      for (uint64_t i = 0; i < n; ++i) {
        sum += c[i];
        // Contrast values 0, 4, 10, 30 give feature 2 a share of 2 / 4 = 0.5, feature 3 a mean of
        // 40 / 2 = 20 and feature 4 a mean of 44 / 4 = 11.
        if (c[i] >= 10) {
          ++strong;
          strongSum += c[i];
        }
      }
      if (index == 2) return double(strong) / double(n);
      if (index == 4) return double(sum) / double(n);
      // Without a strong pixel there is no mean to take, so the feature has no value.
      return strong == 0 ? kNoFeatureValue : double(strongSum) / double(strong);
    }
    case 7: {
      const uint8_t* s = w.Saturation();
      if (s == nullptr) return kNoFeatureValue;
      uint64_t sum = 0;
      for (uint64_t i = 0; i < n; ++i) sum += s[i];
      return double(sum) / double(n);
    }
    case 10:
      return double(w.ColourChanges());
    case 14: {
      uint64_t chromatic = 0;
      for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* p = px + 3 * i;
        if (p[0] != p[1] || p[0] != p[2]) ++chromatic;
      }
      return 100.0 * double(chromatic) / double(n);
    }
    case 15:
    case 16:
    case 17: {
      int64_t largestAbs = 0, largestSquare = 0, squareSum = 0;
      for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* p = px + 3 * i;
        int d1 = p[0] - p[1], d2 = p[0] - p[2];
        // Bytes 200, 190, 170 give differences 10 and 30, so an absolute sum of 40 and a square
        // sum of 1000. One pixel can add up to 130050, so about 16,500 of them would overflow a
        // signed 32-bit total.
        int64_t square = int64_t(d1) * d1 + int64_t(d2) * d2;
        largestAbs = std::max<int64_t>(largestAbs, std::abs(d1) + std::abs(d2));
        largestSquare = std::max(largestSquare, square);
        squareSum += square;
      }
      if (index == 15) return double(largestAbs);
      if (index == 16) return double(largestSquare);
      return double(squareSum) / double(n);
    }
    case 18:
    case 19: {
      const uint32_t* hh = w.HueHistogram();
      if (hh == nullptr) return kNoFeatureValue;
      // Grey pixels all fall into hue bin 255 and so weigh in these shares like one more hue.
      return index == 18 ? statistics.LargestBinsShare(hh, 7, n)
                         : statistics.SmallestBinsShare(hh, 128, n);
    }
    default:
      return kNoFeatureValue;  // 5, 6, 8, 9 have no definition
  }
}

}  // namespace imaging
