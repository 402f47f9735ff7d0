#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/common/cqvcommon.h"
#include "core/common/spoolmode.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/spoolsink.h"
#include "tests/core/common/componentscene.h"

namespace {

using componentscene::ComponentScene;

class RenderSettingsTest : public ComponentScene {
 protected:
  // The base scene comes first because the INI file and the printer are set up through it. The
  // printer handle is read only after ReplacePrinter, so the DEVOBJ refers to the printer these
  // tests describe.
  void SetUp() override {
    ComponentScene::SetUp();
    WriteIni({"[ComponentFiles]", "Component_F_E=QVKEV507.DLL"});
    // Two datatypes are needed: with a single one the decision falls to plain spooling (mode 1),
    // and the tests here expect mode 3.
    spooler_testing::SetPrintProcessorDatatypes(u"", u"QVKPP507", {u"RAW", u"NT EMF 1.008"});
    ReplacePrinter(componentscene::kPortName, u"QVKPP507", u"NT EMF 1.008", 0);
    block_ = std::make_unique<OEMPDEV>();
    block_->dwSignature = OEMPDEV_SIGNATURE;
    block_->pOEMHelp = &helper_;
    // Starts as TRUE so that a test can tell whether the call kept the flag or cleared it.
    block_->bAlternateLetterhead = TRUE;
    helper_.Attach(devobj_, sink_);
    devobj_.pdevOEM = block_.get();
    devobj_.hPrinter = printer();
    settings_ = std::make_unique<PrivateDevmode>();
  }
  void TearDown() override {
    // The helper is detached while devobj_ and the scene it was attached to still exist.
    helper_.Detach(devobj_);
    ComponentScene::TearDown();
  }

  DEVOBJ devobj_{};
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
  std::unique_ptr<OEMPDEV> block_;
  std::unique_ptr<PrivateDevmode> settings_;
  CQVCommon common_;
};

TEST_F(RenderSettingsTest, FillsWhatIsStillUnset) {
  helper_.SetOption("QVPrinterCode", "QVK6600");
  helper_.SetOption("QVColorMode", "COLOR_MODE");
  helper_.SetOption("QVPDLType", "PDL_PCL6");
  helper_.SetOption("QVMaxResolution", "PDM_600DPI");
  helper_.SetOption("JobRetention", "installed");
  helper_.SetOption("TTAsBitmapsSetting", "TTModeBitmap");
  helper_.SetOption("DuplexUnit", "INSTALLED");
  settings_->SetDword(kPdmColorModeIndex, 1);  // already decided: kept
  // Both start at 1 so that the zeros expected below can come only from the call. Unlike the
  // colour mode, these two are overwritten although they were set.
  settings_->SetDword(kPdmManualDuplex, 1);
  settings_->SetDword(kPdmManualDuplexFallback, 1);
  ASSERT_TRUE(common_.BGetGPDSettingsFromRender(&devobj_, settings_.get(), FALSE));
  // Option texts become numbers: QVK6600 gives 4, PDL_PCL6 gives 2, PDM_600DPI gives 3 and
  // TTModeBitmap gives 1.
  EXPECT_EQ(settings_->Dword(kPdmPrinterCodeIndex), 4u);
  EXPECT_EQ(settings_->Dword(kPdmColorModeIndex), 1u);
  EXPECT_EQ(settings_->Dword(kPdmPDLType), 2u);
  EXPECT_EQ(settings_->Dword(kPdmMaxResolutionIndex), 3u);
  EXPECT_EQ(settings_->Dword(kPdmJobStorageInstalled), 1u);
  EXPECT_EQ(settings_->Dword(kPdmTrueTypeMode), 1u);
  EXPECT_EQ(settings_->Dword(kPdmPrintProcessorKind), 1u);
  EXPECT_EQ(settings_->Dword(kPdmSpoolMode), 3u);
  // Without a ManualDuplex feature an unmanaged printer has no manual duplex.
  EXPECT_EQ(settings_->Dword(kPdmManualDuplex), 0u);
  EXPECT_EQ(settings_->Dword(kPdmManualDuplexFallback), 0u);
  EXPECT_TRUE(block_->bAlternateLetterhead);
}

TEST_F(RenderSettingsTest, AbsentFeatures) {
  helper_.SetOption("TTAsBitmapsSetting", "TTModeOutline");
  helper_.SetOption("ManualDuplex", "INSTALLED");
  helper_.SetOption("DuplexUnit", "FALSE");
  // No JobRetention option is set, so this preset 1 must be cleared. The manual duplex preset
  // below it stays, since the ManualDuplex feature is installed.
  settings_->SetDword(kPdmJobStorageInstalled, 1);
  settings_->SetDword(kPdmManualDuplex, 1);
  ASSERT_TRUE(common_.BGetGPDSettingsFromRender(&devobj_, settings_.get(), FALSE));
  EXPECT_EQ(settings_->Dword(kPdmPrinterCodeIndex), 0u);
  EXPECT_EQ(settings_->Dword(kPdmJobStorageInstalled), 0u);
  EXPECT_EQ(settings_->Dword(kPdmTrueTypeMode), 2u);
  EXPECT_EQ(settings_->Dword(kPdmManualDuplex), 1u);
  // A DuplexUnit option that is not INSTALLED clears the flag that SetUp had set.
  EXPECT_FALSE(block_->bAlternateLetterhead);
}

// The settings record and the per-device block read the same GPD keywords,
// in any case, to the same answer.
TEST_F(RenderSettingsTest, KeywordsInAnyCaseGiveTheRecordAndTheBlockOneAnswer) {
  struct Case {
    const char* option;  // nullptr: the feature is absent
    bool installed;
  } cases[] = {
      {"NOTINSTALLED", false}, {"notinstalled", false}, {"NotInstalled", false},
      {"FALSE", false},        {"false", false},        {"False", false},
      {nullptr, false},        {"INSTALLED", true},     {"installed", true},
      {"TRUE", true},          {"NOTINSTALLEDX", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option != nullptr ? c.option : "(absent)");
    for (const char* feature : {"ManualDuplex", "DuplexUnit"}) {
      if (c.option != nullptr)
        helper_.SetOption(feature, c.option);
      else
        helper_.ClearOption(feature);
    }
    settings_->SetDword(kPdmManualDuplex, 1);
    settings_->SetDword(kPdmManualDuplexFallback, 1);
    block_->bManualDuplexOn = TRUE;
    block_->bAlternateLetterhead = TRUE;
    ASSERT_TRUE(common_.BGetGPDSettingsFromRender(&devobj_, settings_.get(), FALSE));
    ASSERT_TRUE(common_.BGetPDEVSettingsFromGPD(&devobj_, FALSE));
    EXPECT_EQ(settings_->Dword(kPdmManualDuplex), c.installed ? 1u : 0u);
    EXPECT_EQ(settings_->Dword(kPdmManualDuplexFallback), c.installed ? 1u : 0u);
    EXPECT_EQ(block_->bManualDuplexOn != FALSE, c.installed) << "the block agrees";
    EXPECT_EQ(block_->bAlternateLetterhead != FALSE, c.installed);
  }
}

TEST_F(RenderSettingsTest, TrueTypeModeKeywordInAnyCase) {
  struct Case {
    const char* option;
    DWORD mode;
  } cases[] = {{"TTModeBitmap", 1},
               {"ttmodebitmap", 1},
               {"TTMODEBITMAP", 1},
               {"TTModeOutline", 2},
               {"TTModeBitmaps", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    helper_.SetOption("TTAsBitmapsSetting", c.option);
    settings_->SetDword(kPdmTrueTypeMode, 0);
    ASSERT_TRUE(common_.BGetGPDSettingsFromRender(&devobj_, settings_.get(), FALSE));
    EXPECT_EQ(settings_->Dword(kPdmTrueTypeMode), c.mode);
  }
}

TEST_F(RenderSettingsTest, NothingWithoutBlockOrSettings) {
  DEVOBJ bare{};
  // Clears the last error first, so that ERROR_INVALID_DATA must come from the call on a DEVOBJ
  // without a block.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(common_.BGetGPDSettingsFromRender(&bare, settings_.get(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_FALSE(common_.BGetGPDSettingsFromRender(&devobj_, nullptr, FALSE));
  EXPECT_FALSE(common_.BGetPPStatusFromRender(&bare, settings_.get()));
}

TEST_F(RenderSettingsTest, PrintProcessorStatusDecidesEvenWhenThePrinterCannotBeRead) {
  EXPECT_TRUE(common_.BGetPPStatusFromRender(&devobj_, settings_.get()));
  EXPECT_EQ(settings_->Dword(kPdmSpoolMode), 3u);
  spooler_testing::InjectFailure({spooler_testing::Call::kGetPrinter, ERROR_ACCESS_DENIED});
  // Set back to 0 so that the 1 expected below is seen to be written by the failing call, not left
  // over from the first one.
  settings_->SetDword(kPdmSpoolMode, 0);
  EXPECT_FALSE(common_.BGetPPStatusFromRender(&devobj_, settings_.get()));
  EXPECT_EQ(settings_->Dword(kPdmSpoolMode), 1u) << "empty facts: plain spooling";
}

}  // namespace
