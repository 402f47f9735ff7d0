/*
 * Tests the factory that picks an interpolator class from a word, the grid size and the number of
 * inputs. Accepted combinations are recognised by the description the object writes to the
 * captured diagnostics, refused ones by a null result and an exact message. A null word lets the
 * factory choose by shape, while a given word must match exactly. The tables hold constant values,
 * since the choice of class does not depend on their contents.
 */
#include "libs/imaging/createinterpolator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/imaging/diagnostics.h"
#include "tests/libs/imaging/testtables.h"

namespace imaging {
namespace {

class CreateInterpolatorTest : public ::testing::Test {
 protected:
  void SetUp() override { imaging_testing::CaptureDiagnostics(); }
  void TearDown() override { imaging_testing::ReleaseDiagnostics(); }
};

struct Built {
  const char* word;
  int grid;
  int dims;
  const char* description;  // the class's own description
};

class FactoryBuilds : public CreateInterpolatorTest, public ::testing::WithParamInterface<Built> {};

TEST_P(FactoryBuilds, WordGridAndDimensionsChooseTheClass) {
  const Built& b = GetParam();
  auto bytes = imaging_test::MakeTable(b.grid, b.dims, 3, [](int, const int*) { return 0; });
  std::unique_ptr<ColorTransformation> t(
      CreateInterpolator(bytes.data(), b.grid, b.dims, 1, 3, b.word));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->IsOk());
  // Describe writes to the same capture that collects error messages. Comparing the whole text
  // therefore also proves that building the object reported nothing.
  t->Describe();
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(), b.description);
}

// With a null word, four inputs give k4_radial at grid 17 but k2_radial at grid 9, while three
// inputs give k2_tetrahedral at both 17 and 33. A word overrides this: k2_radial at 17 with four
// inputs stays k2_radial.
INSTANTIATE_TEST_SUITE_P(
    Classes, FactoryBuilds,
    ::testing::Values(Built{"k2_radial", 17, 3, "(k2_radial:17, 3D -> 3D)"},
                      Built{"k2_radial", 17, 4, "(k2_radial:17, 4D -> 3D)"},
                      Built{nullptr, 17, 4, "(k4_radial:17, 4D -> 3D)"},
                      Built{nullptr, 9, 4, "(k2_radial:9, 4D -> 3D)"},
                      Built{nullptr, 17, 3, "(k2_tetrahedral:17, 3D -> 3D)"},
                      Built{nullptr, 33, 3, "(k2_tetrahedral:33, 3D -> 3D)"},
                      Built{"k2_radial", 9, 3, "(k2_radial:9, 3D -> 3D)"},
                      Built{"k2_radial", 33, 4, "(k2_radial:33, 4D -> 3D)"},
                      Built{"k2_radial5b", 17, 3, "(k2_radial5b:17, 3D -> 3D)"},
                      Built{"k4_radial", 17, 3, "(k4_radial:17, 3D -> 3D)"},
                      Built{"radial", 17, 4, "(radial:17, 4D -> 3D)"},
                      Built{"radial2", 33, 3, "(radial2:33, 3D -> 3D)"},
                      Built{"k2_tetrahedral", 9, 4, "(k2_tetrahedral:9, 4D -> 3D)"},
                      Built{"k2_tetrahedral5b", 17, 3, "(k2_tetrahedral5b:17, 3D -> 3D)"},
                      Built{"k2_trilinear", 17, 4, "(k2_trilinear:17, 4D -> 3D)"},
                      Built{"k2_trilinear5b", 17, 3, "(k2_trilinear5b:17, 3D -> 3D)"},
                      Built{"prong", 17, 3, "(prong:17, 3D -> 3D)"},
                      Built{"prong", 9, 4, "(prong:9, 4D -> 3D)"},
                      Built{"key_tetrahedral", 17, 4, "(key_tetrahedral:17, 4D -> 3D)"}));

struct Refused {
  const char* word;
  int grid;
  int dims;
  const char* message;
};

class FactoryRefuses : public CreateInterpolatorTest,
                       public ::testing::WithParamInterface<Refused> {};

TEST_P(FactoryRefuses, NullWithTheMessage) {
  const Refused& r = GetParam();
  // Five-input cases use grids of 2 and 3 to keep the table small: 3^5 * 3 is 729 bytes.
  auto bytes = imaging_test::MakeTable(r.grid, r.dims, 3, [](int, const int*) { return 0; });
  EXPECT_EQ(CreateInterpolator(bytes.data(), r.grid, r.dims, 1, 3, r.word), nullptr);
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(), r.message);
}

// A word can be known and still be refused for its shape. For prong, grid 33 is unsupported as
// such, while grid 9 is valid but demands four inputs, so the two messages differ. The null word
// with grid 5 and four inputs reports K2_Radial, the class it falls to when the grid is not 17.
INSTANTIATE_TEST_SUITE_P(
    Messages, FactoryRefuses,
    ::testing::Values(
        Refused{"K2_Radial", 17, 4, "Unknown interpolator type 'K2_Radial'\n"},
        Refused{"linear", 17, 3, "Unknown interpolator type 'linear'\n"},
        Refused{"matrix", 17, 3, "Unknown interpolator type 'matrix'\n"},
        Refused{"prong", 33, 3, "Unsupported Prong dimension\n"},
        Refused{"k4_radial", 9, 3, "Unsupported K4_Radial dimension\n"},
        Refused{"k2_radial", 5, 3, "Unsupported K2_Radial dimension\n"},
        Refused{"k2_tetrahedral", 5, 3, "Unsupported K2_Tetrahedral dimension\n"},
        Refused{nullptr, 5, 4, "Unsupported K2_Radial dimension\n"},
        Refused{nullptr, 3, 5, "Unsupported input dimension (5) for this table type\n"},
        Refused{"fusion", 2, 5, "Unsupported input dimension (5) for fusion interpolators.\n"},
        Refused{"k2_tetrahedral5b", 17, 4,
                "ColorTransformation::K2_Tetrahedral5b - input dimension must be 3\n"},
        Refused{"k2_trilinear", 9, 3,
                "ColorTransformation::K2_Trilinear - table must be dimension 17\n"},
        Refused{"radial2", 5, 3,
                "ColorTransformation::'unknown' - table must be dimension 9, 17, 33, 65, 129 or "
                "256\n"},
        Refused{"fusion", 17, 3, "Interpolator 'fusion' is not available\n"},
        Refused{"prong", 9, 3, "ColorTransformation::Prong9 - input dimension must be 4\n"},
        Refused{"key_tetrahedral", 9, 3,
                "ColorTransformation::KEY_Tetrahedral - table must be dimension 17\n"}));

TEST_F(CreateInterpolatorTest, MoreThanTwelveOutputPlanesAreRefused) {
  // Thirteen planes of 3^3 = 27 entries. The refusal comes from loading the table, and the factory
  // passes it on as null without adding a message.
  std::vector<uint8_t> bytes(13 * 27);
  EXPECT_EQ(CreateInterpolator(bytes.data(), 3, 3, 1, 13, nullptr), nullptr);
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(),
            "ColorTable::load() - too many output planes\n");
}

TEST_F(CreateInterpolatorTest, TwelveOutputPlanesWork) {
  // Each plane holds a single value throughout, so interpolation must return it for any input,
  // whatever the weights. The largest, 11 * 20 = 220, still fits a byte.
  auto bytes = imaging_test::MakeTable(17, 3, 12, [](int p, const int*) { return p * 20; });
  std::unique_ptr<ColorTransformation> t(
      CreateInterpolator(bytes.data(), 17, 3, 1, 12, "k2_radial"));
  ASSERT_NE(t, nullptr);
  const uint8_t in[3] = {1, 2, 3};
  uint8_t out[12];
  ASSERT_TRUE(t->Transform8(in, out));
  for (int p = 0; p < 12; ++p) EXPECT_EQ(out[p], p * 20);
}

TEST(InterpolatorIdentifier, WordsAreExactAndCaseSensitive) {
  // Null has an identifier of its own, distinct from the 0 given to unknown words. This matches
  // the factory, which chooses by shape for null but refuses an unknown word. Capitals or a
  // trailing space are enough to make a word unknown.
  EXPECT_EQ(InterpolatorIdentifier(nullptr), 1);
  EXPECT_EQ(InterpolatorIdentifier("k2_radial"), 13);
  EXPECT_EQ(InterpolatorIdentifier("cubicsubdivision"), 6);
  EXPECT_EQ(InterpolatorIdentifier("radial2"), 5);
  EXPECT_EQ(InterpolatorIdentifier("test"), 21);
  EXPECT_EQ(InterpolatorIdentifier("K2_RADIAL"), 0);
  EXPECT_EQ(InterpolatorIdentifier("k2_radial "), 0);
  EXPECT_EQ(InterpolatorIdentifier(""), 0);
}

}  // namespace
}  // namespace imaging
