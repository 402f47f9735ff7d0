/*
 * Converts between calendar fields and 100 ns ticks by way of a whole day number plus the time
 * within the day. The day arithmetic counts from 1970 while ticks count from 1601, so both
 * directions shift by kDays1601To1970. ToTicks checks every field it uses before computing, and
 * FromTicks checks the upper bound before splitting. The exported functions add null checks, the
 * joining and splitting of the two FILETIME halves, and the last-error code.
 */
#include "platform/time/calendar.h"

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/time/systime.h"

namespace calendar {
namespace {

constexpr ULONGLONG kTicksPerDay = 24 * 3600 * kTicksPerSecond;
// Days from 1 January 1601 to 1 January 1970.
constexpr LONGLONG kDays1601To1970 = 134774;

bool IsLeap(LONGLONG y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table directly.
int DaysInMonth(LONGLONG y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1 January 1970 of a civil date (the era-based method: March
// starts the computational year so the leap day comes last).
LONGLONG DaysFromCivil(LONGLONG y, int m, int d) {
  // January and February count as months 10 and 11 of the previous year. For 1 January 1970 this
  // gives year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2 ? 1 : 0;
  const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  const LONGLONG yoe = y - era * 400;
  const LONGLONG doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const LONGLONG doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which
// is 1 January, and the year goes up by one again to 1970.
void CivilFromDays(LONGLONG z, LONGLONG* y, int* m, int* d) {
  z += 719468;
  const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
  const LONGLONG doe = z - era * 146097;
  // The divisions take out the leap days passed so far; the last one keeps the final day of an
  // era, doe 146096, in year 399 instead of 400.
  const LONGLONG yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const LONGLONG doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const LONGLONG mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

}  // namespace

bool ToTicks(const SYSTEMTIME& t, ULONGLONG* ticks) {
  // The month test must precede DaysInMonth. The year limit also keeps the result below kMaxTicks,
  // so the sum needs no overflow check.
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
      t.wMilliseconds > 999)
    return false;
  const LONGLONG days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kDays1601To1970;
  *ticks = static_cast<ULONGLONG>(days) * kTicksPerDay +
           ((t.wHour * 60ull + t.wMinute) * 60ull + t.wSecond) * kTicksPerSecond +
           t.wMilliseconds * kTicksPerMillisecond;
  return true;
}

bool FromTicks(ULONGLONG ticks, SYSTEMTIME* t) {
  if (ticks > kMaxTicks) return false;
  const auto days = static_cast<LONGLONG>(ticks / kTicksPerDay);
  ULONGLONG rest = ticks % kTicksPerDay;
  LONGLONG y;
  int m;
  int d;
  CivilFromDays(days - kDays1601To1970, &y, &m, &d);
  t->wYear = static_cast<WORD>(y);
  t->wMonth = static_cast<WORD>(m);
  t->wDay = static_cast<WORD>(d);
  // Sunday is 0. For 1 January 1970 days is 134774, and 134775 % 7 is 4, a Thursday.
  t->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1 January 1601 was a Monday
  t->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  t->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  t->wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  t->wMilliseconds = static_cast<WORD>((rest % kTicksPerSecond) / kTicksPerMillisecond);
  return true;
}

}  // namespace calendar

extern "C" {

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Widened before the shift, as shifting a 32-bit value by 32 is undefined.
  const ULONGLONG ticks =
      (static_cast<ULONGLONG>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  if (!calendar::FromTicks(ticks, systemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  ULONGLONG ticks = 0;
  // The null tests come first because ToTicks takes a reference; on failure the caller's FILETIME
  // stays untouched.
  if (systemTime == nullptr || fileTime == nullptr || !calendar::ToTicks(*systemTime, &ticks)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return TRUE;
}
}
