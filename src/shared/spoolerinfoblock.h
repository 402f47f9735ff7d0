// The one reader of the spooler's information blocks (PRINTER_INFO_n,
// DRIVER_INFO_n, the enumerations of printers, ports, forms and data
// types): the spooler is asked for the size, a zero-filled block of that
// size is made and filled by a second call.  The texts of such a block are
// pointers into it; the block answers a text only when it lies inside the
// block and ends there, so that a damaged block never leads a reader past
// its end.
#pragma once

#include <functional>

#include "platform/base/windef.h"

// One call of the spooler that fills an information block: the block (NULL
// for the size query), its size, the bytes needed and the records returned.
using SpoolerInfoCall = std::function<BOOL(BYTE* block, DWORD size, DWORD* needed, DWORD* returned)>;

// Which allocator a block comes from, and so how its owner frees it:
// FreeAndNull for kTracked, GlobalFree for kGlobal.
enum class SpoolerBlockHeap { kTracked, kGlobal };

// The size of the block made for an answer of `needed` bytes: needed x
// multiplier + slack; an answer above `maxNeeded` is not read.
struct SpoolerBlockSize {
  DWORD multiplier = 1;
  DWORD slack = 0;
  DWORD maxNeeded = 0xFFFFFFFFu;
};

class SpoolerInfoBlock {
 public:
  explicit SpoolerInfoBlock(SpoolerBlockHeap heap) : heap_(heap) {}
  ~SpoolerInfoBlock() { Reset(); }
  SpoolerInfoBlock(const SpoolerInfoBlock&) = delete;
  SpoolerInfoBlock& operator=(const SpoolerInfoBlock&) = delete;

  // The size query, then the read.  The query must answer the size (TRUE,
  // or FALSE with ERROR_INSUFFICIENT_BUFFER); a block of 0 bytes, one above
  // the limit or one that cannot be had is not read.  TRUE when the read
  // succeeded.  After a failed read the zero-filled block stays (Release
  // hands it on), and the spooler's last error is kept.
  BOOL Read(const SpoolerInfoCall& call, const SpoolerBlockSize& size = {});

  bool IsRead() const { return read_; }
  // The block's size and the records that the read returned.
  DWORD Size() const { return size_; }
  DWORD Count() const { return returned_; }

  // The first record, or NULL when the block was not read or is too small.
  template <typename Record>
  const Record* Get() const {
    return read_ && size_ >= sizeof(Record) ? reinterpret_cast<const Record*>(block_) : nullptr;
  }
  template <typename Record>
  Record* Get() {
    return read_ && size_ >= sizeof(Record) ? reinterpret_cast<Record*>(block_) : nullptr;
  }
  // The records returned that lie whole inside the block.
  template <typename Record>
  DWORD FittingCount() const {
    const DWORD fits = read_ ? size_ / static_cast<DWORD>(sizeof(Record)) : 0;
    return returned_ < fits ? returned_ : fits;
  }

  // `text` when it lies inside the read block and ends there, else NULL.
  const WCHAR* Text(const WCHAR* text) const;
  // A list of texts ended by an empty text (a dependent-file list) when the
  // whole list lies inside the read block, else NULL.
  const WCHAR* TextList(const WCHAR* list) const;

  // Hands the block on (NULL when none was made); the object is empty
  // afterwards.
  BYTE* Release();

 private:
  void Reset();
  // The units from `at` to the end of the block; 0 when `at` is outside.
  size_t UnitsLeft(const WCHAR* at) const;

  SpoolerBlockHeap heap_;
  BYTE* block_ = nullptr;
  DWORD size_ = 0;
  DWORD returned_ = 0;
  bool read_ = false;
};
