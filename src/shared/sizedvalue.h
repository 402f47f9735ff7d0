// The one reader of named values that the spooler's printer data and the
// registry hold: a value of any size is asked for its size first and read
// into a block of that size; a bounded value is read once into a block of a
// fixed size; a DWORD is read into four bytes.
//
// Every block comes from TrackedMalloc, zero-filled, with room for a UTF-16
// terminator behind the value (an odd byte count is rounded up first), so
// that a value stored without a terminator still reads as a terminated
// text; a reader may ask for that room only behind values of the types
// that begin with a text.  A value that grows or changes its type between the size query and
// the read fails the read.
#pragma once

#include <string>

#include "platform/base/windef.h"
#include "platform/registry/winreg.h"
#include "shared/memory/scopedblock.h"

// A text value: the bytes are one UTF-16 text (REG_SZ, REG_EXPAND_SZ).
bool IsTextValueType(DWORD type);
// A value whose bytes begin with a UTF-16 text: a text or a list of texts
// (REG_MULTI_SZ too).
bool BeginsWithTextValueType(DWORD type);

// One named value of a store, read the way the store's own call reads it.
class ValueSource {
 public:
  // The value's size and type without reading it: ERROR_SUCCESS with the
  // size (0 for a value of no bytes), or the store's status.
  virtual DWORD QuerySize(DWORD* type, DWORD* size) const = 0;
  // One read into `capacity` bytes at `data`: the store's status, with the
  // bytes returned (or needed, for ERROR_MORE_DATA) in *size.
  virtual DWORD Read(DWORD* type, BYTE* data, DWORD capacity, DWORD* size) const = 0;

 protected:
  ~ValueSource() = default;
};

// A value of a printer's data under `key`; a NULL key reads the plain
// printer data that GetPrinterDataW reads.
class PrinterDataValue final : public ValueSource {
 public:
  PrinterDataValue(HANDLE printer, const WCHAR* key, const WCHAR* name)
      : printer_(printer), key_(key), name_(name) {}
  DWORD QuerySize(DWORD* type, DWORD* size) const override;
  DWORD Read(DWORD* type, BYTE* data, DWORD capacity, DWORD* size) const override;

 private:
  HANDLE printer_;
  const WCHAR* key_;
  const WCHAR* name_;
};

// A value of an open registry key.
class RegistryValue final : public ValueSource {
 public:
  RegistryValue(HKEY key, const WCHAR* name) : key_(key), name_(name) {}
  DWORD QuerySize(DWORD* type, DWORD* size) const override;
  DWORD Read(DWORD* type, BYTE* data, DWORD capacity, DWORD* size) const override;

 private:
  HKEY key_;
  const WCHAR* name_;
};

// A value read whole.  After a failed read the zero-filled block that was
// made for it stays here (`bytes` 0), for callers that hand it out anyway.
struct SizedValue {
  TrackedBlock block;
  DWORD bytes = 0;  // the bytes the read returned
  DWORD type = REG_NONE;

  // The UTF-16 units up to the first NUL within the bytes read.
  std::u16string Text() const;
};

// No limit on the size of a value read whole.
constexpr DWORD kAnyValueSize = 0xFFFFFFFFu;

// Behind which values a block has room for a terminator.
enum class TerminatorRoom { kEveryValue, kTextTypesOnly };

// The size query, then the read into a block of the size.  Answers
// ERROR_SUCCESS, the status of the failing call, ERROR_MORE_DATA for a value
// larger than `maxBytes` or one that grew before the read,
// ERROR_INVALID_DATA for one whose type changed before the read, or
// ERROR_NOT_ENOUGH_MEMORY.
DWORD ReadSizedValue(const ValueSource& source, SizedValue* out, DWORD maxBytes = kAnyValueSize,
                     TerminatorRoom room = TerminatorRoom::kEveryValue);

// One read into a block of `capacity` bytes: a longer value answers the
// store's ERROR_MORE_DATA.  Other answers as ReadSizedValue.
DWORD ReadBoundedValue(const ValueSource& source, DWORD capacity, SizedValue* out);

// A text value: read whole (capacity kAnyValueSize) or bounded, of a text
// type (else ERROR_INVALID_DATATYPE), up to its first NUL.  `text` is set
// on ERROR_SUCCESS only.
DWORD ReadTextValue(const ValueSource& source, DWORD capacity, std::u16string& text);

// A value's bytes as text: the UTF-16 units up to the first NUL within
// `bytes` (an odd last byte is no unit).
std::u16string TextOfValue(const BYTE* data, DWORD bytes);

// The little-endian DWORD in a value's four bytes; a shorter value read
// into zero-filled bytes comes out zero-extended.
DWORD DwordOfValue(const BYTE (&bytes)[sizeof(DWORD)]);

// A value of at most four bytes of any type, zero-extended.  The store's
// status (ERROR_MORE_DATA for a longer value); `value` is set on success.
DWORD ReadDwordValue(const ValueSource& source, DWORD* value);
