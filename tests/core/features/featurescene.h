// One printer of the stand-in spooler, "QV Printer", whose data the feature
// tests fill: job-capabilities values, XML data, cached records, the model
// name and the colour-enhancement option.  Every test ends with no printer
// handle left open.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"

namespace featuretest {

constexpr char16_t kPrinter[] = u"QV Printer";
constexpr char16_t kJCTKey[] = u"PrinterDriverData\\JCTData";
constexpr char16_t kXMLKey[] = u"PrinterDriverData\\XMLData";
constexpr char16_t kCacheKey[] = u"FeatureModel";

// REG_SZ of ANSI bytes, with the terminator unless told.
inline TypedValue AnsiValue(const std::string& text, bool terminated = true) {
  TypedValue v{REG_SZ, std::vector<BYTE>(text.begin(), text.end())};
  if (terminated) v.data.push_back(0);
  return v;
}

class FeatureScene : public ::testing::Test {
 protected:
  void SetUp() override {
    spooler_testing::Reset();
    // The features' tests read what was asked of the printer.
    spooler_testing::RecordCalls(true);
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    spooler_testing::AddPrinter(p);
  }
  void TearDown() override { EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 0u); }

  static void SetJCT(const char16_t* feature, const std::u16string& text) {
    spooler_testing::SetPrinterData(kPrinter, kJCTKey, feature, typedvalue::Text(text));
  }
  static void SetXML(const char16_t* feature, const std::u16string& text) {
    spooler_testing::SetPrinterData(kPrinter, kXMLKey, feature, typedvalue::Text(text));
  }
  static void SetCache(const char16_t* feature, const std::string& text) {
    spooler_testing::SetPrinterData(kPrinter, kCacheKey, feature, AnsiValue(text));
  }
  // A maker's model with automatic configuration: the colour enhancement
  // is supported.
  static void SetMakerModel(const std::u16string& model = u"QV Color 500") {
    spooler_testing::SetPrinterData(kPrinter, u"PrinterDriverData", u"Model",
                                    typedvalue::Text(model));
  }
  static void SetTonalisOption(const std::u16string& text) {
    spooler_testing::SetPrinterData(kPrinter, u"DMCDriverData\\Printing\\OptItems", u"QVTonalis",
                                    typedvalue::Text(text));
  }
  // Every image feature on through the job capabilities, the colour
  // enhancement supported.
  static void AllImageFeaturesOn();
  // How many reads reached the printer's value under `key`.
  static size_t ReadsOf(const std::u16string& key, const std::u16string& value) {
    size_t count = 0;
    for (const auto& r : spooler_testing::DataReadLog()) {
      if (r.key == key && r.value == value) ++count;
    }
    return count;
  }
};

// A full photo record in its text form.
inline constexpr char16_t kPhotoDevice[] =
    u"photo(device)(Contrast:high ShadowDetail:middle Sharpening:low Smoothing:lower3 "
    u"KeenEdge:useDefaults RedEye:true PetEye:false)";

inline void FeatureScene::AllImageFeaturesOn() {
  SetMakerModel();
  for (const char16_t* f : {u"JPEGPassthrough", u"PNGPassthrough", u"Tonalis",
                            u"JPEGArtifactReduction", u"ImageIdentification"}) {
    SetJCT(f, u"enabled");
  }
  SetJCT(u"PNGTransparency", u"device");
  SetJCT(u"ImageAdjustments", std::u16string(u"[") + kPhotoDevice + u"]");
}

}  // namespace featuretest
