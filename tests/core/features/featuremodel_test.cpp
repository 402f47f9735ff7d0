/*
 * Runs feature models against a printer whose stored data each test prepares, and checks which
 * source a refresh accepted, the state it left for each source, and the resulting value and
 * support. A refresh tries the cached record, then the job capabilities, the XML data and last the
 * GPD source, and stops at the first that answers. Saving writes states and value as one ANSI
 * record, which a later model reads in place of the sources. The photo model follows the same
 * chain with a whole record instead of a word and turns its level codes into device numbers.
 */
#include "core/features/featuremodel.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/core/features/featurescene.h"

namespace {

using Cantavel::MultiTypeString;
using featuretest::AnsiValue;
using featuretest::kCacheKey;
using featuretest::kJCTKey;
using featuretest::kPhotoDevice;
using featuretest::kPrinter;
using featuretest::kXMLKey;

std::string Narrow(const MultiTypeString& text) { return text.c_str(); }

class FeatureModelTest : public featuretest::FeatureScene {};

TEST_F(FeatureModelTest, NoSourceKeepsTheDefaultAndAnswersFalse) {
  JPEGPassthroughFeatureModel model(kPrinter);
  EXPECT_FALSE(model.Refresh(false));
  EXPECT_FALSE(model.IsSupported());
  // Value and support are separate: without any source the feature is unsupported, yet it holds
  // its default word and counts as on.
  EXPECT_EQ(Narrow(model.GetValue()), "enabled");
  EXPECT_TRUE(model.IsOn());
  EXPECT_EQ(model.GetJCTState(), kSourceNothingUsable);
  EXPECT_EQ(model.GetDXMLState(), kSourceNothingUsable);
  EXPECT_EQ(model.GetGPDState(), kSourceNothingUsable);
  // The sources were asked in order: cache, job capabilities, XML data.
  const auto log = spooler_testing::DataReadLog();
  // Three reads for four places asked: the GPD state shows that this source was tried too, but it
  // leaves no entry in the log of printer data reads.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].key, kCacheKey);
  EXPECT_EQ(log[1].key, kJCTKey);
  EXPECT_EQ(log[2].key, kXMLKey);
}

// States are 1 for a usable word, 0 for asked without one, and -1 for not asked. Any stored word
// makes Refresh answer true, known or not. In the first row "maybe" stops the search at the job
// capabilities, so the "disabled" of the XML data is never seen and the default "enabled" stays,
// unsupported.
TEST_F(FeatureModelTest, StoredWordsOfTheSources) {
  struct Case {
    const char* what;
    const char16_t* jct;  // NULL: no value
    const char16_t* xml;
    bool answers;
    int jctState;
    int dxmlState;
    bool supported;
    const char* value;
  } cases[] = {
      // Another word ends the search but keeps the default.
      {"jct maybe", u"maybe", u"disabled", true, 0, -1, false, "enabled"},
      {"jct disabled", u"disabled", u"enabled", true, 1, -1, true, "disabled"},
      {"jct wrong case", u"Disabled", nullptr, true, 0, -1, false, "enabled"},
      {"xml only", nullptr, u"disabled", true, 0, 1, true, "disabled"},
      {"xml other word", nullptr, u"off", true, 0, 0, false, "enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Run again for each row to empty the spooler; otherwise values stored by an earlier row would
    // still answer in rows that leave a source out.
    SetUp();
    if (c.jct != nullptr) SetJCT(u"JPEGPassthrough", c.jct);
    if (c.xml != nullptr) SetXML(u"JPEGPassthrough", c.xml);
    JPEGPassthroughFeatureModel model(kPrinter);
    EXPECT_EQ(model.Refresh(false), c.answers);
    EXPECT_EQ(model.GetJCTState(), c.jctState);
    EXPECT_EQ(model.GetDXMLState(), c.dxmlState);
    // Every row stores a word in one of the two earlier sources, so the search never gets as far
    // as the GPD.
    EXPECT_EQ(model.GetGPDState(), kSourceNotAsked);
    EXPECT_EQ(model.IsSupported(), c.supported);
    EXPECT_EQ(Narrow(model.GetValue()), c.value);
  }
}

TEST_F(FeatureModelTest, TransparencyOnTheDeviceFromTheXMLData) {
  SetXML(u"PNGTransparency", u"device");
  PNGTransparencyFeatureModel model(kPrinter);
  EXPECT_FALSE(model.IsOn());  // default "host"
  ASSERT_TRUE(model.Refresh(false));
  EXPECT_EQ(model.GetDXMLState(), kSourceValueFound);
  EXPECT_TRUE(model.IsOn());
  // The words for on and off belong to the model: here "device" means on, where the passthrough
  // models use "enabled".
  EXPECT_EQ(Narrow(model.OnOffText(true)), "device");
  EXPECT_EQ(Narrow(model.OnOffText(false)), "host");
}

TEST_F(FeatureModelTest, ACachedRecordAnswersWithoutAskingTheOtherSources) {
  // The cached word contradicts the job capabilities on purpose, so the value alone already tells
  // which of the two was used.
  SetCache(u"JPEGPassthrough", "[JCT:1][GPD:0][DXML:-1]disabled");
  SetJCT(u"JPEGPassthrough", u"enabled");
  JPEGPassthroughFeatureModel model(kPrinter);
  ASSERT_TRUE(model.Refresh(false));
  EXPECT_EQ(model.GetJCTState(), 1);
  EXPECT_EQ(model.GetGPDState(), 0);
  EXPECT_EQ(model.GetDXMLState(), -1);
  // Support is worked out from the states restored from the tags, here JCT:1, without asking a
  // source again.
  EXPECT_TRUE(model.IsSupported());
  EXPECT_EQ(ReadsOf(kJCTKey, u"JPEGPassthrough"), 0u);
  // The device reported "disabled": it stays off.
  EXPECT_EQ(Narrow(model.GetValue()), "disabled");
  EXPECT_FALSE(model.IsOn());
}

// The record itself is accepted in every row, since its tags are complete. Only the word after
// them is checked, exactly: a capital letter or a trailing blank is enough to fall back to the
// default "enabled".
TEST_F(FeatureModelTest, ACachedValueIsTakenOnlyWhenItIsOneOfTheModelsWords) {
  struct Case {
    const char* value;
    const char* taken;
  } cases[] = {
      {"disabled", "disabled"}, {"enabled", "enabled"}, {"Disabled", "enabled"},
      {"maybe", "enabled"},     {"", "enabled"},        {"disabled ", "enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SetUp();
    SetCache(u"PNGPassthrough", std::string("[JCT:0][GPD:0][DXML:1]") + c.value);
    PNGPassthroughFeatureModel model(kPrinter);
    ASSERT_TRUE(model.Refresh(false));
    EXPECT_EQ(Narrow(model.GetValue()), c.taken);
  }
}

TEST_F(FeatureModelTest, ACachedRecordWithoutAJCTTagIsNotUsed) {
  SetCache(u"JPEGPassthrough", "[GPD:0][DXML:1]disabled");
  JPEGPassthroughFeatureModel model(kPrinter);
  EXPECT_FALSE(model.Refresh(false));
  // The search went on to the job capabilities, which hold nothing here. The "disabled" of the
  // refused record must not leak into the value.
  EXPECT_EQ(ReadsOf(kJCTKey, u"JPEGPassthrough"), 1u);
  EXPECT_EQ(Narrow(model.GetValue()), "enabled");
}

// The DXML tag is missing, so parsing fails after two good tags. All three states must then read
// as not asked, and the value must still be the default, as if the text had never been looked at.
TEST_F(FeatureModelTest, APartlyParsedRecordLeavesNoStaleState) {
  JPEGPassthroughFeatureModel model(kPrinter);
  EXPECT_FALSE(model.ParseCacheText(MultiTypeString("[JCT:1][GPD:1]disabled")));
  EXPECT_EQ(model.GetJCTState(), kSourceNotAsked);
  EXPECT_EQ(model.GetGPDState(), kSourceNotAsked);
  EXPECT_EQ(model.GetDXMLState(), kSourceNotAsked);
  EXPECT_EQ(Narrow(model.GetValue()), "enabled");

  // Through the whole chain: the job capabilities answer "maybe", and the
  // GPD state of the broken record must not make the feature supported.
  SetCache(u"JPEGPassthrough", "[JCT:1][GPD:1]disabled");
  SetJCT(u"JPEGPassthrough", u"maybe");
  ASSERT_TRUE(model.Refresh(true));
  EXPECT_EQ(model.GetJCTState(), kSourceNothingUsable);
  // "maybe" ends the search before the GPD is reached, so nothing later would overwrite a 1 left
  // behind by the broken record.
  EXPECT_EQ(model.GetGPDState(), kSourceNotAsked);
  EXPECT_FALSE(model.IsSupported());
}

// The tags may stand in any order with other text between them. A state out of range, such as
// JCT:2, refuses the whole text and leaves all three at -1, even where the other tags are good.
TEST_F(FeatureModelTest, TagsOfEveryState) {
  struct Case {
    const char* text;
    bool parses;
    int jct, gpd, dxml;
  } cases[] = {
      {"[JCT:-1][GPD:-1][DXML:-1]", true, -1, -1, -1},
      {"[DXML:0]x[GPD:1][JCT:0]", true, 0, 1, 0},
      {"[JCT:2][GPD:0][DXML:0]", false, -1, -1, -1},
      {"", false, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JPEGPassthroughFeatureModel model(kPrinter);
    EXPECT_EQ(model.ParseCacheText(MultiTypeString(c.text)), c.parses);
    EXPECT_EQ(model.GetJCTState(), c.jct);
    EXPECT_EQ(model.GetGPDState(), c.gpd);
    EXPECT_EQ(model.GetDXMLState(), c.dxml);
  }
  // A state outside -1..1 writes no tag.
  JPEGPassthroughFeatureModel model(kPrinter);
  model.SetJCTState(1);
  model.SetGPDState(5);
  // The 5 drops the GPD tag altogether, while DXML is still at its initial -1, which is in range
  // and therefore written.
  EXPECT_EQ(Narrow(model.BuildCacheText()), "[JCT:1][DXML:-1]enabled");
}

TEST_F(FeatureModelTest, SaveWritesTheRecordsAnsiBytesAndTheirTerminator) {
  JPEGPassthroughFeatureModel model(kPrinter);
  model.SetJCTState(1);
  model.SetGPDState(0);
  ASSERT_TRUE(model.SaveOwn());
  // SaveOwn stores under the feature's own name. AnsiValue appends the zero byte, so this
  // comparison also demands that the terminator is part of the stored data.
  EXPECT_EQ(spooler_testing::PrinterData(kPrinter, kCacheKey, u"JPEGPassthrough"),
            AnsiValue("[JCT:1][GPD:0][DXML:-1]enabled"));
  const auto log = spooler_testing::OpenLog();
  ASSERT_EQ(log.size(), 1u);
  // Saving asks for full access when it opens the printer, which is why denying the administer
  // right alone makes the next save fail.
  EXPECT_EQ(log[0].access, PRINTER_ALL_ACCESS);
  // Without full access, or without the printer, nothing is written.
  spooler_testing::DenyAccess(kPrinter, PRINTER_ACCESS_ADMINISTER);
  EXPECT_FALSE(model.Save(u"Other"));
  EXPECT_FALSE(spooler_testing::PrinterData(kPrinter, kCacheKey, u"Other"));
  JPEGPassthroughFeatureModel elsewhere(u"No Such Printer");
  EXPECT_FALSE(elsewhere.SaveOwn());
}

TEST_F(FeatureModelTest, ACacheRoundTripIsByteIdentical) {
  SetJCT(u"JPEGPassthrough", u"disabled");
  SetXML(u"ImageAdjustments", std::u16string(u"[") + kPhotoDevice + u"]");
  {
    // These models live only inside the block, so nothing they hold in memory can reach the models
    // built after it.
    JPEGPassthroughFeatureModel first(kPrinter);
    ASSERT_TRUE(first.Refresh(false));
    ASSERT_TRUE(first.SaveOwn());
    PhotoImageAdjustmentFeatureModel photo(kPrinter);
    ASSERT_TRUE(photo.Refresh(false));
    ASSERT_TRUE(photo.SaveOwn());
  }
  // The sources are gone; only the cache answers now.
  spooler_testing::SetPrinterData(kPrinter, kJCTKey, u"JPEGPassthrough", typedvalue::Text(u"x"));
  spooler_testing::SetPrinterData(kPrinter, kXMLKey, u"ImageAdjustments", typedvalue::Text(u"x"));
  JPEGPassthroughFeatureModel again(kPrinter);
  ASSERT_TRUE(again.Refresh(false));
  // A second name keeps the first record intact, so that the two can be compared byte for byte.
  ASSERT_TRUE(again.Save(u"Copy"));
  EXPECT_EQ(spooler_testing::PrinterData(kPrinter, kCacheKey, u"Copy"),
            spooler_testing::PrinterData(kPrinter, kCacheKey, u"JPEGPassthrough"));
  EXPECT_EQ(spooler_testing::PrinterData(kPrinter, kCacheKey, u"Copy"),
            AnsiValue("[JCT:1][GPD:-1][DXML:-1]disabled"));
  // Counted before the photo model is built, because the first photo model has already read this
  // value; an unchanged count shows that the cache alone answered.
  const size_t xmlReads = ReadsOf(kXMLKey, u"ImageAdjustments");
  PhotoImageAdjustmentFeatureModel photo(kPrinter);
  ASSERT_TRUE(photo.Refresh(false));
  EXPECT_EQ(ReadsOf(kXMLKey, u"ImageAdjustments"), xmlReads);
  ASSERT_TRUE(photo.Save(u"PhotoCopy"));
  EXPECT_EQ(spooler_testing::PrinterData(kPrinter, kCacheKey, u"PhotoCopy"),
            spooler_testing::PrinterData(kPrinter, kCacheKey, u"ImageAdjustments"));
  EXPECT_TRUE(photo.HasVividraSettings());
  // The level survives as its word in the cached text: "high" parses to code 5, which becomes the
  // device value 1.
  EXPECT_EQ(photo.GetContrast(), 1);
}

TEST_F(FeatureModelTest, RefreshAsksOnceUnlessForced) {
  SetJCT(u"JPEGPassthrough", u"maybe");
  JPEGPassthroughFeatureModel model(kPrinter);
  ASSERT_TRUE(model.Refresh(false));
  const size_t reads = spooler_testing::DataReadLog().size();
  // The repeated call gives the remembered answer, true, and the log does not grow. A value
  // changed in the spooler meanwhile is therefore noticed only by a forced refresh.
  EXPECT_TRUE(model.Refresh(false));
  EXPECT_EQ(spooler_testing::DataReadLog().size(), reads);
  SetJCT(u"JPEGPassthrough", u"disabled");
  ASSERT_TRUE(model.Refresh(true));
  EXPECT_GT(spooler_testing::DataReadLog().size(), reads);
  EXPECT_FALSE(model.IsOn());
}

// The job capabilities say "enabled" in every row, so only the model name and the automatic
// configuration decide. An unsupported Tonalis also counts as off, unlike JPEG passthrough, which
// keeps its default of on without support.
TEST_F(FeatureModelTest, TonalisIsSupportedOnlyForAMakersModelWithAutomaticConfiguration) {
  struct Case {
    const char* what;
    const char16_t* model;  // NULL: none
    bool autoConfigDisabled;
    bool supported;
  } cases[] = {
      {"maker", u"QV Color 500", false, true},
      {"other maker", u"Other Color 500", false, false},
      {"no model", nullptr, false, false},
      {"auto config off", u"QV Color 500", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SetJCT(u"Tonalis", u"enabled");
    if (c.model != nullptr) SetMakerModel(c.model);
    if (c.autoConfigDisabled) {
      spooler_testing::SetPrinterData(kPrinter, u"DMCDriverData\\Physical", u"PRINT_AUTO_CONFIG",
                                      typedvalue::Text(u"Disabled"));
    }
    TonalisFeatureModel model(kPrinter);
    ASSERT_TRUE(model.Refresh(false));
    EXPECT_EQ(model.IsSupported(), c.supported);
    EXPECT_EQ(model.IsOn(), c.supported);
  }
}

// An option, when present, outranks the stored word in both directions. Its text is compared
// exactly: "ON" switches on over a stored "disabled", whereas "on" is not recognised as on and
// switches off a stored "enabled".
TEST_F(FeatureModelTest, TonalisOptionOfTheManagedPrinterDecides) {
  struct Case {
    const char16_t* option;  // NULL: none
    const char16_t* stored;
    bool on;
  } cases[] = {
      {nullptr, u"enabled", true}, {nullptr, u"disabled", false}, {u"ON", u"disabled", true},
      {u"on", u"enabled", false},  {u"OFF", u"enabled", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    SetUp();
    // Without a maker's model Tonalis would be unsupported and hence off in every row, whatever
    // the option says.
    SetMakerModel();
    SetJCT(u"Tonalis", c.stored);
    if (c.option != nullptr) SetTonalisOption(c.option);
    TonalisFeatureModel model(kPrinter);
    ASSERT_TRUE(model.Refresh(false));
    EXPECT_EQ(model.IsOn(), c.on);
  }
}

TEST_F(FeatureModelTest, PhotoModelWithoutASourceKeepsAnEmptyRecord) {
  PhotoImageAdjustmentFeatureModel model(kPrinter);
  EXPECT_FALSE(model.Refresh(false));
  EXPECT_FALSE(model.HasVividraSettings());
  EXPECT_EQ(model.GetColorSpaceConversionLocation(), DataDictionary::kLocationNotRecognised);
  // 100 stands for a level that is unknown or "invalid", so the number alone does not tell these
  // two apart.
  EXPECT_EQ(model.GetContrast(), 100);
  EXPECT_FALSE(model.IsRedEyeOn());
}

TEST_F(FeatureModelTest, PhotoModelTakesTheUsablePhotoRecordOfTheJobCapabilities) {
  SetJCT(u"ImageAdjustments", std::u16string(u"[photo(host)(Contrast:lower ShadowDetail:higher "
                                             u"Sharpening:disabled Smoothing:higher3 "
                                             u"KeenEdge:invalid RedEye:false PetEye:true)]"));
  PhotoImageAdjustmentFeatureModel model(kPrinter);
  ASSERT_TRUE(model.Refresh(false));
  EXPECT_EQ(model.GetJCTState(), kSourceValueFound);
  EXPECT_TRUE(model.IsSupported());
  EXPECT_EQ(model.GetColorSpaceConversionLocation(), DataDictionary::kLocationHost);
  // Each word passes through its code: lower is 2 and gives -2, higher 6 gives 2, disabled 0 gives
  // -99, higher3 7 gives 3, and invalid 9 gives 100.
  EXPECT_EQ(model.GetContrast(), -2);
  EXPECT_EQ(model.GetShadowDetail(), 2);
  EXPECT_EQ(model.GetSharpening(), -99);
  EXPECT_EQ(model.GetSmoothing(), 3);
  EXPECT_EQ(model.GetKeenEdge(), 100);
  EXPECT_FALSE(model.IsRedEyeOn());
  // The value is the single record without the square brackets that surround it in the list.
  EXPECT_EQ(Narrow(model.GetValue()),
            "photo(host)(Contrast:lower ShadowDetail:higher Sharpening:disabled "
            "Smoothing:higher3 KeenEdge:invalid RedEye:false PetEye:true)");
}

TEST_F(FeatureModelTest, PhotoModelAsksTheXMLDataWhenTheJobCapabilitiesHaveNoUsablePhoto) {
  // This record parses but has no levels, so it is not usable and the search goes on. A word model
  // differs: there any stored word ends the search.
  SetJCT(u"ImageAdjustments", u"[photo(host)]");
  SetXML(u"ImageAdjustments", std::u16string(u"[") + kPhotoDevice + u"]");
  PhotoImageAdjustmentFeatureModel model(kPrinter);
  ASSERT_TRUE(model.Refresh(false));
  EXPECT_EQ(model.GetJCTState(), kSourceNothingUsable);
  EXPECT_EQ(model.GetDXMLState(), kSourceValueFound);
  EXPECT_EQ(model.GetColorSpaceConversionLocation(), DataDictionary::kLocationDevice);
  EXPECT_TRUE(model.IsRedEyeOn());
}

// With the contrast alone the levels are not all known, so the XML record is refused. The GPD is
// asked after it and has nothing either, which is why Refresh ends with false.
TEST_F(FeatureModelTest, PhotoModelWithAnUnusableXMLRecordAsksOn) {
  SetXML(u"ImageAdjustments", u"[photo(device)(Contrast:high)]");
  PhotoImageAdjustmentFeatureModel model(kPrinter);
  EXPECT_FALSE(model.Refresh(false));
  EXPECT_EQ(model.GetDXMLState(), kSourceNothingUsable);
  EXPECT_EQ(model.GetGPDState(), kSourceNothingUsable);
  EXPECT_FALSE(model.HasVividraSettings());
}

// Codes 1 to 7 map to the code minus 4, so "middle" (4) lies at 0. The ends are special: 0 gives
// -99 and 8 gives 99. Code 9 and codes outside the table, negative ones included, give 100.
TEST(LevelFromCodeTest, EveryCodeHasItsDeviceValue) {
  const struct {
    int code;
    LONG value;
  } cases[] = {{0, -99}, {1, -3}, {2, -2}, {3, -1}, {4, 0},    {5, 1},   {6, 2},
               {7, 3},   {8, 99}, {9, 100}, {10, 100}, {-1, 100}, {1000, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(PhotoImageAdjustmentFeatureModel::LevelFromCode(c.code), c.value);
  }
}

}  // namespace
