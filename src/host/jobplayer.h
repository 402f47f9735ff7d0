// Plays one whole print job through the render plug-in module in Unidrv's
// order and streams the spool bytes into the output file, which takes its
// name only when everything succeeded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/jobdescription.h"
#include "host/jobreport.h"
#include "host/printerdescription.h"

namespace host {

struct PlayOptions {
  std::string modulePath;  // the plug-in module (qvk6r507.so)
  std::string outputPath;
  bool reproducible = false;  // fixed clock and job UUID
  // Called after each page with the page number, the page count and the
  // bytes written so far; empty: no progress.
  std::function<void(std::uint32_t, std::uint32_t, std::uint64_t)> progress;
};

struct PlayResult {
  bool ok = false;
  std::string error;  // what failed, for the user
  JobSummary summary;
};

PlayResult PlayJob(const PrinterDescription& printer, const JobDescription& job,
                   const PlayOptions& options);

}  // namespace host
