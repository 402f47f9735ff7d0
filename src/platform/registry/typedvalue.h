// A registry or printer-data value as the stand-ins store it: a type and the
// raw bytes, little-endian.  The makers below build the usual encodings for
// tests and the host; raw bytes of any shape can be given directly.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/registry/winreg.h"

struct TypedValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;

  bool operator==(const TypedValue&) const = default;
};

namespace typedvalue {

inline void AppendText(std::vector<BYTE>& out, const std::u16string& text) {
  for (WCHAR c : text) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// REG_SZ (or REG_EXPAND_SZ) with its terminator.
inline TypedValue Text(const std::u16string& text, DWORD type = REG_SZ) {
  TypedValue v{type, {}};
  AppendText(v.data, text);
  return v;
}

// REG_MULTI_SZ: each text with its terminator, then one more terminator.
inline TypedValue MultiText(std::initializer_list<std::u16string> texts) {
  TypedValue v{REG_MULTI_SZ, {}};
  for (const auto& t : texts) AppendText(v.data, t);
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

inline TypedValue Dword(DWORD value) {
  TypedValue v{REG_DWORD, {}};
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<BYTE>(value >> (8 * i)));
  return v;
}

inline TypedValue Qword(ULONGLONG value) {
  TypedValue v{REG_QWORD, {}};
  for (int i = 0; i < 8; ++i) v.data.push_back(static_cast<BYTE>(value >> (8 * i)));
  return v;
}

inline TypedValue Binary(std::vector<BYTE> bytes, DWORD type = REG_BINARY) {
  return TypedValue{type, std::move(bytes)};
}

}  // namespace typedvalue
