// Printers: opening and closing handles, PRINTER_INFO levels 1, 2, 4 and 5
// of one printer or of a whole list.
#include <algorithm>

#include "platform/spooler/infoblock.h"
#include "platform/spooler/spoolerstate.h"

namespace {

using spooler_state::Fail;
using spooler_state::Printer;
using PrinterList = std::vector<const Printer*>;

void Fill1(InfoBlock& b, const Printer* p, PRINTER_INFO_1W& r) {
  const auto& d = p->def;
  r.Flags = PRINTER_ENUM_ICON8;
  r.pDescription = b.Text(d.name + u"," + d.driver + u"," + d.location);
  r.pName = b.Text(d.name);
  r.pComment = b.Text(d.comment);
}

// The job count comes in as an argument because jobs live in their own table of the state, not in
// the printer's definition.
void Fill2(InfoBlock& b, const Printer* p, DWORD jobCount, PRINTER_INFO_2W& r) {
  const auto& d = p->def;
  r.pServerName = b.Text(d.server);
  r.pPrinterName = b.Text(d.name);
  r.pShareName = b.Text(d.share);
  r.pPortName = b.Text(d.port);
  r.pDriverName = b.Text(d.driver);
  r.pComment = b.Text(d.comment);
  r.pLocation = b.Text(d.location);
  r.pSepFile = b.Text(d.sepFile);
  r.pPrintProcessor = b.Text(d.printProcessor);
  r.pDatatype = b.Text(d.datatype);
  r.pParameters = b.Text(d.parameters);
  r.pSecurityDescriptor = nullptr;
  r.Attributes = d.attributes;
  r.Priority = d.priority;
  r.DefaultPriority = d.defaultPriority;
  r.StartTime = d.startTime;
  r.UntilTime = d.untilTime;
  r.Status = d.status;
  r.cJobs = jobCount;
  r.AveragePPM = d.averagePPM;
  // Last, so that a DEVMODE that claims more than it holds runs off the
  // end of the block rather than into its texts.
  r.pDevMode = b.DevMode(d.devMode);
}

void Fill4(InfoBlock& b, const Printer* p, PRINTER_INFO_4W& r) {
  r.pPrinterName = b.Text(p->def.name);
  r.pServerName = b.Text(p->def.server);
  r.Attributes = p->def.attributes;
}

void Fill5(InfoBlock& b, const Printer* p, PRINTER_INFO_5W& r) {
  r.pPrinterName = b.Text(p->def.name);
  // An empty portAtLevel5 falls back to the ordinary port: with port "LPT1:" and portAtLevel5
  // empty, level 5 shows "LPT1:", the same as level 2.
  r.pPortName = b.Text(p->def.portAtLevel5.empty() ? p->def.port : p->def.portAtLevel5);
  r.Attributes = p->def.attributes;
  r.DeviceNotSelectedTimeout = p->def.deviceNotSelectedTimeout;
  r.TransmissionRetryTimeout = p->def.transmissionRetryTimeout;
}

// Must name the same levels as the switch in AnswerPrinters. Callers test it before TakeFailure,
// so a call with a bad level does not use up a scripted failure.
bool KnownLevel(DWORD level) { return level == 1 || level == 2 || level == 4 || level == 5; }

// The caller must hold the state's mutex until this returns, since the list points straight into
// s.printers and the job table is read here too.
BOOL AnswerPrinters(const spooler_state::State& s, const PrinterList& list, DWORD level, LPBYTE buf,
                    DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  // Captures the state so that level 2 can look up its job count while keeping the three-parameter
  // shape of the other fill functions.
  auto fill2 = [&s](InfoBlock& b, const Printer* p, PRINTER_INFO_2W& r) {
    // Jobs are keyed by folded printer name and may never have been set for this printer; no entry
    // counts as 0 jobs.
    auto jobs = s.jobs.find(keypath::Fold(p->def.name));
    Fill2(b, p, jobs == s.jobs.end() ? 0 : static_cast<DWORD>(jobs->second.size()), r);
  };
  switch (level) {
    case 1:
      return AnswerInfoBlock<PRINTER_INFO_1W>(list, Fill1, buf, cbBuf, pcbNeeded, pcReturned);
    case 2:
      return AnswerInfoBlock<PRINTER_INFO_2W>(list, fill2, buf, cbBuf, pcbNeeded, pcReturned);
    case 4:
      return AnswerInfoBlock<PRINTER_INFO_4W>(list, Fill4, buf, cbBuf, pcbNeeded, pcReturned);
    case 5:
      return AnswerInfoBlock<PRINTER_INFO_5W>(list, Fill5, buf, cbBuf, pcbNeeded, pcReturned);
    // GetPrinterW and EnumPrintersW have already refused such levels through KnownLevel, so this
    // is reached only if the two lists of levels drift apart.
    default:
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
  }
}

}  // namespace

extern "C" {

BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  if (phPrinter == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *phPrinter = nullptr;
  const std::u16string name = pPrinterName != nullptr ? pPrinterName : u"";
  const ACCESS_MASK access = (pDefault != nullptr && pDefault->DesiredAccess != 0)
                                 ? pDefault->DesiredAccess
                                 : PRINTER_ACCESS_USE;
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  spooler_testing::OpenRecord* logged =
      s.recordCalls ? &s.openLog.emplace_back(spooler_testing::OpenRecord{name, access, false})
                    : nullptr;
  auto it = s.printers.find(keypath::Fold(name));
  if (name.empty() || it == s.printers.end()) return Fail(ERROR_INVALID_PRINTER_NAME);
  auto denied = s.deniedAccess.find(it->first);
  if (denied != s.deniedAccess.end() && (access & denied->second) != 0) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (logged != nullptr) logged->opened = true;
  const ULONG_PTR id = s.nextHandle;
  s.nextHandle += 8;
  spooler_state::PrinterHandle& handle = s.handles[id];
  handle.printer = it->first;
  handle.access = access;
  *phPrinter = reinterpret_cast<HANDLE>(id);
  return TRUE;
}

BOOL ClosePrinter(HANDLE hPrinter) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.handles.find(reinterpret_cast<ULONG_PTR>(hPrinter));
  if (it == s.handles.end() || !it->second.open) return Fail(ERROR_INVALID_HANDLE);
  // Only what a test may still read of a closed handle is kept: its bytes.
  if (it->second.written.empty()) {
    s.handles.erase(it);
  } else {
    it->second.open = false;
    it->second.sink = nullptr;
  }
  ++s.closeCount;
  return TRUE;
}

BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pcbNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  const Printer* printer = spooler_state::FindPrinter(s, hPrinter);
  if (printer == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (!KnownLevel(Level)) return Fail(ERROR_INVALID_LEVEL);
  DWORD error;
  // The failure is matched against the printer's defined name, so the handle has to be resolved
  // first; a bad handle leaves scripted failures untouched.
  if (spooler_state::TakeFailure(s, spooler_testing::Call::kGetPrinter, printer->def.name, Level,
                                 &error)) {
    return Fail(error);
  }
  // A single printer is answered as a list of one; the null stands for the returned count, which
  // this call does not have.
  return AnswerPrinters(s, {printer}, Level, pPrinter, cbBuf, pcbNeeded, nullptr);
}

BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (pcbNeeded == nullptr || pcReturned == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  // At least one of the two flags must be set; other bits alone are refused, and extra bits beside
  // them are ignored.
  if ((Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) == 0) return Fail(ERROR_INVALID_FLAGS);
  if (!KnownLevel(Level)) return Fail(ERROR_INVALID_LEVEL);
  // A name only counts with PRINTER_ENUM_NAME; otherwise this machine.
  const std::u16string server =
      ((Flags & PRINTER_ENUM_NAME) != 0 && Name != nullptr) ? keypath::Fold(Name) : u"";
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  DWORD error;
  if (spooler_state::TakeFailure(s, spooler_testing::Call::kEnumPrinters, server, Level, &error)) {
    return Fail(error);
  }
  PrinterList list;
  for (const auto& [folded, p] : s.printers) {
    // Both sides are folded, and an empty server selects the printers defined without one.
    // PRINTER_ENUM_LOCAL with the name "\\srv" thus lists this machine's printers, while
    // PRINTER_ENUM_NAME with "\\SRV" lists those of "\\srv".
    if (keypath::Fold(p.def.server) == server) list.push_back(&p);
  }
  // The map yields printers in order of folded name, so the order of adding is restored here:
  // "Zed" added before "Alpha" has the lower sequence and comes first.
  std::sort(list.begin(), list.end(),
            [](const Printer* a, const Printer* b) { return a->sequence < b->sequence; });
  return AnswerPrinters(s, list, Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}

}  // extern "C"

namespace spooler_testing {

void AddPrinter(const PrinterDef& printer) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An existing entry is kept and only its definition replaced, so a printer added again, even in
  // other letter case, holds its place in enumerations. Only a new entry draws a sequence number.
  auto [it, added] = s.printers.try_emplace(keypath::Fold(printer.name));
  it->second.def = printer;
  if (added) it->second.sequence = s.nextSequence++;
}

void DenyAccess(const std::u16string& printer, ACCESS_MASK mask) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Replaces any earlier mask for the name, and a mask of 0 refuses nothing. The printer need not
  // exist yet.
  s.deniedAccess[keypath::Fold(printer)] = mask;
}

std::vector<OpenRecord> OpenLog() {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.openLog;
}

size_t OpenPrinterHandleCount() {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Closed handles remain in the table, so its size would count too many; only records still
  // marked open are counted.
  return static_cast<size_t>(std::count_if(s.handles.begin(), s.handles.end(),
                                           [](const auto& h) { return h.second.open; }));
}

size_t KeptHandleCount() {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.handles.size();
}

size_t ClosePrinterCount() {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.closeCount;
}

}  // namespace spooler_testing
