// Jobs of each printer (JOB_INFO_1 and 2) and the byte sink behind
// WritePrinter.
#include <cstring>

#include "platform/spooler/infoblock.h"
#include "platform/spooler/spoolerstate.h"

namespace {

using spooler_state::Fail;
using spooler_testing::JobDef;

// Carries the printer's name beside the job, since the records report the name from the printer's
// definition. Both pointers lead into the spooler state and hold only under its lock.
struct JobEntry {
  const JobDef* job;
  const std::u16string* printer;
};

// The fields JOB_INFO_1 and JOB_INFO_2 share.
template <typename Record>
void FillCommon(InfoBlock& b, const JobEntry& e, Record& r) {
  const JobDef& j = *e.job;
  r.JobId = j.id;
  r.pPrinterName = b.Text(*e.printer);
  r.pMachineName = b.Text(j.machineName);
  r.pUserName = b.Text(j.userName);
  r.pDocument = b.Text(j.document);
  r.pDatatype = b.Text(j.datatype);
  r.pStatus = b.Text(j.statusText);
  r.Status = j.status;
  r.Priority = j.priority;
  r.Position = j.position;
  r.TotalPages = j.totalPages;
  r.PagesPrinted = j.pagesPrinted;
  r.Submitted = j.submitted;
}

void Fill1(InfoBlock& b, const JobEntry& e, JOB_INFO_1W& r) { FillCommon(b, e, r); }

void Fill2(InfoBlock& b, const JobEntry& e, JOB_INFO_2W& r) {
  FillCommon(b, e, r);
  const JobDef& j = *e.job;
  r.pNotifyName = b.Text(j.notifyName);
  r.pPrintProcessor = b.Text(j.printProcessor);
  r.pParameters = b.Text(j.parameters);
  r.pDriverName = b.Text(j.driverName);
  r.pSecurityDescriptor = nullptr;
  r.StartTime = j.startTime;
  r.UntilTime = j.untilTime;
  r.Size = j.size;
  r.Time = j.time;
  r.pDevMode = b.DevMode(j.devMode);  // last: see the printer's DEVMODE
}

}  // namespace

extern "C" {

BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
             LPDWORD pcbNeeded) {
  if (pcbNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto* printer = spooler_state::FindPrinter(s, hPrinter);
  if (printer == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  DWORD error;
  if (spooler_state::TakeFailure(s, spooler_testing::Call::kGetJob, printer->def.name, Level,
                                 &error)) {
    return Fail(error);
  }
  const JobDef* job = nullptr;
  auto jobs = s.jobs.find(keypath::Fold(printer->def.name));
  if (jobs != s.jobs.end()) {
    // AddJob keeps ids unique within a printer, so going on after a match finds no second one.
    for (const auto& j : jobs->second) {
      if (j.id == JobId) job = &j;
    }
  }
  // An unknown job id gives the same error as a null pcbNeeded; the caller cannot tell them apart
  // by the code.
  if (job == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const std::vector<JobEntry> entry{{job, &printer->def.name}};
  // The level picks the record type, which sets both the record size and the fill function. Level
  // 2 adds its own fields to the common ones.
  if (Level == 1)
    return AnswerInfoBlock<JOB_INFO_1W>(entry, Fill1, pJob, cbBuf, pcbNeeded, nullptr);
  return AnswerInfoBlock<JOB_INFO_2W>(entry, Fill2, pJob, cbBuf, pcbNeeded, nullptr);
}

BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  // A null buffer is accepted with a length of 0. Such a call goes through the normal path and
  // counts as a write.
  if (pcWritten == nullptr || (pBuf == nullptr && cbBuf != 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  *pcWritten = 0;
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The sink, the bytes and the write count belong to the handle, not the printer, so two handles
  // of one printer collect separately.
  spooler_state::PrinterHandle* handle = nullptr;
  const auto* printer = spooler_state::FindPrinter(s, hPrinter, &handle);
  if (printer == nullptr) return Fail(ERROR_INVALID_HANDLE);
  DWORD error;
  if (spooler_state::TakeFailure(s, spooler_testing::Call::kWritePrinter, printer->def.name,
                                 spooler_testing::kAnySelector, &error)) {
    return Fail(error);
  }
  const BYTE* bytes = static_cast<const BYTE*>(pBuf);
  // Counted after the checks and the scripted failure but before the sink runs: a write that the
  // sink refuses is counted, one that fails by script is not.
  ++handle->writes;
  // The sink runs while s.mutex is held, so it must not call back into functions that take this
  // lock, such as WriteCount. Bytes given to a sink are not added to `written`. When it refuses
  // them, *pcWritten stays 0.
  if (handle->sink) {
    if (!handle->sink(bytes, cbBuf)) return Fail(ERROR_WRITE_FAULT);
    *pcWritten = cbBuf;
    return TRUE;
  }
  handle->written.insert(handle->written.end(), bytes, bytes + cbBuf);
  *pcWritten = cbBuf;
  return TRUE;
}

}  // extern "C"

namespace spooler_testing {

void AddJob(const std::u16string& printer, const JobDef& job) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto& jobs = s.jobs[keypath::Fold(printer)];
  // A job with a known id is replaced where it stands, so the order of the list is kept.
  for (auto& j : jobs) {
    if (j.id == job.id) {
      j = job;
      return;
    }
  }
  jobs.push_back(job);
}

namespace {
// Does not look at the open flag, unlike SetWriteSink, so a record that is still in the map
// answers even when it is no longer open. The caller must hold the lock and finish with the
// pointer before releasing it.
const spooler_state::PrinterHandle* HandleRecord(spooler_state::State& s, HANDLE printer) {
  auto it = s.handles.find(reinterpret_cast<ULONG_PTR>(printer));
  return it == s.handles.end() ? nullptr : &it->second;
}
}  // namespace

// Answers a copy made under the lock. An unknown handle gives an empty list, just like a handle
// without collected bytes.
std::vector<BYTE> WrittenBytes(HANDLE printer) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto* h = HandleRecord(s, printer);
  return h != nullptr ? h->written : std::vector<BYTE>();
}

bool SetWriteSink(HANDLE printer, WriteSink sink) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.handles.find(reinterpret_cast<ULONG_PTR>(printer));
  // Only an open handle takes a sink; otherwise nothing changes and the passed sink is dropped.
  if (it == s.handles.end() || !it->second.open) return false;
  // Replaces an earlier sink. Bytes already collected in `written` stay there.
  it->second.sink = std::move(sink);
  return true;
}

size_t WriteCount(HANDLE printer) {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto* h = HandleRecord(s, printer);
  return h != nullptr ? h->writes : 0;
}

}  // namespace spooler_testing
