/*
 * Checks how tracing finds, binds and releases QVProfiler.dll. A test sets up the process as the
 * spooler or an application, installs a library variant in a chosen folder and traces; the
 * recorded events and the loader's counters then show what happened. Binding waits for the first
 * trace or Load() and its outcome is kept, so folders, image path and injected failures must be in
 * place before that call. A test that binds again in the same process calls
 * trace_testing::ResetProfilerClient() first.
 */
#include "shared/trace/profilerclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/loader/libloader.h"
#include "platform/loader/loader_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "shared/trace/profilerclient_testing.h"
#include "shared/trace/trace.h"
#include "tests/support/profilerscene.h"

namespace {

using testsupport::ProfilerScene;

// The handle lookup takes no reference, so asking does not disturb the reference counts that tests
// compare. An empty result means the library is not loaded.
std::u16string LoadedLibraryPath() {
  WCHAR path[1024] = {};
  HMODULE library = GetModuleHandleW(u"QVProfiler.dll");
  if (library == nullptr) return {};
  GetModuleFileNameW(library, path, 1024);
  return path;
}

// Counts tries, failed ones included: a library missing from the folder tried gives one attempt
// and no load.
unsigned LoadAttempts() { return loader_testing::Stats(u"QVProfiler.dll").loadAttempts; }

using ClientTest = ProfilerScene;

TEST_F(ClientTest, InsideTheSpoolerTheLibraryBesideThisModuleIsUsed) {
  InSpooler();
  Install("logging", testsupport::kSpoolerFolder);
  Install("declining", testsupport::kDriverFolder3);  // not looked at
  TraceLog("hello");
  EXPECT_EQ(LoadedLibraryPath(), u"C:\\Windows\\System32\\QVProfiler.dll");
  const std::vector<ProfilerEvent> events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].call, ProfilerCall::UseLogger);
  // This module is linked into the test program: the process image.
  EXPECT_EQ(events[1].call, ProfilerCall::AttachLogger);
  EXPECT_EQ(events[1].module, GetModuleHandleW(nullptr));
  EXPECT_EQ(events[2].call, ProfilerCall::LogTrace);
  EXPECT_STREQ(events[2].text, "hello");
}

// The parameter is the driver directory as the spooler reports it, with and without a closing
// backslash; both must lead to the same path in subfolder 3.
class DriverFolderTest : public ProfilerScene,
                         public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(DriverFolderTest, InAnApplicationTheLibraryInTheDriverFoldersThreeIsUsed) {
  InApplication();
  spooler_testing::SetPrinterDriverDirectory(GetParam());
  Install("logging", testsupport::kDriverFolder3);
  Install("declining", testsupport::kApplicationFolder);  // where a bare name would look
  TraceLog("line");
  EXPECT_EQ(LoadedLibraryPath(), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVProfiler.dll");
  ASSERT_EQ(EventsOf(ProfilerCall::LogTrace).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Folders, DriverFolderTest,
                         ::testing::Values(u"C:\\Windows\\System32\\spool\\drivers\\x64",
                                           u"C:\\Windows\\System32\\spool\\drivers\\x64\\"));

TEST_F(ClientTest, InAnApplicationWithoutTheDriverFolderNothingIsLoaded) {
  InApplication();
  Install("logging", testsupport::kDriverFolder3);
  // Set before the first trace, since the folder is asked for while binding. With no folder there
  // is no path to try, hence zero attempts rather than one failed attempt.
  spooler_testing::InjectFailure(spooler_testing::Failure(
      spooler_testing::Call::kGetPrinterDriverDirectory, ERROR_ACCESS_DENIED));
  TraceLog("line");
  EXPECT_EQ(GetModuleHandleW(u"QVProfiler.dll"), nullptr);
  EXPECT_EQ(LoadAttempts(), 0u);
}

TEST_F(ClientTest, NeverLoadedByABareName) {
  InApplication();
  // Only beside the application, where a search by bare name would find it.
  Install("logging", testsupport::kApplicationFolder);
  TraceLog("line");
  EXPECT_EQ(GetModuleHandleW(u"QVProfiler.dll"), nullptr);
  EXPECT_EQ(LoadAttempts(), 1u);  // the one try in the driver folder
  EXPECT_EQ(loader_testing::Stats(u"QVProfiler.dll").loads, 0u);
}

TEST_F(ClientTest, WithoutTheLibraryTracingCostsOneAttemptPerProcess) {
  InApplication();
  // Taken before the first trace, so the comparison below also covers whatever the failed binding
  // allocated.
  const size_t blocks = kernel_testing::LiveGlobalBlocks();
  TraceLog("one");
  TraceLogF("two %d", 2);
  // Zero is the handle given when no library is bound; ending such a scope must do nothing either.
  EXPECT_EQ(TraceScopeBegin("scope"), 0u);
  TraceScopeEnd(0, "scope");
  { CTraceScope scope("CThing::Do()", __FILE__, __LINE__); }
  CProfilerClient* client = CProfilerClient::Current();
  ASSERT_NE(client, nullptr);
  EXPECT_FALSE(client->Load());
  EXPECT_EQ(LoadAttempts(), 1u);
  EXPECT_EQ(kernel_testing::LiveGlobalBlocks(), blocks);
  // A library installed later is not picked up.
  Install("logging", testsupport::kDriverFolder3);
  TraceLog("three");
  EXPECT_EQ(LoadAttempts(), 1u);
  EXPECT_EQ(GetModuleHandleW(u"QVProfiler.dll"), nullptr);
}

TEST_F(ClientTest, ALibraryAlreadyLoadedIsTakenWithAReferenceOfItsOwn) {
  InApplication();
  Install("logging", u"C:\\Elsewhere");
  // A folder that neither the spooler nor the application rule leads to, so the client can find
  // this library only by its being loaded already.
  HMODULE mine = LoadLibraryW(u"C:\\Elsewhere\\QVProfiler.dll");
  ASSERT_NE(mine, nullptr);
  TraceLog("taken");
  EXPECT_EQ(EventsOf(ProfilerCall::LogTrace).size(), 1u);
  EXPECT_EQ(LoadAttempts(), 1u);  // only the test's own load
  // One reference is the test's and one the client's, so either can let go without unloading the
  // library under the other.
  EXPECT_EQ(loader_testing::Stats(u"QVProfiler.dll").references, 2u);
  // Released by the client: this module is detached, the test's reference stays.
  trace_testing::ResetProfilerClient();
  EXPECT_EQ(loader_testing::Stats(u"QVProfiler.dll").references, 1u);
  const std::vector<ProfilerEvent> detached = EventsOf(ProfilerCall::DetachLogger);
  ASSERT_EQ(detached.size(), 1u);
  EXPECT_EQ(detached[0].module, GetModuleHandleW(nullptr));
  EXPECT_TRUE(FreeLibrary(mine));
}

TEST_F(ClientTest, ADecliningLibraryIsAskedOnceAndStaysLoaded) {
  InSpooler();
  Install("declining", testsupport::kSpoolerFolder);
  TraceLog("one");
  { CTraceScope scope("CThing::Do()", __FILE__, __LINE__); }
  TraceLog("two");
  const std::vector<ProfilerEvent> events = Events();
  // Two lines and a scope yield one question: the refusal is remembered, and nothing is attached
  // or logged.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].call, ProfilerCall::UseLogger);
  EXPECT_EQ(loader_testing::Stats(u"QVProfiler.dll").references, 1u);
}

TEST_F(ClientTest, ALibraryMissingAnEntryPointIsNotUsed) {
  InSpooler();
  Install("noscopeend", testsupport::kSpoolerFolder);
  TraceLog("one");
  { CTraceScope scope("CThing::Do()", __FILE__, __LINE__); }
  const std::vector<ProfilerEvent> events = Events();
  ASSERT_EQ(events.size(), 1u);  // asked to log, never attached nor called
  EXPECT_EQ(events[0].call, ProfilerCall::UseLogger);
  // Load() reports failure although the library was found and answered: binding needs the full set
  // of entry points.
  EXPECT_FALSE(CProfilerClient::Current()->Load());
}

TEST_F(ClientTest, PresentAbsentAndDecliningInOneProcess) {
  InSpooler();
  Install("logging", testsupport::kSpoolerFolder);
  EXPECT_TRUE(CProfilerClient::Current()->Load());
  // Without this reset the first answer would stand, and the variant installed next would not be
  // tried.
  trace_testing::ResetProfilerClient();
  EXPECT_EQ(GetModuleHandleW(u"QVProfiler.dll"), nullptr);  // the client's reference was the last

  Install("declining", testsupport::kSpoolerFolder);
  EXPECT_FALSE(CProfilerClient::Current()->Load());
  trace_testing::ResetProfilerClient();

  std::remove(root_.Host(u"C:\\Windows\\System32\\qvprofiler.so").c_str());
  EXPECT_FALSE(CProfilerClient::Current()->Load());
  EXPECT_EQ(LoadAttempts(), 3u);
}

TEST_F(ClientTest, BindsOnceWhenThreadsTraceFirstTogether) {
  InSpooler();
  Install("logging", testsupport::kSpoolerFolder);
  // Holds the threads back until all eight exist, so that their first traces compete for the
  // binding.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      TraceLog("first");
    });
  go.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(EventsOf(ProfilerCall::UseLogger).size(), 1u);
  EXPECT_EQ(EventsOf(ProfilerCall::AttachLogger).size(), 1u);
  // Threads that lose the race must wait for the binding rather than drop their line: one bind,
  // eight lines.
  EXPECT_EQ(EventsOf(ProfilerCall::LogTrace).size(), 8u);
  EXPECT_EQ(LoadAttempts(), 1u);
}

TEST_F(ClientTest, OwnModuleFileName) {
  loader_testing::SetProcessImagePath(u"C:\\Program Files\\App\\app.exe");
  // TRUE asks for the whole path, FALSE for the part after the last backslash. Each result is a
  // global block that the caller frees.
  WCHAR* full = GetOwnModuleFileName(TRUE);
  WCHAR* name = GetOwnModuleFileName(FALSE);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(full), u"C:\\Program Files\\App\\app.exe");
  EXPECT_EQ(std::u16string(name), u"app.exe");
  GlobalFree(full);
  GlobalFree(name);

  // Without a folder the name is the whole path.
  loader_testing::SetProcessImagePath(u"app.exe");
  name = GetOwnModuleFileName(FALSE);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"app.exe");
  GlobalFree(name);

  // Without GetModuleHandleExW the process image stands in.
  loader_testing::SetProcessImagePath(u"C:\\Program Files\\App\\app.exe");
  // Registers kernel32.dll again with an empty export list, so looking up the function fails.
  loader_testing::RegisterModule(u"kernel32.dll", {});
  full = GetOwnModuleFileName(TRUE);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(std::u16string(full), u"C:\\Program Files\\App\\app.exe");
  GlobalFree(full);
}

TEST_F(ClientTest, OwnModuleFileNameThatDoesNotFitIsNotAnswered) {
  // 3 + 509 = 512 characters would need 513 with the terminator; 3 + 508 = 511 just fill 512.
  loader_testing::SetProcessImagePath(u"C:\\" + std::u16string(509, u'a'));  // 512 characters
  EXPECT_EQ(GetOwnModuleFileName(TRUE), nullptr);
  loader_testing::SetProcessImagePath(u"C:\\" + std::u16string(508, u'a'));  // 511: fits
  WCHAR* full = GetOwnModuleFileName(TRUE);
  ASSERT_NE(full, nullptr);
  GlobalFree(full);
  // The path still fits here, so the null answer comes from the failed allocation alone.
  kernel_testing::FailGlobalAllocs(1);
  EXPECT_EQ(GetOwnModuleFileName(TRUE), nullptr);
  kernel_testing::FailGlobalAllocs(0);
}

TEST_F(ClientTest, InsideTheSpoolerACutOwnPathLoadsNothing) {
  // The spooler's image, but a path too long to read whole as this module's.
  std::u16string folder = u"C:";
  for (int i = 0; i < 5; ++i) folder += u"\\" + std::u16string(99, u'f');  // 502 characters
  // 502 + 12 = 514 characters, over the 511 that can be read. The library does lie in that folder,
  // so only the cut path keeps it from being tried.
  loader_testing::SetProcessImagePath(folder + u"\\spoolsv.exe");
  Install("logging", folder);
  TraceLog("line");
  EXPECT_EQ(GetModuleHandleW(u"QVProfiler.dll"), nullptr);
  EXPECT_EQ(LoadAttempts(), 0u);
}

}  // namespace
