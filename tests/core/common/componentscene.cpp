/*
 * Sets up the world a component test runs in: reset spooler, loader, file and locale state, a
 * temporary Windows root, one driver and one open printer. SetUp registers the driver before the
 * printer that names it and starts the allocation record last. The member dependentFiles_ mirrors
 * the driver's list, so a helper that adds one file registers the whole driver again with the
 * longer list. TearDown takes the leak count first, then closes the printer and resets the same
 * state for the next test.
 */
#include "tests/core/common/componentscene.h"

#include <filesystem>
#include <fstream>

#include "platform/base/paths.h"
#include "platform/files/files_testing.h"
#include "platform/loader/loader_testing.h"
#include "platform/locale/locale_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "tests/support/standinpath.h"

namespace componentscene {

namespace {

constexpr char16_t kPluginFile[] = u"QVK6R507.DLL";
constexpr char16_t kIniFile[] = u"QVKCOMP.INI";

}  // namespace

std::u16string InDriverFolder(const std::u16string& fileName) {
  return std::u16string(kDriverFolder) + u"\\" + fileName;
}

void ComponentScene::SetUp() {
  spooler_testing::Reset();
  loader_testing::Reset();
  files_testing::Reset();
  locale_testing::Reset();
  std::filesystem::create_directories(root_.Host(kDriverFolder));
  dependentFiles_ = {InDriverFolder(kPluginFile)};
  SetDependentFiles({kPluginFile});
  ReplacePrinter(kPortName, u"QVKPP507", u"RAW", 0);
  recorder_ = std::make_unique<allocationrecorder::Scope>();
}

void ComponentScene::TearDown() {
  // The count is read through recorder_, so it has to come before the reset on the next line.
  EXPECT_EQ(LiveBlocks(), 0u) << "a block of the plug-in was not freed";
  recorder_.reset();
  if (printer_ != nullptr) ClosePrinter(printer_);
  printer_ = nullptr;
  spooler_testing::Reset();
  loader_testing::Reset();
  files_testing::Reset();
  locale_testing::Reset();
}

void ComponentScene::SetDependentFiles(const std::vector<std::u16string>& files) {
  dependentFiles_.clear();
  // A bare name such as QVKCOMP.INI gets the driver folder in front; a name holding a backslash is
  // taken as a full path and stays as given.
  for (const std::u16string& f : files)
    dependentFiles_.push_back(f.find(u'\\') == std::u16string::npos ? InDriverFolder(f) : f);
  spooler_testing::DriverDef driver;
  driver.name = kDriverName;
  driver.driverPath = InDriverFolder(kPluginFile);
  driver.dependentFiles = dependentFiles_;
  spooler_testing::AddDriver(driver);
}

void ComponentScene::WriteIni(const std::vector<std::string>& lines, bool listed) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFile(InDriverFolder(kIniFile), text);
  if (!listed) return;
  // The copy is needed: SetDependentFiles clears dependentFiles_ before it walks its argument, so
  // passing the member itself would register an empty list.
  std::vector<std::u16string> files = dependentFiles_;
  files.push_back(InDriverFolder(kIniFile));
  SetDependentFiles(files);
}

void ComponentScene::WriteFile(const std::u16string& windowsPath, const std::string& bytes) {
  const std::filesystem::path host = root_.Host(windowsPath);
  std::filesystem::create_directories(host.parent_path());
  // Binary mode keeps the bytes as given, including the CR LF pairs from WriteIni, and trunc drops
  // what an earlier write left.
  std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
}

void ComponentScene::Install(const std::string& name, const std::string& variant) {
  root_.PlaceFile(testsupport::StandinPath(name, variant, name + ".so"),
                  InDriverFolder(paths::Utf16(name + ".so")));
}

void ComponentScene::ReplacePrinter(const std::u16string& port,
                                    const std::u16string& printProcessor,
                                    const std::u16string& datatype, DWORD attributes) {
  spooler_testing::PrinterDef def;
  def.name = kPrinterName;
  def.driver = kDriverName;
  def.port = port;
  def.printProcessor = printProcessor;
  def.datatype = datatype;
  def.attributes = attributes;
  spooler_testing::AddPrinter(def);
  OpenPrinter();
}

void ComponentScene::OpenPrinter() {
  if (printer_ != nullptr) ClosePrinter(printer_);
  printer_ = nullptr;
  // A failed assertion leaves this function but not its caller, so a test would go on without a
  // usable handle.
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinterName), &printer_, nullptr));
}

}  // namespace componentscene
