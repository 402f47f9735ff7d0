#include "shared/printdriver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/winerror.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/loader/libloader.h"
#include "platform/loader/loader_testing.h"
#include "tests/shared/printerscene.h"

namespace {

using testsupport::PrinterScene;

constexpr char16_t kPrinter[] = u"QV Printer";
constexpr char16_t kOtherDriver[] = u"QV Other Driver";

class PrintDriverTest : public PrinterScene {
 protected:
  // A printer whose driver has this main file and these dependent files.
  void AddDriverPrinter(const std::u16string& driverPath,
                        const std::vector<std::u16string>& dependentFiles = {},
                        const std::u16string& environment = u"") {
    spooler_testing::DriverDef driver;
    driver.name = kOtherDriver;
    // Left empty, the environment comes from the spooler's default. That is why the key paths
    // below contain "Windows x64" unless a test calls SetDefaultEnvironment.
    driver.environment = environment;
    driver.driverPath = driverPath;
    driver.dependentFiles = dependentFiles;
    spooler_testing::AddDriver(driver);
    // Printer and driver are linked only by this name, so it has to equal the one given to the
    // driver above.
    AddPrinter(kPrinter, u"LPT1:", u"", kOtherDriver);
  }
};

TEST_F(PrintDriverTest, FolderAndKeyPathOfAPlainDriver) {
  spooler_testing::SetDefaultEnvironment(u"Windows NT x86");
  AddDriverPrinter(u"C:\\x\\3\\qvdrv.dll");
  PrintDriver driver(Open(kPrinter));
  std::u16string text;
  ASSERT_TRUE(driver.getDriverName(text));
  EXPECT_EQ(text, kOtherDriver);
  ASSERT_TRUE(driver.getDriverPath(text));
  EXPECT_EQ(text, u"C:\\x\\3\\qvdrv.dll");
  ASSERT_TRUE(driver.getPrintDriverDir(text));
  // The folder is the path up to and including its last backslash, so callers can append a file
  // name directly.
  EXPECT_EQ(text, u"C:\\x\\3\\");
  ASSERT_TRUE(driver.getDriverRegKeyPath(text));
  // The "Version-3" part is not taken from the "3" folder in the driver path:
  // PrinterThatCannotBeOpenedAnswersNothing gets the same part for C:\d\x.dll.
  EXPECT_EQ(text,
            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\"
            u"Version-3\\QV Other Driver");
}

TEST_F(PrintDriverTest, PathWithoutBackslashGivesNothingAndCachesNothing) {
  AddDriverPrinter(u"qvdrv.dll");
  PrintDriver driver(Open(kPrinter));
  std::u16string text = u"unchanged";
  // A null path means the driver's own main file. Here that is a bare file name, so there is no
  // folder to cut out, and the key path depends on the same folder and fails with it.
  EXPECT_FALSE(driver.getDrvDir(text, nullptr));
  EXPECT_FALSE(driver.getRegKeyPath(text, nullptr));
  EXPECT_FALSE(driver.getPrintDriverDir(text));
  EXPECT_FALSE(driver.getDriverRegKeyPath(text));
  EXPECT_EQ(text, u"unchanged");
  // A path given explicitly still answers.
  EXPECT_TRUE(driver.getDrvDir(text, u"D:\\other\\file.dll"));
  EXPECT_EQ(text, u"D:\\other\\");
}

TEST_F(PrintDriverTest, KeyPathInsideAServerCluster) {
  // The cluster form needs both this key and a driver path that names a resource. ResA is the
  // folder between the two "drivers" folders of the path. No key for ResA is created here, so the
  // result is assembled as text and is no proof that the key exists.
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, u"Cluster");
  AddDriverPrinter(u"X:\\spool\\drivers\\ResA\\drivers\\x64\\3\\qvdrv.dll");
  PrintDriver driver(Open(kPrinter));
  std::u16string keyPath;
  ASSERT_TRUE(driver.getDriverRegKeyPath(keyPath));
  EXPECT_EQ(keyPath,
            u"Cluster\\Resources\\ResA\\Parameters\\Environments\\Windows x64\\Drivers\\Version-3\\"
            u"QV Other Driver");
}

TEST_F(PrintDriverTest, ClusterFormNeedsAResourceInThePath) {
  // A cluster printer whose driver lies in this machine's folder keeps the
  // plain key.
  AddDriverPrinter(testsupport::kDriverPath);
  // This value alone makes the printer count as clustered, without any Cluster key in the
  // registry. The key path still falls back to the SYSTEM form, since there is no resource name to
  // put into the cluster form.
  SetData(kPrinter, u"ClusterPrinter", typedvalue::Dword(1));
  PrintDriver driver(Open(kPrinter));
  EXPECT_TRUE(driver.isDriverRunningInCluster(u""));
  std::u16string keyPath;
  ASSERT_TRUE(driver.getDriverRegKeyPath(keyPath));
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the path begins with SYSTEM\.
  EXPECT_EQ(keyPath.rfind(u"SYSTEM\\", 0), 0u);
}

TEST_F(PrintDriverTest, RunningInClusterSources) {
  AddDriverPrinter(testsupport::kDriverPath);
  PrintDriver driver(Open(kPrinter));
  EXPECT_FALSE(driver.isDriverRunningInCluster(u""));
  EXPECT_FALSE(driver.isDriverRunningInCluster(testsupport::kDriverPath));
  EXPECT_TRUE(driver.isDriverRunningInCluster(u"X:\\spool\\drivers\\ResA\\drivers\\x64"));
  // The same object answered false for the empty path a moment ago, so the Cluster key is looked
  // up at each question and not remembered from construction.
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, u"Cluster");
  EXPECT_TRUE(driver.isDriverRunningInCluster(u""));
}

// A search text matches when it occurs anywhere in the file name part, in any letter case, and the
// first match in list order wins. So "drv", which occurs only in folders, finds nothing. The empty
// text would be contained in every name and is therefore refused explicitly.
TEST_F(PrintDriverTest, DependentFileLookup) {
  AddDriverPrinter(testsupport::kDriverPath, {
                                                 u"C:\\drv\\ini\\qvk6r507.dll",
                                                 u"C:\\drv\\3\\QVMINI.DLL",
                                                 u"C:\\drv\\3\\qvcfg.ini",
                                                 u"C:\\drv\\3\\second.ini",
                                                 u"noFolder.xml",
                                             });
  PrintDriver driver(Open(kPrinter));
  const struct {
    const char16_t* name;
    const char16_t* path;  // NULL: not found
  } cases[] = {
      {u"ini", u"C:\\drv\\3\\QVMINI.DLL"},  // "qvmini" holds "ini": the file name decides
      {u".ini", u"C:\\drv\\3\\qvcfg.ini"},  // not the folder "ini" of the first entry
      {u"QVCFG", u"C:\\drv\\3\\qvcfg.ini"},
      {u"qvmini.dll", u"C:\\drv\\3\\QVMINI.DLL"},
      {u"nofolder", u"noFolder.xml"},
      {u"drv", nullptr},
      {u"absent.dll", nullptr},
      {u"", nullptr},
  };
  for (const auto& c : cases) {
    std::u16string path = u"unchanged";
    EXPECT_EQ(driver.findDependentFile(c.name, path), c.path != nullptr)
        << testsupport::Narrow(c.name);
    EXPECT_EQ(path, c.path != nullptr ? c.path : u"unchanged") << testsupport::Narrow(c.name);
  }
  std::u16string path;
  EXPECT_FALSE(driver.findDependentFile(nullptr, path));
}

TEST_F(PrintDriverTest, ModuleFolderIsKeptForLaterQuestions) {
  AddDriverPrinter(testsupport::kDriverPath);
  const std::u16string modulePath = u"C:\\Drivers\\Module\\qvk6r507.dll";
  loader_testing::RegisterModule(modulePath, {});
  const HMODULE module = LoadLibraryW(modulePath.c_str());
  ASSERT_NE(module, nullptr);
  PrintDriver driver(Open(kPrinter));
  std::u16string text;
  // Asking by module stores the module's folder in the object. The order of these calls matters:
  // the later getPrintDriverDir answers from that stored folder and not from the driver path.
  ASSERT_TRUE(driver.getPrintDriverDirFromDll(module, text));
  EXPECT_EQ(text, u"C:\\Drivers\\Module\\");
  ASSERT_TRUE(driver.getPrintDriverDir(text));
  EXPECT_EQ(text, u"C:\\Drivers\\Module\\") << "the driver path is not looked at again";
  ASSERT_TRUE(driver.getRegKeyPathFromDll(module, text));
  EXPECT_EQ(text,
            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\"
            u"Drivers\\Version-3\\QV Other Driver");
  FreeLibrary(module);
}

TEST_F(PrintDriverTest, WithoutAModulePathTheDriverPathServes) {
  AddDriverPrinter(testsupport::kDriverPath);
  PrintDriver driver(Open(kPrinter));
  std::u16string text;
  // No module is registered at this handle, so getModulePath fails. getPrintDriverDirFromDll has a
  // fallback that getModulePath lacks: it answers with the folder of the driver path.
  const HMODULE unknown = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x1000));
  EXPECT_FALSE(driver.getModulePath(unknown, text));
  ASSERT_TRUE(driver.getPrintDriverDirFromDll(unknown, text));
  EXPECT_EQ(text, std::u16string(testsupport::kDriverFolder3) + u"\\");
}

TEST_F(PrintDriverTest, LongModulePathIsReadAgain) {
  // The path has 3 + 1100 + 10 = 1113 characters, far more than MAX_PATH (260), so the answer must
  // come back whole and not cut at a first buffer size.
  const std::u16string modulePath = u"C:\\" + std::u16string(1100, u'm') + u"\\qvmod.dll";
  loader_testing::RegisterModule(modulePath, {});
  const HMODULE module = LoadLibraryW(modulePath.c_str());
  ASSERT_NE(module, nullptr);
  // The cast selects the handle constructor, since a bare nullptr would fit the printer name as
  // well. It also shows that a module path can be read without a printer.
  PrintDriver driver(static_cast<HANDLE>(nullptr));
  std::u16string path;
  ASSERT_TRUE(driver.getModulePath(module, path));
  EXPECT_EQ(path, modulePath);
  FreeLibrary(module);
}

TEST_F(PrintDriverTest, OwnedHandleIsClosedBorrowedOneIsNot) {
  AddDriverPrinter(testsupport::kDriverPath);
  spooler_testing::RecordCalls(true);
  const size_t closes = spooler_testing::ClosePrinterCount();
  {
    PrintDriver driver(kPrinter);
    std::u16string name;
    EXPECT_TRUE(driver.getDriverName(name));
    EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 1u);
  }
  EXPECT_EQ(spooler_testing::ClosePrinterCount(), closes + 1);
  const HANDLE printer = Open(kPrinter);
  { PrintDriver driver(printer); }
  EXPECT_EQ(spooler_testing::ClosePrinterCount(), closes + 1);
  const auto log = spooler_testing::OpenLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().access, PRINTER_ACCESS_USE) << "opened with the default access";
}

TEST_F(PrintDriverTest, PrinterThatCannotBeOpenedAnswersNothing) {
  const size_t blocks = kernel_testing::LiveGlobalBlocks();
  PrintDriver driver(u"No Such Printer");
  std::u16string text = u"unchanged";
  EXPECT_FALSE(driver.getDriverName(text));
  EXPECT_FALSE(driver.getDriverPath(text));
  EXPECT_FALSE(driver.getPrintDriverDir(text));
  EXPECT_FALSE(driver.getDriverRegKeyPath(text));
  EXPECT_FALSE(driver.findDependentFile(u"ini", text));
  EXPECT_EQ(driver.getDependentFiles(), nullptr);
  // The pointer starts out non-null on purpose. Only then does the check below prove that a
  // failing call sets it to null, so that a caller may not free or read a stale pointer.
  BYTE* block = reinterpret_cast<BYTE*>(&text);
  EXPECT_FALSE(driver.getPrinterDriverInfo(3, &block));
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(text, u"unchanged");
  // With a path given, the key path has an empty environment and name.
  ASSERT_TRUE(driver.getRegKeyPath(text, u"C:\\d\\x.dll"));
  // Environment and driver name are unknown and stay empty, which leaves two adjacent backslashes
  // in the middle and one at the end. The call still succeeds, so success does not mean that the
  // printer could be read.
  EXPECT_EQ(text,
            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\\\Drivers\\Version-3\\");
  EXPECT_EQ(kernel_testing::LiveGlobalBlocks(), blocks);
}

TEST_F(PrintDriverTest, FailedDriverInformationLeavesNoBlock) {
  AddDriverPrinter(testsupport::kDriverPath);
  const size_t blocks = kernel_testing::LiveGlobalBlocks();
  spooler_testing::Failure failure(spooler_testing::Call::kGetPrinterDriver, ERROR_ACCESS_DENIED);
  // Only the first driver query fails, and that is the one made by the constructor, so the failure
  // has to be injected before the object exists.
  failure.times = 1;
  spooler_testing::InjectFailure(failure);
  PrintDriver driver(Open(kPrinter));
  std::u16string text;
  EXPECT_FALSE(driver.getDriverPath(text));
  EXPECT_EQ(kernel_testing::LiveGlobalBlocks(), blocks);
  // The information is read once, at open; a later block is the caller's.
  BYTE* block = nullptr;
  ASSERT_TRUE(driver.getPrinterDriverInfo(3, &block));
  EXPECT_EQ(testsupport::Text(reinterpret_cast<DRIVER_INFO_3W*>(block)->pName), kOtherDriver);
  GlobalFree(block);
  // The successful query just above went to the caller's block alone. The object keeps its empty
  // state and does not try again.
  EXPECT_FALSE(driver.getDriverPath(text));
}

TEST_F(PrintDriverTest, TracesNameTheFolderPathAndAnswer) {
  StartTracing();
  AddDriverPrinter(u"C:\\x\\3\\qvdrv.dll");
  PrintDriver driver(Open(kPrinter));
  std::u16string text;
  driver.getPrintDriverDir(text);
  // The trace for this failing call shows an empty first field although text still holds the
  // folder from the call before, so the caller's old content is not what gets logged.
  driver.getRegKeyPath(text, u"nofolder");
  const auto texts = TraceTexts();
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), "PrintDriver::getDrvDir(C:\\x\\3\\,(null)) result=1"),
      texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "PrintDriver::getRegKeyPath(,nofolder) result=0"),
            texts.end());
}

}  // namespace
