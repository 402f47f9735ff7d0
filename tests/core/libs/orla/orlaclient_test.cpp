/*
 * Drives the usage-reporting client against a fake COM runtime and a fake collector, then compares
 * the log of collector calls and the per-thread COM counters with what one document's end should
 * leave behind. Client work runs on its own thread, so the counters start from zero and no
 * apartment carries over between cases. The fixture registers the collector class and, at the end,
 * checks that no collector object or BSTR is left. A client joins an apartment in CreateCollector,
 * sends through Send and leaves the apartment in its destructor, so balance is checked after the
 * client is gone.
 */
#include "core/libs/orla/orlaclient.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/com/com_testing.h"
#include "platform/com/combase.h"
#include "platform/com/oleauto.h"
#include "platform/usagecollector/usagecollector_testing.h"
#include "shared/strings/velkoexception.h"

namespace {

using usagecollector_testing::CallLog;
using Log = std::vector<std::string>;

// Each case runs on a fresh thread, which starts in no apartment.
void OnFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

// The calling thread made `calls` initialisations, each balanced, and is in
// no apartment.
void ExpectBalanced(unsigned calls) {
  // The state belongs to the calling thread, so this has to run inside the OnFreshThread body. The
  // counters accumulate over the thread's life: after two documents `calls` is 2.
  const com_testing::ThreadState state = com_testing::CurrentThreadState();
  EXPECT_EQ(state.initializeCalls, calls);
  EXPECT_EQ(state.uninitializeCalls, calls);
  EXPECT_EQ(state.depth, 0u);
}

class OrlaClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com_testing::Reset();
    usagecollector_testing::Reset();
    usagecollector_testing::RegisterUsageCollectorClass();
    // Taken after the class is registered, so TearDown compares only with strings that were
    // already alive before the test body ran.
    liveStrings_ = oleauto_testing::LiveStringCount();
  }
  void TearDown() override {
    // The leak checks come before the resets, so they read the state that the test body left.
    EXPECT_EQ(usagecollector_testing::LiveObjectCount(), 0);
    EXPECT_EQ(oleauto_testing::LiveStringCount(), liveStrings_);
    com_testing::Reset();
    usagecollector_testing::Reset();
  }

 private:
  long liveStrings_ = 0;
};

// One document's end as the end-of-document hook drives the client.
BOOL EndDocument(const CVelkoString& appName, const CVelkoString& model,
                 const CVelkoString& serialNumber, LONG count) {
  // The client dies when this function returns, which is why callers can check the apartment
  // balance right after the call.
  std::unique_ptr<COrlaClient> client(new COrlaClient);
  const BOOL created = client->CreateCollector();
  // A refused collector skips the setters and Send, but the client is still destroyed and gives
  // back the apartment it joined.
  if (created) {
    client->SetAppName(appName);
    client->SetModel(model);
    client->SetSerialNumber(serialNumber);
    client->SetCount(count);
    EXPECT_EQ(client->Send(), TRUE);
  }
  return created;
}

struct RecordCase {
  const char* label;
  const char16_t* appName;
  const char* model;
  const char* serialNumber;
  LONG count;
  // Expected calls in order, each written as the slot number followed by its arguments in
  // parentheses.
  Log log;
};

class OrlaRecordTest : public OrlaClientTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(OrlaRecordTest, WritesItemsInSlotOrder) {
  const RecordCase& c = GetParam();
  // Capturing by reference works because OnFreshThread joins the thread before it returns. The
  // shared call log is read after that join.
  OnFreshThread([&] {
    EXPECT_EQ(EndDocument(c.appName, c.model, c.serialNumber, c.count), TRUE);
    ExpectBalanced(1);
  });
  EXPECT_EQ(CallLog(), c.log);
  EXPECT_EQ(com_testing::CreateCount(CLSID_QVUsageCollector), 1u);
}

// Slot 7 takes serial number and model joined by '#', serial first: "S1" and "QV Mono 30" give
// "S1#QV Mono 30". Empty texts are replaced by 9999999999, UnknownModel and UnknownAppName, while
// the count goes through as it is, 0 and -1 included. The accented letter U+00E9 is logged as the
// two UTF-8 bytes C3 A9.
INSTANTIATE_TEST_SUITE_P(
    Fields, OrlaRecordTest,
    ::testing::Values(
        RecordCase{"AllGiven", u"WINWORD", "QV Office 5200", "X7K2044918", 3,
                   {"7(0, X7K2044918#QV Office 5200)", "10(2, WINWORD)", "11(1, 3)", "9(0)",
                    "8()"}},
        RecordCase{"EmptySerialAndModel", u"Notepad", "", "", 1,
                   {"7(0, 9999999999#UnknownModel)", "10(2, Notepad)", "11(1, 1)", "9(0)",
                    "8()"}},
        RecordCase{"EmptyAppName", u"", "QV Mono 30", "S1", 0,
                   {"7(0, S1#QV Mono 30)", "10(2, UnknownAppName)", "11(1, 0)", "9(0)",
                    "8()"}},
        RecordCase{"EverythingEmpty", u"", "", "", -1,
                   {"7(0, 9999999999#UnknownModel)", "10(2, UnknownAppName)", "11(1, -1)",
                    "9(0)", "8()"}},
        RecordCase{"WideAppName", u"Caf\u00e9 Print", "M", "1", 2147483647,
                   {"7(0, 1#M)", "10(2, Caf\xc3\xa9 Print)", "11(1, 2147483647)", "9(0)",
                    "8()"}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.label); });

TEST_F(OrlaClientTest, UnregisteredClassSendsNothingAndBalancesCom) {
  // Undoes the registration from SetUp, so creation fails because the class is unknown.
  com_testing::UnregisterClass(CLSID_QVUsageCollector);
  OnFreshThread([] {
    {
      COrlaClient client;
      EXPECT_EQ(client.CreateCollector(), FALSE);
      // A caller that sends anyway reaches no collector.
      EXPECT_EQ(client.Send(), TRUE);
      // The failed creation keeps the apartment: the depth stays 1 until the destructor runs at
      // the closing brace.
      EXPECT_EQ(com_testing::CurrentThreadState().depth, 1u);
    }
    ExpectBalanced(1);
  });
  EXPECT_EQ(CallLog(), Log{});
}

TEST_F(OrlaClientTest, RefusedCreationSendsNothingAndBalancesCom) {
  // Here the class is registered and creation itself answers with an error, yet the client must
  // clean up in the same way.
  usagecollector_testing::SetCreateResult(E_ACCESSDENIED);
  OnFreshThread([] {
    EXPECT_EQ(EndDocument(u"App", "Model", "Serial", 1), FALSE);
    ExpectBalanced(1);
  });
  EXPECT_EQ(CallLog(), Log{});
}

TEST_F(OrlaClientTest, MultithreadedThreadGetsNoCollectorAndNoUninitialize) {
  OnFreshThread([] {
    // The thread is already multithreaded, so the client's own initialisation is refused. A
    // refused initialisation must not be paired with CoUninitialize, or the caller would lose its
    // apartment; hence depth 1 and no uninitialize call.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(EndDocument(u"App", "Model", "Serial", 1), FALSE);
    const com_testing::ThreadState state = com_testing::CurrentThreadState();
    EXPECT_EQ(state.apartment, com_testing::Apartment::MultiThreaded);
    EXPECT_EQ(state.depth, 1u);
    EXPECT_EQ(state.uninitializeCalls, 0u);
    CoUninitialize();
  });
  EXPECT_EQ(com_testing::CreateCount(CLSID_QVUsageCollector), 0u);
  EXPECT_EQ(CallLog(), Log{});
}

TEST_F(OrlaClientTest, TwoDocumentsOnOneThreadEachInitialiseOnce) {
  OnFreshThread([] {
    EXPECT_EQ(EndDocument(u"First", "M", "1", 1), TRUE);
    ExpectBalanced(1);
    EXPECT_EQ(EndDocument(u"Second", "M", "1", 2), TRUE);
    ExpectBalanced(2);
  });
  EXPECT_EQ(CallLog(), (Log{"7(0, 1#M)", "10(2, First)", "11(1, 1)", "9(0)", "8()",
                            "7(0, 1#M)", "10(2, Second)", "11(1, 2)", "9(0)", "8()"}));
  EXPECT_EQ(com_testing::CreateCount(CLSID_QVUsageCollector), 2u);
}

TEST_F(OrlaClientTest, InsideCallersApartmentLeavesItJoined) {
  OnFreshThread([] {
    // Joining the same kind of apartment again succeeds and counts as a second entry, so the
    // client owes exactly one CoUninitialize, and the caller's entry remains as depth 1.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(EndDocument(u"App", "M", "1", 1), TRUE);
    const com_testing::ThreadState state = com_testing::CurrentThreadState();
    EXPECT_EQ(state.depth, 1u);
    EXPECT_EQ(state.uninitializeCalls, 1u);
    CoUninitialize();
  });
  EXPECT_EQ(CallLog().size(), 5u);
}

// A client deleted without CreateCollector must not leave the caller's
// apartment for it.
TEST_F(OrlaClientTest, DeletedWithoutCreateCollectorTouchesNoApartment) {
  OnFreshThread([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    { COrlaClient client; }
    const com_testing::ThreadState state = com_testing::CurrentThreadState();
    EXPECT_EQ(state.depth, 1u);
    EXPECT_EQ(state.uninitializeCalls, 0u);
    CoUninitialize();
  });
}

TEST_F(OrlaClientTest, SecondCreateCollectorDoesNotInitialiseAgain) {
  OnFreshThread([] {
    {
      COrlaClient client;
      EXPECT_EQ(client.CreateCollector(), TRUE);
      EXPECT_EQ(client.CreateCollector(), TRUE);
      // The second call reports success from what the first one set up; the creation count of 1
      // below shows that the collector is reused too.
      EXPECT_EQ(com_testing::CurrentThreadState().initializeCalls, 1u);
    }
    ExpectBalanced(1);
  });
  EXPECT_EQ(com_testing::CreateCount(CLSID_QVUsageCollector), 1u);
}

// The collector raises at the application name; the exception must leave
// Send as it was raised, with the client's texts and collector freed.
void RaiseAtAppName(int slot) {
  // Slot 10 is the second call Send makes, so slot 7 has already gone through. The fake logs a
  // call before it runs the hook, which is why slot 10 still appears in the expected log.
  if (slot == 10) throw CVelkoException(1234);
}

TEST_F(OrlaClientTest, ExceptionLeavesSendUnchangedAndTextsAreFreed) {
  usagecollector_testing::SetCallHook(RaiseAtAppName);
  OnFreshThread([] {
    {
      COrlaClient client;
      ASSERT_EQ(client.CreateCollector(), TRUE);
      client.SetAppName("App");
      try {
        client.Send();
        ADD_FAILURE() << "Send did not raise";
      } catch (const CVelkoException& e) {
        EXPECT_EQ(e.GetErrorCode(), 1234u);
      }
    }
    ExpectBalanced(1);
  });
  // Serial number and model were never set, and slot 7 shows a bare '#': the substitutes appear
  // when a setter is given an empty text, not when it is skipped. Slots 11, 9 and 8 are missing
  // because the exception ended Send.
  EXPECT_EQ(CallLog(), (Log{"7(0, #)", "10(2, App)"}));
}

}  // namespace
