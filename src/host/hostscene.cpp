/*
 * Builds the simulated Windows surroundings of one print job from the printer and job
 * descriptions, and takes down its own part of them at the end. SetUp makes the temporary drive
 * first, then fills in the process, the spooler and the registry, and queues the job last.
 * OpenPrinter relies on the printer name that SetUp stores, so it belongs after a successful
 * SetUp. The destructor closes the printer handle and deletes the temporary folder.
 */
#include "host/hostscene.h"

#include <stdlib.h>

#include <filesystem>

#include "platform/base/paths.h"
#include "platform/loader/loader_testing.h"
#include "platform/registry/registry_testing.h"
#include "platform/rpc/rpc_testing.h"
#include "platform/security/security_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "platform/time/time_testing.h"

namespace host {
namespace {

// An empty folder gives the bare name, and a folder that already ends in a backslash gets no
// second one.
std::u16string JoinWindows(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  return folder.back() == u'\\' ? folder + name : folder + u"\\" + name;
}

// Local and file ports share one monitor and differ only in their description; both leave `type`
// as PortDef initializes it.
spooler_testing::PortDef PortOf(const PrinterDescription& p) {
  spooler_testing::PortDef port;
  port.name = paths::Utf16(p.port);
  switch (p.portKind) {
    case PortKind::kNetwork:
      port.monitor = u"Standard TCP/IP Port";
      port.description = u"Standard TCP/IP Port";
      port.type = PORT_TYPE_WRITE | PORT_TYPE_READ;
      break;
    case PortKind::kUsb:
      port.monitor = u"USB Monitor";
      port.description = u"Virtual printer port for USB";
      port.type = PORT_TYPE_WRITE | PORT_TYPE_READ;
      break;
    case PortKind::kLocal:
      port.monitor = u"Local Port";
      port.description = u"Local Port";
      break;
    case PortKind::kFile:
      port.monitor = u"Local Port";
      port.description = u"Print to File";
      break;
  }
  return port;
}

}  // namespace

// For a job that is not EMF the application name serves as both folder and file: "App.exe" gives
// C:\Program Files\App.exe\App.exe.
std::u16string ProcessImagePath(const JobDescription& job) {
  if (job.spool == SpoolKind::kEmf) return u"C:\\Windows\\System32\\spoolsv.exe";
  return u"C:\\Program Files\\" + paths::Utf16(job.application) + u"\\" +
         paths::Utf16(job.application);
}

bool HostScene::SetUp(const PrinterDescription& printer, const JobDescription& job,
                      bool reproducible, std::string* error) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/xlprint-XXXXXX";
  // mkdtemp writes the unique name over the X's in place, so `pattern` holds the real folder
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a temporary Windows folder in " +
             std::filesystem::temp_directory_path().string();
    return false;
  }
  // Stored only once the folder exists, so the destructor never removes a folder that was not made
  // here.
  root_ = pattern;
  // Drive C is given its root before the loop below turns C: paths into host paths.
  paths::SetDriveRoot('C', root_);
  std::error_code ec;
  const std::u16string driverFolder = paths::Utf16(printer.driverFolder);
  for (const std::u16string& folder :
       {std::u16string(u"C:\\Windows\\System32"), std::u16string(u"C:\\Windows\\Temp"), driverFolder}) {
    std::filesystem::create_directories(paths::ToHost(folder), ec);
  }

  sysinfo_testing::SetComputerName(paths::Utf16(job.machine));
  loader_testing::SetProcessImagePath(ProcessImagePath(job));
  security_testing::AddAccount({security_testing::kDefaultUserSid, paths::Utf16(job.user),
                                u"QVDOMAIN", SidTypeUser});
  if (reproducible) {
    SYSTEMTIME fixed{};
    fixed.wYear = 2026;
    fixed.wMonth = 1;
    fixed.wDay = 15;
    // Days count from Sunday as 0, so 4 is Thursday, which 15 January 2026 is.
    fixed.wDayOfWeek = 4;
    fixed.wHour = 9;
    time_testing::SetClock(fixed);
    time_testing::SetTimeZoneBias(0);
    rpc_testing::SetNextUuid({0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}});
  }

  printerName_ = paths::Utf16(printer.name);
  // The port and the driver are added before the printer, whose definition refers to both by name.
  spooler_testing::AddPort(PortOf(printer));
  spooler_testing::DriverDef driver;
  driver.name = paths::Utf16(printer.driverName);
  // These three file names are fixed; only their folder comes from the description.
  driver.driverPath = JoinWindows(driverFolder, u"UNIDRV.DLL");
  driver.dataFile = JoinWindows(driverFolder, u"QVK6600.GPD");
  driver.configFile = JoinWindows(driverFolder, u"UNIDRVUI.DLL");
  for (const std::string& f : printer.dependentFiles) {
    driver.dependentFiles.push_back(JoinWindows(driverFolder, paths::Utf16(f)));
  }
  driver.defaultDataType = u"RAW";
  spooler_testing::AddDriver(driver);
  spooler_testing::PrinterDef def;
  def.name = printerName_;
  def.port = paths::Utf16(printer.port);
  def.driver = driver.name;
  def.printProcessor = paths::Utf16(printer.printProcessor);
  spooler_testing::SetPrintProcessorDatatypes(u"", def.printProcessor, {u"RAW", u"NT EMF 1.008"});
  // The printer's default datatype follows the job: RAW for a raw spool, otherwise the EMF type,
  // both of which were just listed for the print processor.
  def.datatype = job.spool == SpoolKind::kRaw ? u"RAW" : u"NT EMF 1.008";
  spooler_testing::AddPrinter(def);
  for (const PrinterDataValue& d : printer.printerData) {
    spooler_testing::SetPrinterData(printerName_, d.key, d.name, d.value);
  }
  // The job's options are written after the printer's under the same key, so for a feature named
  // in both the job's choice is the last one set.
  for (const std::vector<GpdOption>* list : {&printer.capabilities, &job.capabilities}) {
    for (const GpdOption& c : *list) {
      spooler_testing::SetPrinterData(printerName_, kCapabilitiesKey, paths::Utf16(c.feature),
                                      typedvalue::Text(paths::Utf16(c.option)));
    }
  }
  for (const RegistryValue& v : printer.registry) {
    registry_testing::SetValue(
        v.root == RegistryRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, v.key,
        v.name, v.value);
  }

  // Datatype, print processor and driver are taken from the definitions above, so that the queued
  // job agrees with its printer.
  spooler_testing::JobDef queued;
  queued.id = job.jobId;
  queued.machineName = u"\\\\" + paths::Utf16(job.machine);
  queued.userName = paths::Utf16(job.user);
  queued.document = paths::Utf16(job.document);
  queued.datatype = def.datatype;
  queued.printProcessor = def.printProcessor;
  queued.driverName = driver.name;
  queued.totalPages = static_cast<DWORD>(job.pages.size());
  // The submission time is the same with or without `reproducible`, and matches the date and hour
  // of the fixed clock.
  queued.submitted.wYear = 2026;
  queued.submitted.wMonth = 1;
  queued.submitted.wDay = 15;
  queued.submitted.wHour = 9;
  spooler_testing::AddJob(printerName_, queued);
  return true;
}

// Opens on the first call and answers the same handle from then on. A failed open answers null and
// leaves printer_ null, so the next call tries again. Callers must not close the handle, because
// the destructor does.
HANDLE HostScene::OpenPrinter() {
  if (printer_ == nullptr) {
    HANDLE h = nullptr;
    if (OpenPrinterW(const_cast<LPWSTR>(printerName_.c_str()), &h, nullptr)) printer_ = h;
  }
  return printer_;
}

HostScene::~HostScene() {
  if (printer_ != nullptr) ClosePrinter(printer_);
  // root_ is empty when SetUp never ran or could not make its folder, and then there is nothing to
  // delete.
  if (!root_.empty()) {
    std::error_code ec;
    // The overload with an error code is used so that a file system error does not throw out of
    // the destructor.
    std::filesystem::remove_all(root_, ec);
  }
}

}  // namespace host
