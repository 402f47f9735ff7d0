#include "tests/shared/printerscene.h"

#include "platform/base/paths.h"
#include "platform/loader/libloader.h"
#include "platform/loader/loader_testing.h"
#include "platform/winsock/winsock_testing.h"

namespace testsupport {

namespace {

// dest must have room for kSysObjTextUnits units. A longer text is cut to one unit less, which
// keeps a place for the terminator; u"CLIENT1" copies seven units and puts the zero at index 7.
void CopyUnits(WCHAR* dest, const std::u16string& text) {
  const size_t n = std::min(text.size(), kSysObjTextUnits - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), dest);
  dest[n] = 0;
}

}  // namespace

// Null becomes an empty string, so a test that must tell the two apart needs another sign, such as
// isNull of a call record.
std::u16string Text(const WCHAR* text) { return text != nullptr ? text : u""; }

std::string Narrow(const std::u16string& text) { return paths::Utf8(text); }

void PrinterScene::SetUp() {
  ProfilerScene::SetUp();
  registry_testing::Reset();
  spooler_testing::Reset();
  spooler_testing::SetPrinterDriverDirectory(kDriverFolder);
  winsock_testing::Reset();
  InApplication();
  spooler_testing::DriverDef driver;
  driver.name = kDriverName;
  driver.driverPath = kDriverPath;
  driver.dependentFiles = {kDriverPath};
  spooler_testing::AddDriver(driver);
}

void PrinterScene::TearDown() {
  // The scene's own handles are closed before the counts are checked, so that they are not
  // reported as leaks. The checks in turn must come before the resets below.
  for (HANDLE h : opened_) ClosePrinter(h);
  opened_.clear();
  EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 0u) << "a printer handle was left open";
  EXPECT_EQ(registry_testing::OpenHandleCount(), 0u) << "a registry handle was left open";
  if (sysObj_ != nullptr) {
    // Needs the library still loaded, since the count comes from one of its exports. If that
    // export is missing the count is -1, which fails here too.
    EXPECT_EQ(SysObjLiveTexts(), 0) << "a text of the system-object library was not freed";
    FreeLibrary(sysObj_);
    sysObj_ = nullptr;
  }
  registry_testing::Reset();
  spooler_testing::Reset();
  winsock_testing::Reset();
  ProfilerScene::TearDown();
}

void PrinterScene::AddPrinter(const std::u16string& name, const std::u16string& port,
                              const std::u16string& server, const std::u16string& driver) {
  spooler_testing::PrinterDef printer;
  printer.name = name;
  printer.server = server;
  printer.port = port;
  printer.driver = driver;
  spooler_testing::AddPrinter(printer);
}

void PrinterScene::AddPort(const std::u16string& name, const std::u16string& monitor,
                           const std::u16string& description, const std::u16string& server) {
  spooler_testing::PortDef port;
  port.server = server;
  port.name = name;
  port.monitor = monitor;
  port.description = description;
  spooler_testing::AddPort(port);
}

void PrinterScene::SetData(const std::u16string& printer, const std::u16string& value,
                           const TypedValue& data, const std::u16string& key) {
  spooler_testing::SetPrinterData(printer, key, value, data);
}

void PrinterScene::AddTcpPortKey(const std::u16string& port,
                                 const std::vector<std::pair<std::u16string, TypedValue>>& values,
                                 const std::u16string& monitorsKey, const std::u16string& machine) {
  const std::u16string key =
      monitorsKey + u"\\" + std::u16string(kTcpMonitor) + u"\\Ports\\" + port;
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, key, false, machine);
  for (const auto& [name, value] : values)
    registry_testing::SetValue(HKEY_LOCAL_MACHINE, key, name, value, machine);
}

HANDLE PrinterScene::Open(const std::u16string& name) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value. After a failure the test goes on with whatever handle came back, possibly null.
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &printer, &defaults));
  if (printer != nullptr) opened_.push_back(printer);
  return printer;
}

void PrinterScene::StartTracing() { Install("logging", kDriverFolder3); }

std::vector<std::string> PrinterScene::TraceTexts() const {
  std::vector<std::string> texts;
  for (const ProfilerEvent& e : Events())
    if (e.call == ProfilerCall::LogTrace || e.call == ProfilerCall::ProfileScopeBegin)
      texts.push_back(e.text);
  return texts;
}

void PrinterScene::InstallSysObj() {
  root_.PlaceFile(StandinPath("qvsysobj", "scripted", "qvsysobj.so"),
                  std::u16string(kDriverFolder3) + u"\\qvsysobj.so");
  sysObj_ = LoadLibraryW(kSysObjPath);
  ASSERT_NE(sysObj_, nullptr);
}

void PrinterScene::ScriptRemotePort(const std::u16string& server, const std::u16string& printer,
                                    const std::u16string& port, const std::u16string& address,
                                    const std::u16string& monitor,
                                    const std::u16string& description, DWORD nameStatus,
                                    DWORD infoStatus, DWORD nullTexts) {
  // A fatal assertion leaves only this method, not the test that called it, so the test goes on
  // without the entry.
  ASSERT_NE(sysObj_, nullptr);
  SysObjEntry entry{};
  CopyUnits(entry.server, server);
  CopyUnits(entry.printer, printer);
  CopyUnits(entry.port, port);
  CopyUnits(entry.address, address);
  CopyUnits(entry.monitor, monitor);
  CopyUnits(entry.description, description);
  entry.nameStatus = nameStatus;
  entry.infoStatus = infoStatus;
  entry.nullTexts = nullTexts;
  auto add = GetProcAddressAs<PFN_SysObjAddEntry>(sysObj_, kSysObjAddEntryExport);
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(add(&entry));
}

std::vector<SysObjCallRecord> PrinterScene::SysObjCalls() const {
  std::vector<SysObjCallRecord> calls;
  if (sysObj_ == nullptr) return calls;
  auto count = GetProcAddressAs<PFN_SysObjCallCount>(sysObj_, kSysObjCallCountExport);
  auto at = GetProcAddressAs<PFN_SysObjCallAt>(sysObj_, kSysObjCallAtExport);
  // A missing export makes the condition false at once, so the result is empty, just as when no
  // library is loaded or no call was made.
  for (int i = 0; count != nullptr && at != nullptr && i < count(); ++i) {
    SysObjCallRecord r{};
    if (at(i, &r)) calls.push_back(r);
  }
  return calls;
}

int PrinterScene::SysObjLiveTexts() const {
  auto live = GetProcAddressAs<PFN_SysObjLiveTexts>(sysObj_, kSysObjLiveTextsExport);
  return live != nullptr ? live() : -1;
}

}  // namespace testsupport
