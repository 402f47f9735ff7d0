// The text rules of quoted PJL values: which characters each PJL encoding
// of the device may carry, and the one path every quoted value takes into
// a PJL line (cleaned for the encoding, converted to UTF-8, cut at a
// character boundary).
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/windef.h"

struct OEMPDEV;

// The keyword of the block's PJL encoding (kPJLEncodingKeywords); the
// first keyword for an index out of range and NULL without a block.
const char* PJLEncodingKeyword(const OEMPDEV* block);

// Replaces in place, by "~", every character of the NUL-terminated text
// that the encoding cannot carry: "UTF8" keeps what the printer's UTF-8
// repertoire holds (no solidus), "8bitEncoding" 0x20-0xFF, anything else
// (NULL too) 0x20-0x7E; a quotation mark never passes.  A text that had
// replacements and then holds only tildes becomes empty.  TRUE when at
// least one character was replaced; FALSE for a NULL text.
BOOL SanitizePJLString(WCHAR* text, const char* encoding);

// No limit of its own on a quoted value: the line must still fit.
constexpr size_t kPJLValueUnbounded = static_cast<size_t>(-1);

// A value for between the quotes of a PJL line: a copy of `value` (at most
// `maxUnits` units read) cleaned for `encoding`, in UTF-8, cut to at most
// `maxBytes` bytes without splitting a character.  FALSE, `out` empty, for
// a NULL value and when the conversion fails.  `replaced` (optional) tells
// whether the cleaning replaced anything.
BOOL MakePJLQuotedValue(const WCHAR* value, const char* encoding, size_t maxBytes,
                        std::string& out, BOOL* replaced = nullptr,
                        size_t maxUnits = kPJLValueUnbounded);

// The UTF-8 text cut to at most `maxBytes` bytes at a character boundary.
void CutUtf8AtBoundary(std::string& text, size_t maxBytes);
