/*
 * Checks how the stored features of a printer end up in an OEMPDEV block and in the passthrough
 * bits of a DEVINFO. Each scene fills the printer's data, opens the printer and runs the reader
 * once, then compares the fields. Some features depend on others: PNG transparency needs PNG
 * passthrough, while artifact reduction and the photo features need Tonalis. Earlier contents
 * matter as well, since the switches are cleared at the start but the photo levels are written
 * only when a record supplies them. The log of cache reads shows whether a dependent model was
 * built at all.
 */
#include "core/features/imagefeatures.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "tests/core/features/featurescene.h"

namespace {

using featuretest::kCacheKey;
using featuretest::kJCTKey;
using featuretest::kPhotoDevice;
using featuretest::kPrinter;

// A block, a device object with the printer open and a DEVINFO, for one
// enable.
class ImageFeaturesTest : public featuretest::FeatureScene {
 protected:
  void SetUp() override {
    FeatureScene::SetUp();
    block_ = std::make_unique<OEMPDEV>();
    // The 0x100 goes into flGraphicsCaps2 as a bit set beforehand, to show that the reader adds
    // its own bits and keeps those already there.
    devinfo_ = DEVINFO{GCAPS_DONTJOURNAL, 0x100};
    // The photo settings keep what they hold unless photo settings are
    // present.
    block_->bRedEyeReduction = 7;
    // No level code turns into 7, so a level still at 7 after an enable was not written.
    block_->lContrast = 7;
    block_->lSharpening = 7;
    block_->lSmoothing = 7;
    block_->lKeenEdge = 7;
    block_->lShadowDetail = 7;
  }
  // Some tests call this by hand at the end of each row, and the framework calls it once more. The
  // null check and the reset keep the handle from being closed twice, and closing comes before the
  // base counts open handles.
  void TearDown() override {
    if (devobj_.hPrinter != nullptr) ClosePrinter(devobj_.hPrinter);
    devobj_.hPrinter = nullptr;
    FeatureScene::TearDown();
  }

  void Enable(TonalisOverride tonalis = TonalisOverride::kAskModel) {
    // A second enable without a TearDown between would overwrite the handle and leave the first
    // one open. A failed ASSERT here only leaves this helper; the calling test goes on.
    ASSERT_EQ(devobj_.hPrinter, nullptr);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &devobj_.hPrinter, nullptr));
    ReadJobCapabilityImageFeatures(block_.get(), &devobj_, &devinfo_, tonalis);
  }

  static void AllOn() { AllImageFeaturesOn(); }

  std::unique_ptr<OEMPDEV> block_;
  DEVOBJ devobj_{};
  DEVINFO devinfo_{};
};

TEST_F(ImageFeaturesTest, EveryFeatureOn) {
  AllOn();
  Enable();
  EXPECT_EQ(block_->bJPEGPassthrough, 1u);
  EXPECT_EQ(block_->bPNGPassthrough, 1);
  EXPECT_EQ(block_->bTonalis, 1u);
  EXPECT_EQ(block_->bJPEGArtifactReduction, 1u);
  EXPECT_EQ(block_->bPNGTransparencyOnDevice, 1u);
  EXPECT_EQ(block_->bImageIdentification, 1u);
  // The kind follows the location of the photo record: 2 for device, 1 for host and 0 for none.
  EXPECT_EQ(block_->dwImageKind, 2u);
  EXPECT_EQ(block_->bPhotoSettingsPresent, 1u);
  // kPhotoDevice says "high" for contrast, code 5, which arrives as 1; "lower3" for smoothing
  // arrives as -3 and "useDefaults" as 99.
  EXPECT_EQ(block_->lContrast, 1);
  EXPECT_EQ(block_->lShadowDetail, 0);
  EXPECT_EQ(block_->lSharpening, -1);
  EXPECT_EQ(block_->lSmoothing, -3);
  EXPECT_EQ(block_->lKeenEdge, 99);
  EXPECT_EQ(block_->bRedEyeReduction, 1);
  // The passthrough bits are added; nothing is cleared.
  EXPECT_EQ(devinfo_.flGraphicsCaps2, 0x100u | GCAPS2_JPEG_SRC | GCAPS2_PNG_SRC);
  EXPECT_EQ(devinfo_.flGraphicsCaps, GCAPS_DONTJOURNAL);
  // Each model was built once.
  for (const char16_t* f : {u"JPEGPassthrough", u"PNGPassthrough", u"Tonalis",
                            u"JPEGArtifactReduction", u"PNGTransparency", u"ImageIdentification",
                            u"ImageAdjustments"}) {
    EXPECT_EQ(ReadsOf(kCacheKey, f), 1u);
  }
}

// kForcedOn wins over a stored "disabled" and even over a printer that doesn't support Tonalis,
// but not over a model without an answer: with nothing stored the flag stays 0. The other two
// fixed settings switch off a supported, enabled Tonalis.
TEST_F(ImageFeaturesTest, TheOverrideDecidesWhenTheModelAnswers) {
  struct Case {
    TonalisOverride tonalis;
    const char16_t* stored;  // the model's word; NULL: the model does not answer
    bool maker;              // the model is supported
    bool on;
  } cases[] = {
      {TonalisOverride::kAskModel, u"enabled", true, true},
      {TonalisOverride::kAskModel, u"disabled", true, false},
      {TonalisOverride::kAskModel, u"enabled", false, false},
      {TonalisOverride::kForcedOn, u"disabled", true, true},
      {TonalisOverride::kForcedOn, u"disabled", false, true},
      {TonalisOverride::kForcedOn, nullptr, true, false},
      {TonalisOverride::kForcedOff, u"enabled", true, false},
      {TonalisOverride::kNotAvailable, u"enabled", true, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    SetUp();
    if (c.maker) SetMakerModel();
    if (c.stored != nullptr) SetJCT(u"Tonalis", c.stored);
    // Identification is stored as on, but no photo record is. Its flag is expected to be 0 in
    // every row, including those where Tonalis ends up on.
    SetJCT(u"ImageIdentification", u"enabled");
    Enable(c.tonalis);
    EXPECT_EQ(block_->bTonalis, c.on ? 1u : 0u);
    // The photo features follow the colour enhancement.
    EXPECT_EQ(block_->bImageIdentification, 0u);
    // Closes this row's handle, since the next Enable insists on finding none open.
    TearDown();
  }
}

// Only -1, 0 and 1 select a fixed setting. Every other value tried, from -3 up to the largest INT,
// falls back to asking the model.
TEST_F(ImageFeaturesTest, TheOverrideComesFromTheStoredSetting) {
  const struct {
    INT value;
    TonalisOverride tonalis;
  } cases[] = {
      {-2, TonalisOverride::kAskModel},     {-1, TonalisOverride::kNotAvailable},
      {0, TonalisOverride::kForcedOff},     {1, TonalisOverride::kForcedOn},
      {2, TonalisOverride::kAskModel},      {-3, TonalisOverride::kAskModel},
      {0x7FFFFFFF, TonalisOverride::kAskModel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TonalisOverrideFromValue(c.value), c.tonalis);
  }
}

TEST_F(ImageFeaturesTest, JPEGPassthroughWithoutTonalisLeavesArtifactReductionOff) {
  AllOn();
  SetJCT(u"Tonalis", u"disabled");
  Enable();
  EXPECT_EQ(block_->bJPEGPassthrough, 1u);
  EXPECT_NE(devinfo_.flGraphicsCaps2 & GCAPS2_JPEG_SRC, 0u);
  EXPECT_EQ(block_->bTonalis, 0u);
  EXPECT_EQ(block_->bJPEGArtifactReduction, 0u);
  // No cache read means that the artifact reduction model was not even built, rather than built
  // and then ignored.
  EXPECT_EQ(ReadsOf(kCacheKey, u"JPEGArtifactReduction"), 0u);
}

TEST_F(ImageFeaturesTest, PNGTransparencyIsNotReadWithoutPNGPassthrough) {
  AllOn();
  SetJCT(u"PNGPassthrough", u"disabled");
  Enable();
  EXPECT_EQ(block_->bPNGPassthrough, 0);
  EXPECT_EQ(devinfo_.flGraphicsCaps2 & GCAPS2_PNG_SRC, 0u);
  // Losing PNG passthrough takes only the transparency with it; Tonalis is still read and on.
  EXPECT_EQ(block_->bTonalis, 1u);
  EXPECT_EQ(block_->bPNGTransparencyOnDevice, 0u);
  // The transparency model was never built (the photo model's
  // job-capabilities manager reads every stored feature).
  EXPECT_EQ(ReadsOf(kCacheKey, u"PNGTransparency"), 0u);
}

// Location and levels are independent. A photo on "none" gives kind 0 and still delivers its
// settings, and an "invalid" contrast counts as a known level, so the settings are present and 100
// is written.
TEST_F(ImageFeaturesTest, PhotoRecordShapes) {
  struct Case {
    const char16_t* record;
    DWORD imageKind;
    DWORD settings;
    LONG contrast;
  } cases[] = {
      {u"[photo(none)(Contrast:high ShadowDetail:middle Sharpening:low Smoothing:low "
       u"KeenEdge:middle RedEye:true PetEye:false)]",
       0, 1, 1},
      {u"[photo(host)(Contrast:invalid ShadowDetail:middle Sharpening:low Smoothing:low "
       u"KeenEdge:middle RedEye:false PetEye:false)]",
       1, 1, 100},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    SetUp();
    AllOn();
    SetJCT(u"ImageAdjustments", c.record);
    Enable();
    EXPECT_EQ(block_->bImageIdentification, 1u);
    EXPECT_EQ(block_->dwImageKind, c.imageKind);
    EXPECT_EQ(block_->bPhotoSettingsPresent, c.settings);
    EXPECT_EQ(block_->lContrast, c.contrast);
    TearDown();
  }
}

// The cache accepts a record that the job capabilities would have refused as unusable.
// Identification is therefore on, but without levels no photo setting may be written, so the 7s
// from SetUp remain.
TEST_F(ImageFeaturesTest, ACachedPhotoRecordWithoutLevelsLeavesThePhotoSettings) {
  AllOn();
  // The photo model answers from the cache with a record without levels.
  SetCache(u"ImageAdjustments", "[JCT:1][GPD:0][DXML:-1]photo(host)()");
  Enable();
  EXPECT_EQ(block_->bImageIdentification, 1u);
  EXPECT_EQ(block_->bPhotoSettingsPresent, 0u);
  EXPECT_EQ(block_->lContrast, 7);
  EXPECT_EQ(block_->lShadowDetail, 7);
  EXPECT_EQ(block_->bRedEyeReduction, 7);
}

TEST_F(ImageFeaturesTest, NoPrinterNameOrHandleClearsEveryFlagAndReadsNothing) {
  AllOn();
  block_->bJPEGPassthrough = 1;
  block_->bTonalis = 1;
  block_->dwImageKind = 2;
  block_->bTintTestMode = 3;
  // Enable is not used, so the device object has no open printer. Flags from an earlier run must
  // not survive this, not even with Tonalis forced on, while the photo level keeps its 7.
  ReadJobCapabilityImageFeatures(block_.get(), &devobj_, &devinfo_, TonalisOverride::kForcedOn);
  EXPECT_EQ(block_->bJPEGPassthrough, 0u);
  EXPECT_EQ(block_->bTonalis, 0u);
  EXPECT_EQ(block_->dwImageKind, 0u);
  EXPECT_EQ(block_->bTintTestMode, 0u);
  EXPECT_EQ(block_->lContrast, 7);
  EXPECT_EQ(devinfo_.flGraphicsCaps2, 0x100u);
  EXPECT_TRUE(spooler_testing::DataReadLog().empty());
  // The readers themselves need a name, a block and a DEVINFO.
  ReadJPEGPassthroughFeature(u"", block_.get(), &devinfo_);
  ReadJPEGPassthroughFeature(kPrinter, nullptr, &devinfo_);
  ReadJPEGPassthroughFeature(kPrinter, block_.get(), nullptr);
  ReadTonalisFeature(nullptr, block_.get(), &devinfo_, TonalisOverride::kForcedOn);
  // Each call above lacks one argument and must return before touching the block or reading
  // printer data.
  EXPECT_EQ(block_->bJPEGPassthrough, 0u);
  EXPECT_TRUE(spooler_testing::DataReadLog().empty());
}

}  // namespace
