#include "core/common/bidicache.h"

#include <cstring>
#include <string>

#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/registry/winreg.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/memory.h"
#include "shared/printeraccess.h"
#include "shared/sizedvalue.h"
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

// One value read from a store; the block is owned until it is handed over.
struct ValueRead {
  BYTE* block = nullptr;
  DWORD size = 0;
  DWORD type = REG_NONE;
};

// A value read whole, a text with a terminator behind it; a value of no
// bytes or of more than kLargestValue bytes counts as absent.
bool ReadWhole(const ValueSource& source, ValueRead* out) {
  SizedValue value;
  if (ReadSizedValue(source, &value, kLargestValue, TerminatorRoom::kTextTypesOnly) !=
          ERROR_SUCCESS ||
      value.bytes == 0) {
    return false;
  }
  *out = ValueRead{static_cast<BYTE*>(value.block.release()), value.bytes, value.type};
  return true;
}

// A printer-data value under `key`, or of the plain printer data when `key`
// is NULL.
bool ReadPrinterData(HANDLE printer, const WCHAR* key, const WCHAR* name, ValueRead* out) {
  return ReadWhole(PrinterDataValue(printer, key, name), out);
}

bool ReadRegistryValue(HKEY root, const WCHAR* path, REGSAM access, const WCHAR* name,
                       ValueRead* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, access, &key) != ERROR_SUCCESS) return false;
  const bool ok = ReadWhole(RegistryValue(key, name), out);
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
  return BeginsWithTextValueType(type) && size != 0 && (*ppText)[0] != 0 ? TRUE : FALSE;
}
