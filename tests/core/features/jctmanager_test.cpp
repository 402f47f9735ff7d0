/*
 * Stores feature strings for a printer, builds a manager from them and checks which features come
 * out and in what state. SetJCT has to run before CreateJCTManager, because the stored values are
 * read while the manager is made. GetFeature then answers a feature by name, or null if it did not
 * load, and the tests cast it to its concrete class to look inside. One test applies defaults to
 * features directly, with no manager, and the last one follows how the printer handle is opened
 * and closed.
 */
#include "core/features/jctmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/features/featurescene.h"

namespace {

using Cantavel::MultiTypeString;
using featuretest::kPhotoDevice;
using featuretest::kPrinter;

const char* const kFeatureNames[] = {
    "MediaSize",        "MediaType",           "Tonalis",
    "JPEGArtifactReduction", "JPEGPassthrough", "PNGPassthrough",
    "PNGTransparency",  "ImageAdjustments",    "ImageIdentification",
    "OutputBinOrientation", "DuplexOrientation",
};

// A null feature and a feature of another class both give an empty list, since dynamic_cast
// answers null for either.
std::vector<std::string> Options(const JCTFeature* feature) {
  std::vector<std::string> out;
  const auto* options = dynamic_cast<const JCTOptionsFeature*>(feature);
  if (options == nullptr) return out;
  std::vector<MultiTypeString> list;
  options->GetOptions(list);
  for (const auto& o : list) out.emplace_back(o.c_str());
  return out;
}

class JCTManagerTest : public featuretest::FeatureScene {};

TEST_F(JCTManagerTest, OnlyTheStoredFeaturesLoad) {
  SetJCT(u"ImageAdjustments", std::u16string(u"[") + kPhotoDevice + u"]");
  const auto manager = CreateJCTManager(kPrinter);
  ASSERT_TRUE(manager);
  for (const char* name : kFeatureNames) {
    SCOPED_TRACE(name);
    // Comparing two booleans checks both directions at once: the stored feature must be there and
    // the other ten must be null.
    EXPECT_EQ(manager->GetFeature(name) != nullptr, std::string(name) == "ImageAdjustments");
  }
  const auto* adjustments =
      dynamic_cast<const JCTImageAdjustments*>(manager->GetFeature("ImageAdjustments"));
  ASSERT_NE(adjustments, nullptr);
  ASSERT_NE(adjustments->Find("photo"), nullptr);
  EXPECT_TRUE(IsImageAdjustmentUsable(*adjustments->Find("photo")));
  EXPECT_EQ(manager->GetFeature("NeverRegistered"), nullptr);
}

TEST_F(JCTManagerTest, NoStoredValueGivesNoManager) {
  // No manager comes back, yet the values were read: the log holds 11 reads, one for each name in
  // kFeatureNames.
  EXPECT_FALSE(CreateJCTManager(kPrinter));
  // Every feature was asked once.
  EXPECT_EQ(spooler_testing::DataReadLog().size(), 11u);
}

TEST_F(JCTManagerTest, APrinterThatCannotBeOpenedStillLoadsAnEmptyAdjustmentList) {
  // An unopened printer differs from an opened one without values: here a manager does come back,
  // holding an adjustment list with no entries.
  const auto manager = CreateJCTManager(u"No Such Printer");
  ASSERT_TRUE(manager);
  const auto* adjustments =
      dynamic_cast<const JCTImageAdjustments*>(manager->GetFeature("ImageAdjustments"));
  ASSERT_NE(adjustments, nullptr);
  EXPECT_TRUE(adjustments->GetList().IsEmpty());
  EXPECT_EQ(manager->GetFeature("JPEGPassthrough"), nullptr);
}

TEST_F(JCTManagerTest, WordFeaturesTakeAnyTextAndTellTheirState) {
  SetJCT(u"JPEGPassthrough", u"maybe");
  SetJCT(u"PNGPassthrough", u"disabled");
  SetJCT(u"PNGTransparency", u"device");
  SetJCT(u"Tonalis", u"");
  const auto manager = CreateJCTManager(kPrinter);
  ASSERT_TRUE(manager);
  struct Case {
    const char* name;
    bool loaded;
    const char* value;
    // 0 stands for "disabled", 1 for "device", and -1 for a word that is neither on nor off, such
    // as "maybe".
    int state;
  } cases[] = {
      {"JPEGPassthrough", true, "maybe", -1},
      {"PNGPassthrough", true, "disabled", 0},
      {"PNGTransparency", true, "device", 1},
      {"Tonalis", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* feature = dynamic_cast<const JCTBooleanFeature*>(manager->GetFeature(c.name));
    ASSERT_EQ(feature != nullptr, c.loaded);
    // The Tonalis row stops here: its empty text did not load, so its value and state columns are
    // never compared.
    if (feature == nullptr) continue;
    EXPECT_EQ(std::string(feature->GetValue().c_str()), c.value);
    EXPECT_EQ(feature->GetState(), c.state);
    MultiTypeString text;
    EXPECT_TRUE(feature->ToText(text));
    EXPECT_EQ(std::string(text.c_str()), c.value);
  }
}

TEST_F(JCTManagerTest, OptionListsSplitAndGainTheirRequiredOptions) {
  // "auto" is missing from the stored list and is added behind the stored options, so "plain"
  // stays first and is what GetValue answers.
  SetJCT(u"MediaType", u"plain;heavy");
  SetJCT(u"MediaSize", u"iso_a4_210x297mm;");
  const auto manager = CreateJCTManager(kPrinter);
  ASSERT_TRUE(manager);
  EXPECT_EQ(Options(manager->GetFeature("MediaType")),
            (std::vector<std::string>{"plain", "heavy", "auto"}));
  EXPECT_EQ(std::string(
                dynamic_cast<JCTOptionsFeature*>(manager->GetFeature("MediaType"))->GetValue().c_str()),
            "plain");
  // A trailing separator gives no empty last option.
  EXPECT_EQ(Options(manager->GetFeature("MediaSize")),
            (std::vector<std::string>{"iso_a4_210x297mm", "na_letter_8.5x11in"}));
}

TEST_F(JCTManagerTest, AnEmptyOptionListDoesNotLoad) {
  SetJCT(u"MediaSize", u"");
  // The same empty text loads as an adjustment list but not as an option list. This feature also
  // keeps the manager from being null, so MediaSize can be asked for.
  SetJCT(u"ImageAdjustments", u"");
  const auto manager = CreateJCTManager(kPrinter);
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->GetFeature("MediaSize"), nullptr);
  EXPECT_NE(manager->GetFeature("ImageAdjustments"), nullptr);
}

TEST_F(JCTManagerTest, DefaultsOfTheFeatures) {
  JCTMediaType mediaType;
  mediaType.ApplyDefaults();
  EXPECT_EQ(Options(&mediaType).size(), 30u);
  MultiTypeString text;
  ASSERT_TRUE(mediaType.ToText(text));
  // The first three names with their separators are 5 + 6 + 15 = 26 characters; the last two make
  // 5 + 1 + 10 = 16.
  EXPECT_EQ(std::string(text.c_str()).substr(0, 26), "auto;plain;generic_QVMatte");
  EXPECT_EQ(std::string(text.c_str()).substr(std::string(text.c_str()).size() - 16),
            "color;toughPaper");
  JCTMediaSize mediaSize;
  mediaSize.ApplyDefaults();
  const auto sizes = Options(&mediaSize);
  ASSERT_EQ(sizes.size(), 24u);
  EXPECT_EQ(sizes.front(), "na_letter_8.5x11in");
  EXPECT_EQ(sizes.back(), "custom");
  JCTOutputBinOrientation bin;
  bin.ApplyDefaults();
  EXPECT_TRUE(bin.HasValue());
  EXPECT_EQ(bin.GetState(), 0);
  JCTJPEGPassthrough jpeg;
  jpeg.ApplyDefaults();
  EXPECT_FALSE(jpeg.HasValue());
  JCTImageAdjustments adjustments;
  adjustments.ApplyDefaults();
  EXPECT_TRUE(adjustments.HasValue());
  ASSERT_TRUE(adjustments.ToText(text));
  // An adjustment list has a value even when its text is empty. ToText also replaces what the
  // string held, here the long media type list from above.
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(JCTManagerTest, RefusedFullAccessOpensOnceWithDefaultAccessAndClosesIt) {
  SetJCT(u"JPEGPassthrough", u"enabled");
  SetJCT(u"PNGPassthrough", u"disabled");
  // PRINTER_ALL_ACCESS includes the administer right, so denying that right makes the first open
  // fail and forces the second one.
  spooler_testing::DenyAccess(kPrinter, PRINTER_ACCESS_ADMINISTER);
  {
    const auto manager = CreateJCTManager(kPrinter);
    ASSERT_TRUE(manager);
    EXPECT_NE(manager->GetFeature("JPEGPassthrough"), nullptr);
    EXPECT_NE(manager->GetFeature("PNGPassthrough"), nullptr);
    // Both features were read through one handle, which stays open as long as the manager lives.
    // The inner scope ends the manager before the closes are counted.
    EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 1u);
  }
  const auto log = spooler_testing::OpenLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].access, PRINTER_ALL_ACCESS);
  EXPECT_FALSE(log[0].opened);
  EXPECT_EQ(log[1].access, PRINTER_ACCESS_USE);
  EXPECT_TRUE(log[1].opened);
  EXPECT_EQ(spooler_testing::ClosePrinterCount(), 1u);
}

}  // namespace
