// Scene-setting for the clock, the time zone and Sleep.
#pragma once

#include "platform/base/windef.h"

namespace time_testing {

// The clock stands still at `utc` (until Sleep moves it, see below).
// False, and nothing changed, for an invalid time.
QV_PLATFORM_API bool SetClock(const SYSTEMTIME& utc);
QV_PLATFORM_API void UseRealClock();

// A fixed zone without daylight saving time: UTC = local time + bias
// minutes (so UTC+1 has bias -60).
QV_PLATFORM_API void SetTimeZoneBias(LONG biasMinutes);
// The host's zone, daylight saving time included (the default).
QV_PLATFORM_API void UseHostTimeZone();

// Instant sleeps return at once; with a fixed clock they move it on by
// their length.  Sleeps are counted either way.
QV_PLATFORM_API void SetSleepInstant(bool instant);
QV_PLATFORM_API DWORD SleepCallCount();
QV_PLATFORM_API ULONGLONG SleptMilliseconds();

// Real clock, host zone, real sleeps, counters at 0.
QV_PLATFORM_API void Reset();

}  // namespace time_testing
