/*
 * Checks that the tracker keeps a separate stack of COM initialisations for each thread and stays
 * in step with what COM itself counts. Some tests use the process-wide tracker through
 * ComInitForCurrentThread, others a private CComInitTracker whose lifetime they control. Work that
 * initialises COM runs on threads made for the test, so the main thread's state is left alone. A
 * thread's record goes when the thread ends, so tests that count or compare live records hold
 * their threads at barriers. kernel_testing makes allocations fail and counts the blocks still
 * alive.
 */
#include "shared/com/cominittracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/com/com_testing.h"
#include "platform/com/combase.h"
#include "platform/kernel/kernel_testing.h"
#include "shared/com/cominittracker_testing.h"

namespace {

using com_testing::Apartment;

// Because of the join, body may capture locals by reference, and the thread's record is already
// dropped when this returns.
void OnFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

// This is COM's own count for the thread, not the tracker's, so the two can be checked against
// each other.
unsigned Depth() { return com_testing::CurrentThreadState().depth; }

TEST(ComInitTracker, EachThreadHasARecordOfItsOwn) {
  CThreadComInitStack* first = &ComInitForCurrentThread(__FILE__, __LINE__);
  EXPECT_EQ(&ComInitForCurrentThread(__FILE__, __LINE__), first);
  CThreadComInitStack* other = nullptr;
  OnFreshThread([&] { other = &ComInitForCurrentThread(__FILE__, __LINE__); });
  // Only the address is compared; the other thread has ended, so its record must not be used any
  // more.
  EXPECT_NE(other, first);
  EXPECT_EQ(&ComInitForCurrentThread(__FILE__, __LINE__), first);
}

TEST(ComInitTracker, ManyThreadsAtOnce) {
  // More threads than the table's first 32 entries, all alive together so
  // that no thread id is reused.
  constexpr int kThreads = 40;
  std::barrier start(kThreads);
  std::barrier done(kThreads);
  // The vector has its full size from the start and each thread writes only its own slot, so no
  // lock is needed.
  std::vector<CThreadComInitStack*> records(kThreads, nullptr);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Releasing all threads together makes them compete to add their records.
      start.arrive_and_wait();
      CThreadComInitStack& record = ComInitForCurrentThread(__FILE__, __LINE__);
      records[t] = &record;
      // Odd threads join the multi-threaded apartment, even ones a
      // single-threaded one; each then asks for the other model once.
      const bool mta = (t % 2) != 0;
      const DWORD model = mta ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
      const DWORD other = mta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
      for (int round = 0; round < 50; ++round) {
        HRESULT a = ComInitForCurrentThread(__FILE__, __LINE__).InitializeEx(nullptr, model);
        HRESULT b = ComInitForCurrentThread(__FILE__, __LINE__).InitializeEx(nullptr, other);
        // Initialize asks for the single-threaded model. An odd thread therefore gets
        // RPC_E_CHANGED_MODE here, and an even one S_FALSE for a repeated request.
        HRESULT c = ComInitForCurrentThread(__FILE__, __LINE__).Initialize();
        if (a != S_OK || b != RPC_E_CHANGED_MODE || c != (mta ? RPC_E_CHANGED_MODE : S_FALSE))
          ++failures;
        // A refused initialisation is recorded too, so each round needs three calls to
        // Uninitialize, although fewer of them reach COM.
        for (int i = 0; i < 3; ++i)
          if (!ComInitForCurrentThread(__FILE__, __LINE__).Uninitialize()) ++failures;
        if (Depth() != 0) ++failures;
      }
      const com_testing::ThreadState s = com_testing::CurrentThreadState();
      // Only initialisations that COM accepted are passed back to it: one a round for odd threads,
      // 50 in all, and two a round for even ones, 100 in all.
      if (s.unbalancedUninitializeCalls != 0 || s.uninitializeCalls != (mta ? 50u : 100u))
        ++failures;
      if (&ComInitForCurrentThread(__FILE__, __LINE__) != &record) ++failures;
      // With its stack empty, the record refuses a further Uninitialize.
      if (ComInitForCurrentThread(__FILE__, __LINE__).Uninitialize()) ++failures;
      // No thread may end before the others are done, or its record could be dropped and its
      // address used again, and the count of distinct addresses below would fall short.
      done.arrive_and_wait();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(std::set<CThreadComInitStack*>(records.begin(), records.end()).size(),
            static_cast<size_t>(kThreads));
}

TEST(ComInitTracker, ThreadWithoutAnEntryUsesItsFallbackUntilBalanced) {
  CComInitTracker tracker(CComInitTracker::Scope::Private);
  OnFreshThread([&] {
    kernel_testing::FailGlobalAllocs(1);  // the thread table cannot grow
    CThreadComInitStack& fallback = tracker.StackForCurrentThread();
    // The failed call still leaves an entry in the fallback. That is why the matching Uninitialize
    // succeeds below, and why it must not reach COM.
    EXPECT_EQ(fallback.Initialize(), E_OUTOFMEMORY);
    EXPECT_EQ(Depth(), 0u);  // COM left as it was
    // Memory is back, but the thread keeps the record that holds its entry.
    EXPECT_EQ(&tracker.StackForCurrentThread(), &fallback);
    EXPECT_TRUE(tracker.StackForCurrentThread().Uninitialize());
    // The fallback is balanced now, so the thread can move to a record in the table.
    CThreadComInitStack& own = tracker.StackForCurrentThread();
    EXPECT_NE(&own, &fallback);
    EXPECT_EQ(own.Initialize(), S_OK);
    EXPECT_TRUE(tracker.StackForCurrentThread().Uninitialize());
    EXPECT_EQ(Depth(), 0u);
  });
}

TEST(ComInitTracker, WithoutItsLockTheTrackerMakesNoEntries) {
  OnFreshThread([] {
    // The failure has to be armed before the tracker is constructed, so that it hits the
    // allocation for the lock.
    kernel_testing::FailGlobalAllocs(1);
    CComInitTracker tracker(CComInitTracker::Scope::Private);
    EXPECT_EQ(tracker.FindOrAddThread(1234), nullptr);
    EXPECT_EQ(tracker.StackForCurrentThread().Initialize(), E_OUTOFMEMORY);
    EXPECT_EQ(Depth(), 0u);
    EXPECT_TRUE(tracker.StackForCurrentThread().Uninitialize());
    // The failed Initialize left one entry and the line above used it, so nothing is left to undo.
    EXPECT_FALSE(tracker.StackForCurrentThread().Uninitialize());
  });
}

TEST(ComInitTracker, FindOrAddThreadKeepsEntries) {
  CComInitTracker tracker(CComInitTracker::Scope::Private);
  std::vector<CThreadComInitStack*> stacks;
  // The ids are plain numbers with no threads behind them. Callers hold on to the returned
  // pointers, so a record must keep its address while the table grows.
  for (DWORD id = 1; id <= 70; ++id) {  // grows the table twice
    CThreadComInitStack* stack = tracker.FindOrAddThread(id);
    ASSERT_NE(stack, nullptr);
    stacks.push_back(stack);
  }
  for (DWORD id = 1; id <= 70; ++id) EXPECT_EQ(tracker.FindOrAddThread(id), stacks[id - 1]);
  EXPECT_EQ(std::set<CThreadComInitStack*>(stacks.begin(), stacks.end()).size(), stacks.size());
}

TEST(ComInitTracker, DestroyedTrackerDropsRecordsWithoutUninitializing) {
  OnFreshThread([] {
    {
      CComInitTracker tracker(CComInitTracker::Scope::Private);
      EXPECT_EQ(tracker.StackForCurrentThread().Initialize(), S_OK);
    }
    EXPECT_EQ(Depth(), 1u);
    EXPECT_EQ(com_testing::CurrentThreadState().uninitializeCalls, 0u);
    // The tracker dropped its record without telling COM, so the test has to balance the
    // initialisation itself.
    CoUninitialize();
  });
}

}  // namespace

namespace {

// One job's COM work: a nested pair of initialisations, balanced.
bool OneJob() {
  // S_OK is expected only from the first initialisation on a thread, so the caller must arrive
  // with COM balanced; the nested one asks for the same model and gets S_FALSE.
  const HRESULT outer = ComInitForCurrentThread(__FILE__, __LINE__).Initialize();
  const HRESULT inner =
      ComInitForCurrentThread(__FILE__, __LINE__).InitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool ok = outer == S_OK && inner == S_FALSE &&
                  ComInitForCurrentThread(__FILE__, __LINE__).Uninitialize() &&
                  ComInitForCurrentThread(__FILE__, __LINE__).Uninitialize();
  return ok && Depth() == 0;
}

TEST(ComInitTracker, ThreadsThatComeAndGoLeaveNoRecords) {
  OnFreshThread([] { OneJob(); });  // the thread table exists from here on
  // Both baselines are taken after the warm-up thread, so the table's own allocation is not
  // mistaken for a leak.
  const UINT records = cominittracker_testing::ProcessThreadCount();
  const size_t blocks = kernel_testing::LiveGlobalBlocks();
  // A plain int will do, because each thread is joined before the next one starts.
  int failures = 0;
  for (int t = 0; t < 400; ++t) {
    OnFreshThread([&] {
      if (!OneJob()) ++failures;
      const com_testing::ThreadState s = com_testing::CurrentThreadState();
      // Checked before the extra initialisation below, so the only calls to COM are the two from
      // OneJob.
      if (s.uninitializeCalls != 2 || s.unbalancedUninitializeCalls != 0) ++failures;
      if (cominittracker_testing::ProcessThreadCount() != records + 1) ++failures;
      // Every tenth thread ends with an initialisation still recorded: its
      // record goes all the same, without a CoUninitialize for it.
      if (t % 10 == 0) ComInitForCurrentThread(__FILE__, __LINE__).Initialize();
    });
    ASSERT_EQ(cominittracker_testing::ProcessThreadCount(), records) << "after thread " << t;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(kernel_testing::LiveGlobalBlocks(), blocks) << "records and their items are freed";
}

TEST(ComInitTracker, APoolThreadKeepsItsRecordFromJobToJob) {
  const UINT records = cominittracker_testing::ProcessThreadCount();
  constexpr int kThreads = 4;
  // The main thread takes part in both barriers, hence the extra place.
  std::barrier working(kThreads + 1);
  std::barrier finish(kThreads + 1);
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&] {
      CThreadComInitStack* record = &ComInitForCurrentThread(__FILE__, __LINE__);
      for (int job = 0; job < 100; ++job) {
        if (!OneJob() || &ComInitForCurrentThread(__FILE__, __LINE__) != record) ++failures;
      }
      // 100 jobs with two accepted initialisations each make 200.
      if (com_testing::CurrentThreadState().uninitializeCalls != 200) ++failures;
      working.arrive_and_wait();
      finish.arrive_and_wait();
    });
  }
  // Past this point all pool threads have done their jobs but wait at finish, so their records can
  // be counted while they are alive.
  working.arrive_and_wait();
  EXPECT_EQ(cominittracker_testing::ProcessThreadCount(), records + kThreads);
  finish.arrive_and_wait();
  for (std::thread& t : pool) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(cominittracker_testing::ProcessThreadCount(), records);
}

TEST(ComInitTracker, ForgetThreadKeepsTheOtherEntriesInOrder) {
  CComInitTracker tracker(CComInitTracker::Scope::Private);
  CThreadComInitStack* first = tracker.FindOrAddThread(1);
  CThreadComInitStack* second = tracker.FindOrAddThread(2);
  CThreadComInitStack* third = tracker.FindOrAddThread(3);
  ASSERT_TRUE(first != nullptr && second != nullptr && third != nullptr);
  tracker.ForgetThread(2);
  tracker.ForgetThread(99);  // no such thread
  EXPECT_EQ(tracker.ThreadCount(), 2u);
  EXPECT_EQ(tracker.FindOrAddThread(1), first);
  EXPECT_EQ(tracker.FindOrAddThread(3), third);
  // FindOrAddThread would add a missing id, so an unchanged count shows that 1 and 3 were found
  // and not made anew.
  EXPECT_EQ(tracker.ThreadCount(), 2u);
  EXPECT_NE(tracker.FindOrAddThread(2), nullptr) << "a thread that comes back gets a new record";
  EXPECT_EQ(tracker.ThreadCount(), 3u);
}

TEST(ComInitTracker, AThreadThatOutlivesItsTrackerEndsQuietly) {
  std::barrier taken(2);
  std::barrier gone(2);
  // Declared outside the block so that the thread can outlive the tracker made inside it.
  std::thread late;
  {
    CComInitTracker tracker(CComInitTracker::Scope::Private);
    // The thread captures the tracker by reference and may use it only before it arrives at taken;
    // after that the block can end at any time.
    late = std::thread([&] {
      EXPECT_EQ(tracker.StackForCurrentThread().Initialize(), S_OK);
      taken.arrive_and_wait();
      gone.arrive_and_wait();  // the tracker is destroyed meanwhile
      // Destroying the tracker does not uninitialise COM, so the thread does it for itself.
      CoUninitialize();
    });
    taken.arrive_and_wait();
    EXPECT_EQ(tracker.ThreadCount(), 1u);
  }
  // Arriving only after the block has closed guarantees that the thread ends, and its cleanup
  // runs, when the tracker no longer exists.
  gone.arrive_and_wait();
  late.join();
}

}  // namespace
