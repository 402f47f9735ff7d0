#include "core/imaging/tonalis.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/common/cqvcommon.h"
#include "core/imaging/dibprocessor.h"
#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/oempdev.h"
#include "libs/imaging/surfacepool.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/spoolsink.h"
#include "tests/core/imaging/mhapiscene.h"

namespace {

constexpr char kNameFound[] = "~~~***Found the VDR DLL name from the GPD!!***~~~\n";
constexpr char kPathFound[] =
    "~~~***Found the VDR DLL in dependent file list of the driver and determined the "
    "path!!***~~~\n";
constexpr char kPathMissing[] =
    "~~~***Failed to find VDR DLL in dependent file list of driver; did NOT get the VDR DLL "
    "path!!***~~~\n";
constexpr char kNameMissing[] = "~~~***Failed to find the VDR DLL name in the GPD; giving up!!***~~~\n";

class TonalisLoadTest : public mhapiscene::MHApiScene {
 protected:
  void SetUp() override {
    MHApiScene::SetUp();
    block_ = std::make_unique<OEMPDEV>();
    block_->dwSignature = OEMPDEV_SIGNATURE;
    block_->pOEMHelp = &helper_;
    block_->pQVCommon = &common_;
    helper_.Attach(devobj_, sink_);
    devobj_.pdevOEM = block_.get();
    devobj_.hPrinter = printer();
    kernel_testing::ClearDebugOutput();
    tonalis_ = std::make_unique<CTonalisPCL6>();
  }
  void TearDown() override {
    tonalis_.reset();
    helper_.Detach(devobj_);
    MHApiScene::TearDown();
  }
  unsigned LoadAttempts() const {
    return loader_testing::Stats(mhapiscene::kLibraryFile).loadAttempts;
  }

  DEVOBJ devobj_{};
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
  std::unique_ptr<OEMPDEV> block_;
  CQVCommon common_;
  std::unique_ptr<CTonalis> tonalis_;
};

TEST_F(TonalisLoadTest, TheObjectStartsWithAnAttemptPendingAndItsTools) {
  EXPECT_FALSE(tonalis_->IsVdrLoaded());
  EXPECT_TRUE(tonalis_->IsLoadPending());
  EXPECT_NE(tonalis_->GetDibProcessor(), nullptr);
  EXPECT_NE(tonalis_->GetSurfacePool(), nullptr);
}

TEST_F(TonalisLoadTest, TheLibraryOfTheGpdIsLoadedOnceFromTheDependentFiles) {
  helper_.SetOption("QVMHDLLName", "QVMHAPI.DLL");
  const unsigned attempts = LoadAttempts();
  EXPECT_TRUE(tonalis_->LoadVdrLibrary(&devobj_));
  EXPECT_EQ(kernel_testing::DebugOutput(), std::string(kNameFound) + kPathFound);
  EXPECT_TRUE(tonalis_->IsVdrLoaded());
  EXPECT_FALSE(tonalis_->IsLoadPending());
  EXPECT_TRUE(tonalis_->GetDibProcessor()->IsLoaded());
  EXPECT_EQ(LoadAttempts(), attempts + 1);
  EXPECT_TRUE(tonalis_->LoadVdrLibrary(&devobj_));
  EXPECT_EQ(LoadAttempts(), attempts + 1);
  EXPECT_EQ(CallOrder().size(), 2u) << "the load's two objects only";
}

TEST_F(TonalisLoadTest, AFailedAttemptIsNotRepeated) {
  const struct {
    const char* name;
    const char* option;  // null: the GPD has no such option
    const char* variant;
    std::string debug;
  } cases[] = {
      {"no name in the GPD", nullptr, "scripted", kNameMissing},
      {"not a dependent file", "QVOTHER.DLL", "scripted", std::string(kNameFound) + kPathMissing},
      {"a missing export", "QVMHAPI.DLL", "nomhcreate", std::string(kNameFound) + kPathFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallVariant(c.variant);
    if (c.option != nullptr) helper_.SetOption("QVMHDLLName", c.option);
    tonalis_ = std::make_unique<CTonalisPCL6>();
    kernel_testing::ClearDebugOutput();
    const unsigned attempts = LoadAttempts();
    EXPECT_FALSE(tonalis_->LoadVdrLibrary(&devobj_));
    EXPECT_EQ(kernel_testing::DebugOutput(), c.debug);
    EXPECT_FALSE(tonalis_->IsLoadPending());
    EXPECT_FALSE(tonalis_->GetDibProcessor()->IsLoaded());
    const unsigned afterFirst = LoadAttempts();
    EXPECT_LE(afterFirst, attempts + 1);
    // The second photo does not try again.
    kernel_testing::ClearDebugOutput();
    EXPECT_FALSE(tonalis_->LoadVdrLibrary(&devobj_));
    EXPECT_EQ(LoadAttempts(), afterFirst);
    EXPECT_EQ(kernel_testing::DebugOutput(), "");
    EXPECT_EQ(LiveBlocks(), 0u);
  }
}

TEST_F(TonalisLoadTest, WithoutADeviceObjectTheAttemptStaysPending) {
  helper_.SetOption("QVMHDLLName", "QVMHAPI.DLL");
  SetLastError(0);
  EXPECT_FALSE(tonalis_->LoadVdrLibrary(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_TRUE(tonalis_->IsLoadPending());
  EXPECT_TRUE(tonalis_->LoadVdrLibrary(&devobj_));
}

}  // namespace
