/*
 * Checks how the driver's own block is found behind a device object, either directly or through a
 * wrapper, by the signature in its first word. BCheckOEMPDEV judges only what the device object
 * points to, while ResolveOEMPDEV also follows a wrapper and checks the block behind it. The last
 * two tests pin the order of the keyword and hook tables, since callers work with positions in
 * them.
 */
#include "core/xlrender/oempdev.h"

#include <gtest/gtest.h>

#include <cstring>

#include "shared/memory/memory.h"

namespace {

// Plain words stand in place of a real block, so a test can put any value where the signature is
// expected.
struct RawBlock {
  DWORD words[4];
};

TEST(OEMPDEV, CheckAcceptsBothSignaturesOnly) {
  struct Case {
    DWORD first;
    BOOL ok;
    BOOL wrapped;
  } cases[] = {
      {OEMPDEV_SIGNATURE, TRUE, FALSE},
      {OEMPDEV_WRAPPER_SIGNATURE, TRUE, TRUE},
      {0, FALSE, FALSE},
      {0xDDEEEEFF, FALSE, FALSE},
      {0xFFEEEEDE, FALSE, FALSE},
  };
  for (const Case& c : cases) {
    RawBlock raw{{c.first, 0x1234, 0xDEAD, 0xBEEF}};
    DEVOBJ devobj{};
    devobj.pdevOEM = &raw;
    // The value 7 is neither TRUE nor FALSE, so the comparison below shows that the flag is
    // written in the failing cases too.
    BOOL wrapped = 7;
    EXPECT_EQ(BCheckOEMPDEV(&devobj, &wrapped), c.ok) << std::hex << c.first;
    EXPECT_EQ(wrapped, c.wrapped) << std::hex << c.first;
  }
}

TEST(OEMPDEV, CheckFailsWithoutDeviceObjectOrBlock) {
  BOOL wrapped = 1;
  EXPECT_FALSE(BCheckOEMPDEV(nullptr, &wrapped));
  EXPECT_EQ(wrapped, FALSE);
  DEVOBJ devobj{};
  wrapped = 1;
  EXPECT_FALSE(BCheckOEMPDEV(&devobj, &wrapped));
  EXPECT_EQ(wrapped, FALSE);
}

TEST(OEMPDEV, WrapperPassesCheckWhateverItPointsTo) {
  // The wrapper points to nothing and still passes, so a passed check does not promise a usable
  // block; for that the caller needs ResolveOEMPDEV.
  OEMPDEV_WRAPPER wrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, nullptr};
  DEVOBJ devobj{};
  devobj.pdevOEM = &wrapper;
  BOOL wrapped = FALSE;
  EXPECT_TRUE(BCheckOEMPDEV(&devobj, &wrapped));
  EXPECT_TRUE(wrapped);
}

class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block_ = static_cast<OEMPDEV*>(ZeroFillBlock(TrackedMalloc(sizeof(OEMPDEV)), sizeof(OEMPDEV)));
    ASSERT_NE(block_, nullptr);
    // The zeroed block becomes acceptable only through this signature. The fixture owns it, and
    // the wrappers in the tests merely point to it.
    block_->dwSignature = OEMPDEV_SIGNATURE;
  }
  void TearDown() override { FreeAndNull(&block_); }
  OEMPDEV* block_ = nullptr;
};

TEST_F(ResolveTest, DirectBlock) {
  DEVOBJ devobj{};
  devobj.pdevOEM = block_;
  // The flag starts with the opposite of the expected answer, here and in the wrapper test.
  BOOL wrapped = TRUE;
  EXPECT_EQ(ResolveOEMPDEV(&devobj, &wrapped), block_);
  EXPECT_FALSE(wrapped);
}

TEST_F(ResolveTest, WrapperLeadsToTheRealBlock) {
  OEMPDEV_WRAPPER wrapper{OEMPDEV_WRAPPER_SIGNATURE, 42, block_};
  DEVOBJ devobj{};
  devobj.pdevOEM = &wrapper;
  BOOL wrapped = FALSE;
  EXPECT_EQ(ResolveOEMPDEV(&devobj, &wrapped), block_);
  EXPECT_TRUE(wrapped);
}

TEST_F(ResolveTest, WrapperToNothingOrToGarbageGivesNoBlock) {
  RawBlock garbage{{0x11111111, 0, 0, 0}};
  OEMPDEV_WRAPPER toNull{OEMPDEV_WRAPPER_SIGNATURE, 0, nullptr};
  OEMPDEV_WRAPPER toGarbage{OEMPDEV_WRAPPER_SIGNATURE, 0, reinterpret_cast<OEMPDEV*>(&garbage)};
  // A wrapper around a wrapper is refused as well: only one step is followed, and the target must
  // carry the signature of a real block.
  OEMPDEV_WRAPPER toWrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, reinterpret_cast<OEMPDEV*>(&toNull)};
  for (OEMPDEV_WRAPPER* w : {&toNull, &toGarbage, &toWrapper}) {
    DEVOBJ devobj{};
    devobj.pdevOEM = w;
    EXPECT_EQ(ResolveOEMPDEV(&devobj), nullptr);
  }
}

TEST(OEMPDEV, KeywordTablesKeepTheirOrder) {
  // The number passed is the table's length, and the result is the position, with case ignored. An
  // unknown or null keyword gives -1, which must not be used as an index.
  EXPECT_EQ(FindKeywordIndex(kJobAccountingKeywords, 6, "QVJOBACCT_JOBACNT_GROUPNAME"), 5);
  EXPECT_EQ(FindKeywordIndex(kJobAccountingKeywords, 6, "qvjobacct_timestamp"), 2);
  EXPECT_EQ(FindKeywordIndex(kPJLEncodingKeywords, 5, "utf8subset"), 4);
  EXPECT_EQ(FindKeywordIndex(kPJLEncodingKeywords, 5, "UTF8"), 1);
  EXPECT_EQ(FindKeywordIndex(kPosterKeywords, 4, "POSTER_5"), 3);
  EXPECT_EQ(FindKeywordIndex(kPosterKeywords, 4, "POSTER_6"), -1);
  EXPECT_EQ(FindKeywordIndex(kPosterKeywords, 4, nullptr), -1);
}

TEST(OEMPDEV, HookTableFollowsTheSlotOrder) {
  // Every row: its slot and the DDI index of its entry point.
  struct Row {
    HookSlot slot;
    ULONG ddiIndex;
  } const rows[] = {
      {kHookCopyBits, 19},        {kHookBitBlt, 18},          {kHookStretchBlt, 20},
      {kHookStretchBltROP, 69},   {kHookTransparentBlt, 74},  {kHookAlphaBlend, 71},
      {kHookGradientFill, 68},    {kHookTextOut, 23},         {kHookStartPage, 33},
      {kHookSendPage, 32},        {kHookEscape, 24},          {kHookStartDoc, 35},
      {kHookEndDoc, 34},          {kHookNextBand, 58},        {kHookStartBanding, 57},
      {kHookPlgBlt, 70},          {kHookLineTo, 31},          {kHookStrokePath, 14},
      {kHookFillPath, 15},        {kHookStrokeAndFillPath, 16}, {kHookQueryDeviceSupport, 76},
      {kHookPaint, 17},           {kHookRealizeBrush, 12},
  };
  // A hook added to the enumeration without a row here stops the build.
  static_assert(sizeof rows / sizeof rows[0] == kHookCount);
  for (size_t row = 0; row < kHookCount; ++row) {
    // The slot's value must equal its row, because the table is indexed by slot; two swapped
    // entries would send a hook to the wrong DDI function.
    EXPECT_EQ(static_cast<size_t>(rows[row].slot), row) << "row " << row;
    EXPECT_EQ(kHookDdiIndex[row], rows[row].ddiIndex) << "row " << row;
  }
  // Every DDI index appears once.
  for (size_t i = 0; i < kHookCount; ++i)
    for (size_t j = i + 1; j < kHookCount; ++j) EXPECT_NE(kHookDdiIndex[i], kHookDdiIndex[j]);
}

}  // namespace
