// Version resources of files: the fixed file version, the translation
// table and the string tables, read through the version-information block
// as Windows lays it out.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8);
static_assert(offsetof(VS_FIXEDFILEINFO, dwProductVersionMS) == 16);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;

extern "C" {

// The size of the file's version-information block; 0 with
// ERROR_RESOURCE_TYPE_NOT_FOUND for a file without one, ERROR_FILE_NOT_FOUND
// when there is no such file.  *lpdwHandle (when given) is set to 0.
QV_PLATFORM_API DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);

// Copies the whole block.  A buffer smaller than the size answers FALSE
// with ERROR_INSUFFICIENT_BUFFER: a cut block is never handed out.
QV_PLATFORM_API BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen,
                                         LPVOID lpData);

// A value inside a block that GetFileVersionInfoW filled: "\" is the
// VS_FIXEDFILEINFO (*puLen its size in bytes), "\VarFileInfo\Translation"
// the language / code-page pairs (bytes), "\StringFileInfo\<table>\<name>"
// a text (*puLen in characters with the terminator; a node there that is
// not typed as text answers FALSE), any other value its bytes.  Names compare
// without regard to case.  The walk stays within the lengths the block's
// headers give; a missing value or a malformed block answers FALSE.
QV_PLATFORM_API BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer,
                                    UINT* puLen);
}
