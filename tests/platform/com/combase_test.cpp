/*
 * Checks the COM apartment calls and CoCreateInstance through the HRESULTs they return and the
 * counters that com_testing keeps. Apartment state belongs to a thread, so the COM calls run on
 * threads started for the test and joined before it goes on. The apartment cases are a table of
 * join and leave sequences with the state expected at the end. The creation cases register a
 * factory function under a class id, create from it inside an apartment, and read the creation
 * count back on the test's own thread.
 */
#include "platform/com/combase.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/com/com_testing.h"

namespace {

using com_testing::Apartment;

// Each case runs on a fresh thread, which starts in no apartment.
void OnFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

// Sta and Mta each add one answer when they run; Uninit adds none, so a row has fewer answers than
// ops when it leaves.
enum class Op { Sta, Mta, Uninit };

struct ApartmentCase {
  const char* label;
  std::vector<Op> ops;
  std::vector<HRESULT> answers;  // of the initialisations, in order
  Apartment apartment;           // afterwards
  // Joins not yet left: S_OK and S_FALSE each add one, a refused join adds none.
  unsigned depth;
  // Leaves made while the thread had no join to undo.
  unsigned unbalanced;
};

class ApartmentTest : public ::testing::TestWithParam<ApartmentCase> {};

// Runs the ops in order on one thread. In the row Mta, Sta, Uninit the second join is refused and
// depth stays at 1, so the single leave brings it to 0 and the apartment to None.
TEST_P(ApartmentTest, AnswersAndCounts) {
  const ApartmentCase& c = GetParam();
  OnFreshThread([&] {
    std::vector<HRESULT> answers;
    for (Op op : c.ops) {
      if (op == Op::Sta) answers.push_back(CoInitialize(nullptr));
      if (op == Op::Mta) answers.push_back(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
      if (op == Op::Uninit) CoUninitialize();
    }
    EXPECT_EQ(answers, c.answers) << c.label;
    // The state is taken before the loop below undoes the remaining joins; without that loop the
    // thread would end with its apartment still counted.
    const com_testing::ThreadState s = com_testing::CurrentThreadState();
    EXPECT_EQ(s.apartment, c.apartment) << c.label;
    EXPECT_EQ(s.depth, c.depth) << c.label;
    EXPECT_EQ(s.unbalancedUninitializeCalls, c.unbalanced) << c.label;
    while (com_testing::CurrentThreadState().depth > 0) CoUninitialize();
  });
}

INSTANTIATE_TEST_SUITE_P(Sequences, ApartmentTest,
                         ::testing::Values(
                             ApartmentCase{
                                 "first joins", {Op::Sta}, {S_OK}, Apartment::SingleThreaded, 1, 0},
                             ApartmentCase{"same model again",
                                           {Op::Mta, Op::Mta},
                                           {S_OK, S_FALSE},
                                           Apartment::MultiThreaded,
                                           2,
                                           0},
                             ApartmentCase{"other model refused and not counted",
                                           {Op::Mta, Op::Sta, Op::Uninit},
                                           {S_OK, RPC_E_CHANGED_MODE},
                                           Apartment::None,
                                           0,
                                           0},
                             ApartmentCase{"each success needs its own leave",
                                           {Op::Sta, Op::Sta, Op::Uninit},
                                           {S_OK, S_FALSE},
                                           Apartment::SingleThreaded,
                                           1,
                                           0},
                             ApartmentCase{"leave without join does nothing",
                                           {Op::Uninit, Op::Sta},
                                           {S_OK},
                                           Apartment::SingleThreaded,
                                           1,
                                           1},
                             ApartmentCase{"join again after the last leave",
                                           {Op::Sta, Op::Uninit, Op::Mta},
                                           {S_OK, S_OK},
                                           Apartment::MultiThreaded,
                                           1,
                                           0}));

TEST(Apartments, InvalidArguments) {
  OnFreshThread([] {
    // Its address serves as a reserved pointer that is not null, which must be refused.
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(nullptr, 0x8), E_INVALIDARG);
    // The refused calls must not have joined the thread to an apartment.
    EXPECT_EQ(com_testing::CurrentThreadState().apartment, Apartment::None);
  });
}

TEST(Apartments, ThreadsHaveApartmentsOfTheirOwn) {
  // The count covers the whole process, so the test compares against its starting value instead of
  // zero.
  const unsigned liveBefore = com_testing::CurrentProcessState().liveApartments;
  HRESULT sta = E_FAIL, mta = E_FAIL;
  // Each thread writes its own variable, and both are read after the joins, so no lock is needed.
  std::thread a([&] { sta = CoInitialize(nullptr); });
  std::thread b([&] { mta = CoInitializeEx(nullptr, COINIT_MULTITHREADED); });
  a.join();
  b.join();
  // S_OK twice, not S_FALSE or RPC_E_CHANGED_MODE, shows that one thread's model does not bind the
  // other.
  EXPECT_EQ(sta, S_OK);
  EXPECT_EQ(mta, S_OK);
  // Both threads ended without leaving: their apartments are still counted.
  EXPECT_EQ(com_testing::CurrentProcessState().liveApartments, liveBefore + 2);
}

// {6C1E5B0A-0D3E-4C7A-9A51-3F0B2C9D8E71}
constexpr CLSID kSampleClass = {
    0x6C1E5B0A, 0x0D3E, 0x4C7A, {0x9A, 0x51, 0x3F, 0x0B, 0x2C, 0x9D, 0x8E, 0x71}};
// Stands in for a COM object by its address alone. It has no IUnknown behind it, so the tests must
// not call Release on the pointer they get.
int g_object = 0;

HRESULT CreateSample(IUnknown* outer, REFIID, void** ppv) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  *ppv = &g_object;
  return S_OK;
}

// Writes the out pointer and then fails, so a CoCreateInstance that passed the factory's pointer
// through unchanged would be caught.
HRESULT CreateFailing(IUnknown*, REFIID, void** ppv) {
  *ppv = &g_object;  // a careless factory: the caller must still see NULL
  return E_OUTOFMEMORY;
}

class CreateInstanceTest : public ::testing::Test {
 protected:
  // Classes registered on the test's thread are found from other threads, so the table is shared
  // and is reset on both sides of each test.
  void SetUp() override { com_testing::Reset(); }
  void TearDown() override { com_testing::Reset(); }
};

TEST_F(CreateInstanceTest, CreatesFromTheClassTable) {
  com_testing::RegisterClass(kSampleClass, CreateSample);
  OnFreshThread([] {
    // A start value other than null proves that the failing call itself writes null.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kSampleClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoCreateInstance(kSampleClass, nullptr, CLSCTX_SERVER, IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, &g_object);
    // The pointer still holds &g_object from the success before, so the null check that follows
    // shows that this failure clears it.
    EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(kSampleClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr),
              E_INVALIDARG);
    CoUninitialize();
  });
  // Of the three calls for this class, one had no apartment and one had no out pointer; just the
  // successful one is counted.
  EXPECT_EQ(com_testing::CreateCount(kSampleClass), 1u);
}

TEST_F(CreateInstanceTest, FailureOfTheClassLeavesNoObject) {
  com_testing::RegisterClass(kSampleClass, CreateFailing);
  OnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kSampleClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    CoUninitialize();
  });
  // A factory that returns a failure does not raise the count.
  EXPECT_EQ(com_testing::CreateCount(kSampleClass), 0u);
  com_testing::UnregisterClass(kSampleClass);
  // A new thread starts without an apartment, so it must join first; otherwise the answer would be
  // CO_E_NOTINITIALIZED and say nothing about the class table.
  OnFreshThread([] {
    CoInitialize(nullptr);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kSampleClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
  });
}

}  // namespace
