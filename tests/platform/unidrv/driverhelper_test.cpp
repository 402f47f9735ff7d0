/*
 * Checks a helper that serves driver settings, standard variables and spool writes by two routes:
 * its own methods, which answer with an HRESULT, and the procedure table behind pDrvProcs, which
 * answers with a BOOL or a byte count. SetUp attaches the helper to the DEVOBJ and the sink before
 * each test body. After that both routes read the same stored values and write into the same sink.
 */
#include "platform/unidrv/driverhelper.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class DriverHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { helper_.Attach(devobj_, sink_); }
  DEVOBJ devobj_{};
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
};

TEST_F(DriverHelperTest, OptionsThroughBothRoutes) {
  helper_.SetOption("QVPJLEncoding", "UTF8");
  char out[256] = {};
  DWORD needed = 0, options = 0;
  EXPECT_EQ(
      helper_.DrvGetDriverSetting(&devobj_, "QVPJLEncoding", out, sizeof out, &needed, &options),
      S_OK);
  EXPECT_STREQ(out, "UTF8");
  // The needed size counts the terminator: four characters of "UTF8" plus one.
  EXPECT_EQ(needed, 5u);
  std::memset(out, 0, sizeof out);
  EXPECT_TRUE(devobj_.pDrvProcs->DrvGetDriverSetting(&devobj_, "QVPJLEncoding", out, sizeof out,
                                                     &needed, &options));
  EXPECT_STREQ(out, "UTF8");
  // Feature names are exact.
  EXPECT_EQ(
      helper_.DrvGetDriverSetting(&devobj_, "qvpjlencoding", out, sizeof out, &needed, &options),
      E_FAIL);
  EXPECT_FALSE(devobj_.pDrvProcs->DrvGetDriverSetting(&devobj_, "Missing", out, sizeof out, &needed,
                                                      &options));
  // Failed lookups count as reads too: one hit and one miss by each route make four.
  EXPECT_EQ(helper_.OptionReads(), 4u);
}

TEST_F(DriverHelperTest, ShortBufferAndUnterminatedAnswers) {
  helper_.SetOption("F", "LONGKEYWORD");
  char out[4] = {};
  DWORD needed = 0;
  // The failing call still reports the full size, 11 characters plus the terminator, so a caller
  // can retry with 12 bytes.
  EXPECT_EQ(helper_.DrvGetDriverSetting(&devobj_, "F", out, sizeof out, &needed, nullptr), E_FAIL);
  EXPECT_EQ(needed, 12u);
  helper_.SetUnterminatedAnswers(true);
  char big[8];
  std::memset(big, 0, sizeof big);
  EXPECT_EQ(helper_.DrvGetDriverSetting(&devobj_, "F", big, sizeof big, &needed, nullptr), S_OK);
  // The buffer was zeroed beforehand, yet no zero byte is left: S_OK alone doesn't promise a
  // terminated string.
  EXPECT_EQ(std::memchr(big, 0, sizeof big), nullptr);
}

TEST_F(DriverHelperTest, StandardVariablesThroughBothRoutes) {
  helper_.SetStandardVariable(SVI_NUMCOPIES, 3);
  DWORD value = 0, needed = 0;
  EXPECT_EQ(helper_.DrvGetStandardVariable(&devobj_, SVI_NUMCOPIES, &value, 4, &needed), S_OK);
  EXPECT_EQ(value, 3u);
  value = 0;
  EXPECT_TRUE(
      devobj_.pDrvProcs->DrvGetStandardVariable(&devobj_, SVI_NUMCOPIES, &value, 4, &needed));
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(helper_.DrvGetStandardVariable(&devobj_, SVI_TEXTXRES, &value, 4, &needed), E_FAIL);
  // Two bytes can't hold a DWORD, so even a variable that is set fails.
  EXPECT_EQ(helper_.DrvGetStandardVariable(&devobj_, SVI_NUMCOPIES, &value, 2, &needed), E_FAIL);
}

TEST_F(DriverHelperTest, BothSpoolRoutesLandInOrder) {
  BYTE a[1] = {'a'}, b[1] = {'b'}, c[1] = {'c'};
  DWORD written = 0;
  EXPECT_EQ(helper_.DrvWriteSpoolBuf(&devobj_, a, 1, &written), S_OK);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(devobj_.pDrvProcs->DrvWriteSpoolBuf(&devobj_, b, 1), 1u);
  EXPECT_EQ(helper_.DrvWriteSpoolBuf(&devobj_, c, 1, &written), S_OK);
  EXPECT_EQ(sink_.Bytes(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  sink_.FailNextWrites(1);
  EXPECT_EQ(helper_.DrvWriteSpoolBuf(&devobj_, a, 1, &written), E_FAIL);
  // The failed write overwrites the 1 left by the call before it.
  EXPECT_EQ(written, 0u);
}

TEST_F(DriverHelperTest, QueryInterface) {
  void* p = nullptr;
  EXPECT_EQ(helper_.QueryInterface(IID_IPrintOemDriverUni, &p), S_OK);
  EXPECT_EQ(p, static_cast<IPrintOemDriverUni*>(&helper_));
  EXPECT_EQ(helper_.References(), 2);
  // Gives back the reference that QueryInterface added; the fixture owns helper_ as a plain
  // member.
  helper_.Release();
  EXPECT_EQ(helper_.QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
