#include "core/watermark/softfont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/watermark/truetypefile.h"
#include "tests/core/watermark/testfont.h"
#include "tests/core/watermark/watermarkscene.h"
#include "tests/support/freetypeoracle.h"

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
  void Download(const testfont::Font& font) { Download(font.bytes); }
  void Download(const Bytes& font) {
    const DWORD size = static_cast<DWORD>(font.size());
    XLStream* s = Open();
    EXPECT_TRUE(DownloadTrueTypeHeader(s, &settings(), font.data(), &record_, record_.dwCount,
                                       record_.szFontName, size));
    DownloadCmapSegment(font.data(), size, &record_);
    DownloadWatermarkGlyphs(s, &settings(), font.data(), size, &record_);
    XLStreamClose(s);
  }
  // A fresh record and stream for the next download.
  void Restart(DWORD count) {
    sink_.Clear();
    record_ = WatermarkFontRecord{};
    std::strcpy(record_.szFontName, "TestQV_WM");
    record_.dwCount = count;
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

TEST_F(SoftFontTest, EachCodeIsSentOnceAndACompositeSendsItsComponentsFirst) {
  // A symbol font with three mapped codes: 'A' and 'B' through 0xF041/0xF042.
  testfont::Options options;
  options.encodingId = 0;
  record_.dwCount = 3;
  SetText(u"BAB");
  Download(testfont::Build(options));
  EXPECT_EQ(record_.adwGlyphMap['A'], 1u);
  EXPECT_EQ(record_.adwGlyphMap['B'], 2u);
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), 1u);
  std::vector<std::uint16_t> codes;
  for (const auto& c : fonts.fonts[0].characters) codes.push_back(c.code);
  // B's components, B, then A: its glyph went out as a component, but the
  // code 'A' is defined only now.  The second B is not sent again.
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{0xFFFF, 0xFFFF, 'B', 'A'}));
  const auto& chars = fonts.fonts[0].characters;
  // Format 1, class 0, size = glyph + 4, the full glyph index, the glyph.
  const Bytes composite = testfont::GlyphBytes(2);
  EXPECT_EQ(
      chars[2].data,
      Cat({{1, 0}, Be16(static_cast<std::uint32_t>(composite.size()) + 4), Be16(2), composite}));
  EXPECT_EQ(chars[0].data, Cat({{1, 0}, Be16(34), Be16(1), testfont::GlyphBytes(1)}));
  EXPECT_EQ(chars[1].data, Cat({{1, 0}, Be16(34), Be16(0), testfont::GlyphBytes(0)}));
  EXPECT_EQ(chars[3].data, chars[0].data);
}

TEST_F(SoftFontTest, UnicodeTableMapsEveryCodeWhateverTheCount) {
  record_.dwCount = 256;
  SetText(u"ABBA");
  Download(testfont::Build());
  EXPECT_EQ(record_.adwGlyphMap['A'], 1u);
  EXPECT_EQ(record_.adwGlyphMap['B'], 2u);
  EXPECT_EQ(record_.adwGlyphMap['C'], 32u);  // no segment
  EXPECT_EQ(record_.dwCmapFormat, 4u);
  // A font of three glyphs still maps its letters through its Unicode
  // table, and a symbol table of the same font maps nothing at 'A'.
  for (WORD encoding : {WORD{1}, WORD{0}}) {
    WatermarkFontRecord few{};
    few.dwCount = 3;
    testfont::Options options;
    options.encodingId = encoding;
    const testfont::Font font = testfont::Build(options);
    DownloadCmapSegment(font.bytes.data(), static_cast<DWORD>(font.bytes.size()), &few);
    EXPECT_EQ(few.adwGlyphMap['A'], 1u) << encoding;
    EXPECT_EQ(few.adwGlyphMap['B'], 2u) << encoding;
  }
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

Bytes FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// DejaVu Sans lists (0,3) format 4 first, then (0,4), (1,0), (3,1), (3,10);
// the other fonts are copies of it with their cmap records patched.  Every
// character sent carries the glyph that FreeType maps the character to in
// the same font, with that glyph's own bytes.
TEST_F(SoftFontTest, EveryCharacterCarriesTheGlyphFreeTypeMaps) {
  const Bytes dejavu = FileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(dejavu.empty());
  const freetype_oracle::Font plain(dejavu);
  ASSERT_TRUE(plain.ok());
  const Bytes unicode = testfont::Format4Subtable(dejavu, 3, 1);
  ASSERT_FALSE(unicode.empty());
  // A symbol table with the printable ASCII letters at 0xF020 to 0xF07E,
  // and one that maps them the other way round.
  std::vector<std::uint16_t> letters, reversed;
  for (std::uint32_t c = 0x20; c < 0x7F; ++c)
    letters.push_back(static_cast<std::uint16_t>(plain.GlyphIndex(c)));
  reversed.assign(letters.rbegin(), letters.rend());
  struct Case {
    const char* what;
    Bytes font;
    bool symbol;  // FreeType reads it through its symbol map at 0xF000 + c
  } cases[] = {
      {"platform 0 first", dejavu, false},
      {"(3,1) first", testfont::WithCmap(dejavu, {{3, 1, unicode}, {0, 3, unicode}}), false},
      {"only (3,0)", testfont::WithCmap(dejavu, {{3, 0, testfont::SymbolSubtable(letters)}}), true},
      {"(3,0) before (3,1)",
       testfont::WithCmap(dejavu, {{3, 0, testfont::SymbolSubtable(reversed)}, {3, 1, unicode}}),
       false},
  };
  const std::string text = "SAMPLE Draft, 2024!";
  for (const Case& c : cases) {
    Restart(256);
    SetText(std::u16string(text.begin(), text.end()).c_str());
    Download(c.font);
    freetype_oracle::Font oracle(c.font);
    ASSERT_TRUE(oracle.ok()) << c.what;
    if (c.symbol) {
      ASSERT_TRUE(oracle.SelectSymbolMap()) << c.what;
    }
    const auto fonts = Fonts();
    ASSERT_EQ(fonts.fonts.size(), 1u) << c.what;
    const auto& chars = fonts.fonts[0].characters;
    for (unsigned char b : std::set<unsigned char>(text.begin(), text.end())) {
      const std::uint32_t code = c.symbol ? 0xF000 + b : b;
      const unsigned expected = oracle.GlyphIndex(code);
      ASSERT_NE(expected, 0u) << c.what << " " << b;
      size_t defined = 0;
      for (const auto& ch : chars) {
        if (ch.code != b) continue;
        ++defined;
        ASSERT_GE(ch.data.size(), 6u);
        const Bytes glyf = oracle.GlyfBytes(expected);
        EXPECT_EQ(Bytes(ch.data.begin(), ch.data.begin() + 6),
                  Cat({{1, 0}, Be16(static_cast<std::uint32_t>(glyf.size()) + 4), Be16(expected)}))
            << c.what << " '" << b << "'";
        EXPECT_EQ(Bytes(ch.data.begin() + 6, ch.data.end()), glyf) << c.what << " '" << b << "'";
      }
      EXPECT_EQ(defined, 1u) << c.what << " '" << b << "'";
    }
  }
}

// A composite that lists itself, and two that list each other: every glyph
// goes out once, counted by the characters and bytes the download holds.
TEST_F(SoftFontTest, ACompositeCycleSendsEachGlyphOnce) {
  using Sent = std::vector<std::pair<std::uint16_t, std::uint16_t>>;  // code, glyph
  struct Case {
    testfont::Cycle cycle;
    const char16_t* text;
    Sent sent;
  } cases[] = {
      {testfont::Cycle::Self, u"BBB", {{0xFFFF, 1}, {'B', 2}}},
      {testfont::Cycle::Mutual, u"AB", {{0xFFFF, 2}, {'A', 1}, {'B', 2}}},
      {testfont::Cycle::Mutual, u"BABA", {{0xFFFF, 1}, {'B', 2}, {'A', 1}}},
  };
  for (const Case& c : cases) {
    testfont::Options options;
    options.cycle = c.cycle;
    const testfont::Font font = testfont::Build(options);
    ASSERT_LT(font.bytes.size(), 1000u);
    Restart(256);
    SetText(c.text);
    Download(font);
    const auto fonts = Fonts();
    ASSERT_EQ(fonts.fonts.size(), 1u);
    Sent sent;
    size_t bytes = 0, expectedBytes = 0;
    for (const auto& ch : fonts.fonts[0].characters) {
      ASSERT_GE(ch.data.size(), 6u);
      sent.emplace_back(ch.code, (ch.data[4] << 8) | ch.data[5]);
      bytes += ch.data.size();
    }
    for (const auto& [code, glyph] : c.sent)
      expectedBytes += 6 + testfont::GlyphBytes(glyph, options).size();
    EXPECT_EQ(sent, c.sent) << static_cast<int>(c.cycle);
    EXPECT_EQ(bytes, expectedBytes) << static_cast<int>(c.cycle);
  }
}

// Glyphs that share one composite's bytes: each goes out once as a
// component, and the components of the download carry no more glyph bytes
// than the font holds.
TEST_F(SoftFontTest, ComponentsCarryAtMostTheFontsOwnBytes) {
  testfont::Options options;
  options.cycle = testfont::Cycle::Aliased;
  const testfont::Font font = testfont::Build(options);
  ASSERT_LT(font.bytes.size(), 1500u);
  Restart(256);
  SetText(u"BB");
  Download(font);
  const auto fonts = Fonts();
  ASSERT_EQ(fonts.fonts.size(), 1u);
  const auto& chars = fonts.fonts[0].characters;
  ASSERT_FALSE(chars.empty());
  EXPECT_EQ(chars.back().code, 'B');
  std::set<unsigned> glyphs;
  size_t componentBytes = 0;
  for (const auto& ch : chars) {
    if (ch.code != 0xFFFF) continue;
    EXPECT_TRUE(glyphs.insert((ch.data[4] << 8) | ch.data[5]).second);
    componentBytes += ch.data.size() - 6;
  }
  EXPECT_EQ(std::count_if(chars.begin(), chars.end(), [](const auto& c) { return c.code == 'B'; }),
            1);
  EXPECT_GE(glyphs.size(), 1u);
  EXPECT_LE(componentBytes, font.bytes.size());
  EXPECT_LT(chars.size(), static_cast<size_t>(testfont::kAliasedGlyphCount));
}

}  // namespace
