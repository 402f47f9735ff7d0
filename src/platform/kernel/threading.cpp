/*
 * Serves ticks from the monotonic clock, and critical sections from a recursive pthread mutex
 * built inside the caller's CRITICAL_SECTION. Initialize must come before Enter and Leave, and
 * Delete last, with no thread inside.
 */
#include "platform/kernel/threading.h"

#include <pthread.h>
#include <time.h>

#include <new>

namespace {
// The mutex is constructed in place in `opaque`, so a platform with a larger one must fail to
// compile.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION));

pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(section->opaque));
}
}  // namespace

extern "C" {

DWORD GetTickCount() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull +
                  static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
  // The cast keeps the low 32 bits, so the count wraps after about 49.7 days.
  return static_cast<DWORD>(ms);
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attr;
  ::pthread_mutexattr_init(&attr);
  ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  ::pthread_mutex_init(new (section->opaque) pthread_mutex_t, &attr);
  ::pthread_mutexattr_destroy(&attr);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { ::pthread_mutex_lock(MutexOf(section)); }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { ::pthread_mutex_unlock(MutexOf(section)); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  ::pthread_mutex_destroy(MutexOf(section));
}
}
