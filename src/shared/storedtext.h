// Texts kept in printer data and in the registry, read within the size they
// really have.  The buffer holds the value and one more terminator, the
// value must be of a text type (REG_SZ or REG_EXPAND_SZ), and the text ends
// at the first NUL inside the bytes that the read returned, so a value
// stored without a terminator, or with an odd byte count, never leads a
// reader past its end.
#pragma once

#include <string>

#include "platform/base/windef.h"
#include "platform/registry/winreg.h"
#include "shared/sizedvalue.h"

// The read asks the value's size first and takes a buffer of that size.
constexpr DWORD kStoredTextAnySize = 0;

// A printer-data text under `key` (NULL: the plain printer data that
// GetPrinterDataW reads).  With `maxBytes` a single read into a buffer of
// that many bytes (a longer value answers ERROR_MORE_DATA); with
// kStoredTextAnySize a size query first (a value of no bytes is an empty
// text), then the read.  Answers the spooler's status, or ERROR_INVALID_DATATYPE for a
// value that is no text, or ERROR_NOT_ENOUGH_MEMORY; `text` is set only on
// ERROR_SUCCESS.
DWORD ReadPrinterDataText(HANDLE printer, const WCHAR* key, const WCHAR* value, DWORD maxBytes,
                          std::u16string& text);

// The same for a value of an open registry key.
LSTATUS ReadRegistryText(HKEY key, const WCHAR* value, DWORD maxBytes, std::u16string& text);
