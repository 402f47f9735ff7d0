#include "core/common/bidicache.h"

#include <cstring>
#include <string>

#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/registry/winreg.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/memory.h"
#include "shared/printeraccess.h"
#include "shared/trace/trace.h"

namespace {

constexpr WCHAR kCacheKey[] = u"PrinterDriverData\\BidiCache";
constexpr WCHAR kUserKeyRoot[] = u"Software\\Quorvel-Tandris\\";
constexpr WCHAR kDefaultUserKey[] = u".DEFAULT\\";
constexpr WCHAR kInfoGroup[] = u"QVBIDIInfo";
constexpr WCHAR kGroupNameSupport[] = u"CAC-GROUP-NAME-SUPPORT";
constexpr WCHAR kModelName[] = u"MODEL_NAME";

// Values above this size are not allocated; they count as absent.
constexpr DWORD kLargestValue = 2147348224;
constexpr size_t kKeyPathUnits = 260;

bool IsTextType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// One value read from a store; the block is owned until it is handed over.
struct ValueRead {
  BYTE* block = nullptr;
  DWORD size = 0;
  DWORD type = REG_NONE;
};

// A value read in two steps: `read(type, buffer, capacity, size)` first
// without a buffer, which must answer `sizeStatus` and a usable size, then
// into a zero-filled block of that size (for a text, rounded up to whole
// UTF-16 units and one unit more, so that the text ends in an aligned
// terminator inside the block).  A value that grew or turned into a text in
// between fails the read.
template <typename Read>
bool ReadInTwoSteps(Read read, DWORD sizeStatus, ValueRead* out) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (read(&type, nullptr, 0, &size) != sizeStatus || size == 0 || size > kLargestValue)
    return false;
  const size_t room = size + (IsTextType(type) ? (size & 1) + sizeof(WCHAR) : 0);
  BYTE* block = static_cast<BYTE*>(ZeroFillBlock(TrackedMalloc(room), room));
  if (block == nullptr) return false;
  DWORD readType = REG_NONE;
  DWORD readSize = 0;
  if (read(&readType, block, size, &readSize) != ERROR_SUCCESS || readSize > size ||
      (IsTextType(readType) && !IsTextType(type))) {
    FreeAndNull(&block);
    return false;
  }
  *out = ValueRead{block, readSize, readType};
  return true;
}

// A printer-data value under `key`, or of the plain printer data when `key`
// is NULL.
bool ReadPrinterData(HANDLE printer, const WCHAR* key, const WCHAR* name, ValueRead* out) {
  auto read = [&](DWORD* type, BYTE* buffer, DWORD capacity, DWORD* size) {
    if (key == nullptr) {
      return GetPrinterDataW(printer, const_cast<LPWSTR>(name), type, buffer, capacity, size);
    }
    return GetPrinterDataExW(printer, key, name, type, buffer, capacity, size);
  };
  return ReadInTwoSteps(read, ERROR_MORE_DATA, out);
}

bool ReadRegistryValue(HKEY root, const WCHAR* path, REGSAM access, const WCHAR* name,
                       ValueRead* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, access, &key) != ERROR_SUCCESS) return false;
  auto read = [&](DWORD* type, BYTE* buffer, DWORD capacity, DWORD* size) {
    *size = capacity;
    return static_cast<DWORD>(RegQueryValueExW(key, name, nullptr, type, buffer, size));
  };
  const bool ok = ReadInTwoSteps(read, ERROR_SUCCESS, out);
  RegCloseKey(key);
  return ok;
}

// "Software\Quorvel-Tandris\<guid>" and "\<group>" when there is a group,
// after `prefix`.  FALSE when it does not fit.
bool BuildUserKeyPath(WCHAR (&path)[kKeyPathUnits], const WCHAR* prefix, const WCHAR* guid,
                      const WCHAR* group) {
  path[0] = 0;
  bool fits = wstr::Append(path, kKeyPathUnits, prefix) &&
              wstr::Append(path, kKeyPathUnits, kUserKeyRoot) &&
              wstr::Append(path, kKeyPathUnits, guid);
  if (fits && group != nullptr && group[0] != 0) {
    fits = wstr::Append(path, kKeyPathUnits, u"\\") && wstr::Append(path, kKeyPathUnits, group);
  }
  return fits;
}

bool ReadUserStore(HKEY root, const WCHAR* prefix, REGSAM access, const WCHAR* guid,
                   const WCHAR* group, const WCHAR* name, ValueRead* out) {
  WCHAR path[kKeyPathUnits];
  return BuildUserKeyPath(path, prefix, guid, group) &&
         ReadRegistryValue(root, path, access, name, out);
}

}  // namespace

BidiCache::BidiCache(const HANDLE& printer) : m_hPrinter(printer) {}

BidiCache::~BidiCache() = default;

BOOL BidiCache::IsOpen() const { return m_hPrinter != nullptr ? TRUE : FALSE; }

BOOL BidiCache::QueryValue(const WCHAR* group, const WCHAR* valueName, BYTE** ppValue,
                           DWORD* pcbSize, DWORD* pType) {
  if (!IsOpen() || valueName == nullptr || ppValue == nullptr || pcbSize == nullptr) return FALSE;

  ValueRead value;
  bool found = ReadPrinterData(m_hPrinter, kCacheKey, valueName, &value);
  if (!found) {
    // Without a usable GUID the other stores are not asked.
    std::u16string guid;
    if (!ReadPerUserGuid(m_hPrinter, guid)) return FALSE;
    found = ReadUserStore(HKEY_CURRENT_USER, u"", KEY_ALL_ACCESS, guid.c_str(), group, valueName,
                          &value) ||
            ReadPrinterData(m_hPrinter, nullptr, valueName, &value) ||
            ReadUserStore(HKEY_USERS, kDefaultUserKey, KEY_READ, guid.c_str(), group, valueName,
                          &value);
  }
  if (!found) return FALSE;

  *ppValue = value.block;
  *pcbSize = value.size;
  if (pType != nullptr) *pType = value.type;
  return TRUE;
}

BOOL BidiCache::AreGroupNamesSupported() {
  BYTE* block = nullptr;
  DWORD size = sizeof(DWORD);
  if (!QueryValue(kInfoGroup, kGroupNameSupport, &block, &size, nullptr)) return FALSE;
  // A value shorter than a DWORD is taken zero-extended.
  DWORD supported = 0;
  std::memcpy(&supported, block, size < sizeof supported ? size : sizeof supported);
  CTraceScope scope(__FILE__, __LINE__, "BidiCache::AreGroupNamesSupported -- %d ", supported);
  FreeAndNull(&block);
  return supported != 0 ? TRUE : FALSE;
}

BOOL BidiCache::GetModelName(WCHAR** ppText) {
  if (ppText == nullptr) return FALSE;
  BYTE* block = nullptr;
  DWORD size = 0;
  DWORD type = REG_NONE;
  if (!QueryValue(kInfoGroup, kModelName, &block, &size, &type)) return FALSE;
  *ppText = reinterpret_cast<WCHAR*>(block);
  // Only a text block is known to hold a whole first character.
  return IsTextType(type) && size != 0 && (*ppText)[0] != 0 ? TRUE : FALSE;
}
