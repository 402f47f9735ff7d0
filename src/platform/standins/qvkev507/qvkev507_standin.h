// What the stand-in event component receives through BDisplayDialog, for the
// tests that read it through GetProcAddress while the library is loaded.
//
// The component sees the 1,576-byte dialog record as bytes: it only keeps
// them for the tests, which lay the plug-in's own record over them.
#pragma once

#include "platform/base/windef.h"

constexpr size_t kEventDialogRecordBytes = 1576;

// The record as it travels by value.
struct EventDialogRecordBytes {
  BYTE bytes[kEventDialogRecordBytes];
};
static_assert(sizeof(EventDialogRecordBytes) == 1576);

// One BDisplayDialog call.
struct EventDialogCall {
  EventDialogRecordBytes record;
  DWORD flag;
  HMODULE module;
};

// The component's dialog export.
using PFN_EventBDisplayDialog = DWORD (*)(EventDialogRecordBytes record, DWORD flag,
                                          HMODULE module);
constexpr char kEventDialogExport[] = "BDisplayDialog";

// Exports for tests besides the component's own entry point.
using PFN_EventSetDialogAnswer = void (*)(DWORD answer);
using PFN_EventDialogCallCount = int (*)();
using PFN_EventDialogCallAt = BOOL (*)(int index, EventDialogCall* call);
constexpr char kEventSetDialogAnswerExport[] = "StandinSetDialogAnswer";
constexpr char kEventDialogCallCountExport[] = "StandinDialogCallCount";
constexpr char kEventDialogCallAtExport[] = "StandinDialogCallAt";
