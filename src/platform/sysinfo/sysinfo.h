// Facts of the machine and the process: the operating-system version, the
// computer name, environment variables, the Windows and system folders and
// the process and thread ids.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
static_assert(sizeof(OSVERSIONINFOW) == 276);
static_assert(offsetof(OSVERSIONINFOW, dwBuildNumber) == 12);
static_assert(offsetof(OSVERSIONINFOW, szCSDVersion) == 20);

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
static_assert(offsetof(OSVERSIONINFOEXW, wServicePackMajor) == 276);
static_assert(offsetof(OSVERSIONINFOEXW, wProductType) == 282);

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;

extern "C" {

// Fills an OSVERSIONINFOW or OSVERSIONINFOEXW, told apart by its size
// field; any other size answers FALSE with ERROR_INSUFFICIENT_BUFFER.
QV_PLATFORM_API BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);

// *nSize is the buffer's capacity with the terminator; on success it
// becomes the name's length.  Too small: FALSE, ERROR_BUFFER_OVERFLOW and
// *nSize the capacity needed.  The A form counts bytes of the ANSI name.
QV_PLATFORM_API BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
QV_PLATFORM_API BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);

// The stand-in's own environment block: names compare without regard to
// case.  The value's length on success; when it does not fit, nothing is
// written and the answer is the capacity needed with the terminator; a
// missing variable answers 0 with ERROR_ENVVAR_NOT_FOUND (an empty one 0
// with ERROR_SUCCESS).
QV_PLATFORM_API DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
QV_PLATFORM_API DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
// A NULL value removes the variable.  An empty name or one holding '='
// answers FALSE with ERROR_INVALID_PARAMETER.
QV_PLATFORM_API BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);

// The folder's length on success; when it does not fit, nothing is written
// and the answer is the capacity needed with the terminator.
QV_PLATFORM_API UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
QV_PLATFORM_API UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);

constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;

// The pseudo handle of the current process (accepted by OpenProcessToken).
QV_PLATFORM_API HANDLE GetCurrentProcess();
QV_PLATFORM_API DWORD GetCurrentProcessId();
QV_PLATFORM_API DWORD GetCurrentThreadId();

// A real handle of a process: only the own process can be opened here.
// Close it with CloseHandle.  NULL with ERROR_INVALID_PARAMETER for any
// other process id.
QV_PLATFORM_API HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
}
