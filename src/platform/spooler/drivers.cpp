// Printer drivers: DRIVER_INFO_3 of a printer's driver per environment.
#include "platform/spooler/infoblock.h"
#include "platform/spooler/spoolerstate.h"

namespace {

using spooler_state::Fail;
using spooler_testing::DriverDef;

// The order of these calls sets the order of the texts behind the record. Both passes must place
// the same items, or the measured size no longer matches what is written, so the choice of items
// may depend only on d.
void Fill3(InfoBlock& b, const DriverDef* d, DRIVER_INFO_3W& r) {
  r.cVersion = d->version;
  r.pName = b.Text(d->name);
  r.pEnvironment = b.Text(d->environment);
  r.pDriverPath = b.Text(d->driverPath);
  r.pDataFile = b.Text(d->dataFile);
  r.pConfigFile = b.Text(d->configFile);
  r.pHelpFile = b.Text(d->helpFile);
  r.pDependentFiles = b.MultiText(d->dependentFiles);
  r.pMonitorName = b.Text(d->monitorName);
  r.pDefaultDataType = b.Text(d->defaultDataType);
}

}  // namespace

extern "C" BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level,
                                  LPBYTE pDriverInfo, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pcbNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The handle is checked before the level, so a bad handle with a bad level gives
  // ERROR_INVALID_HANDLE.
  const auto* printer = spooler_state::FindPrinter(s, hPrinter);
  if (printer == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (Level != 3) return Fail(ERROR_INVALID_LEVEL);
  DWORD error;
  if (spooler_state::TakeFailure(s, spooler_testing::Call::kGetPrinterDriver, printer->def.name,
                                 Level, &error)) {
    return Fail(error);
  }
  // Resolved as in AddDriver, so that the keys match. The printer supplies only the driver's name;
  // the same printer can have a driver in one environment and none in another.
  const std::u16string environment = spooler_state::Environment(s, pEnvironment);
  auto it = s.drivers.find(spooler_state::PairKey(environment, printer->def.driver));
  if (it == s.drivers.end()) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  // The entry points into s.drivers, so the lock must be held until the answer is copied.
  return AnswerInfoBlock<DRIVER_INFO_3W>(std::vector<const DriverDef*>{&it->second}, Fill3,
                                         pDriverInfo, cbBuf, pcbNeeded, nullptr);
}

namespace spooler_testing {

void AddDriver(const DriverDef& driver) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  DriverDef d = driver;
  // The resolved environment goes into the stored copy as well as the key, so GetPrinterDriverW
  // reports that name and not the text passed in. Adding the same pair again replaces the driver.
  d.environment = spooler_state::Environment(s, driver.environment.c_str());
  s.drivers[spooler_state::PairKey(d.environment, d.name)] = d;
}

void SetDefaultEnvironment(const std::u16string& environment) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Drivers and folders stored earlier keep the environment that is already in their key.
  s.defaultEnvironment = environment;
}

}  // namespace spooler_testing
