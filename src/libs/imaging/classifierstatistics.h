// The arithmetic of the image-type classifier's features over 256-bin
// histograms.  Holds no data.
#pragma once

#include <cstdint>

namespace imaging {

class ClassifierStatistics {
 public:
  // -sum over bins > 0 of (h / m) log2(h / m), m the mean bin count; 0 when
  // m is not above 0.000001.
  double EntropyTerm(const uint32_t* histogram, uint64_t total) const;
  // The square root of the mean squared difference of the bins from their mean.
  double Spread(const uint32_t* histogram, uint64_t total) const;
  // The Otsu threshold of the histogram; false when no grey level qualifies.
  bool OtsuThreshold(const uint32_t* histogram, int* threshold) const;
  // 100 x (sum of the `count` largest bins) / total.
  double LargestBinsShare(const uint32_t* histogram, int count, uint64_t total) const;
  // 100 x (sum of the `count` smallest bins) / total.
  double SmallestBinsShare(const uint32_t* histogram, int count, uint64_t total) const;
  // Sorts 256 bins ascending.
  void SortAscending(uint32_t* bins) const;

 private:
  // 100 x (sum of sorted bins [from, to)) / total.
  double SortedBinsShare(const uint32_t* histogram, int from, int to, uint64_t total) const;
};

}  // namespace imaging
