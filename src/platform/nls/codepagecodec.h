// The byte-level codecs behind the code-page conversions: a built-in table
// for code page 1252 and the system's iconv for every other code page.
// Internal to the platform library.
#pragma once

#include <string>

#include "platform/base/windef.h"

namespace nls {

enum class CodecStatus {
  Ok,
  Invalid,  // the input holds bytes that are no character of the code page
  Unknown,  // the code page is not available
};

// Whether the code page can be converted (CP_ACP is not resolved here).
bool IsKnownCodePage(UINT codePage);

// Decodes count bytes into UTF-16.  A byte that starts no character of the
// code page fails the decode when strict, else becomes the code page's
// replacement character and the decode goes on with the next byte.
CodecStatus Decode(UINT codePage, const char* bytes, size_t count, bool strict,
                   std::u16string& out);

// Encodes count UTF-16 units.  A unit that the code page cannot carry
// becomes defaultChar and sets usedDefault; UTF-8 writes a lone surrogate
// as U+FFFD and never uses the default character.
CodecStatus Encode(UINT codePage, const WCHAR* units, size_t count, char defaultChar,
                   std::string& out, bool& usedDefault);

}  // namespace nls
