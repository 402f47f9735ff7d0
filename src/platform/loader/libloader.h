// Run-time loaded libraries.
//
// A Windows file name resolves to a shared object built by the project: the
// same base name with ".so" in the folder that the path names (mapped with
// paths::ToHost, so "QVProfiler.dll" finds "qvprofiler.so"), or to an
// in-process module that a test or the host registered under that name.  A
// bare name (no folder) finds a module that is already loaded, a registered
// module, or a shared object in the process image's folder; nothing else is
// searched.  A module handle is the module's base address; the process
// image has one too.
#pragma once

#include "platform/base/windef.h"

constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x1;

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

using PFN_GetModuleHandleExW = BOOL (*)(DWORD flags, LPCWSTR moduleName, HMODULE* module);

extern "C" {
// Loads a module, or takes one more reference on it when it is loaded.
// NULL with ERROR_MOD_NOT_FOUND when no file or module answers the name,
// ERROR_BAD_EXE_FORMAT when the file is not a loadable shared object.
QV_PLATFORM_API HMODULE LoadLibraryW(LPCWSTR fileName);
// The same with flags 0 or DONT_RESOLVE_DLL_REFERENCES (the module is
// loaded whole either way); `file` must be NULL.
QV_PLATFORM_API HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
// Drops one reference; the last one unloads the module.
QV_PLATFORM_API BOOL FreeLibrary(HMODULE module);
// An export by name; NULL with ERROR_PROC_NOT_FOUND when it is missing.
QV_PLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// A module that is already loaded, by file name or full path (NULL: the
// process image); no reference is taken.
QV_PLATFORM_API HMODULE GetModuleHandleW(LPCWSTR moduleName);
// The same, or with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS the module that
// holds the address passed as `moduleName`.  Takes a reference unless
// UNCHANGED_REFCOUNT is given; PIN keeps the module loaded for good.
QV_PLATFORM_API BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
// The module's full Windows path (NULL: the process image).  A buffer too
// small gets as much as fits, terminated; the answer is then `size` with
// ERROR_INSUFFICIENT_BUFFER.  Otherwise the length without the terminator.
QV_PLATFORM_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// The ANSI forms: names and paths in the ANSI code page, sizes in bytes.
QV_PLATFORM_API BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);
QV_PLATFORM_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
}

// An export as the function type that the caller knows it by (cast through
// void(*)(), the generic function pointer type).  NULL when it is missing.
template <typename F>
F GetProcAddressAs(HMODULE module, LPCSTR procName) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, procName)));
}
