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

struct Options {
  std::uint16_t encodingId = 1;  // 0 makes a symbol font
  bool longLoca = false;
  std::uint32_t prepSize = 4;  // above 65535 the prep span does not fit a header block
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
std::vector<std::uint8_t> GlyphBytes(int glyph);

}  // namespace testfont
