/*
 * Checks the default languages, the country code and the short date text for a range of locales.
 * Most tests follow the usual Win32 sequence of asking for the size with no buffer and then
 * calling again with a buffer of that size, where sizes count the terminator. ShortDate wraps that
 * sequence for dates and turns a failure into a marker text. The user locale, the UI language, the
 * locale data and the clock are shared settings that tests change, so the fixture resets them on
 * both sides of each test.
 */
#include "platform/locale/localeinfo.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/locale/locale_testing.h"
#include "platform/time/time_testing.h"

namespace {

class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locale_testing::Reset();
    time_testing::Reset();
  }
  void TearDown() override {
    locale_testing::Reset();
    time_testing::Reset();
  }
};

// The weekday stays 0, which means Sunday, even for 3 July 2024, a Wednesday; the formatter has to
// accept a weekday that does not fit the date.
SYSTEMTIME Day(WORD y, WORD m, WORD d) {
  SYSTEMTIME t{};
  t.wYear = y;
  t.wMonth = m;
  t.wDay = d;
  t.wHour = 23;  // the time of day plays no part in a date text
  return t;
}

// The short date as the job name asks for it: size first, then the text.
std::u16string ShortDate(LCID locale, const SYSTEMTIME& date, const WCHAR* picture = nullptr) {
  const int size = GetDateFormatW(locale, LOCALE_NOUSEROVERRIDE, &date, picture, nullptr, 0);
  // Returns before another API call is made, so the caller can still read the last error of the
  // failed size query.
  if (size == 0) return u"<failed>";
  // The '#' filling makes units that the call reports but does not write visible in the result.
  std::u16string text(static_cast<size_t>(size), u'#');
  const int written =
      GetDateFormatW(locale, LOCALE_NOUSEROVERRIDE, &date, picture, text.data(), size);
  EXPECT_EQ(written, size);
  EXPECT_EQ(text.back(), u'\0');
  // Drops the terminator that the size includes, so the text compares equal to a plain literal.
  text.pop_back();
  return text;
}

TEST_F(LocaleTest, Languages) {
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
  // MAKELANGID puts the sublanguage above the low 10 bits: 3 * 0x400 + 4 = 0x0C04.
  locale_testing::SetUserDefaultUILanguage(MAKELANGID(4, 3));  // Chinese, sublanguage 3
  locale_testing::SetUserLocale(0x0C0C);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0C04);
  EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), 4);
  EXPECT_EQ(SUBLANGID(GetUserDefaultUILanguage()), 3);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0C0C);  // the user locale, not the UI language
}

// The region flag: the country code's length, then a buffer of that size.
TEST_F(LocaleTest, CountryCodeSequence) {
  struct Case {
    LCID locale;
    const char16_t* country;
  } cases[] = {{0x0409, u"1"}, {0x0C0C, u"2"}, {0x0407, u"49"}, {0x0405, u"420"}};
  for (const Case& c : cases) {
    locale_testing::SetUserLocale(c.locale);
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0);
    // The length includes the terminator: 2 for "1" and 4 for "420".
    ASSERT_EQ(length, static_cast<int>(wstr::Length(c.country)) + 1);
    std::u16string buffer(static_cast<size_t>(length), u'#');
    // LOCALE_NOUSEROVERRIDE is combined with the field and must not change the answer or be taken
    // for part of the field number.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_NOUSEROVERRIDE,
                             buffer.data(), length),
              length);
    EXPECT_EQ(std::u16string(buffer.c_str()), c.country);
  }
}

TEST_F(LocaleTest, LocaleInfoFailures) {
  WCHAR buffer[8] = u"#";
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(0x0405, LOCALE_ICOUNTRY, buffer, 3), 0);  // "420" needs 4
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // A buffer that is too small is left as it was, not filled with a cut-off text.
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(GetLocaleInfoW(0x0409, 0x1F, buffer, 8), 0);  // another field
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(GetLocaleInfoW(0x1234, LOCALE_ICOUNTRY, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A null buffer is accepted only with size 0, the size query.
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_ICOUNTRY, nullptr, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LocaleTest, ShortDatesOfTheLocales) {
  // Day and month are both below 10, so the texts show which locales pad with a zero, and they
  // differ, so the order shows too.
  const SYSTEMTIME july3 = Day(2024, 7, 3);
  struct Case {
    LCID locale;
    const char16_t* text;
  } cases[] = {
      {0x0409, u"7/3/2024"},   {0x0809, u"03/07/2024"},           {0x0407, u"03.07.2024"},
      {0x0C0C, u"2024-07-03"}, {0x0411, u"2024/07/03"},           {0x0404, u"2024/7/3"},
      {0x0413, u"3-7-2024"},   {LOCALE_INVARIANT, u"07/03/2024"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortDate(c.locale, july3), c.text) << c.locale;

  locale_testing::SetUserLocale(0x0407);
  EXPECT_EQ(ShortDate(LOCALE_USER_DEFAULT, july3), u"03.07.2024");
  // The entry holds the country code and the short date picture; "d.M.yyyy" has no padding, hence
  // "3.7.2024".
  locale_testing::SetLocaleData(0x0405, {u"420", u"d.M.yyyy"});
  EXPECT_EQ(ShortDate(0x0405, july3), u"3.7.2024");
}

TEST_F(LocaleTest, DatePictures) {
  // 2005 separates "y" from "yy": the first gives 5, the second 05. Quoted parts are copied as
  // they are, and a doubled quote inside them gives one quote.
  const SYSTEMTIME date = Day(2005, 11, 9);
  struct Case {
    const char16_t* picture;
    const char16_t* text;
  } cases[] = {
      {u"d/M/y", u"9/11/5"},  {u"dd MM yy", u"09 11 05"}, {u"yyyyMMdd", u"20051109"},
      {u"'Day' d", u"Day 9"}, {u"'it''s' d", u"it's 9"},  {u"d 'M' M", u"9 M 11"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortDate(0x0409, date, c.picture), c.text);
  EXPECT_EQ(ShortDate(0x0409, date, u"ddd"), u"<failed>");  // day names are not offered
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ShortDate(0x0409, date, u"MMMM"), u"<failed>");
}

TEST_F(LocaleTest, DateFormatFailures) {
  const SYSTEMTIME date = Day(2024, 7, 3);
  WCHAR buffer[16] = u"#";
  SetLastError(0);
  EXPECT_EQ(GetDateFormatW(0x0409, 0, &date, nullptr, buffer, 8), 0);  // "7/3/2024" needs 9
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buffer[0], u'#');
  // 8 characters and the terminator fit exactly in 9.
  EXPECT_EQ(GetDateFormatW(0x0409, 0, &date, nullptr, buffer, 9), 9);

  // DATE_SHORTDATE chooses the locale's own picture, so it cannot be combined with an explicit
  // one.
  EXPECT_EQ(GetDateFormatW(0x0409, DATE_SHORTDATE, &date, u"d", buffer, 16), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(GetDateFormatW(0x0409, 0x2, &date, nullptr, buffer, 16), 0);  // long dates
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  // 2024 is a leap year, yet February still ends at 29.
  const SYSTEMTIME february30 = Day(2024, 2, 30);
  EXPECT_EQ(GetDateFormatW(0x0409, 0, &february30, nullptr, buffer, 16), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetDateFormatW(0x9999, 0, &date, nullptr, buffer, 16), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LocaleTest, TodayIsTheLocalDate) {
  SYSTEMTIME utc{};
  utc.wYear = 2024;
  utc.wMonth = 12;
  utc.wDay = 31;
  utc.wHour = 23;
  ASSERT_TRUE(time_testing::SetClock(utc));
  // The bias is in minutes and UTC = local time + bias, so local time is 23:00 + 60 minutes,
  // midnight of 1 January 2025.
  time_testing::SetTimeZoneBias(-60);  // already 1 January locally
  WCHAR buffer[16];
  // A null date asks for the current local day. The result counts 10 characters and the
  // terminator.
  EXPECT_EQ(GetDateFormatW(0x0407, DATE_SHORTDATE, nullptr, nullptr, buffer, 16), 11);
  EXPECT_EQ(std::u16string(buffer), u"01.01.2025");
}

}  // namespace
