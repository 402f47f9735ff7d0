// A byte range that the row compressors read and write: either a view of
// caller-owned bytes or an owned copy (taken through TrackedMalloc).
#pragma once

#include "platform/base/windef.h"

class ByteBuffer {
 public:
  // The largest owned copy that CopyIn takes.
  static constexpr DWORD kMaxOwnedLength = 0x7FFDEF00;

  ByteBuffer() = default;
  virtual ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Sets the length only (a view's capacity, or the bytes written into it).
  virtual void SetLength(DWORD length);
  virtual DWORD GetLength() const;
  // Frees an owned copy, then views `length` caller-owned bytes at `data`.
  // False (and nothing changed) for null data or length 0.
  virtual bool Attach(BYTE* data, DWORD length);
  // Assign of the other buffer's data and length.
  virtual bool CopyFrom(const ByteBuffer& other);
  // Frees an owned copy, then takes an owned copy of the bytes; true when
  // data and length are set and the copy was made.
  virtual bool Assign(const BYTE* data, DWORD length);
  virtual BYTE* GetData() const;
  // As CopyFrom, answering the buffer itself.
  virtual ByteBuffer& CopyFromBuffer(const ByteBuffer& other);
  // The byte at `index`, 0 beyond the length.
  virtual BYTE GetByte(DWORD index) const;
  // Data and length both set.
  virtual bool IsValid() const;
  // An owned copy of the bytes; refused for null data, length 0 or lengths
  // above kMaxOwnedLength, and when memory is short.
  virtual bool CopyIn(const BYTE* data, DWORD length);
  // Releases an owned copy and clears data, allocation and length.
  virtual void Free();

 private:
  BYTE* data_ = nullptr;
  BYTE* owned_ = nullptr;
  DWORD length_ = 0;
  BOOL owns_ = FALSE;
};
