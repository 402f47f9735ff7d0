/*
 * Builds the English lines that report on a print job from plain numbers and counters; it keeps no
 * state and prints nothing itself.
 */
#include "host/jobreport.h"

#include <cstdio>

namespace host {
namespace {

// The map iterates in byte order of its keys, so equal counts always give the same text and
// capitals come before small letters: raw 1 and JPEG 3 give "JPEG 3, raw 1".
std::string Counts(const std::map<std::string, std::uint32_t>& counts) {
  if (counts.empty()) return "none";
  std::string out;
  for (const auto& [name, count] : counts) {
    if (!out.empty()) out += ", ";
    out += name + " " + std::to_string(count);
  }
  return out;
}

// Adds a bare "s" for every n except 1, zero included ("0 pages"), so SummaryLine has to word
// "copies" itself.
std::string Plural(std::uint64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

std::string ProgressLine(std::uint32_t page, std::uint32_t pages, std::uint64_t bytes) {
  return "page " + std::to_string(page) + "/" + std::to_string(pages) + ": " +
         std::to_string(bytes) + " bytes so far";
}

std::string SummaryLine(const JobSummary& s) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", s.seconds);
  return "printed " + Plural(s.pages, "page") + ", " + std::to_string(s.copies) +
         (s.copies == 1 ? " copy" : " copies") +
         ", " + Plural(s.bytes, "byte") + " in " + seconds + " s; images: " +
         Counts(s.imagesByCompression) + "; left to Unidrv: " + Counts(s.callsLeftToUnidrv);
}

std::string CompressionName(std::int64_t compressMode) {
  switch (compressMode) {
    case 0:
      return "raw";
    case 1:
      return "RLE";
    case 2:
      return "JPEG";
    case 3:
      return "delta-row";
    default:
      return "mode " + std::to_string(compressMode);
  }
}

}  // namespace host
