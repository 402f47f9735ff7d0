/*
 * Keeps the spool output of a device object as separate writes, to be read back joined or with
 * their boundaries. A call through the procedure table goes to WriteSpool, which tries a plug-in
 * route first and otherwise finds the attached sink here and calls its Write. Without a route, a
 * write before Attach finds no sink and answers 0.
 */
#include "platform/unidrv/spoolsink.h"

#include <algorithm>
#include <map>

#include "platform/unidrv/devicetable.h"
#include "platform/unidrv/spoolroute.h"

namespace unidrv {
namespace {

DeviceTable<SpoolSink>& Table() {
  static DeviceTable<SpoolSink> t;
  return t;
}

DWORD StandInWriteSpoolBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD size) {
  return WriteSpool(pdevobj, buffer, size);
}

DRVPROCS g_procs = [] {
  DRVPROCS p{};
  p.DrvWriteSpoolBuf = StandInWriteSpoolBuf;
  return p;
}();

}  // namespace

SpoolSink::SpoolSink() = default;

SpoolSink::~SpoolSink() { Table().EraseValue(this); }

void SpoolSink::Attach(DEVOBJ& devobj) {
  // A table that is already in place stays; the pairing is recorded either way.
  if (devobj.pDrvProcs == nullptr) devobj.pDrvProcs = &g_procs;
  Table().Set(&devobj, this);
}

void SpoolSink::Detach(DEVOBJ& devobj) { Table().Erase(&devobj, this); }

SpoolSink* SpoolSink::Find(const DEVOBJ* devobj) { return Table().Find(devobj); }

DRVPROCS* SpoolSink::ProcTable() { return &g_procs; }

DWORD SpoolSink::Write(const void* buffer, DWORD size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failAll_ || failNext_ > 0) {
    // After FailNextWrites(2), two writes answer 0 and the third is recorded, unless failAll_ is
    // set.
    if (failNext_ > 0) --failNext_;
    ++failedWrites_;
    return 0;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  if (bytes == nullptr && size != 0) return 0;
  // A null buffer of size 0 gets this far and counts as one empty write.
  writes_.emplace_back(bytes, bytes + size);
  return size;
}

std::vector<std::uint8_t> SpoolSink::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::uint8_t> all;
  for (const auto& w : writes_) all.insert(all.end(), w.begin(), w.end());
  return all;
}

std::vector<std::vector<std::uint8_t>> SpoolSink::Writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

size_t SpoolSink::WriteCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_.size();
}

void SpoolSink::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_.clear();
  // The failure settings survive, so a pending FailNextWrites count still applies to later writes.
  failedWrites_ = 0;
}

}  // namespace unidrv
