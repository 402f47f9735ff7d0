// Languages, locale facts and date texts as the plug-in asks for them: the
// user-interface language, the user locale's language and country code,
// and its short date.
#pragma once

#include "platform/base/windef.h"

using LANGID = WORD;
using LCID = DWORD;
using LCTYPE = DWORD;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_INVARIANT = 0x007F;

constexpr LCTYPE LOCALE_ICOUNTRY = 0x0005;
constexpr DWORD LOCALE_NOUSEROVERRIDE = 0x80000000u;

constexpr DWORD DATE_SHORTDATE = 0x0001;

constexpr WORD PRIMARYLANGID(LANGID id) { return static_cast<WORD>(id & 0x3FF); }
constexpr WORD SUBLANGID(LANGID id) { return static_cast<WORD>(id >> 10); }
constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
  return static_cast<LANGID>((sub << 10) | primary);
}

extern "C" {

QV_PLATFORM_API LANGID GetUserDefaultUILanguage();
// The language of the user locale.
QV_PLATFORM_API LANGID GetUserDefaultLangID();

// LOCALE_ICOUNTRY only (LOCALE_NOUSEROVERRIDE accepted): the country code
// as decimal text.  cchData 0 asks the size with the terminator; the answer
// is the units written with the terminator, or 0 with
// ERROR_INSUFFICIENT_BUFFER when they do not fit.  An unknown locale
// answers ERROR_INVALID_PARAMETER, another LCTYPE ERROR_INVALID_FLAGS.
QV_PLATFORM_API int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);

// The locale's short date of lpDate (NULL: today, local time), or of the
// picture lpFormat (d, dd, M, MM, y, yy, yyyy and 'quoted' text; day and
// month names are not offered).  Flags: LOCALE_NOUSEROVERRIDE and
// DATE_SHORTDATE (not with a picture).  Sizes as GetLocaleInfoW; an
// invalid date answers ERROR_INVALID_PARAMETER.
QV_PLATFORM_API int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate,
                                   LPCWSTR lpFormat, LPWSTR lpDateStr, int cchDate);
}
