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
#include "tests/core/imaging/testsurface.h"
#include "tests/support/spoolstream.h"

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

// The output path: a prepared source routed to the writer.
class TonalisOutputTest : public SpoolStreamTest {
 protected:
  void SetUp() override {
    SpoolStreamTest::SetUp();
    block_ = std::make_unique<OEMPDEV>();
    clip_.iDComplexity = DC_TRIVIAL;
  }
  ULONG Output(SURFOBJ* source, SURFOBJ* mask = nullptr) {
    tonalis_.BeginBlit(source, mask);
    const ULONG result = tonalis_.OutputImage(&devobj_, block_.get(), source, mask, &clip_,
                                              nullptr, nullptr, &src_, &dst_, nullptr, 0xCCCC,
                                              kPhotoClassOther);
    tonalis_.EndBlit();
    EXPECT_EQ(tonalis_.GetSurfacePool()->Count(), 0);
    return result;
  }
  std::vector<const pclxl::Operator*> Reads() {
    job_ = Decode();
    return job_.All(0xB1);
  }

  CTonalisPCL6 tonalis_;
  std::unique_ptr<OEMPDEV> block_;
  CLIPOBJ clip_{};
  RECTL src_{}, dst_{};
  pclxl::Job job_;
};

TEST_F(TonalisOutputTest, BottomUpBgrGoesOutAsTopDownRgbRows) {
  imaging_testing::Surface s(BMF_24BPP, 2, 2, false);
  const BYTE rows[2][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  std::memcpy(s.Row(0), rows[0], 6);
  std::memcpy(s.Row(1), rows[1], 6);
  tonalis_.SetDeltaRowSupport(nullptr);
  src_ = RECTL{0, 0, 2, 2};
  dst_ = RECTL{0, 0, 2, 2};
  ASSERT_EQ(Output(s.so), kImageWritten);
  const auto reads = Reads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(pclxl::Hex(reads[0]->AllData()), "03 02 01 06 05 04 00 00 09 08 07 0C 0B 0A 00 00");
}

TEST_F(TonalisOutputTest, InvertedDestinationMirrorsAndLeavesTheCallersObjects) {
  imaging_testing::Surface s(BMF_24BPP, 2, 2);
  const BYTE rows[2][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  std::memcpy(s.Row(0), rows[0], 6);
  std::memcpy(s.Row(1), rows[1], 6);
  tonalis_.SetDeltaRowSupport(nullptr);
  src_ = RECTL{0, 0, 2, 2};
  dst_ = RECTL{12, 22, 10, 20};  // mirrored both ways
  const SURFOBJ before = *s.so;
  ASSERT_EQ(Output(s.so), kImageWritten);
  const auto reads = Reads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(pclxl::Hex(reads[0]->AllData()), "0C 0B 0A 09 08 07 00 00 06 05 04 03 02 01 00 00");
  const auto cursor = job_.All(0x6B);
  ASSERT_FALSE(cursor.empty());
  EXPECT_EQ(cursor[0]->attributes[0].value.Int(0), 10);
  EXPECT_EQ(cursor[0]->attributes[0].value.Int(1), 20);
  EXPECT_EQ(s.so->pvScan0, before.pvScan0);
  EXPECT_EQ(s.so->pvBits, before.pvBits);
  EXPECT_EQ(s.so->lDelta, before.lDelta);
  EXPECT_EQ(s.so->fjBitmap, before.fjBitmap);
  EXPECT_EQ(dst_.left, 12);
  EXPECT_EQ(dst_.top, 22);
}

TEST_F(TonalisOutputTest, NarrowPixelsAreMirroredToo) {
  struct Case {
    ULONG format;
    int bpp;
  } cases[] = {{BMF_8BPP, 1}, {BMF_GRAYALPHA, 2}, {BMF_24BPP, 3}, {BMF_32BPP, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    imaging_testing::Surface s(c.format, 3, 2);
    for (LONG y = 0; y < 2; ++y)
      for (int i = 0; i < 3 * c.bpp; ++i) s.Row(y)[i] = BYTE(16 * y + i);
    RECTL dst{3, 0, 0, 2};
    const SURFOBJ before = *s.so;
    BYTE* mirrored = CTonalis::NormalizeOrientation(s.so, &dst);
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(dst.left, 0);
    EXPECT_EQ(dst.right, 3);
    for (LONG y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int b = 0; b < c.bpp; ++b)
          EXPECT_EQ(s.Row(y)[x * c.bpp + b], BYTE(16 * y + (2 - x) * c.bpp + b));
    *s.so = before;  // the surface's own buffer goes back before it is deleted
    TrackedFree(mirrored);
  }
}

TEST_F(TonalisOutputTest, AlphaMakesAMaskOnlyWhenItVaries) {
  for (bool varied : {false, true}) {
    SCOPED_TRACE(varied);
    sink_.Clear();
    imaging_testing::Surface s(BMF_32BPP, 8, 4);
    for (LONG y = 0; y < 4; ++y)
      for (LONG x = 0; x < 8; ++x) {
        BYTE* p = s.Row(y) + x * 4;
        p[0] = BYTE(x * 30), p[1] = BYTE(y * 60), p[2] = 7;
        p[3] = varied && x < 4 ? 0 : 255;
      }
    src_ = RECTL{0, 0, 8, 4};
    dst_ = RECTL{0, 0, 8, 4};
    ASSERT_EQ(Output(s.so), kImageWritten);
    EXPECT_EQ(Reads().size(), varied ? 3u : 1u);
  }
}

TEST_F(TonalisOutputTest, PngTransparencyOnSendsPng) {
  imaging_testing::Surface s(BMF_32BPP, 3, 3);
  block_->bPNGTransparencyOnDevice = 1;
  src_ = RECTL{0, 0, 3, 3};
  dst_ = RECTL{0, 0, 3, 3};
  ASSERT_EQ(Output(s.so), kImageWritten);
  const auto reads = Reads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0]->Find(0x65)->value.Int(), 7);
}

TEST_F(TonalisOutputTest, MaskNotCoveringTheSourceIsDeclinedUntouched) {
  imaging_testing::Surface s(BMF_24BPP, 4, 4);
  imaging_testing::Surface mask(BMF_1BPP, 4, 4);
  src_ = RECTL{1, 0, 4, 4};
  dst_ = RECTL{3, 4, 0, 0};
  const SURFOBJ before = *s.so;
  EXPECT_EQ(Output(s.so, mask.so), kImageDeclined);
  EXPECT_TRUE(sink_.Bytes().empty());
  EXPECT_EQ(dst_.left, 3);
  EXPECT_EQ(dst_.bottom, 0);
  EXPECT_EQ(s.so->pvScan0, before.pvScan0);
  EXPECT_EQ(s.so->lDelta, before.lDelta);
  imaging_testing::Surface sixteen(BMF_16BPP, 4, 4);
  src_ = RECTL{0, 0, 4, 4};
  EXPECT_EQ(Output(sixteen.so), kImageDeclined);
}

}  // namespace
