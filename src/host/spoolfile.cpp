/*
 * Collects a job's bytes in a buffer and writes them to a hidden temporary file, which is renamed
 * over the target at the end. The calls go Open, Write as often as needed, then Commit; Discard,
 * also run by the destructor, drops an uncommitted file. The first error is kept and stops later
 * writes. File-wide variables tell a signal handler which temporary file to remove, so one
 * SpoolFile at a time has that protection. Standard output and special files skip the temporary
 * file and the rename.
 */
#include "host/spoolfile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

constexpr size_t kBufferSize = 64 * 1024;
// Links followed before the path counts as a loop, as the kernel does.
constexpr int kMostLinks = 40;

// The temporary file that an interrupting signal removes.  The handler
// reads only these; they change only while the signals are blocked.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A plain array, because a signal handler may interrupt a std::string in the middle of a change.
char interruptedTempPath[PATH_MAX];
volatile sig_atomic_t interruptArmed = 0;
// One slot for each entry of kCleanupSignals; the loops in Arm and Disarm count to the same 3.
struct sigaction previousActions[3];

void RemoveOnSignal(int signal) {
  if (interruptArmed) unlink(interruptedTempPath);
  interruptArmed = 0;
  // The signal's own action ends the process once the handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  // The signal is blocked while its handler runs, so this one stays pending until the return and
  // then meets the default action set above.
  raise(signal);
}

// Blocks the cleanup signals for its lifetime.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  // Restores the saved mask rather than unblocking, so signals that were blocked before stay so. A
  // signal that came in meanwhile is delivered now.
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// With the signals blocked: hands `path` to the handler.  False when
// another file holds the handler.  A signal that the process ignores
// stays ignored.
bool Arm(const std::string& path) {
  // The path must leave room for its closing zero. Open does not treat false as an error: the job
  // goes on, only without removal on a signal.
  if (interruptArmed || path.size() >= sizeof interruptedTempPath) return false;
  std::memcpy(interruptedTempPath, path.c_str(), path.size() + 1);
  interruptArmed = 1;
  struct sigaction act {};
  act.sa_handler = RemoveOnSignal;
  sigemptyset(&act.sa_mask);
  for (int s : kCleanupSignals) sigaddset(&act.sa_mask, s);
  for (size_t i = 0; i < 3; ++i) {
    sigaction(kCleanupSignals[i], nullptr, &previousActions[i]);
    if (previousActions[i].sa_handler != SIG_IGN) sigaction(kCleanupSignals[i], &act, nullptr);
  }
  return true;
}

void Disarm() {
  interruptArmed = 0;
  for (size_t i = 0; i < 3; ++i) sigaction(kCleanupSignals[i], &previousActions[i], nullptr);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "/out.pxl" gives "/" and "/a/out.pxl" gives "/a"; a bare name gives "." above.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a chain of symbolic links ends in (it need not exist yet);
// 0, or the error.
int FinalTarget(const std::string& path, std::string* target) {
  std::string current = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0) {
      // A missing file ends the chain normally, since the output is often new.
      if (errno != ENOENT) return errno;
      *target = current;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = current;
      return 0;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(current.c_str(), link, sizeof link);
    if (n < 0) return errno;
    // readlink cuts a long target without an error, so a completely filled buffer may hold only
    // part of it.
    if (static_cast<size_t>(n) >= sizeof link) return ENAMETOOLONG;
    const std::string to(link, static_cast<size_t>(n));
    // A relative link counts from its own folder: "/a/b" pointing to "c" leads to "/a/c".
    current = to[0] == '/' ? to : FolderOf(current) + "/" + to;
  }
  return ELOOP;
}

}  // namespace

bool WritesDirectly(const std::string& path) {
  if (path == "-") return true;
  struct stat st {};
  // stat follows links, so a link to a device counts as the device. A folder answers false, which
  // lets Open report it.
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

SpoolFile::~SpoolFile() { Discard(); }

bool SpoolFile::SetError(const char* what, int error) {
  if (error_.empty()) error_ = std::string(what) + " " + finalPath_ + ": " + std::strerror(error);
  return false;
}

bool SpoolFile::OpenDirect(const std::string& path) {
  direct_ = true;
  if (path == "-") {
    fd_ = STDOUT_FILENO;
  } else {
    // Without O_CREAT, a special file that has vanished since the check gives an error instead of
    // a new regular file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return SetError("cannot open", errno);
  }
  buffer_.reserve(kBufferSize);
  return true;
}

bool SpoolFile::Open(const std::string& finalPath) {
  Discard();
  finalPath_ = finalPath;
  error_.clear();
  bytes_ = 0;
  direct_ = false;
  if (WritesDirectly(finalPath)) return OpenDirect(finalPath);
  struct stat st {};
  if (stat(finalPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return SetError("cannot create", EISDIR);
  const int linkError = FinalTarget(finalPath, &targetPath_);
  if (linkError != 0) return SetError("cannot create", linkError);
  const size_t slash = targetPath_.find_last_of('/');
  const std::string name = slash == std::string::npos ? targetPath_ : targetPath_.substr(slash + 1);
  // In the target's own folder, because rename cannot move a file to another file system.
  std::string pattern = FolderOf(targetPath_) + "/." + name + ".XXXXXX";
  {
    // Held over both creating and arming; otherwise a signal in between would leave a file the
    // handler does not know.
    SignalsBlocked blocked;
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) return SetError("cannot create", errno);
    tempPath_ = pattern;
    armed_ = Arm(tempPath_);
  }
  // mkstemp makes the file private; the job output is an ordinary file.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives the
  // file mode 0644.
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  buffer_.reserve(kBufferSize);
  return true;
}

bool SpoolFile::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SetError("cannot write", errno);
    }
    // write may take only part of the data, so the loop goes on from where it stopped.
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
  if (buffer_.size() + size > kBufferSize && !Flush()) return false;
  if (size >= kBufferSize) {
    // The buffer is empty here, since anything left in it together with such a size has just been
    // flushed; assign therefore loses nothing.
    buffer_.assign(bytes, bytes + size);
    if (!Flush()) return false;
  } else {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }
  bytes_ += size;
  return true;
}

void SpoolFile::Close() {
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  fd_ = -1;
}

bool SpoolFile::Commit() {
  if (fd_ < 0 || Failed()) {
    Discard();
    return false;
  }
  bool ok = Flush();
  if (direct_) {
    Close();
    buffer_.clear();
    return ok;
  }
  // Synced before the rename, so that the final name is not given to data still waiting to be
  // stored.
  if (ok && ::fsync(fd_) != 0) ok = SetError("cannot write", errno);
  // Closed even after a failure, but its own error counts only if nothing failed earlier.
  if (::close(fd_) != 0 && ok) ok = SetError("cannot write", errno);
  fd_ = -1;
  // Renaming and disarming must look like one step to the handler, which would otherwise act on a
  // path that is already gone.
  SignalsBlocked blocked;
  if (ok && std::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
    ok = SetError("cannot rename the temporary file to", errno);
  }
  if (!ok) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  if (armed_) Disarm();
  armed_ = false;
  return ok;
}

void SpoolFile::Discard() {
  Close();
  if (!tempPath_.empty()) {
    SignalsBlocked blocked;
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
    if (armed_) Disarm();
    armed_ = false;
  }
  buffer_.clear();
}

}  // namespace host
