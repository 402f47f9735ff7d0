// Scene-setting for version resources: which files have one, and what it
// holds.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/base/windef.h"

namespace version_testing {

struct Translation {
  WORD language;  // e.g. 0x0409
  WORD codePage;  // e.g. 1200 (0x04B0) or 1252
};

struct StringTable {
  std::u16string key;  // language and code page in hex, e.g. u"040904B0"
  std::vector<std::pair<std::u16string, std::u16string>> values;  // name, text
};

struct VersionResource {
  bool hasFixedInfo = true;
  WORD fileVersion[4] = {1, 0, 0, 0};  // major, minor, build, revision
  WORD productVersion[4] = {1, 0, 0, 0};
  DWORD fileFlags = 0;
  DWORD fileOS = 0x00040004;  // Windows NT, 32-bit Windows
  DWORD fileType = 1;         // application
  // Empty: the block has no VarFileInfo.
  std::vector<Translation> translations;
  // Empty: the block has no StringFileInfo.
  std::vector<StringTable> stringTables;
};

// The version resource of the file at this Windows path (compared without
// regard to case); the file itself need not exist.  False when the block
// would be larger than a version resource can be (64 KiB).
QV_PLATFORM_API bool SetVersionResource(const std::u16string& windowsPath,
                                        const VersionResource& resource);
QV_PLATFORM_API void RemoveVersionResource(const std::u16string& windowsPath);

// A block of the file's own making (a damaged or crafted one), handed out
// as it is.  False for a block whose root length exceeds its bytes: the
// block a file yields always holds its own length.
QV_PLATFORM_API bool SetVersionBlock(const std::u16string& windowsPath,
                                     const std::vector<BYTE>& block);

// The block that GetFileVersionInfoW hands out for `resource`, for tests
// that take it apart or damage it.
QV_PLATFORM_API std::vector<BYTE> BuildBlock(const VersionResource& resource);

QV_PLATFORM_API void Reset();

}  // namespace version_testing
