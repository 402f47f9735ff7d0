/*
 * Covers the two halves of a duplex dialog item: reading a record number and a mode out of an
 * option text, and writing an x and y pair from a value text into the side offsets of a private
 * devmode. The tests run the halves separately, with the record and mode of the second half given
 * directly by the table. Both take an array of texts and an index into it.
 */
#include "core/common/duplexdialogitems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ParseCase {
  const char16_t* option;
  int record;
  const char16_t* mode;
};

TEST(ParseDuplexDialogItemTest, RecordNumberAndMode) {
  // Parts are separated by underscores and empty parts are skipped, so the doubled underscores in
  // the second row change nothing. A missing number part gives record 1, while a part that is no
  // number gives 0. The parser does not check the range, as -2 shows, and parts after the mode are
  // ignored.
  const ParseCase cases[] = {
      {u"Item_2_FACEUP-ROTATE", 2, u"FACEUP-ROTATE"},
      {u"__Item__3__faceup-norotate", 3, u"faceup-norotate"},
      {u"Item_1", 1, u""},
      {u"Item", 1, u""},
      {u"", 1, u""},
      {u"Item_x_FACEUP-ROTATE", 0, u"FACEUP-ROTATE"},
      {u"Item_-2_FACEUP-ROTATE", -2, u"FACEUP-ROTATE"},
      {u"Item_2_FACEUP-ROTATE_extra", 2, u"FACEUP-ROTATE"},
  };
  for (const ParseCase& c : cases) {
    std::u16string text = c.option;
    // The text sits at index 1 behind a null entry, so reading from the wrong index would show.
    WCHAR* options[] = {nullptr, text.data()};
    WCHAR mode[kDialogItemUnits];
    // The filler leaves no terminator in the buffer, so an empty mode has to be written by the
    // parser.
    std::memset(mode, 0x55, sizeof mode);
    EXPECT_EQ(ParseDuplexDialogItem(options, 1, mode), c.record) << text.size();
    EXPECT_EQ(std::u16string(mode), c.mode);
  }
}

TEST(ParseDuplexDialogItemTest, MissingAndLongTexts) {
  WCHAR mode[kDialogItemUnits] = {u'#'};
  WCHAR* none[] = {nullptr};
  // A null text gives record 0, unlike an empty text, which gives 1. The mode is still emptied.
  EXPECT_EQ(ParseDuplexDialogItem(none, 0, mode), 0);
  EXPECT_EQ(mode[0], 0);
  EXPECT_EQ(ParseDuplexDialogItem(nullptr, 0, mode), 0);

  // The text is read as its first 255 units: the mode is cut with it.
  std::u16string text = u"Item_3_" + std::u16string(400, u'M');
  WCHAR* options[] = {text.data()};
  EXPECT_EQ(ParseDuplexDialogItem(options, 0, mode), 3);
  // The prefix Item_3_ takes 7 of the 255 units, which leaves room for 248 of the 400 letters.
  EXPECT_EQ(std::u16string(mode), std::u16string(255 - 7, u'M'));
}

struct ApplyCase {
  const char* name;
  int record;
  const char16_t* mode;
  const char16_t* value;
  // Records count from 1 in the option but from 0 in the offsets, with four pairs to a record.
  // Record 2 with FACEUP-ROTATE, pair 3, gives 8 * 1 + 2 * 3 = 14.
  int changedX;  // index of the x DWORD among the 24 side offsets, -1: none
  LONG x, y;
};

class ApplyDuplexDialogItemOffsetsTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyDuplexDialogItemOffsetsTest, SetsOnePairOrNothing) {
  const ApplyCase& c = GetParam();
  auto record = std::make_unique<PrivateDevmode>();
  std::memset(record.get(), 0, sizeof(PrivateDevmode));
  // A known pattern in the offsets makes a stray write visible wherever it lands.
  record->Fill(kPdmSideOffsets, 0x5A5A5A5A);
  std::u16string value = c.value != nullptr ? c.value : u"";
  WCHAR* values[] = {nullptr, c.value != nullptr ? value.data() : nullptr};
  ApplyDuplexDialogItemOffsets(values, record.get(), 1, c.record, c.mode);
  for (int i = 0; i < 24; ++i) {
    DWORD expected = 0x5A5A5A5A;
    if (i == c.changedX) expected = static_cast<DWORD>(c.x);
    // Without the test for a negative index, a row that changes nothing (-1) would expect a new y
    // at DWORD 0.
    if (c.changedX >= 0 && i == c.changedX + 1) expected = static_cast<DWORD>(c.y);
    EXPECT_EQ(record->Dword(kPdmSideOffsets[i]), expected) << "side-offset DWORD " << i;
  }
}

// Pair m of record r has its x at DWORD 8 r + 2 m.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyDuplexDialogItemOffsetsTest,
    ::testing::Values(
        // Record 2, face up rotated: offset 7400 + 24.
        ApplyCase{"Record2FaceUpRotate", 2, u"FACEUP-ROTATE", u"a_120_b_-40", 14, 120, -40},
        ApplyCase{"LowerCaseMode", 1, u"faceup-norotate", u"a_7_b_8", 4, 7, 8},
        ApplyCase{"Record3FaceDown", 3, u"FACEDOWN-NOROTATE", u"a_30_b_31", 16, 30, 31},
        ApplyCase{"Record1FaceDownRotate", 1, u"FaceDown-Rotate", u"a_1_b_2_c_3", 2, 1, 2},
        ApplyCase{"Record0", 0, u"FACEUP-ROTATE", u"a_1_b_2", -1, 0, 0},
        ApplyCase{"Record4", 4, u"FACEUP-ROTATE", u"a_1_b_2", -1, 0, 0},
        ApplyCase{"UnknownMode", 1, u"SIDEWAYS", u"a_1_b_2", -1, 0, 0},
        ApplyCase{"EmptyMode", 1, u"", u"a_1_b_2", -1, 0, 0},
        ApplyCase{"ThreeParts", 1, u"FACEUP-ROTATE", u"a_1_b", -1, 0, 0},
        ApplyCase{"MissingValue", 1, u"FACEUP-ROTATE", nullptr, -1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
