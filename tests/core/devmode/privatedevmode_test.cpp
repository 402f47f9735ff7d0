/*
 * Pins the byte layout of the 13984-byte PrivateDevmode record and the behaviour of its bounded
 * accessors. The layout tests expand a hand-written table of offsets, widths and kinds, then look
 * each row up in kPrivateDevmodeLayout, so the two descriptions must agree; a second list ties
 * named field constants to literal offsets. The record tests start from a freshly zeroed record,
 * write through the setters and inspect the raw bytes in ab or the neighbouring fields, which is
 * how an overrun would show. The remaining tests cover the helpers that interpret stored values:
 * version word, pages-per-sheet code and extent by version.
 */
#include "core/devmode/privatedevmode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wstr.h"

namespace {

// The record's fields as the format defines them, written out here apart
// from the code's layout table: offset, width in bytes, kind (D DWORDs,
// W WORD, F FLOAT, T UTF-16 text, A ANSI text, B bytes).
struct FormatRow {
  // Counted in bytes from the start of the record.
  size_t offset;
  // Covers the whole run, not one element: {136, 48, 'D'} stands for twelve consecutive DWORDs.
  size_t width;
  char kind;
};

// Rows must stay in ascending order and touch each other, since the layout test walks them once
// and compares each offset with the end of the row before. The one jump allowed here is from 9848,
// the end of the row at 9812, to 13448; FormatRows fills it.
const FormatRow kFormat[] = {
    // header
    {0, 4, 'D'},
    {4, 4, 'D'},
    {8, 4, 'D'},
    {12, 4, 'D'},
    {16, 4, 'D'},
    {20, 4, 'D'},
    {24, 4, 'D'},
    {28, 4, 'D'},
    {32, 4, 'D'},
    {36, 4, 'D'},
    {40, 4, 'D'},
    {44, 4, 'D'},
    // page
    {48, 2, 'W'},
    {50, 2, 'W'},
    {52, 2, 'W'},
    {54, 2, 'W'},
    {56, 2, 'W'},
    {58, 2, 'W'},
    {60, 2, 'W'},
    {62, 2, 'B'},
    {64, 4, 'D'},
    {68, 4, 'D'},
    {72, 32, 'B'},
    {104, 4, 'D'},
    {108, 2, 'W'},
    {110, 2, 'W'},
    {112, 2, 'W'},
    {114, 2, 'B'},
    {116, 12, 'D'},
    // output options
    {128, 4, 'D'},
    {132, 4, 'D'},
    {136, 48, 'D'},
    {184, 4, 'D'},
    {188, 8, 'D'},
    {196, 4, 'D'},
    {200, 4, 'D'},
    {204, 4, 'D'},
    {208, 4, 'D'},
    {212, 28, 'D'},
    {240, 4, 'D'},
    {244, 4, 'B'},
    // watermark and resizing
    {248, 512, 'T'},
    {760, 512, 'T'},
    {1272, 512, 'T'},
    {1784, 4, 'D'},
    {1788, 4, 'D'},
    {1792, 4, 'D'},
    {1796, 4, 'D'},
    {1800, 4, 'D'},
    {1804, 4, 'D'},
    {1808, 4, 'D'},
    {1812, 4, 'D'},
    {1816, 4, 'D'},
    {1820, 4, 'D'},
    {1824, 4, 'D'},
    {1828, 4, 'D'},
    {1832, 4, 'D'},
    {1836, 4, 'D'},
    {1840, 4, 'D'},
    {1844, 4, 'D'},
    {1848, 4, 'D'},
    {1852, 4, 'D'},
    {1856, 4, 'F'},
    {1860, 4, 'D'},
    {1864, 4, 'D'},
    // layout
    {1868, 20, 'D'},
    {1888, 4, 'D'},
    {1892, 4, 'D'},
    {1896, 4, 'D'},
    {1900, 4, 'D'},
    {1904, 4, 'D'},
    {1908, 8, 'D'},
    {1916, 4, 'D'},
    {1920, 4, 'D'},
    {1924, 4, 'D'},
    // job storage
    {1928, 4, 'D'},
    {1932, 4, 'D'},
    {1936, 4, 'D'},
    {1940, 4, 'D'},
    {1944, 514, 'T'},
    {2458, 514, 'T'},
    {2972, 4, 'D'},
    {2976, 4, 'D'},
    {2980, 20, 'D'},
    {3000, 4, 'D'},
    {3004, 20, 'D'},
    {3024, 4, 'D'},
    {3028, 12, 'D'},
    {3040, 4, 'D'},
    {3044, 8, 'D'},
    {3052, 4, 'D'},
    {3056, 4, 'D'},
    {3060, 4, 'D'},
    {3064, 4, 'D'},
    {3068, 4, 'D'},
    {3072, 4, 'D'},
    {3076, 4, 'D'},
    {3080, 4, 'D'},
    {3084, 4, 'D'},
    // paper source and media
    {3088, 8, 'D'},
    {3096, 4, 'D'},
    {3100, 8, 'D'},
    {3108, 4, 'D'},
    {3112, 4, 'D'},
    {3116, 8, 'D'},
    {3124, 8, 'D'},
    {3132, 8, 'D'},
    {3140, 4, 'D'},
    {3144, 4, 'D'},
    {3148, 8, 'D'},
    {3156, 8, 'D'},
    {3164, 8, 'D'},
    {3172, 512, 'T'},
    {3684, 4, 'B'},
    {3688, 8, 'D'},
    {3696, 128, 'T'},
    {3824, 128, 'T'},
    {3952, 128, 'T'},
    {4080, 128, 'T'},
    {4208, 128, 'T'},
    {4336, 128, 'T'},
    {4464, 128, 'T'},
    {4592, 128, 'T'},
    {4720, 4, 'D'},
    {4724, 4, 'D'},
    {4728, 4, 'F'},
    // source/media and texts
    {4732, 4, 'D'},
    {4736, 4, 'D'},
    {4740, 8, 'D'},
    {4748, 512, 'T'},
    {5260, 70, 'T'},
    {5330, 70, 'T'},
    {5400, 70, 'T'},
    {5470, 70, 'T'},
    {5540, 70, 'T'},
    {5610, 2, 'B'},
    // option text
    {5612, 4, 'D'},
    {5616, 512, 'T'},
    {6128, 4, 'D'},
    {6132, 40, 'D'},
    {6172, 4, 'D'},
    {6176, 4, 'D'},
    // identity texts
    {6180, 64, 'T'},
    {6244, 64, 'T'},
    {6308, 64, 'T'},
    {6372, 160, 'T'},
    {6532, 160, 'T'},
    {6692, 512, 'B'},
    {7204, 164, 'T'},
    // side offsets
    {7368, 96, 'D'},
    // header fields kept with the application data
    {7464, 4, 'D'},
    {7468, 4, 'D'},
    {7472, 15, 'A'},
    {7487, 1, 'B'},
    // layout, per-entry values; paper source, further pairs
    {7488, 100, 'D'},
    {7588, 32, 'D'},
    {7620, 16, 'D'},
    {7636, 8, 'D'},
    {7644, 4, 'D'},
    {7648, 4, 'D'},
    {7652, 4, 'D'},
    {7656, 522, 'T'},
    {8178, 512, 'T'},
    {8690, 512, 'T'},
    {9202, 2, 'B'},
    {9204, 4, 'D'},
    {9208, 2, 'B'},
    {9210, 2, 'W'},
    {9212, 4, 'D'},
    {9216, 4, 'D'},
    {9220, 512, 'T'},
    // convert-API, tagged pair, image shift
    {9732, 16, 'D'},
    {9748, 16, 'B'},
    {9764, 16, 'B'},
    {9780, 16, 'B'},
    {9796, 16, 'D'},
    {9812, 36, 'D'},
    // entry table: filled in below
    // processing adjustment and the tail
    {13448, 4, 'D'},
    {13452, 4, 'F'},
    {13456, 4, 'F'},
    {13460, 4, 'D'},
    {13464, 512, 'T'},
    {13976, 4, 'D'},
    {13980, 4, 'D'},
};

// Returns kFormat with the 30 entry-table records spliced in. Each record takes 120 bytes, so 30
// of them cover 3600 bytes and close the range from 9848 to 13448 exactly.
std::vector<FormatRow> FormatRows() {
  std::vector<FormatRow> rows;
  for (const FormatRow& r : kFormat) {
    // The row at 13448 marks the splice point, so the entries are pushed before it to keep
    // ascending order. If that row's offset changes, this test must change with it, or the entries
    // are never added and the gap check fails.
    if (r.offset == 13448) {
      for (size_t k = 0; k < 30; ++k) {
        // Each entry is 50 UTF-16 units of text followed by five DWORDs. For the last one, k = 29,
        // the text starts at 13328 and the values at 13428, ending at 13448.
        rows.push_back({9848 + 120 * k, 100, 'T'});
        rows.push_back({9848 + 120 * k + 100, 20, 'D'});
      }
    }
    rows.push_back(r);
  }
  return rows;
}

// Translates a table letter into the layout's own kind. 'B' has no case of its own and reaches
// Bytes through the default, as would any unknown letter.
PdmKind KindOf(char c) {
  switch (c) {
    case 'D':
      return PdmKind::Dword;
    case 'W':
      return PdmKind::Word;
    case 'F':
      return PdmKind::Float;
    case 'T':
      return PdmKind::Text;
    case 'A':
      return PdmKind::AnsiText;
    default:
      return PdmKind::Bytes;
  }
}

// Finds the entry whose half-open byte range contains the offset, not just one that starts there,
// because a scalar row may begin in the middle of a wider layout entry. Returns null when no entry
// covers the offset.
const PdmLayoutEntry* LayoutEntryAt(size_t offset) {
  for (const PdmLayoutEntry& e : kPrivateDevmodeLayout) {
    // Widening to size_t before adding keeps the end of the range from being computed in the
    // entry's own, possibly narrower, type.
    if (offset >= e.offset && offset < size_t{e.offset} + e.width) return &e;
  }
  return nullptr;
}

TEST(PrivateDevmodeLayout, EveryFieldOfTheFormatIsLaidOutAtItsOffsetAndWidth) {
  const std::vector<FormatRow> rows = FormatRows();
  size_t next = 0;
  for (const FormatRow& r : rows) {
    // Each row must start where the previous one ended: the row at 60 is 2 wide, so the next must
    // start at 62. A break here stops the test, because the comparisons that follow would rest on
    // a faulty table.
    ASSERT_EQ(r.offset, next) << "the format table itself has a gap or overlap";
    next = r.offset + r.width;
    const PdmLayoutEntry* e = LayoutEntryAt(r.offset);
    // Fatal rather than EXPECT, since the checks below dereference the entry.
    ASSERT_NE(e, nullptr) << r.offset;
    EXPECT_EQ(e->kind, KindOf(r.kind)) << r.offset << " " << e->name;
    // The row lies within one entry; texts, ANSI texts and blocks are that
    // entry exactly, scalar runs are whole elements of it.
    EXPECT_LE(r.offset + r.width, size_t{e->offset} + e->width) << r.offset;
    if (r.kind == 'T' || r.kind == 'A' || r.kind == 'B') {
      EXPECT_EQ(e->offset, r.offset);
      EXPECT_EQ(e->width, r.width) << r.offset << " " << e->name;
    } else {
      const size_t element = r.kind == 'W' ? 2 : 4;
      // A scalar row may start partway into its entry, but only on an element boundary, so the
      // distance from the entry's start must divide by 2 for WORDs and by 4 for DWORDs and FLOATs.
      EXPECT_EQ((r.offset - e->offset) % element, 0u) << r.offset;
      EXPECT_EQ(r.width % element, 0u) << r.offset;
    }
  }
  // With gaps ruled out row by row, the end of the last row, 13980 + 4, is the total size.
  // Comparing sizeof with the same number shows that the compiler adds no padding.
  EXPECT_EQ(next, 13984u);
  EXPECT_EQ(sizeof(PrivateDevmode), 13984u);
}

TEST(PrivateDevmodeLayout, NamedFieldsSitWhereTheirReadersLookForThem) {
  struct Named {
    const char* name;
    // Comes from the field constant under test, while the expected value is a literal, so a
    // shifted constant cannot hide by moving both sides. Several literals lie inside a run: rotate
    // 180 at 1876 is the third DWORD of the row at 1868.
    size_t offset;
    size_t expected;
  } named[] = {
      {"print-processor kind", kPdmPrintProcessorKind.offset, 24},
      {"spool mode", kPdmSpoolMode.offset, 36},
      {"PDL type", kPdmPDLType.offset, 20},
      {"copies", kPdmCopies.offset, 54},
      {"colour", kPdmColor.offset, 60},
      {"paper size", kPdmPaperSize.offset, 108},
      {"grey output", kPdmGreyOutput.offset, 184},
      {"colour-enhancement override", kPdmTonalisOverride.offset, 240},
      {"watermark text", kPdmWatermarkText.offset, 760},
      {"watermark dot pattern", kPdmWatermarkDotPattern.offset, 1796},
      {"watermark on pages", kPdmWatermarkOnPages.offset, 1824},
      {"resize scale", kPdmResizeScale.offset, 1840},
      {"selected pages", kPdmWatermarkSelectedPages.offset, 1852},
      {"user name into watermark", kPdmWatermarkUserName.offset, 1864},
      {"rotate 180", kPdmRotate180.offset, 1876},
      {"booklet", kPdmBooklet.offset, 1888},
      {"pages-per-sheet code", kPdmPagesPerSheetCode.offset, 1892},
      {"flip pages up", kPdmFlipPagesUp.offset, 1900},
      {"manual duplex", kPdmManualDuplex.offset, 1904},
      {"manual-duplex fallback", kPdmManualDuplexFallback.offset, 1924},
      {"job storage installed", kPdmJobStorageInstalled.offset, 1928},
      {"job-storage user name", kPdmJobStorageUserName.offset, 1944},
      {"job name", kPdmJobName.offset, 2458},
      {"job-storage mode", kPdmJobStorageMode.offset, 2972},
      {"names fixed", kPdmNamesFixedByUser.offset, 3052},
      {"job type code", kPdmJobTypeCode.offset, 3076},
      {"print server", kPdmPrintServer.offset, 3084},
      {"first source", kPdmSource1.offset, 3088},
      {"first media", kPdmMedia1.offset, 3092},
      {"fourth source", kPdmSource4.offset, 3132},
      {"maximum resolution", kPdmMaxResolutionIndex.offset, 3140},
      {"region flag", kPdmRegionFlag.offset, 4720},
      {"separator page", kPdmSeparatorPage.offset, 4732},
      {"separator user name", kPdmSeparatorUserName.offset, 4748},
      {"file description", kPdmFileDescription.offset, 6180},
      {"account id", kPdmAccountId.offset, 6244},
      {"TrueType mode", kPdmTrueTypeMode.offset, 7464},
      {"application name", kPdmAppName.offset, 7472},
      {"application flags", kPdmAppFlags.offset, 7644},
      {"page-size clamp", kPdmPageSizeClamp.offset, 7648},
      {"RAW spooling", kPdmRawSpoolingFlag.offset, 7652},
      {"application path", kPdmAppPath.offset, 7656},
      {"user name", kPdmUserName.offset, 8178},
      {"user domain", kPdmUserDomain.offset, 8690},
      {"front vertical shift", kPdmFrontVerticalShift.offset, 9832},
      {"back horizontal shift", kPdmBackHorizontalShift.offset, 9844},
      {"adjustment unit", kPdmAdjustmentUnit.offset, 13448},
      {"PJL insertion", kPdmPJLInsertionName.offset, 13464},
      {"force own print processor", kPdmForceOwnPrintProcessor.offset, 13976},
      {"hybrid path", kPdmHybridPath.offset, 13980},
      {"side offset record 2 FACEUP-ROTATE x", PdmSideOffsetX(1, kFaceUpRotate).offset, 7424},
      {"side offset record 3 FACEDOWN-ROTATE y", PdmSideOffsetY(2, kFaceDownRotate).offset, 7444},
      {"entry 30 text", PdmEntryTable::Text(29).offset, 13328},
      {"entry 1 source", PdmEntryTable::Value(0, PdmEntryTable::kSource).offset, 9952},
  };
  // The labels of indexed items count from one but the arguments count from zero, so entry 30 is
  // Text(29): 9848 + 120 * 29 = 13328. The source value of entry 1 is the second DWORD after its
  // 100 bytes of text: 9848 + 100 + 4 = 9952.
  for (const Named& n : named) EXPECT_EQ(n.offset, n.expected) << n.name;
  // Text sizes are in UTF-16 units including the terminator, half the byte width in the format
  // table: 522 / 2 = 261 and 514 / 2 = 257. ANSI sizes are in bytes.
  EXPECT_EQ(kPdmAppPath.units, 261u);
  EXPECT_EQ(kPdmJobName.units, 257u);
  EXPECT_EQ(kPdmAppName.bytes, 15u);
  // Array elements are checked at their last index, which also proves the stride: 5260 + 4 * 70 =
  // 5540, and below 3696 + 7 * 128 = 4592.
  EXPECT_EQ(kPdmShortTexts[4].offset, 5540u);
  EXPECT_EQ(kPdmPaperSourceTexts[7].offset, 4592u);
}

// Gives each test its own zeroed record. Tests rely on the zeros, for instance when they expect
// the field after a cut text to be still empty.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = std::make_unique<PrivateDevmode>();
    std::memset(record_.get(), 0, sizeof(PrivateDevmode));
  }
  std::unique_ptr<PrivateDevmode> record_;
};

TEST_F(RecordTest, ScalarsAreStoredLittleEndianAtTheirOffsets) {
  record_->SetDword(kPdmSpoolMode, 0x11223344);
  // A negative value shows that the signed setter keeps the bit pattern: -2 is 0xFFFFFFFE, stored
  // as FE FF FF FF.
  record_->SetLong(kPdmTonalisOverride, -2);
  record_->SetWord(kPdmDuplex, 0xA1B2);
  record_->SetFloat(kPdmWatermarkFactor, 1.0f);
  const BYTE* b = record_->ab;
  EXPECT_EQ(std::vector<BYTE>(b + 36, b + 40), (std::vector<BYTE>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(std::vector<BYTE>(b + 240, b + 244), (std::vector<BYTE>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<BYTE>(b + 50, b + 52), (std::vector<BYTE>{0xB2, 0xA1}));
  // 1.0f is 0x3F800000 in IEEE single precision, so the low zero bytes come first.
  EXPECT_EQ(std::vector<BYTE>(b + 1856, b + 1860), (std::vector<BYTE>{0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(record_->Long(kPdmTonalisOverride), -2);
  // The word has its top bit set, so the signed reader must return -24142 rather than 41394.
  EXPECT_EQ(record_->Short(kPdmDuplex), static_cast<SHORT>(0xA1B2));
}

TEST_F(RecordTest, TextCopiesAreCutAndTerminatedWithinTheField) {
  // 40 units into the 32-unit file description: 31 units and the NUL, and
  // the account identifier that follows is untouched.
  record_->SetText(kPdmAccountId, u"next");
  const std::u16string longText(40, u'x');
  EXPECT_EQ(record_->SetText(kPdmFileDescription, longText.c_str()), 31u);
  EXPECT_EQ(wstr::Length(record_->Text(kPdmFileDescription), 32), 31u);
  EXPECT_EQ(record_->Text(kPdmFileDescription)[31], 0);
  EXPECT_EQ(std::u16string(record_->Text(kPdmAccountId)), u"next");

  // A bound smaller than the field cuts earlier; one larger than the field
  // is held to the field.
  EXPECT_EQ(record_->SetText(kPdmAppPath, longText.c_str(), 10), 9u);
  EXPECT_EQ(std::u16string(record_->Text(kPdmAppPath)), std::u16string(9, u'x'));
  const std::u16string path(300, u'p');
  // The field holds 261 units, so of the 300 offered 260 are kept and the last unit becomes the
  // terminator, whatever larger bound the caller passes.
  EXPECT_EQ(record_->SetText(kPdmAppPath, path.c_str(), 1000), 260u);
  EXPECT_EQ(record_->Text(kPdmAppPath)[260], 0);
  EXPECT_EQ(record_->Text(kPdmUserName)[0], 0);  // the next field

  // The source is read no further than its own bound.
  EXPECT_EQ(record_->SetText(kPdmJobName, longText.c_str(), SIZE_MAX, 5), 5u);
}

TEST_F(RecordTest, AnsiTextIsCutToFourteenBytes) {
  // The name occupies bytes 7472 to 7486, so 7487 is the first byte behind it; a nonzero marker
  // there reveals a terminator written one byte too far.
  record_->ab[7487] = 0x5A;
  EXPECT_EQ(record_->SetAnsiText(kPdmAppName, "averyverylongname.exe"), 14u);
  EXPECT_EQ(std::string(record_->AnsiText(kPdmAppName)), "averyverylongn");
  EXPECT_EQ(record_->ab[7487], 0x5A);
  // A null source empties the field instead of leaving the earlier name in place.
  EXPECT_EQ(record_->SetAnsiText(kPdmAppName, nullptr), 0u);
  EXPECT_EQ(record_->AnsiText(kPdmAppName)[0], 0);
}

// A UTF-8 text is cut before a character that does not fit whole.
TEST_F(RecordTest, Utf8TextIsCutAtACharacterBoundary) {
  struct Case {
    const char* text;
    const char* kept;
    BOOL truncated;
  };
  const Case cases[] = {
      {"OUTLOOK.EXE", "OUTLOOK.EXE", FALSE},
      {"averyverylongn", "averyverylongn", FALSE},
      {"averyverylongname.exe", "averyverylongn", TRUE},
      {"abcdefghijklm\xc3\xa9.exe", "abcdefghijklm", TRUE},        // two-byte letter at 13
      {"abcdefghijkl\xc3\xa9.exe", "abcdefghijkl\xc3\xa9", TRUE},  // ends at byte 14
      {"abcdefghijk\xe2\x82\xac\xe2\x82\xac", "abcdefghijk\xe2\x82\xac", TRUE},
      {"abcdefghijkl\xf0\x9f\x98\x80", "abcdefghijkl", TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Filling the field with a nonzero byte first makes any position the setter leaves unwritten
    // visible to the loop below.
    std::memset(record_->ab + 7472, 0x5A, 15);
    // Starts as neither TRUE nor FALSE, so the comparison also proves that the flag is set when
    // nothing was cut.
    BOOL truncated = 2;
    EXPECT_EQ(record_->SetUtf8Text(kPdmAppName, c.text, SIZE_MAX, &truncated), std::strlen(c.kept));
    EXPECT_EQ(std::string(record_->AnsiText(kPdmAppName)), c.kept);
    EXPECT_EQ(truncated, c.truncated);
    // No byte of a cut character is left behind the terminator.
    const size_t written = std::min<size_t>(std::strlen(c.text), 14);
    for (size_t i = std::strlen(c.kept); i <= written; ++i)
      EXPECT_EQ(record_->ab[7472 + i], 0) << i;
  }
}

TEST_F(RecordTest, IndexPastAnArrayReadsZeroAndWritesNothing) {
  // A snapshot of the record, compared after the out-of-range writes, catches a stray write
  // anywhere and not only next to the array.
  const std::vector<BYTE> before(record_->ab, record_->ab + kPrivateDevmodeSize);
  record_->SetDword(kPdmOutputOptions[29], 0xFFFFFFFF);
  record_->SetDword(PdmEntryTable::Value(30, 0), 1);
  // An entry has five values, so index 5 is already outside. Plain address arithmetic would give
  // 9968, the start of the next entry's text, which is why the value index needs its own check
  // besides the entry index.
  record_->SetDword(PdmEntryTable::Value(0, 5), 1);
  EXPECT_EQ(record_->SetText(PdmEntryTable::Text(30), u"x"), 0u);
  EXPECT_EQ(record_->Text(kPdmShortTexts[5]), nullptr);
  EXPECT_EQ(std::vector<BYTE>(record_->ab, record_->ab + kPrivateDevmodeSize), before);
  // The last valid element, to show that the bound is not one too tight: 7368 + 23 * 4 = 7460,
  // read back below through a descriptor built from the raw offset.
  record_->SetDword(kPdmSideOffsets[23], 7);
  EXPECT_EQ(record_->Dword(kPdmSideOffsets[24]), 0u);
  EXPECT_EQ(record_->Dword(PdmDword{7460}), 7u);
}

// Cases sit on both sides of the limit: U+007F still counts as ASCII, U+0080 does not.
TEST_F(RecordTest, NonAsciiTestLooksAtTheWatermarkTextUpToItsEnd) {
  struct Case {
    std::u16string text;
    BOOL expected;
  } cases[] = {
      {u"CONFIDENTIAL", FALSE}, {u"", FALSE},      {u"caf\u00E9", TRUE},
      {u"\u007F", FALSE},       {u"\u0080", TRUE}, {u"\u65E5\u672C", TRUE},
  };
  for (const Case& c : cases) {
    record_->ClearText(kPdmWatermarkText);
    record_->SetText(kPdmWatermarkText, c.text.c_str());
    EXPECT_EQ(BHasNonAsciiText(record_.get()), c.expected);
  }
  // A unit after the terminator does not count, nor does the next field
  // behind a text that fills all 256 units.
  record_->ClearText(kPdmWatermarkText);
  // Written through the raw pointer because SetText would end the text itself. Unit 1 stays zero
  // from the clear, so the text is just one letter and the unit at index 2 lies beyond its end.
  record_->Text(kPdmWatermarkText)[0] = u'a';
  record_->Text(kPdmWatermarkText)[2] = 0xE9;
  EXPECT_FALSE(BHasNonAsciiText(record_.get()));
  // Leaves the field without a terminator, so the scan has to stop at the field's 256 units; going
  // one further would meet the 0xE9 placed at the start of the next field.
  for (size_t i = 0; i < 256; ++i) record_->Text(kPdmWatermarkText)[i] = u'a';
  record_->Text(kPdmWatermarkFaceName)[0] = 0xE9;
  EXPECT_FALSE(BHasNonAsciiText(record_.get()));
  EXPECT_FALSE(BHasNonAsciiText(nullptr));
}

TEST_F(RecordTest, VersionWordNeedsARecordAndAnOutput) {
  // A preset value shows that a failed call leaves the output alone.
  DWORD version = 7;
  EXPECT_FALSE(BGetPrivateDevmodeVersion(nullptr, &version));
  EXPECT_EQ(version, 7u);
  EXPECT_FALSE(BGetPrivateDevmodeVersion(record_.get(), nullptr));
  record_->SetDword(kPdmVersion, 0x10017);
  EXPECT_TRUE(BGetPrivateDevmodeVersion(record_.get(), &version));
  EXPECT_EQ(version, 0x10017u);
}

// Codes 6 and 7 both mean 16 pages. Codes outside the table, here 8 and -1, fall back to one page
// per sheet, so the result is nonzero for each case listed.
TEST(PrivateDevmodeLayout, PagesPerSheetCodes) {
  const std::pair<LONG, DWORD> cases[] = {{0, 1}, {1, 1},  {2, 2},  {3, 4}, {4, 6},
                                          {5, 9}, {6, 16}, {7, 16}, {8, 1}, {-1, 1}};
  for (const auto& [code, pages] : cases) EXPECT_EQ(PagesPerSheetFromCode(code), pages) << code;
}

// The size depends on the version word: 0x10014 has its own extent, 0x10015 and 0x10016 share one,
// as do 0x10017 and 0x10018. The versions tested outside that range, lower or higher, get the full
// 13984 bytes. The shorter extents all end before 13976, so the last two DWORDs of the record lie
// beyond them.
TEST(PrivateDevmodeLayout, ExtentsOfTheStoredLayouts) {
  EXPECT_EQ(PrivateDevmodeExtent(0x10014), 13840u);
  EXPECT_EQ(PrivateDevmodeExtent(0x10015), 13848u);
  EXPECT_EQ(PrivateDevmodeExtent(0x10016), 13848u);
  EXPECT_EQ(PrivateDevmodeExtent(0x10017), 13856u);
  EXPECT_EQ(PrivateDevmodeExtent(0x10018), 13856u);
  EXPECT_EQ(PrivateDevmodeExtent(0x10019), 13984u);
  EXPECT_EQ(PrivateDevmodeExtent(0x10013), 13984u);
  EXPECT_EQ(PrivateDevmodeExtent(0x2001A), 13984u);
}

}  // namespace
