/*
 * Tests the packer that turns an expanded private DEVMODE of up to 13,984 bytes into a 5,096-byte
 * block and back, and the two compression helpers with size queries. A block is a 12-byte header
 * of size, signature and version, then a zlib stream padded with zeros. The helpers at the top
 * build expanded records and packed blocks, some of them deliberately short, and Exact places them
 * in heap blocks without slack. The tests cover round trips, damaged and truncated input, earlier
 * layouts, and how long the pointers returned by a packer stay usable.
 */
#include "core/devmode/privatedevmodepacker.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/devmode/privatedevmodedefaults.h"

namespace {

// Copies the four bytes instead of casting the pointer, so the offset need not be aligned.
DWORD At(const void* p, size_t offset) {
  DWORD v;
  std::memcpy(&v, static_cast<const BYTE*>(p) + offset, 4);
  return v;
}

// A heap block of exactly `size` bytes, so that a read past its end is
// caught by the address sanitizer.
class Exact {
 public:
  explicit Exact(size_t size) : bytes_(new BYTE[size]()), size_(size) {}
  // The source must hold at least `size` bytes; it may hold more, which is how the tests cut a
  // record short.
  Exact(const void* data, size_t size) : Exact(size) { std::memcpy(bytes_.get(), data, size); }
  BYTE* data() { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<BYTE[]> bytes_;
  size_t size_;
};

// Sets just a few public fields and leaves the rest to the defaults routine. The result is a full
// record of the current version that compresses well enough to fit the stored form.
std::vector<BYTE> DefaultRecord() {
  auto record = std::make_unique<PrivateDevmode>();
  std::memset(record.get(), 0, sizeof(PrivateDevmode));
  DEVMODEW pub{};
  pub.dmOrientation = DMORIENT_PORTRAIT;
  pub.dmPaperSize = 1;
  pub.dmColor = DMCOLOR_COLOR;
  OEMDMPARAM param{};
  param.pPublicDMIn = &pub;
  EXPECT_TRUE(BSetPrivateDevmodeDefaults(&param, record.get(), nullptr));
  return {record->ab, record->ab + kPrivateDevmodeSize};
}

// An expanded record header of the given version followed by `size` bytes
// in all.
std::vector<BYTE> ExpandedOf(DWORD version, size_t size, BYTE fill = 0) {
  // Makes room for the whole header even when `size` is smaller, so that the three stores stay
  // inside the vector. The resize below then cuts it: a size of 8 keeps the size and signature,
  // and 11 loses the last byte of the version.
  std::vector<BYTE> r(std::max<size_t>(size, 12), fill);
  StoreRecordDword(r.data(), 0, 5096);
  StoreRecordDword(r.data(), 4, kPrivateDevmodeSignature);
  StoreRecordDword(r.data(), 8, version);
  r.resize(size);
  return r;
}

// A packed block whose stream is the zlib stream of `content`.
std::vector<BYTE> PackedOf(const std::vector<BYTE>& content, DWORD version = 0x10019) {
  std::vector<BYTE> block(5096, 0);
  StoreRecordDword(block.data(), 0, 5096);
  StoreRecordDword(block.data(), 4, kPackedPrivateDevmodeSignature);
  StoreRecordDword(block.data(), 8, version);
  // On entry this is the room for the stream, 5096 - 12 = 5084; compress replaces it with the
  // length written and fails if the content does not fit.
  uLongf written = 5084;
  EXPECT_EQ(compress(block.data() + 12, &written, content.data(), content.size()), Z_OK);
  return block;
}

// The packed form of `record`, copied out of the packer.
std::vector<BYTE> PackedCopy(CPrivateDevmodePacker& packer, const std::vector<BYTE>& record) {
  // The result belongs to the packer, so it is copied before another packing can replace it. A
  // failure yields a block of zeros instead of a read through null.
  const BYTE* packed = packer.Pack(record.data(), record.size(), nullptr);
  EXPECT_NE(packed, nullptr);
  return packed != nullptr ? std::vector<BYTE>(packed, packed + 5096) : std::vector<BYTE>(5096);
}

TEST(Packer, DefaultsPackIntoTheStoredFormAndExpandToTheSameBytes) {
  const std::vector<BYTE> record = DefaultRecord();
  CPrivateDevmodePacker packer;
  BOOL ok = FALSE;
  const BYTE* packed = packer.Pack(record.data(), record.size(), &ok);
  ASSERT_NE(packed, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(At(packed, 0), 5096u);
  EXPECT_EQ(std::memcmp(packed + 4, "IUVQ", 4), 0);
  EXPECT_EQ(At(packed, 8), 0x10019u);

  // The stream is a zlib stream of the whole record, zeros after its end.
  std::vector<BYTE> inflated(20000);
  // The buffer is larger than a record, so a stream that inflates to too much gives a wrong size
  // here and not just an error.
  uLongf size = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &size, packed + 12, 5084), Z_OK);
  EXPECT_EQ(size, 13984u);
  // uncompress does not tell how much input it used, so the stream is inflated again to learn
  // where it ends from the input left over.
  z_stream z{};
  ASSERT_EQ(inflateInit(&z), Z_OK);
  z.next_in = const_cast<BYTE*>(packed + 12);
  z.avail_in = 5084;
  z.next_out = inflated.data();
  z.avail_out = inflated.size();
  ASSERT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  const size_t streamEnd = 5084 - z.avail_in;
  inflateEnd(&z);
  // streamEnd counts from the start of the stream, hence the 12 bytes of header added to it.
  for (size_t i = 12 + streamEnd; i < 5096; ++i) ASSERT_EQ(packed[i], 0) << i;

  DWORD inflatedSize = 0;
  Exact stored(packed, 5096);
  // The size comes back as 13,984, the inflated length, although the size field inside the record
  // says 5,096.
  const BYTE* expanded = packer.Unpack(stored.data(), stored.size(), &ok, &inflatedSize);
  ASSERT_NE(expanded, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(inflatedSize, 13984u);
  EXPECT_EQ(std::vector<BYTE>(expanded, expanded + 13984), record);
}

TEST(Packer, RoundTripKeepsEveryByteOfABusyRecord) {
  std::vector<BYTE> record = DefaultRecord();
  std::mt19937 rng(42);
  // Fill the texts and a stretch of values with varied but compressible
  // content.
  for (size_t i = 248; i < 1784; i += 2) record[i] = static_cast<BYTE>('A' + rng() % 26);
  for (size_t i = 9848; i < 10500; ++i) record[i] = static_cast<BYTE>(rng() % 4);
  // Makes the last four bytes of the record non-zero, so that losing the tail would show.
  StoreRecordDword(record.data(), 13980, 1);
  CPrivateDevmodePacker packer;
  const BYTE* packed = packer.Pack(record.data(), record.size(), nullptr);
  ASSERT_NE(packed, nullptr);
  Exact stored(packed, 5096);
  DWORD size = 0;
  const BYTE* expanded = packer.Unpack(stored.data(), stored.size(), nullptr, &size);
  ASSERT_NE(expanded, nullptr);
  ASSERT_EQ(size, 13984u);
  EXPECT_EQ(std::vector<BYTE>(expanded, expanded + size), record);
}

TEST(Packer, PackedRecordPacksToItselfAndExpandedUnpacksToItself) {
  CPrivateDevmodePacker packer;
  const std::vector<BYTE> record = DefaultRecord();
  std::vector<BYTE> stored = PackedCopy(packer, record);
  stored.resize(6000, 0xEE);  // a larger area: only 5,096 bytes are copied
  BOOL ok = FALSE;
  // A block that is already packed is not copied: the caller gets its own pointer back, valid as
  // long as its own memory is.
  EXPECT_EQ(packer.Pack(stored.data(), stored.size(), &ok), stored.data());
  EXPECT_TRUE(ok);
  // The area is longer than a block and filled with a marker, so that a write past 5,096 bytes
  // shows at area[5096].
  std::vector<BYTE> area(5200, 0x55);
  ASSERT_TRUE(packer.PackInto(area.data(), area.size(), stored.data(), stored.size()));
  EXPECT_TRUE(std::equal(area.begin(), area.begin() + 5096, stored.begin()));
  EXPECT_EQ(area[5096], 0x55);

  // The size is written when a record is inflated. An already expanded record comes back as it is
  // and leaves the caller's value alone, so a caller must not rely on it in that case.
  DWORD size = 12345;
  EXPECT_EQ(packer.Unpack(record.data(), record.size(), &ok, &size), record.data());
  EXPECT_TRUE(ok);
  EXPECT_EQ(size, 12345u);
}

TEST(Packer, OtherSignaturesAndNullGiveNothing) {
  CPrivateDevmodePacker packer;
  std::vector<BYTE> foreign = DefaultRecord();
  // Replaces the signature at offset 4 and nothing else, so the refusal can come only from there.
  std::memcpy(foreign.data() + 4, "ABCD", 4);
  BOOL ok = TRUE;
  DWORD size = 1;
  EXPECT_EQ(packer.Pack(foreign.data(), foreign.size(), &ok), nullptr);
  EXPECT_FALSE(ok);
  ok = TRUE;
  EXPECT_EQ(packer.Unpack(foreign.data(), foreign.size(), &ok, &size), nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(packer.Pack(nullptr, 13984, nullptr), nullptr);
  EXPECT_EQ(packer.Unpack(nullptr, 5096, nullptr, nullptr), nullptr);
  EXPECT_FALSE(packer.PackInto(nullptr, 5096, foreign.data(), foreign.size()));
  EXPECT_FALSE(CPrivateDevmodePacker::IsPacked(nullptr, 5096));
  EXPECT_FALSE(CPrivateDevmodePacker::IsExpanded(foreign.data(), foreign.size()));
  // The failed calls have not touched the size; success is reported by the pointer and the flag.
  EXPECT_EQ(size, 1u);
}

TEST(Packer, SignatureTestsReadOnlyWhatTheAreaHolds) {
  // The signature takes bytes 4 to 7, so 8 bytes is the smallest area that can hold it. IsExpanded
  // looks no further: it accepts 8 bytes, although Unpack would refuse so short a record.
  Exact seven(ExpandedOf(0x10019, 8).data(), 7);
  EXPECT_FALSE(CPrivateDevmodePacker::IsExpanded(seven.data(), seven.size()));
  Exact eight(ExpandedOf(0x10019, 8).data(), 8);
  EXPECT_TRUE(CPrivateDevmodePacker::IsExpanded(eight.data(), eight.size()));
}

TEST(Packer, DamagedStreamGivesNothing) {
  const std::vector<BYTE> record = DefaultRecord();
  CPrivateDevmodePacker packer;
  const BYTE* packed = packer.Pack(record.data(), record.size(), nullptr);
  ASSERT_NE(packed, nullptr);
  struct Damage {
    size_t offset;
    BYTE value;
  } damages[] = {
      {12, 0x00},   // zlib header
      {200, 0xFF},  // inside the deflate data
  };
  for (const Damage& d : damages) {
    std::vector<BYTE> damaged(packed, packed + 5096);
    // A value of 0 stands for inverting the byte, since XOR with 0 would change nothing. At offset
    // 12 this turns the zlib method nibble 8 into 7, which is not deflate.
    damaged[d.offset] ^= d.value == 0 ? 0xFF : d.value;
    Exact stored(damaged.data(), damaged.size());
    BOOL ok = TRUE;
    EXPECT_EQ(packer.Unpack(stored.data(), stored.size(), &ok, nullptr), nullptr) << d.offset;
    EXPECT_FALSE(ok);
  }
  // Adler-32 trailer: the last four bytes of the stream.
  z_stream z{};
  ASSERT_EQ(inflateInit(&z), Z_OK);
  std::vector<BYTE> out(14000);
  z.next_in = const_cast<BYTE*>(packed + 12);
  z.avail_in = 5084;
  z.next_out = out.data();
  z.avail_out = out.size();
  ASSERT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  const size_t end = 12 + (5084 - z.avail_in);
  inflateEnd(&z);
  // The packed pointer is still good after the Unpack calls above, because packing and expanding
  // use separate slots.
  std::vector<BYTE> badSum(packed, packed + 5096);
  // The deflate data stays intact and inflates to the full length; the checksum alone gives the
  // change away.
  badSum[end - 1] ^= 0x01;
  EXPECT_EQ(packer.Unpack(badSum.data(), badSum.size(), nullptr, nullptr), nullptr);
}

TEST(Packer, IncompressibleRecordFailsAndLeavesTheDestinationAlone) {
  std::vector<BYTE> record = ExpandedOf(0x10019, 13984);
  std::mt19937 rng(7);
  // Keeps the header valid and makes the other 13,972 bytes random, far more than 5,084 bytes of
  // stream can hold. The failure therefore comes from the compression and not from the checks on
  // the header.
  for (size_t i = 12; i < record.size(); ++i) record[i] = static_cast<BYTE>(rng());
  CPrivateDevmodePacker packer;
  BOOL ok = TRUE;
  EXPECT_EQ(packer.Pack(record.data(), record.size(), &ok), nullptr);
  EXPECT_FALSE(ok);
  std::vector<BYTE> area(5096, 0x33);
  EXPECT_FALSE(packer.PackInto(area.data(), area.size(), record.data(), record.size()));
  EXPECT_EQ(area, std::vector<BYTE>(5096, 0x33));
}

TEST(Packer, DestinationUnderTheStoredSizeIsRefused) {
  const std::vector<BYTE> record = DefaultRecord();
  CPrivateDevmodePacker packer;
  // One byte under the stored size. The stream itself would be much shorter, but a block is
  // written whole with its padding, so the area is refused and stays unchanged.
  std::vector<BYTE> area(5095, 0x33);
  EXPECT_FALSE(packer.PackInto(area.data(), area.size(), record.data(), record.size()));
  EXPECT_EQ(area, std::vector<BYTE>(5095, 0x33));
}

TEST(Packer, ExpandedRecordIsPackedInPlace) {
  std::vector<BYTE> record = DefaultRecord();
  // Makes the record differ from plain defaults, so that the comparison at the end needs the real
  // content.
  StoreRecordDword(record.data(), 36, 3);
  Exact area(record.data(), record.size());
  CPrivateDevmodePacker packer;
  // Source and destination are the same memory, so the record has to be compressed completely
  // before the first byte of the block is written.
  ASSERT_TRUE(packer.PackInto(area.data(), area.size(), area.data(), area.size()));
  EXPECT_TRUE(CPrivateDevmodePacker::IsPacked(area.data(), area.size()));
  // A second packer has no earlier results of its own, so the expansion must come from the bytes
  // in the area.
  CPrivateDevmodePacker other;
  DWORD size = 0;
  const BYTE* expanded = other.Unpack(area.data(), 5096, nullptr, &size);
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(std::vector<BYTE>(expanded, expanded + size), record);
}

// Records that claim more than their area holds, and streams that inflate
// to less than their layout: each is refused without reading past it.
TEST(Packer, ShortAndTruncatedRecordsAreRefusedWithinTheirBounds) {
  const std::vector<BYTE> record = DefaultRecord();
  CPrivateDevmodePacker packer;
  const std::vector<BYTE> good = PackedCopy(packer, record);
  // The stream ends where its last non-zero byte is; cut it in half.
  size_t streamEnd = 5096;
  while (streamEnd > 12 && good[streamEnd - 1] == 0) --streamEnd;
  std::vector<BYTE> halfStream = good;
  // Keeps the first half of the stream: with a stream end of 1012, bytes 12 to 511 stay and the
  // rest becomes zero. The header remains valid, so the damage shows only while inflating.
  std::fill(halfStream.begin() + 12 + (streamEnd - 12) / 2, halfStream.end(), 0);

  // The version decides how long a record must be: 13,840 bytes for 0x10014, 13,848 for 0x10016
  // and 13,984 for 0x10019. The size field does not help, as it says 5,096 in expanded records
  // too. A version newer than the current one is also refused when it is short.
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    size_t size;  // bytes of the area handed over
  } cases[] = {
      {"packed header alone", good, 12},
      {"packed, one byte short", good, 5095},
      {"packed, stream cut short", halfStream, 5096},
      {"packed, inflates to 100 bytes", PackedOf(ExpandedOf(0x10019, 100)), 5096},
      {"packed, inflates to 4 bytes", PackedOf({1, 2, 3, 4}), 5096},
      {"packed, old layout one byte short", PackedOf(ExpandedOf(0x10016, 13847)), 5096},
      {"packed, newer layout short", PackedOf(ExpandedOf(0x1001A, 13000)), 5096},
      {"expanded, in an area of 5096", ExpandedOf(0x10019, 5096), 5096},
      {"expanded, one byte short", ExpandedOf(0x10019, 13983), 13983},
      {"expanded 0x10014, one byte short", ExpandedOf(0x10014, 13839), 13839},
      {"expanded, header cut", ExpandedOf(0x10019, 11), 11},
  };
  for (const Case& c : cases) {
    // Copies just the bytes handed over: the header-alone case has a full block in its vector but
    // gives the packer 12 bytes.
    Exact area(c.bytes.data(), c.size);
    BOOL ok = TRUE;
    DWORD size = 777;
    EXPECT_EQ(packer.Unpack(area.data(), area.size(), &ok, &size), nullptr) << c.what;
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(size, 777u) << c.what;
    // A whole packed block packs to itself, whatever its stream holds.
    if (CPrivateDevmodePacker::IsPacked(area.data(), area.size()) && c.size >= 5096) continue;
    // Reached by the expanded cases and by the packed blocks under 5,096 bytes. PackInto must
    // refuse them as well and leave the destination as it was.
    EXPECT_EQ(packer.Pack(area.data(), area.size(), nullptr), nullptr) << c.what;
    std::vector<BYTE> destination(5096, 0x44);
    EXPECT_FALSE(packer.PackInto(destination.data(), destination.size(), area.data(), area.size()))
        << c.what;
    EXPECT_EQ(destination, std::vector<BYTE>(5096, 0x44)) << c.what;
  }
}

TEST(Packer, WholeRecordsOfEarlierLayoutsArePackedAndExpandedAtTheirLength) {
  // Lengths repeat between some versions, so the version field and not the length identifies a
  // layout.
  const std::pair<DWORD, size_t> layouts[] = {
      {0x10014, 13840}, {0x10015, 13848}, {0x10016, 13848}, {0x10017, 13856}, {0x10018, 13856}};
  CPrivateDevmodePacker packer;
  for (const auto& [version, extent] : layouts) {
    // The non-zero fill makes a record cut or padded to another layout's length differ from the
    // original.
    const std::vector<BYTE> old = ExpandedOf(version, extent, 0x21);
    Exact area(old.data(), old.size());
    EXPECT_EQ(packer.Unpack(area.data(), area.size(), nullptr, nullptr), area.data());
    const BYTE* packed = packer.Pack(area.data(), area.size(), nullptr);
    ASSERT_NE(packed, nullptr) << std::hex << version;
    // Packing keeps the version of the record; it does not convert an earlier layout to the
    // current one.
    EXPECT_EQ(At(packed, 8), version);
    Exact stored(packed, 5096);
    DWORD size = 0;
    const BYTE* expanded = packer.Unpack(stored.data(), stored.size(), nullptr, &size);
    ASSERT_NE(expanded, nullptr) << std::hex << version;
    EXPECT_EQ(size, extent);
    EXPECT_EQ(std::vector<BYTE>(expanded, expanded + size), old);
  }
}

TEST(Packer, InflatedRecordCarriesTheExpandedSignature) {
  std::vector<BYTE> content = ExpandedOf(0x10019, 13984);
  std::memcpy(content.data() + 4, "IUVQ", 4);  // packed with the packed signature inside
  const std::vector<BYTE> block = PackedOf(content);
  CPrivateDevmodePacker packer;
  const BYTE* expanded = packer.Unpack(block.data(), block.size(), nullptr, nullptr);
  ASSERT_NE(expanded, nullptr);
  // The signature is set after inflating. With the packed one left in place, the expansion would
  // be taken for a packed block when handed back to the packer.
  EXPECT_EQ(At(expanded, 4), kPrivateDevmodeSignature);
  EXPECT_EQ(At(expanded, 8), 0x10019u);
}

TEST(Packer, EachKindOfResultKeepsItsOwnSlot) {
  CPrivateDevmodePacker packer;
  PrivateDevmode* fresh = packer.AllocExpanded();
  ASSERT_NE(fresh, nullptr);
  // A fresh record is zeroed, so its header is empty too, and the caller has to fill it in before
  // the packer can recognise it.
  EXPECT_EQ(std::vector<BYTE>(fresh->ab, fresh->ab + 13984), std::vector<BYTE>(13984, 0));
  const std::vector<BYTE> record = DefaultRecord();
  const BYTE* packed = packer.Pack(record.data(), record.size(), nullptr);
  ASSERT_NE(packed, nullptr);
  const std::vector<BYTE> stored(packed, packed + 5096);

  // Expanding twice replaces the first expansion only: the fresh record and
  // the last packing are still the caller's to use.
  ASSERT_NE(packer.Unpack(stored.data(), stored.size(), nullptr, nullptr), nullptr);
  const BYTE* second = packer.Unpack(stored.data(), stored.size(), nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  // Writes to the fresh record after both expansions; the comparisons below would fail if it
  // shared memory with either of the other results.
  fresh->SetDword(kPdmSpoolMode, 3);
  EXPECT_EQ(fresh->Dword(kPdmSpoolMode), 3u);
  EXPECT_EQ(std::vector<BYTE>(packed, packed + 5096), stored);
  EXPECT_EQ(std::vector<BYTE>(second, second + 13984), record);

  // A new fresh record leaves the expansion alone.
  ASSERT_NE(packer.AllocExpanded(), nullptr);
  EXPECT_EQ(std::vector<BYTE>(second, second + 13984), record);
}

TEST(Compression, SizeQueriesAnswerTheSizeOfTheResult) {
  std::vector<BYTE> source(100000, 0);
  for (size_t i = 0; i < source.size(); i += 97) source[i] = static_cast<BYTE>(i);
  DWORD packedSize = 0;
  // With a null destination the call stores the size needed. The second call passes that size as
  // its capacity, which must be exactly enough.
  ASSERT_TRUE(CompressWithSizeQuery(nullptr, &packedSize, source.data(),
                                    static_cast<DWORD>(source.size())));
  std::vector<BYTE> packed(packedSize);
  DWORD capacity = packedSize;
  ASSERT_TRUE(CompressWithSizeQuery(packed.data(), &capacity, source.data(),
                                    static_cast<DWORD>(source.size())));
  EXPECT_EQ(capacity, packedSize);

  // More than the first scratch of 20,480 bytes: the scratch grows.
  DWORD inflated = 0;
  ASSERT_TRUE(UncompressWithSizeQuery(nullptr, &inflated, packed.data(), packedSize));
  EXPECT_EQ(inflated, 100000u);
  std::vector<BYTE> out(inflated);
  capacity = inflated;
  ASSERT_TRUE(UncompressWithSizeQuery(out.data(), &capacity, packed.data(), packedSize));
  EXPECT_EQ(out, source);

  capacity = 100;  // too small
  // A destination that is too small is a failure and not a size query, because its capacity is not
  // 0.
  EXPECT_FALSE(UncompressWithSizeQuery(out.data(), &capacity, packed.data(), packedSize));
  capacity = 0;  // a capacity of 0 is a size query even with a destination
  ASSERT_TRUE(UncompressWithSizeQuery(out.data(), &capacity, packed.data(), packedSize));
  EXPECT_EQ(capacity, 100000u);
  EXPECT_FALSE(UncompressWithSizeQuery(nullptr, nullptr, packed.data(), packedSize));
  // Even a size query has to inflate the stream to its end, so half a stream gives no answer.
  EXPECT_FALSE(UncompressWithSizeQuery(nullptr, &capacity, packed.data(), packedSize / 2));
}

TEST(Compression, SizeQueryOfIncompressibleDataFitsTheScratch) {
  // Random data grows under deflate by more than 100 bytes at this length.
  std::vector<BYTE> source(1 << 20);
  std::mt19937 rng(3);
  for (BYTE& b : source) b = static_cast<BYTE>(rng());
  DWORD size = 0;
  ASSERT_TRUE(
      CompressWithSizeQuery(nullptr, &size, source.data(), static_cast<DWORD>(source.size())));
  // Confirms that the data really grew: a scratch of the source length plus 100 bytes could not
  // have held this result.
  EXPECT_GT(size, source.size() + 100);
}

}  // namespace
