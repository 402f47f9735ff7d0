/*
 * Reads one named value through a source that hides whether the spooler or the registry holds it.
 * The sources even out how the two report sizes, one helper allocates and fills the block, and the
 * public readers differ in how they choose its capacity and which types they accept. Text and
 * DWORD decoding work byte by byte on what was returned.
 */
#include "shared/sizedvalue.h"

#include <cstring>

#include "platform/base/winerror.h"
#include "platform/spooler/winspool.h"

namespace {

// The block for a value of `size` bytes: rounded up to whole UTF-16 units,
// then one unit for the terminator; or the bare size.
size_t BlockBytes(DWORD size, bool terminated) {
  // With a terminator, 5 bytes become 5 + 1 + 2 = 8 and 4 bytes become 6.
  return terminated ? static_cast<size_t>(size) + (size & 1) + sizeof(WCHAR) : size;
}

// Reads into a fresh block of `capacity` bytes.  The block stays in `out`
// whatever the read answered; it is zero-filled again after a failure.
DWORD ReadIntoBlock(const ValueSource& source, DWORD capacity, bool terminated, SizedValue* out) {
  const size_t blockBytes = BlockBytes(capacity, terminated);
  out->block = ZeroedTrackedBlock(blockBytes);
  out->bytes = 0;
  out->type = REG_NONE;
  if (!out->block) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD type = REG_NONE;
  DWORD returned = 0;
  // The source is told `capacity`, not the block's larger size, so the terminator room stays zero.
  const DWORD status = source.Read(&type, out->block.get(), capacity, &returned);
  if (status == ERROR_SUCCESS && returned <= capacity) {
    out->bytes = returned;
    out->type = type;
    return ERROR_SUCCESS;
  }
  // A failed read may have written part of the value, so the block is cleared before a caller can
  // see it.
  std::memset(out->block.get(), 0, blockBytes);
  // A success that reports more bytes than fit is turned into ERROR_MORE_DATA.
  return status != ERROR_SUCCESS ? status : ERROR_MORE_DATA;
}

}  // namespace

bool IsTextValueType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

bool BeginsWithTextValueType(DWORD type) { return IsTextValueType(type) || type == REG_MULTI_SZ; }

DWORD PrinterDataValue::QuerySize(DWORD* type, DWORD* size) const {
  *size = 0;
  // The spooler answers ERROR_MORE_DATA with the size, or ERROR_SUCCESS
  // for a value of no bytes.
  const DWORD status = Read(type, nullptr, 0, size);
  if (status == ERROR_SUCCESS) *size = 0;
  return status == ERROR_MORE_DATA || status == ERROR_SUCCESS ? ERROR_SUCCESS : status;
}

DWORD PrinterDataValue::Read(DWORD* type, BYTE* data, DWORD capacity, DWORD* size) const {
  *size = 0;
  if (key_ == nullptr) {
    return GetPrinterDataW(printer_, const_cast<LPWSTR>(name_), type, data, capacity, size);
  }
  return GetPrinterDataExW(printer_, key_, name_, type, data, capacity, size);
}

DWORD RegistryValue::QuerySize(DWORD* type, DWORD* size) const {
  *size = 0;
  // With no data buffer the registry itself answers ERROR_SUCCESS and the size, so no status needs
  // translating here.
  return static_cast<DWORD>(RegQueryValueExW(key_, name_, nullptr, type, nullptr, size));
}

// The registry call takes the buffer's size in and gives the value's size back through the same
// variable, so it must hold the capacity beforehand.
DWORD RegistryValue::Read(DWORD* type, BYTE* data, DWORD capacity, DWORD* size) const {
  *size = capacity;
  return static_cast<DWORD>(RegQueryValueExW(key_, name_, nullptr, type, data, size));
}

std::u16string SizedValue::Text() const { return TextOfValue(block.get(), bytes); }

DWORD ReadSizedValue(const ValueSource& source, SizedValue* out, DWORD maxBytes,
                     TerminatorRoom room) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  const DWORD status = source.QuerySize(&type, &size);
  if (status != ERROR_SUCCESS) return status;
  // The second limit leaves room for rounding and terminator in 32 bits: the largest size let
  // through, 0xFFFFFFFB, grows to 0xFFFFFFFE. `out` is still untouched on this return.
  if (size > maxBytes || size > 0xFFFFFFFFu - 2 * sizeof(WCHAR)) return ERROR_MORE_DATA;
  const bool terminated = room == TerminatorRoom::kEveryValue || BeginsWithTextValueType(type);
  const DWORD read = ReadIntoBlock(source, size, terminated, out);
  if (read != ERROR_SUCCESS) return read;
  // Under kTextTypesOnly a block sized for a binary value has no terminator room, so a value that
  // has since become text must not be passed on.
  if (out->type != type) {
    // The block was sized for another value.
    std::memset(out->block.get(), 0, BlockBytes(size, terminated));
    out->bytes = 0;
    out->type = REG_NONE;
    return ERROR_INVALID_DATA;
  }
  return ERROR_SUCCESS;
}

DWORD ReadBoundedValue(const ValueSource& source, DWORD capacity, SizedValue* out) {
  if (capacity > 0xFFFFFFFFu - 2 * sizeof(WCHAR)) return ERROR_NOT_ENOUGH_MEMORY;
  return ReadIntoBlock(source, capacity, true, out);
}

DWORD ReadTextValue(const ValueSource& source, DWORD capacity, std::u16string& text) {
  SizedValue value;
  // Only the unlimited case costs a size query; a bounded read makes a single call.
  const DWORD status = capacity == kAnyValueSize ? ReadSizedValue(source, &value)
                                                 : ReadBoundedValue(source, capacity, &value);
  if (status != ERROR_SUCCESS) return status;
  if (!IsTextValueType(value.type)) return ERROR_INVALID_DATATYPE;
  text = value.Text();
  return ERROR_SUCCESS;
}

std::u16string TextOfValue(const BYTE* data, DWORD bytes) {
  std::u16string text;
  if (data == nullptr) return text;
  // Five bytes give two units, and zero or one byte gives an empty text.
  for (DWORD i = 0; i + 1 < bytes; i += 2) {
    // Joining the two bytes by hand needs no alignment of `data`: 0x41 0x00 becomes "A".
    const WCHAR unit = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

DWORD DwordOfValue(const BYTE (&bytes)[sizeof(DWORD)]) {
  // Each byte is widened before its shift so that a high top byte cannot reach a sign bit; 01 02
  // 00 00 gives 0x0201, or 513.
  return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
         (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
}

DWORD ReadDwordValue(const ValueSource& source, DWORD* value) {
  BYTE bytes[sizeof(DWORD)] = {};
  DWORD type = REG_NONE;
  DWORD returned = 0;
  const DWORD status = source.Read(&type, bytes, sizeof bytes, &returned);
  if (status == ERROR_SUCCESS && value != nullptr) *value = DwordOfValue(bytes);
  return status;
}
