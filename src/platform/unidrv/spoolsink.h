// Stand-in for Unidrv's spool stream: every write through a device object's
// DrvWriteSpoolBuf lands in the spool sink attached to that device object.
// Tests and the host attach a sink, play calls and then read what arrived.
// A device object whose output is routed to a plug-in (spoolroute.h) writes
// there instead.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/unidrv/printoem.h"

namespace unidrv {

class QV_PLATFORM_API SpoolSink {
 public:
  SpoolSink();
  ~SpoolSink();
  SpoolSink(const SpoolSink&) = delete;
  SpoolSink& operator=(const SpoolSink&) = delete;

  // Makes `devobj` write here: sets its procedure table to the stand-in's
  // and remembers the pairing until Detach or destruction.
  void Attach(DEVOBJ& devobj);
  void Detach(DEVOBJ& devobj);

  // Records one write; answers `size`, or 0 while failing writes.
  DWORD Write(const void* buffer, DWORD size);

  // All writes answer 0 from now on (or, with a count, the next n writes).
  void FailWrites(bool fail) { failAll_ = fail; }
  void FailNextWrites(unsigned count) { failNext_ = count; }

  // Every byte that arrived, in order.
  std::vector<std::uint8_t> Bytes() const;
  // The writes one by one, with their boundaries.
  std::vector<std::vector<std::uint8_t>> Writes() const;
  size_t WriteCount() const;
  // Failed writes answered 0 and recorded nothing.
  size_t FailedWriteCount() const { return failedWrites_; }
  void Clear();

  // The stand-in's procedure table; DrvWriteSpoolBuf routes to the sink
  // that is attached to the device object it receives.
  static DRVPROCS* ProcTable();
  static SpoolSink* Find(const DEVOBJ* devobj);

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> writes_;
  bool failAll_ = false;
  unsigned failNext_ = 0;
  size_t failedWrites_ = 0;
};

}  // namespace unidrv
