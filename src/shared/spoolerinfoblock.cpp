/*
 * Fetches a spooler information block with two calls to the same callback, the first for the size
 * and the second for the data. Only a successful second call marks the block as read, and the
 * accessors answer nothing until then. The pointer checks share one bounds calculation, and a new
 * read first frees the block before it.
 */
#include "shared/spoolerinfoblock.h"

#include <cstdint>
#include <cstring>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/kernel/globalmem.h"
#include "shared/memory/memory.h"

BOOL SpoolerInfoBlock::Read(const SpoolerInfoCall& call, const SpoolerBlockSize& size) {
  Reset();
  DWORD needed = 0;
  DWORD returned = 0;
  if (!call(nullptr, 0, &needed, &returned) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return FALSE;
  }
  if (needed > size.maxNeeded) return FALSE;
  // Computed in 64 bits so that 0x80000000 x 2 is refused below instead of wrapping to 0.
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(needed) * size.multiplier + size.slack;
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return FALSE;
  size_ = static_cast<DWORD>(bytes);
  block_ = static_cast<BYTE*>(heap_ == SpoolerBlockHeap::kTracked
                                  ? ZeroFillBlock(TrackedMalloc(size_), size_)
                                  : GlobalAlloc(GPTR, size_));
  if (block_ == nullptr) {
    size_ = 0;
    return FALSE;
  }
  returned = 0;
  if (!call(block_, size_, &needed, &returned)) {
    // The error is saved before the clean-up and restored after it, so the caller sees the
    // spooler's own.
    const DWORD error = GetLastError();
    std::memset(block_, 0, size_);
    SetLastError(error);
    return FALSE;
  }
  returned_ = returned;
  read_ = true;
  return TRUE;
}

size_t SpoolerInfoBlock::UnitsLeft(const WCHAR* at) const {
  if (at == nullptr || !read_) return 0;
  const auto* p = reinterpret_cast<const BYTE*>(at);
  if (p < block_ || p >= block_ + size_) return 0;
  // A text starts on a whole unit of the block.
  if (static_cast<size_t>(p - block_) % sizeof(WCHAR) != 0) return 0;
  return static_cast<size_t>(block_ + size_ - p) / sizeof(WCHAR);
}

const WCHAR* SpoolerInfoBlock::Text(const WCHAR* text) const {
  const size_t units = UnitsLeft(text);
  // A length equal to `units` means that no terminator was found before the block's end.
  return units > 0 && wstr::Length(text, units) < units ? text : nullptr;
}

const WCHAR* SpoolerInfoBlock::TextList(const WCHAR* list) const {
  size_t units = UnitsLeft(list);
  // For "a", "b" and the closing empty text, `units` goes 5, 3, 1, and the last entry ends the
  // walk.
  for (const WCHAR* entry = list; units > 0;) {
    const size_t length = wstr::Length(entry, units);
    if (length >= units) return nullptr;  // no terminator inside
    if (length == 0) return list;         // the empty text ends the list
    entry += length + 1;
    units -= length + 1;
  }
  return nullptr;
}

BYTE* SpoolerInfoBlock::Release() {
  BYTE* block = block_;
  block_ = nullptr;
  size_ = 0;
  returned_ = 0;
  read_ = false;
  return block;
}

void SpoolerInfoBlock::Reset() {
  BYTE* block = Release();
  if (block == nullptr) return;
  // The freeing call must match the allocator that Read chose by the same `heap_`.
  if (heap_ == SpoolerBlockHeap::kTracked)
    TrackedFree(block);
  else
    GlobalFree(block);
}
