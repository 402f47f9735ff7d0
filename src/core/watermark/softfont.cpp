/*
 * Sends a watermark's font to the printer in one of two forms. For the TrueType form, the
 * possibility test comes first, the header call sends the tables, and the cmap call fills the
 * record's glyph map. The glyph call then reads that map, so the map has to be filled before it
 * runs. GlyphDownload lives for one glyph call and remembers what has already gone out. The bitmap
 * form needs no glyph map: one call sends header and characters together, rendering each visible
 * letter of the layout through GDI.
 */
#include "core/watermark/softfont.h"

#include <cstdio>
#include <cstring>

#include "core/common/codepageconversion.h"
#include "core/watermark/truetypefile.h"
#include "platform/base/wstr.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"

namespace {

constexpr DWORD kDescriptorSize = 8;
constexpr DWORD kSegmentHeaderSize = 6;
constexpr DWORD kBitmapCharHeaderSize = 10;
constexpr DWORD kBitmapPiece = 0x4000;
constexpr WORD kComponentCode = 0xFFFF;
// Composites of composites are followed this deep.
constexpr int kComponentDepth = 8;
// Bounds the components followed for one composite; those beyond the first 64 are not sent.
constexpr DWORD kComponentCapacity = 64;
// A segment identifier of 0xFFFF with a size of zero ends the list of segments, so both kinds of
// font header send it last.
constexpr BYTE kNullSegment[kSegmentHeaderSize] = {0xFF, 0xFF, 0, 0, 0, 0};

// Keeps just the low 16 bits of the value, so a caller must bound it first; PutDword relies on the
// same cut for its lower half.
void PutWord(BYTE* at, DWORD v) {
  at[0] = static_cast<BYTE>(v >> 8);
  at[1] = static_cast<BYTE>(v);
}

void PutDword(BYTE* at, DWORD v) {
  PutWord(at, v >> 16);
  PutWord(at + 2, v);
}

// One header block: its length announced, then the bytes.
void SendHeaderBlock(XLStream* stream, const BYTE* bytes, DWORD length) {
  // The announced length has 16 bits, so a block above 0xFFFF bytes would be announced too short.
  // FitsFontHeader() rules that out for the directory and the kept tables.
  XLReadFontHeader(stream, static_cast<WORD>(length));
  XLWriteData(stream, bytes, length);
}

void SendDescriptor(XLStream* stream, BYTE mapping, BYTE technology, DWORD count) {
  BYTE d[kDescriptorSize] = {0, 0, 0, mapping, technology, 0, 0, 0};
  PutWord(d + 6, count);
  SendHeaderBlock(stream, d, sizeof d);
}

// Stops at the size of the record's name field, so a name that fills it without a terminator is
// not read past its end.
DWORD NameLength(const CHAR* name) {
  return static_cast<DWORD>(strnlen(name, kWatermarkFontNameBytes));
}

// One TrueType character: format 1, class 0, the size of what follows,
// the glyph index and the glyph's bytes.
void SendTrueTypeCharacter(XLStream* stream, WORD code, WORD glyph, const BYTE* bytes,
                           DWORD length) {
  BYTE head[6] = {1, 0, 0, 0, 0, 0};
  // The size field counts itself and the glyph index besides the data, hence the 4. A glyph of 100
  // bytes stores 104 here, while the stream is told 106 for the whole character.
  PutWord(head + 2, length + 4);
  PutWord(head + 4, glyph);
  XLReadChar(stream, code, length + sizeof head);
  XLWriteDataLength32(stream, length + sizeof head);
  XLWriteRawBytes(stream, head, sizeof head);
  XLWriteRawBytes(stream, bytes, length);
}

// What one download has put into the printer: the character codes defined
// and the glyphs sent (under a code or as a component), so that each code
// and each component glyph goes out once and a composite that names itself,
// directly or through other composites, ends the walk.  The glyph bytes
// that components carry stay within the font's own size: a font whose
// glyphs do not overlap never reaches that.
class GlyphDownload {
 public:
  // sent_ is sized from glyphCount_, so glyphCount_ must stay declared before it: members are
  // initialised in declaration order. The extra byte keeps the block from being empty when the
  // font reports no glyphs; 9 glyphs take 3 bytes.
  GlyphDownload(const BYTE* fontData, DWORD fontDataSize)
      : fontData_(fontData),
        fontDataSize_(fontDataSize),
        glyphCount_(GetGlyphCount(fontData, fontDataSize)),
        sent_(ZeroedTrackedBlock((glyphCount_ + 7) / 8 + 1)) {}

  bool ok() const { return static_cast<bool>(sent_); }
  bool CodeSent(BYTE code) const { return codes_[code]; }

  // Sends `glyph` as the character `code`, after those of its components
  // that are not in the printer yet; FALSE when the font has no glyph of
  // that index or it does not fit a character.
  bool Send(XLStream* stream, WORD glyph, BYTE code) {
    // A code is recorded only after its glyph went out. A failed code is kept from being tried
    // again by the caller, which marks it missing in the glyph map.
    if (!SendGlyph(stream, glyph, code, 0)) return false;
    codes_[code] = true;
    return true;
  }

 private:
  // An index at or above the glyph count has no bit: it reads as not sent here and MarkGlyph()
  // ignores it, which keeps both inside the bitmap.
  bool GlyphSent(WORD glyph) const {
    return glyph < glyphCount_ && (sent_.get()[glyph / 8] & (1u << (glyph % 8))) != 0;
  }
  void MarkGlyph(WORD glyph) {
    if (glyph < glyphCount_) sent_.get()[glyph / 8] |= static_cast<BYTE>(1u << (glyph % 8));
  }

  // Sends components before the glyph that uses them, by recursion. A glyph asked for under a
  // character code is sent even if its bit is set, since two codes may share one glyph; the bit
  // only holds back components.
  bool SendGlyph(XLStream* stream, WORD glyph, WORD code, int depth) {
    DWORD length = 0;
    const BYTE* bytes = ReadGlyphData(fontData_, fontDataSize_, &length, glyph);
    // Leaves room for the 4 bytes that the character's 16-bit size field counts on top of the
    // data. A length of 0 passes, so an empty glyph such as a space still goes out as a bare
    // header.
    if (bytes == nullptr || length > 0xFFFF - 4) return false;
    if (code == kComponentCode) {
      // The subtraction cannot wrap, because componentBytes_ grows only by lengths that passed
      // this test. With a font of 1000 bytes and 900 already spent, a component of 120 bytes is
      // refused.
      if (length > fontDataSize_ - componentBytes_) return false;
      componentBytes_ += length;
    }
    // Marked before its components are walked: a component that leads
    // back to it finds it sent.
    MarkGlyph(glyph);
    // Glyphs at depth 8 are still sent, but their own components are not followed.
    if (IsCompositeGlyph(bytes, length) && depth < kComponentDepth) {
      WORD components[kComponentCapacity];
      const DWORD n = ReadGlyphComponents(bytes, length, components, kComponentCapacity);
      // The count returned may exceed the capacity, so both limits are needed to stay within the
      // filled part of the array. A component that cannot be sent does not stop the composite.
      for (DWORD i = 0; i < n && i < kComponentCapacity; ++i)
        if (!GlyphSent(components[i]))
          SendGlyph(stream, components[i], kComponentCode, depth + 1);
    }
    SendTrueTypeCharacter(stream, code, glyph, bytes, length);
    return true;
  }

  // Borrowed, not copied: the font data must outlive this object.
  const BYTE* fontData_;
  DWORD fontDataSize_;
  DWORD glyphCount_;
  TrackedBlock sent_;  // one bit per glyph of the font
  DWORD componentBytes_ = 0;
  bool codes_[kWatermarkGlyphMapEntries] = {};
};

}  // namespace

BOOL BTrueTypeSoftFontPossible(const BYTE* fontData, DWORD fontDataSize) {
  CTrueTypeDirectory directory;
  // The directory must have been read before its sizes mean anything, so the order of the tests
  // matters. The last one is separate because Read() accepts a font that lacks the glyph tables.
  return directory.Read(fontData, fontDataSize) && directory.FitsFontHeader() &&
                 HasGlyphTables(fontData, fontDataSize)
             ? TRUE
             : FALSE;
}

BOOL DownloadTrueTypeHeader(XLStream* stream, const PrivateDevmode*, const BYTE* fontData,
                            WatermarkFontRecord*, DWORD count, const CHAR* fontName,
                            DWORD fontDataSize) {
  CTrueTypeDirectory directory;
  if (fontName == nullptr || !directory.Read(fontData, fontDataSize)) return FALSE;
  // Both refusals come before the first stream call, so FALSE leaves the stream untouched.
  TrackedBlock block = ZeroedTrackedBlock(directory.DirectorySize());
  if (!block) return FALSE;

  XLBeginFontHeader(stream, reinterpret_cast<const BYTE*>(fontName), NameLength(fontName), 0);
  SendDescriptor(stream, 1, 1, count);
  BYTE segment[kSegmentHeaderSize] = {'G', 'T', 0, 0, 0, 0};
  // The size covers the new directory and every kept span, which follow as separate header blocks
  // but form one segment.
  PutDword(segment + 2, directory.SegmentSize());
  SendHeaderBlock(stream, segment, sizeof segment);

  BYTE* d = block.get();
  std::memcpy(d, fontData, 4);
  // One more than the kept tables, for the "gdir" entry written below.
  PutWord(d + 4, directory.KeptCount() + 1);
  std::memcpy(d + 6, fontData + 6, 6);
  // This entry has just a tag; its checksum, offset and length stay zero from the zero-filled
  // block. It occupies bytes 12 to 27, so the kept tables' records start at 28.
  std::memcpy(d + 12, "gdir", 4);
  BYTE* record = d + 28;
  for (DWORD i = 0; i < directory.TableCount(); ++i) {
    const TrueTypeTable& t = directory.Table(i);
    if (!t.keep) continue;
    std::memcpy(record, t.tag, 4);
    PutDword(record + 4, t.checksum);
    PutDword(record + 8, t.newOffset);
    PutDword(record + 12, t.length);
    record += 16;
  }
  SendHeaderBlock(stream, d, directory.DirectorySize());
  // Must walk the tables in the same order as Read() did when it assigned newOffset, and send the
  // span rather than the length, or the offsets in the directory would point at the wrong bytes.
  for (DWORD i = 0; i < directory.TableCount(); ++i) {
    const TrueTypeTable& t = directory.Table(i);
    if (t.keep) SendHeaderBlock(stream, fontData + t.offset, t.span);
  }
  SendHeaderBlock(stream, kNullSegment, sizeof kNullSegment);
  XLEndFontHeader(stream);
  return TRUE;
}

void DownloadCmapSegment(const BYTE* fontData, DWORD fontDataSize, WatermarkFontRecord* record) {
  if (record == nullptr) return;
  const DWORD count =
      record->dwCount < kWatermarkGlyphMapEntries ? record->dwCount : kWatermarkGlyphMapEntries;
  // Each code below the count first maps to itself; this stands when the font has no usable
  // format-4 subtable.
  for (DWORD i = 0; i < count; ++i) record->adwGlyphMap[i] = i;
  DWORD offset = 0, length = 0;
  const CharacterMap map = FindFormat4Map(fontData, fontDataSize, &offset, &length);
  record->dwCmapFormat = map.lastFormat;
  if (!map.found) return;
  if (map.unicode) {
    // Every code the text can hold, whatever the count.
    for (DWORD c = 0; c < kWatermarkGlyphMapEntries; ++c) {
      WORD glyph = 0;
      record->adwGlyphMap[c] = LookupFormat4(fontData, offset, length, c, &glyph) ? glyph : 32;
    }
  } else {
    // Symbol fonts map their characters at 0xF000 and above.
    for (DWORD c = 0; c < 255; ++c) {
      WORD glyph = 0;
      // Code 0x41, for example, is looked up as 0xF041; a code that no segment covers gets glyph
      // 0.
      record->adwGlyphMap[c] =
          LookupFormat4(fontData, offset, length, 0xF000 + c, &glyph) ? glyph : 0;
    }
  }
}

void DownloadWatermarkGlyphs(XLStream* stream, const PrivateDevmode* settings, const BYTE* fontData,
                             DWORD fontDataSize, WatermarkFontRecord* record) {
  if (stream == nullptr || stream->user == nullptr || stream->user->pPublicDM == nullptr ||
      settings == nullptr || record == nullptr)
    return;
  WCHAR wide[kWatermarkTextUnits] = {};
  wstr::Copy(wide, kWatermarkTextUnits, settings->Text(kPdmWatermarkText));
  char* text = nullptr;
  if (!ToNarrowString(wide, &text, 0)) return;
  // Takes over the converted text, so each later return releases it, while `text` stays readable
  // until the function ends.
  TrackedBlock owner(text);
  GlyphDownload download(fontData, fontDataSize);
  if (!download.ok()) return;
  // Opened only once the text and the bitmap of sent glyphs exist, so no return separates it from
  // XLEndChar.
  XLBeginChar(stream, reinterpret_cast<const BYTE*>(record->szFontName),
              NameLength(record->szFontName));
  for (const char* p = text; *p != '\0'; ++p) {
    // The cast keeps bytes of 0x80 and above from becoming negative indexes where char is signed.
    const BYTE b = static_cast<BYTE>(*p);
    const DWORD glyph = record->adwGlyphMap[b];
    // In "ANNA" the letters A and N are sent at their first place and skipped at the second.
    if (glyph == kWatermarkMissingGlyph || download.CodeSent(b)) continue;
    if (!download.Send(stream, static_cast<WORD>(glyph), b))
      record->adwGlyphMap[b] = kWatermarkMissingGlyph;
  }
  XLEndChar(stream);
}

void BitmapFontName(const WatermarkFontRecord* record, DWORD slot, CHAR* name, size_t bytes) {
  std::snprintf(name, bytes, "%s %u", record->szFontName, static_cast<unsigned>(slot));
}

void DownloadBitmapFont(XLStream* stream, const WatermarkFontRecord* record, DWORD count, HDC hdc,
                        const WatermarkLayout& layout, DWORD slot, WORD resolution) {
  if (stream == nullptr || record == nullptr) return;
  // The 12 extra bytes hold the space, up to ten digits of the slot and the terminator.
  CHAR name[kWatermarkFontNameBytes + 12];
  BitmapFontName(record, slot, name, sizeof name);
  const DWORD nameLength = static_cast<DWORD>(std::strlen(name));

  XLBeginFontHeader(stream, reinterpret_cast<const BYTE*>(name), nameLength, 0);
  SendDescriptor(stream, 2, 0xFE, count);
  // The segment size of 4 covers the two resolution words that follow, horizontal and vertical.
  BYTE segment[10] = {'B', 'R', 0, 0, 0, 4, 0, 0, 0, 0};
  PutWord(segment + 6, resolution);
  PutWord(segment + 8, resolution);
  SendHeaderBlock(stream, segment, sizeof segment);
  SendHeaderBlock(stream, kNullSegment, sizeof kNullSegment);
  XLEndFontHeader(stream);

  XLBeginChar(stream, reinterpret_cast<const BYTE*>(name), nameLength);
  TrackedBlock characters = ZeroedTrackedBlock(sizeof(WatermarkCharacter) * layout.length);
  LONG startX = 0, startY = 0;
  // If the block or the layout fails, the loop is skipped but the character section is still
  // closed below, leaving a font without characters.
  if (characters &&
      BLayOutWatermark(hdc, layout, TRUE, characters.get<WatermarkCharacter>(), &startX, &startY)) {
    // FIXED stores the fraction before the whole part, so {0, 1} is 1.0 and the matrix adds no
    // scaling or turning of its own.
    static constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    for (DWORD k = 0; k < layout.length; ++k) {
      if (!characters.get<WatermarkCharacter>()[k].visible) continue;
      GLYPHMETRICS gm{};
      const DWORD size =
          GetGlyphOutlineW(hdc, layout.text[k], GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
      if (size == GDI_ERROR) continue;
      // GDI pads each bitmap row to 32 bits. A glyph 33 pixels wide takes 8 bytes a row and is
      // announced as 64 pixels wide, so the padding travels as blank pixels.
      const DWORD rowBytes = (gm.gmBlackBoxX + 31) / 32 * 4;
      const std::uint64_t rows = static_cast<std::uint64_t>(rowBytes) * gm.gmBlackBoxY;
      // Width, height and origin go into 16-bit fields, and the total must fit a DWORD. The test
      // against `size` ensures that the buffer holds all that GDI will write.
      if (rowBytes * 8 > 0xFFFF || gm.gmBlackBoxY > 0xFFFF || rows < size ||
          rows > 0xFFFFFFFFu - kBitmapCharHeaderSize || !FitsSInt16(gm.gmptGlyphOrigin.x) ||
          !FitsSInt16(gm.gmptGlyphOrigin.y))
        continue;
      TrackedBlock bits = ZeroedTrackedBlock(static_cast<size_t>(rows));
      if (!bits) break;
      if (size > 0 && GetGlyphOutlineW(hdc, layout.text[k], GGO_BITMAP, &gm, size, bits.get(),
                                       &kIdentity) == GDI_ERROR)
        continue;
      BYTE head[kBitmapCharHeaderSize] = {0, 0};
      // A negative origin is stored in two's complement: -3 becomes FF FD.
      PutWord(head + 2, static_cast<WORD>(gm.gmptGlyphOrigin.x));
      PutWord(head + 4, static_cast<WORD>(gm.gmptGlyphOrigin.y));
      PutWord(head + 6, rowBytes * 8);
      PutWord(head + 8, gm.gmBlackBoxY);
      const DWORD total = kBitmapCharHeaderSize + static_cast<DWORD>(rows);
      // The code is the position in the layout, not the letter, so a letter that occurs twice is
      // sent twice.
      XLReadChar(stream, static_cast<WORD>(k), total);
      XLWriteDataLength32(stream, total);
      XLWriteRawBytes(stream, head, sizeof head);
      // 40000 bytes, for example, go out as pieces of 16384, 16384 and 7232.
      for (DWORD done = 0; done < rows; done += kBitmapPiece) {
        const DWORD piece = static_cast<DWORD>(rows) - done < kBitmapPiece
                                ? static_cast<DWORD>(rows) - done
                                : kBitmapPiece;
        XLWriteRawBytes(stream, bits.get() + done, piece);
      }
    }
  }
  XLEndChar(stream);
}
