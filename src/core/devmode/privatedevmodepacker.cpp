/*
 * Converts the private DEVMODE between its expanded layout and the fixed-size packed form through
 * zlib. Pack and Unpack first look at the signature and return a record already in the wanted form
 * as it is, without a copy. Otherwise the record's version gives the length its layout needs, and
 * the result goes into a buffer owned by the packer. Unpacking inflates twice, once into scratch
 * to learn the size and once into a buffer of exactly that size.
 */
#include "core/devmode/privatedevmodepacker.h"

#include <zlib.h>

#include <cstring>

#include "shared/memory/memory.h"
#include "shared/trace/trace.h"

namespace {

// Larger than the 13,984-byte expanded record, so a current record is measured in a single pass.
constexpr DWORD kUncompressFirstScratch = 20480;
// Ceiling for the compression bound and for the growing scratch buffer of the uncompress size
// query.
constexpr DWORD kLargestExpansion = 0x7FFDEF00;
constexpr size_t kHeaderBytes = 12;  // size, signature and version

// The zero fill matters for packing: the bytes after the end of the zlib stream are stored too,
// and have to be zero.
void* AllocZeroed(size_t size) { return ZeroFillBlock(TrackedMalloc(size), size); }

DWORD SignatureOf(const void* record, size_t size) {
  // The signature occupies bytes 4 to 7, hence the minimum of 8. The 0 returned for a short or
  // null record equals neither signature, so both tests answer FALSE.
  if (record == nullptr || size < 8) return 0;
  return LoadRecordDword(record, 4);
}

// Bytes that an expanded record in an area of `size` bytes occupies, or 0
// when the area cannot hold its header or its layout.
size_t ExpandedExtent(const void* record, size_t size, const char* operation) {
  if (size < kHeaderBytes) {
    TraceLogF("CPrivateDevmodePacker::%s record of %u bytes has no header", operation,
              static_cast<unsigned>(size));
    return 0;
  }
  const DWORD version = LoadRecordDword(record, 8);
  const size_t extent = PrivateDevmodeExtent(version);
  if (size < extent) {
    TraceLogF("CPrivateDevmodePacker::%s record 0x%x of %u bytes, its layout needs %u", operation,
              version, static_cast<unsigned>(size), static_cast<unsigned>(extent));
    return 0;
  }
  // This is the layout's length, not the area's: bytes beyond it are accepted but never packed.
  // Both callers take 0 as a refusal.
  return extent;
}

}  // namespace

namespace {

using ZlibOneShot = int (*)(Bytef*, uLongf*, const Bytef*, uLong);

// One zlib call into `room` bytes at `destination`; Z_OK puts the bytes
// written into *written.
int RunZlib(ZlibOneShot call, void* destination, DWORD room, const void* source, DWORD length,
            DWORD* written) {
  // zlib wants a uLongf for the length, whose width can differ from DWORD, so a local goes in and
  // is converted back. On failure *written keeps its value.
  uLongf produced = room;
  const int rc =
      call(static_cast<Bytef*>(destination), &produced, static_cast<const Bytef*>(source), length);
  if (rc == Z_OK) *written = static_cast<DWORD>(produced);
  return rc;
}

// The same call into a scratch buffer of `room` bytes, to learn the size.
int RunZlibIntoScratch(ZlibOneShot call, DWORD room, const void* source, DWORD length,
                       DWORD* written) {
  void* scratch = AllocZeroed(room);
  if (scratch == nullptr) return Z_MEM_ERROR;
  const int rc = RunZlib(call, scratch, room, source, length, written);
  FreeAndNull(&scratch);
  return rc;
}

}  // namespace

BOOL CompressWithSizeQuery(void* destination, DWORD* capacity, const void* source, DWORD length) {
  if (capacity == nullptr || source == nullptr) return FALSE;
  if (destination != nullptr && *capacity != 0) {
    // The capacity is passed by value as the room and by pointer as the result, so one variable
    // can serve as both.
    return RunZlib(compress, destination, *capacity, source, length, capacity) == Z_OK;
  }
  // zlib's bound is room enough for any input.
  const uLong bound = compressBound(length);
  // Tested before the cast below, which could cut off a larger bound where uLong is wider than
  // DWORD.
  if (bound > kLargestExpansion) return FALSE;
  return RunZlibIntoScratch(compress, static_cast<DWORD>(bound), source, length, capacity) == Z_OK;
}

BOOL UncompressWithSizeQuery(void* destination, DWORD* capacity, const void* source, DWORD length) {
  if (capacity == nullptr || source == nullptr) return FALSE;
  if (destination != nullptr && *capacity != 0) {
    return RunZlib(uncompress, destination, *capacity, source, length, capacity) == Z_OK;
  }
  // Only a full output buffer (Z_BUF_ERROR) asks for a larger scratch; a
  // damaged or truncated stream gives Z_DATA_ERROR and ends the search.
  for (DWORD room = kUncompressFirstScratch;;) {
    const int rc = RunZlibIntoScratch(uncompress, room, source, length, capacity);
    if (rc == Z_OK) return TRUE;
    if (rc != Z_BUF_ERROR || room >= kLargestExpansion) return FALSE;
    // Doubles without passing the ceiling: 20480, 40960 and so on up to 1342177280, which is over
    // half the ceiling, so the next and last try uses the ceiling itself.
    room = room > kLargestExpansion / 2 ? kLargestExpansion : room * 2;
  }
}

CPrivateDevmodePacker::CPrivateDevmodePacker() = default;

CPrivateDevmodePacker::~CPrivateDevmodePacker() {
  FreeAndNull(&packed_);
  FreeAndNull(&fresh_);
  FreeAndNull(&expanded_);
}

BOOL CPrivateDevmodePacker::IsPacked(const void* record, size_t size) {
  return SignatureOf(record, size) == kPackedPrivateDevmodeSignature ? TRUE : FALSE;
}

BOOL CPrivateDevmodePacker::IsExpanded(const void* record, size_t size) {
  return SignatureOf(record, size) == kPrivateDevmodeSignature ? TRUE : FALSE;
}

PrivateDevmode* CPrivateDevmodePacker::AllocExpanded() {
  // The previous fresh record is gone even when the new allocation fails. The new one has no
  // signature yet, so Pack refuses it until its header is written.
  FreeAndNull(&fresh_);
  fresh_ = static_cast<PrivateDevmode*>(AllocZeroed(sizeof(PrivateDevmode)));
  return fresh_;
}

const BYTE* CPrivateDevmodePacker::Pack(const void* record, size_t size, BOOL* ok) {
  if (ok != nullptr) *ok = FALSE;
  if (IsPacked(record, size)) {
    if (size < kPackedPrivateDevmodeSize) {
      TraceLogF("CPrivateDevmodePacker::Pack packed record of %u bytes",
                static_cast<unsigned>(size));
      return nullptr;
    }
    if (ok != nullptr) *ok = TRUE;
    // This pointer is the caller's own memory, so its lifetime does not depend on the packer.
    return static_cast<const BYTE*>(record);
  }
  if (!IsExpanded(record, size)) return nullptr;
  const size_t extent = ExpandedExtent(record, size, "Pack");
  if (extent == 0) return nullptr;

  FreeAndNull(&packed_);
  packed_ = static_cast<BYTE*>(AllocZeroed(kPackedPrivateDevmodeSize));
  if (packed_ == nullptr) return nullptr;
  // 5096 - 12 = 5084 bytes of room; a longer stream makes zlib fail, and Pack returns null.
  DWORD written = kPackedStreamCapacity;
  if (!CompressWithSizeQuery(packed_ + kPackedStreamOffset, &written, record,
                             static_cast<DWORD>(extent))) {
    return nullptr;  // does not fit: the buffer stays owned until the next packing
  }
  StoreRecordDword(packed_, 0, kPackedPrivateDevmodeSize);
  StoreRecordDword(packed_, 4, kPackedPrivateDevmodeSignature);
  // The version is repeated outside the stream, so it can be read without inflating.
  StoreRecordDword(packed_, 8, LoadRecordDword(record, 8));
  if (ok != nullptr) *ok = TRUE;
  return packed_;
}

BOOL CPrivateDevmodePacker::PackInto(void* destination, size_t destinationSize, const void* record,
                                     size_t size) {
  if (destination == nullptr || record == nullptr) return FALSE;
  if (destinationSize < kPackedPrivateDevmodeSize) return FALSE;
  // Packing an expanded record replaces the packed slot, so a pointer from an earlier Pack call is
  // no longer valid afterwards.
  const BYTE* packed = Pack(record, size, nullptr);
  if (packed == nullptr) return FALSE;
  // A packed record packs to itself, so source and destination may be one.
  std::memmove(destination, packed, kPackedPrivateDevmodeSize);
  return TRUE;
}

const BYTE* CPrivateDevmodePacker::Unpack(const void* record, size_t size, BOOL* ok,
                                          DWORD* inflatedSize) {
  if (ok != nullptr) *ok = FALSE;
  if (IsExpanded(record, size)) {
    if (ExpandedExtent(record, size, "Unpack") == 0) return nullptr;
    if (ok != nullptr) *ok = TRUE;
    return static_cast<const BYTE*>(record);
  }
  if (!IsPacked(record, size)) return nullptr;

  FreeAndNull(&expanded_);
  if (size < kPackedPrivateDevmodeSize) {
    TraceLogF("CPrivateDevmodePacker::Unpack packed record of %u bytes",
              static_cast<unsigned>(size));
    return nullptr;
  }
  // The size test above guarantees that all 5,084 stream bytes can be read. The stream's real
  // length is not stored, so the full capacity is passed and zlib stops at the stream's own end.
  const BYTE* stream = static_cast<const BYTE*>(record) + kPackedStreamOffset;
  DWORD needed = 0;
  if (!UncompressWithSizeQuery(nullptr, &needed, stream, kPackedStreamCapacity) || needed == 0 ||
      needed > kLargestExpansion) {
    TraceLogF("CPrivateDevmodePacker::Unpack damaged stream");
    return nullptr;
  }
  expanded_ = static_cast<BYTE*>(AllocZeroed(needed));
  if (expanded_ == nullptr) return nullptr;
  DWORD written = needed;
  // The length is checked against the version inside the inflated record, not the one in the
  // packed header. On failure the slot is emptied, so no partial record stays behind.
  if (!UncompressWithSizeQuery(expanded_, &written, stream, kPackedStreamCapacity) ||
      ExpandedExtent(expanded_, written, "Unpack") == 0) {
    FreeAndNull(&expanded_);
    return nullptr;
  }
  // Makes the result pass IsExpanded whatever signature the stream carried, so it can be given
  // back to Pack.
  StoreRecordDword(expanded_, 4, kPrivateDevmodeSignature);
  if (inflatedSize != nullptr) *inflatedSize = written;
  if (ok != nullptr) *ok = TRUE;
  return expanded_;
}
