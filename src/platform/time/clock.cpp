// The system clock (real or fixed by a test), the current time zone (the
// host's or a fixed bias) and Sleep (real or instant).
#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/time/calendar.h"
#include "platform/time/systime.h"
#include "platform/time/time_testing.h"

namespace {

// An empty optional means the real clock or the host's zone, so a default State is also what Reset
// restores.
struct State {
  std::optional<ULONGLONG> fixedTicks;
  std::optional<LONG> biasMinutes;
  bool instantSleep = false;
  DWORD sleepCalls = 0;
  // 64 bits wide, because a DWORD of milliseconds would wrap after about 49.7 days of summed
  // sleeps.
  ULONGLONG sleptMs = 0;
};

std::mutex g_mutex;

State& TheState() {
  static State s;
  return s;
}

// Takes g_mutex itself, so it must not be called with the lock held.
ULONGLONG NowTicks() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (TheState().fixedTicks) return *TheState().fixedTicks;
  }
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Unix seconds and nanoseconds are scaled to 100 ns ticks and moved to the 1601 epoch; one
  // second after 1970 began gives 116444736010000000.
  return calendar::kUnixEpochTicks + static_cast<ULONGLONG>(ts.tv_sec) * calendar::kTicksPerSecond +
         static_cast<ULONGLONG>(ts.tv_nsec) / 100;
}

// Local ticks of a UTC instant in the current zone; false when the result
// leaves the FILETIME range.
bool ToLocal(ULONGLONG utcTicks, ULONGLONG* localTicks) {
  std::optional<LONG> bias;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    bias = TheState().biasMinutes;
  }
  LONGLONG offsetSeconds = 0;
  if (bias) {
    // Bias is UTC minus local time, hence the sign change: a bias of -60 gives +3600 seconds.
    offsetSeconds = -static_cast<LONGLONG>(*bias) * 60;
  } else {
    // The subtraction is signed so that instants before 1970 become negative Unix seconds.
    const time_t seconds = static_cast<time_t>(
        (static_cast<LONGLONG>(utcTicks) - static_cast<LONGLONG>(calendar::kUnixEpochTicks)) /
        static_cast<LONGLONG>(calendar::kTicksPerSecond));
    tm local{};
    // tm_gmtoff includes daylight saving time at that instant, not at the present one. If the
    // conversion fails, the offset stays 0 and local time equals UTC.
    if (::localtime_r(&seconds, &local) != nullptr) offsetSeconds = local.tm_gmtoff;
  }
  const LONGLONG offsetTicks = offsetSeconds * static_cast<LONGLONG>(calendar::kTicksPerSecond);
  // Tested before adding, since the unsigned sum would wrap below zero. With bias 60 the offset is
  // -36000000000 ticks, so an instant within the first hour of 1601 is refused.
  if (offsetTicks < 0 && utcTicks < static_cast<ULONGLONG>(-offsetTicks)) return false;
  *localTicks = utcTicks + static_cast<ULONGLONG>(offsetTicks);
  return *localTicks <= calendar::kMaxTicks;
}

}  // namespace

namespace time_testing {

bool SetClock(const SYSTEMTIME& utc) {
  ULONGLONG ticks = 0;
  // Converted before the lock is taken, so an invalid time leaves the earlier clock setting in
  // place.
  if (!calendar::ToTicks(utc, &ticks)) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().fixedTicks = ticks;
  return true;
}

void UseRealClock() {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().fixedTicks.reset();
}

void SetTimeZoneBias(LONG biasMinutes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().biasMinutes = biasMinutes;
}

void UseHostTimeZone() {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().biasMinutes.reset();
}

void SetSleepInstant(bool instant) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().instantSleep = instant;
}

DWORD SleepCallCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return TheState().sleepCalls;
}

ULONGLONG SleptMilliseconds() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return TheState().sleptMs;
}

void Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState() = State{};
}

}  // namespace time_testing

extern "C" {

void GetSystemTimeAsFileTime(LPFILETIME fileTime) {
  if (fileTime == nullptr) return;
  const ULONGLONG ticks = NowTicks();
  fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

void GetSystemTime(LPSYSTEMTIME systemTime) {
  if (systemTime != nullptr) calendar::FromTicks(NowTicks(), systemTime);
}

void GetLocalTime(LPSYSTEMTIME systemTime) {
  if (systemTime == nullptr) return;
  const ULONGLONG utc = NowTicks();
  ULONGLONG local = utc;
  // ToLocal may have stored an out-of-range value before answering false, so local is set back to
  // UTC.
  if (!ToLocal(utc, &local)) local = utc;
  calendar::FromTicks(local, systemTime);
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                     LPSYSTEMTIME local) {
  if (zone != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  ULONGLONG ticks = 0;
  ULONGLONG localTicks = 0;
  // The order matters: ToTicks may run only on a non-null time, and ToLocal needs the ticks it
  // fills in.
  if (utc == nullptr || local == nullptr || !calendar::ToTicks(*utc, &ticks) ||
      !ToLocal(ticks, &localTicks)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cannot fail here, as ToLocal has already held the result to kMaxTicks.
  calendar::FromTicks(localTicks, local);
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    State& s = TheState();
    // Counted before any waiting, so another thread can see a real sleep in the totals while it is
    // still running.
    ++s.sleepCalls;
    s.sleptMs += milliseconds;
    if (s.instantSleep) {
      // Sleep(1500) moves a fixed clock on by 15000000 ticks. With the real clock an instant sleep
      // is only counted, and a real sleep leaves a fixed clock where it is.
      if (s.fixedTicks)
        s.fixedTicks = *s.fixedTicks + milliseconds * calendar::kTicksPerMillisecond;
      return;
    }
  }
  // The lock is released by now; holding it while waiting would block every clock read in other
  // threads. 1500 ms becomes 1 s and 500000000 ns, as nanosleep wants the nanoseconds below one
  // second.
  timespec ts{static_cast<time_t>(milliseconds / 1000),
              static_cast<long>(milliseconds % 1000) * 1000000L};
  // When a signal interrupts the wait, nanosleep stores the remaining time in ts, so the next
  // round waits only for the rest.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
}
