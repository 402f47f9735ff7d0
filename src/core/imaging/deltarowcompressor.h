// PCL XL delta-row compression (CompressMode eDeltaRowCompression): each row
// is coded as the bytes that differ from the row before it (the seed row)
// and preceded by its 2-byte code length.
#pragma once

#include <cstdint>
#include <memory>

#include "core/imaging/bytebuffer.h"
#include "platform/base/windef.h"
#include "platform/base/winerror.h"
#include "shared/memory/scopedblock.h"

// A compressor of single rows.
class RowCompressor {
 public:
  virtual ~RowCompressor() = default;
  // Codes `input` into the bytes of `output`, whose length is its capacity
  // on entry and the code's length on return.
  virtual HRESULT Compress(const ByteBuffer& input, ByteBuffer& output) = 0;
};

class DeltaRowCompressor : public RowCompressor {
 public:
  // S_OK with the code in `output`; S_FALSE with length 0 when the row
  // equals the seed row; E_FAIL when a buffer is empty, the row's length
  // differs from the seed's, the capacity is below length + length / 8 + 1,
  // the seed row cannot be made or the code would not fit.  After S_OK and
  // S_FALSE the row becomes the seed; after E_FAIL the seed is unchanged.
  HRESULT Compress(const ByteBuffer& input, ByteBuffer& output) override;
  // The seed row becomes `width` zero bytes; false when memory is short.
  bool SetRowWidth(DWORD width);

 private:
  bool AllocateSeedRow(DWORD width);

  TrackedBlock seedBlock_;
  ByteBuffer seed_;
  uint64_t* differences_ = nullptr;  // in seedBlock_, behind the seed row
};

class RowCompressorFactory {
 public:
  // A new compressor with no seed row; NULL when memory is short.
  DeltaRowCompressor* CreateDeltaRowCompressor() const;
};

// Codes the rows of one image into `output` one row at a time, each row's
// code preceded by its length (2 bytes, low byte first), so that a caller
// can hand over rows from wherever they lie and stop when the code grows
// too large to be of use.  Each row gets room for 1.5 x its bytes, cut to
// what is left of the output; nothing is allocated per row.
class DeltaRowImageCoder {
 public:
  // Starts an image of `rowBytes` bytes a row (the seed row zeros); false
  // without output, for rows of 0 bytes, or when memory is short.
  bool Begin(BYTE* output, DWORD capacity, DWORD rowBytes);
  // Codes the next row (rowBytes bytes).  False, and the image cannot be
  // coded, when the row does not fit its room, its code is longer than
  // 65,535 bytes, or the image was not begun.
  bool AddRow(const BYTE* row);
  // Bytes written so far, count bytes included.
  DWORD Size() const { return static_cast<DWORD>(position_); }

 private:
  std::unique_ptr<DeltaRowCompressor> compressor_;
  BYTE* output_ = nullptr;
  uint64_t capacity_ = 0;
  uint64_t position_ = 0;
  DWORD rowBytes_ = 0;
  ByteBuffer in_;
  ByteBuffer out_;
};

// Bytes of `row` (n bytes) that differ from `seed` (from zeros when `seed`
// is null): a quick measure of what coding the row against that seed
// costs, the same whatever order the bytes of each pixel lie in.
DWORD CountDifferingBytes(const BYTE* row, const BYTE* seed, DWORD n);
// The fewest bytes that the code of a row with `differing` bytes unlike its
// seed takes, its count bytes included: each of them is replaced, and a
// command replaces 8 bytes at most.
inline uint64_t DeltaRowCodeFloor(DWORD differing) {
  return 2 + uint64_t{differing} + (uint64_t{differing} + 7) / 8;
}

// How the rows of an image are laid out in memory.
enum class DeltaRowSampleKind : DWORD {
  kOneBit = 0,    // rowBytes is the width in pixels; (width + 7) / 8 bytes a row
  kEightBit = 2,  // rowBytes bytes a row
};

// Codes `rows` rows of an image into `output`, each row's code preceded by
// its length (2 bytes, low byte first), rows in top-to-bottom order of the
// image.  Rows lie 4-byte aligned from `bits`; `topDown` says that the
// image's top row is the first one in memory.  `padTo4` codes 8-bit rows
// with their padding bytes.  Answers the bytes written, or 0 when nothing
// usable was made (bad arguments, a row that cannot be coded in its room,
// a row code longer than 65,535 bytes, or more output than
// `outputCapacity`).
DWORD CompressDeltaRow(const BYTE* bits, BYTE* output, DWORD outputCapacity, DWORD rowBytes,
                       DWORD rows, bool topDown, DeltaRowSampleKind kind, bool padTo4);
