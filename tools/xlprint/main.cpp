// xlprint: prints a job through the render plug-in module into a spool
// file, or lists a spool file.
//
//   xlprint [--printer PRINTER.toml] [--job JOB.toml] -o OUT.pxl|-
//   xlprint --list FILE.pxl
//
// Without descriptions it prints the built-in sample job on the built-in
// sample printer (examples/sample.toml and examples/printer.toml).
#include <CLI/CLI.hpp>
#include <malloc.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "host/descriptionreader.h"
#include "host/imagefiles.h"
#include "host/jobdescription.h"
#include "host/jobplayer.h"
#include "host/jobreport.h"
#include "host/pclxllisting.h"
#include "host/printerdescription.h"
#include "host/spoolfile.h"

namespace {

int ListFile(const std::string& path) {
  std::string error;
  auto bytes = host::ReadWholeFile(path, &error);
  if (!bytes) {
    std::fprintf(stderr, "xlprint: cannot read %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  const pclxl::ReadResult r = pclxl::ReadJob(*bytes);
  if (!pclxl::HasOnlyPjlText(r.job) || (r.ok && !r.job.hasStream)) {
    std::fprintf(stderr, "xlprint: %s is not a PCL XL job\n", path.c_str());
    return 1;
  }
  if (!r.ok) {
    std::fprintf(stderr, "xlprint: %s is not a readable PCL XL job: %s\n", path.c_str(),
                 r.error.c_str());
    return 1;
  }
  pclxl::WriteListing(r.job, std::cout);
  return 0;
}

bool Load(host::DescriptionReader& reader, const std::string& path, const char* sample,
          const char* sampleName) {
  return path.empty() ? reader.LoadText(sample, sampleName) : reader.Load(path);
}

// The module that was built with the program.
std::string DefaultModulePath() { return std::string(QV_DEFAULT_MODULE_DIR) + "/qvk6r507.so"; }

}  // namespace

int main(int argc, char** argv) {
  // Page-sized pixel buffers come and go with every image; with a fixed
  // threshold they are mapped and returned whole, so the peak memory of a
  // long job stays that of its largest page instead of growing with heap
  // fragmentation.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  CLI::App app{"Prints a job through the PCL XL render plug-in into a spool file, or lists one.\n"
               "Without --printer and --job it prints the built-in sample job."};
  app.footer("Printer and job descriptions are TOML files; every table and key, with its type,\n"
             "values and default, is described in docs/descriptions.md of the source tree.");
  std::string printerPath, jobPath, output, list, module;
  bool quiet = false, reproducible = false;
  app.add_option("--printer", printerPath, "Printer description (TOML)")->check(CLI::ExistingFile);
  app.add_option("--job", jobPath, "Job description (TOML)")->check(CLI::ExistingFile);
  app.add_option("-o,--output", output,
                 "Spool file to write (through a symbolic link to its target; '-': standard output)");
  app.add_option("--list", list, "List the PJL lines and PCL XL operators of a spool file")
      ->check(CLI::ExistingFile);
  app.add_option("--module", module, "The plug-in module to load (default: the built one)");
  app.add_flag("-q,--quiet", quiet, "No progress lines");
  app.add_flag("--reproducible", reproducible,
               "Fixed clock and job identifiers, so that a job gives the same bytes every time");
  CLI11_PARSE(app, argc, argv);
  if (!list.empty()) {
    if (!output.empty() || !printerPath.empty() || !jobPath.empty()) {
      std::fprintf(stderr, "xlprint: --list takes no job\n");
      return 2;
    }
    return ListFile(list);
  }
  if (output.empty()) {
    std::fprintf(stderr, "xlprint: say where the spool file goes with -o OUT.pxl\n%s",
                 app.help().c_str());
    return 2;
  }

  host::DescriptionReader printerReader;
  std::optional<host::PrinterDescription> printer;
  if (Load(printerReader, printerPath, host::kSamplePrinterToml, "<built-in sample printer>")) {
    printer = host::ReadPrinterDescription(printerReader);
  }
  if (!printer) {
    std::fprintf(stderr, "xlprint: %s\n", printerReader.Error().Text().c_str());
    return 2;
  }
  host::DescriptionReader jobReader;
  std::optional<host::JobDescription> job;
  if (Load(jobReader, jobPath, host::kSampleJobToml, "<built-in sample job>")) {
    job = host::ReadJobDescription(jobReader);
  }
  if (!job) {
    std::fprintf(stderr, "xlprint: %s\n", jobReader.Error().Text().c_str());
    return 2;
  }

  host::PlayOptions options;
  options.modulePath = module.empty() ? DefaultModulePath() : module;
  options.outputPath = output;
  options.reproducible = reproducible;
  if (!quiet) {
    options.progress = [](std::uint32_t page, std::uint32_t pages, std::uint64_t bytes) {
      std::fprintf(stderr, "%s\n", host::ProgressLine(page, pages, bytes).c_str());
    };
  }
  const host::PlayResult result = host::PlayJob(*printer, *job, options);
  // Standard output and special files take the bytes as they come, so a
  // failed job may have written some of them there.
  const bool direct = host::WritesDirectly(output);
  if (!result.ok) {
    std::fprintf(stderr, "xlprint: %s%s\n", result.error.c_str(), direct ? "" : "; no output written");
    return 1;
  }
  std::fprintf(stderr, "%s\n", host::SummaryLine(result.summary).c_str());
  std::fprintf(stderr, "wrote %s\n", output == "-" ? "standard output" : output.c_str());
  return 0;
}
