// Narrow texts of the "A" entry points, in the process's ANSI code page.
//
// Internal to the platform library: every stand-in that takes or answers a
// narrow text converts through these functions, so the rule lives in one
// place (the code page itself is the code-page conversions').
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace ansitext {

// A NULL text gives an empty result.  Bytes that are no character of the
// code page become its replacement character.
std::u16string ToWide(const char* text);
// Every byte, NULs included.
std::u16string ToWide(const std::string& bytes);

// Units that the code page cannot carry become '?'.
std::string FromWide(const WCHAR* text, size_t units);
std::string FromWide(const std::u16string& text);

}  // namespace ansitext
