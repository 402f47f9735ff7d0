// The spooler's information blocks: records at the start of the caller's
// buffer, the texts, lists and DEVMODEs they point to behind them.  An
// answer is laid out twice by the same fill code: once without a buffer to
// learn the exact size, then into the caller's buffer.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/spooler/winspool.h"

class InfoBlock {
 public:
  // `base` null: only measure.  `recordBytes`: the records at the start.
  InfoBlock(BYTE* base, size_t recordBytes) : base_(base), used_(recordBytes) {}

  // Each answers where the item lies in the block (null while measuring,
  // and for an empty item).
  WCHAR* Text(const std::u16string& text);
  WCHAR* MultiText(const std::vector<std::u16string>& texts);
  DEVMODEW* DevMode(const std::vector<BYTE>& bytes);

  size_t Size() const { return used_; }

 private:
  BYTE* Place(const void* data, size_t bytes, size_t align);

  BYTE* base_;
  size_t used_;
};

// Answers `entries` as an array of Record in the information-block
// protocol; fill(block, entry, record) sets one record.  pcReturned is
// null for the calls that answer one record.
template <typename Record, typename Entry, typename Fill>
BOOL AnswerInfoBlock(const std::vector<Entry>& entries, Fill fill, LPBYTE buffer, DWORD cbBuf,
                     LPDWORD pcbNeeded, LPDWORD pcReturned) {
  const size_t recordBytes = sizeof(Record) * entries.size();
  InfoBlock measure(nullptr, recordBytes);
  for (const Entry& e : entries) {
    Record r{};
    fill(measure, e, r);
  }
  const size_t needed = measure.Size();
  *pcbNeeded = static_cast<DWORD>(needed);
  if (pcReturned != nullptr) *pcReturned = 0;
  if (cbBuf < needed || (buffer == nullptr && needed != 0)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  InfoBlock block(buffer, recordBytes);
  for (size_t i = 0; i < entries.size(); ++i) {
    Record r{};
    fill(block, entries[i], r);
    std::memcpy(buffer + i * sizeof(Record), &r, sizeof(Record));
  }
  if (pcReturned != nullptr) *pcReturned = static_cast<DWORD>(entries.size());
  return TRUE;
}
