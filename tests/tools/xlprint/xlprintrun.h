// Runs the built xlprint in a child process, optionally under a file-size
// limit, and gives its exit status and standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xlprinttest {

struct Run {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string err;
  std::string out;
};

// `fileSizeLimit` > 0 limits the size of every file the child writes.
Run RunXlprint(const std::vector<std::string>& args, std::uint64_t fileSizeLimit = 0);

std::string ExamplesDir();
std::vector<std::uint8_t> ReadBytes(const std::string& path);

// A fresh folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  size_t Entries() const;

 private:
  std::string path_;
};

}  // namespace xlprinttest
