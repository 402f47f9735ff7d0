/*
 * Tests how VSelectSideOffsets picks one of four offset pairs from each of three records for
 * manual duplex, and when BIsNupPageRotated reports a rotated page. The fixture gives each pair
 * its own numbers, so an expected value names both the record and the pair it came from. Both
 * functions combine settings of the private DEVMODE with state of the OEMPDEV block, and both
 * tables reuse one record and one block, setting the deciding fields again for each case.
 */
#include "core/devmode/sideoffsetselection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/gdi/wingdi.h"

namespace {

class SideOffsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = std::make_unique<PrivateDevmode>();
    std::memset(record_.get(), 0, sizeof(PrivateDevmode));
    pdev_ = std::make_unique<OEMPDEV>();
    std::memset(pdev_.get(), 0, sizeof(OEMPDEV));
    // Every pair of every record distinct: record r, pair p holds
    // x = 100 r + 10 p + 1 and y = -(100 r + 10 p + 2), at 7368 + 32 r + 8 p.
    for (size_t r = 0; r < 3; ++r) {
      for (size_t p = 0; p < 4; ++p) {
        // Record 2, pair 3 has base 230, so x = 231 and y = -232, stored at 7368 + 64 + 24 = 7456.
        const LONG base = static_cast<LONG>(100 * r + 10 * p);
        const LONG x = base + 1;
        const LONG y = -(base + 2);
        std::memcpy(record_->ab + 7368 + 32 * r + 8 * p, &x, 4);
        std::memcpy(record_->ab + 7368 + 32 * r + 8 * p + 4, &y, 4);
      }
    }
    pdev_->bManualDuplexDialogModal = TRUE;
    pdev_->dwManualDuplexPageOrder = 1;
  }

  SideOffsetSelection Select(BOOL rotate) {
    SideOffsetSelection out;
    // Fills the result with a non-zero pattern, so that a member the function leaves unwritten
    // shows up.
    std::memset(&out, 0xCC, sizeof out);
    VSelectSideOffsets(&out, rotate, pdev_.get(), record_.get());
    return out;
  }

  std::unique_ptr<PrivateDevmode> record_;
  std::unique_ptr<OEMPDEV> pdev_;
};

TEST_F(SideOffsetTest, NothingButZerosWhileManualDuplexIsOff) {
  const SideOffsetSelection out = Select(TRUE);
  const SideOffsetSelection zero{};
  // Compares the whole structure: the dialog flag and page order set in SetUp must not come
  // through either.
  EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
}

TEST_F(SideOffsetTest, PairOfEachRecordByFaceAndRotation) {
  // The pair is 2 for face up plus 1 for rotation. Face up means that 1896 is exactly 1 or that
  // 1920 is not 0: {0, 5, TRUE} gives 2 + 1 = 3, and so x = 131 in record 1.
  struct Case {
    DWORD faceUp1896;
    DWORD faceUp1920;
    BOOL rotate;
    size_t pair;  // record offset / 8
  } cases[] = {
      {0, 0, FALSE, 0}, {0, 0, TRUE, 1}, {1, 0, FALSE, 2}, {1, 0, TRUE, 3},
      {0, 5, FALSE, 2}, {0, 5, TRUE, 3}, {2, 0, FALSE, 0},  // 1896 counts only as 1
  };
  record_->SetDword(kPdmManualDuplex, 1);
  for (const Case& c : cases) {
    record_->SetDword(kPdmFaceUpSideOffsets, c.faceUp1896);
    record_->SetDword(kPdmFaceUpSideOffsetsToo, c.faceUp1920);
    const SideOffsetSelection out = Select(c.rotate);
    EXPECT_TRUE(out.bEnabled);
    EXPECT_TRUE(out.bDialogModal);
    EXPECT_EQ(out.dwPageOrder, 1u);
    for (size_t r = 0; r < 3; ++r) {
      const LONG base = static_cast<LONG>(100 * r + 10 * c.pair);
      EXPECT_EQ(out.aptOffsets[r].x, base + 1) << c.faceUp1896 << c.faceUp1920 << c.rotate;
      EXPECT_EQ(out.aptOffsets[r].y, -(base + 2));
    }
  }
}

TEST_F(SideOffsetTest, BlockManualDuplexAloneEnablesTheSelection) {
  record_->SetDword(kPdmManualDuplex, 2);  // only 1 counts in the record
  EXPECT_FALSE(Select(FALSE).bEnabled);
  // The record still holds 2, so the selection now rests on the block's flag alone.
  pdev_->bManualDuplexOn = TRUE;
  const SideOffsetSelection out = Select(FALSE);
  EXPECT_TRUE(out.bEnabled);
  EXPECT_EQ(out.aptOffsets[2].x, 201);
}

TEST(NupRotation, ByOrientationFlipAndPagesPerSheet) {
  // R holds for codes 2 and 4 among those listed. Landscape without flip-up follows R, so code 6
  // gives FALSE. Both cases with another orientation would give TRUE in portrait, which shows that
  // portrait is not the fallback.
  struct Case {
    WORD orientation;
    DWORD flip;
    LONG code;
    DWORD booklet;
    BOOL rotated;
  } cases[] = {
      // portrait: R with flip-up, not R without
      {DMORIENT_PORTRAIT, 1, 2, 0, TRUE},
      {DMORIENT_PORTRAIT, 1, 4, 0, TRUE},
      {DMORIENT_PORTRAIT, 1, 3, 0, FALSE},
      {DMORIENT_PORTRAIT, 0, 2, 0, FALSE},
      {DMORIENT_PORTRAIT, 0, 3, 0, TRUE},
      {DMORIENT_PORTRAIT, 0, 1, 0, TRUE},
      // landscape: the other way round
      {DMORIENT_LANDSCAPE, 1, 4, 0, FALSE},
      {DMORIENT_LANDSCAPE, 1, 5, 0, TRUE},
      {DMORIENT_LANDSCAPE, 0, 4, 0, TRUE},
      {DMORIENT_LANDSCAPE, 0, 6, 0, FALSE},
      // a two-page booklet never; a six-page one as usual
      {DMORIENT_LANDSCAPE, 0, 2, 1, FALSE},
      {DMORIENT_PORTRAIT, 1, 2, 1, FALSE},
      {DMORIENT_PORTRAIT, 1, 4, 1, TRUE},
      // other orientations
      {0, 0, 3, 0, FALSE},
      {3, 1, 2, 0, FALSE},
  };
  auto record = std::make_unique<PrivateDevmode>();
  auto pdev = std::make_unique<OEMPDEV>();
  std::memset(record.get(), 0, sizeof(PrivateDevmode));
  std::memset(pdev.get(), 0, sizeof(OEMPDEV));
  for (const Case& c : cases) {
    // The orientation is read from the block, while the other three settings come from the record.
    pdev->wManualDuplexOrientation = c.orientation;
    record->SetDword(kPdmFlipPagesUp, c.flip);
    record->SetLong(kPdmPagesPerSheetCode, c.code);
    record->SetDword(kPdmBooklet, c.booklet);
    EXPECT_EQ(BIsNupPageRotated(pdev.get(), record.get()), c.rotated)
        << c.orientation << " flip " << c.flip << " code " << c.code << " booklet " << c.booklet;
  }
  EXPECT_FALSE(BIsNupPageRotated(nullptr, record.get()));
  EXPECT_FALSE(BIsNupPageRotated(pdev.get(), nullptr));
}

}  // namespace
