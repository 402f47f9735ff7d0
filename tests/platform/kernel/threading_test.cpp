/*
 * Checks that thread ids are stable within a thread and distinct between threads, and that a
 * critical section is recursive yet exclusive.
 */
#include "platform/kernel/threading.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sysinfo/sysinfo.h"

namespace {

TEST(Threading, ThreadIdsDifferBetweenThreads) {
  const DWORD mine = GetCurrentThreadId();
  EXPECT_EQ(GetCurrentThreadId(), mine);
  // Starting from this thread's id means the test fails if the new thread never writes its own.
  DWORD other = mine;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, mine);
  EXPECT_NE(other, 0u);
}

TEST(Threading, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION section{};
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);  // the owner may enter again
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);

  long counter = 0;
  auto work = [&] {
    // The read and the write are separate steps, so without the lock threads could overwrite each
    // other's increments and the total would fall short of 3 * 20000.
    for (int i = 0; i < 20000; ++i) {
      EnterCriticalSection(&section);
      long v = counter;
      counter = v + 1;
      LeaveCriticalSection(&section);
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 60000);
  DeleteCriticalSection(&section);
}

}  // namespace
