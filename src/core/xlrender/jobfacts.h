// Small facts that the job header draws on: a fresh UUID text, a file's
// version text, time digits, the CRC-16 of a text, the driver's install
// type and a per-user data value of the printer.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/windef.h"

constexpr size_t kFileVersionTextBytes = 256;
constexpr WORD kCrc16Polynomial = 0xA001;

// A fresh UUID as ANSI text in a TrackedMalloc block (free with
// FreeAndNull).  FALSE, *text NULL, when no UUID or text could be made.
BOOL GetNewUuidText(char** text);

// "major.minor.build.revision" of the file's fixed version into
// `text` (kFileVersionTextBytes).  `text` starts empty; `found` becomes 1
// once the file has version information (it stays as it was otherwise).
BOOL GetFileVersionText(const WCHAR* path, char* text, DWORD* found);

// Appends year, month, day, hour, minute and second: the year with as many
// digits as it has, the rest with two digits each.
void FormatSystemTimeDigits(std::string& text, const SYSTEMTIME* time);

// One byte of a reflected CRC-16, lowest bit first.
WORD Crc16AddByte(WORD crc, BYTE byte, WORD polynomial);
// CRC-16/ARC of the first `length` bytes (initial value 0); a length of 0
// and a result of 0 answer 0xFFFF.
WORD ComputeTextCrc16(const char* text, size_t length);

// 0 when the printer's driver information cannot be read; 2 when the
// driver has an uninstall key of its name, else 1.
DWORD GetDriverInstallType(HANDLE printer);

// A value of the printer's per-user key (in its creating mode; `subkey`
// optional) in a zero-filled TrackedMalloc block of its size.  A value the
// key does not hold yet, or any value of a key just created, is first
// written as the one byte 0x01.  FALSE, *data NULL, when the key or value
// cannot be had.
BOOL ReadPerUserDataValue(HANDLE printer, const WCHAR* subkey, const WCHAR* valueName, BYTE** data,
                          DWORD* size);
