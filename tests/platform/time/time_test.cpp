/*
 * Checks the conversions between calendar times and FILETIME, which counts 100-nanosecond steps
 * since 1601, and the clock, time zone and Sleep built on them. The clock can be fixed, the zone
 * bias set and sleeping made instant through time_testing. These settings are shared, so the
 * fixture resets them around each test. Small helpers build times, turn a FILETIME into one number
 * and back, and print a time as text so that one comparison covers all its fields.
 */
#include "platform/time/systime.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/time/time_testing.h"

namespace {

class TimeTest : public ::testing::Test {
 protected:
  void SetUp() override { time_testing::Reset(); }
  void TearDown() override { time_testing::Reset(); }
};

// The day of the week stays 0, so a conversion that relied on it would go wrong. Values are not
// checked, which lets the tests build impossible dates too.
SYSTEMTIME Make(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  SYSTEMTIME t{};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  t.wMilliseconds = ms;
  return t;
}

ULONGLONG Ticks(const FILETIME& f) {
  return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

// The inverse of Ticks: the first cast keeps the low 32 bits and the shift brings down the high
// ones.
FILETIME File(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::string Text(const SYSTEMTIME& t) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u.%03u dow%u", t.wYear, t.wMonth,
                t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
  return buf;
}

TEST_F(TimeTest, CalendarAndFileTimeAgree) {
  // Each row is converted to ticks and back. The rows cover tick 0, the 1970 epoch, a leap day in
  // a century year, the day after February in 2100, which has no leap day, and the last accepted
  // millisecond of the year 30827.
  struct Case {
    SYSTEMTIME time;
    ULONGLONG ticks;
    WORD dayOfWeek;
  } cases[] = {
      {Make(1601, 1, 1), 0, 1},
      {Make(1970, 1, 1), 116444736000000000ull, 4},
      {Make(2000, 2, 29, 12, 34, 56, 789), 125963012967890000ull, 2},
      {Make(2024, 7, 3, 9, 5, 0), 133644711000000000ull, 3},
      {Make(2100, 3, 1), 157520160000000000ull, 1},
      {Make(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ull, 5},
  };
  for (const Case& c : cases) {
    FILETIME f{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &f)) << Text(c.time);
    EXPECT_EQ(Ticks(f), c.ticks) << Text(c.time);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
    // The input carries no day of the week, but the way back computes it, so it is filled in
    // before comparing.
    SYSTEMTIME expected = c.time;
    expected.wDayOfWeek = c.dayOfWeek;
    EXPECT_EQ(Text(back), Text(expected));
  }
}

TEST_F(TimeTest, InvalidCalendarTimes) {
  // Every entry breaks one limit. 1900 was no leap year because it is divisible by 100 but not by
  // 400, while 2000, tried further down, was one. 1600 lies before the first tick, and 30828 is
  // beyond the supported years.
  const SYSTEMTIME invalid[] = {
      Make(2024, 0, 1),        Make(2024, 13, 1),          Make(2023, 2, 29),
      Make(1900, 2, 29),       Make(2024, 4, 31),          Make(2024, 1, 0),
      Make(1600, 12, 31),      Make(30828, 1, 1),          Make(2024, 1, 1, 24),
      Make(2024, 1, 1, 0, 60), Make(2024, 1, 1, 0, 0, 60), Make(2024, 1, 1, 0, 0, 0, 1000),
  };
  for (const SYSTEMTIME& t : invalid) {
    // The ones show whether a refused conversion touched its output.
    FILETIME f{1, 1};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&t, &f)) << Text(t);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(f.dwLowDateTime, 1u);
  }
  const SYSTEMTIME leap = Make(2000, 2, 29);
  FILETIME f{};
  EXPECT_TRUE(SystemTimeToFileTime(&leap, &f));

  // The smallest count with the top bit set, which is negative when read as a signed number.
  const FILETIME tooLate = File(0x8000000000000000ull);
  SYSTEMTIME t{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &t));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(TimeTest, FixedClockAndZone) {
  ASSERT_TRUE(time_testing::SetClock(Make(2024, 12, 31, 23, 30, 15, 250)));
  // The bias is what has to be added to local time to get UTC, hence the negative sign. 23:30 UTC
  // becomes 01:30 local time, which also carries over day, month and year.
  time_testing::SetTimeZoneBias(-120);  // UTC+2
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(Text(utc), "2024-12-31 23:30:15.250 dow2");
  EXPECT_EQ(Text(local), "2025-01-01 01:30:15.250 dow3");
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  FILETIME expected{};
  SystemTimeToFileTime(&utc, &expected);
  EXPECT_EQ(Ticks(now), Ticks(expected));

  // An impossible date is refused and must leave the clock at its earlier setting.
  EXPECT_FALSE(time_testing::SetClock(Make(2024, 2, 30)));
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wDay, 31);  // unchanged
}

// The hexadecimal TIMESTAMP: seconds since 1970 from the system clock.
TEST_F(TimeTest, UnixSecondsFromTheClock) {
  ASSERT_TRUE(time_testing::SetClock(Make(2024, 7, 3, 9, 5, 0)));
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // Removes the ticks between 1601 and 1970, then divides by the 10,000,000 ticks of a second. The
  // result here is 1719997500, which is 6685143c in hexadecimal.
  const ULONGLONG seconds = (Ticks(now) - 116444736000000000ull) / 10000000ull;
  char hex[16];
  std::snprintf(hex, sizeof(hex), "%llx", seconds & 0xFFFFFFFFull);
  EXPECT_STREQ(hex, "6685143c");
}

TEST_F(TimeTest, SubmissionTimeToLocalTime) {
  // Local time is UTC minus the bias: 02:15 on March 1 minus 300 minutes is 21:15 the day before,
  // which in 2024 is February 29.
  time_testing::SetTimeZoneBias(300);  // UTC-5
  const SYSTEMTIME submitted = Make(2024, 3, 1, 2, 15, 0);
  SYSTEMTIME local{};
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &submitted, &local));
  EXPECT_EQ(Text(local), "2024-02-29 21:15:00.000 dow4");

  const SYSTEMTIME bad = Make(2024, 2, 30);
  EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &bad, &local));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const SYSTEMTIME first = Make(1601, 1, 1);
  time_testing::SetTimeZoneBias(60);  // would fall before 1601
  EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &first, &local));
  // A zone record passed by the caller is not supported. The int merely supplies a non-null
  // address, so the call must refuse without reading through it.
  int zone = 0;
  EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(reinterpret_cast<TIME_ZONE_INFORMATION*>(&zone),
                                               &submitted, &local));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(TimeTest, HostZoneKeepsDaylightSavingTime) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin"))
    GTEST_SKIP() << "no time-zone data";
  const char* old = std::getenv("TZ");
  // The text is copied because the setenv below may invalidate the pointer that getenv returned.
  // Afterwards that pointer serves just to tell whether TZ was set.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  SYSTEMTIME winter{};
  SYSTEMTIME summer{};
  const SYSTEMTIME january = Make(2024, 1, 15, 12, 0, 0);
  const SYSTEMTIME july = Make(2024, 7, 15, 12, 0, 0);
  // Neither checks nor conversions may leave the function early from here on, since TZ is restored
  // at its end; hence EXPECT and not ASSERT. No bias is set, so the host's zone applies: noon UTC
  // is 13:00 in January and 14:00 in July.
  EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &january, &winter));
  EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &july, &summer));
  EXPECT_EQ(winter.wHour, 13);
  EXPECT_EQ(summer.wHour, 14);
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST_F(TimeTest, RealClockIsNow) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto seconds = static_cast<long long>((Ticks(now) - 116444736000000000ull) / 10000000ull);
  // The two clocks are read one after the other, so a second may pass in between; 2 leaves room
  // for that.
  EXPECT_LE(std::llabs(seconds - static_cast<long long>(std::time(nullptr))), 2);
}

TEST_F(TimeTest, InstantSleepsMoveAFixedClock) {
  ASSERT_TRUE(time_testing::SetClock(Make(2024, 7, 3, 9, 5, 0)));
  time_testing::SetSleepInstant(true);
  const auto start = std::chrono::steady_clock::now();
  // Four sleeps of 500 ms move the fixed clock on by 2 seconds, from 09:05:00 to 09:05:02, while
  // hardly any real time passes.
  for (int i = 0; i < 4; ++i) Sleep(500);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(time_testing::SleepCallCount(), 4u);
  EXPECT_EQ(time_testing::SleptMilliseconds(), 2000u);
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  EXPECT_EQ(Text(utc), "2024-07-03 09:05:02.000 dow3");
}

// Without instant sleeping the call has to wait in earnest, and it is still counted.
TEST_F(TimeTest, RealSleepsWait) {
  const auto start = std::chrono::steady_clock::now();
  Sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(time_testing::SleepCallCount(), 1u);
}

}  // namespace
