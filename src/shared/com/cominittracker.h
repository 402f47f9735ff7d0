// The process-wide tracker of COM initialisations: one record per thread.
//
// Every COM initialisation of the system goes through the calling thread's
// record, taken from ComInitForCurrentThread, and is paired within the same
// operation with one Uninitialize on that record:
//
//   ComInitForCurrentThread(__FILE__, __LINE__).Initialize();
//   ... COM work ...
//   ComInitForCurrentThread(__FILE__, __LINE__).Uninitialize();
//
// A thread keeps its record until the thread ends (or the module unloads),
// so a host whose threads come and go holds one record per live thread, not
// one per thread that ever called.  Records come from global memory, not
// from the allocation entry points: they are the tracker's own bookkeeping,
// never a block that the plug-in's code left allocated.  A thread whose
// record cannot be made uses a fixed record of its own that needs no
// allocation (it answers E_OUTOFMEMORY and leaves COM as it was); it keeps
// using it until everything recorded there is balanced.
#pragma once

#include <pthread.h>

#include "platform/base/windef.h"
#include "platform/kernel/threading.h"
#include "shared/com/threadcominitstack.h"

class CComInitTracker {
 public:
  // The module's tracker publishes itself as the process's tracker; others
  // (tests) stay private.
  enum class Scope { Process, Private };
  explicit CComInitTracker(Scope scope);
  // Clears the process's tracker first; deletes every thread's record
  // (entries still recorded are dropped without CoUninitialize).  The
  // threads that used the tracker are out of it by then.
  virtual ~CComInitTracker();
  CComInitTracker(const CComInitTracker&) = delete;
  CComInitTracker& operator=(const CComInitTracker&) = delete;

  // The calling thread's record, never NULL.
  CThreadComInitStack& StackForCurrentThread();

  // The thread's record, its entry made when missing; NULL when it cannot
  // be made.  The record is taken while the table is locked: the table
  // moves when it grows, the records do not.
  CThreadComInitStack* FindOrAddThread(DWORD threadId);

  // Removes the thread's entry and destroys its record (entries still
  // recorded are dropped without CoUninitialize).  Runs on its own when a
  // thread that took its record from StackForCurrentThread ends.
  void ForgetThread(DWORD threadId);

  // Threads that hold a record now.
  UINT ThreadCount();

  static constexpr UINT kGrowThreads = 32;

 protected:
  // Sets up the lock that guards the thread table; FALSE when it cannot be
  // had (the tracker then makes no entries).
  virtual BOOL CreateLock();

 private:
  struct ThreadEntry {
    DWORD threadId;
    CThreadComInitStack* stack;  // owned, GlobalAlloc'd
  };

  static CThreadComInitStack* MakeRecord();
  static void DestroyRecord(CThreadComInitStack* record);
  // Makes sure ThreadEnded runs for the calling thread when it ends.
  void WatchThreadEnd();
  static void ThreadEnded(void* tracker);

  CRITICAL_SECTION* m_lock = nullptr;  // GlobalAlloc'd
  volatile LONG m_useCount = 0;
  UINT m_threadCount = 0;
  ThreadEntry* m_threads = nullptr;  // GlobalAlloc'd
  UINT m_threadCapacity = 0;
  // Holds this tracker for each thread that took a record, so that the
  // thread's end is seen.
  pthread_key_t m_threadEnd{};
  bool m_watchesThreadEnds = false;
  Scope m_scope;
};

// The calling thread's record in the process's tracker, never NULL; the
// file and line name the caller for debugging.
CThreadComInitStack& ComInitForCurrentThread(const char* file, int line);
