/*
 * Checks the settings that CQVCommon derives for one device: GPD options copied into the OEMPDEV
 * block, forms looked up in the machine's registry, and printer data that force colour and job
 * storage off. A test plants options in the driver helper, registry or printer data, calls
 * CQVCommon with the DEVOBJ and reads back the block, the private record or the public DEVMODE.
 * Fields are mostly given a value beforehand, which tells a field that was written from one left
 * alone. The second fixture runs the same code under a recording profiler and checks the trace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/cqvcommon.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/registry/registry_testing.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/spoolsink.h"
#include "tests/core/common/loggingprofiler.h"
#include "tests/core/common/oneprinter.h"

namespace {

constexpr char16_t kBorderlessKey[] = u"Software\\Quorvel-Tandris\\QV Unidrv\\Borderless Forms";

class PDEVSettingsTest : public testsupport::OnePrinterTest {
 protected:
  // The base set-up comes first because printer_ belongs to it and is copied into the DEVOBJ here.
  // The DEVOBJ holds plain pointers to block_, devmode_ and helper_, which the fixture goes on
  // owning.
  void SetUp() override {
    OnePrinterTest::SetUp();
    registry_testing::Reset();
    block_ = std::make_unique<OEMPDEV>();
    block_->dwSignature = OEMPDEV_SIGNATURE;
    block_->pOEMHelp = &helper_;
    helper_.Attach(devobj_, sink_);
    devobj_.pdevOEM = block_.get();
    devobj_.hPrinter = printer_;
    devobj_.pPublicDM = &devmode_;
    settings_ = std::make_unique<PrivateDevmode>();
  }
  // Undoes SetUp in reverse: the helper lets go of the DEVOBJ before the base tears down its
  // printer.
  void TearDown() override {
    helper_.Detach(devobj_);
    OnePrinterTest::TearDown();
  }

  DEVOBJ devobj_{};
  DEVMODEW devmode_{};
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
  std::unique_ptr<OEMPDEV> block_;
  std::unique_ptr<PrivateDevmode> settings_;
  CQVCommon common_;
};

TEST_F(PDEVSettingsTest, ReadsTheBlocksGPDValues) {
  helper_.SetOption("TextAsBlack", "true");
  helper_.SetOption("QVJobAccounting", "QVJOBACCT_JOBACNT_TIMESTAMP");
  helper_.SetOption("QVPJLEncoding", "UTF8Subset");
  helper_.SetOption("QVPosterPrinting", "TRUE");
  helper_.SetOption("QVPosterPrintingOption", "POSTER_4");
  // Set to TRUE so that the FALSE expected below proves the call cleared it.
  block_->bManualDuplexOn = TRUE;
  ASSERT_TRUE(common_.BGetPDEVSettingsFromGPD(&devobj_, FALSE));
  EXPECT_TRUE(block_->bTextAsBlack);
  EXPECT_EQ(block_->dwJobAccountingMode, 3u);
  EXPECT_EQ(block_->dwPJLEncoding, 4u);
  EXPECT_TRUE(block_->bPosterOn);
  EXPECT_EQ(block_->dwPosterOption, 2u);
  EXPECT_FALSE(block_->bManualDuplexOn) << "an unmanaged printer without ManualDuplex";
}

// The first call finds only ManualDuplex, so the four planted values must survive. The second
// finds QVJobAccounting with a keyword that is not recognised, which overwrites the 5 with 0
// instead of keeping it.
TEST_F(PDEVSettingsTest, AbsentFeaturesLeaveTheFieldsAndUnknownKeywordsGiveZero) {
  block_->bTextAsBlack = TRUE;
  block_->dwJobAccountingMode = 5;
  block_->dwPJLEncoding = 2;
  block_->bPosterOn = TRUE;
  block_->iDeviceRenderType = 1;
  helper_.SetOption("ManualDuplex", "INSTALLED");
  block_->bManualDuplexOn = TRUE;
  ASSERT_TRUE(common_.BGetPDEVSettingsFromGPD(&devobj_, FALSE));
  EXPECT_TRUE(block_->bTextAsBlack);
  EXPECT_EQ(block_->dwJobAccountingMode, 5u);
  EXPECT_EQ(block_->dwPJLEncoding, 2u);
  EXPECT_TRUE(block_->bPosterOn);
  EXPECT_EQ(block_->iDeviceRenderType, 1);
  EXPECT_TRUE(block_->bManualDuplexOn);

  helper_.SetOption("QVJobAccounting", "QVJOBACCT_SOMETHING_ELSE");
  helper_.SetOption("QVPosterPrinting", "FALSE");
  helper_.SetOption("ManualDuplex", "NOTINSTALLED");
  ASSERT_TRUE(common_.BGetPDEVSettingsFromGPD(&devobj_, FALSE));
  EXPECT_EQ(block_->dwJobAccountingMode, 0u);
  EXPECT_FALSE(block_->bPosterOn);
  EXPECT_FALSE(block_->bManualDuplexOn);
}

// Same start as in ReadsTheBlocksGPDValues, with the flag on and no ManualDuplex option;
// CalvoriaPrinter = 1 is what keeps the flag from being cleared.
TEST_F(PDEVSettingsTest, AManagedPrinterKeepsItsManualDuplex) {
  SetData(u"CalvoriaPrinter", typedvalue::Dword(1));
  block_->bManualDuplexOn = TRUE;
  ASSERT_TRUE(common_.BGetPDEVSettingsFromGPD(&devobj_, FALSE));
  EXPECT_TRUE(block_->bManualDuplexOn);
}

TEST_F(PDEVSettingsTest, FailsOnlyWithoutABlock) {
  devobj_.pdevOEM = nullptr;
  // Cleared first, so an error code left by an earlier call cannot satisfy the check.
  SetLastError(0);
  EXPECT_FALSE(common_.BGetPDEVSettingsFromGPD(&devobj_, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_FALSE(common_.BGetPDEVSettingsFromGPD(nullptr, FALSE));
}

TEST_F(PDEVSettingsTest, BorderlessFormsAreTheValuesOfTheMachinesList) {
  // The data is 0 and the form still counts: the presence of a value with the form's name decides,
  // not what it holds.
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, kBorderlessKey, u"Photo 10x15",
                             typedvalue::Dword(0));
  EXPECT_TRUE(common_.BIsBorderlessForm(u"Photo 10x15"));
  EXPECT_FALSE(common_.BIsBorderlessForm(u"Letter"));
  EXPECT_FALSE(common_.BIsBorderlessForm(u""));
  EXPECT_FALSE(common_.BIsBorderlessForm(nullptr));
  // No key is made with an empty name on the way.
  EXPECT_FALSE(registry_testing::KeyExists(HKEY_LOCAL_MACHINE,
                                           u"Software\\Quorvel-Tandris\\\\QV Unidrv"));
}

// SetUp resets the registry, so the key itself is absent here; that gives FALSE, not an error.
TEST_F(PDEVSettingsTest, WithoutTheListNoFormIsBorderless) {
  EXPECT_FALSE(common_.BIsBorderlessForm(u"Photo 10x15"));
}

// Bit 0x1 forces grey and 0x10000 allows colour again, but the latter acts only on a record that
// is grey. In the first row grey output goes 0 to 1, the settings colour 7 to 1 and dmColor 9 to
// DMCOLOR_MONOCHROME, with TRUE returned because something changed.
TEST_F(PDEVSettingsTest, CalvDisableFlags) {
  struct Case {
    const char* name;
    std::optional<DWORD> disableColor;
    DWORD greyBefore;
    DWORD greyAfter;
    WORD colorAfter;    // settings colour; 0: untouched (stays 7)
    SHORT dmColorAfter;  // public; 0: untouched (stays 9)
    BOOL changed;
  };
  const Case cases[] = {
      {"colour off", 0x00000001, 0, 1, 1, DMCOLOR_MONOCHROME, TRUE},
      {"colour allowed again", 0x00010000, 1, 0, 2, DMCOLOR_COLOR, TRUE},
      {"allowed but not grey", 0x00010000, 0, 0, 0, 0, FALSE},
      {"nothing set", 0x00000000, 1, 1, 0, 0, FALSE},
      {"no value", std::nullopt, 1, 1, 0, 0, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The spooler is rebuilt for each row; otherwise CalvDisableColor from one row would still be
    // there for "no value". The new printer needs a new handle, which the DEVOBJ must receive too.
    spooler_testing::Reset();
    spooler_testing::PrinterDef p;
    p.name = testsupport::kOnePrinter;
    spooler_testing::AddPrinter(p);
    ClosePrinter(printer_);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(testsupport::kOnePrinter), &printer_, nullptr));
    devobj_.hPrinter = printer_;
    if (c.disableColor) SetData(u"CalvDisableColor", typedvalue::Dword(*c.disableColor));
    settings_->SetDword(kPdmGreyOutput, c.greyBefore);
    // 7 and 9 are values the call does not write in these rows, so finding them afterwards means
    // the field was not touched.
    settings_->SetWord(kPdmColor, 7);
    devmode_.dmColor = 9;
    EXPECT_EQ(common_.VApplyCalvDisableFlags(&devobj_, settings_.get()), c.changed);
    EXPECT_EQ(settings_->Dword(kPdmGreyOutput), c.greyAfter);
    EXPECT_EQ(settings_->Word(kPdmColor), c.colorAfter != 0 ? c.colorAfter : 7);
    EXPECT_EQ(devmode_.dmColor, c.dmColorAfter != 0 ? c.dmColorAfter : 9);
  }
}

// CalvDisableJobRetention stays 1 throughout. With storage mode 0 there is nothing to disable and
// the answer is FALSE; with mode 2 the installed flag drops from 1 to 0 and the answer is TRUE.
TEST_F(PDEVSettingsTest, CalvDisableJobRetentionNeedsAJobStorageMode) {
  SetData(u"CalvDisableJobRetention", typedvalue::Dword(1));
  settings_->SetDword(kPdmJobStorageInstalled, 1);
  settings_->SetDword(kPdmJobStorageMode, 0);
  EXPECT_FALSE(common_.VApplyCalvDisableFlags(&devobj_, settings_.get()));
  EXPECT_EQ(settings_->Dword(kPdmJobStorageInstalled), 1u);

  settings_->SetDword(kPdmJobStorageMode, 2);
  EXPECT_TRUE(common_.VApplyCalvDisableFlags(&devobj_, settings_.get()));
  EXPECT_EQ(settings_->Dword(kPdmJobStorageInstalled), 0u);

  // Without a public DEVMODE the settings still change.
  devobj_.pPublicDM = nullptr;
  SetData(u"CalvDisableColor", typedvalue::Dword(1));
  EXPECT_TRUE(common_.VApplyCalvDisableFlags(&devobj_, settings_.get()));
  EXPECT_EQ(settings_->Dword(kPdmGreyOutput), 1u);
  // The printer data still ask for grey, so only the missing record explains the FALSE.
  EXPECT_FALSE(common_.VApplyCalvDisableFlags(&devobj_, nullptr));
}

}  // namespace

namespace {

// The trace of the per-device settings, as the profiler library receives it.
class PDEVSettingsTraceTest : public testsupport::LoggingProfilerTest {
 protected:
  void SetUp() override {
    LoggingProfilerTest::SetUp();
    block_.dwSignature = OEMPDEV_SIGNATURE;
    block_.pOEMHelp = &helper_;
    helper_.Attach(devobj_, sink_);
    devobj_.pdevOEM = &block_;
  }
  void TearDown() override {
    helper_.Detach(devobj_);
    LoggingProfilerTest::TearDown();
  }

  DEVOBJ devobj_{};
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
  OEMPDEV block_{};
};

// MONODEVICE maps to render type 0. No printer handle is set in this fixture, and the call
// succeeds without one.
TEST_F(PDEVSettingsTraceTest, TellsTheDeviceRenderTypeItSet) {
  helper_.SetOption("DynamicRender", "MONODEVICE");
  CQVCommon common;
  ASSERT_TRUE(common.BGetPDEVSettingsFromGPD(&devobj_, FALSE));
  const std::vector<std::string> scopes = Texts(ProfilerCall::ProfileScopeBegin);
  // Searched for, not compared as a whole list, because the CQVCommon constructor opens a scope of
  // its own. The LogTrace list is compared whole, so an extra line would fail the test.
  EXPECT_NE(std::find(scopes.begin(), scopes.end(), "CQVCommon::BGetPDEVSettingsFromGPD()"),
            scopes.end());
  EXPECT_EQ(Texts(ProfilerCall::LogTrace),
            (std::vector<std::string>{"Set poempdev->iDeviceRenderType to (0)"}));
}

}  // namespace
