#include "core/imaging/deltarowcompressor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "libs/imaging/imagesize.h"

namespace {

constexpr DWORD kMaxRunChunk = 8;     // replacement bytes of one command
constexpr DWORD kOffsetEscape = 31;   // command offset that says more offset bytes follow
constexpr DWORD kMaxRowCode = 0xFFFF; // the row count field is 16 bits

// Marks, one bit a byte (bit k of word w for byte 64 w + k), where `a` and
// `b` differ over `n` bytes; bits past `n` stay clear.
void MarkDifferences(const BYTE* a, const BYTE* b, DWORD n, uint64_t* words) {
  DWORD i = 0;
  uint64_t* word = words;
#if defined(__SSE2__)
  for (; n - i >= 64; i += 64) {
    uint64_t equal = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16 * k));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16 * k));
      equal |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << (16 * k);
    }
    *word++ = ~equal;
  }
#endif
  while (i < n) {
    uint64_t differ = 0;
    const DWORD count = std::min<DWORD>(64, n - i);
    for (DWORD k = 0; k < count; ++k) differ |= uint64_t(a[i + k] != b[i + k]) << k;
    *word++ = differ;
    i += count;
  }
}

// The first byte at or after `i` whose mark is `set`, or `n`.
template <bool set>
DWORD NextMark(const uint64_t* words, DWORD i, DWORD n) {
  if (i >= n) return n;
  DWORD w = i / 64;
  const DWORD last = (n - 1) / 64;
  uint64_t bits = (set ? words[w] : ~words[w]) & (~uint64_t{0} << (i % 64));
  while (bits == 0) {
    if (++w > last) return n;
    bits = set ? words[w] : ~words[w];
  }
  return std::min<DWORD>(n, w * 64 + static_cast<DWORD>(__builtin_ctzll(bits)));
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
  uint64_t* marks = differences_;
  MarkDifferences(row, seed, n, marks);
  uint64_t used = 0;
  DWORD previousEnd = 0;  // end of the previous replacement
  DWORD i = NextMark<true>(marks, 0, n);
  while (i < n) {
    const DWORD end = NextMark<false>(marks, i, n);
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
    i = NextMark<true>(marks, end, n);
  }

  output.SetLength(static_cast<DWORD>(used));
  if (used == 0) return S_FALSE;
  std::memcpy(seed, row, n);
  return S_OK;
}

bool DeltaRowCompressor::SetRowWidth(DWORD width) { return AllocateSeedRow(width); }

bool DeltaRowCompressor::AllocateSeedRow(DWORD width) {
  // One block: the seed row, then the marks of one row's differences.
  const uint64_t marksAt = (uint64_t{width} + 7) / 8 * 8;
  const uint64_t bytes = marksAt + (uint64_t{width} + 63) / 64 * 8;
  TrackedBlock block = ZeroedTrackedBlock(static_cast<size_t>(bytes));
  if (!block || !seed_.Attach(block.get(), width)) return false;
  seedBlock_ = std::move(block);
  differences_ = reinterpret_cast<uint64_t*>(static_cast<BYTE*>(seedBlock_.get()) + marksAt);
  return true;
}

DeltaRowCompressor* RowCompressorFactory::CreateDeltaRowCompressor() const {
  return new (std::nothrow) DeltaRowCompressor();
}

namespace {

// Bytes at which `a` and `b` (zeros when `zero`) are equal.
template <bool zero>
uint64_t CountEqualBytes(const BYTE* a, const BYTE* b, DWORD n) {
  uint64_t equal = 0;
  DWORD i = 0;
#if defined(__SSE2__)
  const __m128i nothing = _mm_setzero_si128();
  while (n - i >= 16) {
    // Lane counters of 8 bits: at most 255 blocks before they are summed.
    __m128i lanes = nothing;
    const DWORD blocks = std::min<DWORD>((n - i) / 16, 255);
    for (DWORD k = 0; k < blocks; ++k, i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y =
          zero ? nothing : _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(x, y));
    }
    const __m128i sums = _mm_sad_epu8(lanes, nothing);
    equal += uint64_t(_mm_cvtsi128_si64(sums)) +
             uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < n; ++i) equal += a[i] == (zero ? 0 : b[i]);
  return equal;
}

}  // namespace

DWORD CountDifferingBytes(const BYTE* row, const BYTE* seed, DWORD n) {
  if (row == nullptr || n == 0) return 0;
  const uint64_t equal =
      seed == nullptr ? CountEqualBytes<true>(row, row, n) : CountEqualBytes<false>(row, seed, n);
  return static_cast<DWORD>(n - equal);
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
