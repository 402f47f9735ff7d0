/*
 * Hands each thread the record on which its COM initialisations are kept. ComInitForCurrentThread
 * asks the published tracker, which looks the thread id up in a table guarded by its lock and adds
 * an entry when there is none. When no tracker is published or no entry can be made, the thread
 * gets its own fixed fallback record. The tracker publishes itself in its constructor and
 * withdraws in its destructor, so calls outside its lifetime land on the fallback.
 */
#include "shared/com/cominittracker.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/base/kernel.h"
#include "platform/kernel/globalmem.h"
#include "platform/sysinfo/sysinfo.h"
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
  CreateLock();
  // Published last and with release order, so a thread that loads the pointer with acquire also
  // sees the lock already set up.
  if (m_scope == Scope::Process) g_tracker.store(this, std::memory_order_release);
}

CComInitTracker::~CComInitTracker() {
  if (m_scope == Scope::Process) {
    CComInitTracker* self = this;
    // Clears the pointer only while it still names this tracker; another one published since then
    // stays.
    g_tracker.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  }
  for (UINT i = m_threadCount; i > 0; --i) delete m_threads[i - 1].stack;
  GlobalFree(m_threads);
  m_threads = nullptr;
  m_threadCount = m_threadCapacity = 0;
  if (m_lock != nullptr) {
    DeleteCriticalSection(m_lock);
    GlobalFree(m_lock);
    m_lock = nullptr;
  }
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
    // The limit keeps capacity * sizeof(ThreadEntry) within 32 bits. Capacity goes 0, 32, 64 and
    // so on, and a failed allocation leaves the old table in use.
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
    CThreadComInitStack* made = room ? new (std::nothrow) CThreadComInitStack : nullptr;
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

CThreadComInitStack& CComInitTracker::StackForCurrentThread() {
  CThreadComInitStack& fallback = FallbackStack();
  // Both halves of a pair must meet the same record. Were Initialize counted on the fallback and
  // Uninitialize sent to a table record made since, that record would be empty and answer FALSE
  // while the fallback's count stayed up.
  if (fallback.Depth() > 0) return fallback;
  CThreadComInitStack* stack = FindOrAddThread(GetCurrentThreadId());
  return stack != nullptr ? *stack : fallback;
}

CThreadComInitStack& ComInitForCurrentThread(const char* /*file*/, int /*line*/) {
  CComInitTracker* tracker = g_tracker.load(std::memory_order_acquire);
  return tracker != nullptr ? tracker->StackForCurrentThread() : FallbackStack();
}

namespace {
// The process's tracker, built right after the profiler client.
__attribute__((init_priority(QV_STATIC_ORDER_COM_INIT_TRACKER)))
CComInitTracker g_comInitTracker(CComInitTracker::Scope::Process);
}  // namespace
