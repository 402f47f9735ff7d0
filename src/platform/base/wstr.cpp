/*
 * Measures, copies, compares, searches and converts zero-terminated UTF-16 text. Append builds on
 * Length and Copy, which keep the bounds, and the comparisons share one template that takes a
 * folding function and a limit. No state is kept between calls, and the caller owns the buffers
 * written to.
 */
#include "platform/base/wstr.h"

#include <climits>
#include <cstdint>

namespace wstr {

size_t Length(const WCHAR* text, size_t maxUnits) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (n < maxUnits && text[n] != 0) ++n;
  return n;
}

size_t Copy(WCHAR* dest, size_t destUnits, const WCHAR* src, size_t srcMaxUnits) {
  if (dest == nullptr || destUnits == 0) return 0;
  size_t n = 0;
  if (src != nullptr) {
    // destUnits is at least 1 here, so setting one unit aside for the terminator cannot wrap
    // around.
    const size_t limit = destUnits - 1 < srcMaxUnits ? destUnits - 1 : srcMaxUnits;
    while (n < limit && src[n] != 0) {
      dest[n] = src[n];
      ++n;
    }
  }
  dest[n] = 0;
  return n;
}

BOOL Append(WCHAR* dest, size_t destUnits, const WCHAR* src) {
  if (dest == nullptr || destUnits == 0) return FALSE;
  const size_t used = Length(dest, destUnits);
  if (used >= destUnits) {  // not terminated within its size: terminate it
    dest[destUnits - 1] = 0;
    return FALSE;
  }
  // The full source length is measured so that a cut shows: "defg" appended to "abc" in 6 units
  // copies 2 of 4, leaving "abcde" and answering FALSE.
  const size_t srcLen = Length(src);
  const size_t copied = Copy(dest + used, destUnits - used, src);
  return copied == srcLen ? TRUE : FALSE;
}

namespace {
template <typename Fold>
int CompareImpl(const WCHAR* a, const WCHAR* b, size_t maxUnits, Fold fold) {
  static const WCHAR kEmpty[1] = {0};
  if (a == nullptr) a = kEmpty;
  if (b == nullptr) b = kEmpty;
  // The terminator takes part in the comparison, so "ab" sorts before "abc" (0 against "c"). Texts
  // equal up to maxUnits, or a limit of 0, answer 0.
  for (size_t i = 0; i < maxUnits; ++i) {
    const WCHAR ca = fold(a[i]);
    const WCHAR cb = fold(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}
}  // namespace

int Compare(const WCHAR* a, const WCHAR* b) {
  return CompareImpl(a, b, SIZE_MAX, [](WCHAR c) { return c; });
}

int CompareNoCaseAscii(const WCHAR* a, const WCHAR* b) {
  return CompareImpl(a, b, SIZE_MAX, FoldAscii);
}

int CompareNoCaseAsciiN(const WCHAR* a, const WCHAR* b, size_t maxUnits) {
  return CompareImpl(a, b, maxUnits, FoldAscii);
}

WCHAR* UpperAscii(WCHAR* text) {
  if (text == nullptr) return nullptr;
  for (WCHAR* p = text; *p != 0; ++p) {
    if (*p >= u'a' && *p <= u'z') *p = static_cast<WCHAR>(*p - 32);
  }
  return text;
}

const WCHAR* Find(const WCHAR* text, const WCHAR* needle) {
  if (text == nullptr || needle == nullptr) return nullptr;
  for (const WCHAR* start = text;; ++start) {
    // This cannot run past the end of text: its terminator never equals a needle unit that is not
    // 0.
    size_t n = 0;
    while (needle[n] != 0 && start[n] == needle[n]) ++n;
    // Tested before the end of text, so an empty needle is found even in an empty text.
    if (needle[n] == 0) return start;
    if (*start == 0) return nullptr;
  }
}

int ToInt(const WCHAR* text) {
  if (text == nullptr) return 0;
  const WCHAR* p = text;
  while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
  const bool negative = *p == u'-';
  if (*p == u'-' || *p == u'+') ++p;
  // Accumulated as a negative number, whose range reaches INT_MIN.
  int64_t value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    // Digits stop counting once value is below INT_MIN, so a long run of them cannot overflow the
    // 64 bits; the result is already sure to be clamped below.
    if (value > static_cast<int64_t>(INT_MIN) - 1) value = value * 10 - (*p - u'0');
  }
  if (!negative) value = -value;
  if (value < INT_MIN) return INT_MIN;
  if (value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);
}

std::u16string FromAscii(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would extend it
  // to 0xFFE9.
  for (; *text; ++text) out.push_back(static_cast<WCHAR>(static_cast<unsigned char>(*text)));
  return out;
}

std::string ToAscii(const WCHAR* text, char replacement) {
  std::string out;
  if (text == nullptr) return out;
  // Replacement is per unit, so a surrogate pair yields two replacement characters.
  for (; *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : replacement);
  return out;
}

size_t FileNameOffset(const WCHAR* path) {
  size_t after = 0;
  for (size_t i = 0; path != nullptr && path[i] != 0; ++i)
    if (path[i] == u'\\') after = i + 1;
  return after;
}

}  // namespace wstr
