#include "platform/base/kernel.h"

#include <atomic>

namespace {
thread_local DWORD t_lastError = 0;

std::atomic_ref<LONG> AsAtomic(volatile LONG* value) {
  // The counters are plain LONGs in the callers' records; atomic_ref gives
  // them the interlocked semantics without changing their layout.
  return std::atomic_ref<LONG>(*const_cast<LONG*>(value));
}
}  // namespace

extern "C" {

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

LONG InterlockedIncrement(volatile LONG* value) { return AsAtomic(value).fetch_add(1) + 1; }

LONG InterlockedDecrement(volatile LONG* value) { return AsAtomic(value).fetch_sub(1) - 1; }

LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return AsAtomic(target).exchange(value);
}

LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  AsAtomic(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}
}
