/*
 * Picks tables, glyphs and character mappings out of a TrueType file held in memory.
 * CTrueTypeDirectory reads the table directory once, sorts it by file position and works out where
 * each kept table lands in the rewritten font. The free functions keep no state: each lookup scans
 * the directory again from the data it is given. Multi-byte numbers are fetched through
 * ReadFontWord and ReadFontDword, which check the range they are given. FindFormat4Map yields the
 * subtable position that LookupFormat4 then needs.
 */
#include "core/watermark/truetypefile.h"

#include <algorithm>
#include <cstdint>

#include "shared/memory/memory.h"

namespace {

constexpr DWORD kDirectoryHead = 12;
constexpr DWORD kTableRecordSize = 16;
constexpr DWORD kHeadIndexToLocFormat = 50;
constexpr DWORD kMaxpNumGlyphs = 4;

// cmap encoding records.
constexpr WORD kPlatformUnicode = 0;
constexpr WORD kPlatformWindows = 3;
constexpr WORD kWindowsSymbol = 0;
constexpr WORD kWindowsUnicodeBmp = 1;

// Composite glyph record flags.
constexpr WORD kArgsAreWords = 0x0001;
constexpr WORD kHaveScale = 0x0008;
constexpr WORD kMoreComponents = 0x0020;
constexpr WORD kHaveXYScale = 0x0040;
constexpr WORD kHaveTwoByTwo = 0x0080;

// The glyph, location and character map tables are absent, since glyphs are sent one by one as
// characters. "cvt" without the space matches a tag padded with a NUL.
const char* const kKeptTags[] = {"cvt ", "cvt", "fpgm", "head", "hhea", "hmtx", "maxp", "prep"};

bool Within(DWORD size, DWORD offset, DWORD length) {
  // Adding in 64 bits matters: an offset of 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits and pass.
  return static_cast<std::uint64_t>(offset) + length <= size;
}

BYTE FoldAscii(BYTE c) { return c >= 'A' && c <= 'Z' ? static_cast<BYTE>(c - 'A' + 'a') : c; }

// Compares a 4-byte tag with a text of up to four characters (a shorter
// text stands for a tag padded with NULs).
bool TagIs(const BYTE* tag, const char* text, bool ignoreCase) {
  for (int i = 0; i < 4; ++i) {
    const BYTE want = static_cast<BYTE>(*text);
    const BYTE have = tag[i];
    if (ignoreCase ? FoldAscii(have) != FoldAscii(want) : have != want) return false;
    // The pointer stays on the terminator, so the remaining tag bytes are compared with NUL.
    if (*text != '\0') ++text;
  }
  return true;
}

bool IsKeptTag(const BYTE* tag) {
  for (const char* kept : kKeptTags)
    if (TagIs(tag, kept, true)) return true;
  return false;
}

}  // namespace

// Leaves the value as it was on failure, so callers that ignore the result preset it.
BOOL ReadFontWord(const BYTE* data, DWORD size, DWORD offset, WORD* value) {
  if (data == nullptr || !Within(size, offset, 2)) return FALSE;
  *value = static_cast<WORD>((data[offset] << 8) | data[offset + 1]);
  return TRUE;
}

BOOL ReadFontDword(const BYTE* data, DWORD size, DWORD offset, DWORD* value) {
  if (data == nullptr || !Within(size, offset, 4)) return FALSE;
  *value = (static_cast<DWORD>(data[offset]) << 24) | (static_cast<DWORD>(data[offset + 1]) << 16) |
           (static_cast<DWORD>(data[offset + 2]) << 8) | data[offset + 3];
  return TRUE;
}

DWORD SwapBytes32(DWORD value) {
  return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

CTrueTypeDirectory::~CTrueTypeDirectory() { FreeAndNull(&tables_); }

// May be called again: the earlier table list is freed first. Any failure leaves the object empty,
// with no tables and all counts zero.
BOOL CTrueTypeDirectory::Read(const BYTE* data, DWORD size) {
  FreeAndNull(&tables_);
  count_ = kept_ = segmentSize_ = 0;
  WORD count = 0;
  // The count has 16 bits, so the product is at most 1048560 and cannot overflow. This check also
  // covers every record read in the loop below, whose read results are therefore not tested.
  if (!ReadFontWord(data, size, 4, &count) || count == 0 ||
      !Within(size, kDirectoryHead, kTableRecordSize * count))
    return FALSE;
  tables_ = static_cast<TrueTypeTable*>(
      ZeroFillBlock(TrackedMalloc(sizeof(TrueTypeTable) * count), sizeof(TrueTypeTable) * count));
  if (tables_ == nullptr) return FALSE;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD at = kDirectoryHead + kTableRecordSize * i;
    TrueTypeTable& t = tables_[i];
    for (int k = 0; k < 4; ++k) t.tag[k] = data[at + k];
    ReadFontDword(data, size, at + 4, &t.checksum);
    ReadFontDword(data, size, at + 8, &t.offset);
    ReadFontDword(data, size, at + 12, &t.length);
    // One table outside the data rejects the whole font, even if that table would not be kept.
    if (!Within(size, t.offset, t.length)) {
      FreeAndNull(&tables_);
      return FALSE;
    }
    t.keep = IsKeptTag(t.tag) ? TRUE : FALSE;
  }
  // File order; records at the same offset keep their directory order.
  std::stable_sort(tables_, tables_ + count, [](const TrueTypeTable& a, const TrueTypeTable& b) {
    return a.offset < b.offset;
  });
  count_ = count;
  for (DWORD i = 0; i < count_; ++i) {
    TrueTypeTable& t = tables_[i];
    if (i + 1 < count_) {
      // The distance to the next table takes in the padding between them: a table of 110 bytes at
      // 300, followed by one at 412, has a span of 112. The sort above keeps the difference from
      // going negative.
      t.span = tables_[i + 1].offset - t.offset;
    } else {
      // The table was found to lie within the data, so this amounts to everything up to the end of
      // the file.
      t.span = std::max(t.length, size - t.offset);
    }
    if (t.keep) ++kept_;
  }
  // New offsets count from the start of the rewritten directory. If that takes 60 bytes and the
  // first kept span is 112, the first table goes to 60 and the second to 172. The 64-bit sum is
  // capped at 0xFFFFFFFF instead of wrapping.
  std::uint64_t next = DirectorySize();
  for (DWORD i = 0; i < count_; ++i) {
    TrueTypeTable& t = tables_[i];
    if (!t.keep) continue;
    t.newOffset = static_cast<DWORD>(std::min<std::uint64_t>(next, 0xFFFFFFFFu));
    next += t.span;
  }
  segmentSize_ = static_cast<DWORD>(std::min<std::uint64_t>(next, 0xFFFFFFFFu));
  return TRUE;
}

// Only what is sent has to fit a 16-bit block length, so the spans of dropped tables are not
// tested.
BOOL CTrueTypeDirectory::FitsFontHeader() const {
  if (tables_ == nullptr || DirectorySize() > 0xFFFF) return FALSE;
  for (DWORD i = 0; i < count_; ++i)
    if (tables_[i].keep && tables_[i].span > 0xFFFF) return FALSE;
  return TRUE;
}

// The first record with a matching tag decides: if its range is bad the search fails without
// trying later ones. The outputs are written only on success.
BOOL FindFontTable(const BYTE* data, DWORD size, const char* tag, BOOL ignoreCase, DWORD* offset,
                   DWORD* length) {
  WORD count = 0;
  if (!ReadFontWord(data, size, 4, &count)) return FALSE;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD at = kDirectoryHead + kTableRecordSize * i;
    if (!Within(size, at, kTableRecordSize)) return FALSE;
    if (!TagIs(data + at, tag, ignoreCase != FALSE)) continue;
    DWORD o = 0, n = 0;
    ReadFontDword(data, size, at + 8, &o);
    ReadFontDword(data, size, at + 12, &n);
    if (!Within(size, o, n)) return FALSE;
    *offset = o;
    *length = n;
    return TRUE;
  }
  return FALSE;
}

// Returns 0 when the table is absent or too short to hold the count.
DWORD GetGlyphCount(const BYTE* data, DWORD size) {
  DWORD offset = 0, length = 0;
  if (!FindFontTable(data, size, "maxp", FALSE, &offset, &length) &&
      !FindFontTable(data, size, "MAXP", FALSE, &offset, &length))
    return 0;
  WORD glyphs = 0;
  if (length < kMaxpNumGlyphs + 2 || !ReadFontWord(data, size, offset + kMaxpNumGlyphs, &glyphs))
    return 0;
  return glyphs;
}

namespace {

// The table offsets count from the start of the file, not from each other.
struct GlyphTables {
  DWORD glyf, glyfLength, loca, locaLength, glyphCount;
  bool longOffsets;
};

bool FindGlyphTables(const BYTE* data, DWORD size, GlyphTables* t) {
  DWORD head = 0, headLength = 0, maxp = 0, maxpLength = 0;
  if (!FindFontTable(data, size, "glyf", TRUE, &t->glyf, &t->glyfLength) ||
      !FindFontTable(data, size, "loca", TRUE, &t->loca, &t->locaLength) ||
      !FindFontTable(data, size, "maxp", TRUE, &maxp, &maxpLength) ||
      !FindFontTable(data, size, "head", TRUE, &head, &headLength))
    return false;
  WORD format = 0, glyphs = 0;
  if (headLength < kHeadIndexToLocFormat + 2 || maxpLength < kMaxpNumGlyphs + 2 ||
      !ReadFontWord(data, size, head + kHeadIndexToLocFormat, &format) ||
      !ReadFontWord(data, size, maxp + kMaxpNumGlyphs, &glyphs))
    return false;
  // Any nonzero format is taken as 32-bit location entries.
  t->longOffsets = format != 0;
  t->glyphCount = glyphs;
  return true;
}

// Valid indexes run up to and including the glyph count, as the table has one entry more than
// there are glyphs. Short entries hold half the offset, so a stored 50 means byte 100. The 64-bit
// arithmetic keeps a large index from wrapping past the length check.
bool LocaEntry(const BYTE* data, DWORD size, const GlyphTables& t, DWORD index, DWORD* value) {
  if (t.longOffsets) {
    return static_cast<std::uint64_t>(index) * 4 + 4 <= t.locaLength &&
           ReadFontDword(data, size, t.loca + 4 * index, value);
  }
  WORD half = 0;
  if (static_cast<std::uint64_t>(index) * 2 + 2 > t.locaLength ||
      !ReadFontWord(data, size, t.loca + 2 * index, &half))
    return false;
  *value = static_cast<DWORD>(half) * 2;
  return true;
}

}  // namespace

BOOL HasGlyphTables(const BYTE* data, DWORD size) {
  GlyphTables t{};
  return FindGlyphTables(data, size, &t) ? TRUE : FALSE;
}

// The result points into the font data and must not be freed. A null result means no such glyph; a
// non-null one with length 0 is an empty glyph.
const BYTE* ReadGlyphData(const BYTE* data, DWORD size, DWORD* length, WORD glyph) {
  if (length == nullptr) return nullptr;
  *length = 0;
  GlyphTables t{};
  if (!FindGlyphTables(data, size, &t) || glyph >= t.glyphCount) return nullptr;
  DWORD start = 0, end = 0;
  // A glyph has no length of its own: it ends where the next one starts, so entries 200 and 260
  // give 60 bytes.
  if (!LocaEntry(data, size, t, glyph, &start) || !LocaEntry(data, size, t, glyph + 1u, &end))
    return nullptr;
  // The end must lie within the glyph table, whose own range was checked when it was found. An end
  // of 0 is refused too, so an empty glyph at the very start of the table counts as absent.
  if (end == 0 || end < start || end > t.glyfLength) return nullptr;
  *length = end - start;
  return data + t.glyf + start;
}

BOOL IsCompositeGlyph(const BYTE* glyph, DWORD length) {
  // The glyph header is 10 bytes long and opens with a signed contour count; its top bit set means
  // negative, which marks a composite.
  return glyph != nullptr && length >= 10 && (glyph[0] & 0x80) != 0 ? TRUE : FALSE;
}

// Goes on counting after the array is full, so the result can exceed the capacity and a caller
// must bound its own loop. A null array just counts.
DWORD ReadGlyphComponents(const BYTE* glyph, DWORD length, WORD* components, DWORD capacity) {
  if (!IsCompositeGlyph(glyph, length)) return 0;
  DWORD found = 0;
  DWORD at = 10;
  while (true) {
    WORD flags = 0, index = 0;
    if (!ReadFontWord(glyph, length, at, &flags) || !ReadFontWord(glyph, length, at + 2, &index))
      break;
    // Flags and glyph index take 4 bytes, the arguments 4 or 2, and the optional transform 2, 4 or
    // 8. Flags 0x0029 give 4 + 4 + 2 = 10 bytes, so a record at 10 is followed by one at 20.
    DWORD record = 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale)
      record += 2;
    else if (flags & kHaveXYScale)
      record += 4;
    else if (flags & kHaveTwoByTwo)
      record += 8;
    // A record cut off by the end of the glyph is not counted and ends the walk.
    if (!Within(length, at, record)) break;
    if (found < capacity && components != nullptr) components[found] = index;
    ++found;
    if ((flags & kMoreComponents) == 0) break;
    at += record;
  }
  return found;
}

CharacterMap FindFormat4Map(const BYTE* data, DWORD size, DWORD* subtableOffset,
                            DWORD* subtableLength) {
  CharacterMap map{};
  DWORD cmap = 0, cmapLength = 0;
  WORD records = 0;
  if (!FindFontTable(data, size, "cmap", TRUE, &cmap, &cmapLength) ||
      !ReadFontWord(data, size, cmap + 2, &records))
    return map;
  for (DWORD i = 0; i < records; ++i) {
    const DWORD at = 4 + 8 * i;
    WORD platform = 0, encoding = 0, format = 0, declared = 0;
    DWORD offset = 0;
    // A record past the table's end means that all later ones are too, so the search stops; a bad
    // subtable offset below spoils just its own record.
    if (!Within(cmapLength, at, 8)) break;
    ReadFontWord(data, size, cmap + at, &platform);
    ReadFontWord(data, size, cmap + at + 2, &encoding);
    ReadFontDword(data, size, cmap + at + 4, &offset);
    if (!Within(cmapLength, offset, 4)) continue;
    ReadFontWord(data, size, cmap + offset, &format);
    map.lastFormat = format;
    if (format != 4) continue;
    const bool unicode = platform == kPlatformUnicode ||
                         (platform == kPlatformWindows && encoding == kWindowsUnicodeBmp);
    const bool symbol = platform == kPlatformWindows && encoding == kWindowsSymbol;
    // A symbol table counts only while no Unicode table has been seen; a
    // later Unicode table takes its place.
    if (!unicode && !(symbol && !map.found)) continue;
    ReadFontWord(data, size, cmap + offset + 2, &declared);
    map.found = TRUE;
    map.unicode = unicode ? TRUE : FALSE;
    map.platformId = platform;
    map.encodingId = encoding;
    *subtableOffset = cmap + offset;
    *subtableLength = std::min<DWORD>(declared, cmapLength - offset);
    // The first Unicode subtable of format 4 ends the search, so lastFormat is then 4.
    if (unicode) return map;
  }
  return map;
}

// Receives no file size, so the offset and length must be those that FindFormat4Map reported.
// Returns FALSE when no segment holds the code or the arrays are cut short; TRUE with glyph 0
// means that a segment holds the code but names no glyph.
BOOL LookupFormat4(const BYTE* data, DWORD subtableOffset, DWORD subtableLength, DWORD code,
                   WORD* glyph) {
  const BYTE* sub = data + subtableOffset;
  WORD segCountX2 = 0;
  if (!ReadFontWord(sub, subtableLength, 6, &segCountX2)) return FALSE;
  const DWORD segs = segCountX2 / 2u;
  const DWORD endCodes = 14;
  // The extra 2 skips the padding word between the end codes and the start codes. With two
  // segments the four arrays begin at 14, 20, 24 and 28.
  const DWORD startCodes = endCodes + 2 * segs + 2;
  const DWORD deltas = startCodes + 2 * segs;
  const DWORD rangeOffsets = deltas + 2 * segs;
  for (DWORD i = 0; i < segs; ++i) {
    WORD end = 0, start = 0, delta = 0, rangeOffset = 0;
    if (!ReadFontWord(sub, subtableLength, endCodes + 2 * i, &end) ||
        !ReadFontWord(sub, subtableLength, startCodes + 2 * i, &start) ||
        !ReadFontWord(sub, subtableLength, deltas + 2 * i, &delta) ||
        !ReadFontWord(sub, subtableLength, rangeOffsets + 2 * i, &rangeOffset))
      return FALSE;
    if (code < start || code > end) continue;
    if (rangeOffset == 0) {
      *glyph = static_cast<WORD>(code + delta);
      return TRUE;
    }
    // The entry lies rangeOffset bytes past this segment's own idRangeOffset.
    const std::uint64_t at =
        static_cast<std::uint64_t>(rangeOffsets) + 2 * i + rangeOffset + 2 * (code - start);
    WORD entry = 0;
    if (at > 0xFFFFFFFFu || !ReadFontWord(sub, subtableLength, static_cast<DWORD>(at), &entry)) {
      *glyph = 0;
      return TRUE;
    }
    *glyph = entry != 0 ? static_cast<WORD>(entry + delta) : 0;
    return TRUE;
  }
  return FALSE;
}
