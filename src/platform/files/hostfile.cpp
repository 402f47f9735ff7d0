/*
 * Maps Windows paths to host paths and moves whole files through POSIX calls, translating errno
 * into Win32 errors. ReadAll and WriteReplacing open a descriptor, pass the data through ReadFully
 * and WriteFully, and close it again. The inner pair leaves its error in errno, so the outer pair
 * must call ErrorFromErrno before close or unlink can overwrite it. Map reports through
 * SetLastError, while ReadAll and WriteReplacing hand the code back in *error.
 */
#include "platform/files/hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/kernel.h"
#include "platform/base/paths.h"
#include "platform/base/winerror.h"

namespace hostfile {

DWORD ErrorFromErrno(int err, const std::string& hostPath) {
  switch (err) {
    case ENOENT: {
      const size_t slash = hostPath.find_last_of('/');
      struct stat st;
      // For "/a.txt" the slash is at 0, so the folder comes out empty and "/" is tested below; a
      // name without a slash is looked up in ".".
      const std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash);
      const bool folderExists = ::stat(folder.empty() ? "/" : folder.c_str(), &st) == 0;
      return folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_GEN_FAILURE;
  }
}

bool Map(const WCHAR* windowsPath, std::string* hostPath) {
  *hostPath = paths::ToHost(windowsPath);
  if (hostPath->empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

bool ReadFully(int fd, void* buffer, size_t count, size_t* done) {
  *done = 0;
  while (*done < count) {
    const ssize_t n = ::read(fd, static_cast<char*>(buffer) + *done, count - *done);
    // A call interrupted by a signal has moved nothing, so it is repeated from the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteFully(int fd, const void* buffer, size_t count, size_t* done) {
  *done = 0;
  while (*done < count) {
    const ssize_t n = ::write(fd, static_cast<const char*>(buffer) + *done, count - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    *done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(const std::string& hostPath, size_t maxBytes, std::string* bytes, DWORD* error) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = ErrorFromErrno(errno, hostPath);
    return false;
  }
  struct stat st;
  // Opening a directory read-only can succeed, so directories are turned away here.
  bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  *error = ok ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  bytes->clear();
  char chunk[8192];
  size_t n = 0;
  while (ok) {
    if (!ReadFully(fd, chunk, sizeof(chunk), &n)) {
      *error = ErrorFromErrno(errno, hostPath);
      ok = false;
    } else if (bytes->size() + n > maxBytes) {
      *error = ERROR_NOT_ENOUGH_MEMORY;
      ok = false;
    } else {
      bytes->append(chunk, n);
      // A short chunk means the end of the file. A file of exactly 8192 bytes takes a second
      // round, which reads 0 bytes.
      if (n < sizeof(chunk)) break;
    }
  }
  ::close(fd);
  return ok;
}

bool WriteReplacing(const std::string& hostPath, const std::string& bytes, DWORD* error) {
  // The temporary file sits beside the target, which keeps the rename within one folder; the
  // process ID keeps processes from sharing it.
  const std::string temp = hostPath + ".qvtmp" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = ErrorFromErrno(errno, hostPath);
    return false;
  }
  size_t done = 0;
  if (!WriteFully(fd, bytes.data(), bytes.size(), &done)) {
    *error = ErrorFromErrno(errno, hostPath);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), hostPath.c_str()) != 0) {
    *error = ErrorFromErrno(errno, hostPath);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace hostfile
