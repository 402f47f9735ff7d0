/*
 * Drives the Tonalis image object through the life of a device and of a blit: the one load of the
 * photo library, the settings read into the device block, and the steps of preparing, modifying,
 * fitting, scaling and writing an image. A blit is bracketed by BeginBlit and EndBlit; between
 * them a source and a working surface pass from step to step, and the surfaces made on the way
 * belong to the object's pool. Fixtures build on each other, so teardown runs in the reverse order
 * of setup. Much of the checking concerns what must be back in the caller's hands: pixels,
 * rectangles, JPEG length and colour translation.
 */
#include "core/imaging/tonalis.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/common/cqvcommon.h"
#include "core/imaging/dibprocessor.h"
#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/oempdev.h"
#include "libs/imaging/diagnostics.h"
#include "libs/imaging/diagnostictint.h"
#include "libs/imaging/surfacepool.h"
#include "libs/imaging/surfacestretch.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/spoolsink.h"
#include "tests/core/features/featurescene.h"
#include "tests/core/imaging/mhapiscene.h"
#include "tests/core/imaging/testsurface.h"
#include "tests/libs/imaging/codecfixtures.h"
#include "tests/support/spoolstream.h"

namespace {

// These texts are compared with the whole debug output, so wording, order and line ends all count.
// A found name is followed by one of the two path messages; a missing name stands alone.
constexpr char kNameFound[] = "~~~***Found the VDR DLL name from the GPD!!***~~~\n";
constexpr char kPathFound[] =
    "~~~***Found the VDR DLL in dependent file list of the driver and determined the "
    "path!!***~~~\n";
constexpr char kPathMissing[] =
    "~~~***Failed to find VDR DLL in dependent file list of driver; did NOT get the VDR DLL "
    "path!!***~~~\n";
constexpr char kNameMissing[] = "~~~***Failed to find the VDR DLL name in the GPD; giving up!!***~~~\n";

// A new block hung on the device object, reading its GPD options from the
// helper through the services object.
std::unique_ptr<OEMPDEV> AttachBlock(DEVOBJ& devobj, unidrv::DriverHelper& helper,
                                     unidrv::SpoolSink& sink, CQVCommon& common) {
  // The caller owns the block. The device object, the helper and the common object are tied
  // together by raw pointers, so they all have to outlive the use of the block.
  auto block = std::make_unique<OEMPDEV>();
  block->dwSignature = OEMPDEV_SIGNATURE;
  block->pOEMHelp = &helper;
  block->pQVCommon = &common;
  helper.Attach(devobj, sink);
  devobj.pdevOEM = block.get();
  return block;
}

class TonalisLoadTest : public mhapiscene::MHApiScene {
 protected:
  void SetUp() override {
    MHApiScene::SetUp();
    block_ = AttachBlock(devobj_, helper_, sink_, common_);
    devobj_.hPrinter = printer();
    // Cleared after the scene is set up, so that a test compares only the text of its own load.
    kernel_testing::ClearDebugOutput();
    tonalis_ = std::make_unique<CTonalisPCL6>();
  }
  void TearDown() override {
    // The object goes first, while the test's own handle still keeps the library loaded and its
    // call log alive; the scene gives that handle up in its own teardown.
    tonalis_.reset();
    helper_.Detach(devobj_);
    MHApiScene::TearDown();
  }
  // A running total kept by the loader for this file name. Tests take it before a step and compare
  // the difference, because loads made earlier may already be in it.
  unsigned LoadAttempts() const {
    return loader_testing::Stats(mhapiscene::kLibraryFile).loadAttempts;
  }

  DEVOBJ devobj_{};
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
  std::unique_ptr<OEMPDEV> block_;
  CQVCommon common_;
  // Held by pointer so that a test can replace it: the attempt flag lives in the object, and a new
  // object is the way to get a fresh attempt.
  std::unique_ptr<CTonalis> tonalis_;
};

TEST_F(TonalisLoadTest, TheObjectStartsWithAnAttemptPendingAndItsTools) {
  EXPECT_FALSE(tonalis_->IsVdrLoaded());
  EXPECT_TRUE(tonalis_->IsLoadPending());
  EXPECT_NE(tonalis_->GetDibProcessor(), nullptr);
  EXPECT_NE(tonalis_->GetSurfacePool(), nullptr);
}

// The first call reads the name from the GPD option, finds the path among the dependent files and
// loads. The second call answers from the object's state.
TEST_F(TonalisLoadTest, TheLibraryOfTheGpdIsLoadedOnceFromTheDependentFiles) {
  helper_.SetOption("QVMHDLLName", "QVMHAPI.DLL");
  const unsigned attempts = LoadAttempts();
  EXPECT_TRUE(tonalis_->LoadVdrLibrary(&devobj_));
  EXPECT_EQ(kernel_testing::DebugOutput(), std::string(kNameFound) + kPathFound);
  EXPECT_TRUE(tonalis_->IsVdrLoaded());
  EXPECT_FALSE(tonalis_->IsLoadPending());
  EXPECT_TRUE(tonalis_->GetDibProcessor()->IsLoaded());
  // The object makes a load of its own although the test already holds the library, so the count
  // rises by exactly one.
  EXPECT_EQ(LoadAttempts(), attempts + 1);
  EXPECT_TRUE(tonalis_->LoadVdrLibrary(&devobj_));
  EXPECT_EQ(LoadAttempts(), attempts + 1);
  // Counted after both calls to LoadVdrLibrary, so a second round of object creation would show
  // here as more than two.
  EXPECT_EQ(CallOrder().size(), 2u) << "the load's two objects only";
}

// Each case stops at a different stage: no name, no path, or a library that lacks an export. In
// the last case both debug messages still report success, since the name and the path were found
// before the failure.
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
    // Done before the attempts are counted, because installing a variant loads the library for the
    // test as well.
    InstallVariant(c.variant);
    // The case without an option has to stay first in the table: nothing here clears the option
    // once a later case has set it.
    if (c.option != nullptr) helper_.SetOption("QVMHDLLName", c.option);
    // The previous case has used up its object's attempt, so each case needs a new one.
    tonalis_ = std::make_unique<CTonalisPCL6>();
    kernel_testing::ClearDebugOutput();
    const unsigned attempts = LoadAttempts();
    EXPECT_FALSE(tonalis_->LoadVdrLibrary(&devobj_));
    EXPECT_EQ(kernel_testing::DebugOutput(), c.debug);
    EXPECT_FALSE(tonalis_->IsLoadPending());
    EXPECT_FALSE(tonalis_->GetDibProcessor()->IsLoaded());
    const unsigned afterFirst = LoadAttempts();
    // An upper bound, not an exact count: a case that fails for want of a name or a path need not
    // reach the loader.
    EXPECT_LE(afterFirst, attempts + 1);
    // The second photo does not try again.
    kernel_testing::ClearDebugOutput();
    EXPECT_FALSE(tonalis_->LoadVdrLibrary(&devobj_));
    EXPECT_EQ(LoadAttempts(), afterFirst);
    EXPECT_EQ(kernel_testing::DebugOutput(), "");
    // Checked while the object is still alive, so a failed load has to give its memory back itself
    // and not leave that to the destructor.
    EXPECT_EQ(LiveBlocks(), 0u);
  }
}

// A null device object is a bad call and not a failed load. It sets ERROR_INVALID_DATA but does
// not use up the attempt, so the next call with a real device still loads.
TEST_F(TonalisLoadTest, WithoutADeviceObjectTheAttemptStaysPending) {
  helper_.SetOption("QVMHDLLName", "QVMHAPI.DLL");
  // Clears any older error, so that the code read below comes from this call.
  SetLastError(0);
  EXPECT_FALSE(tonalis_->LoadVdrLibrary(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_TRUE(tonalis_->IsLoadPending());
  EXPECT_TRUE(tonalis_->LoadVdrLibrary(&devobj_));
}

// The output path: a prepared source routed to the writer.
class TonalisOutputTest : public SpoolStreamTest {
 protected:
  // The block here is bare, with no helper and no common object attached: writing an image is
  // tested without any GPD option.
  void SetUp() override {
    SpoolStreamTest::SetUp();
    block_ = std::make_unique<OEMPDEV>();
    clip_.iDComplexity = DC_TRIVIAL;
  }
  // Runs one complete blit. The rectangles are passed by address from the fixture, which lets a
  // test see afterwards whether the call changed them.
  ULONG Output(SURFOBJ* source, SURFOBJ* mask = nullptr) {
    tonalis_.BeginBlit(source, mask);
    const ULONG result = tonalis_.OutputImage(&devobj_, block_.get(), source, mask, &clip_,
                                              nullptr, nullptr, &src_, &dst_, nullptr, 0xCCCC,
                                              kPhotoClassOther);
    tonalis_.EndBlit();
    // Copies made for the writer, such as a mirrored one or a mask, must not outlast the blit.
    EXPECT_EQ(tonalis_.GetSurfacePool()->Count(), 0);
    return result;
  }
  // Returns pointers into job_, so the decoded job is kept in the fixture. A second call replaces
  // it, and pointers from the first must not be used after that.
  std::vector<const pclxl::Operator*> Reads() {
    job_ = Decode();
    // 0xB1 is the ReadImage operator of PCL XL, which carries the pixel data.
    return job_.All(0xB1);
  }

  CTonalisPCL6 tonalis_;
  std::unique_ptr<OEMPDEV> block_;
  CLIPOBJ clip_{};
  RECTL src_{}, dst_{};
  pclxl::Job job_;
};

TEST_F(TonalisOutputTest, BottomUpBgrGoesOutAsTopDownRgbRows) {
  // Bottom-up storage makes lDelta negative, while Row(0) is still the top row of the picture,
  // because pvScan0 points at that row.
  imaging_testing::Surface s(BMF_24BPP, 2, 2, false);
  const BYTE rows[2][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  std::memcpy(s.Row(0), rows[0], 6);
  std::memcpy(s.Row(1), rows[1], 6);
  // Without delta-row support the rows arrive uncompressed and can be compared byte for byte.
  tonalis_.SetDeltaRowSupport(nullptr);
  src_ = RECTL{0, 0, 2, 2};
  dst_ = RECTL{0, 0, 2, 2};
  ASSERT_EQ(Output(s.so), kImageWritten);
  const auto reads = Reads();
  ASSERT_EQ(reads.size(), 1u);
  // The top row 1 2 3, 4 5 6 becomes 3 2 1, 6 5 4 once blue and red change places. Two zero bytes
  // then pad the six bytes to a multiple of four.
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
  // A copy of the surface header, not of the pixels: it holds the pointers, the stride and the
  // flags that mirroring exchanges for the time of the call.
  const SURFOBJ before = *s.so;
  ASSERT_EQ(Output(s.so), kImageWritten);
  const auto reads = Reads();
  ASSERT_EQ(reads.size(), 1u);
  // Mirrored both ways, the last pixel of the bottom row comes first: 10 11 12 is sent as 0C 0B
  // 0A, then 7 8 9 as 09 08 07, and the original top row follows.
  EXPECT_EQ(pclxl::Hex(reads[0]->AllData()), "0C 0B 0A 09 08 07 00 00 06 05 04 03 02 01 00 00");
  const auto cursor = job_.All(0x6B);
  ASSERT_FALSE(cursor.empty());
  // The cursor stands at the smaller edge of each inverted pair: 10 out of 12 and 10, 20 out of 22
  // and 20.
  EXPECT_EQ(cursor[0]->attributes[0].value.Int(0), 10);
  EXPECT_EQ(cursor[0]->attributes[0].value.Int(1), 20);
  EXPECT_EQ(s.so->pvScan0, before.pvScan0);
  EXPECT_EQ(s.so->pvBits, before.pvBits);
  EXPECT_EQ(s.so->lDelta, before.lDelta);
  EXPECT_EQ(s.so->fjBitmap, before.fjBitmap);
  // The caller's rectangle is still inverted, so the edges were put in order on a copy or put back
  // before the return.
  EXPECT_EQ(dst_.left, 12);
  EXPECT_EQ(dst_.top, 22);
}

// Calls the mirroring step directly for pixels of one to four bytes. A whole pixel has to move as
// a unit; reversing single bytes would swap the colour channels.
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
    // On success the surface points at a newly allocated mirrored buffer and the rectangle has its
    // edges in order. The caller must put the old header back and release the buffer.
    BYTE* mirrored = CTonalis::NormalizeOrientation(s.so, &dst);
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(dst.left, 0);
    EXPECT_EQ(dst.right, 3);
    // Row y holds 16 * y + i, so each byte tells where it came from. With three bytes a pixel,
    // byte 0 of pixel 0 in row 1 must now be 16 + 2 * 3 = 22, the first byte of the old last
    // pixel.
    for (LONG y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int b = 0; b < c.bpp; ++b)
          EXPECT_EQ(s.Row(y)[x * c.bpp + b], BYTE(16 * y + (2 - x) * c.bpp + b));
    *s.so = before;  // the surface's own buffer goes back before it is deleted
    // Released after the header has been restored, so that the surface never points at freed
    // memory.
    TrackedFree(mirrored);
  }
}

TEST_F(TonalisOutputTest, AlphaMakesAMaskOnlyWhenItVaries) {
  for (bool varied : {false, true}) {
    SCOPED_TRACE(varied);
    // Decoding starts from the beginning of the spooled bytes, so the output of the previous pass
    // has to go first.
    sink_.Clear();
    imaging_testing::Surface s(BMF_32BPP, 8, 4);
    for (LONG y = 0; y < 4; ++y)
      for (LONG x = 0; x < 8; ++x) {
        BYTE* p = s.Row(y) + x * 4;
        p[0] = BYTE(x * 30), p[1] = BYTE(y * 60), p[2] = 7;
        // The condition covers both tests: alpha is 0 in columns 0 to 3 of the varied image and
        // 255 everywhere else.
        p[3] = varied && x < 4 ? 0 : 255;
      }
    src_ = RECTL{0, 0, 8, 4};
    dst_ = RECTL{0, 0, 8, 4};
    ASSERT_EQ(Output(s.so), kImageWritten);
    // An image whose alpha is 255 throughout is sent with one read. Mixed alpha brings two more.
    EXPECT_EQ(Reads().size(), varied ? 3u : 1u);
  }
}

TEST_F(TonalisOutputTest, PngTransparencyOnSendsPng) {
  imaging_testing::Surface s(BMF_32BPP, 3, 3);
  // With this flag a 32-bit surface goes out as one PNG, instead of the separate mask that varying
  // alpha brings when the flag is off.
  block_->bPNGTransparencyOnDevice = 1;
  src_ = RECTL{0, 0, 3, 3};
  dst_ = RECTL{0, 0, 3, 3};
  ASSERT_EQ(Output(s.so), kImageWritten);
  const auto reads = Reads();
  ASSERT_EQ(reads.size(), 1u);
  // Attribute 0x65 is the compression mode of the image data; 7 is the value expected for PNG.
  EXPECT_EQ(reads[0]->Find(0x65)->value.Int(), 7);
}

TEST_F(TonalisOutputTest, MaskNotCoveringTheSourceIsDeclinedUntouched) {
  imaging_testing::Surface s(BMF_24BPP, 4, 4);
  imaging_testing::Surface mask(BMF_1BPP, 4, 4);
  // The source rectangle starts at column 1 and is 3 wide, while the mask is 4 wide. The
  // destination is inverted both ways, so a refusal that came after mirroring without undoing it
  // would show in the checks below.
  src_ = RECTL{1, 0, 4, 4};
  dst_ = RECTL{3, 4, 0, 0};
  const SURFOBJ before = *s.so;
  EXPECT_EQ(Output(s.so, mask.so), kImageDeclined);
  EXPECT_TRUE(sink_.Bytes().empty());
  EXPECT_EQ(dst_.left, 3);
  EXPECT_EQ(dst_.bottom, 0);
  EXPECT_EQ(s.so->pvScan0, before.pvScan0);
  EXPECT_EQ(s.so->lDelta, before.lDelta);
  // A 16-bit surface is declined as well, this time with the full source rectangle and no mask.
  imaging_testing::Surface sixteen(BMF_16BPP, 4, 4);
  src_ = RECTL{0, 0, 4, 4};
  EXPECT_EQ(Output(sixteen.so), kImageDeclined);
}

// --- Settings of an enabled device ---------------------------------------

// The feature scene's printer with every image feature on, the GPD options
// of a test, and a block that may hold a colour-enhancement object.
class TonalisSettingsTest : public featuretest::FeatureScene {
 protected:
  void SetUp() override {
    FeatureScene::SetUp();
    // Written to the printer before the read, so whatever a test finds switched off was kept off
    // by the GPD option and not by missing data.
    AllImageFeaturesOn();
    block_ = AttachBlock(devobj_, helper_, sink_, common_);
    // The fixture opens this handle itself and has to close it before the scene's teardown, which
    // expects no open handle.
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(featuretest::kPrinter), &devobj_.hPrinter,
                             nullptr));
    block_->pcTonalis = &tonalis_;
    LeaveEarlierSettings();
  }
  // Left over from an earlier device: the read starts from nothing.
  void LeaveEarlierSettings() {
    // Values other than zero on purpose, so that a field found at zero afterwards was really
    // cleared. DEVINFO starts empty instead, to show the flags that a read adds.
    block_->bPNGPassthrough = 1;
    block_->bTonalis = 1;
    block_->dwImageKind = 1;
    block_->bTintTestMode = 3;
    block_->dwImageFeatureWord = 0xFFFF;
    devinfo_ = DEVINFO{};
  }
  void TearDown() override {
    // The block merely borrows the object, which is a member of the fixture and is destroyed with
    // it.
    block_->pcTonalis = nullptr;
    helper_.Detach(devobj_);
    ClosePrinter(devobj_.hPrinter);
    FeatureScene::TearDown();
  }
  void Read() {
    ReadTonalisSettings(block_.get(), &devobj_, &devinfo_, &common_, DWORD(-2));
  }

  DEVOBJ devobj_{};
  DEVINFO devinfo_{};
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
  CQVCommon common_;
  CTonalisPCL6 tonalis_;
  std::unique_ptr<OEMPDEV> block_;
};

// The option is compared as a whole and without regard to case: "oN" switches the features on,
// "OnDemand" does not.
TEST_F(TonalisSettingsTest, TheFeaturesAreAskedOnlyWhenQVTonalisIsOn) {
  const struct {
    const char* option;  // null: the GPD has no QVTonalis
    bool read;
  } cases[] = {{nullptr, false}, {"Off", false}, {"OnDemand", false}, {"On", true}, {"oN", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option != nullptr ? c.option : "absent");
    // Each case starts from the stale values again; otherwise it would be looking at the results
    // of the case before.
    LeaveEarlierSettings();
    if (c.option != nullptr) {
      helper_.SetOption("QVTonalis", c.option);
    } else {
      helper_.ClearOption("QVTonalis");
    }
    Read();
    EXPECT_EQ(block_->bTonalis, c.read ? 1u : 0u);
    EXPECT_EQ(block_->bJPEGPassthrough, c.read ? 1u : 0u);
    EXPECT_EQ(block_->bPNGPassthrough, c.read ? 1 : 0);
    EXPECT_EQ(block_->bJPEGArtifactReduction, c.read ? 1u : 0u);
    EXPECT_EQ(block_->bPNGTransparencyOnDevice, c.read ? 1u : 0u);
    // 2 comes from the photo(device) record that the scene stores as ImageAdjustments. When the
    // features are not read, the stale 1 has to become 0.
    EXPECT_EQ(block_->dwImageKind, c.read ? 2u : 0u) << "photos marked for the device";
    EXPECT_EQ(block_->bTintTestMode, 0u);
    EXPECT_EQ(block_->dwImageFeatureWord, 0u);
    // These two flags tell GDI that the driver accepts JPEG and PNG sources, so they have to agree
    // with the two pass-through settings.
    EXPECT_EQ(devinfo_.flGraphicsCaps2 & (GCAPS2_JPEG_SRC | GCAPS2_PNG_SRC),
              c.read ? GCAPS2_JPEG_SRC | GCAPS2_PNG_SRC : 0u);
  }
}

// Names are matched whole, so "JPEG_PNG2" counts as unknown and gives 0. The stale values are not
// renewed between cases: the 3 of "DIB_Stitch" has to be cleared by the read for "Other" to end at
// 0.
TEST_F(TonalisSettingsTest, TheTintTestIsReadAfterTheFeatures) {
  const struct {
    const char* option;
    DWORD tint;
  } cases[] = {{nullptr, 0}, {"JPEG_PNG", 1}, {"csc_vdr", 2}, {"DIB_Stitch", 3}, {"Other", 0},
               {"JPEG_PNG2", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option != nullptr ? c.option : "absent");
    helper_.SetOption("QVTonalis", "On");
    if (c.option != nullptr) {
      helper_.SetOption("QV_DIBStitch_TintTest", c.option);
    } else {
      helper_.ClearOption("QV_DIBStitch_TintTest");
    }
    Read();
    EXPECT_EQ(block_->bTintTestMode, c.tint);
    EXPECT_EQ(block_->bTonalis, 1u);
  }
}

TEST_F(TonalisSettingsTest, WithoutTheObjectOnlyTheClearingIsDone) {
  helper_.SetOption("QVTonalis", "On");
  helper_.SetOption("QV_DIBStitch_TintTest", "JPEG_PNG");
  // Both options are set, yet nothing may come of them: the clearing is done before the object is
  // looked for, and the GPD is not read at all without it.
  block_->pcTonalis = nullptr;
  Read();
  EXPECT_EQ(block_->bTonalis, 0u);
  EXPECT_EQ(block_->bPNGPassthrough, 0);
  EXPECT_EQ(block_->dwImageKind, 0u);
  EXPECT_EQ(block_->bTintTestMode, 0u);
  EXPECT_EQ(block_->dwImageFeatureWord, 0u);
  EXPECT_EQ(devinfo_.flGraphicsCaps2, 0u);
  EXPECT_EQ(helper_.OptionReads(), 0u);
}

// --- The preparation steps of a blit -------------------------------------

using codec_fixtures::Bytes;

// The rows come back through `rows`, and the returned Bytes is empty. Pixel (2, 1) is 50, 50, 200.
// Larger values wrap at 256, so column 59 starts with 1190 - 1024 = 166.
Bytes RgbRows(int width, int height, int channels, std::vector<Bytes>* rows) {
  rows->clear();
  for (int y = 0; y < height; ++y) {
    Bytes row;
    for (int x = 0; x < width; ++x) {
      row.push_back(BYTE(10 + x * 20));
      row.push_back(BYTE(30 + y * 20));
      row.push_back(BYTE(200));
      // The left half is fully transparent and the right half opaque, so the alpha varies within
      // each row of two pixels or more.
      if (channels == 4) row.push_back(BYTE(x < width / 2 ? 0 : 255));
    }
    rows->push_back(row);
  }
  return {};
}

Bytes Png(int width, int height, bool alpha) {
  std::vector<Bytes> rows;
  RgbRows(width, height, alpha ? 4 : 3, &rows);
  codec_fixtures::PngOptions options;
  // Has to agree with the three or four channels that RgbRows was asked for above.
  options.colourType = alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
  return codec_fixtures::WritePng(width, height, rows, options);
}

Bytes ColourJpeg(int width, int height) {
  return codec_fixtures::WriteJpeg(codec_fixtures::TwoBands(width, height));
}

// The object of a device with Tonalis on, the library installed, and one
// blit begun; every surface the pipeline made is gone at the blit's end.
class TonalisPipelineTest : public TonalisLoadTest {
 protected:
  void SetUp() override {
    TonalisLoadTest::SetUp();
    imaging_testing::CaptureDiagnostics();
    // The rotation is shared between tests; starting it afresh keeps a tint from depending on the
    // tests run before.
    imaging_testing::ResetTintRotation();
    // The baseline for the leak check in TearDown, taken before a test makes any surface. Surfaces
    // local to a test body are gone again by then.
    live_ = gdi_testing::LiveSurfaceCount();
    block_->bTonalis = 1;
    block_->dwDeviceResolution = 600;
    clip_.iDComplexity = DC_TRIVIAL;
  }
  void TearDown() override {
    // Ends a blit the test may have left open, so that the pool is emptied before the two counts
    // are compared and before the object is destroyed.
    tonalis_->EndBlit();
    EXPECT_EQ(pool()->Count(), 0);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), live_) << "a surface was left alive";
    imaging_testing::ReleaseDiagnostics();
    TonalisLoadTest::TearDown();
  }
  imaging::SurfacePool* pool() const { return tonalis_->GetSurfacePool(); }
  // A new blit of `received`, prepared for a destination of its own size
  // unless told.
  BOOL Prepare(SURFOBJ* received, const RECTL* destination = nullptr) {
    // Lets a loop call Prepare again and again. Surfaces pooled by the previous blit are released
    // here, so a pointer to one must not be used past this call.
    tonalis_->EndBlit();
    tonalis_->BeginBlit(received, nullptr);
    source_ = received;
    // PrepareSource refuses a working surface that is already set, so the one from an earlier blit
    // has to be forgotten.
    working_ = nullptr;
    src_ = RECTL{0, 0, received->sizlBitmap.cx, received->sizlBitmap.cy};
    dst_ = destination != nullptr ? *destination : src_;
    // The result reads the other way round from most calls: FALSE means the blit may go on, TRUE
    // that the source could not be prepared.
    return tonalis_->PrepareSource(&source_, &working_, block_.get(), &dst_, &src_, "OEMBitBlt");
  }
  // TRUE means that the source now points at the working surface. Both pointers may have changed,
  // so tests look at source_ and working_ afterwards.
  BOOL Modify(int photoClass) {
    return tonalis_->ModifySurface(&devobj_, block_.get(), &source_, &working_, photoClass, &dst_,
                                   &src_);
  }
  // Needs a blit already begun, by Prepare or by hand. It sends source_, so a JPEG that was kept
  // as the source goes out as a file and not as its decoded pixels.
  ULONG Output() {
    return tonalis_->OutputImage(&devobj_, block_.get(), source_, nullptr, &clip_, &xlate_, nullptr,
                                 &src_, &dst_, nullptr, 0xCCCC, kPhotoClassOther);
  }
  // Fills the pool, so that it refuses the next surface.
  void FillPool() {
    // Call it after BeginBlit or Prepare, since ending a blit empties the pool. The fillers are
    // one-pixel surfaces and go away with the blit.
    while (pool()->Count() < imaging::SurfacePool::kSlotCount)
      ASSERT_NE(pool()->CreateSurface(nullptr, 1, 1, 0, BMF_8BPP, 0, nullptr), nullptr);
  }
  CTonalisPCL6& pcl6() { return static_cast<CTonalisPCL6&>(*tonalis_); }

  size_t live_ = 0;
  SURFOBJ* source_ = nullptr;
  SURFOBJ* working_ = nullptr;
  RECTL src_{}, dst_{};
  CLIPOBJ clip_{};
  XLATEOBJ xlate_{0, XO_TRIVIAL, 0, 0, 0, nullptr};
};

// The plain colour JPEG stays the source and its decoded surface serves as a working copy beside
// it. PNG and grey JPEG are replaced by their pixels, and a 24-bit raster is used as it stands.
TEST_F(TonalisPipelineTest, EachSourceFormatGetsItsWorkingSurface) {
  Bytes png = Png(6, 4, false), pngAlpha = Png(6, 4, true), jpeg = ColourJpeg(16, 8);
  Bytes grey = codec_fixtures::WriteJpeg(codec_fixtures::TwoBands(16, 8),
                                         codec_fixtures::StoredAs(JCS_RGB, JCS_GRAYSCALE, 90));
  SURFOBJ pngSurface = codec_fixtures::PassThrough(BMF_PNG, png, 6, 4);
  SURFOBJ pngAlphaSurface = codec_fixtures::PassThrough(BMF_PNG, pngAlpha, 6, 4);
  SURFOBJ jpegSurface = codec_fixtures::PassThrough(BMF_JPEG, jpeg, 16, 8);
  SURFOBJ greySurface = codec_fixtures::PassThrough(BMF_JPEG, grey, 16, 8);
  imaging_testing::Surface raster(BMF_24BPP, 5, 3);
  const struct {
    const char* name;
    SURFOBJ* received;
    ULONG workingFormat;
    bool sourceReplaced;  // else the received surface stays the source
    bool made;            // the working surface is a new, pooled one
  } cases[] = {
      {"PNG", &pngSurface, BMF_24BPP, true, true},
      {"PNG with alpha", &pngAlphaSurface, BMF_32BPP, true, true},
      {"plain colour JPEG", &jpegSurface, BMF_24BPP, false, true},
      {"grey JPEG", &greySurface, BMF_24BPP, true, true},
      {"24-bit raster", raster.so, BMF_24BPP, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Prepare(c.received), FALSE);
    ASSERT_NE(working_, nullptr);
    EXPECT_EQ(working_->iBitmapFormat, c.workingFormat);
    EXPECT_EQ(working_->sizlBitmap.cx, c.received->sizlBitmap.cx);
    EXPECT_EQ(working_->sizlBitmap.cy, c.received->sizlBitmap.cy);
    EXPECT_EQ(source_, c.sourceReplaced ? working_ : c.received);
    EXPECT_EQ(working_ != c.received, c.made);
    // A surface made by the pipeline has to be in the pool, or nothing would release it at the
    // blit's end. The caller's own surface must not be there.
    EXPECT_EQ(pool()->Contains(working_), c.made);
  }
}

TEST_F(TonalisPipelineTest, A32BitSourceIsWidenedIntoATopDown24BitCopy) {
  // Bottom-up and with varying alpha, so the copy has to turn the row order and drop every fourth
  // byte.
  imaging_testing::Surface wide(BMF_32BPP, 3, 2, false);
  for (LONG y = 0; y < 2; ++y)
    for (LONG x = 0; x < 3; ++x) {
      BYTE* p = wide.Row(y) + x * 4;
      p[0] = BYTE(x), p[1] = BYTE(10 + y), p[2] = 20, p[3] = BYTE(x * 100);
    }
  const Bytes before = wide.Pixels();
  ASSERT_EQ(Prepare(wide.so), FALSE);
  ASSERT_NE(working_, wide.so);
  EXPECT_EQ(source_, working_);
  EXPECT_EQ(working_->iBitmapFormat, BMF_24BPP);
  EXPECT_TRUE(working_->fjBitmap & BMF_TOPDOWN);
  EXPECT_GT(working_->lDelta, 0);
  for (LONG y = 0; y < 2; ++y)
    for (LONG x = 0; x < 3; ++x) {
      const BYTE* p = static_cast<BYTE*>(working_->pvScan0) + y * working_->lDelta + x * 3;
      // Pixel (2, 1) goes in as 2, 11, 20 with alpha 200 and has to come out as 2, 11, 20.
      EXPECT_EQ(Bytes(p, p + 3), (Bytes{BYTE(x), BYTE(10 + y), 20})) << x << "," << y;
    }
  EXPECT_EQ(wide.Pixels(), before) << "the caller's pixels";
}

// The JPEG's frame is always 16 x 8; the cases change the surface, the destination or the file's
// end. Enlarging alone leaves the JPEG as the source, while a wrong size, an inversion, a damaged
// end or the tint test puts the decoded raster in its place.
TEST_F(TonalisPipelineTest, APlainColourJpegGoesAsRasterWhenTheDeviceWouldDrawItWrongly) {
  Bytes jpeg = ColourJpeg(16, 8);
  const struct {
    const char* name;
    LONG surfaceWidth, surfaceHeight;
    RECTL destination;
    DWORD tintTest;
    bool raster;
    size_t cut = 0;  // bytes missing from the file's end
  } cases[] = {
      {"as it is", 16, 8, {0, 0, 16, 8}, 0, false},
      {"enlarged", 16, 8, {0, 0, 64, 32}, 0, false},
      {"its frame is smaller than the surface", 32, 16, {0, 0, 32, 16}, 0, true},
      {"its frame is wider than the surface", 8, 8, {0, 0, 8, 8}, 0, true},
      {"mirrored", 16, 8, {16, 0, 0, 8}, 0, true},
      {"upside down", 16, 8, {0, 8, 16, 0}, 0, true},
      {"the tint test of decoded images", 16, 8, {0, 0, 16, 8}, 1, true},
      {"without its end-of-image marker", 16, 8, {0, 0, 16, 8}, 0, true, 2},
      {"cut within its rows", 16, 8, {0, 0, 16, 8}, 0, true, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    block_->bTintTestMode = c.tintTest;
    // Cutting 2 bytes takes off just the end-of-image marker, FF D9. Cutting 12 reaches into the
    // coded rows, and even then a working surface is expected.
    Bytes file(jpeg.begin(), jpeg.end() - long(c.cut));
    SURFOBJ surface = codec_fixtures::PassThrough(BMF_JPEG, file, c.surfaceWidth, c.surfaceHeight);
    ASSERT_EQ(Prepare(&surface, &c.destination), FALSE);
    ASSERT_NE(working_, nullptr);
    EXPECT_EQ(working_->sizlBitmap.cx, c.surfaceWidth) << "decoded at the surface's size";
    EXPECT_EQ(source_, c.raster ? working_ : &surface);
    // Ending the blit may write the original length back into this surface, which is local to the
    // loop.
    tonalis_->EndBlit();  // while the surface lives
  }
}

TEST_F(TonalisPipelineTest, AnInvertedJpegThatReachesTheOutputIsDeclined) {
  Bytes jpeg = ColourJpeg(16, 8);
  SURFOBJ surface = codec_fixtures::PassThrough(BMF_JPEG, jpeg, 16, 8);
  // Prepare is left out on purpose: it would replace a mirrored JPEG with its raster, and the
  // output step would not see the inverted file.
  tonalis_->BeginBlit(&surface, nullptr);
  source_ = &surface;
  src_ = RECTL{0, 0, 16, 8};
  dst_ = RECTL{16, 0, 0, 8};
  // The coded bytes cannot be mirrored by moving rows and pixels, so the step declines and writes
  // nothing.
  EXPECT_EQ(Output(), kImageDeclined);
  EXPECT_TRUE(sink_.Bytes().empty());
  EXPECT_EQ(dst_.left, 16);
}

TEST_F(TonalisPipelineTest, CraftedFilesAreRefusedCleanly) {
  const Bytes png = Png(6, 4, false), jpeg = ColourJpeg(16, 8);
  auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); };
  // 33 bytes are the 8 of the signature and the 25 of the IHDR chunk: length, type, 13 bytes of
  // data and checksum.
  Bytes pngHeaderOnly = cut(png, 33);
  Bytes pngGarbage = cut(png, 8);
  pngGarbage.resize(64, 0xEE);
  Bytes pngHugeSize = png;
  // Each side becomes 0x7F7F7F7F, about 2.1 thousand million pixels. The chunk's checksum is not
  // recomputed, so the file may be refused for either reason.
  for (int i = 16; i < 24; ++i) pngHugeSize[i] = 0x7F;  // width and height
  Bytes jpegSoiOnly = {0xFF, 0xD8};
  Bytes jpegCutHeader = cut(jpeg, 100);
  Bytes jpegNoImage = {0xFF, 0xD8, 0xFF, 0xD9};
  Bytes jpegNoRows = jpeg;
  // Looks for the baseline frame header, FF C0. Its height follows the marker (2 bytes), the
  // length (2) and the precision (1), which puts it at offsets 5 and 6.
  for (size_t i = 0; i + 8 < jpegNoRows.size(); ++i) {
    if (jpegNoRows[i] == 0xFF && jpegNoRows[i + 1] == 0xC0) {
      jpegNoRows[i + 5] = jpegNoRows[i + 6] = 0;  // the frame's height
      break;
    }
  }
  Bytes noise(300);
  // A fixed pattern, the same on each run. It starts with 11, which begins neither a PNG nor a
  // JPEG signature.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = BYTE(i * 37 + 11);
  Bytes empty;
  const struct {
    const char* name;
    ULONG format;
    Bytes* file;
  } cases[] = {
      {"PNG header only", BMF_PNG, &pngHeaderOnly}, {"PNG signature then noise", BMF_PNG, &pngGarbage},
      {"PNG of an absurd size", BMF_PNG, &pngHugeSize}, {"PNG of noise", BMF_PNG, &noise},
      {"PNG of no bytes", BMF_PNG, &empty},          {"JPEG start only", BMF_JPEG, &jpegSoiOnly},
      {"JPEG header cut", BMF_JPEG, &jpegCutHeader},  {"JPEG without a frame", BMF_JPEG, &jpegNoImage},
      {"JPEG of noise", BMF_JPEG, &noise},            {"JPEG of no bytes", BMF_JPEG, &empty},
      {"JPEG frame without rows", BMF_JPEG, &jpegNoRows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SURFOBJ surface = codec_fixtures::PassThrough(c.format, *c.file, 6, 4);
    const SURFOBJ before = surface;
    EXPECT_EQ(Prepare(&surface), TRUE);
    EXPECT_EQ(source_, &surface);
    EXPECT_EQ(working_, nullptr);
    EXPECT_EQ(surface.cjBits, before.cjBits);
    EXPECT_EQ(surface.pvBits, before.pvBits);
    // Checked before EndBlit, so a failed decode has to clean up after itself and not wait for the
    // blit's end.
    EXPECT_EQ(pool()->Count(), 0);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), live_);
    tonalis_->EndBlit();
  }
}

// A null pointer argument or a working surface already given stops the blit with TRUE. A valid
// pointer to a null source is allowed: there is nothing to prepare, and the answer is FALSE.
TEST_F(TonalisPipelineTest, MissingArgumentsAndAWorkingSurfaceAlreadyGiven) {
  imaging_testing::Surface raster(BMF_24BPP, 2, 2);
  SURFOBJ* source = raster.so;
  SURFOBJ* working = nullptr;
  EXPECT_EQ(tonalis_->PrepareSource(nullptr, &working, block_.get(), &dst_, &src_, ""), TRUE);
  EXPECT_EQ(tonalis_->PrepareSource(&source, nullptr, block_.get(), &dst_, &src_, ""), TRUE);
  EXPECT_EQ(tonalis_->PrepareSource(&source, &working, nullptr, &dst_, &src_, ""), TRUE);
  working = raster.so;
  EXPECT_EQ(tonalis_->PrepareSource(&source, &working, block_.get(), &dst_, &src_, ""), TRUE);
  SURFOBJ* none = nullptr;
  working = nullptr;
  EXPECT_EQ(tonalis_->PrepareSource(&none, &working, block_.get(), &dst_, &src_, ""), FALSE)
      << "nothing to prepare";
  EXPECT_EQ(working, nullptr);
}

TEST_F(TonalisPipelineTest, ASurfaceThePoolRefusesIsDeletedAtOnce) {
  Bytes png = Png(6, 4, false), jpeg = ColourJpeg(16, 8);
  // Bytes after the image make the pipeline shorten the surface's length while it works, so the
  // failure path has a change to undo.
  jpeg.insert(jpeg.end(), {0, 0, 0, 0});
  SURFOBJ pngSurface = codec_fixtures::PassThrough(BMF_PNG, png, 6, 4);
  SURFOBJ jpegSurface = codec_fixtures::PassThrough(BMF_JPEG, jpeg, 16, 8);
  imaging_testing::Surface wide(BMF_32BPP, 3, 2);
  for (SURFOBJ* received : {&pngSurface, &jpegSurface, wide.so}) {
    SCOPED_TRACE(received->iBitmapFormat);
    const ULONG length = received->cjBits;
    // Written out instead of calling Prepare, because the pool has to be filled between BeginBlit
    // and PrepareSource.
    tonalis_->EndBlit();
    tonalis_->BeginBlit(received, nullptr);
    FillPool();
    // Counted with the fillers in place, so that one more surface afterwards is one that the pool
    // refused and nobody deleted.
    const size_t alive = gdi_testing::LiveSurfaceCount();
    source_ = received;
    working_ = nullptr;
    src_ = dst_ = RECTL{0, 0, received->sizlBitmap.cx, received->sizlBitmap.cy};
    EXPECT_EQ(tonalis_->PrepareSource(&source_, &working_, block_.get(), &dst_, &src_, ""), TRUE);
    EXPECT_EQ(source_, received);
    EXPECT_EQ(working_, nullptr);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), alive);
    EXPECT_EQ(received->cjBits, length) << "the caller's length";
  }
}

TEST_F(TonalisPipelineTest, TheCallersJpegLengthIsBackWhenTheOutputStepEnds) {
  Bytes jpeg = ColourJpeg(16, 8);
  const size_t imageBytes = jpeg.size();
  jpeg.insert(jpeg.end(), {0, 0, 0, 0, 0, 0});
  enum End { kOutput, kBlitEnd, kHandedBack };
  // The three ways in which the shortened length can be put back: by the output step, by the end
  // of the blit, or by an explicit call.
  for (End end : {kOutput, kBlitEnd, kHandedBack}) {
    SCOPED_TRACE(end);
    sink_.Clear();
    SURFOBJ surface = codec_fixtures::PassThrough(BMF_JPEG, jpeg, 16, 8);
    ASSERT_EQ(Prepare(&surface), FALSE);
    ASSERT_EQ(source_, &surface);
    EXPECT_EQ(surface.cjBits, imageBytes) << "the bytes after the image are cut while it is worked on";
    if (end == kOutput) {
      ASSERT_EQ(Output(), kImageWritten);
      const auto decoded = pclxl::ReadStream(sink_.Bytes());
      ASSERT_TRUE(decoded.ok) << decoded.error;
      const auto reads = decoded.job.All(0xB1);
      ASSERT_EQ(reads.size(), 1u);
      EXPECT_EQ(reads[0]->AllData().size(), imageBytes) << "the JPEG without what follows it";
    } else if (end == kBlitEnd) {
      tonalis_->EndBlit();
    } else {
      tonalis_->RestoreCallerChanges();
    }
    EXPECT_EQ(surface.cjBits, jpeg.size());
    // Put back once only: the caller may change its surface afterwards.
    surface.cjBits = 1;
    // The length was already restored above. A second restore would overwrite the 1 with the full
    // length of the file.
    tonalis_->EndBlit();
    EXPECT_EQ(surface.cjBits, 1u);
  }
}

TEST_F(TonalisPipelineTest, TheDecodedImageIsTintedByTheTintTest) {
  Bytes png = Png(6, 4, false);
  SURFOBJ surface = codec_fixtures::PassThrough(BMF_PNG, png, 6, 4);
  for (DWORD tintTest : {0u, 1u}) {
    SCOPED_TRACE(tintTest);
    block_->bTintTestMode = tintTest;
    ASSERT_EQ(Prepare(&surface), FALSE);
    // The PNG's tint puts the luminance into the first byte only.
    const BYTE* p = static_cast<BYTE*>(working_->pvScan0);
    // The first pixel is 10, 30, 200 before tinting, so its second and third bytes are not zero
    // unless the tint has cleared them.
    EXPECT_EQ(p[1] == 0 && p[2] == 0, tintTest == 1);
  }
}

// A photo of 60 x 60 pixels (3,600, enough for the library) as the
// working surface of a whole image.
class TonalisModifyTest : public TonalisPipelineTest {
 protected:
  void SetUp() override {
    TonalisPipelineTest::SetUp();
    // Nothing loads the library here; the name is set so that ModifySurface can load it when a
    // photo first needs it.
    helper_.SetOption("QVMHDLLName", "QVMHAPI.DLL");
    // Enhancement depends on this flag, and an image kind of 2 would leave the photo to the
    // device. Together these two lines let a photo reach the library.
    block_->bPhotoSettingsPresent = 1;
    block_->dwImageKind = 1;
    // The PNG has alpha and so gives a 32-bit working surface; the JPEG gives a 24-bit one. The
    // two take their enhanced pixels in different ways.
    png_ = Png(60, 60, true);
    pngSurface_ = codec_fixtures::PassThrough(BMF_PNG, png_, 60, 60);
    jpeg_ = ColourJpeg(60, 60);
    jpegSurface_ = codec_fixtures::PassThrough(BMF_JPEG, jpeg_, 60, 60);
  }
  // Makes the library answer with an image of its own of the given size and depth, where the
  // default script leaves the image unchanged.
  static MHScript NewImage(LONG width, LONG height, LONG bits) {
    MHScript script;
    script.outputSizeAnswer = MH_OUTPUT_NEW_IMAGE;
    script.output = MHImageDesc{24, width, height, DWORD(bits), 0, 0};
    return script;
  }

  Bytes png_, jpeg_;
  SURFOBJ pngSurface_{}, jpegSurface_{};
};

// Both levels are tried: a null pointer argument and a valid pointer to a null surface. Each gives
// FALSE and the same message.
TEST_F(TonalisModifyTest, NullPointersAreReported) {
  imaging_testing::Surface raster(BMF_24BPP, 2, 2);
  SURFOBJ* surface = raster.so;
  SURFOBJ* none = nullptr;
  const struct {
    PDEVOBJ pdevobj;
    OEMPDEV* block;
    SURFOBJ** source;
    SURFOBJ** working;
  } cases[] = {{nullptr, block_.get(), &surface, &surface},
               {&devobj_, nullptr, &surface, &surface},
               {&devobj_, block_.get(), nullptr, &surface},
               {&devobj_, block_.get(), &none, &surface},
               {&devobj_, block_.get(), &surface, nullptr},
               {&devobj_, block_.get(), &surface, &none}};
  for (const auto& c : cases) {
    kernel_testing::ClearDebugOutput();
    EXPECT_EQ(tonalis_->ModifySurface(c.pdevobj, c.block, c.source, c.working, kPhotoClassPhoto,
                                      &dst_, &src_),
              FALSE);
    EXPECT_EQ(kernel_testing::DebugOutput(), "Tonalis::ModifySurface - NULL pointers found.");
  }
}

TEST_F(TonalisModifyTest, EnhancedPixelsAreTakenOnlyFromAResultOfTheImagesSizeAndFormat) {
  const struct {
    const char* name;
    MHScript script;
    bool enhanced;
  } cases[] = {
      {"unchanged by the library", MHScript{}, false},
      {"a new image of the same size", NewImage(60, 60, 24), true},
      {"a smaller image", NewImage(51, 40, 24), false},
      {"a taller image", NewImage(60, 61, 24), false},
      {"a 32-bit image", NewImage(60, 60, 32), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.script);
    ASSERT_EQ(Prepare(&pngSurface_), FALSE);
    ASSERT_EQ(working_->iBitmapFormat, BMF_32BPP);
    SURFOBJ* const decoded = working_;
    // At 60 pixels of four bytes a row needs no padding, so the 14,400 bytes are pixels throughout
    // and can be compared one by one.
    Bytes before(static_cast<BYTE*>(decoded->pvBits),
                 static_cast<BYTE*>(decoded->pvBits) + decoded->cjBits);
    Modify(kPhotoClassPhoto);
    // The library's image is 24-bit and has no alpha, so its colours are copied into the decoded
    // surface instead of taking that surface's place.
    EXPECT_EQ(working_, decoded) << "the 32-bit surface keeps its alpha";
    EXPECT_EQ(source_, decoded);
    const BYTE* p = static_cast<BYTE*>(decoded->pvBits);
    bool colourChanged = false, alphaKept = true;
    for (ULONG i = 0; i < decoded->cjBits; ++i) {
      // The fourth byte of each pixel is alpha and has to stay as it was; the other three are
      // colour.
      if (i % 4 == 3) alphaKept &= p[i] == before[i];
      else colourChanged |= p[i] != before[i];
    }
    EXPECT_TRUE(alphaKept);
    EXPECT_EQ(colourChanged, c.enhanced);
    if (c.enhanced) {
      EXPECT_EQ(p[0], 0x5A) << "the library's pixels";
      // Byte 14,398 is the third colour byte of the last pixel. Together with byte 0 it shows that
      // the copy ran from the first pixel to the last.
      EXPECT_EQ(p[decoded->cjBits - 2], 0x5A);
    }
    tonalis_->EndBlit();
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), live_);
  }
}

TEST_F(TonalisModifyTest, A24BitImageTakesTheLibrarysNewSurface) {
  Script(NewImage(60, 60, 24));
  block_->bTonalis = 1;
  ASSERT_EQ(Prepare(&jpegSurface_), FALSE);
  ASSERT_EQ(source_, &jpegSurface_);
  SURFOBJ* const decoded = working_;
  EXPECT_EQ(Modify(kPhotoClassPhoto), TRUE);
  EXPECT_NE(working_, decoded);
  EXPECT_EQ(source_, working_) << "the enhanced raster replaces the JPEG";
  // The new surface has to be pooled like any other, because the blit's end is what releases it.
  EXPECT_TRUE(pool()->Contains(working_));
  EXPECT_EQ(static_cast<BYTE*>(working_->pvBits)[0], 0x5A);
}

TEST_F(TonalisModifyTest, TheBlocksPhotoLevelsAreNeverOverwritten) {
  // Levels that differ from the fixed ones expected below, so that either set showing up in the
  // place of the other would be noticed.
  block_->lContrast = 2;
  block_->lShadowDetail = -1;
  block_->lSharpening = 3;
  block_->lSmoothing = -99;
  block_->lKeenEdge = 0;
  block_->bRedEyeReduction = 1;
  // Two photos through one object, because a level written back by the first would show in the
  // second.
  for (int photo = 0; photo < 2; ++photo) {
    ASSERT_EQ(Prepare(&jpegSurface_), FALSE);
    Modify(kPhotoClassPhoto);
    EXPECT_EQ(block_->lContrast, 2);
    EXPECT_EQ(block_->lShadowDetail, -1);
    EXPECT_EQ(block_->lSharpening, 3);
    EXPECT_EQ(block_->lSmoothing, -99);
    EXPECT_EQ(block_->lKeenEdge, 0);
    EXPECT_EQ(block_->bRedEyeReduction, 1);
  }
  // The library is handed its fixed levels, photo after photo.
  int initializations = 0;
  for (const MHCall& call : Calls()) {
    if (call.kind != MHCallKind::kInitialize) continue;
    ++initializations;
    EXPECT_EQ(call.params.lContrast, 99);
    EXPECT_EQ(call.params.lShadowDetail, 99);
    EXPECT_EQ(call.params.lKeenEdge, 99);
    EXPECT_EQ(call.params.bRedEyeReduction, 0);
  }
  // One initialization for each photo. Without this count the checks in the loop would also pass
  // if the library had never been called.
  EXPECT_EQ(initializations, 2);
}

// With Tonalis on, the raster replaces the JPEG only for a photo, with RGBColor equal to
// "Default-sRGB" in any case, and not marked for the device. With Tonalis off it replaces the JPEG
// even for an image that is no photo.
TEST_F(TonalisModifyTest, WhenTheSourceIsReplaced) {
  const struct {
    const char* name;
    DWORD tonalis;
    const char* rgbColor;  // null: absent
    DWORD imageKind;
    int photoClass;
    bool replaced;
  } cases[] = {
      {"nothing changed", 1, nullptr, 1, kPhotoClassPhoto, false},
      {"sRGB photo", 1, "Default-sRGB", 1, kPhotoClassPhoto, true},
      {"sRGB in any case", 1, "DEFAULT-SRGB", 1, kPhotoClassPhoto, true},
      {"another colour setting", 1, "Vivid", 1, kPhotoClassPhoto, false},
      {"not a photo", 1, "Default-sRGB", 1, kPhotoClassOther, false},
      {"marked for the device", 1, "Default-sRGB", 2, kPhotoClassPhoto, false},
      {"Tonalis off", 0, nullptr, 1, kPhotoClassOther, true},
  };
  block_->bPhotoSettingsPresent = 0;  // no enhancement
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    block_->bTonalis = c.tonalis;
    block_->dwImageKind = c.imageKind;
    if (c.rgbColor != nullptr) {
      helper_.SetOption("RGBColor", c.rgbColor);
    } else {
      helper_.ClearOption("RGBColor");
    }
    ASSERT_EQ(Prepare(&jpegSurface_), FALSE);
    ASSERT_EQ(source_, &jpegSurface_);
    SURFOBJ* const decoded = working_;
    EXPECT_EQ(Modify(c.photoClass), c.replaced ? TRUE : FALSE);
    // No new surface is made in either case: a replacement merely points the source at the surface
    // already decoded.
    EXPECT_EQ(working_, decoded);
    EXPECT_EQ(source_, c.replaced ? decoded : &jpegSurface_);
  }
  // Allows for the two objects that loading the library creates; a photo handed over would add
  // more calls.
  EXPECT_TRUE(Calls().size() <= 2u) << "no photo was handed to the library";
}

TEST_F(TonalisModifyTest, WhatIsNotTheDecodedImageIsLeftAlone) {
  helper_.SetOption("RGBColor", "Default-sRGB");
  // Tonalis off and the sRGB option would each replace a decoded JPEG. Here source and working
  // surface are the application's own raster, and that alone has to prevent any change.
  block_->bTonalis = 0;
  imaging_testing::Surface raster(BMF_24BPP, 60, 60);
  raster.Gradient();
  const Bytes before = raster.Pixels();
  SURFOBJ* source = raster.so;
  SURFOBJ* working = raster.so;
  EXPECT_EQ(tonalis_->ModifySurface(&devobj_, block_.get(), &source, &working, kPhotoClassPhoto,
                                    &dst_, &src_),
            FALSE);
  EXPECT_EQ(raster.Pixels(), before) << "the application's pixels";
  // Nor anything under the tint test of decoded images.
  block_->bTonalis = 1;
  // Under this mode Prepare has already made the raster the source, so ModifySurface has nothing
  // to replace and must leave the tinted pixels alone.
  block_->bTintTestMode = 1;
  ASSERT_EQ(Prepare(&jpegSurface_), FALSE);
  EXPECT_EQ(Modify(kPhotoClassPhoto), FALSE);
  EXPECT_TRUE(Calls().size() <= 2u);
}

// --- Fitting and scaling ---------------------------------------------------

TEST_F(TonalisPipelineTest, AFittedSurfaceIsPooledAndTheTranslationComesBack) {
  for (bool throughOutput : {true, false}) {
    SCOPED_TRACE(throughOutput ? "the output step" : "the blit's end");
    imaging_testing::Surface raster(BMF_24BPP, 64, 32);
    raster.Gradient();
    // A translation that is not trivial, with a recognisable identifier, so that a full restore
    // can be told from a reset to zero.
    xlate_ = XLATEOBJ{7, XO_HOST, 1, 2, 0, nullptr};
    // A quarter of the source in each direction, which gives the fit a reason to shrink the
    // surface.
    const RECTL destination{0, 0, 16, 8};
    ASSERT_EQ(Prepare(raster.so, &destination), FALSE);
    ASSERT_EQ(working_, raster.so);
    EXPECT_EQ(tonalis_->FitSurface(&source_, &working_, &xlate_, &clip_, &src_, &dst_,
                                   imaging::kJpegEnableAuto),
              TRUE);
    EXPECT_NE(working_, raster.so);
    EXPECT_EQ(source_, working_);
    EXPECT_TRUE(pool()->Contains(working_));
    // The source rectangle now describes the fitted surface; the old 64 x 32 rectangle would reach
    // beyond its edges.
    EXPECT_EQ(src_.right, working_->sizlBitmap.cx);
    EXPECT_LT(working_->sizlBitmap.cx, 64);
    EXPECT_EQ(xlate_.flXlate, XO_TRIVIAL) << "while the fitted surface is drawn";
    if (throughOutput) {
      EXPECT_EQ(Output(), kImageWritten);
    } else {
      tonalis_->EndBlit();
    }
    // Both ways of ending have to restore the caller's translation, the identifier included, since
    // the change was made in the caller's object.
    EXPECT_EQ(xlate_.flXlate, XO_HOST);
    EXPECT_EQ(xlate_.iUniq, 7u);
  }
}

TEST_F(TonalisPipelineTest, AFitThatCannotBeKeptLeavesEverythingAsItWas) {
  imaging_testing::Surface raster(BMF_24BPP, 64, 32);
  const RECTL destination{0, 0, 16, 8};
  const struct {
    const char* name;
    DWORD jpegEnable;
    bool fullPool;
  } cases[] = {{"JPEGEnable Best", 2, false}, {"JPEGEnable absent", 0, false},
               {"a full pool", imaging::kJpegEnableAuto, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xlate_ = XLATEOBJ{7, XO_HOST, 1, 2, 0, nullptr};
    ASSERT_EQ(Prepare(raster.so, &destination), FALSE);
    // Filled after Prepare, which starts by ending the previous blit and so empties the pool.
    if (c.fullPool) FillPool();
    const size_t alive = gdi_testing::LiveSurfaceCount();
    EXPECT_EQ(tonalis_->FitSurface(&source_, &working_, &xlate_, &clip_, &src_, &dst_,
                                   c.jpegEnable),
              FALSE);
    // A refused fit is no error for the blit: source, rectangle and translation are as before, so
    // the image can still be drawn unfitted.
    EXPECT_EQ(source_, raster.so);
    EXPECT_EQ(working_, raster.so);
    EXPECT_EQ(src_.right, 64);
    EXPECT_EQ(xlate_.flXlate, XO_HOST);
    EXPECT_EQ(gdi_testing::LiveSurfaceCount(), alive);
  }
}

TEST_F(TonalisPipelineTest, ScalingMakesAPooledSurface) {
  imaging_testing::Surface plane(BMF_8BPP, 8, 6);
  // No source is needed; the blit is begun so that the pool can take the scaled surface.
  tonalis_->BeginBlit(nullptr, nullptr);
  SURFOBJ* surface = plane.so;
  RECTL drawn{};
  ASSERT_EQ(tonalis_->ScaleSurface(&surface, 0.5, 2.0, BMF_8BPP, nullptr, &drawn), TRUE);
  EXPECT_NE(surface, plane.so);
  EXPECT_TRUE(pool()->Contains(surface));
  // 8 * 0.5 = 4 columns and 6 * 2.0 = 12 rows. The drawn rectangle reports the same size.
  EXPECT_EQ(surface->sizlBitmap.cx, 4);
  EXPECT_EQ(surface->sizlBitmap.cy, 12);
  EXPECT_EQ(drawn.right, 4);
  EXPECT_EQ(drawn.bottom, 12);

  // The successful call replaced the pointer, so it is set back to the plane before the failing
  // calls.
  surface = plane.so;
  // Marker values: a failing call has to leave the rectangle as it found it, and the 1 is checked
  // at the end.
  drawn = RECTL{1, 2, 3, 4};
  // A factor of zero would give a surface without width and is refused.
  EXPECT_EQ(tonalis_->ScaleSurface(&surface, 0.0, 1.0, BMF_8BPP, nullptr, &drawn), FALSE);
  // The first scaled surface still holds a slot, so this fills the remaining ones and the next
  // result has nowhere to go.
  FillPool();
  EXPECT_EQ(tonalis_->ScaleSurface(&surface, 0.5, 0.5, BMF_8BPP, nullptr, &drawn), FALSE);
  EXPECT_EQ(surface, plane.so);
  EXPECT_EQ(drawn.left, 1);
}

}  // namespace

