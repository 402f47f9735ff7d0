// Stand-in event component: BDisplayDialog shows nothing; it keeps each
// record with its flag and module, and answers what the test scripted (0 by
// default: the caller releases the library).  Built without the dialog
// export as the "nodialog" variant.  Plain static data only, so that the
// library really unloads at its last FreeLibrary and the next load starts
// empty.
#include "platform/standins/qvkev507/qvkev507_standin.h"

#define QV_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kMaxCalls = 8;
EventDialogCall g_calls[kMaxCalls];
int g_callCount = 0;
DWORD g_answer = 0;

}  // namespace

#if !defined(QVKEV_NO_DIALOG)
QV_STANDIN_EXPORT DWORD BDisplayDialog(EventDialogRecordBytes record, DWORD flag, HMODULE module) {
  if (g_callCount < kMaxCalls) g_calls[g_callCount++] = EventDialogCall{record, flag, module};
  return g_answer;
}
#endif

QV_STANDIN_EXPORT void StandinSetDialogAnswer(DWORD answer) { g_answer = answer; }

QV_STANDIN_EXPORT int StandinDialogCallCount() { return g_callCount; }

QV_STANDIN_EXPORT BOOL StandinDialogCallAt(int index, EventDialogCall* call) {
  if (call == nullptr || index < 0 || index >= g_callCount) return FALSE;
  *call = g_calls[index];
  return TRUE;
}
