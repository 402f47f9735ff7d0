// The registry calls as the plug-in makes them.
//
// The registry is an in-memory store shared by every module of the process:
// HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_USERS of this machine, and
// one separate set of hives per remote machine reached through
// RegConnectRegistryW.  Key and value names are compared without regard to
// ASCII case.  Values are typed raw bytes, answered exactly as they were
// stored (a REG_SZ stored without a terminator comes back without one).
// Every call answers a Win32 status and leaves the thread's last error alone.
#pragma once

#include "platform/base/windef.h"

using REGSAM = ACCESS_MASK;
using LSTATUS = LONG;

// Predefined root keys.  They are always open and closing them does nothing.
inline const HKEY HKEY_CURRENT_USER =
    reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(LONG(0x80000001))));
inline const HKEY HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(LONG(0x80000002))));
inline const HKEY HKEY_USERS =
    reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(LONG(0x80000003))));

// Access rights of a key handle.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ =
    (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
constexpr REGSAM KEY_WRITE =
    (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
constexpr REGSAM KEY_ALL_ACCESS =
    (STANDARD_RIGHTS_REQUIRED | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
     KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &
    ~SYNCHRONIZE;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// RegCreateKeyExW options and dispositions.  A volatile key lives in memory
// only: it is gone when its hive is unloaded.  A key under a volatile key
// must itself be volatile.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

struct SECURITY_ATTRIBUTES;

extern "C" {
// Opens hKey\lpSubKey (NULL or empty: hKey itself again) with the access
// asked for.  A missing key answers ERROR_FILE_NOT_FOUND; a refused access
// ERROR_ACCESS_DENIED.  Path components are separated by "\"; one trailing
// "\" is allowed, a leading one or an empty component is ERROR_BAD_PATHNAME.
QV_PLATFORM_API LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions,
                                      REGSAM samDesired, PHKEY phkResult);

// Opens hKey\lpSubKey, creating it and every missing key above it.  Creating
// needs KEY_CREATE_SUB_KEY on hKey.  lpdwDisposition (optional) answers
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.  An existing key keeps
// the volatility it has.
QV_PLATFORM_API LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                        DWORD dwOptions, REGSAM samDesired,
                                        const SECURITY_ATTRIBUTES* lpSecurityAttributes,
                                        PHKEY phkResult, LPDWORD lpdwDisposition);

QV_PLATFORM_API LSTATUS RegCloseKey(HKEY hKey);

// Reads a value (NULL or empty name: the key's default value); needs
// KEY_QUERY_VALUE.  lpType and lpcbData are optional.  With lpData NULL it
// answers ERROR_SUCCESS and the value's size in *lpcbData; with a buffer
// smaller than the value, ERROR_MORE_DATA and the size, the buffer left
// untouched.  lpData without lpcbData is ERROR_INVALID_PARAMETER.
QV_PLATFORM_API LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                         LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Stores cbData bytes as a value of type dwType; needs KEY_SET_VALUE.
QV_PLATFORM_API LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                       const BYTE* lpData, DWORD cbData);

// Removes a value; needs KEY_SET_VALUE.
QV_PLATFORM_API LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Removes hKey\lpSubKey, which must have no subkeys (ERROR_ACCESS_DENIED
// otherwise).  Handles still open on it answer ERROR_KEY_DELETED.
QV_PLATFORM_API LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

// The subkey at dwIndex in the registry's order (names compared upper-cased);
// needs KEY_ENUMERATE_SUB_KEYS.  *lpcchName gives the buffer's size in
// characters and answers the name's length without its terminator.  A
// buffer without room for name and terminator answers ERROR_MORE_DATA; past
// the last subkey, ERROR_NO_MORE_ITEMS.  Keys have no class: lpClass
// answers an empty text.
QV_PLATFORM_API LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                      LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                      PFILETIME lpftLastWriteTime);

// The value at dwIndex in the order the values were first set; needs
// KEY_QUERY_VALUE.  Name as RegEnumKeyExW, data as RegQueryValueExW.
QV_PLATFORM_API LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName,
                                      LPDWORD lpcchValueName, LPDWORD lpReserved, LPDWORD lpType,
                                      LPBYTE lpData, LPDWORD lpcbData);

// Opens a root key (HKEY_LOCAL_MACHINE or HKEY_USERS) of the machine named
// "\\name" or "name" (NULL or empty: this machine).  An unknown machine
// answers ERROR_BAD_NETPATH.  The handle is closed with RegCloseKey.
QV_PLATFORM_API LSTATUS RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult);
}
