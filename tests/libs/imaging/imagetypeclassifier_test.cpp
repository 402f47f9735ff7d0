/*
 * Checks photo classification from the bottom up, on images small enough to work out by hand. The
 * first tests measure features on packed pixels, then come the histogram threshold, the reduction
 * of a surface to packed 24-bit pixels and the vote of the classifier stages. The last tests run
 * the whole chain through ClassifyImageType on painted surfaces. Classifier slots must be built
 * before their values are set and walked, and deleted afterwards; a feature that could not be
 * measured holds kNoFeatureValue and casts no vote.
 */
#include "libs/imaging/imagetypeclassifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "libs/imaging/classifierstages.h"
#include "libs/imaging/classifierstatistics.h"
#include "libs/imaging/imagefeatureextractor.h"
#include "shared/memory/memory.h"

namespace imaging {
namespace {

// A surface over pixels the test owns.
struct TestSurface {
  // The surface's pointers refer to this vector, so the vector must not be resized, and a copied
  // TestSurface would still point at the pixels of the one it was copied from.
  std::vector<uint8_t> bits;
  SURFOBJ surface{};

  TestSurface(int width, int height, ULONG format, int stride,
              const std::function<void(int x, int y, uint8_t* pixel)>& paint) {
    // Formats other than 32-bit are painted as three bytes a pixel, BMF_8BPP included, so the
    // stride passed in must cover width x 3 even there.
    int bpp = format == BMF_32BPP ? 4 : 3;
    // The 0xEE filler stays in the row padding, where a reader that mistakes padding for pixels
    // gives itself away in the comparisons.
    bits.assign(size_t(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) paint(x, y, &bits[size_t(y) * stride + size_t(x) * bpp]);
    }
    surface.sizlBitmap = {width, height};
    surface.pvBits = bits.data();
    surface.pvScan0 = bits.data();
    surface.lDelta = stride;
    surface.cjBits = ULONG(bits.size());
    surface.iBitmapFormat = format;
  }
};

void Grey128(int, int, uint8_t* p) { p[0] = p[1] = p[2] = 128; }

// Features measured on packed pixels.
std::vector<double> Features(std::vector<uint8_t> pixels, int width, int height) {
  // The extractor works on this function's own copy of the pixels, so a test can measure one array
  // under several shapes, as the 300 x 1 and 1 x 300 cases do.
  ImageFeatureExtractor extractor(pixels.data(), width, height, false);
  std::vector<double> f;
  for (int i = 0; i < kFeatureCount; ++i) f.push_back(extractor.Feature(i));
  return f;
}

TEST(ImageFeatures, UniformGrey) {
  std::vector<uint8_t> pixels(3 * 40 * 30, 128);
  std::vector<double> f = Features(pixels, 40, 30);
  // A histogram with a single occupied bin scores -2048, whether that bin is grey 128 here or
  // black in the next test; 256 equally filled bins score 0.
  EXPECT_DOUBLE_EQ(f[0], -2048.0);
  EXPECT_EQ(f[3], kNoFeatureValue);
  EXPECT_DOUBLE_EQ(f[2], 0.0);
  EXPECT_DOUBLE_EQ(f[4], 0.0);
  // One colour over the whole image counts as one change. An all-black image counts none, so black
  // is what the first pixel is compared with.
  EXPECT_DOUBLE_EQ(f[10], 1.0);
  EXPECT_DOUBLE_EQ(f[13], 0.0);
  EXPECT_DOUBLE_EQ(f[12], 100.0);
  EXPECT_DOUBLE_EQ(f[14], 0.0);
  EXPECT_DOUBLE_EQ(f[17], 0.0);
  EXPECT_DOUBLE_EQ(f[7], 0.0);
  for (int none : {5, 6, 8, 9}) EXPECT_EQ(f[none], kNoFeatureValue);
  EXPECT_EQ(f[11], kNoFeatureValue);  // one bin: no threshold
}

TEST(ImageFeatures, EqualBinsAndBlack) {
  std::vector<uint8_t> ramp(3 * 256);
  // Each of the 256 greys occurs exactly once in the 16 x 16 image, which makes all histogram bins
  // equal.
  for (int v = 0; v < 256; ++v) ramp[3 * v] = ramp[3 * v + 1] = ramp[3 * v + 2] = uint8_t(v);
  EXPECT_DOUBLE_EQ(Features(ramp, 16, 16)[0], 0.0);
  EXPECT_DOUBLE_EQ(Features(ramp, 16, 16)[1], 0.0);
  std::vector<uint8_t> black(3 * 100, 0);
  std::vector<double> f = Features(black, 10, 10);
  EXPECT_DOUBLE_EQ(f[10], 0.0);
  EXPECT_DOUBLE_EQ(f[0], -2048.0);
}

TEST(ImageFeatures, ColourChangesCountRepeats) {
  // (1,1,1) and (17,17,17) share bucket (1,1,1): A B A counts 3; C alone 1.
  std::vector<uint8_t> pixels = {1, 1, 1, 17, 17, 17, 1, 1, 1, 2, 3, 4};
  EXPECT_DOUBLE_EQ(Features(pixels, 4, 1)[10], 4.0);
}

TEST(ImageFeatures, ContrastUsesDiagonalNeighbours) {
  // 2 x 2: every pixel has exactly one diagonal neighbour.
  std::vector<uint8_t> pixels = {0, 0, 0, 9, 9, 9, 9, 9, 9, 30, 30, 30};
  std::vector<double> f = Features(pixels, 2, 2);
  // C = 30, 0, 0, 30 (differences of 9 between the 9s and 0s are not diagonal).
  EXPECT_DOUBLE_EQ(f[4], 15.0);
  // Two of the four pixels have contrast, giving 0.5. Feature 3 averages over those two only, 60 /
  // 2 = 30, while feature 4 averages over all four, 60 / 4 = 15.
  EXPECT_DOUBLE_EQ(f[2], 0.5);
  EXPECT_DOUBLE_EQ(f[3], 30.0);
  // A single row has no diagonal neighbour: contrast 0, no division by zero.
  std::vector<uint8_t> row(3 * 300);
  // Neighbours along the row differ strongly, so a contrast of 0 shows that they are not taken for
  // diagonal ones.
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 37);
  std::vector<double> r = Features(row, 300, 1);
  EXPECT_DOUBLE_EQ(r[4], 0.0);
  EXPECT_EQ(r[3], kNoFeatureValue);
  std::vector<double> column = Features(row, 1, 300);
  EXPECT_DOUBLE_EQ(column[4], 0.0);
}

TEST(ImageFeatures, ColourDifferencesAndSaturation) {
  std::vector<uint8_t> pixels = {200, 100, 50, 10, 10, 10};
  std::vector<double> f = Features(pixels, 2, 1);
  // The first pixel differs by 200 - 100 = 100 and 200 - 50 = 150. Features 15 and 16 hold the sum
  // and the sum of squares for that one coloured pixel, undiluted by the grey one; feature 17
  // spreads the squares over both pixels. Feature 14 is the coloured share in percent.
  EXPECT_DOUBLE_EQ(f[15], 250.0);
  EXPECT_DOUBLE_EQ(f[16], 100.0 * 100 + 150.0 * 150);
  EXPECT_DOUBLE_EQ(f[17], (100.0 * 100 + 150.0 * 150) / 2);
  EXPECT_DOUBLE_EQ(f[14], 50.0);
  // Grey of (200, 100, 50) is 117; S = (1 - 50 / 117) x 255 + 0.5 -> 146.
  EXPECT_DOUBLE_EQ(f[7], 146.0 / 2);
}

TEST(ImageFeatures, EmptyImageMeasuresNothing) {
  uint8_t pixel[3] = {1, 2, 3};
  // The pixel pointer is valid and the height is 5, so the zero width alone must stop the
  // measurement.
  ImageFeatureExtractor extractor(pixel, 0, 5, false);
  WeakClassifier* slots[kFeatureCount] = {};
  WeakClassifier c{0, 1, 0, 1, 2, 0, 1, 0, 1};
  slots[0] = &c;
  EXPECT_EQ(extractor.ComputeFeatures(slots, false), -4);
  EXPECT_EQ(c.value, kNoFeatureValue);
}

TEST(ClassifierStatistics, OtsuSplitsTwoPeaks) {
  // Two humps over a floor, so the between-class variance has one peak.
  uint32_t histogram[256];
  // The bins reach 51 at 60 and at 190 and fall to 1 far from both, so none is empty and the
  // threshold has to land strictly between the peaks.
  for (int k = 0; k < 256; ++k) {
    histogram[k] = uint32_t(1 + 50 * std::exp(-(k - 60) * (k - 60) / 200.0) +
                            50 * std::exp(-(k - 190) * (k - 190) / 200.0));
  }
  ClassifierStatistics statistics;
  int t = -1;
  ASSERT_TRUE(statistics.OtsuThreshold(histogram, &t));
  EXPECT_GT(t, 60);
  EXPECT_LT(t, 190);
  uint32_t flat[256] = {};
  flat[100] = 7;
  // With a single occupied bin there are no two classes to separate, so the call reports failure
  // instead of a threshold.
  EXPECT_FALSE(statistics.OtsuThreshold(flat, &t));
}

TEST(SubsampleFactor, Cases) {
  EXPECT_EQ(ComputeSubsampleFactor(300, 300, 300), 1.0);
  // 400 / 300 would be 1.33, but so small a reduction is not made and the factor stays 1. From the
  // later rows on it is the longer side over 300: 901 / 300 = 3.00333.
  EXPECT_EQ(ComputeSubsampleFactor(400, 300, 300), 1.0);
  EXPECT_EQ(ComputeSubsampleFactor(600, 600, 300), 2.0);
  EXPECT_NEAR(ComputeSubsampleFactor(901, 100, 300), 3.00333, 1e-5);
  EXPECT_EQ(ComputeSubsampleFactor(30000, 150, 300), 100.0);
  EXPECT_EQ(ComputeSubsampleFactor(1, 2000000000, 300), 2000000000 / 300.0);
}

TEST(SubsampleToRgb, InPlaceCopyAndThirtyTwoBit) {
  TestSurface packed(4, 3, BMF_24BPP, 12, Grey128);
  uint8_t* pixels = nullptr;
  int w = 4, h = 3;
  bool owned = true;
  // Rows of 4 x 3 = 12 bytes fill the stride exactly and no reduction is needed, so the surface's
  // own memory comes back. The flag starts as true to show that the call clears it; these pixels
  // must not be freed.
  ASSERT_EQ(SubsampleToRgb(&packed.surface, &pixels, &w, &h, &owned), 0);
  EXPECT_EQ(pixels, packed.bits.data());
  EXPECT_FALSE(owned);

  TestSurface padded(3, 2, BMF_24BPP, 12, [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7;
  });
  w = 3, h = 2;
  // Nine bytes of pixels in a stride of 12 leave three bytes of padding, so the rows must be
  // closed up in a new buffer, which the caller releases with TrackedFree.
  ASSERT_EQ(SubsampleToRgb(&padded.surface, &pixels, &w, &h, &owned), 0);
  ASSERT_TRUE(owned);
  const uint8_t expectedPadded[18] = {0, 0, 7, 1, 0, 7, 2, 0, 7, 0, 1, 7, 1, 1, 7, 2, 1, 7};
  EXPECT_EQ(0, memcmp(pixels, expectedPadded, 18));
  TrackedFree(pixels);

  TestSurface wide(2, 2, BMF_32BPP, 8, [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 9, p[3] = 0xAA;
  });
  w = 2, h = 2;
  // There is no padding here, yet a copy is needed to drop the fourth byte of each pixel. The
  // order of the other three is kept.
  ASSERT_EQ(SubsampleToRgb(&wide.surface, &pixels, &w, &h, &owned), 0);
  ASSERT_TRUE(owned);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  const uint8_t expectedWide[12] = {0, 0, 9, 1, 0, 9, 0, 1, 9, 1, 1, 9};
  EXPECT_EQ(0, memcmp(pixels, expectedWide, 12));
  TrackedFree(pixels);
}

TEST(SubsampleToRgb, LargeImageIsSampledNearestNeighbour) {
  TestSurface big(600, 600, BMF_24BPP, 1800, [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y);
  });
  uint8_t* pixels = nullptr;
  int w = 600, h = 600;
  bool owned = false;
  ASSERT_EQ(SubsampleToRgb(&big.surface, &pixels, &w, &h, &owned), 0);
  ASSERT_TRUE(owned);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 300);
  const uint8_t* p = pixels + 3 * (10 * 300 + 7);  // source column 14, row 20
  EXPECT_EQ(p[0], 14);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 14 ^ 20);
  TrackedFree(pixels);
}

TEST(SubsampleToRgb, SurfaceThatCannotHoldItsRowsIsRefused) {
  TestSurface s(4, 3, BMF_24BPP, 12, Grey128);
  uint8_t* pixels = nullptr;
  int w = 4, h = 3;
  bool owned = false;
  s.surface.lDelta = 8;  // shorter than a row
  EXPECT_EQ(SubsampleToRgb(&s.surface, &pixels, &w, &h, &owned), 1);
  // The changes to the surface add up: this stride stays in force for the checks below, which
  // therefore fail on the byte count and on the pointer alone.
  s.surface.lDelta = -12;  // bottom-up: rows still |stride| apart
  EXPECT_EQ(SubsampleToRgb(&s.surface, &pixels, &w, &h, &owned), 0);
  s.surface.cjBits = 35;  // one byte short
  EXPECT_EQ(SubsampleToRgb(&s.surface, &pixels, &w, &h, &owned), 1);
  s.surface.cjBits = 36;
  s.surface.pvBits = nullptr;
  EXPECT_EQ(SubsampleToRgb(&s.surface, &pixels, &w, &h, &owned), 1);
}

// Stage type 16 with its features set directly.
int WalkPhotoStage(const double values[5]) {
  WeakClassifier* gathered[kFeatureCount];
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function returning
  // int. The class numbers 1000 and 1100 are what the callers compare with kPhotoClass and
  // kNotPhotoClass.
  EXPECT_TRUE(BuildStageClassifiers(16, gathered, 1000, 1100));
  const int features[5] = {0, 3, 10, 13, 17};
  // Writing the values straight into the slots takes the place of measuring an image. The order of
  // the values must match the feature numbers above.
  for (int i = 0; i < 5; ++i) gathered[features[i]]->value = values[i];
  int answer = WalkClassifierStages(16, gathered);
  DeleteStageClassifiers(gathered);
  return answer;
}

TEST(ClassifierStages, PhotoStageAtTheClassMeans) {
  const double meansA[5] = {-212.646929966, 27.090314483, 23750.547993019, 16.34772531,
                            3366.267412459};
  const double meansB[5] = {-910.424185624, 51.808201565, 3063.481997283, 5.313369872,
                            5633.927534045};
  EXPECT_EQ(WalkPhotoStage(meansA), kPhotoClass);
  EXPECT_EQ(WalkPhotoStage(meansB), kNotPhotoClass);
  const double none[5] = {kNoFeatureValue, kNoFeatureValue, kNoFeatureValue, kNoFeatureValue,
                          kNoFeatureValue};
  EXPECT_EQ(WalkPhotoStage(none), kPhotoClass);  // no vote: tie, class A
}

TEST(ClassifierStages, ModesAndSets) {
  EXPECT_EQ(SelectClassifierStages(2).firstRow, 16);
  EXPECT_EQ(SelectClassifierStages(3).rowCount, 11);
  EXPECT_EQ(SelectClassifierStages(7).rowCount, 0);
  EXPECT_EQ(SelectClassifierStages(0).rowCount, 0);
  WeakClassifier* slots[kFeatureCount];
  // The slots start uninitialised, so the builder has to write every one of them.
  ASSERT_TRUE(BuildStageClassifiers(18, slots, 5, 6));
  for (int i = 0; i < kFeatureCount; ++i) {
    ASSERT_NE(slots[i], nullptr);
    EXPECT_EQ(slots[i]->classA, 5);
    EXPECT_EQ(slots[i]->threshold, 3.25);
  }
  DeleteStageClassifiers(slots);
  // A type without a set is not an error: the builder succeeds and leaves each slot null, so there
  // is nothing to delete in this loop.
  for (int type : {0, 1, 12, 15, 17, 19, 20, 21, 99}) {
    ASSERT_TRUE(BuildStageClassifiers(type, slots, 1, 2));
    for (int i = 0; i < kFeatureCount; ++i) EXPECT_EQ(slots[i], nullptr) << type;
  }
  EXPECT_EQ(kClassifierStageTable[16].stageType, 16);
  EXPECT_EQ(kClassifierStageTable[21].rowNumber, 0);
}

struct ClassifyCase {
  int width, height;
  ULONG format;
  int mode;
  int expected;
};

class Classify : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, UniformGreySurfaces) {
  const ClassifyCase& c = GetParam();
  int bpp = c.format == BMF_32BPP ? 4 : 3;
  // The stride is rounded up to a multiple of 4: 150 pixels of 3 bytes are 450, then 452.
  TestSurface s(c.width, c.height, c.format, (c.width * bpp + 3) & ~3, Grey128);
  EXPECT_EQ(ClassifyImageType(&s.surface, 0, c.mode), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, Classify,
    ::testing::Values(ClassifyCase{40, 30, BMF_24BPP, 2, kNotPhotoClass},
                      ClassifyCase{40, 30, BMF_32BPP, 2, kNotPhotoClass},
                      ClassifyCase{1000, 700, BMF_24BPP, 2, kNotPhotoClass},
                      ClassifyCase{30000, 150, BMF_24BPP, 2, kNotPhotoClass},
                      ClassifyCase{150, 30000, BMF_24BPP, 2, kNotPhotoClass},
                      // 90001 x 1 samples to 300 x 0: nothing measured, not a photo.
                      ClassifyCase{90001, 1, BMF_24BPP, 2, 0}, ClassifyCase{40, 30, BMF_8BPP, 2, 0},
                      ClassifyCase{40, 30, BMF_24BPP, 0, 0}, ClassifyCase{40, 30, BMF_24BPP, 7, 0},
                      // Modes whose trained constants are not known gather nothing.
                      ClassifyCase{40, 30, BMF_24BPP, 1, 0}, ClassifyCase{40, 30, BMF_24BPP, 3, 0},
                      ClassifyCase{40, 30, BMF_24BPP, 4, 0},
                      ClassifyCase{40, 30, BMF_24BPP, 6, 0}));

TEST(Classify, ModeFiveUsesTheUniformSet) {
  TestSurface s(40, 30, BMF_24BPP, 120, Grey128);
  int answer = ClassifyImageType(&s.surface, 0, 5);
  // Either class will do; what matters is that this mode gives a real answer and not 0.
  EXPECT_TRUE(answer == 1000 || answer == 1100) << answer;
}

TEST(Classify, NoisyColourImageIsAPhoto) {
  uint32_t state = 12345;
  // The generator's state is carried from pixel to pixel, so the fixed seed and the row-by-row
  // painting give the same image on each run. Clamping matters at the edges: 0 - 6 would otherwise
  // wrap to 250 and put bright specks into the dark side.
  TestSurface s(640, 480, BMF_24BPP, 1920, [&](int x, int y, uint8_t* p) {
    // Smooth gradients with mild noise, as in a photograph.
    state = state * 1103515245u + 12345u;
    int noise = int((state >> 16) % 13) - 6;
    p[0] = uint8_t(std::clamp(x * 255 / 640 + noise, 0, 255));
    p[1] = uint8_t(std::clamp(y * 255 / 480 + noise, 0, 255));
    p[2] = uint8_t(std::clamp((x + y) * 255 / 1120 + noise, 0, 255));
  });
  EXPECT_EQ(ClassifyImageType(&s.surface, 0, 2), kPhotoClass);
}

}  // namespace
}  // namespace imaging
