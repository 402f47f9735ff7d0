// Stand-in mini-installer library: starts and stops nothing; it keeps each
// call and answers InitializeMiniInstaller as the test scripted (0 by
// default).  Built without KillMiniInstaller as the "nokill" variant.
// Plain static data only, so that the library really unloads at its last
// FreeLibrary and the next load starts empty.
#include "platform/standins/qvbmini/qvbmini_standin.h"

#define QV_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kMaxCalls = 8;
MiniInstallerCall g_calls[kMaxCalls];
int g_callCount = 0;
int g_answer = 0;

void Record(MiniInstallerCallKind kind, HANDLE printer, DWORD reserved, DWORD mode) {
  if (g_callCount < kMaxCalls)
    g_calls[g_callCount++] = MiniInstallerCall{kind, printer, reserved, mode};
}

}  // namespace

QV_STANDIN_EXPORT int InitializeMiniInstaller(HANDLE printer, DWORD reserved, DWORD mode) {
  Record(MiniInstallerCallKind::kInitialize, printer, reserved, mode);
  return g_answer;
}

#if !defined(QVBMINI_NO_KILL)
QV_STANDIN_EXPORT int KillMiniInstaller(HANDLE printer, DWORD reserved, DWORD mode) {
  Record(MiniInstallerCallKind::kKill, printer, reserved, mode);
  return 0;
}
#endif

QV_STANDIN_EXPORT void StandinSetInitializeAnswer(int answer) { g_answer = answer; }

QV_STANDIN_EXPORT int StandinMiniInstallerCallCount() { return g_callCount; }

QV_STANDIN_EXPORT BOOL StandinMiniInstallerCallAt(int index, MiniInstallerCall* call) {
  if (call == nullptr || index < 0 || index >= g_callCount) return FALSE;
  *call = g_calls[index];
  return TRUE;
}
