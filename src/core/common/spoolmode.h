// The spool mode of a job: whether the job runs through a print processor,
// and which one, decided from the printer's print processor, port and
// attributes and written into the private DEVMODE; and the spool type of a
// job from the printer's datatype.
#pragma once

#include <cstddef>

#include "core/devmode/privatedevmode.h"
#include "platform/base/windef.h"

struct OEMPDEV;

// Private DEVMODE offset 24.
enum class PrintProcessorKind : DWORD {
  kOwn = 1,       // the driver's own print processor
  kStandard = 2,  // the system's standard print processor "WINPRINT.DLL"
  kOther = 3,
};

// Private DEVMODE offset 36.  The render side's per-page features run only
// in kOwnProcessor.
enum class SpoolMode : DWORD {
  kPlain = 1,
  kStandardProcessor = 2,
  kOwnProcessor = 3,
};

// The per-device block's spool type.
enum class SpoolType : DWORD {
  kUnknown = 0,
  kEmf = 1,
  kRaw = 2,
};

constexpr size_t kPPStatusTextUnits = 256;

// The printer facts that the spool-mode decision reads, filled from
// PRINTER_INFO_2 (CQVCommon::BGetPPStatusFromRender).
struct PPStatusRecord {
  WCHAR szPortName[kPPStatusTextUnits];
  WCHAR szPrintProcessorFile[kPPStatusTextUnits];  // pPrintProcessor + ".dll"
  DWORD dwAttributes;
  WCHAR szUnused1[kPPStatusTextUnits];  // no step fills these three: kept zero
  WCHAR szUnused2[kPPStatusTextUnits];
  BYTE abUnused[44];
  WCHAR szPrintProcessor[kPPStatusTextUnits];  // pPrintProcessor
  WCHAR szServerName[kPPStatusTextUnits];      // empty for a local printer
};
static_assert(offsetof(PPStatusRecord, szPrintProcessorFile) == 512);
static_assert(offsetof(PPStatusRecord, dwAttributes) == 1024);
static_assert(offsetof(PPStatusRecord, szUnused1) == 1028);
static_assert(offsetof(PPStatusRecord, abUnused) == 2052);
static_assert(offsetof(PPStatusRecord, szPrintProcessor) == 2096);
static_assert(offsetof(PPStatusRecord, szServerName) == 2608);
static_assert(sizeof(PPStatusRecord) == 3120);

// Every field zero.
void InitPPStatusRecord(PPStatusRecord* record);

// Which print processor `processorName` (WCHAR[256], upper-cased in place)
// is.  The driver's own name is the INI file's Component_F_B (default
// "QVKPP507.DLL"); without an INI file the driver has no own name.  A name
// that contains "QV" is the driver's own too, and is rewritten to the own
// name when the driver has one.  An empty name is never the driver's own.
PrintProcessorKind BIsOwnPrintProcessor(HANDLE printer, WCHAR* processorName);

// The block's spool type from the printer's datatype: kRaw for "RAW" (any
// case), else kEmf.  FALSE, the type unchanged, when PRINTER_INFO_2 cannot
// be read.
BOOL SetSpoolTypeFromDatatype(OEMPDEV* block, HANDLE printer);
