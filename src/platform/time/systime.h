// The system clock, its conversions to calendar and local time, and Sleep.
// Tests can fix the clock, the time zone and make sleeps instant
// (time_testing.h).
#pragma once

#include "platform/base/windef.h"

// Time-zone rules are not offered: the only zone is the current one.
struct TIME_ZONE_INFORMATION;

extern "C" {

QV_PLATFORM_API void GetSystemTime(LPSYSTEMTIME lpSystemTime);
QV_PLATFORM_API void GetLocalTime(LPSYSTEMTIME lpSystemTime);
QV_PLATFORM_API void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

// A FILETIME beyond 0x7FFFFFFFFFFFFFFF answers ERROR_INVALID_PARAMETER.
QV_PLATFORM_API BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// A field out of its range (month 13, 30 February, year before 1601...)
// answers ERROR_INVALID_PARAMETER; the day of the week is not looked at.
QV_PLATFORM_API BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);

// A UTC time in the current time zone (with its daylight saving time at
// that moment).  lpTimeZoneInformation must be NULL; any other zone answers
// ERROR_NOT_SUPPORTED.
QV_PLATFORM_API BOOL
SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime);

QV_PLATFORM_API void Sleep(DWORD dwMilliseconds);
}
