// Stand-in system-object library: answers the port of a printer on a
// remote machine from a table that tests fill, hands its answers out as
// texts of its own that go back through FreeQVString, and records every
// call.  Plain static data only, so that the library really unloads at its
// last FreeLibrary and the next load starts empty.
#include <cstdlib>
#include <cstring>

#include "platform/standins/qvsysobj/qvsysobj_standin.h"

// C linkage keeps each export's name unmangled, so that a lookup by its plain name finds it.
#define QV_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr DWORD kNotFound = 2;
constexpr int kMaxEntries = 16;
constexpr int kMaxCalls = 64;

SysObjEntry g_entries[kMaxEntries];
int g_entryCount = 0;
SysObjCallRecord g_calls[kMaxCalls];
int g_callCount = 0;
// Goes up in HandOut and down in FreeQVString, so a balanced caller brings it back to 0.
int g_liveTexts = 0;

size_t Length(const WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void CopyText(WCHAR* dest, const WCHAR* src) {
  size_t i = 0;
  // Stopping one unit short leaves room for the terminator, so longer texts are cut. A null source
  // gives an empty text.
  for (; src != nullptr && src[i] != 0 && i + 1 < kSysObjTextUnits; ++i) dest[i] = src[i];
  dest[i] = 0;
}

bool SameName(const WCHAR* a, const WCHAR* b) {
  // A null name matches nothing, not even another null, so a lookup without a server name finds no
  // entry.
  if (a == nullptr || b == nullptr) return false;
  // Folds ASCII letters only; other characters must match exactly.
  auto fold = [](WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; };
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  // The loop stops at the shorter text's end, so this is true only when both ended: "ab" against
  // "abc" compares 0 with 'c' and fails.
  return *a == *b;
}

void Record(SysObjCall call, const WCHAR* first, const WCHAR* server) {
  // Once the table is full, further calls go unrecorded but are still answered.
  if (g_callCount >= kMaxCalls) return;
  SysObjCallRecord& r = g_calls[g_callCount++];
  r.call = call;
  // Kept apart because CopyText stores null and empty texts alike.
  r.isNull = first == nullptr ? TRUE : FALSE;
  CopyText(r.first, first);
  CopyText(r.server, server);
}

// A text of the library's own, or NULL when the entry asks for none.
LPWSTR HandOut(const WCHAR* text, DWORD nullFlag, DWORD nullTexts) {
  if ((nullTexts & nullFlag) != 0) return nullptr;
  // Includes the terminator: "LPT1" takes 5 units.
  const size_t units = Length(text) + 1;
  auto* copy = static_cast<LPWSTR>(std::malloc(units * sizeof(WCHAR)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, units * sizeof(WCHAR));
  // Counted only once a copy exists, so null answers need no matching free.
  ++g_liveTexts;
  return copy;
}

}  // namespace

QV_STANDIN_EXPORT DWORD GetRemotePortName(LPCWSTR printerName, LPCWSTR serverName,
                                          LPWSTR* portName) {
  // Recorded before the argument check, so refused calls show up too.
  Record(SysObjCall::GetRemotePortName, printerName, serverName);
  if (portName == nullptr) return 87;
  *portName = nullptr;
  for (int i = 0; i < g_entryCount; ++i) {
    const SysObjEntry& e = g_entries[i];
    if (!SameName(e.printer, printerName) || !SameName(e.server, serverName)) continue;
    *portName = HandOut(e.port, kSysObjNullPort, e.nullTexts);
    // The status is independent of the text: an entry can pair any status with a port name or with
    // null.
    return e.nameStatus;
  }
  return kNotFound;
}

QV_STANDIN_EXPORT DWORD GetRemotePortInformation(LPCWSTR portName, LPCWSTR serverName,
                                                 LPWSTR* deviceAddress, LPWSTR* portMonitor,
                                                 LPWSTR* portDescription) {
  Record(SysObjCall::GetRemotePortInformation, portName, serverName);
  if (deviceAddress == nullptr || portMonitor == nullptr || portDescription == nullptr) return 87;
  *deviceAddress = *portMonitor = *portDescription = nullptr;
  for (int i = 0; i < g_entryCount; ++i) {
    const SysObjEntry& e = g_entries[i];
    // Looks up by port rather than printer; if several entries share a port and server, the
    // earliest added answers.
    if (!SameName(e.port, portName) || !SameName(e.server, serverName)) continue;
    *deviceAddress = HandOut(e.address, kSysObjNullAddress, e.nullTexts);
    *portMonitor = HandOut(e.monitor, kSysObjNullMonitor, e.nullTexts);
    *portDescription = HandOut(e.description, kSysObjNullDescription, e.nullTexts);
    return e.infoStatus;
  }
  return kNotFound;
}

QV_STANDIN_EXPORT void FreeQVString(LPWSTR text) {
  // Must come before the free, because Record copies the text's characters.
  Record(SysObjCall::FreeQVString, text, nullptr);
  if (text == nullptr) return;
  std::free(text);
  --g_liveTexts;
}

QV_STANDIN_EXPORT BOOL StandinAddEntry(const SysObjEntry* entry) {
  if (entry == nullptr || g_entryCount >= kMaxEntries) return FALSE;
  g_entries[g_entryCount++] = *entry;
  return TRUE;
}

QV_STANDIN_EXPORT int StandinCallCount() { return g_callCount; }

QV_STANDIN_EXPORT BOOL StandinCallAt(int index, SysObjCallRecord* record) {
  if (record == nullptr || index < 0 || index >= g_callCount) return FALSE;
  *record = g_calls[index];
  return TRUE;
}

QV_STANDIN_EXPORT int StandinLiveTexts() { return g_liveTexts; }
