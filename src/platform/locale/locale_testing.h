// Scene-setting for languages and locales.
#pragma once

#include <string>

#include "platform/locale/localeinfo.h"

namespace locale_testing {

// Default 0x0409.
QV_PLATFORM_API void SetUserDefaultUILanguage(LANGID language);
// The user (and system) default locale; default 0x0409.
QV_PLATFORM_API void SetUserLocale(LCID locale);

// What a locale answers.  The built-in table knows a few locales (0x0409,
// 0x0809, 0x0407, 0x040C, 0x0C0C, 0x0410, 0x0411, 0x0404, 0x0804, 0x0405,
// 0x0413 and the invariant 0x007F); this adds one or replaces its data.
struct LocaleData {
  std::u16string country;    // LOCALE_ICOUNTRY, e.g. u"49"
  std::u16string shortDate;  // the short-date picture, e.g. u"dd.MM.yyyy"
};
QV_PLATFORM_API void SetLocaleData(LCID locale, const LocaleData& data);

// Languages, user locale and the table back to their defaults.
QV_PLATFORM_API void Reset();

}  // namespace locale_testing
