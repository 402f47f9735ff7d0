// Stand-in profiler and trace library: agrees to log (unless built to
// decline), hands out scope handles counting up from 0x100, and records every
// call in a fixed table that tests read through two extra exports.  Plain
// static data only, so that the library really unloads at its last
// FreeLibrary and the next load starts empty.
#include <atomic>
#include <cstring>

#include "platform/standins/qvprofiler/qvprofiler_standin.h"

#define QV_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kMaxEvents = 256;
ProfilerEvent g_events[kMaxEvents];
int g_eventCount = 0;
DWORD g_nextScope = 0x100;
// Calls may come from several threads at once.
std::atomic_flag g_recordLock = ATOMIC_FLAG_INIT;

class RecordLock {
 public:
  RecordLock() {
    while (g_recordLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~RecordLock() { g_recordLock.clear(std::memory_order_release); }
};

void Record(ProfilerCall call, const char* text, DWORD scope, HMODULE module) {
  RecordLock lock;
  if (g_eventCount >= kMaxEvents) return;
  ProfilerEvent& e = g_events[g_eventCount++];
  e.call = call;
  e.scope = scope;
  e.module = module;
  e.text[0] = 0;
  if (text != nullptr) {
    std::strncpy(e.text, text, sizeof e.text - 1);
    e.text[sizeof e.text - 1] = 0;
  }
}

}  // namespace

QV_STANDIN_EXPORT BOOL UseLogger() {
  Record(ProfilerCall::UseLogger, nullptr, 0, nullptr);
#if defined(QVPROFILER_DECLINE)
  return FALSE;
#else
  return TRUE;
#endif
}

QV_STANDIN_EXPORT void LogTrace(const char* text) {
  Record(ProfilerCall::LogTrace, text, 0, nullptr);
}

QV_STANDIN_EXPORT DWORD ProfileScopeBegin(const char* text) {
  DWORD scope = 0;
  {
    RecordLock lock;
    scope = g_nextScope++;
  }
  Record(ProfilerCall::ProfileScopeBegin, text, scope, nullptr);
  return scope;
}

#if !defined(QVPROFILER_NO_SCOPE_END)
QV_STANDIN_EXPORT void ProfileScopeEnd(DWORD scope, const char* text) {
  Record(ProfilerCall::ProfileScopeEnd, text, scope, nullptr);
}
#endif

QV_STANDIN_EXPORT BOOL AttachLogger(HMODULE module) {
  Record(ProfilerCall::AttachLogger, nullptr, 0, module);
  return TRUE;
}

QV_STANDIN_EXPORT void DetachLogger(HMODULE module) {
  Record(ProfilerCall::DetachLogger, nullptr, 0, module);
}

QV_STANDIN_EXPORT int StandinEventCount() {
  RecordLock lock;
  return g_eventCount;
}

QV_STANDIN_EXPORT BOOL StandinEventAt(int index, ProfilerEvent* event) {
  RecordLock lock;
  if (event == nullptr || index < 0 || index >= g_eventCount) return FALSE;
  *event = g_events[index];
  return TRUE;
}
