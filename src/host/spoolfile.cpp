/*
 * Buffers output bytes into a hidden temporary file and renames it into place at the end. Open
 * starts a fresh job, Write fills the buffer and Flush empties it to the descriptor, and Commit or
 * Discard ends the job. The first error is kept in error_ and blocks further writes until the next
 * Open.
 */
#include "host/spoolfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

SpoolFile::~SpoolFile() { Discard(); }

// Returns false so that callers can record an error and fail in one statement.
bool SpoolFile::SetError(const char* what, int error) {
  if (error_.empty()) error_ = std::string(what) + " " + finalPath_ + ": " + std::strerror(error);
  return false;
}

bool SpoolFile::Open(const std::string& finalPath) {
  Discard();
  finalPath_ = finalPath;
  error_.clear();
  bytes_ = 0;
  const size_t slash = finalPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : finalPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  // Staying in the same folder keeps the rename within one file system. For out/a.pxl the pattern
  // is out/.a.pxl.XXXXXX.
  std::string pattern = folder + "/." + name + ".XXXXXX";
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) return SetError("cannot create", errno);
  // mkstemp makes the file private; the job output is an ordinary file.
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so the old value goes straight back. With mask 022
  // the file gets mode 0644.
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  tempPath_ = pattern;
  buffer_.reserve(kBufferSize);
  return true;
}

bool SpoolFile::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      // A signal may interrupt the call before any byte is written, so it is tried again; a short
      // write just advances done.
      if (errno == EINTR) continue;
      return SetError("cannot write", errno);
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return true;
}

bool SpoolFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return error_.empty() ? SetError("cannot write", EBADF) : false;
  if (Failed()) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (size == 0) return true;
  if (bytes == nullptr) return SetError("cannot write", EFAULT);
  // With 60000 bytes held, 10000 more would pass 65536, so the held bytes go out first and the new
  // ones are buffered.
  if (buffer_.size() + size > kBufferSize && !Flush()) return false;
  // The buffer is empty by now, so assign drops nothing and byte order is kept.
  if (size >= kBufferSize) {
    buffer_.assign(bytes, bytes + size);
    if (!Flush()) return false;
  } else {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }
  bytes_ += size;
  return true;
}

bool SpoolFile::Commit() {
  if (fd_ < 0 || Failed()) {
    Discard();
    return false;
  }
  bool ok = Flush();
  // Syncing before the rename keeps the final name from appearing ahead of the data on disk.
  if (ok && ::fsync(fd_) != 0) ok = SetError("cannot write", errno);
  if (::close(fd_) != 0 && ok) ok = SetError("cannot write", errno);
  // Cleared even when close failed, so that Discard does not close the number again.
  fd_ = -1;
  if (ok && std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    ok = SetError("cannot rename the temporary file to", errno);
  }
  if (!ok) {
    ::unlink(tempPath_.c_str());
  }
  tempPath_.clear();
  return ok;
}

// Can be called at any time, also twice: the descriptor and the path are each checked and then
// reset.
void SpoolFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  buffer_.clear();
}

}  // namespace host
