// Operations on files and folders by name.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/files/fileapi.h"
#include "platform/files/hostfile.h"
#include "platform/kernel/ansitext.h"

extern "C" {

BOOL DeleteFileW(LPCWSTR name) {
  std::string host;
  if (!hostfile::Map(name, &host)) return FALSE;
  struct stat st;
  if (::lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(host.c_str()) != 0) {
    SetLastError(hostfile::ErrorFromErrno(errno, host));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
  // A NULL name maps to no path and fails as one.
  return DeleteFileW(ansitext::ToWide(name).c_str());
}

DWORD GetFileAttributesW(LPCWSTR name) {
  std::string host;
  if (!hostfile::Map(name, &host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    SetLastError(hostfile::ErrorFromErrno(errno, host));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (::access(host.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES /*sa*/) {
  std::string host;
  if (!hostfile::Map(name, &host)) return FALSE;
  // Owner only: a folder made in a temporary folder is private to its
  // creator, as the temporary folders' inherited permissions make it.
  if (::mkdir(host.c_str(), 0700) != 0) {
    const DWORD error = errno == EEXIST ? ERROR_ALREADY_EXISTS
                                        : (errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                                           : hostfile::ErrorFromErrno(errno, host));
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sa) {
  // A NULL name maps to no path and fails as one.
  return CreateDirectoryW(ansitext::ToWide(name).c_str(), sa);
}

BOOL RemoveDirectoryW(LPCWSTR name) {
  std::string host;
  if (!hostfile::Map(name, &host)) return FALSE;
  struct stat st;
  if (::lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (::rmdir(host.c_str()) != 0) {
    SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                       : hostfile::ErrorFromErrno(errno, host));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR name) { return RemoveDirectoryW(ansitext::ToWide(name).c_str()); }
}
