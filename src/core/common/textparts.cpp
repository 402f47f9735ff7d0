/*
 * Splits setting texts into parts and reads decimal parts as numbers, without allocating: the
 * parts point into the caller's text, which must outlive them.
 */
#include "core/common/textparts.h"

namespace {

bool IsSeparator(WCHAR c, const char16_t* separators) {
  for (const char16_t* s = separators; *s != 0; ++s) {
    if (c == *s) return true;
  }
  return false;
}

}  // namespace

size_t SplitTextInPlace(WCHAR* text, const char16_t* separators, WCHAR** parts, size_t maxParts) {
  if (text == nullptr || separators == nullptr || parts == nullptr) return 0;
  size_t found = 0;
  WCHAR* at = text;
  // With "200_100_150_250" and maxParts 2 the parts are "200" and "100", and "150_250" stays
  // unsplit.
  while (found < maxParts) {
    while (*at != 0 && IsSeparator(*at, separators)) ++at;
    if (*at == 0) break;
    parts[found++] = at;
    while (*at != 0 && !IsSeparator(*at, separators)) ++at;
    if (*at == 0) break;
    *at++ = 0;
  }
  return found;
}

BOOL ReadUnsignedPart(const WCHAR* part, DWORD* value) {
  if (part == nullptr || value == nullptr || *part == 0) return FALSE;
  ULONGLONG v = 0;
  for (const WCHAR* p = part; *p != 0; ++p) {
    if (*p < u'0' || *p > u'9') return FALSE;
    v = v * 10 + static_cast<ULONGLONG>(*p - u'0');
    // Checked after each digit, so v stays below 2^32 and the next multiplication cannot overflow
    // 64 bits.
    if (v > 0xFFFFFFFFull) return FALSE;
  }
  *value = static_cast<DWORD>(v);
  return TRUE;
}
