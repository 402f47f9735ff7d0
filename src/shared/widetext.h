// Small operations on UTF-16 texts that the printer-environment classes
// share.  Case is folded for the ASCII letters only, as path and name
// comparisons of the spooler's names are.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/windef.h"
#include "platform/base/wstr.h"

namespace widetext {

inline std::u16string LowerAscii(std::u16string_view text) {
  std::u16string lower(text);
  for (WCHAR& c : lower) c = wstr::FoldAscii(c);
  return lower;
}

inline std::u16string UpperAscii(std::u16string_view text) {
  std::u16string upper(text);
  for (WCHAR& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - (u'a' - u'A'));
  return upper;
}

inline bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (wstr::FoldAscii(a[i]) != wstr::FoldAscii(b[i])) return false;
  return true;
}

inline bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

inline bool Contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

inline bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c < 0xDC00; }
inline bool IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c < 0xE000; }

// How many of the `length` units of `text` to keep so that at most
// `maxUnits` remain and no surrogate pair is split.
inline size_t UnitsCutAtCharacter(const WCHAR* text, size_t length, size_t maxUnits) {
  if (length <= maxUnits) return length;
  size_t keep = maxUnits;
  if (keep > 0 && IsHighSurrogate(text[keep - 1]) && IsLowSurrogate(text[keep])) --keep;
  return keep;
}

// A text from a NULL-or-terminated pointer.
inline std::u16string FromPointer(const WCHAR* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

}  // namespace widetext
