// MultiByteToWideChar, WideCharToMultiByte and the process's ANSI code page.
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/nls/codepagecodec.h"
#include "platform/nls/nls_testing.h"
#include "platform/nls/winnls.h"

namespace {

// Converts text between UTF-16 and code pages in one pattern for both directions: check the
// arguments, resolve CP_ACP, let the codec build the whole result in a temporary string, then let
// Answer copy it or report its size. The caller's buffer is therefore untouched until the result
// is known to fit. The only shared state is the ANSI code page, which SetAnsiCodePage changes and
// GetACP reads.
constexpr UINT kDefaultAnsiCodePage = 1252;
// Relaxed order is enough, since the number stands alone and no other data is published with it.
std::atomic<UINT> g_ansiCodePage{kDefaultAnsiCodePage};

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The checks that both directions make of their buffers and counts.
bool ValidBuffers(const void* source, int sourceCount, const void* output, int outputCount) {
  if (source == nullptr || sourceCount == 0 || sourceCount < -1) return false;
  // A NULL output is valid only with a count of 0, the size query.
  if (outputCount < 0 || (output == nullptr && outputCount > 0)) return false;
  return output == nullptr || output != source;
}

// Copies the converted text out, or answers its size for a size query.
template <typename Unit, typename Text>
int Answer(const Text& text, Unit* output, int outputCount) {
  // Checked before narrowing to int: UTF-8 can take three bytes for one UTF-16 unit, so a source
  // count that fits an int can still give a longer result.
  if (text.size() > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const int needed = static_cast<int>(text.size());
  if (outputCount == 0) return needed;
  if (needed > outputCount) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // memcpy counts bytes, so 3 WCHARs copy 6. No terminator is added; the output has one only if
  // the source count included it.
  std::memcpy(output, text.data(), text.size() * sizeof(Unit));
  return needed;
}

// Expects a status other than Ok, since anything but Unknown is reported as a failed translation.
int FailFor(nls::CodecStatus status) {
  return Fail(status == nls::CodecStatus::Unknown ? ERROR_INVALID_PARAMETER
                                                  : ERROR_NO_UNICODE_TRANSLATION);
}

}  // namespace

extern "C" {

UINT GetACP() { return g_ansiCodePage.load(std::memory_order_relaxed); }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount) {
  if (!ValidBuffers(multiByte, multiByteCount, wide, wideCount))
    return Fail(ERROR_INVALID_PARAMETER);
  if ((flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0) return Fail(ERROR_INVALID_FLAGS);
  // Tests the number the caller passed, before CP_ACP is resolved; testing the resolved one would
  // refuse MB_PRECOMPOSED when the ANSI code page is UTF-8.
  if (codePage == CP_UTF8 && (flags & ~MB_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS);
  const UINT resolved = codePage == CP_ACP ? GetACP() : codePage;
  const size_t count =
      multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
  try {
    std::u16string text;
    const nls::CodecStatus status =
        nls::Decode(resolved, multiByte, count, (flags & MB_ERR_INVALID_CHARS) != 0, text);
    if (status != nls::CodecStatus::Ok) return FailFor(status);
    return Answer(text, wide, wideCount);
  } catch (const std::bad_alloc&) {
    // Turns a failed allocation into an error answer, so it does not leave this C interface as an
    // exception.
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, PBOOL usedDefaultChar) {
  if (!ValidBuffers(wide, wideCount, multiByte, multiByteCount))
    return Fail(ERROR_INVALID_PARAMETER);
  if ((flags & ~(WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS)) != 0) return Fail(ERROR_INVALID_FLAGS);
  if (codePage == CP_UTF8) {
    if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
    if (defaultChar != nullptr || usedDefaultChar != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  }
  const UINT resolved = codePage == CP_ACP ? GetACP() : codePage;
  const size_t count = wideCount == -1 ? wstr::Length(wide) + 1 : static_cast<size_t>(wideCount);
  try {
    std::string text;
    bool used = false;
    // Only the first byte of defaultChar is used, so a double-byte default character cannot be
    // given.
    const nls::CodecStatus status =
        nls::Encode(resolved, wide, count, defaultChar != nullptr ? *defaultChar : '?', text, used);
    if (status != nls::CodecStatus::Ok) return FailFor(status);
    const int written = Answer(text, multiByte, multiByteCount);
    // Written only on success, size queries included; after a failure the caller's flag keeps its
    // old value.
    if (written > 0 && usedDefaultChar != nullptr) *usedDefaultChar = used ? TRUE : FALSE;
    return written;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}
}

namespace nls_testing {

BOOL SetAnsiCodePage(UINT codePage) {
  // Checked before storing, so CP_ACP cannot come to resolve to itself or to a code page the codec
  // lacks.
  if (!nls::IsKnownCodePage(codePage)) return FALSE;
  g_ansiCodePage.store(codePage, std::memory_order_relaxed);
  return TRUE;
}

}  // namespace nls_testing
