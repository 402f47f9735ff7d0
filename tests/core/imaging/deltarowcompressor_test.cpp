/*
 * Checks the delta row coder, which writes for each row only the bytes that differ from the row
 * before it, the first row being compared with zeros. Compress runs a whole image through
 * CompressDeltaRow; other tests drive DeltaRowImageCoder row by row or DeltaRowCompressor on
 * single buffers. Expected bytes are written out for small cases, and larger ones are decoded
 * again and compared with the input. The remaining tests cover the limits: short output, code too
 * long for its count, refused arguments and missing memory.
 */
#include "core/imaging/deltarowcompressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/memory/memory_testing.h"
#include "tests/support/deltarowreader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows laid out as the compressor expects them: 4-byte aligned.
struct Raster {
  // A width of 6 gives a stride of 8 and a width of 13 gives 16. The filler 0xEE is not zero, so
  // padding that slips into the code shows up.
  size_t rowBytes;
  size_t stride;
  Bytes bits;

  Raster(const std::vector<Bytes>& rows, size_t width)
      : rowBytes(width), stride((width + 3) / 4 * 4), bits(stride * rows.size(), 0xEE) {
    for (size_t r = 0; r < rows.size(); ++r) {
      std::copy(rows[r].begin(), rows[r].end(), bits.begin() + r * stride);
    }
  }
};

// Compresses top-down 8-bit rows into a buffer of the writer's size
// (1.5 x the image's bytes), with guard bytes behind it.
Bytes Compress(const std::vector<Bytes>& rows, DWORD capacity = 0) {
  Raster raster(rows, rows.at(0).size());
  // The extra 2 bytes a row are for the count that stands before each row's code.
  if (capacity == 0) capacity = static_cast<DWORD>(raster.bits.size() * 3 / 2 + 2 * rows.size());
  Bytes out(capacity + 16, 0xA5);
  DWORD n = CompressDeltaRow(raster.bits.data(), out.data(), capacity,
                             static_cast<DWORD>(raster.rowBytes), static_cast<DWORD>(rows.size()),
                             true, DeltaRowSampleKind::kEightBit, false);
  for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "written past the end";
  // An empty result means failure: even a row without changes codes to two count bytes.
  out.resize(n);
  return out;
}

Bytes Pattern(size_t n, std::uint8_t start) {
  Bytes b(n);
  // Two patterns of equal length whose starts differ by less than 256 differ in every byte, by the
  // same amount modulo 256.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i * 7 + 1);
  return b;
}

TEST(DeltaRowCompressor, CodesTheExamplesOfTheMethod) {
  // A command byte holds the run length less one in its top three bits and the distance from the
  // end of the last run in the low five. Ten bytes therefore split into 0xE0 (8 bytes, distance 0)
  // and 0x20 (2 bytes, distance 0). With the data that is 1 + 8 + 1 + 2 = 12 bytes, the 0x0C of
  // the count, low byte first.
  Bytes ten = Pattern(10, 0);
  Bytes at40(64, 0);
  // A distance of 31 or more puts 31 in the command and the rest in a further byte: 40 = 31 + 9,
  // hence 0x1F, 0x09.
  at40[40] = 0x5C;
  Bytes at286(300, 0);
  // 286 = 31 + 255 + 0. A further byte of 255 says that another follows, so the closing 0x00 is
  // needed even though it adds nothing.
  at286[286] = 0x77;
  Bytes run286(300, 0);
  std::fill(run286.begin() + 286, run286.begin() + 296, 0x11);
  // Runs that cross, touch or end at the 64-byte words in which the
  // compressor marks differing bytes.
  Bytes across(130, 0);
  // 60 = 31 + 29 gives 0xFF, 0x1D for these 8 bytes, as one run despite the word border at 64. The
  // next run starts 127 - 68 = 59 = 31 + 28 bytes further on, and its 3 bytes give 0x5F, 0x1C.
  std::fill(across.begin() + 60, across.begin() + 68, 0x22);
  std::fill(across.begin() + 127, across.end(), 0x33);
  Bytes touching(70, 0);
  touching[62] = touching[63] = 0x44;
  // The first run ends at 63, so this byte lies at distance 1 from position 64 and gets the plain
  // command 0x01.
  touching[65] = 0x55;
  struct Case {
    const char* what;
    std::vector<Bytes> rows;
    Bytes expected;
  } cases[] = {
      {"all-zero first row", {Bytes(8, 0)}, {0x00, 0x00}},
      {"ten bytes differ",
       {ten},
       {0x0C, 0x00, 0xE0, ten[0], ten[1], ten[2], ten[3], ten[4], ten[5], ten[6], ten[7], 0x20,
        ten[8], ten[9]}},
      {"repeated row", {ten, ten}, {0x0C, 0x00, 0xE0, ten[0], ten[1], ten[2], ten[3], ten[4], ten[5],
                                    ten[6], ten[7], 0x20, ten[8], ten[9], 0x00, 0x00}},
      {"one byte at offset 40", {at40}, {0x03, 0x00, 0x1F, 0x09, 0x5C}},
      {"one byte at offset 286", {at286}, {0x04, 0x00, 0x1F, 0xFF, 0x00, 0x77}},
      {"ten bytes at offset 286",
       {run286},
       {0x0E, 0x00, 0xFF, 0xFF, 0x00, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x20, 0x11,
        0x11}},
      {"runs across a word and in the last bytes",
       {across},
       {0x0F, 0x00, 0xFF, 0x1D, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x5F, 0x1C, 0x33,
        0x33, 0x33}},
      {"runs on both sides of a word's end",
       {touching},
       {0x06, 0x00, 0x3F, 0x1F, 0x44, 0x44, 0x01, 0x55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Compress(c.rows), c.expected);
  }
}

TEST(DeltaRowCompressor, RowsHandedOverOneByOneCodeAsTheImage) {
  const std::vector<Bytes> rows = {Pattern(100, 0), Pattern(100, 9), Pattern(100, 9), Bytes(100, 0)};
  const Bytes whole = Compress(rows);
  ASSERT_FALSE(whole.empty());
  Bytes out(whole.size() + 200);
  DeltaRowImageCoder coder;
  // A coder takes rows only after a successful Begin, which fixes the output and the row length.
  EXPECT_FALSE(coder.AddRow(rows[0].data()));  // not begun
  ASSERT_TRUE(coder.Begin(out.data(), static_cast<DWORD>(out.size()), 100));
  for (const Bytes& row : rows) ASSERT_TRUE(coder.AddRow(row.data()));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + coder.Size()), whole);
  EXPECT_FALSE(coder.Begin(out.data(), static_cast<DWORD>(out.size()), 0));
  EXPECT_FALSE(coder.Begin(nullptr, 64, 8));
  // The output runs out: the row that does not fit fails.
  ASSERT_TRUE(coder.Begin(out.data(), 150, 100));
  // The first row has 99 bytes that are not zero, so at most 51 of the 150 bytes are left, and the
  // second row differs from it in all 100.
  EXPECT_TRUE(coder.AddRow(rows[0].data()));
  EXPECT_FALSE(coder.AddRow(rows[1].data()));
}

TEST(DeltaRowCompressor, DifferingBytesAndTheFloorOfTheCode) {
  // Lengths around the 16-byte blocks and the 255 blocks after which the
  // counters are summed.
  for (DWORD n : {1u, 15u, 16u, 17u, 4079u, 4080u, 4081u, 4096u, 9000u, 70000u}) {
    SCOPED_TRACE(n);
    const Bytes zeros(n, 0);
    const Bytes all = Pattern(n, 3);  // never 0: (3 + 7i + 1) mod 256 skips it
    Bytes third = all;
    DWORD changed = 0;
    // The exclusive or with a nonzero value changes each byte it touches, so the count is exact:
    // for 17 bytes, positions 0, 3, 6, 9, 12 and 15 give 6.
    for (DWORD i = 0; i < n; i += 3, ++changed) third[i] ^= 0x10;
    EXPECT_EQ(CountDifferingBytes(all.data(), all.data(), n), 0u);
    // The pattern does reach zero in longer rows: at index 36 it is 3 + 252 + 1 = 256, which is 0
    // in a byte. Such bytes equal the zero row and are taken off.
    EXPECT_EQ(CountDifferingBytes(all.data(), zeros.data(), n), n - DWORD(std::count(all.begin(), all.end(), 0)));
    // A null second row counts as a row of zeros.
    EXPECT_EQ(CountDifferingBytes(all.data(), nullptr, n), CountDifferingBytes(all.data(), zeros.data(), n));
    EXPECT_EQ(CountDifferingBytes(zeros.data(), nullptr, n), 0u);
    EXPECT_EQ(CountDifferingBytes(third.data(), all.data(), n), changed);
  }
  EXPECT_EQ(CountDifferingBytes(nullptr, nullptr, 8), 0u);
  // The floor never exceeds the code: rows of every density of changes.
  uint32_t seed = 1;
  for (int density : {0, 1, 5, 30, 50, 90, 100}) {
    for (DWORD n : {8u, 63u, 64u, 65u, 300u, 3000u}) {
      SCOPED_TRACE(std::to_string(density) + "% of " + std::to_string(n));
      Bytes before = Pattern(n, 1), after = before;
      for (DWORD i = 0; i < n; ++i) {
        // The generator starts from a fixed seed, so a failing row is the same in each run.
        seed = seed * 1664525u + 1013904223u;
        // The value mixed in lies between 1 and 255 and never 0, so each chosen byte really
        // changes.
        if ((seed >> 16) % 100 < unsigned(density)) after[i] ^= BYTE(1 + (seed >> 8) % 255);
      }
      const Bytes coded = Compress({before, after});
      if (coded.empty()) continue;  // a short row without room
      // The first row codes alike in both calls, so the difference is the size of the second row
      // with its count bytes.
      const size_t second = coded.size() - Compress({before}).size();
      EXPECT_LE(DeltaRowCodeFloor(CountDifferingBytes(after.data(), before.data(), n)), second);
    }
  }
}

TEST(DeltaRowCompressor, RowPairsDecodeBack) {
  struct Case {
    std::string what;
    Bytes seed;
    Bytes row;
  };
  std::vector<Case> cases;
  // The lengths surround the steps of the distance code. With only the last byte changed, 31 bytes
  // give distance 30, which fits the command; 32 give 31, which needs one further byte; 287 give
  // 286, which needs two.
  for (size_t n : {2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 17u, 31u, 32u, 33u, 255u, 286u, 287u, 541u,
                   1000u, 14880u}) {
    const std::string len = std::to_string(n) + " bytes: ";
    Bytes zeros(n, 0);
    Bytes all = Pattern(n, 3);
    Bytes sparse = zeros;
    for (size_t i = 0; i < n; i += 37) sparse[i] = 0x80;
    Bytes alternating = all;
    for (size_t i = 0; i < n; i += 2) alternating[i] = 0;
    Bytes tail = zeros;
    tail[n - 1] = 1;
    cases.push_back({len + "seed row of zeros", zeros, zeros});
    cases.push_back({len + "every byte differs", zeros, all});
    cases.push_back({len + "repeat", all, all});
    cases.push_back({len + "sparse changes", all, sparse});
    cases.push_back({len + "every other byte", zeros, alternating});
    cases.push_back({len + "last byte only", zeros, tail});
    cases.push_back({len + "back to zeros", all, zeros});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes data = Compress({c.seed, c.row});
    if (data.empty()) {
      // Only short rows that differ almost everywhere may miss their room.
      EXPECT_LE(c.row.size(), 5u);
      continue;
    }
    auto d = deltarow::Decode(data, c.row.size(), 2);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.rows[0], c.seed);
    EXPECT_EQ(d.rows[1], c.row);
  }
}

TEST(DeltaRowCompressor, ShortRowThatDiffersEverywhereFailsTheWholeImage) {
  // Room 4 x 1.5 = 6 bytes, but the run needs 5 plus 2 to spare.
  EXPECT_TRUE(Compress({Bytes(4, 0), Pattern(4, 1)}).empty());
  // One changed byte codes to a command and a data byte; with the 2 to spare that is 4, within the
  // room of 6.
  EXPECT_FALSE(Compress({Bytes(4, 0), Bytes{0, 0, 0, 9}}).empty());
  // A one-byte row never has the room that the compressor asks for.
  EXPECT_TRUE(Compress({Bytes{0}}).empty());
}

TEST(DeltaRowCompressor, RowCodeLongerThanItsCountFieldFails) {
  // 60,000 differing bytes code to 67,500: more than a 16-bit count.
  EXPECT_TRUE(Compress({Pattern(60000, 0)}).empty());
  // The same width passes when nothing changes, so it is the length of the code that is limited
  // and not that of the row.
  EXPECT_EQ(Compress({Bytes(60000, 0)}), (Bytes{0, 0}));
}

TEST(DeltaRowCompressor, TooSmallOutputAnswersZeroAndStaysInside) {
  const std::vector<Bytes> rows = {Pattern(100, 0), Pattern(100, 9), Pattern(100, 0)};
  const Bytes whole = Compress(rows);
  ASSERT_FALSE(whole.empty());
  // Two bytes beyond the code are enough for the same result. Below the needed size the answer is
  // 0 and not a part of the image, while Compress checks its guard bytes.
  EXPECT_EQ(Compress(rows, static_cast<DWORD>(whole.size() + 2)), whole);
  for (DWORD capacity : {DWORD{1}, DWORD{2}, DWORD{50}, static_cast<DWORD>(whole.size() - 1)}) {
    SCOPED_TRACE(capacity);
    EXPECT_TRUE(Compress(rows, capacity).empty());
  }
}

TEST(DeltaRowCompressor, BottomUpRowsComeOutInImageOrder) {
  const std::vector<Bytes> memory = {Pattern(6, 1), Pattern(6, 2), Bytes(6, 0)};
  Raster raster(memory, 6);
  Bytes out(64);
  // With the top-down argument false, the row highest in memory is coded first, so the decoded
  // rows come out reversed.
  DWORD n = CompressDeltaRow(raster.bits.data(), out.data(), 64, 6, 3, false,
                             DeltaRowSampleKind::kEightBit, false);
  ASSERT_GT(n, 0u);
  auto d = deltarow::Decode(out.data(), n, 6, 3);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.rows[0], memory[2]);
  EXPECT_EQ(d.rows[1], memory[1]);
  EXPECT_EQ(d.rows[2], memory[0]);
}

TEST(DeltaRowCompressor, PaddedRowsCarryTheirPaddingBytes) {
  Raster raster({Pattern(6, 1), Pattern(6, 2)}, 6);  // padding bytes are 0xEE
  Bytes out(64);
  // The last argument asks for padded rows: 6 bytes become 8, and the decoder must be told 8 as
  // well.
  DWORD n = CompressDeltaRow(raster.bits.data(), out.data(), 64, 6, 2, true,
                             DeltaRowSampleKind::kEightBit, true);
  auto d = deltarow::Decode(out.data(), n, 8, 2);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.rows[1], Bytes(raster.bits.begin() + 8, raster.bits.end()));
}

TEST(DeltaRowCompressor, OneBitMaskRowsAreWholeBytes) {
  // 12 pixels: 2 bytes a row, rows 4 bytes apart; the padding (0xEE) is
  // never coded, so clear rows code as empty rows.
  Raster clear({Bytes{0, 0}, Bytes{0, 0}, Bytes{0, 0}}, 2);
  Bytes out(64);
  // The width counts pixels here: 12 pixels round up to 2 bytes. Three unchanged rows then give
  // three counts of zero, 6 bytes in all.
  DWORD n = CompressDeltaRow(clear.bits.data(), out.data(), 64, 12, 3, true,
                             DeltaRowSampleKind::kOneBit, false);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + n), (Bytes{0, 0, 0, 0, 0, 0}));
  // 100 pixels: 13 bytes a row, 16 apart.
  const std::vector<Bytes> rows = {Pattern(13, 0), Pattern(13, 0), Pattern(13, 5)};
  Raster mask(rows, 13);
  n = CompressDeltaRow(mask.bits.data(), out.data(), 64, 100, 3, true,
                       DeltaRowSampleKind::kOneBit, false);
  ASSERT_GT(n, 0u);
  auto d = deltarow::Decode(out.data(), n, 13, 3);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.rows, rows);
}

TEST(DeltaRowCompressor, RefusesMissingOrUnknownInput) {
  Bytes bits(16, 1);
  Bytes out(64);
  // Each call spoils one argument of an otherwise usable set, so a refusal can be traced to that
  // argument.
  EXPECT_EQ(CompressDeltaRow(nullptr, out.data(), 64, 4, 2, true, DeltaRowSampleKind::kEightBit, false), 0u);
  EXPECT_EQ(CompressDeltaRow(bits.data(), nullptr, 64, 4, 2, true, DeltaRowSampleKind::kEightBit, false), 0u);
  EXPECT_EQ(CompressDeltaRow(bits.data(), out.data(), 64, 0, 2, true, DeltaRowSampleKind::kEightBit, false), 0u);
  EXPECT_EQ(CompressDeltaRow(bits.data(), out.data(), 64, 4, 0, true, DeltaRowSampleKind::kEightBit, false), 0u);
  EXPECT_EQ(CompressDeltaRow(bits.data(), out.data(), 64, 4, 2, true, static_cast<DeltaRowSampleKind>(1), false), 0u);
  // Sizes beyond the image cap are refused before any row is read.
  EXPECT_EQ(CompressDeltaRow(bits.data(), out.data(), 64, 0x40000000, 4, true,
                             DeltaRowSampleKind::kEightBit, false), 0u);
}

TEST(DeltaRowCompressor, SeedStaysAfterAFailure) {
  DeltaRowCompressor c;
  Bytes row = Pattern(16, 4);
  Bytes code(32);
  ByteBuffer in, out;
  ASSERT_TRUE(in.Attach(row.data(), 16));
  ASSERT_TRUE(out.Attach(code.data(), 18));  // below 16 + 2 + 1
  EXPECT_EQ(c.Compress(in, out), E_FAIL);
  ASSERT_TRUE(out.Attach(code.data(), 32));
  // Had the failed call already taken the row as the new seed, this one would find no difference
  // and answer S_FALSE.
  EXPECT_EQ(c.Compress(in, out), S_OK);  // coded against the zero seed
  // Sixteen bytes make two runs of 8 with a command each. No count bytes are written at this
  // level; they belong to the image format.
  EXPECT_EQ(out.GetLength(), 18u);
  // A call sets the length of the output buffer to what it wrote, so the full room is attached
  // again before the next one.
  ASSERT_TRUE(out.Attach(code.data(), 32));
  EXPECT_EQ(c.Compress(in, out), S_FALSE);
  EXPECT_EQ(out.GetLength(), 0u);
  // A row of another length than the seed is refused.
  ASSERT_TRUE(in.Attach(row.data(), 8));
  ASSERT_TRUE(out.Attach(code.data(), 32));
  EXPECT_EQ(c.Compress(in, out), E_FAIL);
  ByteBuffer empty;
  EXPECT_EQ(c.Compress(empty, out), E_FAIL);
}

TEST(DeltaRowCompressor, NoSeedRowWithoutMemory) {
  // Only the memory of the coder is cut off; the vectors below still allocate. The hook is
  // process-wide state and must be reset before the test ends.
  memory_testing::ResetForTesting(
      {[](DWORD, DWORD, DWORD, DWORD, DWORD*) -> void* { return nullptr; }, nullptr});
  DeltaRowCompressor c;
  EXPECT_FALSE(c.SetRowWidth(8));
  Bytes row = Pattern(8, 4);
  Bytes code(32);
  ByteBuffer in, out;
  ASSERT_TRUE(in.Attach(row.data(), 8));
  ASSERT_TRUE(out.Attach(code.data(), 32));
  EXPECT_EQ(c.Compress(in, out), E_FAIL);
  Bytes image(16, 1);
  // The image function reports the missing seed row as 0 bytes, like its other failures.
  EXPECT_EQ(CompressDeltaRow(image.data(), code.data(), 32, 4, 4, true,
                             DeltaRowSampleKind::kEightBit, false), 0u);
  memory_testing::ResetForTesting();
}

}  // namespace
