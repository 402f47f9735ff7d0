/*
 * Converts texts in either direction with the same two passes: the first call measures the text
 * with its terminator, the second writes it into a zero-filled block sized from that count. The
 * caller owns a block only on TRUE, since a failed second pass frees it and clears the pointer.
 */
#include "core/common/codepageconversion.h"

#include <algorithm>
#include <climits>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/nls/winnls.h"
#include "shared/memory/memory.h"

namespace {

// A zero-filled block of 2 x count + 2 bytes, or NULL with the last error
// ERROR_OUTOFMEMORY.
void* AllocateTextBlock(int count, size_t* bytes) {
  *bytes = 2 * static_cast<size_t>(count) + 2;
  void* block = ZeroFillBlock(TrackedMalloc(*bytes), *bytes);
  if (block == nullptr) SetLastError(ERROR_OUTOFMEMORY);
  return block;
}

// The Windows calls take the capacity as an int, so a larger size is held at INT_MAX instead of
// turning negative.
int Capacity(size_t units) { return static_cast<int>(std::min<size_t>(units, INT_MAX)); }

}  // namespace

BOOL ToNarrowString(const WCHAR* wide, char** pOut, UINT codePage) {
  if (wide == nullptr || pOut == nullptr) return FALSE;
  const int n = WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n == 0) return FALSE;
  size_t bytes = 0;
  *pOut = static_cast<char*>(AllocateTextBlock(n, &bytes));
  if (*pOut == nullptr) return FALSE;
  if (WideCharToMultiByte(codePage, 0, wide, -1, *pOut, Capacity(bytes), nullptr, nullptr) == 0) {
    FreeAndNull(pOut);
    return FALSE;
  }
  return TRUE;
}

BOOL ToWideString(WCHAR** pOut, const char* narrow, UINT codePage) {
  if (pOut == nullptr || narrow == nullptr) return FALSE;
  // UTF-8 asked for by number refuses the composition flag; it has no
  // meaning there.
  const DWORD flags = codePage == CP_UTF8 ? 0 : MB_PRECOMPOSED;
  const int n = MultiByteToWideChar(codePage, flags, narrow, -1, nullptr, 0);
  if (n == 0) return FALSE;
  size_t bytes = 0;
  *pOut = static_cast<WCHAR*>(AllocateTextBlock(n, &bytes));
  if (*pOut == nullptr) return FALSE;
  // The capacity counts units here, not bytes: a measured count of 6 gives a block of 14 bytes and
  // so a capacity of 7.
  if (MultiByteToWideChar(codePage, flags, narrow, -1, *pOut, Capacity(bytes / sizeof(WCHAR))) ==
      0) {
    FreeAndNull(pOut);
    return FALSE;
  }
  return TRUE;
}
