// One boosted weak classifier of the image-type classifier: a threshold on
// one feature between two classes, each class described by the mean and
// deviation of that feature in its training images.
#pragma once

#include <cstdint>

namespace imaging {

constexpr int kFeatureCount = 20;
constexpr double kNoFeatureValue = -99999.999;

struct WeakClassifier {
  int32_t feature;
  int32_t classA;
  double meanA;
  double deviationA;
  int32_t classB;
  double meanB;
  double deviationB;
  double threshold;
  double weight;
  double value = kNoFeatureValue;

  // The class the stored value votes for; -1 without a value.
  int Vote() const;
  // The confidence of the stored value for `cls` (class A or B); 0 for any
  // other class.
  double Confidence(int cls) const;
};

// The upper-tail probability of the standard normal distribution at x, from
// a table of four decimals up to 3.0 and a geometric tail beyond.
double NormalTailProbability(double x);

}  // namespace imaging
