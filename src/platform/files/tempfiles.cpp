// The temporary folder, temporary file names and long path names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/files/fileapi.h"
#include "platform/files/files_testing.h"
#include "platform/files/hostfile.h"
#include "platform/kernel/ansitext.h"
#include "platform/kernel/textout.h"

namespace {

constexpr char16_t kDefaultTempPath[] = u"C:\\Windows\\Temp\\";

std::mutex g_mutex;

// Built on first use. Callers hold g_mutex for as long as they use the reference, which is why
// TempPath returns a copy.
std::u16string& Folder() {
  static std::u16string folder = kDefaultTempPath;
  return folder;
}

// Where the search for a free number starts; it moves on with each name
// handed out, so names of one process do not collide with each other.
std::atomic<unsigned> g_nextUnique{static_cast<unsigned>(::getpid()) ^
                                   static_cast<unsigned>(std::time(nullptr))};

// Only the low 16 bits count, in upper-case hex without padding: 0x1A2B3 gives "A2B3.tmp" and 0xA
// gives "A.tmp".
std::u16string NameFor(const std::u16string& folder, const std::u16string& prefix, UINT unique) {
  char hex[16];
  std::snprintf(hex, sizeof(hex), "%X.tmp", unique & 0xFFFF);
  return folder + prefix + wstr::FromAscii(hex);
}

}  // namespace

namespace files_testing {
void SetTempPath(const std::u16string& windowsFolder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Folder() = windowsFolder;
  // An empty folder becomes a single backslash; a trailing forward slash is accepted as it is.
  if (Folder().empty() || (Folder().back() != u'\\' && Folder().back() != u'/'))
    Folder().push_back(u'\\');
}
std::u16string TempPath() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Folder();
}
void Reset() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Folder() = kDefaultTempPath;
  }
  LimitWrites(kUnlimitedWrites);
}
}  // namespace files_testing

extern "C" {

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  return textout::LengthOrSize(files_testing::TempPath(), buffer, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  // The text is converted first, so the size is compared with the ANSI text and not with the
  // UTF-16 one.
  return textout::LengthOrSize(ansitext::FromWide(files_testing::TempPath()), buffer, size);
}

// A nonzero `unique` only formats a name: the folder is not checked and no file is made. Zero
// searches for a free number and leaves an empty file behind that reserves the name. `out` is
// written only on success.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR out) {
  if (pathName == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string folder(pathName);
  if (folder.empty() || (folder.back() != u'\\' && folder.back() != u'/')) folder.push_back(u'\\');
  const std::u16string pre(prefix == nullptr ? u"" : prefix, 0, wstr::Length(prefix, 3));
  // The longest name this folder can get must fit into MAX_PATH.
  if (NameFor(folder, pre, 0xFFFF).size() >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  if (unique != 0) {
    wstr::Copy(out, MAX_PATH, NameFor(folder, pre, unique).c_str());
    return unique & 0xFFFF;
  }
  std::string hostFolder;
  struct stat st;
  // Map may have set its own error, but a folder that cannot be mapped, is missing or is not a
  // directory is reported uniformly as ERROR_DIRECTORY.
  if (!hostfile::Map(folder.c_str(), &hostFolder) || ::stat(hostFolder.c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  // 0x10000 rounds try each 16-bit number once when no other thread draws from the counter.
  for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
    const UINT candidate = g_nextUnique.fetch_add(1) & 0xFFFF;
    // Zero is the failure result, so it cannot be handed out: after 0xFFFF the search goes on with
    // 1.
    if (candidate == 0) continue;
    const std::u16string name = NameFor(folder, pre, candidate);
    std::string host;
    if (!hostfile::Map(name.c_str(), &host)) return 0;
    // O_EXCL makes the test for an existing file and its creation one step, so two processes
    // cannot both get the same name.
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      SetLastError(hostfile::ErrorFromErrno(errno, host));
      return 0;
    }
    ::close(fd);
    wstr::Copy(out, MAX_PATH, name.c_str());
    return candidate;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// Checks that the path exists and answers it as it was given; no component is expanded.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size) {
  if (shortPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string path(shortPath);  // the output may be the input
  std::string host;
  if (!hostfile::Map(path.c_str(), &host)) return 0;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    SetLastError(hostfile::ErrorFromErrno(errno, host));
    return 0;
  }
  return textout::LengthOrSize(path, longPath, size);
}
}
