// UTF-16 texts in zero-filled blocks of the allocation entry points: the form
// in which the service functions hand texts to their callers, who free them
// with FreeAndNull.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

// A zero-filled block of `units` WCHARs; NULL for 0 units or when memory is
// short.
WCHAR* AllocTextBlock(size_t units);

// A copy of `text` in a block of its length + 1 units.  NULL for a NULL
// text, for one longer than maxUnits units (it is never cut) and when
// memory is short.
WCHAR* DuplicateTextBlock(const WCHAR* text, size_t maxUnits = SIZE_MAX - 1);

// A copy of the byte text `text` (`length` bytes) with a terminator in a
// zero-filled block; NULL when memory is short.
char* DuplicateNarrowTextBlock(const char* text, size_t length);
