// CharUpperW over the C library's wide upper-casing in the built-in UTF-8
// locale, whose mappings do not depend on the process's own locale.
#include "platform/nls/charcase.h"

#include <locale.h>
#include <wctype.h>

namespace {

// The locale whose case tables are used; (locale_t)0 when the C library
// has none, and then only A-Z are mapped.
locale_t CaseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

WCHAR UpperUnit(WCHAR unit) {
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<WCHAR>(unit - 32) : unit;
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  const locale_t locale = CaseLocale();
  if (locale == static_cast<locale_t>(0)) return unit;
  const wint_t upper = towupper_l(static_cast<wint_t>(unit), locale);
  // A mapping out of the basic plane cannot be one unit: keep the letter.
  return upper <= 0xFFFF ? static_cast<WCHAR>(upper) : unit;
}

}  // namespace

extern "C" {

LPWSTR CharUpperW(LPWSTR text) {
  if (text == nullptr) return nullptr;
  for (WCHAR* p = text; *p != 0; ++p) *p = UpperUnit(*p);
  return text;
}
}
