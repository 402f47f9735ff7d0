#include "platform/base/wstr.h"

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

std::u16string FromAscii(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  for (; *text; ++text) out.push_back(static_cast<WCHAR>(static_cast<unsigned char>(*text)));
  return out;
}

std::string ToAscii(const WCHAR* text, char replacement) {
  std::string out;
  if (text == nullptr) return out;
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
