// Kernel basics: the thread's last error and interlocked counters.
#pragma once

#include "platform/base/windef.h"

extern "C" {
QV_PLATFORM_API DWORD GetLastError();
QV_PLATFORM_API void SetLastError(DWORD code);
QV_PLATFORM_API LONG InterlockedIncrement(volatile LONG* value);
QV_PLATFORM_API LONG InterlockedDecrement(volatile LONG* value);
QV_PLATFORM_API LONG InterlockedExchange(volatile LONG* target, LONG value);
// Answers the value found before the call, so the exchange happened exactly when the result equals
// comparand: 5 with comparand 5 and exchange 9 becomes 9 and answers 5.
QV_PLATFORM_API LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange,
                                                LONG comparand);
}
