// The stored form of the private DEVMODE and the packer that converts
// between it and the expanded record.
//
// Unidrv gives the plug-in 5,096 bytes behind the public DEVMODE; the
// expanded record is 13,984 bytes.  The packed form holds a 12-byte header
// and the zlib stream (default level, zlib header and Adler-32 trailer) of
// the whole expanded record.  Every read is bounded by the size the caller
// gives: a record shorter than its layout is refused, never read past.
#pragma once

#include <cstddef>

#include "core/devmode/privatedevmode.h"
#include "platform/base/windef.h"

constexpr DWORD kPackedPrivateDevmodeSize = 5096;
constexpr DWORD kPackedPrivateDevmodeSignature = 0x51565549;  // 'QVUI': bytes I, U, V, Q
constexpr size_t kPackedStreamOffset = 12;
constexpr size_t kPackedStreamCapacity = kPackedPrivateDevmodeSize - kPackedStreamOffset;

struct PackedPrivateDevmode {
  DWORD dwSize;                          // kPackedPrivateDevmodeSize
  DWORD dwSignature;                     // kPackedPrivateDevmodeSignature
  DWORD dwVersion;                       // version of the expanded record that was packed
  BYTE abStream[kPackedStreamCapacity];  // zlib stream, zero after its end
};
static_assert(sizeof(PackedPrivateDevmode) == 5096);
static_assert(offsetof(PackedPrivateDevmode, dwSignature) == 4);
static_assert(offsetof(PackedPrivateDevmode, dwVersion) == 8);
static_assert(offsetof(PackedPrivateDevmode, abStream) == kPackedStreamOffset);

// zlib's one-shot compress and uncompress; TRUE when zlib answers Z_OK.
// *capacity is the room at destination on entry and the bytes written on
// return.  Without a destination, or with a capacity of 0, they only learn
// the output size: into *capacity, through a scratch buffer that is freed.
BOOL CompressWithSizeQuery(void* destination, DWORD* capacity, const void* source, DWORD length);
BOOL UncompressWithSizeQuery(void* destination, DWORD* capacity, const void* source, DWORD length);

// Packs and expands records.  It owns what it makes, in three slots: the
// last fresh record, the last expansion and the last packing.  A pointer it
// returns stays valid until the next call that fills the same slot or the
// packer's destruction, so a fresh record survives the expansion of another.
class CPrivateDevmodePacker {
 public:
  CPrivateDevmodePacker();
  virtual ~CPrivateDevmodePacker();
  CPrivateDevmodePacker(const CPrivateDevmodePacker&) = delete;
  CPrivateDevmodePacker& operator=(const CPrivateDevmodePacker&) = delete;

  // The signature of `size` bytes at `record`: 'QVUI' or 'QVED'.
  static BOOL IsPacked(const void* record, size_t size);
  static BOOL IsExpanded(const void* record, size_t size);

  // A fresh zero-filled record; null when memory is short.
  PrivateDevmode* AllocExpanded();

  // An expanded record: its packed form, 5,096 bytes.  A packed record: the
  // record itself.  Null for anything else, for a record shorter than its
  // form or layout, and for one that does not deflate into 5,084 bytes.
  // *ok (optional) says whether a packed form came back.
  const BYTE* Pack(const void* record, size_t size, BOOL* ok);

  // Packs `record` and copies the 5,096 bytes into `destination`, which may
  // be the record itself.  FALSE, with the destination untouched, for a
  // null argument, a destination under 5,096 bytes or a failed packing.
  BOOL PackInto(void* destination, size_t destinationSize, const void* record, size_t size);

  // A packed record: the inflated record, signature rewritten to 'QVED',
  // its size in *inflatedSize.  An expanded record: the record itself, with
  // *inflatedSize untouched.  Null for anything else, for a record shorter
  // than its form or layout, and for a stream that is damaged or inflates to
  // less than its layout.  *ok (optional) says whether a record came back.
  const BYTE* Unpack(const void* record, size_t size, BOOL* ok, DWORD* inflatedSize);

 private:
  BYTE* packed_ = nullptr;
  PrivateDevmode* fresh_ = nullptr;
  BYTE* expanded_ = nullptr;
};
