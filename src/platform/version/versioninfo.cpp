// The table of files with version resources and the entry points over it.
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/kernel.h"
#include "platform/base/paths.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/version/verinfo.h"
#include "platform/version/version_testing.h"
#include "platform/version/versionblock.h"

namespace {

// Windows paths compared without regard to case or to the kind of slash.
std::u16string Key(const std::u16string& path) {
  std::u16string key = path;
  for (char16_t& c : key) {
    if (c == u'/') c = u'\\';
    c = wstr::FoldAscii(c);
  }
  return key;
}

std::mutex g_mutex;

std::map<std::u16string, std::vector<BYTE>>& Blocks() {
  static std::map<std::u16string, std::vector<BYTE>> blocks;
  return blocks;
}

// The block of `path`, or false with the last error of a file without one.
bool Lookup(LPCWSTR path, std::vector<BYTE>* block) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Blocks().find(Key(path));
    if (it != Blocks().end()) {
      *block = it->second;
      return true;
    }
  }
  const std::string host = paths::ToHost(path);
  struct stat st;
  const bool exists = !host.empty() && ::stat(host.c_str(), &st) == 0;
  SetLastError(exists ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_FILE_NOT_FOUND);
  return false;
}

constexpr WORD kTextNode = 1;

// TRUE when the first part of the path names StringFileInfo.
bool IsStringFileInfoPath(const std::u16string& path) {
  const size_t start = path.find_first_not_of(u'\\');
  if (start == std::u16string::npos) return false;
  size_t stop = path.find(u'\\', start);
  if (stop == std::u16string::npos) stop = path.size();
  const std::u16string first = path.substr(start, stop - start);
  return wstr::CompareNoCaseAscii(first.c_str(), u"StringFileInfo") == 0;
}

}  // namespace

namespace version_testing {

bool SetVersionResource(const std::u16string& windowsPath, const VersionResource& resource) {
  std::vector<BYTE> block = versionblock::Build(resource);
  if (block.empty()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  Blocks()[Key(windowsPath)] = std::move(block);
  return true;
}

bool SetVersionBlock(const std::u16string& windowsPath, const std::vector<BYTE>& block) {
  if (block.size() < 2 || block.size() > 0xFFFF) return false;
  if (static_cast<size_t>(block[0] | (block[1] << 8)) > block.size()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  Blocks()[Key(windowsPath)] = block;
  return true;
}

void RemoveVersionResource(const std::u16string& windowsPath) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Blocks().erase(Key(windowsPath));
}

std::vector<BYTE> BuildBlock(const VersionResource& resource) {
  return versionblock::Build(resource);
}

void Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Blocks().clear();
}

}  // namespace version_testing

extern "C" {

DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
  if (handle != nullptr) *handle = 0;
  std::vector<BYTE> block;
  if (!Lookup(path, &block)) return 0;
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoW(LPCWSTR path, DWORD /*handle*/, DWORD size, LPVOID data) {
  std::vector<BYTE> block;
  if (!Lookup(path, &block)) return FALSE;
  if (data == nullptr || size < block.size()) {
    SetLastError(data == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  if (block == nullptr || subBlock == nullptr || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* bytes = static_cast<const BYTE*>(block);
  const auto value = versionblock::Find(bytes, subBlock);
  if (!value) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  // The root without a fixed part has nothing to answer.
  const std::u16string path(subBlock);
  const bool isRoot = path.find_first_not_of(u'\\') == std::u16string::npos;
  if (value->length == 0 && isRoot) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  // A text is answered in characters; a node under StringFileInfo that is
  // not typed as text has no characters to count, and its byte length read
  // as characters would lead the reader past the block.
  const bool textQuery = IsStringFileInfoPath(path);
  if (textQuery && value->type != kTextNode) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *buffer = const_cast<BYTE*>(bytes + value->offset);
  if (length != nullptr) *length = textQuery ? value->length : static_cast<UINT>(value->bytes);
  return TRUE;
}
}
