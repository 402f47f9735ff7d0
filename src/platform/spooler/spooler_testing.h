// Scene-setting for the stand-in spooler.
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace spooler_testing {

// The Windows path that GetPrinterDriverDirectoryW answers for this machine
// (default "C:\Windows\System32\spool\drivers\x64").
QV_PLATFORM_API void SetPrinterDriverDirectory(const std::u16string& windowsPath);
QV_PLATFORM_API std::u16string PrinterDriverDirectory();

}  // namespace spooler_testing
