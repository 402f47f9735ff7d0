/*
 * Tests the TrueType reader against synthetic fonts whose offsets and glyph bytes are known from
 * testfont. The directory tests check file order, spans and the layout of the reduced font; the
 * file tests check glyph count, glyph data, composite records and character maps. Tests that patch
 * a directory record find it at 12 + 16 * index in tag order, whereas Table(i) counts in file
 * order. The last test compares no results: it feeds cut and damaged fonts to the readers and
 * relies on a sanitizer to catch a stray access.
 */
#include "core/watermark/truetypefile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/watermark/testfont.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The explicit length means no terminator is needed and the space in "cvt " is kept.
std::string Tag(const TrueTypeTable& t) {
  return std::string(reinterpret_cast<const char*>(t.tag), 4);
}

TEST(TrueTypeDirectoryTest, TablesInFileOrderWithSpansAndNewOffsets) {
  const testfont::Font font = testfont::Build();
  CTrueTypeDirectory dir;
  ASSERT_TRUE(dir.Read(font.bytes.data(), static_cast<DWORD>(font.bytes.size())));
  ASSERT_EQ(dir.TableCount(), 13u);
  std::vector<std::string> order, kept;
  for (DWORD i = 0; i < dir.TableCount(); ++i) {
    order.push_back(Tag(dir.Table(i)));
    if (dir.Table(i).keep) kept.push_back(Tag(dir.Table(i)));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"prep", "post", "name", "maxp", "loca", "hmtx", "hhea",
                                             "head", "glyf", "fpgm", "cvt ", "cmap", "OS/2"}));
  EXPECT_EQ(kept,
            (std::vector<std::string>{"prep", "maxp", "hmtx", "hhea", "head", "fpgm", "cvt "}));
  EXPECT_EQ(dir.KeptCount(), 7u);
  // The 28 bytes are the 12-byte header and the record of the added gdir table; seven kept records
  // bring the directory to 140.
  EXPECT_EQ(dir.DirectorySize(), 28u + 16u * 7u);
  // Spans run to the next table: the padded length; the last to the end.
  EXPECT_EQ(dir.Table(3).span, 8u);                   // maxp: 6 bytes padded
  EXPECT_EQ(dir.Table(12).span, 80u);                 // OS/2: 78 bytes, the data end 2 later
  EXPECT_EQ(dir.Table(0).newOffset, 28u + 16u * 7u);  // prep first
  // post and name lie between prep and maxp in the file but are dropped, so maxp comes right after
  // prep's 4 bytes, at 144.
  EXPECT_EQ(dir.Table(3).newOffset, 28u + 16u * 7u + 4u);
  DWORD spans = 0;
  for (DWORD i = 0; i < dir.TableCount(); ++i)
    if (dir.Table(i).keep) spans += dir.Table(i).span;
  // The kept spans are 4, 8, 12, 36, 56, 4 and 4, so the segment has 140 + 124 = 264 bytes.
  EXPECT_EQ(dir.SegmentSize(), dir.DirectorySize() + spans);
  EXPECT_TRUE(dir.FitsFontHeader());
}

TEST(TrueTypeDirectoryTest, ASpanAboveSixteenBitsDoesNotFitAHeaderBlock) {
  testfont::Options options;
  options.prepSize = 70000;
  const testfont::Font font = testfont::Build(options);
  CTrueTypeDirectory dir;
  ASSERT_TRUE(dir.Read(font.bytes.data(), static_cast<DWORD>(font.bytes.size())));
  EXPECT_FALSE(dir.FitsFontHeader());
  // The segment has 140 + 70000 + 120 = 70260 bytes; cut to 16 bits that would read 4724.
  EXPECT_GT(dir.SegmentSize(), 0xFFFFu);  // kept whole, not cut to 16 bits
}

// Three inputs are refused: a table length whose top byte makes it 0x7F000036, six bytes that
// cannot hold the 12-byte header, and no data at all.
TEST(TrueTypeDirectoryTest, ATableOutsideTheDataIsRefused) {
  testfont::Font font = testfont::Build();
  // Directory record 5 ("head") claims a length past the end.
  font.bytes[12 + 16 * 5 + 12] = 0x7F;
  CTrueTypeDirectory dir;
  EXPECT_FALSE(dir.Read(font.bytes.data(), static_cast<DWORD>(font.bytes.size())));
  const Bytes none = {0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(dir.Read(none.data(), static_cast<DWORD>(none.size())));
  EXPECT_FALSE(dir.Read(nullptr, 0));
}

// Two spellings count, "maxp" and "MAXP"; a mixed one is no match and gives a count of 0.
TEST(TrueTypeFileTest, GlyphCountNeedsTheExactTag) {
  testfont::Font font = testfont::Build();
  const DWORD size = static_cast<DWORD>(font.bytes.size());
  EXPECT_EQ(GetGlyphCount(font.bytes.data(), size), 3u);
  // "maxp" is directory record 9.
  std::copy_n("MAXP", 4, font.bytes.begin() + 12 + 16 * 9);
  EXPECT_EQ(GetGlyphCount(font.bytes.data(), size), 3u);
  std::copy_n("Maxp", 4, font.bytes.begin() + 12 + 16 * 9);
  EXPECT_EQ(GetGlyphCount(font.bytes.data(), size), 0u);
}

TEST(TrueTypeFileTest, GlyphDataThroughShortAndLongLoca) {
  for (bool longLoca : {false, true}) {
    testfont::Options options;
    options.longLoca = longLoca;
    const testfont::Font font = testfont::Build(options);
    const DWORD size = static_cast<DWORD>(font.bytes.size());
    for (WORD g = 0; g < 3; ++g) {
      DWORD length = 0;
      const BYTE* bytes = ReadGlyphData(font.bytes.data(), size, &length, g);
      ASSERT_NE(bytes, nullptr) << g;
      EXPECT_EQ(Bytes(bytes, bytes + length), testfont::GlyphBytes(g)) << g;
    }
    DWORD length = 0;
    // loca has four entries, and glyph 3 would need a fifth for its end. 0x0102 is 258, but either
    // of its bytes alone names a glyph that exists, so an index cut to one byte would show up
    // here.
    EXPECT_EQ(ReadGlyphData(font.bytes.data(), size, &length, 3), nullptr);
    EXPECT_EQ(ReadGlyphData(font.bytes.data(), size, &length, 0x0102), nullptr);
  }
}

TEST(TrueTypeFileTest, CompositeRecordsAreWalkedByTheirRealSize) {
  const Bytes composite = testfont::GlyphBytes(2);
  WORD components[4] = {};
  ASSERT_TRUE(IsCompositeGlyph(composite.data(), static_cast<DWORD>(composite.size())));
  // The temporary vector lives to the end of the full expression, so its data pointer holds during
  // the call; 30 is the length of glyph 1.
  EXPECT_FALSE(IsCompositeGlyph(testfont::GlyphBytes(1).data(), 30));
  ASSERT_EQ(
      ReadGlyphComponents(composite.data(), static_cast<DWORD>(composite.size()), components, 4),
      2u);
  EXPECT_EQ(components[0], 1);
  EXPECT_EQ(components[1], 0);
  // A record cut short ends the walk.
  EXPECT_EQ(ReadGlyphComponents(composite.data(), static_cast<DWORD>(composite.size() - 1),
                                components, 4),
            1u);
}

TEST(TrueTypeFileTest, Format4UsesTheWholeIdRangeOffset) {
  for (WORD encoding : {WORD{1}, WORD{0}}) {
    testfont::Options options;
    options.encodingId = encoding;
    const testfont::Font font = testfont::Build(options);
    const DWORD size = static_cast<DWORD>(font.bytes.size());
    DWORD offset = 0, length = 0;
    const CharacterMap map = FindFormat4Map(font.bytes.data(), size, &offset, &length);
    ASSERT_TRUE(map.found);
    EXPECT_EQ(map.encodingId, encoding);
    EXPECT_EQ(map.lastFormat, 4u);
    // A symbol font keeps its letters at 0xF000 plus the character, so 'A' is looked up as 0xF041.
    const DWORD base = encoding == 0 ? 0xF000 : 0;
    // A value that no lookup here should give, so a success that leaves glyph unwritten is
    // noticed.
    WORD glyph = 0xAAAA;
    ASSERT_TRUE(LookupFormat4(font.bytes.data(), offset, length, base + 'A', &glyph));
    EXPECT_EQ(glyph, 1);
    ASSERT_TRUE(LookupFormat4(font.bytes.data(), offset, length, base + 'B', &glyph));
    EXPECT_EQ(glyph, 2);
    // 'C' lies past the segment that ends at 'B', so the lookup fails. 0xFFFF has a segment of its
    // own and succeeds, although the glyph it gives is 0.
    EXPECT_FALSE(LookupFormat4(font.bytes.data(), offset, length, base + 'C', &glyph));
    ASSERT_TRUE(LookupFormat4(font.bytes.data(), offset, length, 0xFFFF, &glyph));
    EXPECT_EQ(glyph, 0);  // 0xFFFF + 1
  }
}

// Which encoding record the character map reads: a Unicode table wherever
// it stands, a symbol table only without one, no other encoding.
TEST(TrueTypeFileTest, CharacterMapPrefersAUnicodeTable) {
  const Bytes base = testfont::Build().bytes;
  const Bytes sub = testfont::Format4Subtable(base, 3, 1);
  ASSERT_FALSE(sub.empty());
  struct Case {
    std::vector<std::pair<WORD, WORD>> records;  // platform, encoding
    bool found;
    bool unicode;
    // Not compared when found is false.
    WORD platform, encoding;
  } cases[] = {
      {{{0, 3}}, true, true, 0, 3},
      {{{0, 4}, {3, 0}}, true, true, 0, 4},
      {{{3, 0}}, true, false, 3, 0},
      {{{3, 0}, {3, 1}}, true, true, 3, 1},
      {{{1, 0}, {3, 0}, {0, 3}}, true, true, 0, 3},
      {{{1, 0}, {3, 0}}, true, false, 3, 0},
      {{{1, 0}, {3, 2}}, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<testfont::CmapRecord> records;
    // The records all carry the same subtable, so platform and encoding alone decide which one is
    // picked.
    for (const auto& [platform, encoding] : c.records) records.push_back({platform, encoding, sub});
    const Bytes font = testfont::WithCmap(base, records);
    DWORD offset = 0, length = 0;
    const CharacterMap map =
        FindFormat4Map(font.data(), static_cast<DWORD>(font.size()), &offset, &length);
    const std::string what = std::to_string(c.records.size()) + " records, first " +
                             std::to_string(c.records[0].first) + "," +
                             std::to_string(c.records[0].second);
    // BOOL is an integer type; comparing it with FALSE gives a real bool to set against the
    // expected one.
    EXPECT_EQ(map.found != FALSE, c.found) << what;
    if (!c.found) continue;
    EXPECT_EQ(map.unicode != FALSE, c.unicode) << what;
    EXPECT_EQ(map.platformId, c.platform) << what;
    EXPECT_EQ(map.encodingId, c.encoding) << what;
    EXPECT_EQ(map.lastFormat, 4u) << what;
  }
}

TEST(TrueTypeFileTest, SwapBytes32) {
  EXPECT_EQ(SwapBytes32(0x11223344), 0x44332211u);
  EXPECT_EQ(SwapBytes32(0x000000FF), 0xFF000000u);
}

// Every prefix of the font, and the font with each directory byte set to
// 0xFF, is read without a step outside the data (the sanitizer build checks
// that: each copy is exactly as large as the data it holds).
TEST(TrueTypeFileTest, TruncatedAndCraftedFontsStayInsideTheData) {
  const testfont::Font font = testfont::Build();
  auto exercise = [](const Bytes& bytes) {
    // A separate block, because a vector may have spare capacity that would hide a read past the
    // end. Empty input is passed as a null pointer with size 0.
    auto copy = std::make_unique<BYTE[]>(bytes.empty() ? 1 : bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    const BYTE* data = bytes.empty() ? nullptr : copy.get();
    const DWORD size = static_cast<DWORD>(bytes.size());
    CTrueTypeDirectory dir;
    dir.Read(data, size);
    GetGlyphCount(data, size);
    HasGlyphTables(data, size);
    // Glyph 3 is one past the last glyph of the undamaged font.
    for (WORD g = 0; g < 4; ++g) {
      DWORD length = 0;
      const BYTE* glyph = ReadGlyphData(data, size, &length, g);
      if (glyph != nullptr) {
        WORD components[8];
        ReadGlyphComponents(glyph, length, components, 8);
      }
    }
    DWORD offset = 0, length = 0;
    if (FindFormat4Map(data, size, &offset, &length).found) {
      WORD glyph = 0;
      // In the undamaged font these codes are misses, while 'A' after them goes through the
      // glyphIdArray. Results are ignored, since damaged data may give either.
      for (DWORD c = 0; c < 256; ++c) LookupFormat4(data, offset, length, 0xF000 + c, &glyph);
      LookupFormat4(data, offset, length, 'A', &glyph);
    }
  };
  // Steps of three put the cuts on odd and even offsets, and so inside 2- and 4-byte fields too.
  for (size_t n = 0; n <= font.bytes.size(); n += 3)
    exercise(Bytes(font.bytes.begin(), font.bytes.begin() + n));
  // Starts after the 4-byte version and ends with the last directory byte, 219. At i = 4 the table
  // count turns from 13 into 0xFF0D.
  for (size_t i = 4; i < 12 + 16 * 13; ++i) {
    Bytes crafted = font.bytes;
    crafted[i] = 0xFF;
    exercise(crafted);
  }
  // A cmap whose segment count and range offsets point far away.
  Bytes crafted = font.bytes;
  const testfont::Table& cmap = font.Get("cmap");
  // 12 skips the cmap header and its one encoding record, and 6 leads to segCountX2, whose high
  // byte turns 4 into 0xFF04: 32642 segments in a subtable of 336 bytes.
  crafted[cmap.offset + 12 + 6] = 0xFF;
  exercise(crafted);
}

}  // namespace
