// The output file of a print job, written as the bytes come: into a
// temporary file beside the final path, which takes the final name only when
// the whole job succeeded.  A failed or abandoned job leaves no file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class SpoolFile {
 public:
  SpoolFile() = default;
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Creates the temporary file in the folder of `finalPath`.
  bool Open(const std::string& finalPath);
  // Appends bytes; false once a write has failed (every later write is
  // refused, so the first error is the one reported).
  bool Write(const void* data, size_t size);
  // Writes out what is buffered, syncs, closes and renames to the final
  // path; false (and the temporary file removed) when any step fails.
  bool Commit();
  // Closes and removes the temporary file.
  void Discard();

  bool Failed() const { return !error_.empty(); }
  // What went wrong, naming the file: "cannot write out.pxl: No space left
  // on device".
  const std::string& Error() const { return error_; }
  std::uint64_t BytesWritten() const { return bytes_; }
  const std::string& TemporaryPath() const { return tempPath_; }

 private:
  bool Flush();
  bool SetError(const char* what, int error);

  int fd_ = -1;
  std::string finalPath_;
  std::string tempPath_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bytes_ = 0;
  std::string error_;
};

}  // namespace host
