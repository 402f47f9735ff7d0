// What the stand-in device-status library answers and receives, for the
// tests that script it through GetProcAddress while they hold it loaded.
#pragma once

#include "platform/base/windef.h"

// The query export: (query text, reserved 0, web-server address flag,
// address of the caller's answer pointer, bytes of the answer block).
// Non-zero when it produced an answer.
using PFN_StatusQuery = BOOL (*)(const WCHAR* query, DWORD reserved, BOOL ewsAddress,
                                 WCHAR** answer, DWORD answerBytes);
constexpr char kStatusQueryExport[] = "GetSerialNumber";

// How the library answers the next queries.
enum class StatusAnswerMode : int {
  kText = 0,     // the scripted text into the caller's block, bounded by its size; TRUE
  kFillBlock,    // every unit of the caller's block non-zero, no terminator; TRUE
  kOwnBlock,     // the scripted text in a block of its own, whose address replaces
                 // the caller's pointer; TRUE
  kNullPointer,  // the caller's pointer replaced by NULL; TRUE
  kDecline,      // the scripted text into the caller's block, but FALSE
};

constexpr size_t kStatusTextUnits = 256;

// One query as the library received it.
struct StatusQueryCall {
  WCHAR query[kStatusTextUnits];  // cut to fit
  DWORD reserved;
  BOOL ewsAddress;
  DWORD answerBytes;
  BOOL answerPointerGiven;  // the address of the answer pointer was not NULL
};

using PFN_StatusScript = void (*)(StatusAnswerMode mode, const WCHAR* text);
using PFN_StatusCallCount = int (*)();
using PFN_StatusCallAt = BOOL (*)(int index, StatusQueryCall* call);
constexpr char kStatusScriptExport[] = "StandinScriptAnswer";
constexpr char kStatusCallCountExport[] = "StandinQueryCount";
constexpr char kStatusCallAtExport[] = "StandinQueryAt";
