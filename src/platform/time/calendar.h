// FILETIME ticks (100 ns since 1 January 1601) and calendar times of the
// proleptic Gregorian calendar.  Internal to the platform library.
#pragma once

#include "platform/base/windef.h"

namespace calendar {

constexpr ULONGLONG kTicksPerMillisecond = 10000;
constexpr ULONGLONG kTicksPerSecond = 10000000;
// 1 January 1970 as ticks.
constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ull;
constexpr ULONGLONG kMaxTicks = 0x7FFFFFFFFFFFFFFFull;

// False for a field out of range; the day of the week is not looked at.
bool ToTicks(const SYSTEMTIME& time, ULONGLONG* ticks);
// False beyond kMaxTicks.  Fills the day of the week.
bool FromTicks(ULONGLONG ticks, SYSTEMTIME* time);

}  // namespace calendar
