/*
 * Opens a font through FreeType and answers questions about its glyphs. A constructor that fails
 * leaves the face null, and the queries then return false, 0 or an empty result. Raw glyph bytes
 * are cut out of the font's own tables, while rendering goes through the face and sets its size
 * and transform anew on each call. The chosen character map stays on the face, so SelectSymbolMap
 * affects the GlyphIndex calls after it.
 */
#include "tests/support/freetypeoracle.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <utility>

namespace freetype_oracle {
namespace {

FT_Face AsFace(void* face) { return static_cast<FT_Face>(face); }

// Big-endian, as font tables store numbers: bytes 01 02 give 0x0102. A read past the end throws
// from at().
std::uint32_t Be(const std::vector<std::uint8_t>& b, size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b.at(at + i);
  return v;
}

FT_ULong Tag(const char* t) {
  return FT_MAKE_TAG(t[0], t[1], t[2], t[3]);
}

}  // namespace

Font::Font(const std::string& path) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  library_ = library;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) == 0) face_ = face;
}

Font::Font(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  library_ = library;
  FT_Face face = nullptr;
  // FreeType reads this memory in place, so bytes_ must stay unchanged while the face is open.
  if (FT_New_Memory_Face(library, bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0, &face) ==
      0)
    face_ = face;
}

Font::~Font() {
  // The face goes first, because FT_Done_FreeType discards the library's remaining faces itself.
  if (face_ != nullptr) FT_Done_Face(AsFace(face_));
  if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool Font::SelectSymbolMap() {
  return ok() && FT_Select_Charmap(AsFace(face_), FT_ENCODING_MS_SYMBOL) == 0;
}

unsigned Font::GlyphIndex(std::uint32_t code) const {
  return ok() ? FT_Get_Char_Index(AsFace(face_), code) : 0;
}

std::vector<std::uint8_t> Font::Table(const char* tag) const {
  FT_ULong size = 0;
  // A zero size with a null buffer asks for the table's length; the second call fetches the bytes.
  if (!ok() || FT_Load_Sfnt_Table(AsFace(face_), Tag(tag), 0, nullptr, &size) != 0) return {};
  std::vector<std::uint8_t> t(size);
  if (size > 0 && FT_Load_Sfnt_Table(AsFace(face_), Tag(tag), 0, t.data(), &size) != 0) return {};
  return t;
}

std::vector<std::uint8_t> Font::GlyfBytes(unsigned glyph) const {
  const std::vector<std::uint8_t> head = Table("head"), loca = Table("loca"), glyf = Table("glyf");
  if (head.size() < 54) return {};
  const bool longOffsets = Be(head, 50, 2) != 0;
  const size_t entry = longOffsets ? 4 : 2;
  // A glyph ends where the next one starts, so two entries are read: with 2-byte entries, glyph 3
  // uses bytes 6 to 9 and needs at least 10.
  if ((glyph + 2) * entry > loca.size()) return {};
  std::uint32_t start = Be(loca, glyph * entry, static_cast<int>(entry));
  std::uint32_t end = Be(loca, (glyph + 1) * entry, static_cast<int>(entry));
  // Short entries hold half the offset: 100 and 130 mean bytes 200 up to 260.
  if (!longOffsets) {
    start *= 2;
    end *= 2;
  }
  if (end < start || end > glyf.size()) return {};
  return std::vector<std::uint8_t>(glyf.begin() + start, glyf.begin() + end);
}

MonoGlyph Font::Render(unsigned glyph, long emPixels, double degrees) const {
  MonoGlyph out;
  if (!ok()) return out;
  FT_Face face = AsFace(face_);
  // The size is in 1/64 points, and at 72 dpi one point is one pixel.
  FT_Set_Char_Size(face, 0, emPixels * 64, 72, 72);
  const double a = degrees * 3.14159265358979323846 / 180.0;
  FT_Matrix m;
  m.xx = static_cast<FT_Fixed>(std::llround(std::cos(a) * 65536.0));
  m.xy = static_cast<FT_Fixed>(std::llround(-std::sin(a) * 65536.0));
  m.yx = static_cast<FT_Fixed>(std::llround(std::sin(a) * 65536.0));
  m.yy = m.xx;
  FT_Set_Transform(face, &m, nullptr);
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) !=
          0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
    return out;
  const FT_Bitmap& b = face->glyph->bitmap;
  out.left = face->glyph->bitmap_left;
  out.top = face->glyph->bitmap_top;
  out.width = b.width;
  out.rows = b.rows;
  // For a width of 33 a row takes 8 bytes but the ink 5; the other three stay zero.
  const size_t rowBytes = (b.width + 31) / 32 * 4;
  out.bits.assign(rowBytes * b.rows, 0);
  const size_t ink = (b.width + 7) / 8;
  for (unsigned r = 0; r < b.rows; ++r) {
    // With a negative pitch the bottom row comes first in memory, so rows are taken from the end
    // to come out top-down.
    const unsigned char* src = b.pitch >= 0 ? b.buffer + static_cast<size_t>(b.pitch) * r
                                            : b.buffer + static_cast<size_t>(-b.pitch) *
                                                             (b.rows - 1 - r);
    std::memcpy(out.bits.data() + rowBytes * r, src, ink);
  }
  return out;
}

}  // namespace freetype_oracle
