/*
 * Compares the PJL lines built from a job's settings, its spooler data and the system with their
 * exact text. Some writers hand back a line or fill a buffer, while others write to the spool,
 * where the scene's sink collects the bytes. The fixture begins with a simplex, unscaled job of
 * one page per sheet, and each test changes the settings it is about. Settings and block stay as
 * they are between calls within a test, so later checks build on earlier ones unless a value is
 * set again.
 */
#include "core/xlrender/devicesettingpjl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/common/cqvcommon.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/pjlline.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "shared/memory/memory.h"
#include "shared/systemenvironment_testing.h"
#include "tests/core/xlrender/pjlscene.h"

namespace {

class DeviceSettingTest : public pjlscene::PJLScene {
 protected:
  void SetUp() override {
    PJLScene::SetUp();
    devmode_.dmSize = sizeof devmode_;
    devmode_.dmDuplex = 1;
    devmode_.dmPaperWidth = 2100;
    devobj_.pPublicDM = &devmode_;
    // Together with the public values above, these give no layout flags, which is the 00 in field
    // 4 of several usage lines below.
    settings().SetWord(kPdmDuplex, 1);
    settings().SetDword(kPdmResizeScale, 100);
    settings().SetDword(kPdmPagesPerSheetCode, 1);
    settings().SetDword(kPdmPrintProcessorKind, 2);
  }
  // Resets the cached system data along with the version, so a test can change the system midway,
  // as the user name test does from 5.0 to 10.0.
  void SetOsClass(DWORD major, DWORD minor) {
    sysinfo_testing::OsVersion v;
    v.major = major;
    v.minor = minor;
    sysinfo_testing::SetOsVersion(v);
    systemenvironment_testing::ResetCaches();
  }
  // A printer on a USB port with a driver of no uninstall key.
  void UseUsbPrinterWithDriver() {
    spooler_testing::DriverDef driver;
    driver.name = u"QV Universal PCL XL";
    spooler_testing::AddDriver(driver);
    spooler_testing::PrinterDef p;
    p.name = pjlscene::kPrinter;
    p.port = u"USB001";
    p.driver = driver.name;
    spooler_testing::AddPrinter(p);
    AddJob(DefaultJob());
  }
  std::string Usage(const char16_t* keyword) {
    char* line = nullptr;
    common_.WriteUsagePJL(&block(), &settings(), &devmode_, printer_, keyword, &devobj_, &line);
    std::string text = line != nullptr ? line : "<none>";
    FreeAndNull(&line);
    return text;
  }
  // Empties the sink first, so the text returned comes from this one call and not from earlier
  // ones in the test.
  std::string Written(const std::function<void()>& write) {
    sink_.Clear();
    write();
    return Spooled();
  }
  DEVMODEW devmode_{};
};

// Field 4 is the layout flags, 02 for pages code 3. Field 5 follows the system: 20 for 5.1, 08 for
// 5.0, 40 for 5.2 and empty for 10.0. Field 6 is 01 for the USB port. Field 3 holds the
// application's CRC and is ffff in the tests that set no name.
TEST_F(DeviceSettingTest, UsageLineFromTheJobAndTheSystem) {
  UseUsbPrinterWithDriver();
  SetOsClass(5, 1);
  settings().SetAnsiText(kPdmAppName, "appbl2l.exe");  // upper-cased for its CRC
  settings().SetDword(kPdmPagesPerSheetCode, 3);
  EXPECT_EQ(Usage(u"QVUSAGE"), "@PJL USAGE = QVUSAGE,b135,4051,02,20,01,01\r\n");
}

// A keyword beginning with LNNAME_ loses that prefix, so LNNAME_ABC gives ABC. With nothing after
// the prefix the keyword stays whole, since field 1 would otherwise be empty.
TEST_F(DeviceSettingTest, UsageByUserNameTakesTheJobStorageName) {
  settings().SetText(kPdmJobStorageUserName, u"jsuser");
  SetOsClass(5, 0);
  // No driver information: install type 0; a network port: "02".
  EXPECT_EQ(Usage(u"LNNAME_ABC"), "@PJL USAGE = ABC,634c,ffff,00,08,02,00\r\n");
  EXPECT_EQ(Usage(u"LNNAME_"), "@PJL USAGE = LNNAME_,634c,ffff,00,08,02,00\r\n");
  SetOsClass(10, 0);
  block().dwJobId = 99;  // no job information: no machine CRC
  EXPECT_EQ(Usage(u"QVUSAGE"), "@PJL USAGE = QVUSAGE,,ffff,00,,02,00\r\n");
}

// The 200 letters are cut to 82, so the line has 13 + 82 + 22 + 2 = 119 characters and keeps its
// later fields and its CR LF. A null keyword or a null public DEVMODE gives no line at all.
TEST_F(DeviceSettingTest, UsageLineAlwaysEndsInCrLf) {
  SetOsClass(5, 2);
  // Field 1 gives way to the rest of the line.
  EXPECT_EQ(Usage(std::u16string(200, u'K').c_str()),
            "@PJL USAGE = " + std::string(82, 'K') + ",b135,ffff,00,40,02,00\r\n");
  EXPECT_EQ(Usage(nullptr), "<none>");
  char* out = nullptr;
  common_.WriteUsagePJL(&block(), &settings(), nullptr, printer_, u"QVUSAGE", &devobj_, &out);
  EXPECT_EQ(out, nullptr);
}

// The flags add up: four-up is 0x02 and duplex 0x08, so four-up duplex is 0x0A. The print
// processor kind matters too. A scale of 80 gives 0x01 with kind 1 but nothing with kind 2, and
// with kind 3 pages code 3 adds no flag while a private duplex of 2 is enough for 0x08.
TEST_F(DeviceSettingTest, LayoutFlags) {
  struct Case {
    const char* name;
    DWORD kind, resize, scale, booklet, pages, poster;
    SHORT publicDuplex;
    WORD privateDuplex;
    DWORD flags;
  } cases[] = {
      {"booklet in the own processor", 1, 0, 100, 1, 1, 0, 1, 1, 0x10},
      {"four-up duplex", 2, 0, 100, 0, 3, 0, 2, 1, 0x0A},
      {"four-up simplex", 2, 0, 100, 0, 3, 0, 1, 1, 0x02},
      {"resized", 1, 1, 100, 0, 1, 0, 1, 1, 0x01},
      {"scaled", 1, 0, 80, 0, 1, 0, 1, 1, 0x01},
      {"scaled elsewhere", 2, 0, 80, 0, 1, 0, 1, 1, 0x00},
      {"poster", 1, 0, 100, 0, 1, 1, 1, 1, 0x04},
      {"private duplex", 3, 0, 100, 0, 3, 0, 1, 2, 0x08},
  };
  // Sets all the inputs anew for each row, because settings, block and DEVMODE carry over from the
  // row before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings().SetDword(kPdmPrintProcessorKind, c.kind);
    settings().SetDword(kPdmResizeOn, c.resize);
    settings().SetDword(kPdmResizeScale, c.scale);
    settings().SetDword(kPdmBooklet, c.booklet);
    settings().SetDword(kPdmPagesPerSheetCode, c.pages);
    settings().SetWord(kPdmDuplex, c.privateDuplex);
    block().bPosterOn = c.poster;
    devmode_.dmDuplex = c.publicDuplex;
    EXPECT_EQ(UsageLayoutFlags(block(), settings(), devmode_), c.flags);
  }
}

TEST_F(DeviceSettingTest, DMInfoLineOfTheSubmissionTime) {
  PJLLineBuffer buffer;
  ASSERT_TRUE(common_.WriteDMInfoPJL(&block(), &devobj_, buffer));
  // 2024-07-03 23:45:30 UTC, each digit as "3" and the digit.
  EXPECT_STREQ(buffer.Text(),
               "@PJL DMINFO ASCIIHEX=\"0400040101020D10100115"
               "3230323430373033323334353330\"\n");
  // The scene has no job 99, so there is no submission time; the call answers FALSE and leaves the
  // buffer empty.
  block().dwJobId = 99;
  PJLLineBuffer none;
  EXPECT_FALSE(common_.WriteDMInfoPJL(&block(), &devobj_, none));
  EXPECT_STREQ(none.Text(), "");
}

// Unit 1 multiplies by 250, so 0.5 gives +125; unit 0 multiplies by 10, so 3.0 gives +30. The sign
// comes from the value before it is made whole: 0.0 prints as +0, but -0.001 as plain 0. A value
// that is not finite or leaves the 32-bit range drops its own line and not the other.
TEST_F(DeviceSettingTest, ProcessingAdjustment) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    DWORD unit;
    float first, second;
    const char* lines;
  } cases[] = {
      {1, 0.5f, -0.2f,
       "@PJL SET PROCESSINGADJUSTMENT=\"FLD01:+125\"\n"
       "@PJL SET PROCESSINGADJUSTMENT=\"FLD02:-50\"\n"},
      {0, 0.0f, -0.001f,
       "@PJL SET PROCESSINGADJUSTMENT=\"FLD01:+0\"\n"
       "@PJL SET PROCESSINGADJUSTMENT=\"FLD02:0\"\n"},
      {0, kNaN, 3.0f, "@PJL SET PROCESSINGADJUSTMENT=\"FLD02:+30\"\n"},
      {1, 1e30f, -kInfinity, ""},
      // 2^31 - 128 is the largest that a single-precision value holds
      // below 2^31; the next one is out of range.
      {1, -8589934.0f, 8589935.0f, "@PJL SET PROCESSINGADJUSTMENT=\"FLD01:-2147483520\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    settings().SetDword(kPdmAdjustmentUnit, c.unit);
    settings().SetFloat(kPdmAdjustmentValue1, c.first);
    settings().SetFloat(kPdmAdjustmentValue2, c.second);
    sink_.Clear();
    common_.WriteProcessingAdjustmentPJL(&devobj_, &settings(), FALSE);
    EXPECT_EQ(Spooled(), c.lines);
  }
  SetLastError(0);
  common_.WriteProcessingAdjustmentPJL(&devobj_, nullptr, FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

// The limit is a paper width of 2160 tenths of a millimetre: 215.9 mm gives OFF and 216.0 mm gives
// ON. The option False gives OFF even at that width, and without the feature no line is written.
TEST_F(DeviceSettingTest, MediaWidthSensor) {
  auto write = [this] { common_.WriteMediaWidthSensorCmd(&devobj_, FALSE); };
  EXPECT_EQ(Written(write), "") << "no feature";
  helper_.SetOption("QVMediaWidthSensor", "true");
  devmode_.dmPaperWidth = 2159;
  EXPECT_EQ(Written(write), "@PJL MEDIAWIDTHSENSOR=OFF\n");
  devmode_.dmPaperWidth = 2160;
  EXPECT_EQ(Written(write), "@PJL MEDIAWIDTHSENSOR=ON\n");
  helper_.SetOption("QVMediaWidthSensor", "False");
  EXPECT_EQ(Written(write), "@PJL MEDIAWIDTHSENSOR=OFF\n");
}

// Shifts are written times 1000, so 2 becomes 2000, and 5000000 needs 64-bit arithmetic. An axis
// with a shift of 0 gets no line of its own.
TEST_F(DeviceSettingTest, ImageShift) {
  settings().SetDword(kPdmFrontShiftOn, 1);
  settings().SetLong(kPdmFrontHorizontalShift, 2);
  settings().SetDword(kPdmBackShiftOn, 1);
  settings().SetLong(kPdmBackHorizontalShift, -3);
  settings().SetLong(kPdmBackVerticalShift, 5000000);  // beyond 32 bits once multiplied
  auto write = [this] { WriteImageShiftPJL(&devobj_, &settings(), FALSE); };
  EXPECT_EQ(Written(write),
            "@PJL SET IMAGESHIFTFRONT = ON\n@PJL SET IMAGESHIFTFRONTX= 2000\n"
            "@PJL SET IMAGESHIFTBACK = ON\n@PJL SET IMAGESHIFTBACKX= -3000\n"
            "@PJL SET IMAGESHIFTBACKY= 5000000000\n@PJL SET IMAGESHIFTREDUCETOFIT=OFF\n");
  // The front is still switched on, but both its shifts are now 0 and it is written as OFF. The
  // back is OFF through its switch, although its shifts remain set.
  settings().SetDword(kPdmBackShiftOn, 0);
  settings().SetLong(kPdmFrontHorizontalShift, 0);
  settings().SetDword(kPdmShiftReduceToFit, 1);
  EXPECT_EQ(Written(write),
            "@PJL SET IMAGESHIFTFRONT = OFF\n@PJL SET IMAGESHIFTBACK = OFF\n"
            "@PJL SET IMAGESHIFTREDUCETOFIT=ON\n");
}

TEST_F(DeviceSettingTest, MultiPageAndManualDuplex) {
  auto multi = [this] { common_.WriteMultiPagePJL(&devobj_, FALSE); };
  EXPECT_EQ(Written(multi), "@PJL SET MULTIPAGE=FALSE\n");
  block().dwMultiPage = 2;
  EXPECT_EQ(Written(multi), "@PJL SET MULTIPAGE=TRUE\n");
  auto duplex = [this] { common_.WriteManualDuplexPJL(&devobj_, FALSE); };
  EXPECT_EQ(Written(duplex), "@PJL SET MANUALDUPLEX=ON\n");
  // Without the driver's block there is no page mode to read, and nothing is written rather than a
  // default.
  devobj_.pdevOEM = nullptr;
  EXPECT_EQ(Written(multi), "");
}

}  // namespace
