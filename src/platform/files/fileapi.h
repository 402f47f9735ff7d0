// Files and the temporary folder as the plug-in uses them: the copy-capture
// file of a job, per-user PJL insertion files, report files.  Windows paths
// are mapped onto host files (paths::ToHost); the files are real.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24);

// Asynchronous I/O is not offered: every OVERLAPPED argument must be NULL.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

extern "C" {

// The temporary folder with its trailing backslash: its length, or, when
// it does not fit, the capacity needed with the terminator (nothing
// written).
QV_PLATFORM_API DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
QV_PLATFORM_API DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// "<folder>\<up to 3 prefix characters><hex number>.tmp" into a MAX_PATH
// buffer.  Number 0: a free number is chosen and the empty file created;
// otherwise the name is only built.  Answers the number, or 0: a folder
// that does not exist gives ERROR_DIRECTORY, a name longer than MAX_PATH
// ERROR_BUFFER_OVERFLOW.
QV_PLATFORM_API UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique,
                                      LPWSTR lpTempFileName);

// The path of an existing file or folder, unchanged (there are no short
// names here); the buffer may be the input.  Length or size as
// GetTempPathW; 0 with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when it
// does not exist.
QV_PLATFORM_API DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);

// Opens or creates a file.  Access GENERIC_READ and/or GENERIC_WRITE; the
// share mode and flags are accepted and not enforced.  A folder answers
// ERROR_ACCESS_DENIED.  Opening a pipe (FIFO) for reading never waits for
// a writer.  CREATE_ALWAYS and OPEN_ALWAYS on an existing file
// succeed with ERROR_ALREADY_EXISTS.  Close with CloseHandle.
QV_PLATFORM_API HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                   LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                   HANDLE hTemplateFile);
QV_PLATFORM_API HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                   LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                   HANDLE hTemplateFile);

// Reads up to the count, fewer at the end of the file (0 there, still TRUE).
QV_PLATFORM_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
QV_PLATFORM_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);

// FILE_TYPE_DISK for a regular file, FILE_TYPE_CHAR for a character
// device, FILE_TYPE_PIPE for a pipe or socket, FILE_TYPE_UNKNOWN otherwise
// (with ERROR_INVALID_HANDLE for a handle that is no open file; else the
// last error is cleared).
QV_PLATFORM_API DWORD GetFileType(HANDLE hFile);

// Low 32 bits of the size (high bits through lpFileSizeHigh);
// INVALID_FILE_SIZE with the error on failure.
QV_PLATFORM_API DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
// Low 32 bits of the new position; INVALID_SET_FILE_POINTER with the error
// on failure (a position before the start: ERROR_NEGATIVE_SEEK).
QV_PLATFORM_API DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                     DWORD dwMoveMethod);

QV_PLATFORM_API BOOL DeleteFileW(LPCWSTR lpFileName);
QV_PLATFORM_API BOOL DeleteFileA(LPCSTR lpFileName);

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_ARCHIVE for a
// file, with FILE_ATTRIBUTE_READONLY when it is not writable;
// INVALID_FILE_ATTRIBUTES with the error when missing.
QV_PLATFORM_API DWORD GetFileAttributesW(LPCWSTR lpFileName);

// Creates a folder that only its owner can read, write or enter (the
// security attributes are accepted and not used).  An existing folder
// answers ERROR_ALREADY_EXISTS, a missing parent ERROR_PATH_NOT_FOUND.
QV_PLATFORM_API BOOL CreateDirectoryW(LPCWSTR lpPathName,
                                      LPSECURITY_ATTRIBUTES lpSecurityAttributes);
QV_PLATFORM_API BOOL CreateDirectoryA(LPCSTR lpPathName,
                                      LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// Removes an empty folder: ERROR_DIR_NOT_EMPTY when it holds anything,
// ERROR_DIRECTORY for a file.
QV_PLATFORM_API BOOL RemoveDirectoryW(LPCWSTR lpPathName);
QV_PLATFORM_API BOOL RemoveDirectoryA(LPCSTR lpPathName);
}
