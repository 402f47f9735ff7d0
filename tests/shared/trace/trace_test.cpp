/*
 * Checks what reaches the bound library from CTraceScope, TraceScopeBegin and TraceScopeEnd,
 * TraceLog and TraceLogF. The tests run traces and read the recorded events back for text, order
 * and scope handle. Scopes sit in blocks of their own because the end event is sent by the
 * destructor, which must have run before the events are read. Global block counts and injected
 * allocation failures show that a scope returns the memory it takes.
 */
#include "shared/trace/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/kernel_testing.h"
#include "platform/loader/loader_testing.h"
#include "tests/support/profilerscene.h"

namespace {

// Scopes and one-line traces with the logging library bound (inside the
// spooler, beside this module).
class TraceTest : public testsupport::ProfilerScene {
 protected:
  // Installs but does not trace, so a test's first trace does the binding and a test can still
  // observe that none took place.
  void SetUp() override {
    ProfilerScene::SetUp();
    InSpooler();
    Install("logging", testsupport::kSpoolerFolder);
  }
};

TEST_F(TraceTest, ScopeSendsItsTextAndHandleAtBeginAndEnd) {
  // Read before anything is bound, so the later count includes the one block the client keeps.
  const size_t blocks = kernel_testing::LiveGlobalBlocks();
  { CTraceScope scope("CDevice::Enable(1)", __FILE__, __LINE__); }
  const std::vector<ProfilerEvent> begins = EventsOf(ProfilerCall::ProfileScopeBegin);
  const std::vector<ProfilerEvent> ends = EventsOf(ProfilerCall::ProfileScopeEnd);
  ASSERT_EQ(begins.size(), 1u);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_STREQ(begins[0].text, "CDevice::Enable(1)");
  EXPECT_STREQ(ends[0].text, "CDevice::Enable(1)");
  EXPECT_EQ(ends[0].scope, begins[0].scope);
  // The client's own file name stays with it; the scope gave back all it took.
  EXPECT_EQ(kernel_testing::LiveGlobalBlocks(), blocks + 1);
}

TEST_F(TraceTest, NestedScopesCloseInnermostFirst) {
  {
    CTraceScope outer("Outer::Run()", __FILE__, __LINE__);
    CTraceScope inner("Inner::Run()", __FILE__, __LINE__);
  }
  std::vector<ProfilerEvent> scopes;
  // One list of both kinds keeps begins and ends in their relative order, which two EventsOf calls
  // would lose.
  for (const ProfilerEvent& e : Events())
    if (e.call == ProfilerCall::ProfileScopeBegin || e.call == ProfilerCall::ProfileScopeEnd)
      scopes.push_back(e);
  ASSERT_EQ(scopes.size(), 4u);
  EXPECT_STREQ(scopes[0].text, "Outer::Run()");
  EXPECT_STREQ(scopes[1].text, "Inner::Run()");
  EXPECT_EQ(scopes[2].call, ProfilerCall::ProfileScopeEnd);
  EXPECT_EQ(scopes[2].scope, scopes[1].scope);
  EXPECT_EQ(scopes[3].scope, scopes[0].scope);
  EXPECT_NE(scopes[0].scope, scopes[1].scope);
}

TEST_F(TraceTest, FormattedScopeText) {
  {
    // File and line first select the formatting constructor. %X keeps the low 32 bits of the
    // pointer, 0x5A5A12345678 giving 12345678, and %S turns U+00E9 into the byte E9.
    CTraceScope scope(__FILE__, __LINE__, "PrinterHelper::GetPrinterPort(%X) for (%S)",
                      reinterpret_cast<void*>(0x5A5A12345678ull), u"Printer \u00E9");
  }
  const std::vector<ProfilerEvent> begins = EventsOf(ProfilerCall::ProfileScopeBegin);
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_STREQ(begins[0].text, "PrinterHelper::GetPrinterPort(12345678) for (Printer \xE9)");
}

TEST_F(TraceTest, FormattedScopeTextIsCutAt999) {
  const std::string longText(1200, 'x');
  { CTraceScope scope(__FILE__, __LINE__, "%s", longText.c_str()); }
  const std::vector<ProfilerEvent> ends = EventsOf(ProfilerCall::ProfileScopeEnd);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(std::string(ends[0].text), std::string(999, 'x'));
}

TEST_F(TraceTest, ScopeTextGivenWholeIsTakenUnchanged) {
  // Longer than the 999 characters a formatted text may have, so passing through the formatter
  // would show as a cut.
  const std::string longText(1010, 'y');
  { CTraceScope scope(longText.c_str(), __FILE__, __LINE__); }
  const std::vector<ProfilerEvent> begins = EventsOf(ProfilerCall::ProfileScopeBegin);
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_EQ(std::string(begins[0].text), longText);
}

TEST_F(TraceTest, ScopeWithoutTextCallsNothing) {
  {
    CTraceScope empty("", __FILE__, __LINE__);
    CTraceScope missing(nullptr, __FILE__, __LINE__);
    // The format is not empty but its result is, so the decision has to follow the formatting.
    CTraceScope formattedEmpty(__FILE__, __LINE__, "%s", "");
  }
  // Not even the binding: nothing asked for the library.
  EXPECT_EQ(loader_testing::Stats(u"QVProfiler.dll").loadAttempts, 0u);
  TraceLog("now");
  EXPECT_TRUE(EventsOf(ProfilerCall::ProfileScopeBegin).empty());
  EXPECT_TRUE(EventsOf(ProfilerCall::ProfileScopeEnd).empty());
}

TEST_F(TraceTest, ScopeWhoseRecordCannotBeHadIsNotTraced) {
  // Binding allocates a block itself and would otherwise use up the failure meant for the scope.
  TraceLog("bind first");
  const size_t blocks = kernel_testing::LiveGlobalBlocks();
  kernel_testing::FailGlobalAllocs(1);  // the record
  { CTraceScope scope("A::B()", __FILE__, __LINE__); }
  // Lets one allocation succeed and fails the next, so the record already obtained has to be given
  // back.
  kernel_testing::FailGlobalAllocs(1, 1);  // the text copy
  { CTraceScope scope("A::C()", __FILE__, __LINE__); }
  kernel_testing::FailGlobalAllocs(0);
  EXPECT_TRUE(EventsOf(ProfilerCall::ProfileScopeBegin).empty());
  EXPECT_TRUE(EventsOf(ProfilerCall::ProfileScopeEnd).empty());
  EXPECT_EQ(kernel_testing::LiveGlobalBlocks(), blocks);
}

TEST_F(TraceTest, OneLineTraceIsFormattedAndCutAt511) {
  TraceLogF("Using port name (%S) for handle (%X)", u"LPT1:", 0x2Au);
  const std::string longText(600, 'z');
  TraceLogF("%s", longText.c_str());
  const std::vector<ProfilerEvent> lines = EventsOf(ProfilerCall::LogTrace);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_STREQ(lines[0].text, "Using port name (LPT1:) for handle (2A)");
  EXPECT_EQ(std::string(lines[1].text), std::string(511, 'z'));
}

TEST_F(TraceTest, ScopeHandlesAreTheLibrarysOwn) {
  const DWORD first = TraceScopeBegin("X::Y()");
  const DWORD second = TraceScopeBegin("X::Z()");
  // Zero is what TraceScopeBegin gives when no library is bound, so a live handle must differ from
  // it.
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  TraceScopeEnd(second, "X::Z()");
  TraceScopeEnd(first, "X::Y()");
  const std::vector<ProfilerEvent> ends = EventsOf(ProfilerCall::ProfileScopeEnd);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].scope, second);
  EXPECT_EQ(ends[1].scope, first);
}

}  // namespace
