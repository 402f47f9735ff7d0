// A synthetic TrueType font of three glyphs for the soft-font tests: glyph 0
// and glyph 1 simple, glyph 2 a composite of glyph 1 (16-bit arguments and a
// scale: a 10-byte record) and glyph 0 (byte arguments: a 6-byte record).
// Thirteen tables, whose data lie in the file in the reverse of their
// directory order; the cmap's format-4 subtable maps 'A' and 'B' (or 0xF041
// and 0xF042 for a symbol font) to glyphs 1 and 2 through a glyphIdArray
// reached with an idRangeOffset above 255.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testfont {

// Composites that lead back to themselves: glyph 2 listing itself (and
// glyph 1), or glyphs 1 and 2 each listing the other.  Aliased: 129 glyphs
// whose "loca" points every even glyph at the same composite, which lists
// the even glyphs 2 to 128 (the odd ones end before they start).
enum class Cycle { None, Self, Mutual, Aliased };
constexpr int kAliasedGlyphCount = 129;

struct Options {
  std::uint16_t encodingId = 1;  // 0 makes a symbol font
  bool longLoca = false;
  std::uint32_t prepSize = 4;  // above 65535 the prep span does not fit a header block
  Cycle cycle = Cycle::None;
};

struct Table {
  std::string tag;
  std::uint32_t offset;
  std::uint32_t length;
};

struct Font {
  std::vector<std::uint8_t> bytes;
  std::vector<Table> tables;  // in directory order
  const Table& Get(const std::string& tag) const;
};

Font Build(const Options& options = {});

// The glyph bytes of glyph i as the font holds them.
std::vector<std::uint8_t> GlyphBytes(int glyph, const Options& options = {});

// Character-map patches of a real font, made in a copy: a cmap table of the
// given encoding records is added at the end of the file and the directory
// points at it.
struct CmapRecord {
  std::uint16_t platform;
  std::uint16_t encoding;
  std::vector<std::uint8_t> subtable;
};
std::vector<std::uint8_t> WithCmap(const std::vector<std::uint8_t>& font,
                                   const std::vector<CmapRecord>& records);
// The font's format-4 subtable of (platform, encoding); empty when none.
std::vector<std::uint8_t> Format4Subtable(const std::vector<std::uint8_t>& font,
                                          std::uint16_t platform, std::uint16_t encoding);
// A format-4 subtable that maps 0xF020 + i to glyphs[i] through its
// glyphIdArray, as a symbol font does.
std::vector<std::uint8_t> SymbolSubtable(const std::vector<std::uint16_t>& glyphs);

}  // namespace testfont
