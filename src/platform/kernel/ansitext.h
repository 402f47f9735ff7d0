// Narrow texts of the "A" entry points in the ANSI code page (Windows-1252).
//
// Internal to the platform library: every stand-in that takes or answers a
// narrow text converts through these two functions, so the code page lives
// in one place.
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace ansitext {

// A NULL text gives an empty result.
std::u16string ToWide(const char* text);
// Every byte, NULs included.
std::u16string ToWide(const std::string& bytes);

// Units that the code page cannot carry become '?'; *lossy (when given)
// tells whether that happened.
std::string FromWide(const WCHAR* text, size_t units, bool* lossy = nullptr);
std::string FromWide(const std::u16string& text, bool* lossy = nullptr);

}  // namespace ansitext
