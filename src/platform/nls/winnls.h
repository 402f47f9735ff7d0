// Code-page conversions: UTF-16 to and from the byte texts of Windows code
// pages, and the process's ANSI code page.
//
// Code pages: CP_ACP (the ANSI code page, 1252 unless the host or a test
// sets another, see nls_testing.h), 1252 (built in, with the five bytes
// that the code page leaves undefined standing for the C1 controls of the
// same value), CP_UTF8, and any other number that the system's iconv knows
// as "CP<number>" (932 among them).  An unknown code page answers
// ERROR_INVALID_PARAMETER.
//
// Both functions answer the number of units (WCHARs or bytes) written, or
// with an output size of 0 the number needed.  A source count of -1 takes
// the text up to and including its terminator, so the terminator is
// counted.  Failures answer 0 and set the last error:
//   ERROR_INVALID_PARAMETER    NULL source, source count 0 or below -1, a
//                              negative output size, a NULL output with a
//                              size, output and source at the same address,
//                              an unknown code page, or (CP_UTF8) a default
//                              character argument
//   ERROR_INVALID_FLAGS        a flag outside the ones below; for CP_UTF8
//                              asked for by number, any flag but
//                              MB_ERR_INVALID_CHARS (MultiByteToWideChar)
//                              or any flag at all (WideCharToMultiByte)
//   ERROR_NO_UNICODE_TRANSLATION  with MB_ERR_INVALID_CHARS, bytes that are
//                              no character of the code page
//   ERROR_INSUFFICIENT_BUFFER  the output is too small; nothing is written
// Through CP_ACP the flags are taken as for any ANSI code page, also when
// that code page is UTF-8.
//
// Without MB_ERR_INVALID_CHARS an invalid byte becomes the code page's
// replacement character (U+FFFD for UTF-8, U+30FB for 932, '?' otherwise).
// A UTF-16 unit that the code page cannot carry becomes the default
// character ('?' or the one given) and sets *usedDefaultChar; UTF-8 writes
// a lone surrogate as U+FFFD.  There are no best-fit mappings, so
// WC_NO_BEST_FIT_CHARS changes nothing; WC_COMPOSITECHECK is accepted and
// the text converted as it is.
#pragma once

#include "platform/base/windef.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

extern "C" {

// The process's ANSI code page.
QV_PLATFORM_API UINT GetACP();

QV_PLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte,
                                        int multiByteCount, LPWSTR wide, int wideCount);

QV_PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount,
                                        LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                                        PBOOL usedDefaultChar);
}
