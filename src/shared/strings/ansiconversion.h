// Narrow (ANSI code page) and wide copies of one text, for the string
// classes.  Each conversion goes through the core's code-page conversions
// with one temporary block; an empty text converts without one.
#pragma once

#include <string>

#include "platform/base/windef.h"

// FALSE, with the output unchanged, when the conversion fails: the last
// error then tells why (ERROR_OUTOFMEMORY when no block could be had).  A
// text converts up to its first NUL.  std::bad_alloc from the output
// string passes through.
BOOL AnsiToWide(const std::string& narrow, std::u16string& wide);
BOOL WideToAnsi(const std::u16string& wide, std::string& narrow);
