// Windows paths on Linux.  A drive letter maps to a host folder ("C:" to the
// folder that stands for the Windows system drive); names are matched
// without regard to ASCII case, as Windows file systems do, when the exact
// name is not there.
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace paths {

// The host folder that stands for drive `letter` ('C'); settable by tests
// and the host.  Drive C defaults to $QV_WINDOWS_ROOT, else a folder
// "qvwinroot" under the system's temporary folder.
QV_PLATFORM_API void SetDriveRoot(char letter, const std::string& hostFolder);
QV_PLATFORM_API std::string DriveRoot(char letter);

// Host path of a Windows path ("C:\Windows\x.ini" -> "<root>/Windows/x.ini").
// Each existing component is matched without regard to case; components
// that do not exist yet keep their spelling.  A path without a drive is
// taken relative to drive C's root.  Empty for NULL or a path that would
// leave its drive root ("..").
QV_PLATFORM_API std::string ToHost(const WCHAR* windowsPath);
QV_PLATFORM_API std::string ToHost(const std::u16string& windowsPath);

// Windows path of a host path under a drive root, or empty.
QV_PLATFORM_API std::u16string ToWindows(const std::string& hostPath);

// UTF-8 <-> UTF-16 for file names and other host texts.
QV_PLATFORM_API std::string Utf8(const WCHAR* text);
QV_PLATFORM_API std::string Utf8(const std::u16string& text);
QV_PLATFORM_API std::u16string Utf16(const std::string& text);

}  // namespace paths
