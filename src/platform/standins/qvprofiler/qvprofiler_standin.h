// What the stand-in profiler library records, for the tests that read it
// through GetProcAddress while the library is loaded.
#pragma once

#include "platform/base/windef.h"

enum class ProfilerCall : int {
  UseLogger = 1,
  LogTrace,
  ProfileScopeBegin,
  ProfileScopeEnd,
  AttachLogger,
  DetachLogger,
};

struct ProfilerEvent {
  ProfilerCall call;
  DWORD scope;      // handle answered by ProfileScopeBegin / passed to ProfileScopeEnd
  HMODULE module;   // AttachLogger / DetachLogger
  char text[1024];  // LogTrace / scope texts, cut to fit
};

// Exports for tests besides the library's own entry points.
using PFN_ProfilerEventCount = int (*)();
using PFN_ProfilerEventAt = BOOL (*)(int index, ProfilerEvent* event);
constexpr char kProfilerEventCountExport[] = "StandinEventCount";
constexpr char kProfilerEventAtExport[] = "StandinEventAt";
