/*
 * Builds small TrueType fonts byte by byte for tests, and patches the character map of an existing
 * font. Build gathers the contents of the tables in a map keyed by tag, fixes their file offsets
 * in one pass and then writes header, directory and data, so the passes must agree on order and
 * padding. Glyph contents come from GlyphBytes, which tests can call as well to learn the bytes to
 * expect. WithCmap works on a copy and finds the record to patch through the directory.
 */
#include "tests/core/watermark/testfont.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace testfont {
namespace {

using Bytes = std::vector<std::uint8_t>;

// TrueType numbers are big-endian. Only the low 16 bits of v are written, so a negative number can
// be passed in converted form: -700 goes out as 0xFD44.
void W16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void W32(Bytes& b, std::uint32_t v) {
  W16(b, v >> 16);
  W16(b, v & 0xFFFF);
}

// Gives a triangle through (0,0), (250+dx,700) and (500+dx,0); dx makes the bytes of two glyphs
// differ.
Bytes SimpleGlyph(int dx) {
  Bytes g;
  W16(g, 1);  // one contour
  W16(g, 0);
  W16(g, 0);
  W16(g, 500);
  W16(g, 700);                                    // bounding box
  W16(g, 2);                                      // last point of the contour
  W16(g, 0);                                      // no instructions
  for (int i = 0; i < 3; ++i) g.push_back(0x01);  // on curve, 16-bit deltas
  W16(g, 0);
  W16(g, 250 + dx);
  W16(g, 250);  // x
  W16(g, 0);
  W16(g, 700);
  W16(g, static_cast<std::uint16_t>(-700));  // y
  // The 29 bytes so far become 30: a short loca stores halved offsets, so the next glyph has to
  // start at an even one.
  if (g.size() % 2) g.push_back(0);
  return g;
}

// The first record takes 2 + 2 + 4 + 2 = 10 bytes, the second 6. A reader that took 6 for both
// would look for the second glyph index at byte 18 and find 0x4000 instead of 0.
Bytes CompositeGlyph() {
  Bytes g;
  W16(g, 0xFFFF);  // -1 contours
  W16(g, 0);
  W16(g, 0);
  W16(g, 900);
  W16(g, 700);
  W16(g, 0x0029);  // 16-bit arguments, a scale, more components
  W16(g, 1);
  W16(g, 0x0102);
  W16(g, 0x0304);
  W16(g, 0x4000);  // scale 1.0
  W16(g, 0x0002);  // byte arguments, last component
  W16(g, 0);
  g.push_back(10);
  g.push_back(20);
  return g;
}

// A composite of the given glyphs, each a record with byte arguments.
Bytes CompositeOf(const std::vector<std::uint16_t>& components) {
  Bytes g;
  W16(g, 0xFFFF);
  W16(g, 0);
  W16(g, 0);
  W16(g, 900);
  W16(g, 700);
  size_t left = components.size();
  for (std::uint16_t c : components) {
    // For {2, 1, 2} the flags are 0x0022, 0x0022, 0x0002; the more-components bit on the last
    // record would send a reader past the end of the glyph.
    W16(g, --left > 0 ? 0x0022 : 0x0002);  // byte arguments, more components
    W16(g, c);
    g.push_back(0);
    g.push_back(0);
  }
  return g;
}

Bytes Cmap(std::uint16_t encoding) {
  const std::uint16_t base = encoding == 0 ? 0xF000 : 0x0000;
  constexpr std::uint16_t kPadding = 150;  // glyphIdArray entries before the real ones
  Bytes sub;
  W16(sub, 4);
  W16(sub, 0);  // length, patched below
  W16(sub, 0);
  W16(sub, 4);  // segCountX2
  W16(sub, 4);
  W16(sub, 1);
  W16(sub, 0);
  W16(sub, base + 0x42);
  W16(sub, 0xFFFF);  // end codes
  W16(sub, 0);
  W16(sub, base + 0x41);
  W16(sub, 0xFFFF);  // start codes
  W16(sub, 0);
  W16(sub, 1);  // deltas
  // The offset counts from its own position: 4 bytes pass the two range offsets and 300 the
  // padding, 304 (0x0130) in all. The low byte alone, 0x30, would land in the padding and yield
  // glyph 0.
  W16(sub, 4 + 2 * kPadding);
  W16(sub, 0);  // range offsets
  for (int i = 0; i < kPadding; ++i) W16(sub, 0);
  W16(sub, 1);
  W16(sub, 2);
  // The length is known only now: 32 bytes of header and segment arrays, 300 of padding and 4 of
  // glyphs give 336, stored as 0x01 0x50.
  sub[2] = static_cast<std::uint8_t>(sub.size() >> 8);
  sub[3] = static_cast<std::uint8_t>(sub.size());
  Bytes t;
  W16(t, 0);
  W16(t, 1);
  W16(t, 3);
  W16(t, encoding);
  W32(t, 12);
  t.insert(t.end(), sub.begin(), sub.end());
  return t;
}

}  // namespace

// Throws when the tag is absent, so a caller never gets a null table. The reference points into
// this Font's tables and is valid no longer than they are.
const Table& Font::Get(const std::string& tag) const {
  for (const Table& t : tables)
    if (t.tag == tag) return t;
  throw std::runtime_error("no table " + tag);
}

std::vector<std::uint8_t> GlyphBytes(int glyph, const Options& options) {
  if (options.cycle == Cycle::Aliased) {
    if (glyph % 2 != 0) return {};
    std::vector<std::uint16_t> evens;
    // Lists 2, 4, up to 128, which is 64 components, so the shared glyph has 10 + 64 * 6 = 394
    // bytes.
    for (std::uint16_t g = 2; g < kAliasedGlyphCount; g += 2) evens.push_back(g);
    return CompositeOf(evens);
  }
  if (glyph == 0) return SimpleGlyph(0);
  switch (options.cycle) {
    case Cycle::Self:
      // Glyph 2 names itself on both sides of glyph 1, so a walk has to pass over the loop and
      // still reach glyph 1.
      return glyph == 1 ? SimpleGlyph(100) : CompositeOf({2, 1, 2});
    case Cycle::Mutual:
      return glyph == 1 ? CompositeOf({2}) : CompositeOf({1});
    case Cycle::None:
    case Cycle::Aliased:
      break;
  }
  return glyph == 1 ? SimpleGlyph(100) : CompositeGlyph();
}

Font Build(const Options& options) {
  std::map<std::string, Bytes> data;
  Bytes glyf, loca;
  std::vector<std::uint32_t> offsets;
  for (int i = 0; i < 3; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(glyf.size()));
    const Bytes g = GlyphBytes(i, options);
    glyf.insert(glyf.end(), g.begin(), g.end());
  }
  // loca needs one entry more than there are glyphs, since a glyph ends where the next offset
  // begins. The default font has 0, 30, 60 and 86.
  offsets.push_back(static_cast<std::uint32_t>(glyf.size()));
  std::uint16_t glyphCount = 3;
  if (options.cycle == Cycle::Aliased) {
    // A single copy of the composite replaces what the loop gathered. Even glyphs run from 0 to
    // 394, odd ones from 394 back to 0; the entry at index 129 closes glyph 128.
    glyf = GlyphBytes(0, options);
    offsets.clear();
    for (int i = 0; i <= kAliasedGlyphCount; ++i)
      offsets.push_back(i % 2 == 0 ? 0 : static_cast<std::uint32_t>(glyf.size()));
    glyphCount = kAliasedGlyphCount;
  }
  // Short entries hold half the offset. The format written here must match the flag that goes into
  // head below.
  for (std::uint32_t o : offsets) options.longLoca ? W32(loca, o) : W16(loca, o / 2);
  data["glyf"] = glyf;
  data["loca"] = loca;
  Bytes head;
  W32(head, 0x00010000);
  W32(head, 0x00010000);
  W32(head, 0);
  W32(head, 0x5F0F3CF5);
  W16(head, 0);
  W16(head, 1000);
  for (int i = 0; i < 16; ++i) head.push_back(0);
  W16(head, 0);
  W16(head, 0);
  W16(head, 900);
  W16(head, 700);
  W16(head, 0);
  W16(head, 8);
  W16(head, 2);
  W16(head, options.longLoca ? 1 : 0);
  W16(head, 0);
  data["head"] = head;
  Bytes hhea;
  W32(hhea, 0x00010000);
  W16(hhea, 800);
  W16(hhea, static_cast<std::uint16_t>(-200));
  while (hhea.size() < 34) hhea.push_back(0);
  W16(hhea, 3);
  data["hhea"] = hhea;
  Bytes hmtx;
  for (int i = 0; i < 3; ++i) {
    W16(hmtx, 600);
    W16(hmtx, 0);
  }
  data["hmtx"] = hmtx;
  Bytes maxp;
  W32(maxp, 0x00005000);
  W16(maxp, glyphCount);
  data["maxp"] = maxp;
  data["cmap"] = Cmap(options.encodingId);
  data["cvt "] = Bytes{0, 1, 0, 2};
  data["fpgm"] = Bytes{0xB0, 0x01, 0x2C, 0x00};
  data["prep"] = Bytes(options.prepSize, 0xB0);
  data["name"] = Bytes(6, 0);
  data["OS/2"] = Bytes(78, 0);
  Bytes post;
  W32(post, 0x00030000);
  while (post.size() < 32) post.push_back(0);
  data["post"] = post;

  // Directory order is the tag order; the data go in the reverse order.
  std::vector<std::string> tags;
  // The map sorts by byte value, capitals first: OS/2 is record 0, glyf 4, head 5, maxp 9, prep
  // 12. Tests patch directory records by these numbers, so an added table could shift them.
  for (const auto& [tag, bytes] : data) tags.push_back(tag);
  Font font;
  const std::uint32_t count = static_cast<std::uint32_t>(tags.size());
  std::uint32_t at = 12 + 16 * count;
  std::map<std::string, std::uint32_t> where;
  // Data start at 12 + 16 * 13 = 220, with prep first. Offsets advance by the padded length, which
  // the copying loop at the end has to reproduce.
  for (auto it = tags.rbegin(); it != tags.rend(); ++it) {
    where[*it] = at;
    at += static_cast<std::uint32_t>((data[*it].size() + 3) & ~size_t{3});
  }
  Bytes& b = font.bytes;
  W32(b, 0x00010000);
  W16(b, count);
  // Search fields for 13 tables: the largest power of two not above 13 is 8, hence 8 * 16 = 128,
  // log2 of 8 = 3, and 13 * 16 - 128 = 80. The first two are fixed and suit 8 to 15 tables.
  W16(b, 128);
  W16(b, 3);
  W16(b, count * 16 - 128);
  // Not real sums but a base plus the record's index, so a test can tell which record a copied
  // checksum came from.
  std::uint32_t checksum = 0x11110000;
  for (const std::string& tag : tags) {
    for (char c : tag) b.push_back(static_cast<std::uint8_t>(c));
    W32(b, checksum++);
    W32(b, where[tag]);
    W32(b, static_cast<std::uint32_t>(data[tag].size()));
    font.tables.push_back(Table{tag, where[tag], static_cast<std::uint32_t>(data[tag].size())});
  }
  for (auto it = tags.rbegin(); it != tags.rend(); ++it) {
    const Bytes& t = data[*it];
    b.insert(b.end(), t.begin(), t.end());
    while (b.size() % 4) b.push_back(0);
  }
  return font;
}

namespace {

// Reads up to four bytes, big-endian; at() throws std::out_of_range past the end of the data.
std::uint32_t R(const Bytes& b, size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b.at(at + i);
  return v;
}

// Offset of the directory record of `tag`.
size_t DirectoryRecord(const Bytes& font, const char* tag) {
  // The table count is at byte 4 and the 16-byte records start at 12. Callers add 8 to the result
  // for the table's offset and 12 for its length.
  const std::uint32_t count = R(font, 4, 2);
  for (std::uint32_t i = 0; i < count; ++i)
    if (std::equal(tag, tag + 4, font.begin() + 12 + 16 * i)) return 12 + 16 * i;
  throw std::runtime_error(std::string("no table ") + tag);
}

}  // namespace

std::vector<std::uint8_t> Format4Subtable(const std::vector<std::uint8_t>& font,
                                          std::uint16_t platform, std::uint16_t encoding) {
  const size_t cmap = R(font, DirectoryRecord(font, "cmap") + 8, 4);
  const std::uint32_t records = R(font, cmap + 2, 2);
  for (std::uint32_t i = 0; i < records; ++i) {
    const size_t at = cmap + 4 + 8 * i;
    if (R(font, at, 2) != platform || R(font, at + 2, 2) != encoding) continue;
    const size_t sub = cmap + R(font, at + 4, 4);
    if (R(font, sub, 2) != 4) continue;
    return Bytes(font.begin() + sub, font.begin() + sub + R(font, sub + 2, 2));
  }
  return {};
}

std::vector<std::uint8_t> SymbolSubtable(const std::vector<std::uint16_t>& glyphs) {
  // 95 glyphs give 0xF020 + 94 = 0xF07E. An empty list would put the last code below the first, so
  // glyphs must hold at least one entry.
  const std::uint16_t last = static_cast<std::uint16_t>(0xF020 + glyphs.size() - 1);
  Bytes sub;
  W16(sub, 4);
  W16(sub, 0);  // length, patched below
  W16(sub, 0);
  W16(sub, 4);  // two segments
  W16(sub, 4);
  W16(sub, 1);
  W16(sub, 0);
  W16(sub, last);
  W16(sub, 0xFFFF);  // end codes
  W16(sub, 0);
  W16(sub, 0xF020);
  W16(sub, 0xFFFF);  // start codes
  W16(sub, 0);
  W16(sub, 1);  // deltas
  W16(sub, 4);  // the glyphIdArray right after the range offsets
  W16(sub, 0);
  for (std::uint16_t g : glyphs) W16(sub, g);
  sub[2] = static_cast<std::uint8_t>(sub.size() >> 8);
  sub[3] = static_cast<std::uint8_t>(sub.size());
  return sub;
}

std::vector<std::uint8_t> WithCmap(const std::vector<std::uint8_t>& font,
                                   const std::vector<CmapRecord>& records) {
  Bytes cmap;
  W16(cmap, 0);
  W16(cmap, static_cast<std::uint32_t>(records.size()));
  // Subtable offsets count from the start of cmap: the first is at 20 when there are two records.
  // Records with equal subtables still get a copy each.
  std::uint32_t at = 4 + 8 * static_cast<std::uint32_t>(records.size());
  for (const CmapRecord& r : records) {
    W16(cmap, r.platform);
    W16(cmap, r.encoding);
    W32(cmap, at);
    at += static_cast<std::uint32_t>(r.subtable.size());
  }
  for (const CmapRecord& r : records) cmap.insert(cmap.end(), r.subtable.begin(), r.subtable.end());
  Bytes out = font;
  while (out.size() % 4) out.push_back(0);
  const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), cmap.begin(), cmap.end());
  // Only offset and length of the existing record change. The old cmap bytes stay in place, so the
  // other tables keep their offsets.
  const size_t record = DirectoryRecord(out, "cmap");
  for (int i = 0; i < 4; ++i) {
    out[record + 8 + i] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
    out[record + 12 + i] = static_cast<std::uint8_t>(cmap.size() >> (24 - 8 * i));
  }
  return out;
}

}  // namespace testfont
