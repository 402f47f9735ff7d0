#include "core/imaging/deltarowcompressor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "libs/imaging/imagesize.h"

namespace {

constexpr DWORD kMaxRunChunk = 8;     // replacement bytes of one command
constexpr DWORD kOffsetEscape = 31;   // command offset that says more offset bytes follow
constexpr DWORD kMaxRowCode = 0xFFFF; // the row count field is 16 bits

// Index of the first byte at or after `i` where `a` and `b` differ, or `n`.
// Equal stretches are compared a word at a time.
DWORD FirstDifference(const BYTE* a, const BYTE* b, DWORD i, DWORD n) {
  while (i < n && (i & 7) != 0) {
    if (a[i] != b[i]) return i;
    ++i;
  }
  while (n - i >= 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (uint64_t d = x ^ y; d != 0) return i + static_cast<DWORD>(__builtin_ctzll(d)) / 8;
    i += 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Index of the first byte at or after `i` where `a` and `b` are equal, or `n`.
// Words are tested for a zero byte of their difference; the lowest byte
// that the test flags is always a true one.
DWORD FirstEquality(const BYTE* a, const BYTE* b, DWORD i, DWORD n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  while (n - i >= 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    const uint64_t d = x ^ y;
    if (uint64_t zero = (d - kOnes) & ~d & kHighs; zero != 0)
      return i + static_cast<DWORD>(__builtin_ctzll(zero)) / 8;
    i += 8;
  }
  while (i < n && a[i] != b[i]) ++i;
  return i;
}

// Copies 1 to 8 bytes.
inline void CopyChunk(BYTE* to, const BYTE* from, DWORD count) {
  if (count == kMaxRunChunk) {
    std::memcpy(to, from, kMaxRunChunk);
    return;
  }
  for (DWORD k = 0; k < count; ++k) to[k] = from[k];
}

// Bytes that the offset of a command takes beyond the command byte.
uint64_t OffsetBytes(uint64_t offset) {
  return offset < kOffsetEscape ? 0 : (offset - kOffsetEscape) / 255 + 1;
}

}  // namespace

HRESULT DeltaRowCompressor::Compress(const ByteBuffer& input, ByteBuffer& output) {
  if (!input.IsValid() || !output.IsValid()) return E_FAIL;
  const DWORD n = input.GetLength();
  const uint64_t capacity = output.GetLength();
  if (capacity < uint64_t{n} + n / 8 + 1) return E_FAIL;
  if (!seed_.IsValid() && !AllocateSeedRow(n)) return E_FAIL;
  if (seed_.GetLength() != n) return E_FAIL;

  const BYTE* row = input.GetData();
  BYTE* seed = seed_.GetData();
  BYTE* out = output.GetData();
  uint64_t used = 0;
  DWORD previousEnd = 0;  // end of the previous replacement
  DWORD i = FirstDifference(row, seed, 0, n);
  while (i < n) {
    const DWORD end = FirstEquality(row, seed, i, n);
    const uint64_t offset = i - previousEnd;
    const uint64_t length = end - i;
    const uint64_t remaining = capacity - used;
    // The room test of the method, and the exact size of what follows, so
    // that a long offset can never write past the buffer.
    const uint64_t coded = (9 * length + 7) / 8;
    if (remaining < 2 || remaining - 2 < coded + offset / 256) return E_FAIL;
    if (remaining < coded + OffsetBytes(offset)) return E_FAIL;

    const DWORD first = static_cast<DWORD>(std::min<uint64_t>(length, kMaxRunChunk));
    if (offset < kOffsetEscape) {
      out[used++] = static_cast<BYTE>(((first - 1) << 5) | offset);
    } else {
      out[used++] = static_cast<BYTE>(((first - 1) << 5) | kOffsetEscape);
      uint64_t rest = offset - kOffsetEscape;
      while (rest >= 255) {
        out[used++] = 255;
        rest -= 255;
      }
      out[used++] = static_cast<BYTE>(rest);
    }
    CopyChunk(out + used, row + i, first);
    used += first;
    DWORD at = i + first;
    // Whole 8-byte commands, then the last 1 to 8 bytes.
    for (; end - at > kMaxRunChunk; at += kMaxRunChunk) {
      out[used] = static_cast<BYTE>((kMaxRunChunk - 1) << 5);
      std::memcpy(out + used + 1, row + at, kMaxRunChunk);
      used += kMaxRunChunk + 1;
    }
    if (at < end) {
      out[used++] = static_cast<BYTE>((end - at - 1) << 5);
      CopyChunk(out + used, row + at, end - at);
      used += end - at;
    }
    previousEnd = end;
    i = FirstDifference(row, seed, end, n);
  }

  output.SetLength(static_cast<DWORD>(used));
  if (used == 0) return S_FALSE;
  std::memcpy(seed, row, n);
  return S_OK;
}

bool DeltaRowCompressor::SetRowWidth(DWORD width) { return AllocateSeedRow(width); }

bool DeltaRowCompressor::AllocateSeedRow(DWORD width) {
  TrackedBlock block = ZeroedTrackedBlock(width);
  if (!block || !seed_.Attach(block.get(), width)) return false;
  seedBlock_ = std::move(block);
  return true;
}

DeltaRowCompressor* RowCompressorFactory::CreateDeltaRowCompressor() const {
  return new (std::nothrow) DeltaRowCompressor();
}

bool DeltaRowImageCoder::Begin(BYTE* output, DWORD capacity, DWORD rowBytes) {
  compressor_.reset();
  output_ = output;
  capacity_ = capacity;
  position_ = 0;
  rowBytes_ = rowBytes;
  if (output == nullptr || rowBytes == 0) return false;
  RowCompressorFactory factory;
  compressor_.reset(factory.CreateDeltaRowCompressor());
  if (!compressor_ || !compressor_->SetRowWidth(rowBytes)) {
    compressor_.reset();
    return false;
  }
  return true;
}

bool DeltaRowImageCoder::AddRow(const BYTE* row) {
  if (!compressor_ || row == nullptr) return false;
  // Each row gets its own room, cut to what is left of the output.
  if (capacity_ - position_ <= 2) return false;
  const uint64_t room = std::min<uint64_t>(uint64_t{rowBytes_} * 3 / 2, capacity_ - position_ - 2);
  in_.Attach(const_cast<BYTE*>(row), rowBytes_);
  out_.Attach(output_ + position_ + 2, static_cast<DWORD>(room));
  if (compressor_->Compress(in_, out_) == E_FAIL) return false;
  const DWORD n = out_.GetLength();
  if (n > kMaxRowCode) return false;
  output_[position_] = static_cast<BYTE>(n & 0xFF);
  output_[position_ + 1] = static_cast<BYTE>(n >> 8);
  position_ += uint64_t{n} + 2;
  return true;
}

DWORD CompressDeltaRow(const BYTE* bits, BYTE* output, DWORD outputCapacity, DWORD rowBytes,
                       DWORD rows, bool topDown, DeltaRowSampleKind kind, bool padTo4) {
  if (bits == nullptr || output == nullptr || rowBytes == 0 || rows == 0) return 0;

  uint64_t bytes = 0;   // bytes coded per row
  uint64_t stride = 0;  // distance of two rows in memory
  switch (kind) {
    case DeltaRowSampleKind::kEightBit:
      if (!imaging::CappedRowBytes(rowBytes, 8, 4, &stride)) return 0;
      bytes = padTo4 ? stride : rowBytes;
      break;
    case DeltaRowSampleKind::kOneBit:
      if (!imaging::CappedRowBytes(rowBytes, 1, 1, &bytes) ||
          !imaging::CappedRowBytes(rowBytes, 1, 4, &stride)) {
        return 0;
      }
      break;
    default:
      return 0;
  }
  uint64_t imageBytes = 0;
  if (!imaging::CappedProduct({stride, rows}, &imageBytes)) return 0;

  DeltaRowImageCoder coder;
  if (!coder.Begin(output, outputCapacity, static_cast<DWORD>(bytes))) return 0;
  for (DWORD j = 0; j < rows; ++j) {
    const DWORD source = topDown ? j : rows - 1 - j;
    if (!coder.AddRow(bits + source * stride)) return 0;
  }
  return coder.Size();
}
