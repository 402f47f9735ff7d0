// The output file of a print job, written as the bytes come: into a
// temporary file beside the final path, which takes the final name only when
// the whole job succeeded.  A failed or abandoned job leaves no file behind,
// and neither does one ended by SIGINT, SIGTERM or SIGHUP: the temporary
// file is removed and the signal then ends the process as it would have.
// A symbolic link is written through: the temporary file lies in the
// folder of the link's final target and takes the target's name, so the
// link stays.  Standard output ("-") and special files (character devices,
// pipes) are written directly.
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

  // Creates the temporary file in the folder of `finalPath` (or of its
  // link's target), or opens standard output or the special file.
  bool Open(const std::string& finalPath);
  // Appends bytes; false once a write has failed (every later write is
  // refused, so the first error is the one reported).
  bool Write(const void* data, size_t size);
  // Writes out what is buffered, syncs, closes and renames to the final
  // path; false (and the temporary file removed) when any step fails.
  bool Commit();
  // Closes and removes the temporary file.
  void Discard();

  // True for standard output and special files, which cannot be replaced
  // and are written as the bytes come.
  bool Direct() const { return direct_; }
  bool Failed() const { return !error_.empty(); }
  // What went wrong, naming the file: "cannot write out.pxl: No space left
  // on device".
  const std::string& Error() const { return error_; }
  std::uint64_t BytesWritten() const { return bytes_; }
  const std::string& TemporaryPath() const { return tempPath_; }

 private:
  bool Flush();
  bool SetError(const char* what, int error);
  bool OpenDirect(const std::string& path);
  void Close();

  int fd_ = -1;
  bool direct_ = false;
  bool armed_ = false;          // the signal handlers remove tempPath_
  std::string finalPath_;       // as given, for messages
  std::string targetPath_;      // the file that takes the output's name
  std::string tempPath_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bytes_ = 0;
  std::string error_;
};

// True when `path` names standard output ("-") or an existing file that is
// neither a regular file nor a folder.
bool WritesDirectly(const std::string& path);

}  // namespace host
