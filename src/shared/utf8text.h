// UTF-8 text cut at a character boundary: the one rule for every byte-bounded
// copy of a UTF-8 text (PJL quoted values, DEVMODE text fields).
#pragma once

#include <cstddef>

namespace utf8text {

// How many of the first `maxBytes` bytes of `text` (`length` bytes long) to
// keep so that no character is split.  When the text is longer, the byte at
// `maxBytes` must be readable.
inline size_t BytesCutAtCharacter(const char* text, size_t length, size_t maxBytes) {
  if (length <= maxBytes) return length;
  size_t end = maxBytes;
  // Back off the continuation bytes and the lead byte of a character that
  // would be split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace utf8text
