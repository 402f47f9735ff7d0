// The spooler's form list of a printer, read whole.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"
#include "platform/spooler/winspool.h"

// The largest form list taken, in bytes.
constexpr DWORD kMaxFormListBytes = 0x7FFDEF00;

// The printer's forms at `level` (FORM_INFO_1 for level 1) in a zero-filled
// GlobalAlloc block (free with GlobalFree), with *count the records in it:
// no more than the block can hold.  A level-1 name that does not lie,
// terminated, inside the block is set to NULL.  NULL, *count 0, when the size request
// does not end in ERROR_INSUFFICIENT_BUFFER, the size is 0 or above
// kMaxFormListBytes, the block cannot be had or the read fails.
BYTE* EnumFormsList(HANDLE printer, DWORD level, DWORD* count);

// The smallest whole number not below `value`.
float CeilFloat(float value);
