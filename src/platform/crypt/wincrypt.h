// The cryptographic provider as the plug-in uses it: MD5 digests in a
// verify-only context of the full RSA provider.
#pragma once

#include "platform/base/windef.h"

using HCRYPTPROV = ULONG_PTR;
using HCRYPTHASH = ULONG_PTR;
using HCRYPTKEY = ULONG_PTR;
using ALG_ID = UINT;

constexpr DWORD PROV_RSA_FULL = 1;
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000u;
constexpr DWORD CRYPT_MACHINE_KEYSET = 0x00000020u;
constexpr DWORD CRYPT_SILENT = 0x00000040u;

constexpr ALG_ID CALG_MD5 = 0x8003;

constexpr DWORD HP_HASHVAL = 0x0002;
constexpr DWORD HP_HASHSIZE = 0x0004;

// Last-error values of the provider.
constexpr DWORD NTE_BAD_UID = 0x80090001u;
constexpr DWORD NTE_BAD_HASH = 0x80090002u;
constexpr DWORD NTE_BAD_KEY = 0x80090003u;
constexpr DWORD NTE_BAD_ALGID = 0x80090008u;
constexpr DWORD NTE_BAD_FLAGS = 0x80090009u;
constexpr DWORD NTE_BAD_TYPE = 0x8009000Au;
constexpr DWORD NTE_BAD_HASH_STATE = 0x8009000Bu;
constexpr DWORD NTE_BAD_KEYSET = 0x80090016u;
constexpr DWORD NTE_PROV_TYPE_NOT_DEF = 0x80090017u;
constexpr DWORD NTE_KEYSET_NOT_DEF = 0x80090019u;
constexpr DWORD NTE_BAD_KEYSET_PARAM = 0x8009001Fu;
constexpr DWORD NTE_FAIL = 0x80090020u;

extern "C" {

// Only a verify context (CRYPT_VERIFYCONTEXT, optionally with
// CRYPT_MACHINE_KEYSET or CRYPT_SILENT) of the default PROV_RSA_FULL
// provider, without a container name; it holds no keys.
QV_PLATFORM_API BOOL CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer,
                                          LPCWSTR szProvider, DWORD dwProvType, DWORD dwFlags);
QV_PLATFORM_API BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);

// CALG_MD5 only, without a key or flags.
QV_PLATFORM_API BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                                     HCRYPTHASH* phHash);
// Refused with NTE_BAD_HASH_STATE once the value has been read.
QV_PLATFORM_API BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen,
                                   DWORD dwFlags);
// HP_HASHSIZE: a DWORD.  HP_HASHVAL: the digest; a NULL buffer asks its
// size, a buffer too small answers ERROR_MORE_DATA with the size needed.
// Reading the value ends the hash.
QV_PLATFORM_API BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData,
                                       DWORD* pdwDataLen, DWORD dwFlags);
QV_PLATFORM_API BOOL CryptDestroyHash(HCRYPTHASH hHash);
}
