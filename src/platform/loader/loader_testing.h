// Scene-setting for the stand-in loader: in-process modules, the process
// image path and the per-module load counts.
#pragma once

#include <string>
#include <vector>

#include "platform/base/windef.h"
#include "platform/loader/libloader.h"

namespace loader_testing {

struct Export {
  const char* name;
  FARPROC proc;
};

template <typename F>
Export MakeExport(const char* name, F* function) {
  // Through void(*)(), the generic function pointer type, which may be cast
  // to any other.
  return Export{name, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function))};
}

// Registers (or replaces the exports of) an in-process module.  The name is
// a file name ("kernel32.dll", its file name is then taken to be in the
// system folder, GetSystemDirectoryW) or a full path.  The module is loaded by
// LoadLibraryW like a file; "kernel32.dll" is registered from the start and
// always loaded, "ws2_32.dll" (exporting inet_pton) is registered from the
// start and loaded on request.
QV_PLATFORM_API void RegisterModule(const std::u16string& windowsName,
                                    const std::vector<Export>& exports);
QV_PLATFORM_API void UnregisterModule(const std::u16string& windowsName);

// What GetModuleFileNameW(NULL) answers (default
// "C:\Windows\System32\spoolsv.exe").
QV_PLATFORM_API void SetProcessImagePath(const std::u16string& windowsPath);
QV_PLATFORM_API std::u16string ProcessImagePath();

// Counts per module file name (without folder, compared without regard to
// case): LoadLibrary calls that named it, references taken (loads and
// GetModuleHandleExW), references dropped, and references held now.
struct ModuleStats {
  unsigned loadAttempts = 0;
  unsigned loads = 0;
  unsigned frees = 0;
  unsigned references = 0;
};
QV_PLATFORM_API ModuleStats Stats(const std::u16string& fileName);

// Forgets registered modules (kernel32.dll and ws2_32.dll get their own
// exports back), the counts and the image path.  Shared objects still
// loaded stay loaded.
QV_PLATFORM_API void Reset();

}  // namespace loader_testing
