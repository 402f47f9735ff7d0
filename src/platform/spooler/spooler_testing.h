// Scene-setting for the stand-in spooler: tests and the host define the
// printers, drivers, ports, forms, jobs and print processors, script
// failures, and read back what the plug-in opened and wrote.
//
// Printer and server names are compared without regard to ASCII case.  A
// server is named as the spooler shows it ("\\srv"); empty is this machine.
// Text fields left empty are answered as NULL pointers.
#pragma once

#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/typedvalue.h"
#include "platform/spooler/winspool.h"

namespace spooler_testing {

// What DeviceCapabilitiesW answers for a printer.
struct DeviceCaps {
  std::vector<std::u16string> paperNames;      // DC_PAPERNAMES
  std::vector<WORD> papers;                    // DC_PAPERS
  std::vector<POINTL> paperSizes;              // DC_PAPERSIZE
  std::vector<std::u16string> mediaTypeNames;  // DC_MEDIATYPENAMES
  std::vector<DWORD> mediaTypes;               // DC_MEDIATYPES
  std::vector<WORD> bins;                      // DC_BINS
  std::vector<std::u16string> binNames;        // DC_BINNAMES
  // By DC_ question: the count answered when no output buffer is given, in
  // place of the list's size, as a misbehaving driver might answer.
  std::map<WORD, int> countAnswers;
};

struct PrinterDef {
  std::u16string name;    // as opened: "QV Printer" or "\\srv\QV Printer"
  std::u16string server;  // "\\srv" for a printer of a print server
  std::u16string share;
  std::u16string port;
  std::u16string driver;
  std::u16string comment;
  std::u16string location;
  std::u16string sepFile;
  std::u16string printProcessor;
  std::u16string datatype;
  std::u16string parameters;
  DWORD attributes = 0;
  DWORD priority = 1;
  DWORD defaultPriority = 0;
  DWORD startTime = 0;
  DWORD untilTime = 0;
  DWORD status = 0;
  DWORD averagePPM = 0;
  DWORD deviceNotSelectedTimeout = 15000;
  DWORD transmissionRetryTimeout = 45000;
  std::vector<BYTE> devMode;  // the whole DEVMODE, public and private part
  DeviceCaps caps;
  // The port that PRINTER_INFO_5 shows when it differs from `port`, as on
  // the client side of a printer connection; empty: `port`.
  std::u16string portAtLevel5;
};

struct DriverDef {
  std::u16string name;
  std::u16string environment;  // empty: this machine's environment
  DWORD version = 3;
  std::u16string driverPath;
  std::u16string dataFile;
  std::u16string configFile;
  std::u16string helpFile;
  std::vector<std::u16string> dependentFiles;
  std::u16string monitorName;
  std::u16string defaultDataType;
};

struct PortDef {
  std::u16string server;
  std::u16string name;
  std::u16string monitor;
  std::u16string description;
  DWORD type = PORT_TYPE_WRITE;
};

struct FormDef {
  std::u16string name;
  DWORD flags = FORM_BUILTIN;
  SIZEL size{};  // thousandths of a millimetre
  RECTL imageableArea{};
};

struct JobDef {
  DWORD id = 0;
  std::u16string machineName;
  std::u16string userName;
  std::u16string document;
  std::u16string notifyName;
  std::u16string datatype;
  std::u16string printProcessor;
  std::u16string parameters;
  std::u16string driverName;
  std::u16string statusText;
  DWORD status = 0;
  DWORD priority = 1;
  DWORD position = 1;
  DWORD startTime = 0;
  DWORD untilTime = 0;
  DWORD totalPages = 0;
  DWORD size = 0;
  SYSTEMTIME submitted{};  // UTC
  DWORD time = 0;
  DWORD pagesPrinted = 0;
  std::vector<BYTE> devMode;
};

// Forgets every printer, driver, port, form, job, failure and handle (open
// handles become invalid), sets this machine's environment to "Windows x64"
// and its driver folders to the default ones, and turns the call logs off.
QV_PLATFORM_API void Reset();

// Turns the call logs (OpenLog and DataReadLog) on or off.  They are off at
// start and after Reset, so that a process that plays job after job keeps
// nothing of its calls; a test that reads a log turns it on first.
QV_PLATFORM_API void RecordCalls(bool on);

// Adds a printer, or replaces the one of that name (keeping its data and
// jobs).
QV_PLATFORM_API void AddPrinter(const PrinterDef& printer);
QV_PLATFORM_API void AddDriver(const DriverDef& driver);
QV_PLATFORM_API void AddPort(const PortDef& port);
QV_PLATFORM_API void SetForms(const std::u16string& server, const std::vector<FormDef>& forms);
QV_PLATFORM_API void AddJob(const std::u16string& printer, const JobDef& job);
QV_PLATFORM_API void SetPrintProcessorDatatypes(const std::u16string& server,
                                                const std::u16string& printProcessor,
                                                const std::vector<std::u16string>& datatypes);

// Printer data of a printer under `key` ("PrinterDriverData" is where
// GetPrinterDataW reads).
QV_PLATFORM_API void SetPrinterData(const std::u16string& printer, const std::u16string& key,
                                    const std::u16string& value, const TypedValue& data);
QV_PLATFORM_API std::optional<TypedValue> PrinterData(const std::u16string& printer,
                                                      const std::u16string& key,
                                                      const std::u16string& value);

// This machine's environment (what a NULL environment means).
QV_PLATFORM_API void SetDefaultEnvironment(const std::u16string& environment);
// The printer-driver folder that GetPrinterDriverDirectoryW answers for
// this machine and its environment (default
// "C:\Windows\System32\spool\drivers\x64").
QV_PLATFORM_API void SetPrinterDriverDirectory(const std::u16string& windowsPath);
QV_PLATFORM_API std::u16string PrinterDriverDirectory();
// The same for a server ("\\srv"; empty: this machine) and an environment
// (empty: this machine's).
QV_PLATFORM_API void SetPrinterDriverDirectory(const std::u16string& server,
                                               const std::u16string& environment,
                                               const std::u16string& windowsPath);

// OpenPrinterW of this printer asking for any of the rights in `mask`
// answers ERROR_ACCESS_DENIED.  PRINTER_ALL_ACCESS holds the use right, so
// it refuses use-only opens as well as full-access ones; to refuse only a
// full-access open, deny PRINTER_ALL_ACCESS & ~PRINTER_ACCESS_USE.  ~0
// refuses every open.
QV_PLATFORM_API void DenyAccess(const std::u16string& printer, ACCESS_MASK mask);

// Calls that a failure can be scripted for.
enum class Call {
  kGetPrinter,
  kEnumPrinters,
  kEnumPorts,
  kGetPrinterDriver,
  kGetPrinterDriverDirectory,
  kGetPrinterData,  // GetPrinterDataW and GetPrinterDataExW
  kSetPrinterData,  // SetPrinterDataW and SetPrinterDataExW
  kDeletePrinterData,
  kWritePrinter,
  kGetJob,
  kEnumForms,
  kEnumPrintProcessorDatatypes,
  kDeviceCapabilities,
};

constexpr DWORD kAnySelector = 0xFFFFFFFF;
constexpr unsigned kEveryCall = UINT_MAX;

// A scripted failure: matching calls answer `error` (BOOL calls FALSE with
// the last error, printer-data calls the status, DeviceCapabilitiesW -1)
// without touching the caller's buffers.  Empty texts match anything.
struct Failure {
  Failure(Call c, DWORD e, std::u16string t = {}, DWORD s = kAnySelector)
      : call(c), error(e), target(std::move(t)), selector(s) {}

  Call call;
  DWORD error;
  std::u16string target;        // the printer, or the server for server calls
  DWORD selector;               // the level, or the DC_ question
  std::u16string key;           // printer-data key ("PrinterDriverData" for the plain calls)
  std::u16string value;         // printer-data value name
  unsigned times = kEveryCall;  // how many matching calls fail
  unsigned skip = 0;            // matching calls that pass before the failures begin
};
QV_PLATFORM_API void InjectFailure(const Failure& failure);

// One OpenPrinterW call, recorded while the call logs are on.
struct OpenRecord {
  std::u16string printer;
  ACCESS_MASK access = 0;  // as asked for, after the default was applied
  bool opened = false;
};
QV_PLATFORM_API std::vector<OpenRecord> OpenLog();
QV_PLATFORM_API size_t OpenPrinterHandleCount();  // open now
QV_PLATFORM_API size_t ClosePrinterCount();       // successful ClosePrinter calls
// Handles the spooler keeps a record of: the open ones and the closed ones
// whose bytes are kept (WrittenBytes).
QV_PLATFORM_API size_t KeptHandleCount();

// One GetPrinterDataW or GetPrinterDataExW call that reached a printer (a
// size query counts as a read), recorded while the call logs are on.
struct DataReadRecord {
  std::u16string printer;
  std::u16string key;  // "PrinterDriverData" for GetPrinterDataW
  std::u16string value;
};
QV_PLATFORM_API std::vector<DataReadRecord> DataReadLog();

// The bytes WritePrinter received through a handle, also after it closed.
// A handle that kept no bytes (none written, or all given to its sink) is
// forgotten when it closes: both answer nothing for it then.
QV_PLATFORM_API std::vector<BYTE> WrittenBytes(HANDLE printer);
QV_PLATFORM_API size_t WriteCount(HANDLE printer);

// Where WritePrinter of an open handle sends its bytes in place of keeping
// them (the host streams a job into its output file); a sink that answers
// false fails the write with ERROR_WRITE_FAULT.  False for a handle that is
// not open.
using WriteSink = std::function<bool(const BYTE* bytes, DWORD size)>;
QV_PLATFORM_API bool SetWriteSink(HANDLE printer, WriteSink sink);

}  // namespace spooler_testing
