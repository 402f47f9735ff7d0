// The process token, security identifiers and account names as the plug-in
// asks for them: the printing user's SID and domain, SID texts of group
// memberships, and the thread's account name.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

using PSID = void*;

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};

// A SID's binary form: 8 header bytes, then SubAuthorityCount DWORDs.
struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
};
static_assert(sizeof(SID) == 12);
static_assert(offsetof(SID, SubAuthority) == 8);

constexpr BYTE SID_REVISION = 1;
constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
static_assert(sizeof(SID_AND_ATTRIBUTES) == 16);

struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};
using PTOKEN_USER = TOKEN_USER*;

// The token's groups: GroupCount entries, their SIDs in the same buffer
// behind the array.
struct TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];
};
using PTOKEN_GROUPS = TOKEN_GROUPS*;

constexpr DWORD SE_GROUP_ENABLED = 0x4;

enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2 };

enum SID_NAME_USE {
  SidTypeUser = 1,
  SidTypeGroup,
  SidTypeDomain,
  SidTypeAlias,
  SidTypeWellKnownGroup,
  SidTypeDeletedAccount,
  SidTypeInvalid,
  SidTypeUnknown,
  SidTypeComputer,
  SidTypeLabel,
};
using PSID_NAME_USE = SID_NAME_USE*;

constexpr DWORD TOKEN_QUERY = 0x0008;

extern "C" {

// Opens the token of the current process (GetCurrentProcess()); any other
// process handle answers ERROR_INVALID_HANDLE.  The handle is closed with
// CloseHandle.
QV_PLATFORM_API BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess,
                                      PHANDLE TokenHandle);

// TokenUser: a TOKEN_USER whose SID lies in the same buffer behind it;
// TokenGroups: a TOKEN_GROUPS of the token's groups, likewise.
// A buffer smaller than *ReturnLength answers FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size needed.  A token opened without
// TOKEN_QUERY answers ERROR_ACCESS_DENIED.
QV_PLATFORM_API BOOL GetTokenInformation(HANDLE TokenHandle,
                                         TOKEN_INFORMATION_CLASS TokenInformationClass,
                                         LPVOID TokenInformation, DWORD TokenInformationLength,
                                         PDWORD ReturnLength);

// "S-1-5-21-..." texts and binary SIDs; the answers are freed with
// LocalFree.  A malformed text or SID answers ERROR_INVALID_SID.
QV_PLATFORM_API BOOL ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid);
QV_PLATFORM_API BOOL ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid);

// Account name and domain of a SID from the machine's account table (the
// system name is not looked at).  Sizes are capacities with the
// terminator; when either buffer is too small both sizes become the
// capacities needed and the answer is FALSE with ERROR_INSUFFICIENT_BUFFER.
// On success they become the lengths.  An unknown SID answers
// ERROR_NONE_MAPPED.
QV_PLATFORM_API BOOL LookupAccountSidW(LPCWSTR lpSystemName, PSID Sid, LPWSTR Name, LPDWORD cchName,
                                       LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                       PSID_NAME_USE peUse);

// The account name of the process's user.  On success *pcbBuffer becomes
// the length with the terminator; too small: FALSE,
// ERROR_INSUFFICIENT_BUFFER and the capacity needed.
QV_PLATFORM_API BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
}
