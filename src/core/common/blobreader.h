// Readers of the binary lists that the driver's installer
// keeps in the printer's data.  A byte cursor walks the value; every read
// stays inside [cursor, end), so a value that was cut short or crafted
// ends the walk instead of leading a reader past it.
//
//   DWORD item: 4 bytes, little-endian.
//   Text item:  UTF-16 units up to a NUL unit, that NUL, one further byte,
//               then the next item.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

// A printer-data value (the plain printer data that GetPrinterDataW reads)
// of any type and size, read whole (shared/sizedvalue.h): a zero-filled
// TrackedMalloc block of the value's size and a UTF-16 terminator, so that
// the value also reads as a terminated UTF-16 text.  On ERROR_SUCCESS *data
// is the block (free with FreeAndNull) and *bytes the size the read
// returned; otherwise the status of the failing step, *data NULL.  A value
// of no bytes answers ERROR_FILE_NOT_FOUND: there is nothing to read.
DWORD ReadPrinterDataBlob(HANDLE printer, const WCHAR* valueName, BYTE** data, DWORD* bytes);

// Text bytes a text item yields at most; its output buffer holds them and
// a terminator.
constexpr size_t kBlobTextMaxBytes = 512;
constexpr size_t kBlobTextOutBytes = kBlobTextMaxBytes + sizeof(WCHAR);

// The DWORD at the cursor; the cursor moves past it.  FALSE, with the
// cursor and *value untouched, when fewer than 4 bytes are left.
BOOL ReadBlobDword(const BYTE** cursor, const BYTE* end, DWORD* value);

// The text item at the cursor into `out` (kBlobTextOutBytes bytes): its
// units, read at even offsets from the item's start, up to the first NUL
// unit, cut to kBlobTextMaxBytes bytes, then a terminator.  The cursor
// moves past the NUL unit and the byte after it (never past `end`), also
// when the text was cut.  FALSE, with `out` empty and the cursor at `end`,
// when no NUL unit lies before `end`.
BOOL ReadBlobWideString(const BYTE** cursor, const BYTE* end, BYTE* out);
