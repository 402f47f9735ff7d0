// Upgrade of media and tray choices across driver versions.
//
// Paper sources above 1000 and media types are indices into lists that the
// driver's installer keeps in the printer's data (QVMediaCount with
// QVMEDIAINFOREGDATA, QVTrayCount with QVTRAYINFOREGDATA).  A new driver
// may number them differently.  The save step, run in the spooler host when
// an older record is converted, moves the old driver's lists to
// "PrinterDriverData\UpgradeInfo\Previous"; the new driver's lists are
// kept under "...\Current", and SaveState 0x10019 says that both are in
// place.  From then on every converted record has its tray and media values
// remapped from old index to name to new index.
//
// One object serves one convert or merge request.  The save step is
// serialised across the process.
#pragma once

#include <map>
#include <string>

#include "core/devmode/privatedevmode.h"
#include "platform/base/windef.h"
#include "platform/gdi/wingdi.h"

class CQVCommon;

// Printer-data key of the upgrade state and the saved lists.
inline constexpr WCHAR kUpgradeInfoKey[] = u"PrinterDriverData\\UpgradeInfo";
inline constexpr WCHAR kUpgradePreviousKey[] = u"PrinterDriverData\\UpgradeInfo\\Previous";
inline constexpr WCHAR kUpgradeCurrentKey[] = u"PrinterDriverData\\UpgradeInfo\\Current";

// SaveState: the old lists were moved to Previous; the Current lists are in
// place (the upgrade is finished).
constexpr DWORD kUpgradeStateMoved = 0xFFFFFFFF;
constexpr DWORD kUpgradeStateFinished = 0x10019;

// Units of a name slot, terminator included.
constexpr size_t kUpgradeMediaNameUnits = 65;
constexpr size_t kUpgradeTrayNameUnits = 25;

// Kinds of RemapIndex: 0 and 2 remap media types, 1 and 3 trays.
constexpr int kRemapMedia = 0;
constexpr int kRemapTray = 1;

// The tray that a source falls back to when nothing else is known.
constexpr LONG kUpgradeDefaultTray = 15;

class CUpgradeSettingsInfo {
 public:
  explicit CUpgradeSettingsInfo(CQVCommon* owner);
  virtual ~CUpgradeSettingsInfo();
  CUpgradeSettingsInfo(const CUpgradeSettingsInfo&) = delete;
  CUpgradeSettingsInfo& operator=(const CUpgradeSettingsInfo&) = delete;

  // In the spooler host, with a printer and a version: SaveState equal to
  // `version` or already finished answers without a change (FALSE,
  // respectively TRUE); any other state but "moved" becomes "moved" and, in
  // mode 0, the media and tray lists are copied to Previous and the source
  // values deleted (only when both copies succeeded).  TRUE when all of it
  // succeeded, or when the lists had been moved before.
  BOOL SaveSettingsMap(HANDLE printer, int mode, DWORD version);

  // With SaveState finished and all four saved lists loaded, remaps the
  // public DEVMODE's default source and media type and every tray and
  // media field of the record.  FALSE, nothing changed, otherwise.
  BOOL AdjustSettings(HANDLE printer, DEVMODEW* pub, PrivateDevmode* record);

  // 0 stays 0; a negative index, an unknown kind, an empty map of the kind
  // or an index or name that the maps lack give `def`; otherwise the new
  // index of the old index's name.
  LONG RemapIndex(int kind, LONG index, LONG def) const;
  // 0 stays 0; a negative value gives `def`; 1 to 1000 is a tray; above
  // 1000 it is 1000 plus a media index, remapped as a media type (`def`
  // when the maps do not know it).
  LONG RemapSource(LONG value, LONG def) const;

  // Loads the four saved lists of `printer` (SaveState must be finished).
  // TRUE when all four loaded.
  BOOL LoadMaps(HANDLE printer);

 private:
  // The new index of the old one; FALSE when the maps do not know it.
  bool Lookup(int kind, LONG index, LONG* mapped) const;
  BOOL MoveListsToPrevious(int mode);
  void Clear();

  CQVCommon* m_pOwner;
  HANDLE m_hPrinter = nullptr;  // the printer of the call in progress
  std::map<LONG, std::u16string> m_previousMedia;
  std::map<std::u16string, LONG> m_currentMedia;
  std::map<LONG, std::u16string> m_previousTrays;
  std::map<std::u16string, LONG> m_currentTrays;
};
