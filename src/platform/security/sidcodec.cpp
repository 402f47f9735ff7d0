/*
 * Converts SIDs between their "S-1-..." text and their binary bytes, and offers both directions as
 * Win32 calls at the end. The binary form is a revision byte, a count byte, six big-endian
 * authority bytes and then one little-endian 32-bit number per sub-authority. Text comes in
 * through Parse and raw pointers through Read; both yield bytes whose length matches the count
 * byte, which Format relies on without checking. The Win32 calls copy the result into a block from
 * localblocks::Allocate and hand it to the caller.
 */
#include "platform/security/sidcodec.h"

#include <cstdio>
#include <cstring>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/localblocks.h"
#include "platform/kernel/localmem.h"
#include "platform/security/security.h"

namespace sidcodec {
namespace {

// A run of decimal digits, or (when hexAllowed) 0x and hex digits, ending
// at `end` or a '-'; false when empty, malformed or above `max`.
bool ParseNumber(const std::u16string& text, size_t* pos, ULONGLONG max, bool hexAllowed,
                 ULONGLONG* value) {
  size_t i = *pos;
  unsigned base = 10;
  if (hexAllowed && i + 1 < text.size() && text[i] == u'0' &&
      (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  // Taken after the prefix, so a bare "0x" counts as an empty number and fails.
  const size_t start = i;
  ULONGLONG v = 0;
  for (; i < text.size() && text[i] != u'-'; ++i) {
    const char16_t c = text[i];
    unsigned digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return false;
    }
    // Checking against max after each digit keeps v from wrapping: v is at most 0xFFFFFFFFFFFF
    // before the step, and that times 16 plus 15 still fits in 64 bits.
    v = v * base + digit;
    if (v > max) return false;
  }
  if (i == start) return false;
  *pos = i;
  *value = v;
  return true;
}

}  // namespace

std::optional<Bytes> Parse(const std::u16string& text) {
  if (text.size() < 4 || (text[0] != u'S' && text[0] != u's') || text[1] != u'-' ||
      text[2] != u'1' || text[3] != u'-')
    return std::nullopt;
  size_t pos = 4;
  ULONGLONG authority = 0;
  if (!ParseNumber(text, &pos, 0xFFFFFFFFFFFFull, true, &authority)) return std::nullopt;
  Bytes sid(8, 0);
  sid[0] = SID_REVISION;
  // Most significant byte first: authority 5 becomes 0 0 0 0 0 5.
  for (int i = 0; i < 6; ++i) sid[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
  // ParseNumber succeeds only at the end or at a '-', so each pass starts on a '-'. A trailing '-'
  // leads to an empty number and fails.
  while (pos < text.size()) {
    ++pos;  // the '-'
    ULONGLONG sub = 0;
    if (!ParseNumber(text, &pos, 0xFFFFFFFFull, false, &sub)) return std::nullopt;
    // Tested before the count goes up, so one sub-authority too many is refused and the count
    // never passes the limit that Read accepts.
    if (sid[1] == SID_MAX_SUB_AUTHORITIES) return std::nullopt;
    ++sid[1];
    for (int i = 0; i < 4; ++i) sid.push_back(static_cast<BYTE>(sub >> (8 * i)));
  }
  return sid;
}

std::u16string Format(const Bytes& sid) {
  char buf[32];
  std::string out = "S-1-";
  const BYTE* a = sid.data() + 2;
  // An authority that fits in 32 bits is written in decimal, a larger one as 0x and 12 hex digits;
  // Parse reads both back.
  if (a[0] == 0 && a[1] == 0) {
    const DWORD v = (DWORD{a[2]} << 24) | (DWORD{a[3]} << 16) | (DWORD{a[4]} << 8) | a[5];
    std::snprintf(buf, sizeof(buf), "%u", v);
  } else {
    std::snprintf(buf, sizeof(buf), "0x%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4],
                  a[5]);
  }
  out += buf;
  for (BYTE i = 0; i < sid[1]; ++i) {
    DWORD sub;
    std::memcpy(&sub, sid.data() + 8 + 4 * i, 4);
    std::snprintf(buf, sizeof(buf), "-%u", sub);
    out += buf;
  }
  return std::u16string(out.begin(), out.end());
}

std::optional<Bytes> Read(const void* sid) {
  if (sid == nullptr) return std::nullopt;
  const auto* p = static_cast<const BYTE*>(sid);
  // The count is checked before it sets the length to copy; a count of 5 gives 8 + 4 * 5 = 28
  // bytes.
  if (p[0] != SID_REVISION || p[1] > SID_MAX_SUB_AUTHORITIES) return std::nullopt;
  return Bytes(p, p + 8 + 4 * p[1]);
}

}  // namespace sidcodec

extern "C" {

BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* stringSid) {
  const auto bytes = sidcodec::Read(sid);
  if (!bytes || stringSid == nullptr) {
    // A bad SID is reported first, even when stringSid is null as well.
    SetLastError(bytes ? ERROR_INVALID_PARAMETER : ERROR_INVALID_SID);
    return FALSE;
  }
  const std::u16string text = sidcodec::Format(*bytes);
  auto* out = static_cast<WCHAR*>(localblocks::Allocate((text.size() + 1) * sizeof(WCHAR)));
  if (out == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  *stringSid = out;
  return TRUE;
}

BOOL ConvertStringSidToSidW(LPCWSTR stringSid, PSID* sid) {
  if (stringSid == nullptr || sid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto bytes = sidcodec::Parse(stringSid);
  if (!bytes) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  void* out = localblocks::Allocate(bytes->size());
  if (out == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::memcpy(out, bytes->data(), bytes->size());
  *sid = out;
  return TRUE;
}
}
