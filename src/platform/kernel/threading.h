// Thread basics: the millisecond tick counter and critical sections
// (recursive locks, as Windows has them).  The thread id is in
// platform/sysinfo/sysinfo.h.
#pragma once

#include "platform/base/windef.h"

// Opaque storage for the lock; InitializeCriticalSection must run first.
struct CRITICAL_SECTION {
  alignas(16) BYTE opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

extern "C" {
// Milliseconds since an arbitrary start, wrapping at 2^32.
QV_PLATFORM_API DWORD GetTickCount();

QV_PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
QV_PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION section);
QV_PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION section);
QV_PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION section);
}
