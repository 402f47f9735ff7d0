// Private profile (INI) files on disk, read and written as Windows does.
//
// A file name without a folder is looked for in the Windows folder
// (GetWindowsDirectoryW).  Sections and keys compare without regard to
// case; blanks around names and values are ignored; a value in matching
// quotes loses them; lines starting with ';' are comments.  Files are read
// and written as ANSI, or as UTF-16LE / UTF-8 when they begin with that
// byte-order mark.
#pragma once

#include "platform/base/windef.h"

extern "C" {

// With a section and a key: the value, or lpDefault (trailing blanks
// removed; NULL is empty) when the file, section or key is missing, with
// ERROR_FILE_NOT_FOUND.  The answer is the length copied; a text that does
// not fit is cut and terminated and the answer is nSize - 1.
// With a NULL section: the section names; with a NULL key: the section's
// key names; each terminated, the list ending in a second terminator; a
// list that does not fit is cut, ends in two terminators and the answer is
// nSize - 2.  nSize 0 or a NULL buffer answers 0.
QV_PLATFORM_API DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName,
                                               LPCWSTR lpDefault, LPWSTR lpReturnedString,
                                               DWORD nSize, LPCWSTR lpFileName);

// Sets a key, creating the file and the section when missing; a NULL
// string deletes the key, a NULL key the whole section.  All three NULL
// flushes (nothing is cached: the answer is FALSE, as Windows answers a
// flush).  The file is replaced in one step, never half-written.  A line
// break in any text, '=' in a key or ']' in a section name answers FALSE
// with ERROR_INVALID_PARAMETER, so no text can add lines of its own.
QV_PLATFORM_API BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                                LPCSTR lpFileName);
}
