// Texts of the driver's settings made of parts ("Item_2_FACEUP-ROTATE",
// "8.5x11_17x22", "200_100_150_250"), split the way a tokenizer splits
// them: any run of separators ends a part, and empty parts do not count.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

// Splits the terminated `text` in place: each part found is terminated
// where its separator was and its start stored in `parts`, at most
// maxParts of them.  Answers the number of parts stored.
size_t SplitTextInPlace(WCHAR* text, const char16_t* separators, WCHAR** parts, size_t maxParts);

// TRUE when the terminated part is a non-empty run of decimal digits whose
// value fits in a DWORD, which is stored in *value.
BOOL ReadUnsignedPart(const WCHAR* part, DWORD* value);
