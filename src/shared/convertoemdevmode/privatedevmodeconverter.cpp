/*
 * Carries the settings of a private devmode record of version 0x10014 to 0x10018 over into a
 * record of the current layout. CreatePrivateDevmodeConverter reads the version and makes the
 * converter for it; Convert then checks the record, finds its row in kOldLayouts and copies field
 * by field. A row holds the old offsets, while the sizes come from the current fields, so a block
 * must have the same inner shape in both. Whatever no copy touches keeps the value already in the
 * output, which therefore has to be filled with defaults beforehand. The table is checked at
 * compile time against the reads listed in CollectReads.
 */
#include "shared/convertoemdevmode/privatedevmodeconverter.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "shared/trace/trace.h"

namespace {

// Where the fields of the current layout lay in an earlier one.  A zero
// offset means the earlier layout has no such field.
struct OldLayout {
  // The key that FindLayout compares with the version in the record.
  DWORD version;
  // Sections copied as blocks.
  WORD page;
  WORD outputOptions;
  WORD watermark;
  WORD layoutFirst;
  WORD layoutSecond;
  WORD jobStorage;
  WORD sourceMediaTexts;
  WORD sideOffsets;
  WORD optionText;
  WORD convertAPI;
  WORD tagPair;
  WORD imageShift;
  WORD entryTable;
  WORD processingAdjustment;
  // Resolution override.
  WORD resolutionOverride;
  WORD pageSizeClamp;
  // A WORD, unlike the two DWORDs beside it.
  WORD resolutionOverrideWord;
  // Paper source.
  WORD paperSource;
  WORD furtherSourceMedia;
  WORD paperSourceText2;
  // Identity texts.
  WORD identity;
  WORD userName;
  WORD userDomain;
  // Header group.
  WORD trueTypeMode;
  WORD headerText;
  WORD reservedValue;
  WORD appName;
  WORD appPath;
  // A length in WCHARs, not an offset. It is 260 in 0x10014 and 261 later: 7644 + 2 * 260 = 8164
  // and 7644 + 2 * 261 = 8166, which is where userName starts in each.
  WORD appPathUnits;
  WORD appFlags;
  WORD rawSpooling;
  WORD value13460;
  WORD insertionName;
  WORD value9212;
  WORD value9216;
  // Zero in 0x10014, which has no such field. From 0x10016 on it equals hybridPath, so one old
  // DWORD fills two current fields.
  WORD forceOwnPrintProcessor;
  WORD hybridPath;
};

// clang-format off
constexpr OldLayout kOldLayouts[] = {
  // version  page out  wmark layout1 layout2 jobst srcmed side optext cvapi tag  shift entry  adjust
  {0x10014,   48, 128, 240,  1856,   7476,   1916, 4720,  7356, 5600, 9716, 9780, 9796, 9832, 13312,
  // resov clamp resw  paper further text2  ident user  domain
     9188, 7636, 9194, 3076, 7576,   9204,  6168, 8164, 8676,
  // tt    text  resv  app   path  units flags raw   13460  bcm    9212  9216  forcepp hybrid
     7452, 7192, 7456, 7460, 7644, 260,  7632, 7640, 13324, 13328, 9196, 9200, 0,      0},
  {0x10015,   48, 128, 240,  1856,   7476,   1916, 4720,  7356, 5600, 9720, 9784, 9800, 9836, 13316,
     9192, 7636, 9198, 3076, 7576,   9208,  6168, 8166, 8678,
     7452, 7192, 7456, 7460, 7644, 261,  7632, 7640, 13328, 13332, 9200, 9204, 13844,  0},
  {0x10016,   48, 128, 240,  1856,   7476,   1916, 4720,  7356, 5600, 9720, 9784, 9800, 9836, 13316,
     9192, 7636, 9198, 3076, 7576,   9208,  6168, 8166, 8678,
     7452, 7192, 7456, 7460, 7644, 261,  7632, 7640, 13328, 13332, 9200, 9204, 13844,  13844},
  {0x10017,   48, 128, 244,  1864,   7484,   1924, 4728,  7364, 5608, 9728, 9792, 9808, 9844, 13324,
     9200, 7644, 9206, 3084, 7584,   9216,  6176, 8174, 8686,
     7460, 7200, 7464, 7468, 7652, 261,  7640, 7648, 13336, 13340, 9208, 9212, 13852,  13852},
  {0x10018,   48, 128, 244,  1864,   7484,   1924, 4728,  7364, 5608, 9728, 9792, 9808, 9844, 13324,
     9200, 7644, 9206, 3084, 7584,   9216,  6176, 8174, 8686,
     7460, 7200, 7464, 7468, 7652, 261,  7640, 7648, 13336, 13340, 9208, 9212, 13852,  13852},
};
// clang-format on

// Fields of the current layout that the blocks fill.
constexpr PdmRange kPage{48, 68};
constexpr PdmRange kOutputOptions{128, 112};  // 240 keeps its default
constexpr PdmRange kWatermark{248, 1616};     // 1864 keeps its default
// The ranges at 1868, 1928, 3088, 4732, 5612 and 6180 follow one another without a gap, for
// example 1868 + 60 = 1928. Changing the size of one would make it run into the next or leave
// bytes uncopied.
constexpr PdmRange kLayoutFirst{1868, 60};
constexpr PdmRange kLayoutSecond{7488, 100};
constexpr PdmRange kJobStorage{1928, 1160};
constexpr PdmRange kSourceMediaTexts{4732, 880};
constexpr PdmRange kSideOffsets{7368, 96};
constexpr PdmRange kOptionText{5612, 568};
constexpr PdmRange kConvertAPI{9732, 64};
constexpr PdmRange kTagPair{9796, 16};
constexpr PdmRange kImageShift{9812, 36};
// 29 * 120 = 3480 bytes, which end at 13328. The next range starts at 13448, so the 120 bytes
// between them, the size of one entry, are not written by this copy.
constexpr PdmRange kEntryTable{9848, 29 * 120};  // the earlier layouts had 29 entries
constexpr PdmRange kProcessingAdjustment{13448, 12};
constexpr PdmRange kPaperSource{3088, 1644};
constexpr PdmRange kFurtherSourceMedia{7588, 48};
constexpr PdmRange kIdentity{6180, 512};

// Header DWORDs kept at the same offsets; the PDL type at 20 is read again
// by the render side and is not taken over.
constexpr PdmDword kSameOffsetDwords[] = {12, 16, 24, 28, 32, 36, 40, 44, 116, 120, 124};

// ---------------------------------------------------------------------------
// Compile-time checks of the table: every read of a layout lies within the
// extent of that version, the last one ends on it, and no two reads overlap
// unless they are the same field.

struct Read {
  size_t offset;
  size_t bytes;
};

// 36 calls of add for the row plus 11 for the shared DWORDs make 47. The two optional fields count
// even when a row lacks them; they are then entered with size 0.
constexpr size_t kReadsPerLayout = 36 + std::size(kSameOffsetDwords);

// Lists the reads that the table drives, with the same sizes that the copying code uses. A field
// added to OldLayout and to the Convert functions needs a line here and a higher count in
// kReadsPerLayout, or the checks do not cover it.
constexpr void CollectReads(const OldLayout& l, Read* r) {
  size_t n = 0;
  auto add = [&](size_t offset, size_t bytes) { r[n++] = Read{offset, bytes}; };
  add(l.page, kPage.bytes);
  add(l.outputOptions, kOutputOptions.bytes);
  add(l.watermark, kWatermark.bytes);
  add(l.layoutFirst, kLayoutFirst.bytes);
  add(l.layoutSecond, kLayoutSecond.bytes);
  add(l.jobStorage, kJobStorage.bytes);
  add(l.sourceMediaTexts, kSourceMediaTexts.bytes);
  add(l.sideOffsets, kSideOffsets.bytes);
  add(l.optionText, kOptionText.bytes);
  add(l.convertAPI, kConvertAPI.bytes);
  add(l.tagPair, kTagPair.bytes);
  add(l.imageShift, kImageShift.bytes);
  add(l.entryTable, kEntryTable.bytes);
  add(l.processingAdjustment, kProcessingAdjustment.bytes);
  add(l.resolutionOverride, 4);
  add(l.pageSizeClamp, 4);
  add(l.resolutionOverrideWord, 2);
  add(l.paperSource, kPaperSource.bytes);
  add(l.furtherSourceMedia, kFurtherSourceMedia.bytes);
  add(l.paperSourceText2, 2 * kPdmPaperSourceText2.units);
  add(l.identity, kIdentity.bytes);
  add(l.userName, 2 * kPdmUserName.units);
  add(l.userDomain, 2 * kPdmUserDomain.units);
  add(l.trueTypeMode, 4);
  add(l.headerText, 2 * kPdmHeaderText.units);
  add(l.reservedValue, 4);
  add(l.appName, kPdmAppName.bytes);
  add(l.appPath, 2 * size_t{l.appPathUnits});
  add(l.appFlags, 4);
  add(l.rawSpooling, 4);
  add(l.value13460, 4);
  add(l.insertionName, 2 * kPdmPJLInsertionName.units);
  add(l.value9212, 4);
  add(l.value9216, 4);
  add(l.forceOwnPrintProcessor, l.forceOwnPrintProcessor != 0 ? 4 : 0);
  add(l.hybridPath, l.hybridPath != 0 ? 4 : 0);
  for (PdmDword f : kSameOffsetDwords) add(f.offset, 4);
  // A throw cannot be part of a constant expression, so a wrong count stops the build.
  if (n != kReadsPerLayout) throw "read count";
}

// Compares each read with those before it and tracks the furthest end. For 0x10015 the last read
// is the DWORD at 13844, so the extent of that version must be 13848. Gaps are accepted: in
// 0x10017 no listed read covers bytes 240 to 243.
consteval bool LayoutIsConsistent(const OldLayout& l) {
  Read reads[kReadsPerLayout]{};
  CollectReads(l, reads);
  size_t end = 0;
  for (size_t i = 0; i < kReadsPerLayout; ++i) {
    // A field that the row lacks has offset 0 and size 0 and must not be taken for a read at the
    // start of the record.
    if (reads[i].bytes == 0) continue;
    end = std::max(end, reads[i].offset + reads[i].bytes);
    for (size_t j = 0; j < i; ++j) {
      const Read& a = reads[i];
      const Read& b = reads[j];
      // The same offset with the same size counts as one field read twice, as with the DWORD at
      // 13844 in 0x10016.
      if (b.bytes == 0 || (a.offset == b.offset && a.bytes == b.bytes)) continue;
      // Ranges are half open, so neighbours may touch: a block of 112 bytes at 128 ends at 240,
      // where the next may begin.
      if (a.offset < b.offset + b.bytes && b.offset < a.offset + a.bytes) return false;
    }
  }
  return end == PrivateDevmodeExtent(l.version);
}

consteval bool AllLayoutsConsistent() {
  for (const OldLayout& l : kOldLayouts) {
    if (!LayoutIsConsistent(l)) return false;
    if (l.version < kPrivateDevmodeOldestVersion || l.version > kPrivateDevmodeLastOldVersion) {
      return false;
    }
  }
  // Together with the range test this ties the table to the version constants: five rows, 0x10014
  // to 0x10018.
  return std::size(kOldLayouts) == kPrivateDevmodeLastOldVersion - kPrivateDevmodeOldestVersion + 1;
}
static_assert(AllLayoutsConsistent());

// NULL for a version without a row.
const OldLayout* FindLayout(DWORD version) {
  for (const OldLayout& l : kOldLayouts) {
    if (l.version == version) return &l;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Copies out of the old record, each bounded by its real size.

class OldRecord {
 public:
  // Borrows the record without copying it, so the data must outlive this object.
  OldRecord(const void* data, size_t size) : data_(static_cast<const BYTE*>(data)), size_(size) {}

  // Compares with what is left after the offset instead of adding, so a large value cannot wrap
  // around. With a size of 100, 4 bytes at 96 fit (4 <= 4) and 4 bytes at 98 do not (4 > 2).
  bool Has(size_t offset, size_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }

  // Reads as many bytes as the current field holds; when they do not all lie in the record,
  // nothing is written.
  bool Block(size_t offset, PdmRange to, PrivateDevmode* out) const {
    if (!Has(offset, to.bytes)) return false;
    std::memcpy(out->Range(to), data_ + offset, to.bytes);
    return true;
  }

  bool Dword(size_t offset, PdmDword to, PrivateDevmode* out) const {
    if (!Has(offset, 4)) return false;
    out->SetDword(to, LoadRecordDword(data_, offset));
    return true;
  }

  bool Word(size_t offset, PdmWord to, PrivateDevmode* out) const {
    if (!Has(offset, 2)) return false;
    WORD v;
    // Copied bytewise because the record may lie at an odd address.
    std::memcpy(&v, data_ + offset, sizeof v);
    out->SetWord(to, v);
    return true;
  }

  // A text of at most `bound` units (the terminator included) into `to`,
  // cut and terminated within the field.  The old record may lie at any
  // alignment, so the units are read one by one.
  bool Text(size_t offset, size_t bound, PdmText to, PrivateDevmode* out) const {
    const size_t units = std::min<size_t>(bound, to.units);
    // Only units - 1 units are ever read, since the last place in the field is kept for the
    // terminator. With a bound of 3, at most two units are copied and the zero goes to dest[2].
    if (units == 0 || !Has(offset, 2 * (units - 1))) return false;
    WCHAR* dest = out->Text(to);
    size_t n = 0;
    for (; n + 1 < units; ++n) {
      WCHAR c;
      std::memcpy(&c, data_ + offset + 2 * n, sizeof c);
      if (c == 0) break;
      dest[n] = c;
    }
    // n is at most units - 1 here, so the zero stays inside the field. Units behind it keep their
    // former content.
    dest[n] = 0;
    return true;
  }

  bool Ansi(size_t offset, PdmAnsiText to, PrivateDevmode* out) const {
    // One byte less than the field, so its last byte is never filled from the old record.
    if (!Has(offset, to.bytes - 1u)) return false;
    out->SetAnsiText(to, reinterpret_cast<const CHAR*>(data_ + offset), to.bytes - 1u);
    return true;
  }

 private:
  const BYTE* data_;
  size_t size_;
};

// Copies the single values and texts that are spread over the record, stopping at the first read
// that does not fit.
bool ConvertHeader(const OldRecord& old, const OldLayout& l, PrivateDevmode* out) {
  for (PdmDword f : kSameOffsetDwords) {
    if (!old.Dword(f.offset, f, out)) return false;
  }
  bool ok = old.Dword(l.trueTypeMode, kPdmTrueTypeMode, out) &&
            old.Text(l.headerText, kPdmHeaderText.units, kPdmHeaderText, out) &&
            old.Dword(l.reservedValue, kPdmReservedValue7468, out) &&
            old.Ansi(l.appName, kPdmAppName, out) &&
            old.Text(l.appPath, l.appPathUnits, kPdmAppPath, out) &&
            old.Dword(l.appFlags, kPdmAppFlags, out) &&
            old.Dword(l.rawSpooling, kPdmRawSpoolingFlag, out) &&
            old.Dword(l.value13460, PdmDword{13460}, out) &&
            old.Text(l.insertionName, kPdmPJLInsertionName.units, kPdmPJLInsertionName, out) &&
            old.Dword(l.value9212, PdmDword{9212}, out) &&
            old.Dword(l.value9216, PdmDword{9216}, out);
  // Without this test a row with offset 0 would copy the first DWORD of the record, its size
  // field, into the setting. Skipping it leaves the output's own value.
  if (ok && l.forceOwnPrintProcessor != 0) {
    ok = old.Dword(l.forceOwnPrintProcessor, kPdmForceOwnPrintProcessor, out);
  }
  if (ok && l.hybridPath != 0) ok = old.Dword(l.hybridPath, kPdmHybridPath, out);
  return ok;
}

bool ConvertResolutionOverride(const OldRecord& old, const OldLayout& l, PrivateDevmode* out) {
  return old.Dword(l.resolutionOverride, kPdmResolutionOverride, out) &&
         old.Dword(l.pageSizeClamp, kPdmPageSizeClamp, out) &&
         old.Word(l.resolutionOverrideWord, kPdmResolutionOverrideWord, out);
}

// The duplex WORD has no column in the table: it is read at the offset it has in the current
// layout.
bool ConvertPaperSource(const OldRecord& old, const OldLayout& l, PrivateDevmode* out) {
  return old.Block(l.paperSource, kPaperSource, out) &&
         old.Block(l.furtherSourceMedia, kFurtherSourceMedia, out) &&
         old.Word(kPdmDuplex.offset, kPdmDuplex, out) &&
         old.Text(l.paperSourceText2, kPdmPaperSourceText2.units, kPdmPaperSourceText2, out);
}

bool ConvertIdentityTexts(const OldRecord& old, const OldLayout& l, PrivateDevmode* out) {
  return old.Block(l.identity, kIdentity, out) &&
         old.Text(l.userName, kPdmUserName.units, kPdmUserName, out) &&
         old.Text(l.userDomain, kPdmUserDomain.units, kPdmUserDomain, out);
}

}  // namespace

// The classes form a chain in which the base constructor runs first. Each one sets its own version
// after that, so the value of the most derived class is the one that remains.
CPrivateDevmodeConverter10014::CPrivateDevmodeConverter10014(DWORD sourceVersion)
    : CPrivateDevmodeConverter(sourceVersion) {
  SetVersion(0x10014);
}

CPrivateDevmodeConverter10015::CPrivateDevmodeConverter10015(DWORD sourceVersion)
    : CPrivateDevmodeConverter10014(sourceVersion) {
  SetVersion(0x10015);
}

CPrivateDevmodeConverter10016::CPrivateDevmodeConverter10016(DWORD sourceVersion)
    : CPrivateDevmodeConverter10015(sourceVersion) {
  SetVersion(0x10016);
}

CPrivateDevmodeConverter10017::CPrivateDevmodeConverter10017(DWORD sourceVersion)
    : CPrivateDevmodeConverter10016(sourceVersion) {
  SetVersion(0x10017);
}

CPrivateDevmodeConverter10018::CPrivateDevmodeConverter10018(DWORD sourceVersion)
    : CPrivateDevmodeConverter10017(sourceVersion) {
  SetVersion(0x10018);
}

// Checks everything about the record before the first write, so a refused record leaves the output
// untouched. Once copying has begun, a failure returns FALSE with the earlier copies still in the
// output. The body holds no offsets of its own and works from the row of the version found.
BOOL CPrivateDevmodeConverter10014::Convert(const void* oldRecord, size_t oldSize,
                                            const DEVMODEW* pub, PrivateDevmode* out) {
  // 12 bytes cover the three DWORDs read next: size field at 0, signature at 4, version at 8.
  if (oldRecord == nullptr || pub == nullptr || out == nullptr || oldSize < 12) return FALSE;
  const DWORD version = LoadRecordDword(oldRecord, 8);
  // The record must be of the version the converter was made for, and that must be the version its
  // class stands for.
  if (version != GetSourceVersion() || version != GetVersion()) return FALSE;
  if (LoadRecordDword(oldRecord, 4) != kPrivateDevmodeSignature ||
      LoadRecordDword(oldRecord, 0) != kPrivateDevmodeSizeField) {
    return FALSE;
  }
  // The output must already be a record of the current version; the version DWORD at 8 is not
  // among the fields copied.
  if (out->Dword(kPdmVersion) != kPrivateDevmodeVersion) return FALSE;
  const OldLayout* l = FindLayout(version);
  if (l == nullptr) return FALSE;
  // The static_assert ties the extent to the end of the last listed read, so a record that passes
  // holds all of those fields. A longer record is accepted and its tail ignored.
  if (oldSize < PrivateDevmodeExtent(version)) {
    TraceLogF("CPrivateDevmodeConverter::Convert record 0x%x of %u bytes, its layout needs %u",
              version, static_cast<unsigned>(oldSize),
              static_cast<unsigned>(PrivateDevmodeExtent(version)));
    return FALSE;
  }

  const OldRecord old(oldRecord, oldSize);
  // The chain of && stops at the first copy that fails.
  const bool ok =
      ConvertHeader(old, *l, out) && old.Block(l->page, kPage, out) &&
      old.Block(l->outputOptions, kOutputOptions, out) &&
      old.Block(l->watermark, kWatermark, out) && ConvertResolutionOverride(old, *l, out) &&
      old.Block(l->layoutFirst, kLayoutFirst, out) &&
      old.Block(l->layoutSecond, kLayoutSecond, out) &&
      old.Block(l->jobStorage, kJobStorage, out) &&
      old.Block(l->sourceMediaTexts, kSourceMediaTexts, out) && ConvertPaperSource(old, *l, out) &&
      old.Block(l->sideOffsets, kSideOffsets, out) && old.Block(l->optionText, kOptionText, out) &&
      ConvertIdentityTexts(old, *l, out) && old.Block(l->convertAPI, kConvertAPI, out) &&
      old.Block(l->tagPair, kTagPair, out) && old.Block(l->imageShift, kImageShift, out) &&
      old.Block(l->entryTable, kEntryTable, out) &&
      old.Block(l->processingAdjustment, kProcessingAdjustment, out);
  return ok ? TRUE : FALSE;
}

// Makes the converter that fits the record, or returns NULL when the record is too short, carries
// another signature, size field or version, or memory runs out. The caller owns the object. Only
// the first 12 bytes are looked at here; whether the record is complete is left to Convert.
CPrivateDevmodeConverter* CreatePrivateDevmodeConverter(const void* record, size_t size) {
  if (record == nullptr || size < 12) return nullptr;
  if (LoadRecordDword(record, 4) != kPrivateDevmodeSignature ||
      LoadRecordDword(record, 0) != kPrivateDevmodeSizeField) {
    return nullptr;
  }
  const DWORD version = LoadRecordDword(record, 8);
  // A new old version needs a case here as well as a row in kOldLayouts.
  switch (version) {
    case 0x10014:
      return new (std::nothrow) CPrivateDevmodeConverter10014(version);
    case 0x10015:
      return new (std::nothrow) CPrivateDevmodeConverter10015(version);
    case 0x10016:
      return new (std::nothrow) CPrivateDevmodeConverter10016(version);
    case 0x10017:
      return new (std::nothrow) CPrivateDevmodeConverter10017(version);
    case 0x10018:
      return new (std::nothrow) CPrivateDevmodeConverter10018(version);
    default:
      return nullptr;
  }
}
