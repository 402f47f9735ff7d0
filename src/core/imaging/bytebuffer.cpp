/*
 * Holds a byte range that is either a view of the caller's memory or an owned copy. data_ points
 * at the bytes in both cases, while owned_ is set only for a copy, so Free releases nothing but
 * what the buffer allocated itself.
 */
#include "core/imaging/bytebuffer.h"

#include <cstring>

#include "shared/memory/memory.h"

ByteBuffer::~ByteBuffer() { Free(); }

void ByteBuffer::SetLength(DWORD length) { length_ = length; }

DWORD ByteBuffer::GetLength() const { return length_; }

bool ByteBuffer::Attach(BYTE* data, DWORD length) {
  if (data == nullptr || length == 0) return false;
  // Free also clears data and length, so the new view has to be stored after it.
  Free();
  data_ = data;
  length_ = length;
  return true;
}

bool ByteBuffer::CopyFrom(const ByteBuffer& other) {
  return Assign(other.GetData(), other.GetLength());
}

bool ByteBuffer::Assign(const BYTE* data, DWORD length) {
  // The copy is taken before the old block goes, so that a buffer can be
  // assigned from its own bytes; a refused copy still leaves it empty.
  if (CopyIn(data, length)) return true;
  Free();
  return false;
}

BYTE* ByteBuffer::GetData() const { return data_; }

ByteBuffer& ByteBuffer::CopyFromBuffer(const ByteBuffer& other) {
  CopyFrom(other);
  return *this;
}

BYTE ByteBuffer::GetByte(DWORD index) const {
  return data_ != nullptr && index < length_ ? data_[index] : 0;
}

bool ByteBuffer::IsValid() const { return data_ != nullptr && length_ != 0; }

bool ByteBuffer::CopyIn(const BYTE* data, DWORD length) {
  if (data == nullptr || length == 0 || length > kMaxOwnedLength) return false;
  auto* copy = static_cast<BYTE*>(TrackedMalloc(length));
  if (copy == nullptr) return false;
  std::memcpy(copy, data, length);
  // Refusals have returned by now with the buffer unchanged; it is Assign that empties it after a
  // failure.
  Free();
  data_ = owned_ = copy;
  length_ = length;
  owns_ = TRUE;
  return true;
}

void ByteBuffer::Free() {
  if (owns_) FreeAndNull(&owned_);
  owned_ = nullptr;
  data_ = nullptr;
  length_ = 0;
  owns_ = FALSE;
}
