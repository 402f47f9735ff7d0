/*
 * Reduces a 256-bin histogram to single figures for the classifier. Apart from the threshold
 * search, which adds up the bins itself, the measures rely on the caller's total being the sum of
 * the bins. The share measures sort a local copy, so the caller's histogram keeps its order.
 */
#include "libs/imaging/classifierstatistics.h"

#include <algorithm>
#include <cmath>

namespace imaging {

// The ratio is taken to the mean bin, not to the total, so the result is never a plain entropy in
// bits. A flat histogram gives 0; with everything in one bin r is 256 and the result is -256 x 8 =
// -2048.
double ClassifierStatistics::EntropyTerm(const uint32_t* histogram, uint64_t total) const {
  double m = double(total) / 256.0;
  if (!(m > 0.000001)) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < 256; ++i) {
    // An empty bin has to be skipped: 0 times log2(0) would turn the sum into NaN.
    if (histogram[i] == 0) continue;
    double r = histogram[i] / m;
    sum += r * std::log2(r);
  }
  return -sum;
}

double ClassifierStatistics::Spread(const uint32_t* histogram, uint64_t total) const {
  double m = double(total) / 256.0;
  double sum = 0.0;
  for (int i = 0; i < 256; ++i) {
    double d = histogram[i] - m;
    sum += d * d;
  }
  return std::sqrt(sum / 256.0);
}

bool ClassifierStatistics::OtsuThreshold(const uint32_t* histogram, int* threshold) const {
  uint64_t total = 0;
  for (int k = 0; k < 256; ++k) total += histogram[k];
  if (total == 0) return false;
  double meanTotal = 0.0;
  for (int k = 0; k < 256; ++k) meanTotal += k * (double(histogram[k]) / total);
  double v[256];
  uint64_t cumulative = 0;
  double cumulativeMean = 0.0;
  for (int t = 0; t < 256; ++t) {
    cumulative += histogram[t];
    cumulativeMean += t * (double(histogram[t]) / total);
    double w = double(cumulative) / total;
    // Below the first filled bin and from the last one on, one class is empty; its mean is set to
    // 0 to avoid dividing by zero.
    double m0 = cumulative == 0 ? 0.0 : cumulativeMean / w;
    double m1 = cumulative == total ? 0.0 : (meanTotal - cumulativeMean) / (1.0 - w);
    v[t] =
        w * (meanTotal - m0) * (meanTotal - m0) + (1.0 - w) * (m1 - meanTotal) * (m1 - meanTotal);
  }
  for (int t = 1; t <= 254; ++t) {
    // Takes the first strict local peak, not the highest one. A plateau does not count: with only
    // bins 50 and 200 filled, v is equal from 50 to 199 and the search fails.
    if (v[t - 1] < v[t] && v[t + 1] < v[t]) {
      *threshold = t;
      return true;
    }
  }
  return false;
}

double ClassifierStatistics::LargestBinsShare(const uint32_t* histogram, int count,
                                              uint64_t total) const {
  // After the ascending sort the largest bins are last: a count of 10 sums [246, 256). The count
  // must lie in 0 to 256, as nothing checks it.
  return SortedBinsShare(histogram, 256 - count, 256, total);
}

double ClassifierStatistics::SmallestBinsShare(const uint32_t* histogram, int count,
                                               uint64_t total) const {
  return SortedBinsShare(histogram, 0, count, total);
}

double ClassifierStatistics::SortedBinsShare(const uint32_t* histogram, int from, int to,
                                             uint64_t total) const {
  uint32_t bins[256];
  std::copy(histogram, histogram + 256, bins);
  SortAscending(bins);
  uint64_t sum = 0;
  for (int i = from; i < to; ++i) sum += bins[i];
  return total == 0 ? 0.0 : 100.0 * double(sum) / double(total);
}

void ClassifierStatistics::SortAscending(uint32_t* bins) const { std::sort(bins, bins + 256); }

}  // namespace imaging
