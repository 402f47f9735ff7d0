/*
 * Allocates zero-filled text blocks and copies texts into them; a copy leaves the last unit
 * unwritten, so the zero fill is its terminator.
 */
#include "shared/strings/textblock.h"

#include <cstdint>
#include <cstring>

#include "platform/base/wstr.h"
#include "shared/memory/memory.h"

WCHAR* AllocTextBlock(size_t units) {
  // Above this bound the byte count would wrap and give a block too small.
  if (units == 0 || units > SIZE_MAX / sizeof(WCHAR)) return nullptr;
  const size_t bytes = units * sizeof(WCHAR);
  return static_cast<WCHAR*>(ZeroFillBlock(TrackedMalloc(bytes), bytes));
}

WCHAR* DuplicateTextBlock(const WCHAR* text, size_t maxUnits) {
  if (text == nullptr) return nullptr;
  // Look one unit past the bound: a text that reaches it is too long.
  const size_t length = wstr::Length(text, maxUnits + 1);
  if (length > maxUnits) return nullptr;
  WCHAR* copy = AllocTextBlock(length + 1);
  if (copy != nullptr) std::memcpy(copy, text, length * sizeof(WCHAR));
  return copy;
}

char* DuplicateNarrowTextBlock(const char* text, size_t length) {
  // For SIZE_MAX, length + 1 would wrap to 0.
  if (text == nullptr || length == SIZE_MAX) return nullptr;
  auto* copy = static_cast<char*>(ZeroFillBlock(TrackedMalloc(length + 1), length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}
