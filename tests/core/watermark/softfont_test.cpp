/*
 * Checks how a TrueType font in memory becomes a PCL XL soft font: header blocks, glyph map and
 * characters. The fixture's Download makes the three calls one after the other on a single
 * record_, which carries the font name, the code count and the glyph map between them. The written
 * stream is then decoded through Fonts(), so the tests compare what a printer would read, and they
 * also look at the record left behind. Tests that download set dwCount and the text before the
 * call, since both steer the result.
 */
#include "core/watermark/softfont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/watermark/truetypefile.h"
#include "tests/core/watermark/testfont.h"
#include "tests/core/watermark/watermarkscene.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using watermark_test::WatermarkScene;

// Big-endian, the byte order of TrueType data and of the compared blocks. Bits above the sixteenth
// are dropped: 0x12345 gives 23 45.
Bytes Be16(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
Bytes Be32(std::uint32_t v) {
  Bytes b = Be16(v >> 16);
  const Bytes lo = Be16(v & 0xFFFF);
  b.insert(b.end(), lo.begin(), lo.end());
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class SoftFontTest : public WatermarkScene {
 protected:
  void SetUp() override {
    WatermarkScene::SetUp();
    std::strcpy(record_.szFontName, "TestQV_WM");
  }
  void SetText(const char16_t* text) { settings().SetText(kPdmWatermarkText, text); }

  // Header, glyph map and characters as the drawer sends them.
  void Download(const testfont::Font& font) {
    // The map step takes no stream: it only fills the glyph map in record_, so it has to come
    // before the glyph step, which is handed that record. Closing the stream comes last, before a
    // test decodes the output.
    const DWORD size = static_cast<DWORD>(font.bytes.size());
    XLStream* s = Open();
    EXPECT_TRUE(DownloadTrueTypeHeader(s, &settings(), font.bytes.data(), &record_, record_.dwCount,
                                       record_.szFontName, size));
    DownloadCmapSegment(font.bytes.data(), size, &record_);
    DownloadWatermarkGlyphs(s, &settings(), font.bytes.data(), size, &record_);
    XLStreamClose(s);
  }

  // Value-initialised, so count and glyph map start at zero; gtest builds a new fixture object,
  // and so a new record, for each test.
  WatermarkFontRecord record_{};
};

TEST_F(SoftFontTest, TrueTypeHeaderCarriesTheKeptTablesInFileOrder) {
  const testfont::Font font = testfont::Build();
  record_.dwCount = 3;
  SetText(u"ABA");
  Download(font);
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), 1u);
  const pclxl::SoftFont& f = fonts.fonts[0];
  EXPECT_EQ(f.name, "TestQV_WM");
  // Three leading blocks (font header, segment size, directory), one block for each of the seven
  // kept tables, and the closing block: 11.
  ASSERT_EQ(f.headerBlocks.size(), 3u + 7u + 1u);
  // The last two bytes are dwCount in big-endian order, here 3.
  EXPECT_EQ(pclxl::Hex(f.headerBlocks[0]), "00 00 00 01 01 00 00 03");
  CTrueTypeDirectory dir;
  ASSERT_TRUE(dir.Read(font.bytes.data(), static_cast<DWORD>(font.bytes.size())));
  EXPECT_EQ(f.headerBlocks[1], Cat({{'G', 'T'}, Be32(dir.SegmentSize())}));
  // Directory: version, 8 tables, search fields as in the file, gdir, then
  // the seven kept tables by file offset with their new offsets.
  Bytes expected = Cat({Be32(0x00010000),
                        Be16(8),
                        Be16(128),
                        Be16(3),
                        Be16(13 * 16 - 128),
                        {'g', 'd', 'i', 'r'},
                        Be32(0),
                        Be32(0),
                        Be32(0)});
  // New offsets start behind the new directory: 12 bytes of header, 16 for gdir and 16 for each of
  // the seven tables, 140 in all. Padded lengths move it on: prep at 140, maxp at 144, hmtx at
  // 152.
  DWORD next = 28 + 16 * 7;
  for (const char* tag : {"prep", "maxp", "hmtx", "hhea", "head", "fpgm", "cvt "}) {
    const testfont::Table& t = font.Get(tag);
    // Build numbers the checksums in directory order, so counting the tables ahead of this tag
    // gives its value: prep, the thirteenth, has 0x1111000C. The expected record therefore proves
    // that the checksum is carried over unchanged.
    DWORD checksum = 0x11110000;
    for (const testfont::Table& d : font.tables) {
      if (d.tag == tag) break;
      ++checksum;
    }
    expected = Cat({expected, Bytes(tag, tag + 4), Be32(checksum), Be32(next), Be32(t.length)});
    next += (t.length + 3) & ~3u;
  }
  EXPECT_EQ(pclxl::Hex(f.headerBlocks[2]), pclxl::Hex(expected));
  // Table data: the span of each kept table.
  const testfont::Table& prep = font.Get("prep");
  EXPECT_EQ(f.headerBlocks[3],
            Bytes(font.bytes.begin() + prep.offset, font.bytes.begin() + prep.offset + 4));
  EXPECT_EQ(pclxl::Hex(f.headerBlocks.back()), "FF FF 00 00 00 00");
  // After the loop next is the end of the last padded table, 264, so the announced size covers the
  // directory and the data together.
  EXPECT_EQ(dir.SegmentSize(), next);
}

TEST_F(SoftFontTest, EveryLetterIsSentAndACompositeSendsItsComponentsFirst) {
  // A symbol font with three mapped codes: 'A' and 'B' through 0xF041/0xF042.
  testfont::Options options;
  options.encodingId = 0;
  record_.dwCount = 3;
  SetText(u"ABA");
  Download(testfont::Build(options));
  EXPECT_EQ(record_.adwGlyphMap['A'], 1u);
  EXPECT_EQ(record_.adwGlyphMap['B'], 2u);
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), 1u);
  std::vector<std::uint16_t> codes;
  for (const auto& c : fonts.fonts[0].characters) codes.push_back(c.code);
  // The second 'A' is sent again in full, without a check for repeats. 'B' is the composite, so
  // its components 1 and 0 go first under the code 0xFFFF, although glyph 1 has already gone out
  // as 'A'.
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{'A', 0xFFFF, 0xFFFF, 'B', 'A'}));
  const auto& chars = fonts.fonts[0].characters;
  // Format 1, class 0, size = glyph + 4, the full glyph index, the glyph.
  const Bytes composite = testfont::GlyphBytes(2);
  EXPECT_EQ(
      chars[3].data,
      Cat({{1, 0}, Be16(static_cast<std::uint32_t>(composite.size()) + 4), Be16(2), composite}));
  // 34 is the 30-byte simple glyph plus two bytes for the size field and two for the glyph index.
  EXPECT_EQ(chars[1].data, Cat({{1, 0}, Be16(34), Be16(1), testfont::GlyphBytes(1)}));
  EXPECT_EQ(chars[2].data, Cat({{1, 0}, Be16(34), Be16(0), testfont::GlyphBytes(0)}));
}

TEST_F(SoftFontTest, UnicodeFontMapsThroughItsSegmentAboveNinetyFourCodes) {
  record_.dwCount = 256;
  SetText(u"ABBA");
  Download(testfont::Build());
  EXPECT_EQ(record_.adwGlyphMap['A'], 1u);
  EXPECT_EQ(record_.adwGlyphMap['B'], 2u);
  EXPECT_EQ(record_.adwGlyphMap['C'], 32u);  // no segment
  EXPECT_EQ(record_.dwCmapFormat, 4u);
  // Below 95 codes the same font is read in symbol mode: nothing at 0xF041.
  WatermarkFontRecord few{};
  few.dwCount = 3;
  const testfont::Font font = testfont::Build();
  DownloadCmapSegment(font.bytes.data(), static_cast<DWORD>(font.bytes.size()), &few);
  // An unmapped code gives 0 in symbol mode, while the Unicode reading above gives 32 for 'C'.
  EXPECT_EQ(few.adwGlyphMap['A'], 0u);
}

TEST_F(SoftFontTest, AMissingGlyphMarksTheCharactersOwnEntry) {
  record_.dwCount = 256;
  SetText(u"AC");
  // 'C' maps to glyph 32, which the three-glyph font does not have.
  Download(testfont::Build());
  // The mark goes to the entry of the character code, 'C', and not to the entry numbered like the
  // glyph. Entry 32 belongs to the space, which has no segment either and keeps its plain 32.
  EXPECT_EQ(record_.adwGlyphMap['C'], kWatermarkMissingGlyph);
  EXPECT_EQ(record_.adwGlyphMap[32], 32u);
  EXPECT_EQ(record_.adwGlyphMap['A'], 1u);
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), 1u);
  ASSERT_EQ(fonts.fonts[0].characters.size(), 1u);
  EXPECT_EQ(fonts.fonts[0].characters[0].code, 'A');
}

TEST_F(SoftFontTest, NoCharactersWithoutAPublicDevmode) {
  record_.dwCount = 3;
  SetText(u"A");
  // Only the glyph step is called, so an empty sink shows that it wrote nothing at all.
  devobj_.pPublicDM = nullptr;
  const testfont::Font font = testfont::Build();
  XLStream* s = Open();
  DownloadWatermarkGlyphs(s, &settings(), font.bytes.data(), static_cast<DWORD>(font.bytes.size()),
                          &record_);
  XLStreamClose(s);
  EXPECT_TRUE(sink_.Bytes().empty());
}

TEST_F(SoftFontTest, OnlyFontsThatFitTakeTheTrueTypeWay) {
  const testfont::Font good = testfont::Build();
  EXPECT_TRUE(BTrueTypeSoftFontPossible(good.bytes.data(), static_cast<DWORD>(good.bytes.size())));
  testfont::Options big;
  // Above 65535, the largest span that a header block can announce.
  big.prepSize = 70000;
  const testfont::Font wide = testfont::Build(big);
  EXPECT_FALSE(BTrueTypeSoftFontPossible(wide.bytes.data(), static_cast<DWORD>(wide.bytes.size())));
  // In the first half the directory is whole, but it names tables that lie past the end of the
  // data.
  const Bytes cut(good.bytes.begin(), good.bytes.begin() + good.bytes.size() / 2);
  EXPECT_FALSE(BTrueTypeSoftFontPossible(cut.data(), static_cast<DWORD>(cut.size())));
  testfont::Font noGlyf = testfont::Build();
  // The directory stays well formed; only the lookup of glyf by its tag can fail.
  std::copy_n("gly_", 4, noGlyf.bytes.begin() + 12 + 16 * 4);  // record 4 is glyf
  EXPECT_FALSE(
      BTrueTypeSoftFontPossible(noGlyf.bytes.data(), static_cast<DWORD>(noGlyf.bytes.size())));
}

}  // namespace
