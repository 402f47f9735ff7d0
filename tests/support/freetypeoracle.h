// FreeType as the tests' independent reader of font files: which glyph a
// character maps to, the raw bytes of a glyph in "glyf", and a glyph
// rendered as a one-bit bitmap with rows of whole DWORDs, the form the
// bitmap soft font carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace freetype_oracle {

struct MonoGlyph {
  int left = 0;                  // origin to the left edge, in pixels
  int top = 0;                   // origin to the top edge, y upwards
  unsigned width = 0;            // ink width in pixels
  unsigned rows = 0;             // ink height in pixels
  std::vector<std::uint8_t> bits;  // rows of (width + 31) / 32 * 4 bytes
};

class Font {
 public:
  // A font file, or the bytes of one (kept by the object).
  explicit Font(const std::string& path);
  explicit Font(std::vector<std::uint8_t> bytes);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  bool ok() const { return face_ != nullptr; }
  // Selects the font's symbol character map (platform 3, encoding 0).
  bool SelectSymbolMap();
  // FT_Get_Char_Index in the selected character map.
  unsigned GlyphIndex(std::uint32_t code) const;
  // The glyph's bytes in "glyf", read through the font's own "loca".
  std::vector<std::uint8_t> GlyfBytes(unsigned glyph) const;
  // Unhinted, at `emPixels` pixels per em, turned counter-clockwise by
  // `degrees`.
  MonoGlyph Render(unsigned glyph, long emPixels, double degrees) const;

 private:
  std::vector<std::uint8_t> Table(const char* tag) const;

  void* library_ = nullptr;
  void* face_ = nullptr;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace freetype_oracle
