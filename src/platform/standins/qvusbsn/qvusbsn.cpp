// Stand-in device-status library: answers the serial-number query as the
// test scripted it (by default the text "SN-STANDIN" into the caller's
// block) and keeps each query for the test.  Plain static data only, so that
// the library really unloads at its last FreeLibrary and the next load
// starts with the default script.
#include "platform/standins/qvusbsn/qvusbsn_standin.h"

#define QV_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kMaxCalls = 8;
StatusQueryCall g_calls[kMaxCalls];
int g_callCount = 0;
StatusAnswerMode g_mode = StatusAnswerMode::kText;
WCHAR g_text[kStatusTextUnits] = u"SN-STANDIN";
WCHAR g_ownBlock[kStatusTextUnits];

// Copies at most units - 1 units and a terminator.
void CopyText(WCHAR* dest, size_t units, const WCHAR* src) {
  size_t i = 0;
  if (src != nullptr)
    for (; i + 1 < units && src[i] != 0; ++i) dest[i] = src[i];
  if (units > 0) dest[i] = 0;
}

void Record(const WCHAR* query, DWORD reserved, BOOL ews, WCHAR** answer, DWORD bytes) {
  if (g_callCount >= kMaxCalls) return;
  StatusQueryCall& c = g_calls[g_callCount++];
  CopyText(c.query, kStatusTextUnits, query);
  c.reserved = reserved;
  c.ewsAddress = ews;
  c.answerBytes = bytes;
  c.answerPointerGiven = answer != nullptr;
}

}  // namespace

QV_STANDIN_EXPORT BOOL GetSerialNumber(const WCHAR* query, DWORD reserved, BOOL ews, WCHAR** answer,
                                       DWORD bytes) {
  Record(query, reserved, ews, answer, bytes);
  if (answer == nullptr) return FALSE;
  const size_t units = bytes / sizeof(WCHAR);
  switch (g_mode) {
    case StatusAnswerMode::kText:
      if (*answer != nullptr) CopyText(*answer, units, g_text);
      return TRUE;
    case StatusAnswerMode::kFillBlock:
      if (*answer != nullptr)
        for (size_t i = 0; i < units; ++i) (*answer)[i] = u'9';
      return TRUE;
    case StatusAnswerMode::kOwnBlock:
      CopyText(g_ownBlock, kStatusTextUnits, g_text);
      *answer = g_ownBlock;
      return TRUE;
    case StatusAnswerMode::kNullPointer:
      *answer = nullptr;
      return TRUE;
    case StatusAnswerMode::kDecline:
      if (*answer != nullptr) CopyText(*answer, units, g_text);
      return FALSE;
  }
  return FALSE;
}

QV_STANDIN_EXPORT void StandinScriptAnswer(StatusAnswerMode mode, const WCHAR* text) {
  g_mode = mode;
  CopyText(g_text, kStatusTextUnits, text);
}

QV_STANDIN_EXPORT int StandinQueryCount() { return g_callCount; }

QV_STANDIN_EXPORT BOOL StandinQueryAt(int index, StatusQueryCall* call) {
  if (call == nullptr || index < 0 || index >= g_callCount) return FALSE;
  *call = g_calls[index];
  return TRUE;
}
