/*
 * Lets a threshold choose between two classes and rates that choice by how far the value lies from
 * each class mean, counted in deviations. Confidence turns both distances into normal tail
 * probabilities and divides one by the other, so its result is a ratio that can exceed 1.
 */
#include "libs/imaging/weakclassifier.h"

#include <cmath>

namespace imaging {

namespace {

// Area of the standard normal density between 0 and z, z = 0.0, 0.1, .., 3.0.
constexpr double kNormalArea[31] = {
    0.0000, 0.0398, 0.0793, 0.1179, 0.1554, 0.1915, 0.2257, 0.2580, 0.2881, 0.3159, 0.3413,
    0.3643, 0.3849, 0.4032, 0.4192, 0.4332, 0.4452, 0.4554, 0.4641, 0.4713, 0.4772, 0.4821,
    0.4861, 0.4893, 0.4918, 0.4938, 0.4953, 0.4965, 0.4974, 0.4981, 0.4987,
};

double PowerBySquaring(double base, int exponent) {
  double result = 1.0;
  while (exponent > 0) {
    if (exponent & 1) result *= base;
    base *= base;
    exponent >>= 1;
  }
  return result;
}

double Distance(double mean, double deviation, double x) {
  // A deviation near zero counts as distance 0, which gives the largest tail, 0.5.
  return deviation >= 0.000000001 ? std::fabs(mean - x) / deviation : 0.0;
}

}  // namespace

double NormalTailProbability(double x) {
  if (!(x >= 0.0)) return 0.5;  // negative, or not a number
  // The cap keeps the conversion to int in range, even for infinity.
  if (x > 1000.0) x = 1000.0;
  double scaled = 10.0 * x;
  int i = int(std::floor(scaled));
  if (i < 30) {
    double t = scaled - i;
    // For x = 1.96 this is 0.5 - (0.4713 + 0.6 * 0.0059), about 0.0252.
    return 0.5 - (kNormalArea[i] + t * (kNormalArea[i + 1] - kNormalArea[i]));
  }
  if (i == 30) return 0.0013;
  return 0.0013 * PowerBySquaring(0.75, i - 30);
}

int WeakClassifier::Vote() const {
  if (value == kNoFeatureValue) return -1;
  // Class A owns the side of the threshold on which its mean lies.
  if (threshold >= meanA) return value <= threshold ? classA : classB;
  return value > threshold ? classA : classB;
}

double WeakClassifier::Confidence(int cls) const {
  double dA = Distance(meanA, deviationA, value);
  double dB = Distance(meanB, deviationB, value);
  if (cls == classA)
    return NormalTailProbability(dA) / std::fmax(NormalTailProbability(dB), 0.000000001);
  if (cls == classB)
    return NormalTailProbability(dB) / std::fmax(NormalTailProbability(dA), 0.000000001);
  return 0.0;
}

}  // namespace imaging
