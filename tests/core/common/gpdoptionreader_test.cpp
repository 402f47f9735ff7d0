#include "core/common/gpdoptionreader.h"

#include <gtest/gtest.h>

#include "core/xlrender/oempdev.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/spoolsink.h"

namespace {

TEST(GpdKeyword, FoldsOnlyTheAsciiLetters) {
  struct Case {
    const char16_t* option;
    const char16_t* keyword;
    bool same;
  } cases[] = {
      {u"NONE", u"NONE", true},
      {u"none", u"NONE", true},
      {u"NoNe", u"nOnE", true},
      {u"NONE ", u"NONE", false},
      {u"NON", u"NONE", false},
      {u"", u"NONE", false},
      {u"", u"", true},
      {u"\u00C9pais", u"\u00E9pais", false},  // only A-Z fold
      {u"Default(sRGB)", u"default(srgb)", true},
      {u"4-Color", u"4-COLOR", true},
      {u"[", u"{", false},  // neighbours of the letters stay apart
      {u"@", u"`", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsGpdKeyword(c.option, c.keyword), c.same);
  }
  EXPECT_FALSE(IsGpdKeyword(nullptr, u"NONE"));
  EXPECT_FALSE(IsGpdKeyword(u"NONE", nullptr));
  EXPECT_TRUE(IsNotInstalledKeyword(u"notInstalled"));
  EXPECT_TRUE(IsNotInstalledKeyword(u"false"));
  EXPECT_FALSE(IsNotInstalledKeyword(u"INSTALLED"));
  EXPECT_FALSE(IsNotInstalledKeyword(nullptr));
}

class GpdOptionReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block_.dwSignature = OEMPDEV_SIGNATURE;
    block_.pOEMHelp = &helper_;
    helper_.Attach(devobj_, sink_);
    devobj_.pdevOEM = &block_;
  }
  void TearDown() override { helper_.Detach(devobj_); }

  DEVOBJ devobj_{};
  OEMPDEV block_{};
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
  CQVCommon common_;
};

TEST_F(GpdOptionReaderTest, QuestionsCompareTheOptionWithoutCase) {
  GpdOptionReader gpd(common_, &devobj_);
  helper_.SetOption("QVPreAnalysis", "on");
  helper_.SetOption("ManualDuplex", "NotInstalled");
  helper_.SetOption("DuplexUnit", "installed");
  EXPECT_TRUE(gpd.Is(u"QVPreAnalysis", u"On"));
  EXPECT_FALSE(gpd.Is(u"QVPreAnalysis", u"Off"));
  EXPECT_FALSE(gpd.Is(u"Absent", u""));
  EXPECT_TRUE(gpd.NotInstalled(u"ManualDuplex"));
  EXPECT_FALSE(gpd.NotInstalled(u"DuplexUnit"));
  EXPECT_TRUE(gpd.NotInstalled(u"Absent"));

  const GpdKeywordValue table[] = {{u"Auto", 1}, {u"Best", 2}};
  LONG value = 7;
  helper_.SetOption("JPEGEnable", "BEST");
  EXPECT_TRUE(gpd.ReadMapped(u"JPEGEnable", table, 2, 0, &value));
  EXPECT_EQ(value, 2);
  helper_.SetOption("JPEGEnable", "Bestest");
  EXPECT_TRUE(gpd.ReadMapped(u"JPEGEnable", table, 2, 0, &value));
  EXPECT_EQ(value, 0);
}

}  // namespace
