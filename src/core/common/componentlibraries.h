// Calls into the driver's component libraries: the dialog of the event
// component and the query of a device-status library.  (The string-resource
// component is loaded by CQVCommon::LoadStringComponent; the dialog is shown
// by CQVCommon::BDisplayComponentDialog.)
//
// A component library is loaded only by a full path that is one of the
// driver's dependent files; a library that is not among them is not loaded,
// and the operation that needs it does nothing.
#pragma once

#include <cstddef>

#include "core/devmode/sideoffsetselection.h"
#include "platform/base/windef.h"
#include "shared/strings/velkostring.h"

constexpr size_t kComponentTextUnits = 256;

// The record that the event component's BDisplayDialog receives by value.
// The caller zero-fills it and fills the side offsets; the dialog call
// fills the three texts and the printer handle.
struct ComponentDialogRecord {
  WCHAR szStringComponent[kComponentTextUnits];  // full path, else the bare file name
  WCHAR szHelpPath[kComponentTextUnits];         // all zero without a help file
  WCHAR szUIComponent[kComponentTextUnits];      // full path, else the bare file name
  SideOffsetSelection sideOffsets;
  DWORD dwPrinter;  // the printer handle, cut to 32 bits
};
static_assert(sizeof(ComponentDialogRecord) == 1576);
static_assert(offsetof(ComponentDialogRecord, szHelpPath) == 512);
static_assert(offsetof(ComponentDialogRecord, szUIComponent) == 1024);
static_assert(offsetof(ComponentDialogRecord, sideOffsets) == 1536);
static_assert(offsetof(ComponentDialogRecord, sideOffsets.bEnabled) == 1560);
static_assert(offsetof(ComponentDialogRecord, sideOffsets.bDialogModal) == 1564);
static_assert(offsetof(ComponentDialogRecord, sideOffsets.dwPageOrder) == 1568);
static_assert(offsetof(ComponentDialogRecord, dwPrinter) == 1572);

// The event component's export "BDisplayDialog".  An answer of 1 means the
// component keeps its library loaded and releases it itself.
using PFN_BDisplayDialog = DWORD (*)(ComponentDialogRecord record, DWORD flag, HMODULE module);
constexpr DWORD kDialogKeepsLibrary = 1;

// The export of a device-status library: (query text, 0, web-server address
// flag, address of the answer pointer, bytes of the answer block); non-zero
// when it produced an answer.
using PFN_StatusComponentQuery = BOOL (*)(const WCHAR* query, DWORD reserved, BOOL ewsAddress,
                                          WCHAR** answer, DWORD answerBytes);
constexpr DWORD kStatusAnswerBytes = 512;

// Asks the device-status library `library` (a file name in the driver
// folder; ".DLL" when it has no extension) through its export `exportName`
// for the printer's text: the query is the printer's port, or the first
// part of the web-server address when that may be used.  The answer is read
// within the 512-byte block and cut at 255 units; empty when the library is
// not among the dependent files, does not load, lacks the export or gives
// no answer.  Throws CVelkoException(ERROR_INVALID_DATA) when the driver
// folder cannot be found.
CVelkoString LoadStatusComponent(HANDLE printer, const WCHAR* library, const WCHAR* exportName);
