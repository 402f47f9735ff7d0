/*
 * Checks the record that pairs COM initialisations with uninitialisations on one thread.
 * Initialising pushes the result that COM gave, and Uninitialize takes off the newest entry,
 * calling COM only if that entry was a success. An initialisation that cannot be stored is undone
 * at once and merely counted, so that the caller's later Uninitialize has something to consume.
 * The simulated COM's per-thread depth and call count show what really reached the apartment.
 */
#include "shared/com/threadcominitstack.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/com/com_testing.h"
#include "platform/com/combase.h"
#include "platform/kernel/kernel_testing.h"

namespace {

using com_testing::Apartment;

// Each test runs on a fresh thread, which starts in no apartment.
void OnFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

unsigned Depth() { return com_testing::CurrentThreadState().depth; }
unsigned UninitializeCalls() { return com_testing::CurrentThreadState().uninitializeCalls; }

// The first three go through the record; the Outer ones call COM directly and leave the record
// unaware of them.
enum class Op { Sta, Mta, Uninit, OuterMta, OuterUninit };

struct SequenceCase {
  const char* label;
  std::vector<Op> ops;
  std::vector<HRESULT> answers;  // of the record's initialisations
  std::vector<BOOL> balanced;    // of the record's Uninitialize calls
  // Counts the whole thread, so an OuterUninit step is included.
  unsigned coUninitializeCalls;
  unsigned depth;  // of the thread's apartment at the end
};

class StackSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(StackSequenceTest, BalancesOnlyWhatSucceeded) {
  const SequenceCase& c = GetParam();
  OnFreshThread([&] {
    CThreadComInitStack record;
    std::vector<HRESULT> answers;
    std::vector<BOOL> balanced;
    for (Op op : c.ops) {
      switch (op) {
        case Op::Sta:
          answers.push_back(record.Initialize());
          break;
        case Op::Mta:
          answers.push_back(record.InitializeEx(nullptr, COINIT_MULTITHREADED));
          break;
        case Op::Uninit:
          balanced.push_back(record.Uninitialize());
          break;
        case Op::OuterMta:  // someone else's initialisation on the thread
          CoInitializeEx(nullptr, COINIT_MULTITHREADED);
          break;
        case Op::OuterUninit:
          CoUninitialize();
          break;
      }
    }
    EXPECT_EQ(answers, c.answers) << c.label;
    EXPECT_EQ(balanced, c.balanced) << c.label;
    // Read before the loop below, which releases what the sequence left open and would add to the
    // count.
    EXPECT_EQ(UninitializeCalls(), c.coUninitializeCalls) << c.label;
    EXPECT_EQ(Depth(), c.depth) << c.label;
    while (Depth() > 0) CoUninitialize();
  });
}

// In the last sequence the results are S_OK, RPC_E_CHANGED_MODE and S_FALSE. The first
// Uninitialize takes off S_FALSE and calls COM, the second takes off the failure without a call,
// the third takes off S_OK and calls COM, and the fourth finds nothing and answers FALSE: two
// calls in all.
INSTANTIATE_TEST_SUITE_P(
    Sequences, StackSequenceTest,
    ::testing::Values(SequenceCase{"two successes, newest first",
                                   {Op::Sta, Op::Sta, Op::Uninit, Op::Uninit},
                                   {S_OK, S_FALSE},
                                   {TRUE, TRUE},
                                   2,
                                   0},
                      SequenceCase{"changed mode is popped without a call",
                                   {Op::OuterMta, Op::Sta, Op::Uninit, Op::OuterUninit},
                                   {RPC_E_CHANGED_MODE},
                                   {TRUE},
                                   1,
                                   0},
                      SequenceCase{"joins the outer apartment and leaves only its own share",
                                   {Op::OuterMta, Op::Mta, Op::Uninit},
                                   {S_FALSE},
                                   {TRUE},
                                   1,
                                   1},
                      SequenceCase{"nothing recorded", {Op::Uninit}, {}, {FALSE}, 0, 0},
                      SequenceCase{"a failure between successes",
                                   {Op::Sta, Op::Mta, Op::Sta, Op::Uninit, Op::Uninit, Op::Uninit,
                                    Op::Uninit},
                                   {S_OK, RPC_E_CHANGED_MODE, S_FALSE},
                                   {TRUE, TRUE, TRUE, FALSE},
                                   2,
                                   0}));

TEST(ThreadComInitStack, GrowsAtThe65thInitialisationAndKeepsEarlierOnes) {
  OnFreshThread([] {
    CThreadComInitStack record;
    // The first gives S_OK and the later ones S_FALSE; SUCCEEDED accepts both.
    for (int i = 0; i < 63; ++i) ASSERT_TRUE(SUCCEEDED(record.Initialize()));
    // The 64th fits in the first 64 items: the failure armed here is left
    // for the 65th, which needs a larger array.
    kernel_testing::FailGlobalAllocs(1);
    EXPECT_EQ(record.Initialize(), S_FALSE);
    EXPECT_EQ(Depth(), 64u);
    // Could not be recorded: undone at once.
    EXPECT_EQ(record.Initialize(), E_OUTOFMEMORY);
    EXPECT_EQ(Depth(), 64u);
    EXPECT_EQ(UninitializeCalls(), 1u);
    // The record counts 65 although the apartment is at 64, because the initialisation that was
    // undone still awaits its Uninitialize.
    EXPECT_EQ(record.Depth(), 65u);
    EXPECT_TRUE(record.Uninitialize());  // consumed without a call
    EXPECT_EQ(UninitializeCalls(), 1u);

    EXPECT_EQ(record.Initialize(), S_FALSE);  // grows to 128 this time
    for (int i = 0; i < 65; ++i) EXPECT_TRUE(record.Uninitialize());
    EXPECT_EQ(Depth(), 0u);
    // One call from the immediate undo plus 65 from the loop.
    EXPECT_EQ(UninitializeCalls(), 66u);
    EXPECT_FALSE(record.Uninitialize());
  });
}

TEST(ThreadComInitStack, AnOuterInitialisationIsNeverBalancedBySomeoneElse) {
  OnFreshThread([] {
    CThreadComInitStack record;
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(SUCCEEDED(record.Initialize()));
    kernel_testing::FailGlobalAllocs(1);
    EXPECT_EQ(record.Initialize(), E_OUTOFMEMORY);
    // Memory is back, but a newer entry must not sit above the one that
    // did not fit: counted and undone the same way.
    EXPECT_EQ(record.Initialize(), E_OUTOFMEMORY);
    EXPECT_EQ(Depth(), 64u);
    const unsigned calls = UninitializeCalls();
    // The two entries that did not fit are newest, so they go first and make no COM call. The
    // third Uninitialize reaches a stored success and lowers the depth to 63.
    EXPECT_TRUE(record.Uninitialize());
    EXPECT_TRUE(record.Uninitialize());
    EXPECT_EQ(UninitializeCalls(), calls);
    EXPECT_EQ(Depth(), 64u);  // the outer 64 are still held
    EXPECT_TRUE(record.Uninitialize());
    EXPECT_EQ(Depth(), 63u);
    while (record.Uninitialize()) {
    }
    EXPECT_EQ(Depth(), 0u);
  });
}

TEST(ThreadComInitStack, FixedRecordUndoesAndCountsEveryInitialisation) {
  OnFreshThread([] {
    CThreadComInitStack record(CThreadComInitStack::Growth::Fixed);
    // A fixed record has no room for entries, so a direct Push is refused. The depth of 1 below
    // comes from Initialize alone: the refused Push is not counted.
    EXPECT_FALSE(record.Push(0, S_OK));
    EXPECT_EQ(record.Initialize(), E_OUTOFMEMORY);
    EXPECT_EQ(Depth(), 0u);
    EXPECT_EQ(record.Depth(), 1u);
    // A failure keeps its own answer and needs no undo.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // COM already refused this one because the thread is in the multi-threaded apartment, and that
    // answer is passed on instead of E_OUTOFMEMORY.
    EXPECT_EQ(record.Initialize(), RPC_E_CHANGED_MODE);
    const unsigned calls = UninitializeCalls();
    // Both attempts were counted, so two calls answer TRUE and the third FALSE, and none of them
    // reaches COM.
    EXPECT_TRUE(record.Uninitialize());
    EXPECT_TRUE(record.Uninitialize());
    EXPECT_FALSE(record.Uninitialize());
    EXPECT_EQ(UninitializeCalls(), calls);
    CoUninitialize();
  });
}

TEST(ThreadComInitStack, DestroyedRecordLeavesItsEntriesAlone) {
  OnFreshThread([] {
    {
      CThreadComInitStack record;
      EXPECT_EQ(record.Initialize(), S_OK);
    }
    // Destroying the record does not uninitialise: the apartment is still held, and the test has
    // to release it.
    EXPECT_EQ(Depth(), 1u);
    EXPECT_EQ(UninitializeCalls(), 0u);
    CoUninitialize();
  });
}

}  // namespace
