// Printer data: typed values under keys of each printer.  The plain calls
// work on the key "PrinterDriverData", as the spooler keeps a driver's
// values there.
#include <cstring>

#include "platform/base/winerror.h"
#include "platform/spooler/spoolerstate.h"

namespace {

const char16_t kDriverDataKey[] = u"PrinterDriverData";

using spooler_testing::Call;

// A null value name is treated as the empty name in lookups, the read log and scripted failures
// alike.
const WCHAR* OrEmpty(const WCHAR* text) { return text != nullptr ? text : u""; }

// The key path of a call; false for a missing, empty or malformed one.
bool KeyParts(const WCHAR* key, std::vector<std::u16string>* parts) {
  return keypath::Split(key, parts) && !parts->empty();
}

// Stores a value, making the keys above it as needed.
void StoreValue(spooler_state::State& s, const std::u16string& printer,
                const std::vector<std::u16string>& parts, const std::u16string& value,
                TypedValue data) {
  // The caller holds the lock and has checked that parts is not empty; with no parts the value
  // would land on the root itself.
  auto node = spooler_state::PrinterDataRoot(s, printer);
  for (const auto& part : parts) node = node->AddChild(part, false);
  node->SetValue(value, std::move(data));
}

DWORD GetData(HANDLE printer, const WCHAR* key, const WCHAR* value, LPDWORD pType, LPBYTE pData,
              DWORD nSize, LPDWORD pcbNeeded) {
  std::vector<std::u16string> parts;
  if (pcbNeeded == nullptr || !KeyParts(key, &parts)) return ERROR_INVALID_PARAMETER;
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto* p = spooler_state::FindPrinter(s, printer);
  if (p == nullptr) return ERROR_INVALID_HANDLE;
  if (s.recordCalls) s.dataReadLog.push_back({p->def.name, key, OrEmpty(value)});
  DWORD error;
  if (spooler_state::TakeFailure(s, Call::kGetPrinterData, p->def.name,
                                 spooler_testing::kAnySelector, &error, key, OrEmpty(value))) {
    return error;
  }
  auto node = KeyNode::Walk(spooler_state::PrinterDataRoot(s, p->def.name), parts);
  const KeyNode::Value* v = node ? node->FindValue(OrEmpty(value)) : nullptr;
  if (v == nullptr) return ERROR_FILE_NOT_FOUND;
  if (pType != nullptr) *pType = v->value.type;
  const DWORD size = static_cast<DWORD>(v->value.data.size());
  *pcbNeeded = size;
  if (size == 0) return ERROR_SUCCESS;
  if (pData == nullptr || nSize < size) return ERROR_MORE_DATA;
  std::memcpy(pData, v->value.data.data(), size);
  return ERROR_SUCCESS;
}

// The printer of a call that changes data: it needs a handle opened for
// administration.
const spooler_state::Printer* AdministeredPrinter(spooler_state::State& s, HANDLE printer,
                                                  DWORD* status) {
  // The handle record is needed beside the printer because the access mask belongs to the handle.
  // *status is written only when the answer is null, so callers may read it only then.
  spooler_state::PrinterHandle* handle = nullptr;
  const auto* p = spooler_state::FindPrinter(s, printer, &handle);
  if (p == nullptr) {
    *status = ERROR_INVALID_HANDLE;
  } else if ((handle->access & PRINTER_ACCESS_ADMINISTER) == 0) {
    *status = ERROR_ACCESS_DENIED;
    p = nullptr;
  }
  return p;
}

DWORD SetData(HANDLE printer, const WCHAR* key, const WCHAR* value, DWORD type, const BYTE* data,
              DWORD size) {
  std::vector<std::u16string> parts;
  // Null data with a size of 0 is accepted and stores an empty value.
  if (!KeyParts(key, &parts) || (data == nullptr && size != 0)) return ERROR_INVALID_PARAMETER;
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  DWORD status;
  // Handle and access are checked first, so a handle without the administer right gets
  // ERROR_ACCESS_DENIED even when a failure is scripted.
  const auto* p = AdministeredPrinter(s, printer, &status);
  if (p == nullptr) return status;
  if (spooler_state::TakeFailure(s, Call::kSetPrinterData, p->def.name,
                                 spooler_testing::kAnySelector, &status, key, OrEmpty(value))) {
    return status;
  }
  // The bytes are copied into the stored value, so the caller may reuse its buffer after the call.
  StoreValue(s, p->def.name, parts, OrEmpty(value),
             TypedValue{type, std::vector<BYTE>(data, data + size)});
  return ERROR_SUCCESS;
}

DWORD DeleteData(HANDLE printer, const WCHAR* key, const WCHAR* value) {
  std::vector<std::u16string> parts;
  if (!KeyParts(key, &parts)) return ERROR_INVALID_PARAMETER;
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  DWORD status;
  const auto* p = AdministeredPrinter(s, printer, &status);
  if (p == nullptr) return status;
  if (spooler_state::TakeFailure(s, Call::kDeletePrinterData, p->def.name,
                                 spooler_testing::kAnySelector, &status, key, OrEmpty(value))) {
    return status;
  }
  auto node = KeyNode::Walk(spooler_state::PrinterDataRoot(s, p->def.name), parts);
  // A missing key and a missing value give the same status. Only the value is deleted; no step
  // here removes a key that is left without values.
  return (node && node->DeleteValue(OrEmpty(value))) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace

extern "C" {

DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                      LPDWORD pcbNeeded) {
  return GetData(hPrinter, kDriverDataKey, pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                        LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
  // A null or empty pKeyName fails with ERROR_INVALID_PARAMETER; it does not fall back to the
  // driver's key.
  return GetData(hPrinter, pKeyName, pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  return SetData(hPrinter, kDriverDataKey, pValueName, Type, pData, cbData);
}

DWORD SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type,
                        LPBYTE pData, DWORD cbData) {
  return SetData(hPrinter, pKeyName, pValueName, Type, pData, cbData);
}

DWORD DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) {
  return DeleteData(hPrinter, kDriverDataKey, pValueName);
}

DWORD DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName) {
  return DeleteData(hPrinter, pKeyName, pValueName);
}

}  // extern "C"

namespace spooler_testing {

void SetPrinterData(const std::u16string& printer, const std::u16string& key,
                    const std::u16string& value, const TypedValue& data) {
  std::vector<std::u16string> parts;
  // A malformed or empty key is ignored without any sign to the caller.
  if (!KeyParts(key.c_str(), &parts)) return;
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Stores by printer name and needs no handle, so neither the access check nor a scripted failure
  // applies.
  StoreValue(s, printer, parts, value, data);
}

std::vector<DataReadRecord> DataReadLog() {
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A copy made under the lock; later reads do not show up in it.
  return s.dataReadLog;
}

// Looks into the stored tree directly, so the lookup leaves no entry in the read log and meets no
// scripted failure. A malformed key, a missing key and a missing value all give an empty answer.
std::optional<TypedValue> PrinterData(const std::u16string& printer, const std::u16string& key,
                                      const std::u16string& value) {
  std::vector<std::u16string> parts;
  if (!KeyParts(key.c_str(), &parts)) return std::nullopt;
  auto& s = spooler_state::TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto node = KeyNode::Walk(spooler_state::PrinterDataRoot(s, printer), parts);
  const KeyNode::Value* v = node ? node->FindValue(value) : nullptr;
  if (v == nullptr) return std::nullopt;
  // v points into the tree, so the value is copied out while the lock is still held.
  return v->value;
}

}  // namespace spooler_testing
