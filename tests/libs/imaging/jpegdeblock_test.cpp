/*
 * Drives the deblocking filter through its separate steps and compares the pixels that come back
 * with hand-worked values. Planes owns one image: its constructor sets the shift count and sizes
 * before it allocates, tests write pixels through the interior row views, and Filter pads,
 * transforms and converts back into the same buffers, so results are read where the input was
 * written. The parameter, padding and allocation tests call the functions directly on a
 * DeblockParams instead. The fixture captures diagnostics so that the filter's log line can be
 * compared.
 */
#include "libs/imaging/jpegdeblock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libs/imaging/diagnostics.h"

namespace {

using namespace imaging;

constexpr int32_t kShiftCounts[] = {1, 2, 4, 8, 16, 32, 64};

// One image's planes through the whole filter, as the decoder drives it.
class Planes {
 public:
  // Only heights.size() is passed on, so widths needs at least as many entries. The checks are
  // EXPECT because gtest's ASSERT cannot be used in a constructor.
  Planes(std::vector<int32_t> heights, std::vector<int32_t> widths, int32_t shiftCount) {
    InitDeblockParams(&params_);
    EXPECT_TRUE(SetDeblockShiftCount(&params_, shiftCount));
    EXPECT_TRUE(SetDeblockPlaneSizes(&params_, heights.data(), widths.data(),
                                     int32_t(heights.size())));
    bytes_ = AllocPadded8BitPlanes(&params_);
    // The views point into bytes_ past the border, so At writes straight into the padded planes.
    views_ = MakeInteriorRowViews(bytes_, &params_);
  }
  ~Planes() {
    FreeInteriorRowViews(views_, &params_);
    FreePaddedPlanes(bytes_, &params_);
  }
  uint8_t& At(int c, int y, int x) { return views_[c][y][x]; }

  // Pads, filters with `quant` for every coefficient of every component
  // (and `dc` for the first one) and converts back.
  void Filter(float quant, float dc, float strength) {
    // Padding copies edge pixels outwards, so it has to follow the last write through At;
    // otherwise shifted blocks at the edge would read stale borders.
    PadPlanesByReplication(bytes_, &params_);
    DeblockQuantTables tables;
    for (auto& table : tables) {
      for (float& q : table) q = quant;
      table[0] = dc;
    }
    DeblockWeights weights;
    BuildDeblockWeightTable(weights, strength);
    IntPlanes work = AllocPadded32BitPlanes(&params_);
    WidePlanes sums = AllocPadded64BitPlanes(&params_);
    ASSERT_NE(work, nullptr);
    ASSERT_NE(sums, nullptr);
    BytePlanesToInt(bytes_, work, &params_);
    DeblockIntegerTransform(work, sums, tables, weights, &params_);
    Fixed16PlanesToBytes(sums, bytes_, &params_);
    FreePaddedPlanes(work, &params_);
    FreePaddedPlanes(sums, &params_);
  }
  const DeblockParams& params() const { return params_; }

 private:
  DeblockParams params_;
  BytePlanes bytes_ = nullptr;
  BytePlanes views_ = nullptr;
};

class DeblockTest : public ::testing::Test {
 protected:
  void SetUp() override { imaging_testing::CaptureDiagnostics(); }
  void TearDown() override { imaging_testing::ReleaseDiagnostics(); }
};

TEST_F(DeblockTest, DefaultsAndShiftPatterns) {
  DeblockParams p;
  InitDeblockParams(&p);
  EXPECT_EQ(GetDeblockMode(&p), 0);
  EXPECT_FLOAT_EQ(GetDeblockStrength(&p), 0.5f);
  EXPECT_TRUE(IsDeblockEnabled(&p));
  EXPECT_EQ(GetDeblockShiftCount(&p), 64);
  EXPECT_EQ(GetDeblockBorder(&p), 8);
  struct Row { int32_t count, rowOffset, colIncr, rowIncr; };
  // The count is (8 / colIncr) x (8 / rowIncr): for 8 shifts that is 2 x 4. Where the two
  // increments differ, the row offset equals rowIncr; otherwise it is 0.
  const Row rows[] = {{1, 0, 8, 8}, {2, 4, 8, 4}, {4, 0, 4, 4}, {8, 2, 4, 2},
                      {16, 0, 2, 2}, {32, 1, 2, 1}, {64, 0, 1, 1}};
  for (const Row& r : rows) {
    ASSERT_TRUE(SetDeblockShiftCount(&p, r.count));
    EXPECT_EQ(GetDeblockRowOffset(&p), r.rowOffset) << r.count;
    EXPECT_EQ(GetDeblockColIncr(&p), r.colIncr) << r.count;
    EXPECT_EQ(GetDeblockRowIncr(&p), r.rowIncr) << r.count;
  }
  // Refusals must leave the last accepted count, 64, in place. 128 is a power of two but above
  // that largest count; 3, 12 and 65 are not powers of two.
  for (int32_t bad : {0, -1, 3, 12, 128, 65}) {
    EXPECT_FALSE(SetDeblockShiftCount(&p, bad)) << bad;
    EXPECT_EQ(GetDeblockShiftCount(&p), 64);
  }
}

TEST_F(DeblockTest, PlaneSizesAreValidated) {
  DeblockParams p;
  InitDeblockParams(&p);
  const int32_t h[4] = {16, 8, 8, 8}, w[4] = {24, 16, 16, 16};
  ASSERT_TRUE(SetDeblockPlaneSizes(&p, h, w, 3));
  EXPECT_EQ(GetDeblockPlaneCount(&p), 3);
  EXPECT_EQ(GetDeblockPaddedHeights(&p)[0], 32);
  EXPECT_EQ(GetDeblockPaddedWidths(&p)[0], 40);
  EXPECT_EQ(GetDeblockPlaneWidths(&p)[2], 16);
  EXPECT_FALSE(SetDeblockPlaneSizes(&p, h, w, 4));
  EXPECT_FALSE(SetDeblockPlaneSizes(&p, h, w, 0));
  // 12 is no multiple of 8. 0x7FFFFFF8 is one, but adding 16 border pixels would pass the int32_t
  // maximum, so it is refused for its range alone.
  const int32_t odd[1] = {12}, zero[1] = {0}, huge[1] = {0x7FFFFFF8};
  EXPECT_FALSE(SetDeblockPlaneSizes(&p, odd, w, 1));
  EXPECT_FALSE(SetDeblockPlaneSizes(&p, h, zero, 1));
  EXPECT_FALSE(SetDeblockPlaneSizes(&p, huge, w, 1));
  EXPECT_FALSE(SetDeblockPlaneSizes(&p, h, huge, 1));
  EXPECT_EQ(GetDeblockPlaneCount(&p), 3);  // unchanged by the refusals
  EXPECT_EQ(GetDeblockPaddedHeights(&p)[0], 32);
}

TEST_F(DeblockTest, BordersReplicateTheEdges) {
  // One block of 8 x 8 is padded to 24 x 24.
  DeblockParams p;
  InitDeblockParams(&p);
  const int32_t h[1] = {8}, w[1] = {8};
  ASSERT_TRUE(SetDeblockPlaneSizes(&p, h, w, 1));
  BytePlanes planes = AllocPadded8BitPlanes(&p);
  BytePlanes views = MakeInteriorRowViews(planes, &p);
  ASSERT_NE(views, nullptr);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) views[0][y][x] = uint8_t(y * 8 + x);
  }
  EXPECT_EQ(&views[0][0][0], &planes[0][8][8]);
  PadPlanesByReplication(planes, &p);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      // Maps a padded position to the pixel it must copy: row 20 lies below the image and gives 7,
      // column 10 gives 2, so the expected value there is 7 x 8 + 2 = 58.
      const int iy = y < 8 ? 0 : y > 15 ? 7 : y - 8;
      const int ix = x < 8 ? 0 : x > 15 ? 7 : x - 8;
      ASSERT_EQ(planes[0][y][x], iy * 8 + ix) << y << "," << x;
    }
  }
  FreeInteriorRowViews(views, &p);
  FreePaddedPlanes(planes, &p);
}

TEST_F(DeblockTest, QuantisationZeroReconstructsExactlyForEveryShiftCount) {
  for (int32_t shifts : kShiftCounts) {
    for (float strength : {0.0f, 0.5f}) {
      Planes planes({24, 16, 8}, {32, 16, 16}, shifts);
      uint32_t seed = 7;
      std::vector<uint8_t> expected;
      for (int c = 0; c < 3; ++c) {
        const DeblockParams& p = planes.params();
        for (int y = 0; y < p.heights[c]; ++y) {
          for (int x = 0; x < p.widths[c]; ++x) {
            seed = seed * 1664525u + 1013904223u;
            planes.At(c, y, x) = uint8_t(seed >> 24);
            expected.push_back(planes.At(c, y, x));
          }
        }
      }
      // With zero thresholds no coefficient is dropped, so the overlapping reconstructions must
      // average back to the input byte for byte.
      planes.Filter(0.0f, 0.0f, strength);
      size_t i = 0;
      for (int c = 0; c < 3; ++c) {
        const DeblockParams& p = planes.params();
        for (int y = 0; y < p.heights[c]; ++y) {
          // The index advances in the loop header, so skipping a pixel with continue still keeps
          // expected in step with the traversal that filled it.
          for (int x = 0; x < p.widths[c]; ++x, ++i) {
            // The weights apply to the first component only.
            if (c == 0 && strength != 0.0f) continue;
            ASSERT_EQ(planes.At(c, y, x), expected[i])
                << "shifts " << shifts << " strength " << strength << " plane " << c << " at "
                << y << "," << x;
          }
        }
      }
    }
  }
}

TEST_F(DeblockTest, FlatPlanesStayFlatOrBecomeMidGrey) {
  for (int32_t shifts : kShiftCounts) {
    struct Case { uint8_t value; uint8_t expected; };
    // DC of a flat block = 64 x (value - 128); threshold 50 x 49 = 2450 > 8 x DC
    // for values near 128.
    for (Case k : {Case{200, 200}, Case{30, 30}, Case{130, 128}, Case{124, 128}}) {
      Planes planes({16}, {24}, shifts);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) planes.At(0, y, x) = k.value;
      }
      // At 124 the DC is 64 x -4 = -256, and 8 x 256 = 2048 stays under 2450, so it is dropped and
      // the level shift leaves 128. At 200 it is 64 x 72 = 4608, far above, and survives.
      planes.Filter(50.0f, 50.0f, 0.5f);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
          ASSERT_EQ(planes.At(0, y, x), k.expected) << int(k.value) << " shifts " << shifts;
        }
      }
    }
  }
}

TEST_F(DeblockTest, OneShiftReplacesEachBlockByItsOwnReconstruction) {
  // Every AC coefficient below its threshold: each block becomes its mean,
  // with no blending across block edges.
  Planes planes({8}, {16}, 1);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) planes.At(0, y, x) = uint8_t((x < 8 ? 60 : 180) + (x + y) % 4);
  }
  // A DC threshold of 0 keeps the mean while 255 removes the ripple. (x + y) % 4 averages 1.5 over
  // eight columns, hence 60 + 1.5 and 180 + 1.5.
  planes.Filter(255.0f, 0.0f, 0.5f);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Means 61.5 and 181.5, rounded half up in 16.16.
      ASSERT_EQ(planes.At(0, y, x), x < 8 ? 62 : 182) << y << "," << x;
    }
  }
}

TEST_F(DeblockTest, WritesThePatternLine) {
  Planes planes({8}, {8}, 32);
  planes.At(0, 0, 0) = 1;
  // Drops whatever set-up logged, so that the comparison sees Filter's output alone.
  imaging_testing::ClearDiagnostics();
  planes.Filter(1.0f, 1.0f, 0.5f);
  EXPECT_EQ(imaging_testing::CapturedDiagnostics(),
            "DEBUG: rowtoggle = 0, rowoffset = 1, rowincr = 1, colincr = 2\n");
}

TEST_F(DeblockTest, WeightTableAndQuantTables) {
  DeblockWeights w;
  BuildDeblockWeightTable(w, 0.5f);
  EXPECT_FLOAT_EQ(w[0], 1.0f);
  EXPECT_FLOAT_EQ(w[63], 1.5f);
  // Row 2, column 5. The three values fit 1 + strength x (row + column) / 14: here 1 + 0.5 x 7 /
  // 14 = 1.25.
  EXPECT_FLOAT_EQ(w[8 * 2 + 5], 1.25f);

  // Zero-filled structures leave component 0 on table 0 and the unset table pointers null, which
  // is what makes table 2 missing further down.
  jpeg_decompress_struct cinfo{};
  jpeg_component_info components[3]{};
  JQUANT_TBL luma{}, chroma{};
  for (int k = 0; k < 64; ++k) {
    luma.quantval[k] = UINT16(k + 1);
    chroma.quantval[k] = UINT16(100 + k);
  }
  cinfo.quant_tbl_ptrs[0] = &luma;
  cinfo.quant_tbl_ptrs[1] = &chroma;
  cinfo.comp_info = components;
  cinfo.num_components = 3;
  components[1].quant_tbl_no = 1;
  components[2].quant_tbl_no = 1;
  DeblockQuantTables tables;
  ASSERT_TRUE(LoadQuantTables(tables, &cinfo));
  EXPECT_FLOAT_EQ(tables[0][63], 64.0f);
  EXPECT_FLOAT_EQ(tables[2][0], 100.0f);
  components[2].quant_tbl_no = 2;  // no such table
  EXPECT_FALSE(LoadQuantTables(tables, &cinfo));
  // One past the last valid slot, so the index has to be checked before the pointer array is read.
  components[2].quant_tbl_no = NUM_QUANT_TBLS;
  EXPECT_FALSE(LoadQuantTables(tables, &cinfo));
  components[2].quant_tbl_no = 1;
  cinfo.num_components = 4;
  EXPECT_FALSE(LoadQuantTables(tables, &cinfo));
}

}  // namespace

#include "codecfixtures.h"

namespace {

using namespace imaging;

TEST_F(DeblockTest, AFailedAllocationAnswersNullAndKeepsNothing) {
  DeblockParams p;
  InitDeblockParams(&p);
  const int32_t h[3] = {16, 8, 8}, w[3] = {16, 8, 8};
  ASSERT_TRUE(SetDeblockPlaneSizes(&p, h, w, 3));
  // The array of planes, then one block per plane.
  for (unsigned at = 1; at <= 4; ++at) {
    {
      codec_fixtures::FailingAllocations failing(at);
      EXPECT_EQ(AllocPadded8BitPlanes(&p), nullptr) << at;
    }
    codec_fixtures::FailingAllocations failing(at);
    EXPECT_EQ(AllocPadded64BitPlanes(&p), nullptr) << at;
  }
  BytePlanes planes = AllocPadded8BitPlanes(&p);
  // Building the views must fail at each of the first four allocations too, and leave planes
  // intact, as they are freed only after the loop.
  for (unsigned at = 1; at <= 4; ++at) {
    codec_fixtures::FailingAllocations failing(at);
    EXPECT_EQ(MakeInteriorRowViews(planes, &p), nullptr) << at;
  }
  FreePaddedPlanes(planes, &p);
}

}  // namespace
