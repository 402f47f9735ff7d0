/*
 * Resets the state that the profiler client, loader and spooler share across tests, both before
 * and after each test, so that none sees another's setup. A test chooses the process image and
 * installs a library variant, lets the client run, then reads the recorded calls through the
 * library's own exports.
 */
#include "tests/support/profilerscene.h"

#include "platform/loader/libloader.h"
#include "platform/loader/loader_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "shared/trace/profilerclient_testing.h"

namespace testsupport {

void ProfilerScene::SetUp() {
  trace_testing::ResetProfilerClient();
  loader_testing::Reset();
  spooler_testing::Reset();
  spooler_testing::SetPrinterDriverDirectory(kDriverFolder);
}

void ProfilerScene::TearDown() {
  trace_testing::ResetProfilerClient();
  loader_testing::Reset();
  spooler_testing::Reset();
}

void ProfilerScene::InSpooler() { loader_testing::SetProcessImagePath(kSpoolerImage); }

void ProfilerScene::InApplication() { loader_testing::SetProcessImagePath(kApplicationImage); }

// A second call for the same folder replaces the variant there, since PlaceFile overwrites.
void ProfilerScene::Install(const char* variant, const std::u16string& windowsFolder) {
  root_.PlaceFile(StandinPath("qvprofiler", variant, "qvprofiler.so"),
                  windowsFolder + u"\\qvprofiler.so");
}

std::vector<ProfilerEvent> ProfilerScene::Events() {
  std::vector<ProfilerEvent> events;
  // GetModuleHandleW finds only a module that is already loaded, so asking for events does not
  // load the library itself.
  HMODULE library = GetModuleHandleW(u"QVProfiler.dll");
  if (library == nullptr) return events;
  auto count = GetProcAddressAs<PFN_ProfilerEventCount>(library, kProfilerEventCountExport);
  auto at = GetProcAddressAs<PFN_ProfilerEventAt>(library, kProfilerEventAtExport);
  if (count == nullptr || at == nullptr) return events;
  for (int i = 0; i < count(); ++i) {
    ProfilerEvent e{};
    if (at(i, &e)) events.push_back(e);
  }
  return events;
}

// Takes a new snapshot through Events() on each call and keeps the recorded order.
std::vector<ProfilerEvent> ProfilerScene::EventsOf(ProfilerCall call) {
  std::vector<ProfilerEvent> matching;
  for (const ProfilerEvent& e : Events())
    if (e.call == call) matching.push_back(e);
  return matching;
}

}  // namespace testsupport
