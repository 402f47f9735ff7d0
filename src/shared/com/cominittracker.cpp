#include "shared/com/cominittracker.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/base/kernel.h"
#include "platform/kernel/globalmem.h"
#include "platform/sysinfo/sysinfo.h"
#include "shared/com/cominittracker_testing.h"
#include "shared/staticorder.h"

namespace {

std::atomic<CComInitTracker*> g_tracker{nullptr};

// Each thread's fallback record lives in the thread's own storage: it is
// made without allocating, owns nothing and is never destroyed.
alignas(
    CThreadComInitStack) thread_local unsigned char t_fallbackStorage[sizeof(CThreadComInitStack)];
thread_local CThreadComInitStack* t_fallback = nullptr;

CThreadComInitStack& FallbackStack() {
  if (t_fallback == nullptr)
    t_fallback = new (t_fallbackStorage) CThreadComInitStack(CThreadComInitStack::Growth::Fixed);
  return *t_fallback;
}

}  // namespace

CComInitTracker::CComInitTracker(Scope scope) : m_scope(scope) {
  // A thread's end is the moment its record goes: the key's destructor runs
  // ThreadEnded on every thread that holds a value for it.
  if (CreateLock()) m_watchesThreadEnds = pthread_key_create(&m_threadEnd, ThreadEnded) == 0;
  if (m_scope == Scope::Process) g_tracker.store(this, std::memory_order_release);
}

CComInitTracker::~CComInitTracker() {
  if (m_scope == Scope::Process) {
    CComInitTracker* self = this;
    g_tracker.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  }
  // From here on an ending thread has nothing to hand back.
  if (m_watchesThreadEnds) pthread_key_delete(m_threadEnd);
  m_watchesThreadEnds = false;
  for (UINT i = m_threadCount; i > 0; --i) DestroyRecord(m_threads[i - 1].stack);
  GlobalFree(m_threads);
  m_threads = nullptr;
  m_threadCount = m_threadCapacity = 0;
  if (m_lock != nullptr) {
    DeleteCriticalSection(m_lock);
    GlobalFree(m_lock);
    m_lock = nullptr;
  }
}

CThreadComInitStack* CComInitTracker::MakeRecord() {
  void* block = GlobalAlloc(GPTR, sizeof(CThreadComInitStack));
  return block != nullptr ? new (block) CThreadComInitStack : nullptr;
}

void CComInitTracker::DestroyRecord(CThreadComInitStack* record) {
  if (record == nullptr) return;
  record->~CThreadComInitStack();
  GlobalFree(record);
}

BOOL CComInitTracker::CreateLock() {
  m_lock = static_cast<CRITICAL_SECTION*>(GlobalAlloc(GPTR, sizeof(CRITICAL_SECTION)));
  if (m_lock == nullptr) return FALSE;
  InitializeCriticalSection(m_lock);
  return TRUE;
}

CThreadComInitStack* CComInitTracker::FindOrAddThread(DWORD threadId) {
  // Without the lock the table cannot be shared safely: no entries.
  if (m_lock == nullptr) return nullptr;
  InterlockedIncrement(&m_useCount);
  EnterCriticalSection(m_lock);
  ThreadEntry* entry = nullptr;
  for (UINT i = m_threadCount; i > 0 && entry == nullptr; --i)
    if (m_threads[i - 1].threadId == threadId) entry = &m_threads[i - 1];
  if (entry == nullptr) {
    bool room = m_threadCount < m_threadCapacity;
    if (!room && m_threadCapacity <= 0xFFFFFFFFu / sizeof(ThreadEntry) - kGrowThreads) {
      const UINT capacity = m_threadCapacity + kGrowThreads;
      auto* threads = static_cast<ThreadEntry*>(GlobalAlloc(GPTR, capacity * sizeof(ThreadEntry)));
      if (threads != nullptr) {
        if (m_threads != nullptr) {
          std::memcpy(threads, m_threads, m_threadCount * sizeof(ThreadEntry));
          GlobalFree(m_threads);
        }
        m_threads = threads;
        m_threadCapacity = capacity;
        room = true;
      }
    }
    // An entry is made only with its record, so a thread whose record
    // could not be made tries again next time.
    CThreadComInitStack* made = room ? MakeRecord() : nullptr;
    if (made != nullptr) {
      entry = &m_threads[m_threadCount++];
      entry->threadId = threadId;
      entry->stack = made;
    }
  }
  CThreadComInitStack* stack = entry != nullptr ? entry->stack : nullptr;
  LeaveCriticalSection(m_lock);
  InterlockedDecrement(&m_useCount);
  return stack;
}

void CComInitTracker::ForgetThread(DWORD threadId) {
  if (m_lock == nullptr) return;
  InterlockedIncrement(&m_useCount);
  EnterCriticalSection(m_lock);
  CThreadComInitStack* record = nullptr;
  for (UINT i = m_threadCount; i > 0 && record == nullptr; --i) {
    if (m_threads[i - 1].threadId != threadId) continue;
    record = m_threads[i - 1].stack;
    // The later entries move down: the table stays in the order the
    // threads came.
    std::memmove(&m_threads[i - 1], &m_threads[i], (m_threadCount - i) * sizeof(ThreadEntry));
    --m_threadCount;
  }
  LeaveCriticalSection(m_lock);
  InterlockedDecrement(&m_useCount);
  DestroyRecord(record);
}

UINT CComInitTracker::ThreadCount() {
  if (m_lock == nullptr) return 0;
  EnterCriticalSection(m_lock);
  const UINT count = m_threadCount;
  LeaveCriticalSection(m_lock);
  return count;
}

void CComInitTracker::WatchThreadEnd() {
  if (m_watchesThreadEnds && pthread_getspecific(m_threadEnd) != this)
    pthread_setspecific(m_threadEnd, this);
}

void CComInitTracker::ThreadEnded(void* tracker) {
  static_cast<CComInitTracker*>(tracker)->ForgetThread(GetCurrentThreadId());
}

CThreadComInitStack& CComInitTracker::StackForCurrentThread() {
  CThreadComInitStack& fallback = FallbackStack();
  if (fallback.Depth() > 0) return fallback;
  CThreadComInitStack* stack = FindOrAddThread(GetCurrentThreadId());
  if (stack == nullptr) return fallback;
  WatchThreadEnd();
  return *stack;
}

namespace cominittracker_testing {
UINT ProcessThreadCount() {
  CComInitTracker* tracker = g_tracker.load(std::memory_order_acquire);
  return tracker != nullptr ? tracker->ThreadCount() : 0;
}
}  // namespace cominittracker_testing

CThreadComInitStack& ComInitForCurrentThread(const char* /*file*/, int /*line*/) {
  CComInitTracker* tracker = g_tracker.load(std::memory_order_acquire);
  return tracker != nullptr ? tracker->StackForCurrentThread() : FallbackStack();
}

namespace {
// The process's tracker, built right after the profiler client.
__attribute__((init_priority(QV_STATIC_ORDER_COM_INIT_TRACKER)))
CComInitTracker g_comInitTracker(CComInitTracker::Scope::Process);
}  // namespace
