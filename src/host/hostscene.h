// The Windows world of one print job, set up in the platform stand-ins
// before the module is loaded: a throw-away drive C, the printer with its
// port, driver, printer data and registry values in the spooler and the
// registry, the job in the spooler's queue, the machine and user names, and
// the process that prints (the application for a RAW job, the spooler host
// for an EMF job).  With `reproducible` the clock and the job's UUID are
// fixed, so that two runs give the same bytes.
#pragma once

#include <string>

#include "host/jobdescription.h"
#include "host/printerdescription.h"
#include "platform/base/windef.h"

namespace host {

class HostScene {
 public:
  HostScene() = default;
  ~HostScene();
  HostScene(const HostScene&) = delete;
  HostScene& operator=(const HostScene&) = delete;

  // False, with the reason in *error, when the drive C folder cannot be
  // made.
  bool SetUp(const PrinterDescription& printer, const JobDescription& job, bool reproducible,
             std::string* error);

  // The printer opened as the application would; the scene closes it.
  HANDLE OpenPrinter();
  const std::u16string& PrinterName() const { return printerName_; }

 private:
  std::string root_;
  std::u16string printerName_;
  HANDLE printer_ = nullptr;
};

// The process image that prints the job.
std::u16string ProcessImagePath(const JobDescription& job);

}  // namespace host
