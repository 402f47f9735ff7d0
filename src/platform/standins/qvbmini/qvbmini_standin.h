// What the stand-in mini-installer library answers and receives, for the
// tests that script it through GetProcAddress while they hold it loaded.
#pragma once

#include "platform/base/windef.h"

// The library's exports: (printer handle, 0, 1).  InitializeMiniInstaller
// answers 0 or 1 when the mini-installer runs.
using PFN_InitializeMiniInstaller = int (*)(HANDLE printer, DWORD reserved, DWORD mode);
using PFN_KillMiniInstaller = int (*)(HANDLE printer, DWORD reserved, DWORD mode);
constexpr char kInitializeMiniInstallerExport[] = "InitializeMiniInstaller";
constexpr char kKillMiniInstallerExport[] = "KillMiniInstaller";

enum class MiniInstallerCallKind : int { kInitialize = 1, kKill = 2 };

// One call of an export.
struct MiniInstallerCall {
  MiniInstallerCallKind kind;
  HANDLE printer;
  DWORD reserved;
  DWORD mode;
};

// Exports for tests: the answer of the next InitializeMiniInstaller calls
// (0 by default) and the calls received since the library was loaded.
using PFN_MiniInstallerSetAnswer = void (*)(int answer);
using PFN_MiniInstallerCallCount = int (*)();
using PFN_MiniInstallerCallAt = BOOL (*)(int index, MiniInstallerCall* call);
constexpr char kMiniInstallerSetAnswerExport[] = "StandinSetInitializeAnswer";
constexpr char kMiniInstallerCallCountExport[] = "StandinMiniInstallerCallCount";
constexpr char kMiniInstallerCallAtExport[] = "StandinMiniInstallerCallAt";
