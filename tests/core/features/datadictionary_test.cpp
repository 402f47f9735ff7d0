/*
 * Checks the text forms in which feature data is stored: single words against integer codes, one
 * photo record with its optional levels, a bracketed list of such records, and the printer values
 * the texts are read from. The first tests need no printer; they feed text to a parser, look at
 * the codes or fields it left, and often write the result back to compare the texts. The last
 * tests read through an open handle to the scene's printer and check where a value ends and which
 * error a failed read returns.
 */
#include "core/features/datadictionary.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/winerror.h"
#include "tests/core/features/featurescene.h"

namespace {

using Cantavel::MultiTypeString;
using DataDictionary::ImageAdjustment;
using featuretest::kPhotoDevice;
using featuretest::kPrinter;

// Copies the characters into a std::string, so that EXPECT_EQ compares contents instead of
// pointers and the result outlives a temporary MultiTypeString passed in.
std::string Narrow(const MultiTypeString& text) { return text.c_str(); }

// Matching is exact and case-sensitive, and each function has its own code for a word it does not
// know: -1 for true/false, 3 for device/host, 2 for enabled/disabled and for FaceUp/FaceDown, 10
// for levels. "invalid" is a known level with code 9, so it must not be confused with the 10 of an
// unknown or empty text.
TEST(DataDictionaryTest, WordsBecomeCodesExactlyAndBack) {
  struct Case {
    int (*from)(const MultiTypeString&);
    const char* text;
    int code;
  } cases[] = {
      {TrueFalseFromText, "true", 1},      {TrueFalseFromText, "1", 1},
      {TrueFalseFromText, "false", 0},     {TrueFalseFromText, "0", 0},
      {TrueFalseFromText, "True", -1},     {TrueFalseFromText, "yes", -1},
      {DeviceHostFromText, "device", 0},   {DeviceHostFromText, "host", 1},
      {DeviceHostFromText, "none", 2},     {DeviceHostFromText, "sideways", 3},
      {EnabledDisabledFromText, "enabled", 0}, {EnabledDisabledFromText, "disabled", 1},
      {EnabledDisabledFromText, "Enabled", 2}, {FaceUpDownFromText, "FaceUp", 0},
      {FaceUpDownFromText, "FaceDown", 1}, {FaceUpDownFromText, "faceup", 2},
      {AdjustmentLevelFromText, "disabled", 0}, {AdjustmentLevelFromText, "lower3", 1},
      {AdjustmentLevelFromText, "lower", 2}, {AdjustmentLevelFromText, "low", 3},
      {AdjustmentLevelFromText, "middle", 4}, {AdjustmentLevelFromText, "high", 5},
      {AdjustmentLevelFromText, "higher", 6}, {AdjustmentLevelFromText, "higher3", 7},
      {AdjustmentLevelFromText, "useDefaults", 8}, {AdjustmentLevelFromText, "invalid", 9},
      {AdjustmentLevelFromText, "", 10},   {AdjustmentLevelFromText, "High", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.from(MultiTypeString(c.text)), c.code);
    // Texts read from the printer data are wide.
    EXPECT_EQ(c.from(MultiTypeString(MultiTypeString(c.text).c_wstr())), c.code);
  }
}

// Writing is no strict inverse of parsing. "Enabled" parses to 2, and 2 writes an empty text, so
// an unknown word is lost on the way back. True/false differs: its unknown code -1 is written as
// "maybe", while 2 writes nothing.
TEST(DataDictionaryTest, CodesBecomeWordsAndUnknownCodesNothing) {
  struct Case {
    MultiTypeString (*to)(int);
    int code;
    const char* text;
  } cases[] = {
      {TrueFalseToText, -1, "maybe"},   {TrueFalseToText, 0, "false"},
      {TrueFalseToText, 1, "true"},     {TrueFalseToText, 2, ""},
      {DeviceHostToText, 0, "device"},  {DeviceHostToText, 2, "none"},
      {DeviceHostToText, 3, ""},        {EnabledDisabledToText, 1, "disabled"},
      {EnabledDisabledToText, 2, ""},   {FaceUpDownToText, 0, "FaceUp"},
      {FaceUpDownToText, -1, ""},       {AdjustmentLevelToText, 0, "disabled"},
      {AdjustmentLevelToText, 8, "useDefaults"}, {AdjustmentLevelToText, 9, "invalid"},
      {AdjustmentLevelToText, 10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Narrow(c.to(c.code)), c.text);
  }
}

TEST(DataDictionaryTest, OneBracketedRecordParsesToAUsableRecordAndBackToItsText) {
  const std::u16string text = std::u16string(u"[") + kPhotoDevice + u"]";
  ImageAdjustmentList list;
  ASSERT_TRUE(ParseImageAdjustmentList(MultiTypeString(text), list));
  ASSERT_EQ(list.Count(), 1u);
  // The iterator yields a stored pointer, hence the second dereference to reach the record.
  const ImageAdjustment& r = **list.begin();
  EXPECT_EQ(Narrow(r.name), "photo");
  EXPECT_EQ(r.hasSettings, 1);
  EXPECT_EQ(r.location, DataDictionary::kLocationDevice);
  // Levels are held as word codes here, not as device values: high is 5, middle 4, low 3, lower3 1
  // and useDefaults 8.
  EXPECT_EQ(r.levels.contrast, 5);
  EXPECT_EQ(r.levels.shadowDetail, 4);
  EXPECT_EQ(r.levels.sharpening, 3);
  EXPECT_EQ(r.levels.smoothing, 1);
  EXPECT_EQ(r.levels.keenEdge, 8);
  EXPECT_EQ(r.levels.redEye, 1);
  EXPECT_EQ(r.levels.petEye, 0);
  EXPECT_TRUE(IsImageAdjustmentUsable(r));
  // The writer puts the brackets back and must keep the order and spelling of the pairs, since the
  // whole text is compared.
  EXPECT_EQ(std::u16string(ImageAdjustmentListToText(list).c_wstr()), text);
}

// A record needs a name and a known location; the group of levels may be missing or empty. Bad
// levels do not refuse the record, they only leave hasSettings at 0 and the record unusable. With
// "RedEye:yes" the word parses to -1, so the levels are not all known, yet the record survives
// with location 0. "RedEye:1" is a known word and gives a usable record.
TEST(DataDictionaryTest, RecordShapes) {
  struct Case {
    const char* text;
    bool record;
    int location;
    bool hasSettings;
    bool usable;
  } cases[] = {
      {"photo(host)", true, 1, false, false},
      {"photo(none)()", true, 2, false, false},
      {"photo(sideways)", false, 0, false, false},
      {"(device)", false, 0, false, false},
      {"photo", false, 0, false, false},
      {"photo(device)(Contrast:high)(extra)(more)", false, 0, false, false},
      // No PetEye pair: the levels are not all known.
      {"photo(device)(Contrast:high ShadowDetail:middle Sharpening:low Smoothing:low "
       "KeenEdge:middle RedEye:true)",
       true, 0, false, false},
      {"photo(device)(Contrast:high ShadowDetail:middle Sharpening:low Smoothing:low "
       "KeenEdge:middle RedEye:1 PetEye:0)",
       true, 0, true, true},
      {"photo(device)(Contrast:high ShadowDetail:middle Sharpening:low Smoothing:low "
       "KeenEdge:middle RedEye:yes PetEye:false)",
       true, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto record = ParseImageAdjustment(MultiTypeString(c.text));
    ASSERT_EQ(record != nullptr, c.record);
    // A refused text gives a null record, so the checks below would dereference null.
    if (!record) continue;
    EXPECT_EQ(record->location, c.location);
    EXPECT_EQ(record->hasSettings != 0, c.hasSettings);
    // Any nonzero answer counts as usable, hence the comparison with FALSE instead of TRUE.
    EXPECT_EQ(IsImageAdjustmentUsable(*record) != FALSE, c.usable);
  }
}

// The writer adds an empty pair of brackets for missing levels, so "photo(host)" does not come
// back letter for letter. The longer form can be parsed again, as the "photo(none)()" case of
// RecordShapes shows.
TEST(DataDictionaryTest, ARecordWithoutSettingsWritesEmptyLevels) {
  const auto record = ParseImageAdjustment(MultiTypeString("photo(host)"));
  ASSERT_TRUE(record);
  EXPECT_EQ(Narrow(ImageAdjustmentToText(*record)), "photo(host)()");
  // Levels given but not all known are not written either.
  record->hasSettings = 1;
  // Only the contrast gets a known code. The writer therefore has to look at the levels
  // themselves; hasSettings being 1 is not enough to have them written.
  record->levels.contrast = 5;
  EXPECT_EQ(Narrow(ImageAdjustmentToText(*record)), "photo(host)()");
}

// The text is cut at colons and blanks alike and the pieces are taken in twos as key and value.
// Parsing succeeds only when the count is even and all seven levels end up known.
TEST(DataDictionaryTest, LevelPairs) {
  DataDictionary::AdjustmentLevels levels;
  EXPECT_FALSE(ParseAdjustmentLevels(MultiTypeString(""), levels));
  // An odd count of pieces, also one made by two neighbouring separators.
  EXPECT_FALSE(ParseAdjustmentLevels(MultiTypeString("Contrast:high ShadowDetail"), levels));
  // The seven pairs make 14 pieces, and the empty one between the two colons makes 15, so the text
  // is refused although every level is named.
  EXPECT_FALSE(ParseAdjustmentLevels(
      MultiTypeString("Contrast::high ShadowDetail:middle Sharpening:low Smoothing:low "
                      "KeenEdge:middle RedEye:true PetEye:false"),
      levels));
  // A later pair wins; an unknown key is skipped.
  ASSERT_TRUE(ParseAdjustmentLevels(
      MultiTypeString("Contrast:high Gloss:high ShadowDetail:middle Sharpening:low Smoothing:low "
                      "KeenEdge:middle RedEye:true PetEye:false Contrast:invalid"),
      levels));
  // Contrast is first set to 5 by "high" and then to 9 by the last pair. As 9 is a known level,
  // the parse still succeeds.
  EXPECT_EQ(levels.contrast, 9);
  // Nine pairs went in and seven come out: Gloss is gone, and Contrast is written once, in its
  // fixed first place.
  EXPECT_EQ(Narrow(AdjustmentLevelsToText(levels)),
            "Contrast:invalid ShadowDetail:middle Sharpening:low Smoothing:low KeenEdge:middle "
            "RedEye:true PetEye:false");
}

TEST(DataDictionaryTest, ListKeepsTheRecordsThatParseAndFindsTheLastOfAName) {
  ImageAdjustmentList list;
  // "sideways" is no location, so that record is dropped without failing the list: three of the
  // four remain.
  ASSERT_TRUE(ParseImageAdjustmentList(
      MultiTypeString("[photo(host)][photo(sideways)][graphics(none)][photo(device)]"), list));
  EXPECT_EQ(list.Count(), 3u);
  // Two records are named "photo", the first on the host and the second on the device. The device
  // one must be found, so order in the text matters.
  const ImageAdjustment* photo = FindImageAdjustment(list, MultiTypeString("photo"));
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->location, DataDictionary::kLocationDevice);
  EXPECT_EQ(FindImageAdjustment(list, MultiTypeString("Photo")), nullptr);
  // Both photo records are still written, in their original order; the preference for the last one
  // belongs to the search alone.
  EXPECT_EQ(Narrow(ImageAdjustmentListToText(list)), "[photo(host)()][graphics(none)()][photo(device)()]");
  // Parsing again empties the list first.
  ASSERT_TRUE(ParseImageAdjustmentList(MultiTypeString(""), list));
  EXPECT_TRUE(list.IsEmpty());
  // A text without any record still splits.
  EXPECT_TRUE(ParseImageAdjustmentList(MultiTypeString("[nothing]"), list));
  EXPECT_TRUE(list.IsEmpty());
}

TEST(DataDictionaryTest, RemoveUnlinksEveryEntryOfTheRecordAndClearsTheSlot) {
  ImageAdjustmentList list;
  ASSERT_TRUE(ParseImageAdjustmentList(MultiTypeString("[photo(host)][text(none)]"), list));
  ImageAdjustment* first = *list.begin();
  // Remove nulls the caller's pointer, so it is given a named variable, and the name of the
  // removed record can't be read through it afterwards.
  list.Remove(first);
  EXPECT_EQ(first, nullptr);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(Narrow((*list.begin())->name), "text");
}

class PrinterDataReadTest : public featuretest::FeatureScene {
 protected:
  void SetUp() override {
    // The base resets the spooler and adds the printer, which has to exist before it can be
    // opened.
    FeatureScene::SetUp();
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));
  }
  // The handle must be closed first, because the base TearDown expects a count of zero open
  // handles.
  void TearDown() override {
    ClosePrinter(printer_);
    FeatureScene::TearDown();
  }
  HANDLE printer_ = nullptr;
};

TEST_F(PrinterDataReadTest, WideValuesReadWithinTheirSizeAndTerminated) {
  MultiTypeString text("unchanged");
  // A null handle answers 0xFFFFFFFF, while a missing value passes on the spooler's error code.
  // Neither failure may touch the caller's text.
  EXPECT_EQ(GetPrinterDataExMultiTypeString(nullptr, u"X", text, featuretest::kJCTKey),
            0xFFFFFFFFu);
  EXPECT_EQ(GetPrinterDataExMultiTypeString(printer_, u"Missing", text, featuretest::kJCTKey),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Narrow(text), "unchanged");
  // Stored without a terminator, with an odd byte at the end.
  spooler_testing::SetPrinterData(kPrinter, featuretest::kJCTKey, u"Odd",
                                  TypedValue{REG_SZ, {'o', 0, 'n', 0, 'x'}});
  ASSERT_EQ(GetPrinterDataExMultiTypeString(printer_, u"Odd", text, featuretest::kJCTKey),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Five bytes hold two whole 16-bit characters and half of a third. The reader has to drop the
  // odd byte and end the text itself, which leaves "on".
  EXPECT_EQ(std::u16string(text.c_wstr()), u"on");
  SetXML(u"JPEGPassthrough", u"disabled");
  // This reader takes no key, finds the value under the XML data key itself, and answers true or
  // false instead of an error code.
  ASSERT_TRUE(ReadXMLDataValue(printer_, u"JPEGPassthrough", text));
  EXPECT_EQ(Narrow(text), "disabled");
  EXPECT_FALSE(ReadXMLDataValue(printer_, u"PNGPassthrough", text));
}

TEST_F(PrinterDataReadTest, AnsiValuesEndAtTheirFirstZeroOrTheirLastByte) {
  std::string text = "unchanged";
  // Stored without its closing zero: the nine characters must all be returned, and nothing beyond
  // them.
  spooler_testing::SetPrinterData(kPrinter, featuretest::kCacheKey, u"Bare",
                                  featuretest::AnsiValue("[JCT:1]on", false));
  ASSERT_EQ(GetPrinterDataExAnsiString(printer_, featuretest::kCacheKey, u"Bare", text),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(text, "[JCT:1]on");
  // The explicit length 5 keeps the inner zero and the "cd" behind it; built from the literal
  // alone, the string would end after "ab" and test nothing.
  spooler_testing::SetPrinterData(kPrinter, featuretest::kCacheKey, u"Inner",
                                  featuretest::AnsiValue(std::string("ab\0cd", 5)));
  ASSERT_EQ(GetPrinterDataExAnsiString(printer_, featuretest::kCacheKey, u"Inner", text),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(GetPrinterDataExAnsiString(printer_, featuretest::kCacheKey, u"Missing", text),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetPrinterDataExAnsiString(nullptr, featuretest::kCacheKey, u"Bare", text),
            0xFFFFFFFFu);
}

}  // namespace
