/*
 * Places items one after another behind the records of an information block. The used size grows
 * the same way with or without a buffer, so a measuring pass and a writing pass agree on every
 * offset.
 */
#include "platform/spooler/infoblock.h"

BYTE* InfoBlock::Place(const void* data, size_t bytes, size_t align) {
  // Rounds the offset up to a multiple of align: 13 with an align of 2 becomes 14.
  used_ = (used_ + align - 1) / align * align;
  BYTE* at = base_ != nullptr ? base_ + used_ : nullptr;
  if (at != nullptr) std::memcpy(at, data, bytes);
  used_ += bytes;
  return at;
}

WCHAR* InfoBlock::Text(const std::u16string& text) {
  if (text.empty()) return nullptr;
  return reinterpret_cast<WCHAR*>(
      Place(text.c_str(), (text.size() + 1) * sizeof(WCHAR), alignof(WCHAR)));
}

// The texts "a" and "b" become a, 0, b, 0, 0.
WCHAR* InfoBlock::MultiText(const std::vector<std::u16string>& texts) {
  if (texts.empty()) return nullptr;
  std::u16string joined;
  for (const auto& t : texts) {
    joined += t;
    joined.push_back(0);
  }
  return Text(joined);  // Text adds the final terminator
}

DEVMODEW* InfoBlock::DevMode(const std::vector<BYTE>& bytes) {
  if (bytes.empty()) return nullptr;
  return reinterpret_cast<DEVMODEW*>(Place(bytes.data(), bytes.size(), alignof(void*)));
}
