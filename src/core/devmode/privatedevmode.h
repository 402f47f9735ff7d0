// The plug-in's private DEVMODE record in its expanded form: 13,984 bytes of
// little-endian DWORDs, WORDs, FLOATs and fixed-length NUL-terminated texts,
// grouped into a header and sixteen sections.  Unidrv stores it packed
// (privatedevmodepacker.h) behind the public DEVMODE in every saved setting,
// so the layout is a stored format: every field stays at its offset.
//
// The layout lives in one table, kPrivateDevmodeLayout, checked at compile
// time to cover the record exactly.  Fields are reached through typed tags
// (PdmDword, PdmWord, PdmFloat, PdmText, ...) made from an offset; a tag can
// only be made at an offset where the table holds a field of its type, so a
// reader that names a wrong offset does not compile.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/base/windef.h"

// The record is stored as it lies in memory: the host must be little-endian,
// as the UTF-16 texts are handed out in place.
static_assert(std::endian::native == std::endian::little);

constexpr size_t kPrivateDevmodeSize = 13984;

// Header values of the current layout.  The size field holds the size of
// the packed form in both forms.
constexpr DWORD kPrivateDevmodeSizeField = 5096;
constexpr DWORD kPrivateDevmodeSignature = 0x51564544;  // 'QVED': bytes D, E, V, Q
constexpr DWORD kPrivateDevmodeVersion = 0x10019;

// Oldest and newest of the earlier layouts that are still converted.
constexpr DWORD kPrivateDevmodeOldestVersion = 0x10014;
constexpr DWORD kPrivateDevmodeLastOldVersion = 0x10018;

// Bytes that a record of `version` occupies: the earlier layouts were
// shorter; the current one and any version this driver does not know take
// the whole record.
constexpr size_t PrivateDevmodeExtent(DWORD version) {
  switch (version) {
    case 0x10014:
      return 13840;
    case 0x10015:
    case 0x10016:
      return 13848;
    case 0x10017:
    case 0x10018:
      return 13856;
    default:
      return kPrivateDevmodeSize;
  }
}

// Little-endian reads and writes of a field of a raw record buffer.
inline DWORD LoadRecordDword(const void* base, size_t offset) {
  DWORD v;
  std::memcpy(&v, static_cast<const BYTE*>(base) + offset, sizeof v);
  return v;
}
inline void StoreRecordDword(void* base, size_t offset, DWORD v) {
  std::memcpy(static_cast<BYTE*>(base) + offset, &v, sizeof v);
}

// ---------------------------------------------------------------------------
// Layout table

enum class PdmKind : BYTE { Dword, Word, Float, Text, AnsiText, Bytes };

struct PdmLayoutEntry {
  WORD offset;
  WORD width;  // bytes
  PdmKind kind;
  const char* name;
};

struct PdmLayout {
  static constexpr size_t kCapacity = 256;
  PdmLayoutEntry entries[kCapacity]{};
  size_t count = 0;

  constexpr const PdmLayoutEntry* begin() const { return entries; }
  constexpr const PdmLayoutEntry* end() const { return entries + count; }
};

namespace pdm_detail {

struct LayoutBuilder {
  PdmLayout layout{};
  size_t next = 0;  // where the next field must begin

  constexpr void Add(size_t offset, size_t width, PdmKind kind, const char* name) {
    if (offset != next || layout.count == PdmLayout::kCapacity) throw "field out of sequence";
    layout.entries[layout.count++] = {static_cast<WORD>(offset), static_cast<WORD>(width), kind,
                                      name};
    next = offset + width;
  }
  constexpr void Dword(size_t offset, const char* name, size_t count = 1) {
    Add(offset, 4 * count, PdmKind::Dword, name);
  }
  constexpr void Word(size_t offset, const char* name) { Add(offset, 2, PdmKind::Word, name); }
  constexpr void Float(size_t offset, const char* name) { Add(offset, 4, PdmKind::Float, name); }
  constexpr void Text(size_t offset, size_t units, const char* name) {
    Add(offset, 2 * units, PdmKind::Text, name);
  }
  constexpr void Ansi(size_t offset, size_t bytes, const char* name) {
    Add(offset, bytes, PdmKind::AnsiText, name);
  }
  constexpr void Bytes(size_t offset, size_t bytes, const char* name) {
    Add(offset, bytes, PdmKind::Bytes, name);
  }
};

consteval PdmLayout BuildLayout() {
  LayoutBuilder b;
  // Header.
  b.Dword(0, "size field");
  b.Dword(4, "signature");
  b.Dword(8, "version");
  b.Dword(12, "printer-code index");
  b.Dword(16, "colour-mode index");
  b.Dword(20, "PDL type");
  b.Dword(24, "print-processor kind");
  b.Dword(28, "reserved", 2);
  b.Dword(36, "spool mode");
  b.Dword(40, "reserved", 2);
  // Page.
  b.Word(48, "orientation");
  b.Word(50, "duplex");
  b.Word(52, "page scale");
  b.Word(54, "copies");
  b.Word(56, "collate");
  b.Word(58, "TrueType option");
  b.Word(60, "colour");
  b.Bytes(62, 2, "reserved");
  b.Dword(64, "ICM method");
  b.Dword(68, "ICM intent");
  b.Bytes(72, 32, "form name");
  b.Dword(104, "page reserved");
  b.Word(108, "paper size");
  b.Word(110, "paper length");
  b.Word(112, "paper width");
  b.Bytes(114, 2, "reserved");
  b.Dword(116, "reserved values", 3);
  // Output options.
  b.Dword(128, "output options", 29);
  b.Bytes(244, 4, "reserved");
  // Watermark and resizing.
  b.Text(248, 256, "watermark settings text");
  b.Text(760, 256, "watermark text");
  b.Text(1272, 256, "watermark face name");
  b.Dword(1784, "watermark angle");
  b.Dword(1788, "watermark font size");
  b.Dword(1792, "watermark angle mode");
  b.Dword(1796, "watermark dot pattern");
  b.Dword(1800, "watermark font style");
  b.Dword(1804, "watermark colour");
  b.Dword(1808, "watermark colour index");
  b.Dword(1812, "watermark second colour");
  b.Dword(1816, "reserved");
  b.Dword(1820, "watermark value 1820");
  b.Dword(1824, "watermark on logical pages");
  b.Dword(1828, "resizing on");
  b.Dword(1832, "resize paper size");
  b.Dword(1836, "scale to fit");
  b.Dword(1840, "scale percent");
  b.Dword(1844, "watermark values 1844", 2);
  b.Dword(1852, "watermark on selected pages");
  b.Float(1856, "watermark factor");
  b.Dword(1860, "watermark value 1860");
  b.Dword(1864, "user name in watermark");
  // Layout, first block.
  b.Dword(1868, "layout values 1868", 5);
  b.Dword(1888, "booklet");
  b.Dword(1892, "pages-per-sheet code");
  b.Dword(1896, "face-up side offsets");
  b.Dword(1900, "flip pages up");
  b.Dword(1904, "manual duplex");
  b.Dword(1908, "layout values 1908", 2);
  b.Dword(1916, "layout value 1916");
  b.Dword(1920, "face-up side offsets too");
  b.Dword(1924, "manual-duplex fallback");
  // Job storage.
  b.Dword(1928, "job storage installed");
  b.Dword(1932, "job storage value 1932");
  b.Dword(1936, "PIN required");
  b.Dword(1940, "PIN");
  b.Text(1944, 257, "job-storage user name");
  b.Text(2458, 257, "job name");
  b.Dword(2972, "job-storage mode");
  b.Dword(2976, "job storage values 2976", 6);
  b.Dword(3000, "job storage value 3000");
  b.Dword(3004, "job storage values 3004", 5);
  b.Dword(3024, "job storage value 3024");
  b.Dword(3028, "job storage values 3028", 3);
  b.Dword(3040, "user-name line rule");
  b.Dword(3044, "job storage values 3044", 2);
  b.Dword(3052, "names fixed by user");
  b.Dword(3056, "use job name");
  b.Dword(3060, "job storage value 3060");
  b.Dword(3064, "duplicate-job handling");
  b.Dword(3068, "duplicate-job line");
  b.Dword(3072, "duplicate job append");
  b.Dword(3076, "job type code");
  b.Dword(3080, "job count created");
  b.Dword(3084, "print server");
  // Paper source and media.
  b.Dword(3088, "source/media 3088", 3);
  b.Dword(3100, "source/media 3100", 3);
  b.Dword(3112, "paper source value 3112");
  b.Dword(3116, "paper source values 3116", 2);
  b.Dword(3124, "source/media 3124", 2);
  b.Dword(3132, "source/media 3132", 2);
  b.Dword(3140, "maximum-resolution index");
  b.Dword(3144, "noted source");
  b.Dword(3148, "paper source values 3148", 6);
  b.Text(3172, 256, "paper source text 3172");
  b.Bytes(3684, 4, "reserved");
  b.Dword(3688, "paper source values 3688", 2);
  for (size_t i = 0; i < 8; ++i) b.Text(3696 + 128 * i, 64, "paper source text 3696");
  b.Dword(4720, "region flag");
  b.Dword(4724, "paper source value 4724");
  b.Float(4728, "paper source factor");
  // Source/media and texts.
  b.Dword(4732, "separator page");
  b.Dword(4736, "separator value 4736");
  b.Dword(4740, "separator source/media", 2);
  b.Text(4748, 256, "user name 4748");
  for (size_t i = 0; i < 5; ++i) b.Text(5260 + 70 * i, 35, "text 5260");
  b.Bytes(5610, 2, "reserved");
  // Option text.
  b.Dword(5612, "option value 5612");
  b.Text(5616, 256, "option text");
  b.Dword(6128, "option values 6128", 12);
  b.Dword(6176, "option value 6176");
  // Identity texts, first block.
  b.Text(6180, 32, "file description");
  b.Text(6244, 32, "account identifier");
  b.Text(6308, 32, "identity text 6308");
  b.Text(6372, 80, "identity text 6372");
  b.Text(6532, 80, "identity text 6532");
  b.Bytes(6692, 512, "reserved");
  b.Text(7204, 82, "header text");
  // Side offsets: three records of four (x, y) pairs.
  b.Dword(7368, "side offsets", 24);
  // Header fields kept with the application data.
  b.Dword(7464, "TrueType mode");
  b.Dword(7468, "reserved value 7468");
  b.Ansi(7472, 15, "application name");
  b.Bytes(7487, 1, "reserved");
  // Layout, second block.
  b.Dword(7488, "per-entry layout values", 25);
  // Paper source, further pairs.
  b.Dword(7588, "further source/media pairs", 8);
  b.Dword(7620, "paper source values 7620", 4);
  b.Dword(7636, "reserved", 2);
  b.Dword(7644, "application flags");
  b.Dword(7648, "page-size clamp");
  b.Dword(7652, "RAW-spooling flag");
  b.Text(7656, 261, "application path");
  // Identity texts, second block.
  b.Text(8178, 256, "user name 8178");
  b.Text(8690, 256, "user domain");
  b.Bytes(9202, 2, "reserved");
  // Resolution override and further header fields.
  b.Dword(9204, "resolution override");
  b.Bytes(9208, 2, "reserved");
  b.Word(9210, "resolution override word");
  b.Dword(9212, "header value 9212");
  b.Dword(9216, "header value 9216");
  b.Text(9220, 256, "paper source text 9220");
  // Convert-API.
  b.Dword(9732, "convert-API tags", 4);
  b.Bytes(9748, 16, "convert-API identifier");
  b.Bytes(9764, 16, "convert-API zero");
  b.Bytes(9780, 16, "convert-API second identifier");
  // Tagged pair, image shift.
  b.Dword(9796, "tagged pair", 4);
  b.Dword(9812, "image shift", 9);
  // Entry table: 30 entries of a 50-unit text and five DWORDs.
  for (size_t k = 0; k < 30; ++k) {
    b.Text(9848 + 120 * k, 50, "entry text");
    b.Dword(9848 + 120 * k + 100, "entry values", 5);
  }
  // Processing adjustment.
  b.Dword(13448, "processing-adjustment unit");
  b.Float(13452, "processing adjustment 13452");
  b.Float(13456, "processing adjustment 13456");
  // Tail of the header group.
  b.Dword(13460, "header value 13460");
  b.Text(13464, 256, "PJL insertion name");
  b.Dword(13976, "force own print processor");
  b.Dword(13980, "hybrid path");
  if (b.next != kPrivateDevmodeSize) throw "layout does not end at the record's size";
  return b.layout;
}

}  // namespace pdm_detail

inline constexpr PdmLayout kPrivateDevmodeLayout = pdm_detail::BuildLayout();

namespace pdm_detail {

// The entry of the layout that holds byte `offset`; width 0 when none does.
// (Entries are handed out by value: pointer tests in constant evaluation
// do not survive the sanitizer build.)
constexpr PdmLayoutEntry EntryAt(size_t offset) {
  for (size_t i = 0; i < kPrivateDevmodeLayout.count; ++i) {
    const PdmLayoutEntry e = kPrivateDevmodeLayout.entries[i];
    if (offset >= e.offset && offset < static_cast<size_t>(e.offset) + e.width) return e;
  }
  return PdmLayoutEntry{0, 0, PdmKind::Bytes, ""};
}

// TRUE when `width` bytes at `offset` are one element of a field of `kind`.
consteval bool IsElement(PdmKind kind, size_t offset, size_t width) {
  const PdmLayoutEntry e = EntryAt(offset);
  return e.width != 0 && e.kind == kind && (offset - e.offset) % width == 0 &&
         offset + width <= static_cast<size_t>(e.offset) + e.width;
}

// Width of the field of `kind` that begins at `offset`; throws (fails to
// compile) when there is none.
consteval size_t FieldWidthAt(PdmKind kind, size_t offset) {
  const PdmLayoutEntry e = EntryAt(offset);
  if (e.width == 0 || e.kind != kind || e.offset != offset) throw "no such field";
  return e.width;
}

// Width of one element of a field: a DWORD, WORD or FLOAT of an array, or
// the whole of a text or block.
constexpr size_t ElementWidth(const PdmLayoutEntry& e) {
  switch (e.kind) {
    case PdmKind::Dword:
    case PdmKind::Float:
      return 4;
    case PdmKind::Word:
      return 2;
    default:
      return e.width;
  }
}

// TRUE when an element of a field begins at `offset` (or the record ends
// there).
consteval bool IsElementBoundary(size_t offset) {
  if (offset == kPrivateDevmodeSize) return true;
  const PdmLayoutEntry e = EntryAt(offset);
  return e.width != 0 && (offset - e.offset) % ElementWidth(e) == 0;
}

consteval void Require(bool ok) {
  if (!ok) throw "no field of this type at this offset";
}

}  // namespace pdm_detail

// ---------------------------------------------------------------------------
// Field tags

struct PdmDword {
  WORD offset;
  consteval PdmDword(size_t o) : offset(static_cast<WORD>(o)) {
    pdm_detail::Require(pdm_detail::IsElement(PdmKind::Dword, o, 4));
  }

 private:
  friend struct PdmDwordArray;
  friend struct PdmEntryTable;
  struct Unchecked {};
  constexpr PdmDword(Unchecked, size_t o) : offset(static_cast<WORD>(o)) {}
};

struct PdmWord {
  WORD offset;
  consteval PdmWord(size_t o) : offset(static_cast<WORD>(o)) {
    pdm_detail::Require(pdm_detail::IsElement(PdmKind::Word, o, 2));
  }
};

struct PdmFloat {
  WORD offset;
  consteval PdmFloat(size_t o) : offset(static_cast<WORD>(o)) {
    pdm_detail::Require(pdm_detail::IsElement(PdmKind::Float, o, 4));
  }
};

// A UTF-16 text of `units` units, terminator included.
struct PdmText {
  WORD offset;
  WORD units;
  consteval PdmText(size_t o)
      : offset(static_cast<WORD>(o)),
        units(static_cast<WORD>(pdm_detail::FieldWidthAt(PdmKind::Text, o) / 2)) {}

 private:
  friend struct PdmTextArray;
  friend struct PdmEntryTable;
  struct Unchecked {};
  constexpr PdmText(Unchecked, size_t o, size_t u)
      : offset(static_cast<WORD>(o)), units(static_cast<WORD>(u)) {}
};

// An ANSI text of `bytes` bytes, terminator included.
struct PdmAnsiText {
  WORD offset;
  WORD bytes;
  consteval PdmAnsiText(size_t o)
      : offset(static_cast<WORD>(o)),
        bytes(static_cast<WORD>(pdm_detail::FieldWidthAt(PdmKind::AnsiText, o))) {}
};

// A block of bytes with no finer structure (form name, identifiers).
struct PdmBytes {
  WORD offset;
  WORD bytes;
  consteval PdmBytes(size_t o)
      : offset(static_cast<WORD>(o)),
        bytes(static_cast<WORD>(pdm_detail::FieldWidthAt(PdmKind::Bytes, o))) {}
};

// A run of whole fields (or whole elements of an array), copied as bytes.
struct PdmRange {
  WORD offset;
  WORD bytes;
  consteval PdmRange(size_t o, size_t n)
      : offset(static_cast<WORD>(o)), bytes(static_cast<WORD>(n)) {
    pdm_detail::Require(n > 0 && pdm_detail::IsElementBoundary(o) &&
                        pdm_detail::IsElementBoundary(o + n));
  }
};

// `count` DWORDs in a row; element i is operator[](i).  An index past the
// end gives a tag outside the record, which reads 0 and writes nothing.
struct PdmDwordArray {
  WORD offset;
  WORD count;
  consteval PdmDwordArray(size_t o, size_t n)
      : offset(static_cast<WORD>(o)), count(static_cast<WORD>(n)) {
    for (size_t i = 0; i < n; ++i)
      pdm_detail::Require(pdm_detail::IsElement(PdmKind::Dword, o + 4 * i, 4));
  }
  constexpr PdmDword operator[](size_t i) const {
    return PdmDword(PdmDword::Unchecked{}, i < count ? offset + 4 * i : kPrivateDevmodeSize);
  }
};

// `count` texts of the same width, `stride` bytes apart.
struct PdmTextArray {
  WORD offset;
  WORD units;
  WORD stride;
  WORD count;
  consteval PdmTextArray(size_t o, size_t n, size_t s)
      : offset(static_cast<WORD>(o)),
        units(static_cast<WORD>(pdm_detail::FieldWidthAt(PdmKind::Text, o) / 2)),
        stride(static_cast<WORD>(s)),
        count(static_cast<WORD>(n)) {
    for (size_t i = 0; i < n; ++i) {
      pdm_detail::Require(pdm_detail::FieldWidthAt(PdmKind::Text, o + s * i) == 2 * units);
    }
  }
  constexpr PdmText operator[](size_t i) const {
    return i < count ? PdmText(PdmText::Unchecked{}, offset + stride * i, units)
                     : PdmText(PdmText::Unchecked{}, kPrivateDevmodeSize, 0);
  }
};

// The entry table: 30 entries of 120 bytes, each a 50-unit text and five
// DWORDs at entry offsets 100 to 116.
struct PdmEntryTable {
  static constexpr size_t kOffset = 9848;
  static constexpr size_t kCount = 30;
  static constexpr size_t kStride = 120;
  static constexpr size_t kTextUnits = 50;
  static constexpr size_t kValueCount = 5;
  // Values of an entry: with kRemapFlag non-zero, kMediaType and kSource
  // hold a media type and a paper source.
  static constexpr size_t kMediaType = 0;  // entry offset 100
  static constexpr size_t kSource = 1;     // entry offset 104
  static constexpr size_t kRemapFlag = 2;  // entry offset 108

  static constexpr PdmText Text(size_t k) {
    return k < kCount ? PdmText(PdmText::Unchecked{}, kOffset + kStride * k, kTextUnits)
                      : PdmText(PdmText::Unchecked{}, kPrivateDevmodeSize, 0);
  }
  static constexpr PdmDword Value(size_t k, size_t i) {
    return PdmDword(PdmDword::Unchecked{}, k < kCount && i < kValueCount
                                               ? kOffset + kStride * k + 100 + 4 * i
                                               : kPrivateDevmodeSize);
  }
};
static_assert(pdm_detail::FieldWidthAt(PdmKind::Text, PdmEntryTable::kOffset) == 100);
static_assert(pdm_detail::FieldWidthAt(PdmKind::Dword, PdmEntryTable::kOffset + 29 * 120 + 100) ==
              20);
static_assert(PdmEntryTable::kOffset + PdmEntryTable::kCount * PdmEntryTable::kStride == 13448);

// ---------------------------------------------------------------------------
// Named fields.  Offsets in the record; fields that no code names are still
// in the layout table and reached by offset.

// Header.
inline constexpr PdmDword kPdmSize{0};
inline constexpr PdmDword kPdmSignature{4};
inline constexpr PdmDword kPdmVersion{8};
inline constexpr PdmDword kPdmPrinterCodeIndex{12};
inline constexpr PdmDword kPdmColorModeIndex{16};
inline constexpr PdmDword kPdmPDLType{20};
inline constexpr PdmDword kPdmPrintProcessorKind{24};
inline constexpr PdmDword kPdmSpoolMode{36};
inline constexpr PdmDwordArray kPdmReservedValues{116, 3};  // kept at -1
inline constexpr PdmText kPdmHeaderText{7204};
inline constexpr PdmDword kPdmTrueTypeMode{7464};
inline constexpr PdmDword kPdmReservedValue7468{7468};  // kept at -1
inline constexpr PdmAnsiText kPdmAppName{7472};
inline constexpr PdmDword kPdmAppFlags{7644};
inline constexpr PdmDword kPdmRawSpoolingFlag{7652};
inline constexpr PdmText kPdmAppPath{7656};
inline constexpr PdmText kPdmPJLInsertionName{13464};
inline constexpr PdmDword kPdmForceOwnPrintProcessor{13976};
inline constexpr PdmDword kPdmHybridPath{13980};

// Page.
inline constexpr PdmWord kPdmOrientation{48};
inline constexpr PdmWord kPdmDuplex{50};
inline constexpr PdmWord kPdmPageScale{52};
inline constexpr PdmWord kPdmCopies{54};
inline constexpr PdmWord kPdmCollate{56};
inline constexpr PdmWord kPdmTTOption{58};
inline constexpr PdmWord kPdmColor{60};
inline constexpr PdmDword kPdmICMMethod{64};
inline constexpr PdmDword kPdmICMIntent{68};
inline constexpr PdmBytes kPdmFormName{72};  // 16 UTF-16 units, not terminated when longer
inline constexpr PdmWord kPdmPaperSize{108};
inline constexpr PdmWord kPdmPaperLength{110};
inline constexpr PdmWord kPdmPaperWidth{112};

// Output options.
inline constexpr PdmDwordArray kPdmOutputOptions{128, 29};
inline constexpr PdmDword kPdmGreyOutput{184};
inline constexpr PdmDword kPdmTonalisOverride{240};

// Watermark and resizing.
inline constexpr PdmText kPdmWatermarkSettingsText{248};
inline constexpr PdmText kPdmWatermarkText{760};
inline constexpr PdmText kPdmWatermarkFaceName{1272};
inline constexpr PdmDword kPdmWatermarkAngle{1784};
inline constexpr PdmDword kPdmWatermarkFontSize{1788};
inline constexpr PdmDword kPdmWatermarkAngleMode{1792};
inline constexpr PdmDword kPdmWatermarkDotPattern{1796};
inline constexpr PdmDword kPdmWatermarkFontStyle{1800};
inline constexpr PdmDword kPdmWatermarkColor{1804};
inline constexpr PdmDword kPdmWatermarkColorIndex{1808};
inline constexpr PdmDword kPdmWatermarkSecondColor{1812};
inline constexpr PdmDword kPdmWatermarkOnPages{1824};
inline constexpr PdmDword kPdmResizeOn{1828};
inline constexpr PdmDword kPdmResizePaperSize{1832};
inline constexpr PdmDword kPdmResizeToFit{1836};
inline constexpr PdmDword kPdmResizeScale{1840};
inline constexpr PdmDword kPdmWatermarkSelectedPages{1852};
inline constexpr PdmFloat kPdmWatermarkFactor{1856};
inline constexpr PdmDword kPdmWatermarkUserName{1864};

// Layout.
inline constexpr PdmDword kPdmRotate180{1876};
inline constexpr PdmDword kPdmBooklet{1888};
inline constexpr PdmDword kPdmPagesPerSheetCode{1892};
inline constexpr PdmDword kPdmFaceUpSideOffsets{1896};
inline constexpr PdmDword kPdmFlipPagesUp{1900};
inline constexpr PdmDword kPdmManualDuplex{1904};
inline constexpr PdmDword kPdmFaceUpSideOffsetsToo{1920};
inline constexpr PdmDword kPdmManualDuplexFallback{1924};
inline constexpr PdmDwordArray kPdmEntryLayoutValues{7488, 25};

// Job storage.
inline constexpr PdmDword kPdmJobStorageInstalled{1928};
inline constexpr PdmDword kPdmPinRequired{1936};
inline constexpr PdmDword kPdmPin{1940};
inline constexpr PdmText kPdmJobStorageUserName{1944};
inline constexpr PdmText kPdmJobName{2458};
inline constexpr PdmDword kPdmJobStorageMode{2972};
inline constexpr PdmDword kPdmUserNameLineRule{3040};
inline constexpr PdmDword kPdmNamesFixedByUser{3052};
inline constexpr PdmDword kPdmUseJobName{3056};
inline constexpr PdmDword kPdmDuplicateJobOn{3064};
inline constexpr PdmDword kPdmDuplicateJobLine{3068};
inline constexpr PdmDword kPdmDuplicateJobAppend{3072};
inline constexpr PdmDword kPdmJobTypeCode{3076};
inline constexpr PdmDword kPdmJobCountCreated{3080};
inline constexpr PdmDword kPdmPrintServer{3084};

// Paper source and media.  Sources are dmDefaultSource codes: up to 1000 a
// tray, above it 1000 plus a media index.
inline constexpr PdmDword kPdmSource1{3088};
inline constexpr PdmDword kPdmMedia1{3092};
inline constexpr PdmDword kPdmSource2{3100};
inline constexpr PdmDword kPdmMedia2{3104};
inline constexpr PdmDword kPdmSource3{3124};
inline constexpr PdmDword kPdmMedia3{3128};
inline constexpr PdmDword kPdmSource4{3132};
inline constexpr PdmDword kPdmMedia4{3136};
inline constexpr PdmDword kPdmMaxResolutionIndex{3140};
inline constexpr PdmDword kPdmNotedSource{3144};
inline constexpr PdmText kPdmPaperSourceText{3172};
inline constexpr PdmTextArray kPdmPaperSourceTexts{3696, 8, 128};
inline constexpr PdmDword kPdmRegionFlag{4720};
inline constexpr PdmDwordArray kPdmFurtherSourceMedia{7588, 8};  // four (source, media) pairs
inline constexpr PdmText kPdmPaperSourceText2{9220};

// Source/media and texts.
inline constexpr PdmDword kPdmSeparatorPage{4732};
inline constexpr PdmDword kPdmSeparatorSource{4740};
inline constexpr PdmDword kPdmSeparatorMedia{4744};
inline constexpr PdmText kPdmSeparatorUserName{4748};
inline constexpr PdmTextArray kPdmShortTexts{5260, 5, 70};

// Option text.
inline constexpr PdmText kPdmOptionText{5616};

// Identity texts.
inline constexpr PdmText kPdmFileDescription{6180};
inline constexpr PdmText kPdmAccountId{6244};
inline constexpr PdmText kPdmUserName{8178};
inline constexpr PdmText kPdmUserDomain{8690};

// Side offsets: record r (0 to 2) at 7368 + 32 r, pair m at record offset 8 m.
inline constexpr PdmDwordArray kPdmSideOffsets{7368, 24};
enum SideOffsetMode : size_t {
  kFaceDownNoRotate = 0,
  kFaceDownRotate = 1,
  kFaceUpNoRotate = 2,
  kFaceUpRotate = 3,
};
constexpr PdmDword PdmSideOffsetX(size_t record, SideOffsetMode mode) {
  return kPdmSideOffsets[8 * record + 2 * mode];
}
constexpr PdmDword PdmSideOffsetY(size_t record, SideOffsetMode mode) {
  return kPdmSideOffsets[8 * record + 2 * mode + 1];
}

// Resolution override.
inline constexpr PdmDword kPdmPageSizeClamp{7648};
inline constexpr PdmDword kPdmResolutionOverride{9204};
inline constexpr PdmWord kPdmResolutionOverrideWord{9210};

// Convert-API and tagged pair.
inline constexpr PdmDwordArray kPdmConvertAPITags{9732, 4};
inline constexpr PdmBytes kPdmConvertAPIIdentifier{9748};
inline constexpr PdmBytes kPdmConvertAPISecondIdentifier{9780};
inline constexpr PdmDwordArray kPdmTaggedPair{9796, 4};

// Image shift: the writer multiplies the four shifts by 1000.
inline constexpr PdmDword kPdmFrontShiftOn{9812};
inline constexpr PdmDword kPdmBackShiftOn{9816};
inline constexpr PdmDword kPdmShiftReduceToFit{9820};
inline constexpr PdmDword kPdmFrontVerticalShift{9832};
inline constexpr PdmDword kPdmBackVerticalShift{9836};
inline constexpr PdmDword kPdmFrontHorizontalShift{9840};
inline constexpr PdmDword kPdmBackHorizontalShift{9844};

// Processing adjustment.
inline constexpr PdmDword kPdmAdjustmentUnit{13448};
inline constexpr PdmFloat kPdmAdjustmentValue1{13452};
inline constexpr PdmFloat kPdmAdjustmentValue2{13456};

// ---------------------------------------------------------------------------
// The record

struct PrivateDevmode {
  alignas(8) BYTE ab[kPrivateDevmodeSize];

  DWORD Dword(PdmDword f) const { return Load<DWORD>(f.offset); }
  LONG Long(PdmDword f) const { return Load<LONG>(f.offset); }
  void SetDword(PdmDword f, DWORD v) { Store(f.offset, v); }
  void SetLong(PdmDword f, LONG v) { Store(f.offset, v); }

  WORD Word(PdmWord f) const { return Load<WORD>(f.offset); }
  SHORT Short(PdmWord f) const { return Load<SHORT>(f.offset); }
  void SetWord(PdmWord f, WORD v) { Store(f.offset, v); }

  // Every element of the array set to v.
  void Fill(PdmDwordArray a, DWORD v) {
    for (size_t i = 0; i < a.count; ++i) SetDword(a[i], v);
  }

  FLOAT Float(PdmFloat f) const { return Load<FLOAT>(f.offset); }
  void SetFloat(PdmFloat f, FLOAT v) { Store(f.offset, v); }

  // The text in place: `f.units` units, terminated by every writer.  NULL
  // for a tag outside the record.
  const WCHAR* Text(PdmText f) const;
  WCHAR* Text(PdmText f);
  // Bounded copy: at most min(bound, f.units) - 1 units of src, read no
  // further than srcMaxUnits, then the terminator.  Returns the units copied.
  size_t SetText(PdmText f, const WCHAR* src, size_t bound = SIZE_MAX,
                 size_t srcMaxUnits = SIZE_MAX);
  // All units of the field zero.
  void ClearText(PdmText f);
  void ClearTexts(PdmTextArray a) {
    for (size_t i = 0; i < a.count; ++i) ClearText(a[i]);
  }

  const CHAR* AnsiText(PdmAnsiText f) const;
  // Bounded copy of at most f.bytes - 1 bytes, read no further than
  // srcMaxBytes, then the terminator.  Returns the bytes copied.
  size_t SetAnsiText(PdmAnsiText f, const CHAR* src, size_t srcMaxBytes = SIZE_MAX);
  // The same for a UTF-8 text, cut before a character that does not fit
  // whole.  *truncated (optional) says whether src held more.
  size_t SetUtf8Text(PdmAnsiText f, const CHAR* src, size_t srcMaxBytes = SIZE_MAX,
                     BOOL* truncated = nullptr);

  BYTE* Bytes(PdmBytes f) { return ab + f.offset; }
  const BYTE* Bytes(PdmBytes f) const { return ab + f.offset; }
  BYTE* Range(PdmRange r) { return ab + r.offset; }
  const BYTE* Range(PdmRange r) const { return ab + r.offset; }

 private:
  template <typename T>
  T Load(size_t offset) const {
    T v{};
    if (offset + sizeof(T) <= kPrivateDevmodeSize) std::memcpy(&v, ab + offset, sizeof(T));
    return v;
  }
  template <typename T>
  void Store(size_t offset, T v) {
    if (offset + sizeof(T) <= kPrivateDevmodeSize) std::memcpy(ab + offset, &v, sizeof(T));
  }
};
static_assert(sizeof(PrivateDevmode) == kPrivateDevmodeSize);
static_assert(std::is_standard_layout_v<PrivateDevmode> &&
              std::is_trivially_copyable_v<PrivateDevmode>);

// Pages per sheet of a pages-per-sheet code: 2 gives 2, 3 gives 4, 4 gives
// 6, 5 gives 9, 6 and 7 give 16, any other code 1.
DWORD PagesPerSheetFromCode(LONG code);

// FALSE for a null record or output; else the version word and TRUE.
BOOL BGetPrivateDevmodeVersion(const PrivateDevmode* record, DWORD* version);

// TRUE when the watermark text holds a unit above 0x7F before its NUL.
BOOL BHasNonAsciiText(const PrivateDevmode* record);
