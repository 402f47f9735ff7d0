/*
 * Converts between numbers and wide decimal text through the standard character conversions, which
 * use a period whatever the locale. RoundToTwoDecimals joins the two directions: it formats the
 * value and reads the text back.
 */
#include "core/common/inchtext.h"

#include <charconv>

namespace {

// Longer than any number that a paper measure needs; texts beyond it are
// read no further.
constexpr size_t kNumberChars = 64;

}  // namespace

BOOL FormatTwoDecimals(double value, WCHAR* out, size_t units) {
  if (out == nullptr || units == 0) return FALSE;
  out[0] = 0;
  char text[kNumberChars];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  const size_t length = static_cast<size_t>(end - text);
  // The length must stay below units to leave room for the terminator: 8.27 needs 5. On failure
  // the text stays empty.
  if (error != std::errc() || length >= units) return FALSE;
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<WCHAR>(text[i]);
  out[length] = 0;
  return TRUE;
}

double RoundToTwoDecimals(double value) {
  WCHAR text[kNumberChars];
  // 8.267 becomes the text 8.27 and then that number; a value too long for the buffer comes back
  // unrounded.
  if (!FormatTwoDecimals(value, text, kNumberChars)) return value;
  return ReadDecimal(text, kNumberChars);
}

double ReadDecimal(const WCHAR* text, size_t units) {
  if (text == nullptr) return 0.0;
  size_t i = 0;
  while (i < units && (text[i] == u' ' || text[i] == u'\t')) ++i;
  char narrow[kNumberChars];
  size_t n = 0;
  if (i < units && (text[i] == u'+' || text[i] == u'-')) {
    if (text[i] == u'-') narrow[n++] = '-';  // from_chars takes no plus sign
    ++i;
  }
  // Copying ends at the first non-ASCII unit, and the conversion stops by itself where the number
  // ends, so 8.5in reads as 8.5.
  for (; i < units && n < kNumberChars && text[i] != 0 && text[i] < 0x80; ++i) {
    narrow[n++] = static_cast<char>(text[i]);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(narrow, narrow + n, value, std::chars_format::general);
  if (error != std::errc() || end == narrow) return 0.0;
  return value;
}
