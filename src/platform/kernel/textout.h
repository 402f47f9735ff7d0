// The three ways Win32 hands a text back into a caller's buffer.  Internal to
// the platform library; every stand-in that answers a text uses one of them,
// so the size rules live in one place.
#pragma once

#include <cstring>
#include <string>

#include "platform/base/kernel.h"
#include "platform/base/windef.h"
#include "platform/base/winerror.h"

namespace textout {

// "Length or size" protocol (environment variables, system folders, the
// temporary folder, long path names): when the text and its terminator fit
// into `capacity` units it is copied and terminated and the answer is its
// length; otherwise nothing is written and the answer is the capacity needed
// with the terminator.
template <typename Char>
DWORD LengthOrSize(const std::basic_string<Char>& text, Char* buffer, DWORD capacity) {
  const DWORD length = static_cast<DWORD>(text.size());
  if (buffer == nullptr || capacity <= length) return length + 1;
  std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
  buffer[length] = 0;
  return length;
}

// "BOOL and in/out size" protocol (computer name, user name, account
// names): with room for the text and its terminator it is copied and
// terminated, *size becomes the length (plus one when the call counts the
// terminator on success) and the answer is TRUE; otherwise *size becomes
// the units needed with the terminator, the last error `tooSmallError` and
// the answer FALSE.  A NULL size answers ERROR_INVALID_PARAMETER.
template <typename Char>
BOOL CopyWithSize(const std::basic_string<Char>& text, Char* buffer, DWORD* size,
                  DWORD tooSmallError, bool countTerminator) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD length = static_cast<DWORD>(text.size());
  if (*size <= length) {
    *size = length + 1;
    SetLastError(tooSmallError);
    return FALSE;
  }
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
  buffer[length] = 0;
  *size = countTerminator ? length + 1 : length;
  return TRUE;
}

// "Truncate" protocol (module file names): as much of the text as fits is
// copied and terminated.  The answer is its length when it fits whole;
// otherwise `capacity` with ERROR_INSUFFICIENT_BUFFER (0 for a capacity of
// 0 or no buffer).
template <typename Char>
DWORD Truncated(const std::basic_string<Char>& text, Char* buffer, DWORD capacity) {
  if (buffer == nullptr || capacity == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const bool whole = text.size() < capacity;
  const size_t copied = whole ? text.size() : capacity - 1;
  std::memcpy(buffer, text.data(), copied * sizeof(Char));
  buffer[copied] = 0;
  if (whole) return static_cast<DWORD>(copied);
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return capacity;
}

}  // namespace textout
