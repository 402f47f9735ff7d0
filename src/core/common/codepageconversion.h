// Conversions between UTF-16 texts and byte texts of a Windows code page.
//
// Each answers its text in a fresh zero-filled TrackedMalloc block that the
// caller owns and frees with FreeAndNull.  Code page 0 is the ANSI code
// page; the PJL writers pass 65001 (UTF-8).  A text converts up to its
// terminator.
#pragma once

#include "platform/base/windef.h"

// UTF-16 text to a byte text of codePage in a block of 2 x n + 2 bytes, n
// being the byte count with the terminator.  FALSE for a NULL text or
// output pointer, and when the text cannot be measured: *pOut is then left
// alone.  FALSE with *pOut cleared when the block cannot be had (last error
// ERROR_OUTOFMEMORY) or the conversion fails (its last error).
BOOL ToNarrowString(const WCHAR* wide, char** pOut, UINT codePage);

// Byte text of codePage to UTF-16 (precomposed) in a block of 2 x n + 2
// bytes, n being the character count with the terminator.  Failures as
// ToNarrowString's.
BOOL ToWideString(WCHAR** pOut, const char* narrow, UINT codePage);
