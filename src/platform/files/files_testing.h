// Scene-setting for the temporary folder.
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace files_testing {

// The Windows folder that GetTempPathW answers (a trailing backslash is
// added when missing); default "C:\Windows\Temp\".  The folder is not
// created.
QV_PLATFORM_API void SetTempPath(const std::u16string& windowsFolder);
QV_PLATFORM_API std::u16string TempPath();

QV_PLATFORM_API void Reset();

}  // namespace files_testing
