// What the host tells the user while a job prints: one progress line per
// page and a summary at the end.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace host {

struct JobSummary {
  std::uint32_t pages = 0;
  std::uint32_t copies = 1;
  std::uint64_t bytes = 0;
  // Images of the stream by their compression ("JPEG", "delta-row", ...).
  std::map<std::string, std::uint32_t> imagesByCompression;
  // Drawing calls that the plug-in passed on to Unidrv, by entry point.
  std::map<std::string, std::uint32_t> callsLeftToUnidrv;
  double seconds = 0;
};

// "page 2/10: 123456 bytes so far"
std::string ProgressLine(std::uint32_t page, std::uint32_t pages, std::uint64_t bytes);

// "printed 10 pages, 2 copies, 123456 bytes in 0.42 s; images: JPEG 3,
// raw 1; left to Unidrv: DrvLineTo 4"
std::string SummaryLine(const JobSummary& summary);

// The name of a PCL XL CompressMode value as the summary shows it.
std::string CompressionName(std::int64_t compressMode);

}  // namespace host
