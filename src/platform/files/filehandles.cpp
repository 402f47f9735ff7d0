// Open files: kernel objects over host file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/files/fileapi.h"
#include "platform/files/files_testing.h"
#include "platform/files/hostfile.h"
#include "platform/kernel/ansitext.h"
#include "platform/kernel/kernelobjects.h"

namespace {

// Bytes that file writes may still put on the disk (files_testing).
std::atomic<size_t> g_writeRoom{files_testing::kUnlimitedWrites};

// Takes room for up to `count` bytes; answers how many fit.
size_t TakeWriteRoom(size_t count) {
  // With room for 10 bytes, a request for 25 is granted 10 and leaves 0, and the next one gets 0.
  // The unlimited value is never counted down.
  size_t room = g_writeRoom.load();
  for (;;) {
    if (room == files_testing::kUnlimitedWrites) return count;
    const size_t granted = count < room ? count : room;
    // When another thread changed the room meanwhile, the exchange reloads `room` and the loop
    // works out the grant again, so the same bytes are not granted twice.
    if (g_writeRoom.compare_exchange_weak(room, room - granted)) return granted;
  }
}

// Owns the descriptor from construction on and closes it when the last shared reference goes. A
// transfer holds such a reference, so the descriptor stays open until the transfer is done.
// Copying is barred because two owners would close the same descriptor.
class OpenFile : public kernelobjects::KernelObject {
 public:
  OpenFile(int fd, std::string hostPath, bool canRead, bool canWrite)
      : fd_(fd), hostPath_(std::move(hostPath)), canRead_(canRead), canWrite_(canWrite) {}
  ~OpenFile() override { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_; }
  const std::string& hostPath() const { return hostPath_; }
  bool canRead() const { return canRead_; }
  bool canWrite() const { return canWrite_; }

 private:
  int fd_;
  // Needed after opening only to turn a host error into a Windows one.
  std::string hostPath_;
  bool canRead_;
  bool canWrite_;
};

// A failed open answers INVALID_HANDLE_VALUE rather than a null handle, so callers must compare
// with that.
HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The open file behind a handle for a read or write of `count` bytes at
// `buffer`, or NULL with the last error set.
std::shared_ptr<OpenFile> FileForTransfer(HANDLE handle, const void* buffer, DWORD count,
                                          LPOVERLAPPED overlapped) {
  auto file = kernelobjects::Find<OpenFile>(handle);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A null buffer is accepted only for a transfer of zero bytes.
  if (overlapped != nullptr || (buffer == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return file;
}

// The host facts of an open file, or false with the last error set.
bool StatOfHandle(HANDLE handle, struct stat* st) {
  const auto file = kernelobjects::Find<OpenFile>(handle);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (::fstat(file->fd(), st) != 0) {
    SetLastError(hostfile::ErrorFromErrno(errno, file->hostPath()));
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Turns the disposition into host open flags, opens the file and wraps the descriptor in a handle.
// On success the last error is set as well, since it tells a caller whether the file was already
// there.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES /*sa*/,
                   DWORD disposition, DWORD /*flags*/, HANDLE /*templateFile*/) {
  if (name == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
  const bool canRead = (access & GENERIC_READ) != 0;
  const bool canWrite = (access & GENERIC_WRITE) != 0;
  int flags = O_CLOEXEC | (canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY);
  switch (disposition) {
    case CREATE_NEW:
      // O_EXCL makes the host refuse an existing file in the same step that creates it, so two
      // callers cannot both succeed.
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      // Truncating changes the file, so this disposition needs write access.
      if (!canWrite) return FailHandle(ERROR_INVALID_PARAMETER);
      flags |= O_TRUNC;
      break;
    default:
      return FailHandle(ERROR_INVALID_PARAMETER);
  }
  std::string host;
  if (!hostfile::Map(name, &host)) return INVALID_HANDLE_VALUE;
  struct stat st;
  // Looked up before opening, because afterwards a file just created could not be told from one
  // that was there.
  const bool existed = ::stat(host.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) return FailHandle(ERROR_ACCESS_DENIED);
  if (existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
    flags &= ~O_CREAT;  // keeps an existing file from being created anew by a race
  // A read-only open of a FIFO would wait for a writer; the descriptor is
  // made blocking again once it is open.
  const bool readOnly = !canWrite;
  const int fd = ::open(host.c_str(), flags | (readOnly ? O_NONBLOCK : 0), 0644);
  if (fd < 0) return FailHandle(hostfile::ErrorFromErrno(errno, host));
  // Left non-blocking, a read from a pipe with a writer but no data yet would fail instead of
  // waiting.
  if (readOnly) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Checks the descriptor itself: the path may have become a folder since the first look, and the
  // host lets a folder be opened for reading.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return FailHandle(ERROR_ACCESS_DENIED);
  }
  const HANDLE handle =
      kernelobjects::Insert(std::make_shared<OpenFile>(fd, host, canRead, canWrite));
  // Set last, after the handle is inserted, so that it is the value the caller sees. OPEN_ALWAYS
  // on an existing file gives ERROR_ALREADY_EXISTS with a valid handle.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return handle;
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
  // Checked here so that a null name gives the same error as in CreateFileW, instead of being
  // converted first.
  if (name == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
  return CreateFileW(ansitext::ToWide(name).c_str(), access, share, sa, disposition, flags,
                     templateFile);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
  const auto file = FileForTransfer(handle, buffer, count, overlapped);
  if (file == nullptr) return FALSE;
  // Cleared before the access check, so a refused read reports 0 bytes. With a bad handle or bad
  // arguments the count is not touched.
  if (done != nullptr) *done = 0;
  if (!file->canRead()) return Fail(ERROR_ACCESS_DENIED);
  size_t total = 0;
  const bool ok = hostfile::ReadFully(file->fd(), buffer, count, &total);
  // Stored on failure too, so the caller learns how much arrived before the error.
  if (done != nullptr) *done = static_cast<DWORD>(total);
  return ok ? TRUE : Fail(hostfile::ErrorFromErrno(errno, file->hostPath()));
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
  const auto file = FileForTransfer(handle, buffer, count, overlapped);
  if (file == nullptr) return FALSE;
  if (done != nullptr) *done = 0;
  if (!file->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  // Room is taken before writing, and only the granted part goes to the file. With room 10 and
  // count 25, ten bytes are written, the count says 10 and the call fails with ERROR_DISK_FULL.
  const size_t room = TakeWriteRoom(count);
  size_t total = 0;
  const bool ok = hostfile::WriteFully(file->fd(), buffer, room, &total);
  if (done != nullptr) *done = static_cast<DWORD>(total);
  // A host error takes precedence over the simulated full disk.
  if (!ok) return Fail(hostfile::ErrorFromErrno(errno, file->hostPath()));
  return room < count ? Fail(ERROR_DISK_FULL) : TRUE;
}

DWORD GetFileType(HANDLE handle) {
  struct stat st;
  if (!StatOfHandle(handle, &st)) return FILE_TYPE_UNKNOWN;
  // FILE_TYPE_UNKNOWN is also a proper answer, so a cleared last error is what marks the call as
  // successful.
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

DWORD GetFileSize(HANDLE handle, LPDWORD high) {
  struct stat st;
  if (!StatOfHandle(handle, &st)) return INVALID_FILE_SIZE;
  const auto size = static_cast<ULONGLONG>(st.st_size);
  // A size of 5368709120 bytes (5 GiB) gives high 1 and low 1073741824.
  if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
  const auto low = static_cast<DWORD>(size);
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);  // a real size, not a failure
  return low;
}

// Works out the start position for the method, adds the signed distance and seeks there
// absolutely, so a target before the start is caught before the file position moves.
DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD method) {
  const auto file = kernelobjects::Find<OpenFile>(handle);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  LONGLONG move = distance;
  // With a high part the two halves form one 64-bit number and the low half carries no sign: high
  // -1 with distance -10 is again -10. Without it, the distance alone is signed.
  if (distanceHigh != nullptr)
    move = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                 static_cast<DWORD>(distance));
  LONGLONG base = 0;
  if (method == FILE_CURRENT) {
    base = ::lseek(file->fd(), 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    // The -1 sends a failed fstat down the same error path as a failed lseek, with errno still
    // set.
    base = ::fstat(file->fd(), &st) == 0 ? st.st_size : -1;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    SetLastError(hostfile::ErrorFromErrno(errno, file->hostPath()));
    return INVALID_SET_FILE_POINTER;
  }
  // From position 4, a distance of -10 gives -6 and is refused, and the file stays at 4.
  if ((move < 0 && base + move < 0)) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  const off_t position = ::lseek(file->fd(), static_cast<off_t>(base + move), SEEK_SET);
  if (position < 0) {
    SetLastError(hostfile::ErrorFromErrno(errno, file->hostPath()));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr)
    *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(position) >> 32);
  const auto low = static_cast<DWORD>(position);
  // Position 4294967295 has the same low half as the failure value, so the last error is cleared
  // to tell them apart.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
  return low;
}
}

namespace files_testing {
// Replaces whatever room is left for all open files together; it is not a limit per file. Passing
// kUnlimitedWrites lifts it.
void LimitWrites(size_t bytes) { g_writeRoom.store(bytes); }
}  // namespace files_testing
