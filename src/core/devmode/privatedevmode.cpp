/*
 * Gives bounded access to the fixed-length texts inside the private DEVMODE record, plus a few
 * queries on it. A tag's offset and width select a field in the byte array, and readers receive a
 * pointer into the record itself, valid only while the record lives. UTF-16 writes and the
 * watermark scan go through Text, which range-checks the tag; UTF-8 writes build on the plain byte
 * copy and then trim its end.
 */
#include "core/devmode/privatedevmode.h"

#include "platform/base/wstr.h"
#include "shared/utf8text.h"

namespace {

// Testing the offset first keeps the subtraction from wrapping. The tag an array yields for a bad
// index has offset 13984 and 0 units, so it fails on bytes > 0.
bool InRecord(size_t offset, size_t bytes) {
  return bytes > 0 && offset <= kPrivateDevmodeSize && bytes <= kPrivateDevmodeSize - offset;
}

}  // namespace

// The byte array implicitly holds the UTF-16 units of the texts; every text
// field starts at an even offset of the 8-aligned array.
const WCHAR* PrivateDevmode::Text(PdmText f) const {
  if (!InRecord(f.offset, 2 * size_t{f.units})) return nullptr;
  return reinterpret_cast<const WCHAR*>(ab + f.offset);
}

WCHAR* PrivateDevmode::Text(PdmText f) {
  if (!InRecord(f.offset, 2 * size_t{f.units})) return nullptr;
  return reinterpret_cast<WCHAR*>(ab + f.offset);
}

size_t PrivateDevmode::SetText(PdmText f, const WCHAR* src, size_t bound, size_t srcMaxUnits) {
  WCHAR* dest = Text(f);
  if (dest == nullptr) return 0;
  const size_t units = bound < f.units ? bound : f.units;
  return wstr::Copy(dest, units, src, srcMaxUnits);
}

void PrivateDevmode::ClearText(PdmText f) {
  if (InRecord(f.offset, 2 * size_t{f.units})) std::memset(ab + f.offset, 0, 2 * size_t{f.units});
}

const CHAR* PrivateDevmode::AnsiText(PdmAnsiText f) const {
  return reinterpret_cast<const CHAR*>(ab + f.offset);
}

size_t PrivateDevmode::SetAnsiText(PdmAnsiText f, const CHAR* src, size_t srcMaxBytes) {
  // A zero width would make f.bytes - 1u wrap to a huge limit.
  if (f.bytes == 0) return 0;
  CHAR* dest = reinterpret_cast<CHAR*>(ab + f.offset);
  const size_t limit = f.bytes - 1u < srcMaxBytes ? f.bytes - 1u : srcMaxBytes;
  size_t n = 0;
  if (src != nullptr) {
    while (n < limit && src[n] != 0) {
      dest[n] = src[n];
      ++n;
    }
  }
  // A null src leaves an empty text; bytes behind the terminator keep their old content.
  dest[n] = 0;
  return n;
}

size_t PrivateDevmode::SetUtf8Text(PdmAnsiText f, const CHAR* src, size_t srcMaxBytes,
                                   BOOL* truncated) {
  const size_t n = SetAnsiText(f, src, srcMaxBytes);
  // The bound is tested before src[n] is read. With the 15-byte application name, a 20-byte src
  // stops at n = 14 and src[14] is non-zero, so more is true.
  const bool more = src != nullptr && n < srcMaxBytes && src[n] != 0;
  if (truncated != nullptr) *truncated = more ? TRUE : FALSE;
  if (!more) return n;
  // src[n] is readable here: it is the byte that did not fit.
  CHAR* dest = reinterpret_cast<CHAR*>(ab + f.offset);
  const size_t end = utf8text::BytesCutAtCharacter(src, n + 1, n);
  // Clears the partial character; dest[n] is already 0. With n = 14 and end = 13, one byte is
  // cleared.
  std::memset(dest + end, 0, n - end);
  return end;
}

DWORD PagesPerSheetFromCode(LONG code) {
  switch (code) {
    case 2:
      return 2;
    case 3:
      return 4;
    case 4:
      return 6;
    case 5:
      return 9;
    case 6:
    case 7:
      return 16;
    default:
      return 1;
  }
}

BOOL BGetPrivateDevmodeVersion(const PrivateDevmode* record, DWORD* version) {
  if (record == nullptr || version == nullptr) return FALSE;
  *version = record->Dword(kPdmVersion);
  return TRUE;
}

BOOL BHasNonAsciiText(const PrivateDevmode* record) {
  if (record == nullptr) return FALSE;
  const WCHAR* text = record->Text(kPdmWatermarkText);
  // The unit bound ends the scan even when a stored text lacks its NUL.
  for (size_t i = 0; i < kPdmWatermarkText.units && text[i] != 0; ++i) {
    if (text[i] > 0x7F) return TRUE;
  }
  return FALSE;
}
