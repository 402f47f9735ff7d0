/*
 * Reads a whole printer-data value into an owned block, then decodes items from it through a
 * cursor held by the caller. The block and its size give the start and `end` that the item readers
 * take. Each successful read leaves the cursor on the next item, so the calls must follow the
 * order in which the items were stored.
 */
#include "core/common/blobreader.h"

#include <cstring>

#include "platform/base/winerror.h"
#include "shared/sizedvalue.h"

DWORD ReadPrinterDataBlob(HANDLE printer, const WCHAR* valueName, BYTE** data, DWORD* bytes) {
  if (data == nullptr || bytes == nullptr) return ERROR_INVALID_PARAMETER;
  *data = nullptr;
  *bytes = 0;
  if (printer == nullptr || valueName == nullptr) return ERROR_INVALID_PARAMETER;
  SizedValue value;
  const DWORD status = ReadSizedValue(PrinterDataValue(printer, nullptr, valueName), &value);
  if (status != ERROR_SUCCESS) return status;
  if (value.bytes == 0) return ERROR_FILE_NOT_FOUND;  // nothing to read
  *bytes = value.bytes;
  *data = static_cast<BYTE*>(value.block.release());
  return ERROR_SUCCESS;
}

BOOL ReadBlobDword(const BYTE** cursor, const BYTE* end, DWORD* value) {
  if (cursor == nullptr || *cursor == nullptr || end == nullptr || value == nullptr) return FALSE;
  const BYTE* at = *cursor;
  // The order test has to come first: with the cursor past `end` the difference would be negative
  // and turn into a huge size_t.
  if (at > end || static_cast<size_t>(end - at) < sizeof(DWORD)) return FALSE;
  *value = static_cast<DWORD>(at[0]) | static_cast<DWORD>(at[1]) << 8 |
           static_cast<DWORD>(at[2]) << 16 | static_cast<DWORD>(at[3]) << 24;
  *cursor = at + sizeof(DWORD);
  return TRUE;
}

BOOL ReadBlobWideString(const BYTE** cursor, const BYTE* end, BYTE* out) {
  if (out == nullptr) return FALSE;
  std::memset(out, 0, kBlobTextOutBytes);
  if (cursor == nullptr || *cursor == nullptr || end == nullptr) return FALSE;
  const BYTE* start = *cursor;
  if (start > end) return FALSE;
  const size_t available = static_cast<size_t>(end - start);
  size_t nul = 0;  // byte offset of the NUL unit
  while (nul + 1 < available && (start[nul] != 0 || start[nul + 1] != 0)) nul += sizeof(WCHAR);
  if (nul + 1 >= available) {
    *cursor = end;
    return FALSE;
  }
  std::memcpy(out, start, nul < kBlobTextMaxBytes ? nul : kBlobTextMaxBytes);
  // For "AB" in bytes 0 to 3, nul is 4 and the next item starts at 4 + 2 + 1 = 7. Items can thus
  // begin at odd addresses, and the units are tested as byte pairs.
  const size_t next = nul + sizeof(WCHAR) + 1;
  *cursor = start + (next < available ? next : available);
  return TRUE;
}
