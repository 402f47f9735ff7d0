// The stand-in spooler's process-wide tables: printers with their data and
// jobs, drivers, ports, forms, print processors, driver folders, printer
// handles and scripted failures, all behind one mutex that every call holds
// while it uses them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/registry/keynode.h"
#include "platform/spooler/spooler_testing.h"

namespace spooler_state {

struct Printer {
  spooler_testing::PrinterDef def;
  size_t sequence = 0;  // enumerations answer printers in the order they were added
};

struct PrinterHandle {
  std::u16string printer;  // folded name
  ACCESS_MASK access = 0;
  bool open = true;
  std::vector<BYTE> written;
  size_t writes = 0;
  // Set by the host: the bytes go here instead of `written`.
  spooler_testing::WriteSink sink;
};

struct State {
  std::mutex mutex;
  std::map<std::u16string, Printer> printers;  // by folded name
  // Data and jobs by folded printer name, so that a scene may set them
  // before or after the printer itself.
  std::map<std::u16string, std::shared_ptr<KeyNode>> printerData;
  std::map<std::u16string, std::vector<spooler_testing::JobDef>> jobs;
  std::map<std::u16string, spooler_testing::DriverDef> drivers;  // by folded env + "\n" + name
  std::vector<spooler_testing::PortDef> ports;
  std::map<std::u16string, std::vector<spooler_testing::FormDef>> forms;  // by folded server
  std::map<std::u16string, std::vector<std::u16string>> datatypes;  // folded server + "\n" + name
  std::map<std::u16string, std::u16string> driverDirectories;       // folded server + "\n" + env
  std::u16string defaultEnvironment;
  std::vector<spooler_testing::Failure> failures;
  std::map<std::u16string, ACCESS_MASK> deniedAccess;  // by folded printer name
  std::map<ULONG_PTR, PrinterHandle> handles;
  ULONG_PTR nextHandle = 0x20000;
  bool recordCalls = false;  // the two logs below
  std::vector<spooler_testing::OpenRecord> openLog;
  std::vector<spooler_testing::DataReadRecord> dataReadLog;
  size_t closeCount = 0;
  size_t nextSequence = 0;

  State();
  void Clear();
};

State& TheState();

// Sets the thread's last error and answers FALSE.
BOOL Fail(DWORD error);

// The key of two names in one table ("server\nname").
std::u16string PairKey(const std::u16string& a, const std::u16string& b);

// The environment a call names: its own, or this machine's for NULL or
// empty.
std::u16string Environment(const State& s, const WCHAR* environment);

// The printer behind an open handle; null when the handle is not open or
// its printer is gone.
Printer* FindPrinter(State& s, HANDLE handle, PrinterHandle** record = nullptr);

// The data tree of a printer, made on first use.
std::shared_ptr<KeyNode> PrinterDataRoot(State& s, const std::u16string& printer);

// Consumes one matching scripted failure: true and its error when one
// applies.  Empty target, key or value match anything.
bool TakeFailure(State& s, spooler_testing::Call call, const std::u16string& target, DWORD selector,
                 DWORD* error, const std::u16string& key = u"", const std::u16string& value = u"");

}  // namespace spooler_state
