// Bounded UTF-16 text helpers.  All code that handles WCHAR texts uses these
// instead of the C library's wcs* functions, whose wchar_t is 4 bytes here.
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace wstr {

// Units before the terminator, looking at no more than maxUnits units.
// A NULL text has length 0.
QV_PLATFORM_API size_t Length(const WCHAR* text, size_t maxUnits = SIZE_MAX);

// Copies at most destUnits - 1 units of src into dest and terminates it.
// Returns the number of units copied (without the terminator).  Nothing is
// written when destUnits is 0; a NULL src gives an empty dest.
QV_PLATFORM_API size_t Copy(WCHAR* dest, size_t destUnits, const WCHAR* src,
                            size_t srcMaxUnits = SIZE_MAX);

// Appends src to the terminated text in dest within destUnits units.
// Returns FALSE when src had to be cut (the result is still terminated).
QV_PLATFORM_API BOOL Append(WCHAR* dest, size_t destUnits, const WCHAR* src);

// Ordinal comparison; a NULL text sorts as an empty one.
QV_PLATFORM_API int Compare(const WCHAR* a, const WCHAR* b);

// Comparison that folds the ASCII letters A-Z to a-z and leaves every
// other unit as it is.
QV_PLATFORM_API int CompareNoCaseAscii(const WCHAR* a, const WCHAR* b);
QV_PLATFORM_API int CompareNoCaseAsciiN(const WCHAR* a, const WCHAR* b, size_t maxUnits);

// ASCII-only conversions for literals, test fixtures and diagnostics.
QV_PLATFORM_API std::u16string FromAscii(const char* text);
QV_PLATFORM_API std::string ToAscii(const WCHAR* text, char replacement = '?');

inline WCHAR FoldAscii(WCHAR c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c;
}

// Where the file name of a Windows path begins: the index after its last
// "\", 0 when it has none or for NULL.
QV_PLATFORM_API size_t FileNameOffset(const WCHAR* path);

// Upper-cases the ASCII letters a-z of a terminated text in place; NULL
// stays NULL.  Answers the text.
QV_PLATFORM_API WCHAR* UpperAscii(WCHAR* text);

// The first place where `needle` occurs in `text` (units compared
// exactly), or NULL; an empty needle occurs at the start.  NULL for a NULL
// text or needle.
QV_PLATFORM_API const WCHAR* Find(const WCHAR* text, const WCHAR* needle);

// The decimal value at the start of a text: optional white space, an
// optional sign, then the leading digits; 0 when there are none (also for
// NULL).  A value beyond the int range is held at INT_MIN or INT_MAX.
QV_PLATFORM_API int ToInt(const WCHAR* text);

}  // namespace wstr
