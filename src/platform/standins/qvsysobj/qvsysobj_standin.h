// The script and the call record of the stand-in system-object library, for
// the tests that reach them through GetProcAddress while the library is
// loaded.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

constexpr size_t kSysObjTextUnits = 128;

// Which answer texts come back as NULL pointers.
constexpr DWORD kSysObjNullPort = 0x1;
constexpr DWORD kSysObjNullAddress = 0x2;
constexpr DWORD kSysObjNullMonitor = 0x4;
constexpr DWORD kSysObjNullDescription = 0x8;

// One printer of a remote machine.  GetRemotePortName(printer, server)
// answers nameStatus and the port; GetRemotePortInformation(port, server)
// answers infoStatus and the other three.  Names are compared without
// regard to ASCII case; unknown ones answer ERROR_FILE_NOT_FOUND.  Texts are
// handed out even with a failing status.
struct SysObjEntry {
  WCHAR server[kSysObjTextUnits];
  WCHAR printer[kSysObjTextUnits];
  WCHAR port[kSysObjTextUnits];
  WCHAR address[kSysObjTextUnits];
  WCHAR monitor[kSysObjTextUnits];
  WCHAR description[kSysObjTextUnits];
  DWORD nameStatus;
  DWORD infoStatus;
  DWORD nullTexts;
};

enum class SysObjCall : int { GetRemotePortName = 1, GetRemotePortInformation, FreeQVString };

// One call as the library received it.  For FreeQVString `first` is the
// text freed (empty for NULL, with isNull set).
struct SysObjCallRecord {
  SysObjCall call;
  WCHAR first[kSysObjTextUnits];   // printer name, port name or freed text
  WCHAR server[kSysObjTextUnits];  // the server name passed
  BOOL isNull;
};

using PFN_SysObjAddEntry = BOOL (*)(const SysObjEntry* entry);
using PFN_SysObjCallCount = int (*)();
using PFN_SysObjCallAt = BOOL (*)(int index, SysObjCallRecord* record);
// Texts handed out and not yet freed.
using PFN_SysObjLiveTexts = int (*)();
constexpr char kSysObjAddEntryExport[] = "StandinAddEntry";
constexpr char kSysObjCallCountExport[] = "StandinCallCount";
constexpr char kSysObjCallAtExport[] = "StandinCallAt";
constexpr char kSysObjLiveTextsExport[] = "StandinLiveTexts";
