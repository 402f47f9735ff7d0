// The user-interface language, the user locale and the small table of
// locale facts behind GetLocaleInfoW and GetDateFormatW.
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/locale/locale_testing.h"
#include "platform/locale/localeinfo.h"
#include "platform/time/calendar.h"
#include "platform/time/systime.h"

namespace {

using locale_testing::LocaleData;

// Answers locale and language queries from one shared State, which the setters of locale_testing
// change and Reset rebuilds. A mutex guards that State. GetLocaleInfoW and GetDateFormatW copy a
// locale's row out through Find, work on the copy with the lock released, and pass their text to
// Answer, which applies the size rules. A date is checked through the calendar before FormatDate
// expands its picture. Failures are reported as 0 with the last error set.
std::map<LCID, LocaleData> BuiltInLocales() {
  return {
      {0x0409, {u"1", u"M/d/yyyy"}},    {0x0809, {u"44", u"dd/MM/yyyy"}},
      {0x0407, {u"49", u"dd.MM.yyyy"}}, {0x040C, {u"33", u"dd/MM/yyyy"}},
      {0x0C0C, {u"2", u"yyyy-MM-dd"}},  {0x0410, {u"39", u"dd/MM/yyyy"}},
      {0x0411, {u"81", u"yyyy/MM/dd"}}, {0x0404, {u"886", u"yyyy/M/d"}},
      {0x0804, {u"86", u"yyyy/M/d"}},   {0x0405, {u"420", u"dd.MM.yyyy"}},
      {0x0413, {u"31", u"d-M-yyyy"}},   {LOCALE_INVARIANT, {u"1", u"MM/dd/yyyy"}},
  };
}

// The member initializers are the defaults, so a fresh State is all that Reset needs. The table is
// a copy owned by the State, which lets SetLocaleData overwrite even a built-in row.
struct State {
  LANGID uiLanguage = 0x0409;
  LCID userLocale = 0x0409;
  std::map<LCID, LocaleData> locales = BuiltInLocales();
};

std::mutex g_mutex;

// Built on first use, so a caller running during static initialization still finds the table
// filled. Callers hold g_mutex while they use the reference.
State& TheState() {
  static State s;
  return s;
}

// Returns a copy, not a pointer into the map, because SetLocaleData or Reset may replace the row
// once the lock is released.
std::optional<LocaleData> Find(LCID locale) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const State& s = TheState();
  // The default ids, and 0, are replaced under the same lock as the lookup, so both steps see one
  // State. The replacement happens once: its result is looked up as it stands.
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == 0)
    locale = s.userLocale;
  auto it = s.locales.find(locale);
  if (it == s.locales.end()) return std::nullopt;
  return it->second;
}

// The NLS answer protocol: size 0 asks the units needed with the
// terminator; otherwise they are written when they fit.
int Answer(const std::u16string& text, WCHAR* out, int size) {
  // Counts the terminator: u"49" needs 3 units, so a size of 3 succeeds and 2 fails with nothing
  // written.
  const int needed = static_cast<int>(text.size()) + 1;
  if (size < 0 || (size > 0 && out == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  wstr::Copy(out, static_cast<size_t>(size), text.c_str());
  return needed;
}

// minDigits is a zero-padded minimum width and never cuts digits: (7, 2) gives "07", (2024, 1)
// gives "2024".
std::u16string Number(unsigned value, int minDigits) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%0*u", minDigits, value);
  return wstr::FromAscii(buf);
}

// Expands a date picture; nullopt for a part that is not offered.
std::optional<std::u16string> FormatDate(const std::u16string& picture, const SYSTEMTIME& date) {
  std::u16string out;
  size_t i = 0;
  while (i < picture.size()) {
    const char16_t c = picture[i];
    if (c == u'\'') {  // quoted text; '' inside stands for one quote
      ++i;
      while (i < picture.size()) {
        // The doubled quote must be tested before the closing one, or '' would end the quoted
        // text. A picture of four quotes thus gives one quote. A quote left open runs to the end
        // of the picture.
        if (picture[i] == u'\'' && i + 1 < picture.size() && picture[i + 1] == u'\'') {
          out.push_back(u'\'');
          i += 2;
        } else if (picture[i] == u'\'') {
          ++i;
          break;
        } else {
          out.push_back(picture[i++]);
        }
      }
      continue;
    }
    // Takes a run of equal characters as one part: for 5 March 2024, dd.MM.yyyy splits into dd, a
    // dot, MM, a dot and yyyy, giving 05.03.2024.
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    if (c == u'd' && run <= 2) {
      out += Number(date.wDay, static_cast<int>(run));
    } else if (c == u'M' && run <= 2) {
      out += Number(date.wMonth, static_cast<int>(run));
    } else if (c == u'y') {
      // For 2005, y gives 5 and yy gives 05; three or more give the full year.
      out += run <= 2 ? Number(date.wYear % 100, static_cast<int>(run)) : Number(date.wYear, 1);
    } else if (c == u'd' || c == u'M' || c == u'g') {
      return std::nullopt;  // names and eras
    } else {
      // Separators and letters with no meaning here are copied as often as they occur.
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

}  // namespace

namespace locale_testing {
void SetUserDefaultUILanguage(LANGID language) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().uiLanguage = language;
}
void SetUserLocale(LCID locale) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().userLocale = locale;
}
void SetLocaleData(LCID locale, const LocaleData& data) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().locales[locale] = data;
}
void Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState() = State{};
}
}  // namespace locale_testing

extern "C" {

LANGID GetUserDefaultUILanguage() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return TheState().uiLanguage;
}

LANGID GetUserDefaultLangID() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The low 16 bits of an LCID are its language id; the sort id above them is dropped, so
  // 0x00010407 gives 0x0407.
  return static_cast<LANGID>(TheState().userLocale & 0xFFFF);
}

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR out, int size) {
  // The locale is checked before the type, so a call with both wrong reports
  // ERROR_INVALID_PARAMETER.
  const auto data = Find(locale);
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((type & ~LOCALE_NOUSEROVERRIDE) != LOCALE_ICOUNTRY) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return Answer(data->country, out, size);
}

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR out,
                   int size) {
  const auto data = Find(locale);
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & ~(LOCALE_NOUSEROVERRIDE | DATE_SHORTDATE)) != 0 ||
      (picture != nullptr && (flags & DATE_SHORTDATE) != 0)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  SYSTEMTIME when{};
  if (date != nullptr) {
    when = *date;
  } else {
    GetLocalTime(&when);
  }
  // Only the date is checked; the time fields do not matter here.
  SYSTEMTIME dayOnly = when;
  dayOnly.wHour = dayOnly.wMinute = dayOnly.wSecond = dayOnly.wMilliseconds = 0;
  ULONGLONG ticks = 0;
  // Called only for its verdict on the date; the ticks are not used.
  if (!calendar::ToTicks(dayOnly, &ticks)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto text =
      FormatDate(picture != nullptr ? std::u16string(picture) : data->shortDate, when);
  if (!text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Answer(*text, out, size);
}
}
