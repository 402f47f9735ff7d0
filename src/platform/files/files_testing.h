// Scene-setting for the temporary folder.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/windef.h"

namespace files_testing {

// The Windows folder that GetTempPathW answers (a trailing backslash is
// added when missing); default "C:\Windows\Temp\".  The folder is not
// created.
QV_PLATFORM_API void SetTempPath(const std::u16string& windowsFolder);
QV_PLATFORM_API std::u16string TempPath();

// From now on WriteFile writes at most `bytes` more bytes in all, as on a
// disk that fills up: a write that does not fit writes what does and fails
// with ERROR_DISK_FULL.  kUnlimitedWrites (the default) lifts the limit.
constexpr size_t kUnlimitedWrites = static_cast<size_t>(-1);
QV_PLATFORM_API void LimitWrites(size_t bytes);

// The temporary folder and the write limit back at their defaults.
QV_PLATFORM_API void Reset();

}  // namespace files_testing
