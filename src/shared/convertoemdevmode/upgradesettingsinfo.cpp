/*
 * Carries tray and media choices from an old driver's numbering to a new one's through printer
 * data, with names as the link. SaveSettingsMap, under a process-wide lock, checks the state value
 * and lets MoveListsToPrevious copy each packed source list into a count, an index array and a
 * name list, then delete the sources. AdjustSettings takes the other road: LoadMaps fills four
 * maps from the saved lists, and Lookup, behind RemapIndex and RemapSource, goes from old index to
 * name to new index. The remap methods know no mapping until LoadMaps has succeeded on the same
 * object.
 */
#include "shared/convertoemdevmode/upgradesettingsinfo.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "core/common/blobreader.h"
#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/scopedblock.h"
#include "shared/printeraccess.h"
#include "shared/storedtext.h"
#include "shared/systemenvironment.h"

namespace {

// The plain printer data, where the installer keeps the source lists.
constexpr WCHAR kDriverDataKey[] = u"PrinterDriverData";

// The smallest item of a source list: an empty name with its terminator,
// the byte after it, and the index.
constexpr DWORD kSmallestListItem = sizeof(WCHAR) + 1 + sizeof(DWORD);

// One list: where the installer keeps it and the names it is saved under.
struct UpgradeList {
  const WCHAR* sourceCount;
  const WCHAR* sourceItems;
  const WCHAR* count;
  const WCHAR* indices;
  const WCHAR* names;
  // Slot size with the terminator: 65 units leave 64 for a media name, 25 leave 24 for a tray.
  size_t nameUnits;
};
constexpr UpgradeList kMediaList = {u"QVMediaCount", u"QVMEDIAINFOREGDATA", u"MediaCount",
                                    u"MediaIndices", u"MediaNames",         kUpgradeMediaNameUnits};
constexpr UpgradeList kTrayList = {u"QVTrayCount", u"QVTRAYINFOREGDATA", u"TrayCount",
                                   u"TrayIndices", u"TrayNames",         kUpgradeTrayNameUnits};

// Two saves never interleave, whichever request they belong to.
std::mutex& SaveLock() {
  static std::mutex lock;
  return lock;
}

bool InSpoolerHost() {
  CSystemEnvironment* environment = CSystemEnvironment::Current();
  return environment != nullptr && environment->IsSpoolerHost();
}

// A keyed printer-data value of `type`: the size request must answer
// ERROR_MORE_DATA with a size, and the read must return exactly that many
// bytes.  The block holds them and a UTF-16 terminator.
bool ReadKeyedValue(HANDLE printer, const WCHAR* key, const WCHAR* value, DWORD type,
                    TrackedBlock* block, DWORD* bytes) {
  DWORD found = 0, needed = 0;
  // An absent value, an empty one or one of another type ends here, before any memory is taken.
  if (GetPrinterDataExW(printer, key, value, &found, nullptr, 0, &needed) != ERROR_MORE_DATA ||
      needed == 0 || found != type) {
    return false;
  }
  *block = ZeroedTrackedBlock(static_cast<size_t>(needed) + sizeof(WCHAR));
  if (!*block) return false;
  DWORD returned = 0;
  // The value can change between the two calls; a different size or type then fails the read
  // instead of passing on a partly filled block.
  if (GetPrinterDataExW(printer, key, value, &found, block->get(), needed, &returned) !=
          ERROR_SUCCESS ||
      returned != needed || found != type) {
    block->reset();
    return false;
  }
  *bytes = needed;
  return true;
}

// A keyed REG_DWORD of four bytes.
bool ReadKeyedDword(HANDLE printer, const WCHAR* key, const WCHAR* value, DWORD* out) {
  BYTE bytes[sizeof(DWORD)] = {};
  DWORD type = 0, returned = 0;
  if (GetPrinterDataExW(printer, key, value, &type, bytes, sizeof bytes, &returned) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || returned != sizeof bytes) {
    return false;
  }
  *out = DwordOfValue(bytes);
  return true;
}

bool WriteKeyed(HANDLE printer, const WCHAR* key, const WCHAR* value, DWORD type, const void* data,
                size_t size) {
  return SetPrinterDataExW(printer, key, value, type, static_cast<LPBYTE>(const_cast<void*>(data)),
                           static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

// The bytes are laid out low byte first, whatever the host order: 0x10019 is stored as 19 00 01
// 00.
bool WriteKeyedDword(HANDLE printer, const WCHAR* key, const WCHAR* value, DWORD v) {
  const BYTE bytes[sizeof(DWORD)] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8),
                                     static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
  return WriteKeyed(printer, key, value, REG_DWORD, bytes, sizeof bytes);
}

// Copies one source list to Previous: its count, the indices and the names
// (each cut to its slot).  The count must be backed by whole items.
bool CopyListToPrevious(HANDLE printer, const UpgradeList& list) {
  DWORD count = 0;
  if (GetPrinterDataDword(printer, list.sourceCount, &count) != ERROR_SUCCESS || count == 0) {
    return false;
  }
  TrackedBlock items;
  DWORD bytes = 0;
  // An item takes at least 2 + 1 + 4 = 7 bytes, so 70 bytes can back 10 items at most, and a count
  // of 11 is refused before the loop.
  if (!ReadKeyedValue(printer, kDriverDataKey, list.sourceItems, REG_BINARY, &items, &bytes) ||
      count > bytes / kSmallestListItem) {
    return false;
  }
  std::vector<BYTE> indices;
  std::u16string names;
  const BYTE* cursor = items.get();
  const BYTE* end = cursor + bytes;
  BYTE text[kBlobTextOutBytes];
  for (DWORD i = 0; i < count; ++i) {
    DWORD index = 0;
    // An item that cannot be read fails the whole list, and at this point nothing has been written
    // to Previous yet.
    if (!ReadBlobWideString(&cursor, end, text) || !ReadBlobDword(&cursor, end, &index)) {
      return false;
    }
    std::u16string name = TextOfValue(text, kBlobTextMaxBytes);
    // A longer media name is cut to 64 units, which leaves the 65th for the NUL added next.
    if (name.size() > list.nameUnits - 1) name.resize(list.nameUnits - 1);
    names += name;
    names += u'\0';
    for (int shift = 0; shift < 32; shift += 8)
      indices.push_back(static_cast<BYTE>(index >> shift));
  }
  // REG_MULTI_SZ ends with an empty string: the names A and B are stored as A, NUL, B, NUL, NUL.
  names += u'\0';
  // The writes stop at the first failure, and the false answer keeps MoveListsToPrevious from
  // deleting the sources.
  return WriteKeyedDword(printer, kUpgradePreviousKey, list.count, count) &&
         WriteKeyed(printer, kUpgradePreviousKey, list.indices, REG_BINARY, indices.data(),
                    indices.size()) &&
         WriteKeyed(printer, kUpgradePreviousKey, list.names, REG_MULTI_SZ, names.data(),
                    names.size() * sizeof(WCHAR));
}

// Loads one saved list: name n pairs with index n, for as many names as the
// count, the indices and the names all hold; an empty name ends the list.
template <typename Insert>
bool LoadList(HANDLE printer, const WCHAR* key, const UpgradeList& list, Insert insert) {
  DWORD count = 0;
  if (!ReadKeyedDword(printer, key, list.count, &count) || count == 0) return false;
  TrackedBlock indices, names;
  DWORD indexBytes = 0, nameBytes = 0;
  if (!ReadKeyedValue(printer, key, list.indices, REG_BINARY, &indices, &indexBytes) ||
      !ReadKeyedValue(printer, key, list.names, REG_MULTI_SZ, &names, &nameBytes)) {
    return false;
  }
  const WCHAR* units = names.get<WCHAR>();
  const size_t unitCount = nameBytes / sizeof(WCHAR);
  const DWORD indexCount = indexBytes / sizeof(DWORD);
  size_t pos = 0;
  // With A, NUL, B, NUL, NUL, pos goes from 0 to 2 to 4, where the empty name stops the loop even
  // if the count is larger.
  for (DWORD n = 0; n < count && n < indexCount && pos < unitCount; ++n) {
    size_t end = pos;
    while (end < unitCount && units[end] != 0) ++end;
    if (end == pos) break;
    BYTE raw[sizeof(DWORD)];
    std::memcpy(raw, indices.get() + sizeof(DWORD) * n, sizeof raw);
    insert(static_cast<LONG>(DwordOfValue(raw)), std::u16string(units + pos, end - pos));
    pos = end + 1;
  }
  return true;
}

// The private fields that hold sources and media types.
constexpr PdmDword kSourceFields[] = {kPdmSource2,     kPdmSource3,    kPdmSource4,
                                      kPdmNotedSource, PdmDword{7588}, PdmDword{7604},
                                      PdmDword{7612}};
constexpr PdmDword kMediaFields[] = {kPdmMedia2,     kPdmMedia3,     kPdmMedia4,
                                     PdmDword{7592}, PdmDword{7600}, PdmDword{7608}};

}  // namespace

CUpgradeSettingsInfo::CUpgradeSettingsInfo(CQVCommon* owner) : m_pOwner(owner) {}

CUpgradeSettingsInfo::~CUpgradeSettingsInfo() = default;

void CUpgradeSettingsInfo::Clear() {
  m_previousMedia.clear();
  m_currentMedia.clear();
  m_previousTrays.clear();
  m_currentTrays.clear();
}

// Works on m_hPrinter, which SaveSettingsMap sets around the call. A mode other than 0 copies and
// deletes nothing.
BOOL CUpgradeSettingsInfo::MoveListsToPrevious(int mode) {
  if (mode != 0) return FALSE;
  // The old lists are deleted only once both are saved.
  if (!CopyListToPrevious(m_hPrinter, kMediaList) || !CopyListToPrevious(m_hPrinter, kTrayList)) {
    return FALSE;
  }
  for (const WCHAR* value : {kMediaList.sourceCount, kMediaList.sourceItems, kTrayList.sourceCount,
                             kTrayList.sourceItems}) {
    if (DeletePrinterDataW(m_hPrinter, const_cast<LPWSTR>(value)) != ERROR_SUCCESS) return FALSE;
  }
  return TRUE;
}

BOOL CUpgradeSettingsInfo::SaveSettingsMap(HANDLE printer, int mode, DWORD version) {
  if (printer == nullptr || version == 0 || !InSpoolerHost()) return FALSE;
  // The lock covers the state read, the state write and the move as one step, so a second thread
  // sees the state that the first one left. It does not reach other processes.
  std::lock_guard<std::mutex> guard(SaveLock());
  m_hPrinter = printer;
  DWORD state = 0;
  const bool read = ReadKeyedDword(printer, kUpgradeInfoKey, u"SaveState", &state);
  if (!read) state = 0;
  BOOL result;
  // This test comes before the finished one: when `version` and the state are both 0x10019, the
  // answer is FALSE, not TRUE.
  if (read && state == version) {
    result = FALSE;  // nothing to do
  } else if (state == kUpgradeStateFinished) {
    result = TRUE;  // a finished upgrade stays as it is
  } else if (state != kUpgradeStateMoved) {
    result = WriteKeyedDword(printer, kUpgradeInfoKey, u"SaveState", kUpgradeStateMoved)
                 ? MoveListsToPrevious(mode)
                 : FALSE;
  } else {
    result = TRUE;  // moved before
  }
  m_hPrinter = nullptr;
  return result;
}

BOOL CUpgradeSettingsInfo::LoadMaps(HANDLE printer) {
  Clear();
  DWORD state = 0;
  if (printer == nullptr || !ReadKeyedDword(printer, kUpgradeInfoKey, u"SaveState", &state) ||
      state != kUpgradeStateFinished) {
    return FALSE;
  }
  // The Previous maps are keyed by index and the Current maps by name, the two directions that
  // Lookup needs. emplace keeps the first entry, so of two equal names in a Current list the
  // earlier index wins. The chain stops at the first list that fails to load.
  const bool loaded =
      LoadList(
          printer, kUpgradePreviousKey, kMediaList,
          [this](LONG i, std::u16string name) { m_previousMedia.emplace(i, std::move(name)); }) &&
      LoadList(
          printer, kUpgradeCurrentKey, kMediaList,
          [this](LONG i, std::u16string name) { m_currentMedia.emplace(std::move(name), i); }) &&
      LoadList(
          printer, kUpgradePreviousKey, kTrayList,
          [this](LONG i, std::u16string name) { m_previousTrays.emplace(i, std::move(name)); }) &&
      LoadList(printer, kUpgradeCurrentKey, kTrayList,
               [this](LONG i, std::u16string name) { m_currentTrays.emplace(std::move(name), i); });
  // Partly filled maps are dropped, so a later remap cannot work from one kind only.
  if (!loaded) Clear();
  return loaded ? TRUE : FALSE;
}

// With old media 5 named X, and X numbered 9 in the current list, 5 gives 9. Names must match
// exactly, case included, and `mapped` is written only on success.
bool CUpgradeSettingsInfo::Lookup(int kind, LONG index, LONG* mapped) const {
  const bool media = kind == 0 || kind == 2;
  const auto& previous = media ? m_previousMedia : m_previousTrays;
  const auto& current = media ? m_currentMedia : m_currentTrays;
  if (previous.empty() || current.empty()) return false;
  const auto name = previous.find(index);
  if (name == previous.end()) return false;
  const auto found = current.find(name->second);
  if (found == current.end()) return false;
  *mapped = found->second;
  return true;
}

LONG CUpgradeSettingsInfo::RemapIndex(int kind, LONG index, LONG def) const {
  // Zero is answered before the kind is checked, so it survives even an unknown kind.
  if (index == 0) return 0;
  if (index < 0 || kind < 0 || kind > 3) return def;
  LONG mapped = 0;
  return Lookup(kind, index, &mapped) ? mapped : def;
}

LONG CUpgradeSettingsInfo::RemapSource(LONG value, LONG def) const {
  if (value == 0) return 0;
  if (value < 0) return def;
  if (value <= 1000) return RemapIndex(kRemapTray, value, def);
  // A media index that the maps know keeps its own mapping, even when it
  // happens to equal the default.
  LONG media = 0;
  // Value 1003 asks for media index 3; when the name of 3 now has index 7, the result is 1007.
  if (!Lookup(kRemapMedia, value - 1000, &media) || media < 0) return def;
  // The sum is taken in 64 bits, because a media index above INT32_MAX - 1000 would overflow a
  // LONG.
  const int64_t source = int64_t{media} + 1000;
  return source <= INT32_MAX ? static_cast<LONG>(source) : def;
}

BOOL CUpgradeSettingsInfo::AdjustSettings(HANDLE printer, DEVMODEW* pub, PrivateDevmode* record) {
  if (printer == nullptr || pub == nullptr || record == nullptr) return FALSE;
  m_hPrinter = printer;
  const BOOL loaded = LoadMaps(printer);
  m_hPrinter = nullptr;
  if (!loaded) return FALSE;

  // Trays and sources.
  const LONG sourceDefault = RemapSource(record->Long(kPdmSource1), kUpgradeDefaultTray);
  // The record's first source, remapped, is the fallback here and for the fields below; it is 15
  // when that source is itself negative or unknown to the maps.
  LONG source = RemapSource(pub->dmDefaultSource, sourceDefault);
  // The public field has 16 bits: media index 64536 would give source 65536, which does not fit,
  // so tray 15 is used.
  if (source > 0xFFFF) source = kUpgradeDefaultTray;
  pub->dmDefaultSource = static_cast<SHORT>(source);
  for (PdmDword f : kSourceFields) record->SetLong(f, RemapSource(record->Long(f), sourceDefault));

  // Media types.
  const LONG mediaDefault = RemapIndex(kRemapMedia, record->Long(kPdmMedia1), 1);
  pub->dmMediaType = static_cast<DWORD>(
      RemapIndex(kRemapMedia, static_cast<LONG>(pub->dmMediaType), mediaDefault));
  for (PdmDword f : kMediaFields) {
    record->SetLong(f, RemapIndex(kRemapMedia, record->Long(f), mediaDefault));
  }

  // Entry-table entries that hold a source and a media type.
  for (size_t k = 0; k < PdmEntryTable::kCount; ++k) {
    // An entry whose remap flag is 0 keeps its source and media type untouched.
    if (record->Dword(PdmEntryTable::Value(k, PdmEntryTable::kRemapFlag)) == 0) continue;
    const PdmDword s = PdmEntryTable::Value(k, PdmEntryTable::kSource);
    const PdmDword m = PdmEntryTable::Value(k, PdmEntryTable::kMediaType);
    record->SetLong(s, RemapSource(record->Long(s), sourceDefault));
    record->SetLong(m, RemapIndex(kRemapMedia, record->Long(m), mediaDefault));
  }
  return TRUE;
}
