// xlprint: prints a job through the render plug-in module into a spool
// file, or lists a spool file.
//
//   xlprint [--printer PRINTER.toml] [--job JOB.toml] -o OUT.pxl
//   xlprint --list FILE.pxl
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "host/imagefiles.h"
#include "host/pclxllisting.h"

namespace {

int ListFile(const std::string& path) {
  std::string error;
  auto bytes = host::ReadWholeFile(path, &error);
  if (!bytes) {
    std::fprintf(stderr, "xlprint: cannot read %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  const pclxl::ReadResult r = pclxl::ReadJob(*bytes);
  if (!r.ok) {
    std::fprintf(stderr, "xlprint: %s is not a readable PCL XL job: %s\n", path.c_str(),
                 r.error.c_str());
    return 1;
  }
  pclxl::WriteListing(r.job, std::cout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Prints a job through the PCL XL render plug-in into a spool file, or lists one."};
  std::string printer, job, output, list;
  app.add_option("--list", list, "List the PJL lines and PCL XL operators of a spool file")
      ->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);
  if (!list.empty()) return ListFile(list);
  return 0;
}
