// Runs the built xlprint in a child process, optionally under a file-size
// limit, and gives its exit status (or the signal that ended it), standard
// error and standard output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xlprinttest {

struct Run {
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;    // the signal that ended it, or 0
  std::string err;
  std::string out;
};

// `fileSizeLimit` > 0 limits the size of every file the child writes.
// `whileRunning`, when given, is called with the child's process id while
// the child runs (it may signal it, or read what it writes).
Run RunXlprint(const std::vector<std::string>& args, std::uint64_t fileSizeLimit = 0,
               const std::function<void(pid_t)>& whileRunning = {});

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
