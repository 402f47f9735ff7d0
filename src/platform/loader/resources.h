// Resources of a loaded module, as the plug-in reads a string-resource
// component: find a block by type, name and language, load and lock it,
// learn its size, and enumerate types, names and languages.
//
// A module's resources are the table that the host or a test attached to
// its file name (resources_testing.h); a module without one has none.  A
// resource id is either a 16-bit number (MAKEINTRESOURCEW) or a name,
// compared without regard to ASCII case.  Enumerations go through named
// ids first, then numbers in ascending order; languages ascend.  A block
// stays valid until its module's table is replaced.
#pragma once

#include "platform/base/windef.h"

struct HRSRC__;
using HRSRC = HRSRC__*;

inline LPWSTR MAKEINTRESOURCEW(WORD id) {
  return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(id));
}
inline BOOL IS_INTRESOURCE(LPCWSTR id) {
  return (reinterpret_cast<ULONG_PTR>(id) >> 16) == 0 ? TRUE : FALSE;
}

// String tables: block n holds the strings 16 (n - 1) to 16 n - 1, each a
// 16-bit length followed by that many UTF-16 units.
inline const LPWSTR RT_STRING = MAKEINTRESOURCEW(6);

using ENUMRESTYPEPROCW = BOOL(CALLBACK*)(HMODULE module, LPWSTR type, LONG_PTR param);
using ENUMRESNAMEPROCW = BOOL(CALLBACK*)(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param);
using ENUMRESLANGPROCW = BOOL(CALLBACK*)(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language,
                                         LONG_PTR param);

extern "C" {
// The block of exactly this language.  NULL with the last error
// ERROR_RESOURCE_DATA_NOT_FOUND (the module has no resources),
// ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND or
// ERROR_RESOURCE_LANG_NOT_FOUND.
QV_PLATFORM_API HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// The block's bytes (NULL for a block that is not one of the module's);
// LockResource answers their address.
QV_PLATFORM_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
QV_PLATFORM_API LPVOID LockResource(HGLOBAL loaded);
// The block's size in bytes; 0 for a block that is not one of the module's.
QV_PLATFORM_API DWORD SizeofResource(HMODULE module, HRSRC resource);

// Each calls `proc` until it answers FALSE, which ends the walk with FALSE
// and ERROR_RESOURCE_ENUM_USER_STOP.  A module without resources, a type
// or name it does not have answer FALSE with the error FindResourceExW
// would give.  Named ids reach `proc` as texts that live for the call.
QV_PLATFORM_API BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW proc, LONG_PTR param);
QV_PLATFORM_API BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc,
                                        LONG_PTR param);
QV_PLATFORM_API BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name,
                                            ENUMRESLANGPROCW proc, LONG_PTR param);
}
