#include "shared/storedtext.h"

#include "platform/base/winerror.h"
#include "platform/spooler/winspool.h"
#include "shared/memory/scopedblock.h"

namespace {

constexpr DWORD kTerminatorBytes = sizeof(WCHAR);

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// One read of a printer-data value into `capacity` bytes.
DWORD GetData(HANDLE printer, const WCHAR* key, const WCHAR* value, DWORD* type, BYTE* data,
              DWORD capacity, DWORD* returned) {
  if (key == nullptr) {
    return GetPrinterDataW(printer, const_cast<LPWSTR>(value), type, data, capacity, returned);
  }
  return GetPrinterDataExW(printer, key, value, type, data, capacity, returned);
}

// Reads into a zero-filled buffer of `capacity` bytes and a terminator and
// takes the text of what came back.
template <typename Read>
DWORD ReadInto(DWORD capacity, Read read, std::u16string& text) {
  if (capacity > 0xFFFFFFFFu - kTerminatorBytes) return ERROR_NOT_ENOUGH_MEMORY;
  TrackedBlock buffer = ZeroedTrackedBlock(capacity + kTerminatorBytes);
  if (!buffer) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD type = REG_NONE;
  DWORD returned = capacity;
  const DWORD status = read(&type, buffer.get(), capacity, &returned);
  if (status != ERROR_SUCCESS) return status;
  if (!IsTextType(type)) return ERROR_INVALID_DATATYPE;
  text = TextOfValue(buffer.get(), returned < capacity ? returned : capacity);
  return ERROR_SUCCESS;
}

}  // namespace

std::u16string TextOfValue(const BYTE* data, DWORD bytes) {
  std::u16string text;
  if (data == nullptr) return text;
  for (DWORD i = 0; i + 1 < bytes; i += 2) {
    const WCHAR unit = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

DWORD ReadPrinterDataText(HANDLE printer, const WCHAR* key, const WCHAR* value, DWORD maxBytes,
                          std::u16string& text) {
  auto read = [&](DWORD* type, BYTE* data, DWORD capacity, DWORD* returned) {
    return GetData(printer, key, value, type, data, capacity, returned);
  };
  DWORD capacity = maxBytes;
  if (maxBytes == kStoredTextAnySize) {
    // The spooler answers ERROR_MORE_DATA with the size, or ERROR_SUCCESS
    // for a value of no bytes.
    DWORD type = REG_NONE;
    DWORD needed = 0;
    const DWORD status = read(&type, nullptr, 0, &needed);
    if (status != ERROR_MORE_DATA && status != ERROR_SUCCESS) return status;
    capacity = status == ERROR_SUCCESS ? 0 : needed;
  }
  return ReadInto(capacity, read, text);
}

LSTATUS ReadRegistryText(HKEY key, const WCHAR* value, DWORD maxBytes, std::u16string& text) {
  auto read = [&](DWORD* type, BYTE* data, DWORD capacity, DWORD* returned) {
    *returned = capacity;
    return static_cast<DWORD>(RegQueryValueExW(key, value, nullptr, type, data, returned));
  };
  DWORD capacity = maxBytes;
  if (maxBytes == kStoredTextAnySize) {
    const LSTATUS status = RegQueryValueExW(key, value, nullptr, nullptr, nullptr, &capacity);
    if (status != ERROR_SUCCESS) return status;
  }
  return static_cast<LSTATUS>(ReadInto(capacity, read, text));
}
