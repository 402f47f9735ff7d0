// The system's character upper-casing of UTF-16 texts.
#pragma once

#include "platform/base/windef.h"

extern "C" {

// Upper-cases a terminated text in place, unit by unit, with the simple
// (one unit to one unit) Unicode mappings, independent of the locale:
// "winword" becomes "WINWORD", U+00E9 becomes U+00C9, U+00DF stays as it is
// (its upper-case form is two letters), surrogates are left alone.  Answers
// the text; NULL stays NULL.  Only the text form: the single-character form
// of a pointer-sized character value is not served.
QV_PLATFORM_API LPWSTR CharUpperW(LPWSTR text);
}
