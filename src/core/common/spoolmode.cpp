/*
 * Decides how a job is spooled and records the result in the private DEVMODE. DecideSpoolMode
 * first sorts the print processor into own, standard or other, then counts its datatypes, and
 * combines both with the port, the attributes and the application flags. The record it works on is
 * changed on the way, because names are upper-cased in place before they are compared. A separate
 * function derives the device block's spool type from the printer's datatype.
 */
#include "core/common/spoolmode.h"

#include <cstring>

#include "core/common/componentfiles.h"
#include "core/common/cqvcommon.h"
#include "core/common/printerhelper.h"
#include "core/velkoappflags.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/wstr.h"
#include "platform/nls/charcase.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/memory.h"
#include "shared/widetext.h"

namespace {

constexpr WCHAR kStandardPrintProcessor[] = u"WINPRINT.DLL";

}  // namespace

void InitPPStatusRecord(PPStatusRecord* record) {
  if (record != nullptr) std::memset(record, 0, sizeof *record);
}

PrintProcessorKind BIsOwnPrintProcessor(HANDLE printer, WCHAR* processorName) {
  if (processorName == nullptr) return PrintProcessorKind::kOther;
  // Stays empty when no INI file is found, and the steps below must cope with that.
  WCHAR ownName[kComponentNameUnits] = {};
  CVelkoIniHelper ini;
  if (ini.FindDriverIniFile(printer))
    ini.ReadComponentFileName(ownName, kPrintProcessorComponent.defaultName,
                              kPrintProcessorComponent.key);
  CharUpperW(processorName);
  CharUpperW(ownName);
  // Must come before the comparison with ownName: with no INI file both names could be empty,
  // would compare equal and would count as kOwn.
  if (*processorName == 0) return PrintProcessorKind::kOther;
  if (wstr::Compare(processorName, ownName) == 0) return PrintProcessorKind::kOwn;
  if (wstr::Compare(processorName, kStandardPrintProcessor) == 0)
    return PrintProcessorKind::kStandard;
  if (widetext::Contains(processorName, u"QV")) {
    // The copy is bounded by kPPStatusTextUnits, so the caller's buffer must hold that many
    // characters.
    if (*ownName != 0) wstr::Copy(processorName, kPPStatusTextUnits, ownName);
    return PrintProcessorKind::kOwn;
  }
  return PrintProcessorKind::kOther;
}

// A failed read or an empty name gives 0. DecideSpoolMode tests for exactly 1, so an unknown count
// does not by itself force plain spooling.
DWORD CQVCommon::CountPrintProcessorDatatypes(const WCHAR* server, const WCHAR* processorName) {
  if (processorName == nullptr || *processorName == 0) return 0;
  LPWSTR serverName = const_cast<LPWSTR>(server);
  LPWSTR name = const_cast<LPWSTR>(processorName);
  // Twice the size asked and two bytes more.
  SpoolerInfoBlock datatypes(SpoolerBlockHeap::kTracked);
  const BOOL read = datatypes.Read(
      [&](BYTE* block, DWORD size, DWORD* needed, DWORD* returned) {
        return EnumPrintProcessorDatatypesW(serverName, name, 1, block, size, needed, returned);
      },
      SpoolerBlockSize{2, 2});
  return read ? datatypes.Count() : 0;
}

void CQVCommon::DecideSpoolMode(HANDLE printer, PPStatusRecord* record, PrivateDevmode* settings) {
  if (settings == nullptr || record == nullptr) return;
  PrintProcessorKind kind = BIsOwnPrintProcessor(printer, record->szPrintProcessorFile);
  const DWORD datatypes =
      CountPrintProcessorDatatypes(record->szServerName, record->szPrintProcessor);

  // Upper-cased so that a port named "file:" also matches below.
  CharUpperW(record->szPortName);
  // Any one of these is enough for kPlain. An own processor with four datatypes on port "LPT1:",
  // with no flag or attribute set, passes them all and gets kOwnProcessor.
  const bool plain =
      widetext::Contains(record->szPortName, u"FILE:") ||
      (settings->Dword(kPdmAppFlags) & kAppFlagPlainSpooling) != 0 ||
      (record->dwAttributes & (PRINTER_ATTRIBUTE_DIRECT | PRINTER_ATTRIBUTE_RAW_ONLY)) != 0 ||
      kind == PrintProcessorKind::kOther || datatypes == 1;
  SpoolMode mode = SpoolMode::kPlain;
  if (!plain)
    mode =
        kind == PrintProcessorKind::kOwn ? SpoolMode::kOwnProcessor : SpoolMode::kStandardProcessor;
  // Comes last so that it overrides the detected kind and every reason for plain spooling, even a
  // FILE: port.
  if (settings->Dword(kPdmForceOwnPrintProcessor) == 1) {
    kind = PrintProcessorKind::kOwn;
    mode = SpoolMode::kOwnProcessor;
  }
  settings->SetDword(kPdmPrintProcessorKind, static_cast<DWORD>(kind));
  settings->SetDword(kPdmSpoolMode, static_cast<DWORD>(mode));
}

BOOL SetSpoolTypeFromDatatype(OEMPDEV* block, HANDLE printer) {
  if (block == nullptr) return FALSE;
  SpoolerInfoBlock info(SpoolerBlockHeap::kTracked);
  const auto* record = PrinterHelper::ReadPrinterInfo(printer, 2, info)
                           ? info.Get<PRINTER_INFO_2W>()
                           : nullptr;
  if (record != nullptr) {
    // The text belongs to the block that info holds. A missing datatype counts as kEmf.
    const WCHAR* datatype = info.Text(record->pDatatype);
    block->dwSpoolType = static_cast<DWORD>(
        datatype != nullptr && wstr::CompareNoCaseAscii(datatype, u"RAW") == 0 ? SpoolType::kRaw
                                                                               : SpoolType::kEmf);
  }
  return record != nullptr ? TRUE : FALSE;
}
