/*
 * Tests GetPrinterDriverW at level 3: the strings and file list it returns, and how it picks a
 * driver by environment. A printer refers to its driver by name, and the same name can be
 * installed once per environment. The tests open the printer, read a block through the Driver
 * helper and check that the strings it points to lie inside that block. Others change the
 * installed drivers or the default environment and look at the resulting error.
 */
#include "tests/platform/spooler/spoolerfixture.h"

namespace {

using spoolertest::Block;
using spoolertest::ReadBlock;
using spoolertest::TextInside;

const char16_t kDir[] = u"C:\\Windows\\System32\\spool\\DRIVERS\\x64\\3\\";

class DriversTest : public spoolertest::SpoolerTest {
 protected:
  void SetUp() override {
    SpoolerTest::SetUp();
    spooler_testing::PrinterDef p;
    p.name = u"QV Printer";
    p.driver = u"QV Universal PCL XL";
    spooler_testing::AddPrinter(p);
    spooler_testing::DriverDef d;
    // Must name the same driver as p.driver above, since this is the only link between printer and
    // driver.
    d.name = u"QV Universal PCL XL";
    d.driverPath = std::u16string(kDir) + u"UNIDRV.DLL";
    d.dataFile = std::u16string(kDir) + u"QVK6R507.GPD";
    d.configFile = std::u16string(kDir) + u"UNIDRVUI.DLL";
    d.dependentFiles = {std::u16string(kDir) + u"QVK6R507.DLL", std::u16string(kDir) + u"qvkc.ini"};
    d.defaultDataType = u"RAW";
    spooler_testing::AddDriver(d);
  }

  // Reads the level 3 block. A null environment is passed on as null and means this machine's own;
  // a given one is copied because the call takes a writable string. GetPrinterDriverW reports no
  // entry count, so the callback sets returned to 0 itself.
  Block Driver(HANDLE h, const char16_t* environment) {
    std::u16string env = environment != nullptr ? environment : u"";
    return ReadBlock([&](LPBYTE buf, DWORD size, LPDWORD needed, LPDWORD returned) {
      *returned = 0;
      return GetPrinterDriverW(h, environment != nullptr ? env.data() : nullptr, 3, buf, size,
                               needed);
    });
  }
};

TEST_F(DriversTest, Level3HoldsEveryFileAndTheDependentFileList) {
  HANDLE h = Open(u"QV Printer");
  const Block b = Driver(h, nullptr);
  const auto& r = b.At<DRIVER_INFO_3W>();
  EXPECT_EQ(r.cVersion, 3u);
  EXPECT_EQ(TextInside(b, r.pName), u"QV Universal PCL XL");
  EXPECT_EQ(TextInside(b, r.pEnvironment), u"Windows x64");
  EXPECT_EQ(TextInside(b, r.pDriverPath), std::u16string(kDir) + u"UNIDRV.DLL");
  EXPECT_EQ(TextInside(b, r.pDataFile), std::u16string(kDir) + u"QVK6R507.GPD");
  EXPECT_EQ(TextInside(b, r.pConfigFile), std::u16string(kDir) + u"UNIDRVUI.DLL");
  // The definition in SetUp gives no help file or monitor, and such fields come back as null
  // pointers, which TextInside shows as "<null>".
  EXPECT_EQ(TextInside(b, r.pHelpFile), u"<null>");
  EXPECT_EQ(TextInside(b, r.pMonitorName), u"<null>");
  EXPECT_EQ(TextInside(b, r.pDefaultDataType), u"RAW");
  // Each file with its terminator, then an empty entry, all inside.
  std::vector<std::u16string> files;
  // Length + 1 steps over a file and its terminator to the next one. The loop ends at the empty
  // entry, so a list without it would run on past the files.
  for (const WCHAR* f = r.pDependentFiles; *f != 0; f += wstr::Length(f) + 1) {
    files.push_back(TextInside(b, f));
  }
  EXPECT_EQ(files, (std::vector<std::u16string>{std::u16string(kDir) + u"QVK6R507.DLL",
                                                std::u16string(kDir) + u"qvkc.ini"}));
  ClosePrinter(h);
}

TEST_F(DriversTest, DriverPerEnvironment) {
  spooler_testing::DriverDef x86;
  // The name differs from the printer's driver only in case and still matches. Because the
  // environment differs, this driver is added beside the x64 one.
  x86.name = u"qv universal pcl xl";
  x86.environment = u"Windows NT x86";
  x86.driverPath = u"C:\\x86\\UNIDRV.DLL";
  spooler_testing::AddDriver(x86);
  HANDLE h = Open(u"QV Printer");
  const Block b = Driver(h, u"windows nt X86");
  EXPECT_EQ(TextInside(b, b.At<DRIVER_INFO_3W>().pDriverPath), u"C:\\x86\\UNIDRV.DLL");

  // No driver was added for this environment, so the lookup fails even though the name is
  // installed for two others.
  std::u16string arm = u"Windows ARM64";
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(h, arm.data(), 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
  // Level 2 is refused although the printer and its driver exist.
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  spooler_testing::InjectFailure({spooler_testing::Call::kGetPrinterDriver, ERROR_ACCESS_DENIED});
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ClosePrinter(h);
}

TEST_F(DriversTest, ThisMachinesEnvironmentCanChange) {
  // From here a null environment means x86, for which SetUp installed nothing.
  spooler_testing::SetDefaultEnvironment(u"Windows NT x86");
  HANDLE h = Open(u"QV Printer");
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);  // installed for x64 only
  ClosePrinter(h);
}

}  // namespace
