/*
 * Checks two answers about a print job: whether the paper in the public DEVMODE lies beyond the
 * custom size range in the OEM block, and whether the job may be spooled raw. The fixture links a
 * signed block and a DEVMODE into one DEVOBJ, so each test changes one piece and asks again. Raw
 * spooling is refused by oversized paper and by certain applications.
 */
#include "core/xlrender/rawspooling.h"

#include <gtest/gtest.h>

#include "core/xlrender/oempdev.h"
#include "platform/loader/loader_testing.h"
#include "shared/systemenvironment_testing.h"

namespace {

class RawSpoolingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block_.dwSignature = OEMPDEV_SIGNATURE;
    block_.lCustomWidthLimit = 216000;   // 216 mm
    // Limits are in thousandths of a millimetre, DEVMODE sizes in tenths. 3560 tenths make 356000
    // and fit; 3561 make 356100 and exceed 356099.
    block_.lCustomLengthLimit = 356099;  // 356.099 mm: 3560 tenths
    devmode_.dmSize = sizeof devmode_;
    devmode_.dmPaperWidth = 2160;
    devmode_.dmPaperLength = 3560;
    devobj_.pdevOEM = &block_;
    devobj_.pPublicDM = &devmode_;
    StartAs(u"C:\\Program Files\\App\\app.exe");
  }
  void TearDown() override {
    loader_testing::Reset();
    systemenvironment_testing::ResetCaches();
  }
  static void StartAs(const char16_t* image) {
    loader_testing::SetProcessImagePath(image);
    // The caches go after the path is set, so the next query cannot answer for the previous image.
    systemenvironment_testing::ResetCaches();
  }

  OEMPDEV block_{};
  DEVMODEW devmode_{};
  DEVOBJ devobj_{};
};

TEST_F(RawSpoolingTest, PaperAgainstTheCustomRange) {
  struct Case {
    SHORT width, length;
    BOOL exceeds;
  } cases[] = {
      {2160, 3560, FALSE},
      {2161, 3560, TRUE},
      {2160, 3561, TRUE},
      {100, 100, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 10000 + c.length);
    devmode_.dmPaperWidth = c.width;
    devmode_.dmPaperLength = c.length;
    EXPECT_EQ(BPaperExceedsCustomRange(&devobj_, FALSE), c.exceeds);
    EXPECT_EQ(BCanSpoolRaw(&devobj_, FALSE), !c.exceeds);
  }
  // Without a range every paper is outside it.
  block_.lCustomWidthLimit = 0;
  EXPECT_TRUE(BPaperExceedsCustomRange(&devobj_, FALSE));
}

TEST_F(RawSpoolingTest, WrapperIsFollowedAndMissingPartsAnswerFalse) {
  // The wrapper holds only a pointer to the block; TRUE as second argument announces it.
  OEMPDEV_WRAPPER wrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, &block_};
  devobj_.pdevOEM = &wrapper;
  devmode_.dmPaperWidth = 3000;
  EXPECT_TRUE(BPaperExceedsCustomRange(&devobj_, TRUE));
  devobj_.pPublicDM = nullptr;
  EXPECT_FALSE(BPaperExceedsCustomRange(&devobj_, TRUE));
  devobj_.pPublicDM = &devmode_;
  devobj_.pdevOEM = nullptr;
  EXPECT_FALSE(BPaperExceedsCustomRange(&devobj_, FALSE));
  EXPECT_TRUE(BCanSpoolRaw(&devobj_, FALSE)) << "no block: no range to exceed";
}

TEST_F(RawSpoolingTest, ApplicationsThatForbidRawSpooling) {
  ASSERT_TRUE(BCanSpoolRaw(&devobj_, FALSE));
  StartAs(u"C:\\Program Files\\Hwp\\HWP.EXE");  // flag 0x10
  EXPECT_FALSE(BCanSpoolRaw(&devobj_, FALSE));
}

}  // namespace
