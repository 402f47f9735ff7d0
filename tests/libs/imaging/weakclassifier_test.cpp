/*
 * Checks a two-class threshold classifier and the normal tail probability behind its confidence.
 * Vote compares the value with the threshold and answers a class label. Confidence turns the
 * value's distance from each mean, in deviations, into a tail probability and divides one by the
 * other.
 */
#include "libs/imaging/weakclassifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace imaging {
namespace {

struct TailCase {
  double x;
  double expected;
};

class TailProbability : public ::testing::TestWithParam<TailCase> {};

TEST_P(TailProbability, TableAndGeometricTail) {
  EXPECT_NEAR(NormalTailProbability(GetParam().x), GetParam().expected, 1e-12);
}

// From 3.0 on, each full 0.1 multiplies 0.0013 by 0.75: 3.15 has one full step, 3.45 four.
// Negative and NaN input count as distance 0.
INSTANTIATE_TEST_SUITE_P(
    Points, TailProbability,
    ::testing::Values(TailCase{0.0, 0.5}, TailCase{-2.0, 0.5}, TailCase{1.0, 0.1587},
                      TailCase{0.05, 0.5 - 0.0199}, TailCase{2.95, 0.0016}, TailCase{3.0, 0.0013},
                      TailCase{3.15, 0.0013 * 0.75},
                      TailCase{3.45, 0.0013 * 0.75 * 0.75 * 0.75 * 0.75}, TailCase{1e12, 0.0},
                      TailCase{std::numeric_limits<double>::quiet_NaN(), 0.5}));

// Labels 1000 and 1100 stand for classes A and B; the value is left unset.
WeakClassifier Make(double meanA, double devA, double meanB, double devB, double threshold) {
  return {3, 1000, meanA, devA, 1100, meanB, devB, threshold, 0.5};
}

TEST(WeakClassifier, VotesForTheSideOfItsMean) {
  WeakClassifier below = Make(10, 2, 30, 4, 20);  // mean A below the threshold
  // Without a value there is no vote.
  EXPECT_EQ(below.Vote(), -1);
  below.value = 20;
  EXPECT_EQ(below.Vote(), 1000);
  below.value = 20.001;
  EXPECT_EQ(below.Vote(), 1100);
  WeakClassifier above = Make(30, 2, 10, 4, 20);  // mean A above the threshold
  above.value = 20;
  // A value equal to the threshold goes to the class with the lower mean, here B.
  EXPECT_EQ(above.Vote(), 1100);
  above.value = 25;
  EXPECT_EQ(above.Vote(), 1000);
}

TEST(WeakClassifier, ConfidenceIsTheRatioOfTailProbabilities) {
  WeakClassifier c = Make(10, 2, 30, 4, 20);
  c.value = 12;  // dA = 1, dB = 4.5
  // dB = 4.5 lies 15 steps of 0.1 beyond 3.0.
  double tailB = 0.0013 * std::pow(0.75, 15);
  EXPECT_NEAR(c.Confidence(1000), 0.1587 / tailB, 1e-6);
  EXPECT_NEAR(c.Confidence(1100), tailB / 0.1587, 1e-12);
  EXPECT_EQ(c.Confidence(7), 0.0);
  // A deviation of (nearly) 0 counts as distance 0; the divisor is at least 1e-9.
  WeakClassifier flat = Make(10, 0, 1e6, 1, 20);
  flat.value = 500;
  // Mean B is so far off that its tail falls below the floor, so the ratio is 0.5 / 1e-9.
  EXPECT_NEAR(flat.Confidence(1000), 0.5 / 0.000000001, 1e-3);
}

}  // namespace
}  // namespace imaging
