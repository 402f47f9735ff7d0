// Bounded reader of a TrueType font file as GDI hands it out: the table
// directory, single tables, glyph data and the format-4 character map.
// Every number inside the file is big-endian, and every offset and length is
// checked against the data before it is used, so a truncated or crafted file
// answers "not there" and is never read past its end.
#pragma once

#include "platform/base/windef.h"

// One table of the directory, in the order of the file offsets.
struct TrueTypeTable {
  BYTE tag[4];
  DWORD checksum;
  DWORD offset;  // in the file
  DWORD length;  // in the file
  DWORD span;    // distance to the next table (last table: to the end of the data)
  DWORD newOffset;
  BOOL keep;  // one of the tables that a soft-font header carries
};

// The table directory of a font file, sorted by file offset, with the kept
// tables and their offsets inside a soft-font header.  Owns its records.
class CTrueTypeDirectory {
 public:
  CTrueTypeDirectory() = default;
  ~CTrueTypeDirectory();
  CTrueTypeDirectory(const CTrueTypeDirectory&) = delete;
  CTrueTypeDirectory& operator=(const CTrueTypeDirectory&) = delete;

  // FALSE when the directory or a table lies outside the data, the file has
  // no tables, or the records cannot be had.
  BOOL Read(const BYTE* data, DWORD size);

  DWORD TableCount() const { return count_; }
  const TrueTypeTable& Table(DWORD i) const { return tables_[i]; }
  DWORD KeptCount() const { return kept_; }
  // Bytes of the rewritten directory: 28 + 16 per kept table.
  DWORD DirectorySize() const { return 28 + 16 * kept_; }
  // The directory plus the spans of the kept tables.
  DWORD SegmentSize() const { return segmentSize_; }
  // TRUE when every block of a soft-font header (the directory and each
  // kept span) fits a 16-bit header length.
  BOOL FitsFontHeader() const;

 private:
  TrueTypeTable* tables_ = nullptr;
  DWORD count_ = 0;
  DWORD kept_ = 0;
  DWORD segmentSize_ = 0;
};

// Big-endian reads inside the data; FALSE when the value is not all there.
BOOL ReadFontWord(const BYTE* data, DWORD size, DWORD offset, WORD* value);
BOOL ReadFontDword(const BYTE* data, DWORD size, DWORD offset, DWORD* value);

// Finds a table by tag (ignoring ASCII case when asked) and answers its
// offset and length, both within the data.
BOOL FindFontTable(const BYTE* data, DWORD size, const char* tag, BOOL ignoreCase, DWORD* offset,
                   DWORD* length);

// numGlyphs of the "maxp" (or "MAXP") table; 0 when there is none.
DWORD GetGlyphCount(const BYTE* data, DWORD size);

// The bytes of a glyph inside "glyf" and their length (0 for a glyph
// without outline), or NULL when the glyph tables are missing or damaged or
// the index is not below the glyph count.
const BYTE* ReadGlyphData(const BYTE* data, DWORD size, DWORD* length, WORD glyph);

// TRUE when the glyph tables that a TrueType soft font needs ("head",
// "loca", "glyf", "maxp") are present and readable.
BOOL HasGlyphTables(const BYTE* data, DWORD size);

// TRUE for the glyph data of a composite glyph (negative contour count).
BOOL IsCompositeGlyph(const BYTE* glyph, DWORD length);
// Component glyph indices of a composite glyph, walked by the real size of
// each record (arguments of 2 or 4 bytes, a scale of 0, 2, 4 or 8 bytes).
// Answers how many were found (at most `capacity` are stored); a record
// that runs past the glyph data ends the walk.
DWORD ReadGlyphComponents(const BYTE* glyph, DWORD length, WORD* components, DWORD capacity);

// The format-4 subtable of "cmap" that the character map reads, walking the
// encoding records in order: the first Unicode one (platform 0, or platform
// 3 encoding 1), else the first symbol one (platform 3 encoding 0); other
// encodings are passed over.  Answers its platform and encoding, whether it
// is a Unicode table, its place (within the data and the table), and the
// format of the last subtable looked at (0 when there is no "cmap").
struct CharacterMap {
  BOOL found;    // a Unicode or symbol format-4 subtable is there
  BOOL unicode;  // FALSE: a symbol table, its characters at 0xF000 and above
  WORD platformId;
  WORD encodingId;
  DWORD lastFormat;
};
CharacterMap FindFormat4Map(const BYTE* data, DWORD size, DWORD* subtableOffset,
                            DWORD* subtableLength);
// Glyph of `code` in the format-4 subtable (full 16-bit idRangeOffset and
// idDelta arithmetic); FALSE when no segment covers the code.  A
// glyphIdArray entry outside the subtable gives glyph 0.
BOOL LookupFormat4(const BYTE* data, DWORD subtableOffset, DWORD subtableLength, DWORD code,
                   WORD* glyph);

// Reverses the four bytes of a 32-bit value.
DWORD SwapBytes32(DWORD value);
