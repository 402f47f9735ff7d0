/*
 * Encodes tagged binary values, attribute ids and operators into a fixed buffer that a callback
 * empties. The operator writers at the end build on the typed value writers, which split their
 * output into small pieces; a piece is placed whole, after a flush if the space left is too short.
 * Errors are kept in the stream: the first one turns the remaining writes into no-ops, so callers
 * can issue a whole sequence and check once. A stream is created, written to and then closed, and
 * closing sends what is still buffered and frees it. Within a sequence the order of calls is the
 * order of bytes, with attributes before their operator.
 */
#include "core/pclxl/xlstream.h"

#include <array>
#include <cstring>

#include "shared/memory/memory.h"

namespace {

// Data type tags of the binary binding.
constexpr BYTE kTagUByte = 0xC0;
constexpr BYTE kTagUInt16 = 0xC1;
constexpr BYTE kTagUInt32 = 0xC2;
constexpr BYTE kTagSInt16 = 0xC3;
constexpr BYTE kTagReal32 = 0xC5;
constexpr BYTE kTagUByteArray = 0xC8;
constexpr BYTE kTagSInt16Array = 0xCB;
constexpr BYTE kTagUInt16XY = 0xD1;
constexpr BYTE kTagSInt16XY = 0xD3;
constexpr BYTE kTagReal32XY = 0xD5;
constexpr BYTE kTagSInt16Box = 0xE3;
constexpr BYTE kTagAttributeUByte = 0xF8;
constexpr BYTE kTagDataLength = 0xFA;
constexpr BYTE kTagDataLengthByte = 0xFB;

struct CodeRange {
  BYTE first;
  BYTE last;
};

// Each table holds the code itself where it is valid and 0 elsewhere.
template <size_t N>
constexpr std::array<BYTE, 256> MakeTable(const CodeRange (&ranges)[N]) {
  // The counter is wider than a byte so that a range ending at 0xFF would still end the loop. For
  // the range 0x41 to 0x44, entries 0x41 to 0x44 hold their own index, while entry 0x45, in no
  // operator range, stays 0.
  std::array<BYTE, 256> table{};
  for (const CodeRange& r : ranges) {
    for (unsigned c = r.first; c <= r.last; ++c) table[c] = static_cast<BYTE>(c);
  }
  return table;
}

constexpr CodeRange kOperatorRanges[] = {
    {0x41, 0x44}, {0x46, 0x4B}, {0x4F, 0x58}, {0x5B, 0x81}, {0x84, 0x86}, {0x91, 0x99},
    {0x9B, 0x9B}, {0x9D, 0xA3}, {0xA8, 0xAA}, {0xB0, 0xB6}, {0xB8, 0xB9}, {0xBF, 0xBF},
};
constexpr CodeRange kAttributeRanges[] = {
    {0x01, 0x09}, {0x0B, 0x0F}, {0x11, 0x15}, {0x1D, 0x2D}, {0x2F, 0x36},
    {0x41, 0x54}, {0x61, 0x69}, {0x6B, 0x6F}, {0x73, 0x78}, {0x81, 0x82},
    {0x86, 0x86}, {0x88, 0x8D}, {0x8F, 0x8F}, {0x91, 0xB1},
};
constexpr auto kOperatorTable = MakeTable(kOperatorRanges);
constexpr auto kAttributeTable = MakeTable(kAttributeRanges);

bool InTable(const std::array<BYTE, 256>& table, UINT code) {
  // Code 0 needs its own test because the unused entry 0 also holds 0 and would compare equal. The
  // bound is tested before the table is indexed, since callers may pass any UINT.
  return code != 0 && code < 256 && table[code] == code;
}

void RecordError(XLStream* c, SHORT code) {
  // The code kept is the latest one, while the count goes on rising. As the writers stop at an
  // unhealthy stream, the first failure is normally the one that stays.
  ++c->errorCount;
  c->error = code;
}

// A null stream counts as unhealthy, so the writers accept one and do nothing.
bool Healthy(const XLStream* c) { return c != nullptr && c->error == 0; }

// Makes room for a piece of n bytes: when it does not fit, the buffer goes
// to the flush callback and the fill restarts at 0 whatever the callback
// did.  Answers false when the context has an error afterwards.
bool Room(XLStream* c, DWORD n) {
  // Subtracting from the capacity cannot wrap, because fill never exceeds capacity, whereas fill +
  // n could overflow. With capacity 4096 and fill 4094, a 4-byte piece finds 2 bytes left: 4094
  // bytes are flushed and the piece starts at offset 0.
  if (c->capacity - c->fill < n) {
    if (c->flush != nullptr) c->flush(c, c->callbackContext, c->buffer, c->fill);
    c->fill = 0;
  }
  // The callback may have recorded an error during the flush, so the caller must not place its
  // piece without looking at this answer.
  return c->error == 0;
}

// Does no checking of its own: the caller must have made sure that n bytes fit. The total counts
// bytes placed here, whether or not the callback later manages to deliver them.
void Put(XLStream* c, const void* bytes, DWORD n) {
  std::memcpy(c->buffer + c->fill, bytes, n);
  c->fill += n;
  c->total += n;
}

// A piece larger than the buffer can never be placed: dropping it would
// leave a stream that lies about its content, so it is an error.
bool Fits(XLStream* c, DWORD n) {
  if (n <= c->capacity) return true;
  RecordError(c, XL_ERROR_PIECE_TOO_LARGE);
  return false;
}

// One piece of at most the buffer's capacity.
void Piece(XLStream* c, const void* bytes, DWORD n) {
  // The size test comes before Room, so that an impossible piece is refused without first flushing
  // the buffer for nothing.
  if (!Healthy(c) || !Fits(c, n)) return;
  if (!Room(c, n)) return;
  Put(c, bytes, n);
}

void PieceByte(XLStream* c, BYTE b) { Piece(c, &b, 1); }

void PieceU16(XLStream* c, WORD v) {
  // Shifting the bytes out gives little-endian order whatever the host's order. Signed values
  // arrive cast to WORD and keep their two's complement bits: -2 becomes 0xFFFE and is written FE
  // FF.
  const BYTE b[2] = {static_cast<BYTE>(v & 0xFF), static_cast<BYTE>(v >> 8)};
  Piece(c, b, 2);
}

void PieceU32(XLStream* c, DWORD v) {
  const BYTE b[4] = {static_cast<BYTE>(v & 0xFF), static_cast<BYTE>((v >> 8) & 0xFF),
                     static_cast<BYTE>((v >> 16) & 0xFF), static_cast<BYTE>(v >> 24)};
  Piece(c, b, 4);
}

void PieceReal(XLStream* c, FLOAT v) {
  DWORD bits = 0;
  static_assert(sizeof(bits) == sizeof(v));
  // The bit pattern is copied, not converted: 1.0 has the bits 0x3F800000 and is written 00 00 80
  // 3F.
  std::memcpy(&bits, &v, sizeof(bits));
  PieceU32(c, bits);
}

// Elements of `elementSize` bytes, each checked for room on its own: whole
// runs are copied at once, with the same flush points as one by one.
void Elements(XLStream* c, const BYTE* bytes, DWORD count, DWORD elementSize) {
  // An empty run returns before anything is touched, which is also why a null pointer with count 0
  // does no harm here.
  if (count == 0 || !Healthy(c) || !Fits(c, elementSize)) return;
  DWORD done = 0;
  while (done < count && Healthy(c)) {
    // Counts whole elements only, so an element is never split between two flushes. With capacity
    // 4096, fill 4090 and ten 2-byte elements, fit is 3: 6 bytes are copied, the full buffer is
    // flushed, and the other 7 elements follow from offset 0.
    DWORD fit = (c->capacity - c->fill) / elementSize;
    if (fit == 0) {
      if (!Room(c, elementSize)) return;
      fit = (c->capacity - c->fill) / elementSize;
    }
    // Bounded by fit, so n * elementSize stays within the free space that Put relies on.
    const DWORD n = (count - done < fit) ? count - done : fit;
    Put(c, bytes + static_cast<size_t>(done) * elementSize, n * elementSize);
    done += n;
  }
}

// Array header: tag, the uint16 tag of the count, the count.  An array of
// more than 65,535 elements cannot be counted in 16 bits: it is refused.
bool ArrayHeader(XLStream* c, BYTE tag, DWORD count) {
  // The count is in elements, not bytes. A byte array of 300 elements starts C8 C1 2C 01. On a
  // refusal nothing of the array is written, and the recorded error also silences the attribute id
  // and operator that the caller writes next.
  if (!Healthy(c)) return false;
  if (count > kXLMaxArrayCount) {
    RecordError(c, XL_ERROR_BAD_ATTRIBUTE);
    return false;
  }
  PieceByte(c, tag);
  PieceByte(c, kTagUInt16);
  PieceU16(c, static_cast<WORD>(count));
  // Any of the header pieces may have caused a failing flush, so health is tested again before the
  // elements are written.
  return Healthy(c);
}

void SInt16Elements(XLStream* c, const SHORT* values, DWORD count) {
  // Each element is written little-endian; convert in small runs.
  BYTE run[512];
  DWORD done = 0;
  while (done < count && Healthy(c)) {
    // The run buffer holds 256 values of two bytes; a longer array goes round the loop again.
    const DWORD n = (count - done < sizeof(run) / 2) ? count - done : sizeof(run) / 2;
    for (DWORD i = 0; i < n; ++i) {
      const auto v = static_cast<WORD>(values[done + i]);
      run[2 * i] = static_cast<BYTE>(v & 0xFF);
      run[2 * i + 1] = static_cast<BYTE>(v >> 8);
    }
    Elements(c, run, n, 2);
    done += n;
  }
}

void Op(XLStream* c, UINT op) { XLWriteOperator(c, op); }
void Attr(XLStream* c, UINT id) { XLWriteAttribute(c, id); }

// The value precedes its id: value 5 under id 0x2D is written C0 05 F8 2D.
void UByteAttr(XLStream* c, BYTE v, UINT id) {
  XLWriteUByte(c, v);
  Attr(c, id);
}
void UInt16Attr(XLStream* c, WORD v, UINT id) {
  XLWriteUInt16(c, v);
  Attr(c, id);
}

}  // namespace

DWORD WriteSpoolBuf(PDEVOBJ pdevobj, const void* bytes, DWORD count) {
  if (pdevobj == nullptr || pdevobj->pDrvProcs == nullptr ||
      pdevobj->pDrvProcs->DrvWriteSpoolBuf == nullptr)
    return 0;
  // The cast is there only because the table's function takes a non-const pointer.
  return pdevobj->pDrvProcs->DrvWriteSpoolBuf(pdevobj, const_cast<void*>(bytes), count);
}

DWORD XLDefaultBufferSize() { return 4096; }

XLStream* XLStreamCreate(DWORD capacity, XLFlushCallback flush, void* callbackContext) {
  // The zero fill matters: it leaves error at 0 and buffer null, which the tests and the cleanup
  // below depend on.
  auto* c =
      static_cast<XLStream*>(ZeroFillBlock(TrackedMalloc(sizeof(XLStream)), sizeof(XLStream)));
  if (c == nullptr) return nullptr;
  c->flush = flush;
  c->callbackContext = callbackContext;
  if (flush == nullptr) {
    RecordError(c, XL_ERROR_NO_CALLBACK);
  } else if (capacity == 0) {
    RecordError(c, XL_ERROR_ZERO_CAPACITY);
  } else if (capacity > kXLMaxCapacity) {
    RecordError(c, XL_ERROR_NO_MEMORY);
  } else {
    c->buffer = static_cast<BYTE*>(ZeroFillBlock(TrackedMalloc(capacity), capacity));
    if (c->buffer == nullptr) RecordError(c, XL_ERROR_NO_MEMORY);
    c->capacity = capacity;
  }
  // The recorded code is lost with the stream: the caller sees just a null pointer for each of
  // these failures.
  if (c->error != 0) {
    FreeAndNull(&c->buffer);
    FreeAndNull(&c);
    return nullptr;
  }
  return c;
}

// Does not reset fill itself. Outside Room it is the callback that has to set fill to 0, as
// XLFlushToSpool does; a callback that leaves it alone would be handed the same bytes again at the
// next flush.
void XLStreamFlush(XLStream* context) {
  if (context == nullptr || context->flush == nullptr) return;
  context->flush(context, context->callbackContext, context->buffer, context->fill);
}

DWORD XLStreamClose(XLStream* context) {
  if (context == nullptr) return 0;
  // Read before the stream is freed. It is the number of bytes buffered over the stream's life, so
  // it does not tell whether they were delivered; a caller that needs to know must look at the
  // error before closing.
  const DWORD total = context->total;
  // With nothing buffered the closing flush has nothing to send.
  if (context->fill != 0) XLStreamFlush(context);
  FreeAndNull(&context->buffer);
  FreeAndNull(&context);
  return total;
}

// The device comes from the stream's user field, not from the callback context. A missing device
// or function table makes WriteSpoolBuf answer 0, which is recorded here as a spool error and
// stops later writes.
LONG XLFlushToSpool(XLStream* context, void* /*callbackContext*/, const BYTE* buffer, DWORD fill) {
  if (context == nullptr) return XL_ERROR_SPOOL_WRITE;
  const DWORD written = WriteSpoolBuf(context->user, buffer, fill);
  if (written != 0) {
    context->fill = 0;
    return static_cast<LONG>(written);
  }
  RecordError(context, XL_ERROR_SPOOL_WRITE);
  return XL_ERROR_SPOOL_WRITE;
}

bool XLIsValidOperator(UINT op) { return InTable(kOperatorTable, op); }
bool XLIsValidAttribute(UINT id) { return InTable(kAttributeTable, id); }

void XLWriteOperator(XLStream* c, UINT op) {
  if (!Healthy(c)) return;
  // Validation comes before any byte is placed, so an unknown code leaves the buffer as it was.
  if (!XLIsValidOperator(op)) {
    RecordError(c, XL_ERROR_BAD_OPERATOR);
    return;
  }
  PieceByte(c, static_cast<BYTE>(op));
  // Placing the byte may itself have flushed and failed; in that case the stream is not flushed a
  // second time.
  if (!Healthy(c)) return;
  XLStreamFlush(c);
}

void XLWriteAttribute(XLStream* c, UINT id) {
  if (!Healthy(c)) return;
  if (!XLIsValidAttribute(id)) {
    RecordError(c, XL_ERROR_BAD_ATTRIBUTE);
    return;
  }
  PieceByte(c, kTagAttributeUByte);
  PieceByte(c, static_cast<BYTE>(id));
}

void XLWriteUByte(XLStream* c, BYTE value) {
  PieceByte(c, kTagUByte);
  PieceByte(c, value);
}

void XLWriteUInt16(XLStream* c, WORD value) {
  PieceByte(c, kTagUInt16);
  PieceU16(c, value);
}

void XLWriteSInt16(XLStream* c, SHORT value) {
  PieceByte(c, kTagSInt16);
  PieceU16(c, static_cast<WORD>(value));
}

void XLWriteUInt32(XLStream* c, DWORD value) {
  PieceByte(c, kTagUInt32);
  PieceU32(c, value);
}

void XLWriteReal32(XLStream* c, FLOAT value) {
  PieceByte(c, kTagReal32);
  PieceReal(c, value);
}

// One tag covers both coordinates, but each is a piece of its own, so a flush may fall between
// them. The bytes still follow one another in the output.
void XLWriteUInt16XY(XLStream* c, WORD x, WORD y) {
  PieceByte(c, kTagUInt16XY);
  PieceU16(c, x);
  PieceU16(c, y);
}

void XLWriteSInt16XY(XLStream* c, SHORT x, SHORT y) {
  PieceByte(c, kTagSInt16XY);
  PieceU16(c, static_cast<WORD>(x));
  PieceU16(c, static_cast<WORD>(y));
}

void XLWriteReal32XY(XLStream* c, FLOAT x, FLOAT y) {
  PieceByte(c, kTagReal32XY);
  PieceReal(c, x);
  PieceReal(c, y);
}

void XLWriteSInt16Box(XLStream* c, SHORT x1, SHORT y1, SHORT x2, SHORT y2) {
  PieceByte(c, kTagSInt16Box);
  PieceU16(c, static_cast<WORD>(x1));
  PieceU16(c, static_cast<WORD>(y1));
  PieceU16(c, static_cast<WORD>(x2));
  PieceU16(c, static_cast<WORD>(y2));
}

void XLWriteUByteArray(XLStream* c, const BYTE* bytes, DWORD count) {
  // A null pointer is turned into an empty array before the header is written, so that the
  // header's count agrees with the elements and the attribute still gets a value.
  if (count != 0 && bytes == nullptr) count = 0;
  if (!ArrayHeader(c, kTagUByteArray, count)) return;
  Elements(c, bytes, count, 1);
}

// Keeps only the low byte of each value, so the caller must make sure they lie in 0 to 255, as
// XLText does; 300 would be written as 44.
void XLWriteUByteArrayFrom16(XLStream* c, const SHORT* values, DWORD count) {
  if (count != 0 && values == nullptr) count = 0;
  if (!ArrayHeader(c, kTagUByteArray, count)) return;
  BYTE run[512];
  DWORD done = 0;
  while (done < count && Healthy(c)) {
    const DWORD n = (count - done < sizeof(run)) ? count - done : sizeof(run);
    for (DWORD i = 0; i < n; ++i) run[i] = static_cast<BYTE>(values[done + i] & 0xFF);
    Elements(c, run, n, 1);
    done += n;
  }
}

void XLWriteSInt16Array(XLStream* c, const SHORT* values, DWORD count) {
  if (count != 0 && values == nullptr) count = 0;
  if (!ArrayHeader(c, kTagSInt16Array, count)) return;
  SInt16Elements(c, values, count);
}

void XLWriteDataLength(XLStream* c, DWORD length) {
  // The short form has a one-byte length: 255 is written FB FF, while 256 needs the long form, FA
  // 00 01 00 00.
  if (length < 256) {
    PieceByte(c, kTagDataLengthByte);
    PieceByte(c, static_cast<BYTE>(length));
  } else {
    XLWriteDataLength32(c, length);
  }
}

void XLWriteDataLength32(XLStream* c, DWORD length) {
  PieceByte(c, kTagDataLength);
  PieceU32(c, length);
}

// Uses the long length form even for short data. There is no 65,535 limit as with arrays, and no
// flush at the end: the last bytes wait in the buffer for the next operator, a full buffer or the
// close.
void XLWriteData(XLStream* c, const BYTE* bytes, DWORD length) {
  if (length != 0 && bytes == nullptr) length = 0;
  XLWriteDataLength32(c, length);
  Elements(c, bytes, length, 1);
}

// Writes neither tag nor length, so the caller must already have announced these bytes.
void XLWriteRawBytes(XLStream* c, const BYTE* bytes, DWORD length) {
  if (bytes == nullptr) return;
  Elements(c, bytes, length, 1);
}

void XLWriteRawUInt16(XLStream* c, WORD value) { PieceU16(c, value); }

// ---- operator writers ----

void XLBeginSession(XLStream* c, WORD unitsX, WORD unitsY, BYTE measure, BYTE errorReport) {
  XLWriteUInt16XY(c, unitsX, unitsY);
  Attr(c, 0x89);
  UByteAttr(c, measure, 0x86);
  UByteAttr(c, errorReport, 0x8F);
  Op(c, 0x41);
}

void XLOpenDataSource(XLStream* c, BYTE sourceType, BYTE dataOrg) {
  UByteAttr(c, sourceType, 0x88);
  UByteAttr(c, dataOrg, 0x82);
  Op(c, 0x48);
}

void XLEndPage(XLStream* c, WORD copies) {
  UInt16Attr(c, copies, 0x31);
  Op(c, 0x44);
}

void XLBeginFontHeader(XLStream* c, const BYTE* name, DWORD length, BYTE format) {
  XLWriteUByteArray(c, name, length);
  Attr(c, 0xA8);
  UByteAttr(c, format, 0xA9);
  Op(c, 0x4F);
}

// Sends the length and the operator only; the header bytes themselves are for the caller to write
// afterwards. XLReadChar works the same way.
void XLReadFontHeader(XLStream* c, WORD length) {
  UInt16Attr(c, length, 0xA7);
  Op(c, 0x50);
}

void XLEndFontHeader(XLStream* c) { Op(c, 0x51); }

void XLBeginChar(XLStream* c, const BYTE* name, DWORD length) {
  XLWriteUByteArray(c, name, length);
  Attr(c, 0xA8);
  Op(c, 0x52);
}

void XLReadChar(XLStream* c, WORD code, DWORD size) {
  UInt16Attr(c, code, 0xA2);
  XLWriteUInt32(c, size);
  Attr(c, 0xA3);
  Op(c, 0x53);
}

void XLEndChar(XLStream* c) { Op(c, 0x54); }
void XLPopGS(XLStream* c) { Op(c, 0x60); }
void XLPushGS(XLStream* c) { Op(c, 0x61); }

void XLSetClipReplace(XLStream* c, BYTE region) {
  UByteAttr(c, region, 0x53);
  Op(c, 0x62);
}

void XLSetBrushSourceGray(XLStream* c, FLOAT level) {
  XLWriteReal32(c, level);
  Attr(c, 0x09);
  Op(c, 0x63);
}

// The grey, null and pattern brush writers share operator 0x63; the attribute id alone tells them
// apart.
void XLSetBrushSourceNull(XLStream* c) {
  UByteAttr(c, 0, 0x04);
  Op(c, 0x63);
}

void XLSetBrushSourcePattern(XLStream* c, SHORT id) {
  XLWriteSInt16(c, id);
  Attr(c, 0x08);
  Op(c, 0x63);
}

void XLSetCharAngle(XLStream* c, FLOAT angle) {
  XLWriteReal32(c, angle);
  Attr(c, 0xA1);
  Op(c, 0x64);
}

void XLSetCharScale(XLStream* c, FLOAT x, FLOAT y) {
  XLWriteReal32XY(c, x, y);
  Attr(c, 0xA4);
  Op(c, 0x65);
}

void XLSetCharShear(XLStream* c, SHORT x, SHORT y) {
  XLWriteSInt16XY(c, x, y);
  Attr(c, 0xA5);
  Op(c, 0x66);
}

void XLSetClipRectangle(XLStream* c, SHORT left, SHORT top, SHORT right, SHORT bottom,
                        BYTE region) {
  XLWriteSInt16Box(c, left, top, right, bottom);
  Attr(c, 0x42);
  UByteAttr(c, region, 0x53);
  Op(c, 0x68);
}

void XLSetClipToPage(XLStream* c) { Op(c, 0x69); }

void XLSetColorSpace(XLStream* c, BYTE space) {
  UByteAttr(c, space, 0x03);
  Op(c, 0x6A);
}

void XLSetColorSpacePalette(XLStream* c, BYTE space, BYTE depth, const BYTE* palette,
                            DWORD length) {
  UByteAttr(c, space, 0x03);
  UByteAttr(c, depth, 0x02);
  XLWriteUByteArray(c, palette, length);
  Attr(c, 0x06);
  Op(c, 0x6A);
}

void XLSetCursor(XLStream* c, SHORT x, SHORT y) {
  XLWriteSInt16XY(c, x, y);
  Attr(c, 0x4C);
  Op(c, 0x6B);
}

void XLSetFont(XLStream* c, const BYTE* name, DWORD length, FLOAT size, WORD symbolSet) {
  XLWriteUByteArray(c, name, length);
  Attr(c, 0xA8);
  XLWriteReal32(c, size);
  Attr(c, 0xA6);
  UInt16Attr(c, symbolSet, 0xAA);
  Op(c, 0x6F);
}

void XLSetPageDefaultCTM(XLStream* c) { Op(c, 0x74); }

// Uses the same attribute id as XLSetSourceTxMode; only the operator differs, 0x78 here and 0x7C
// there.
void XLSetPaintTxMode(XLStream* c, BYTE mode) {
  UByteAttr(c, mode, 0x2D);
  Op(c, 0x78);
}

void XLSetPenSourceNull(XLStream* c) {
  UByteAttr(c, 0, 0x05);
  Op(c, 0x79);
}

void XLSetROP(XLStream* c, BYTE rop3) {
  UByteAttr(c, rop3, 0x2C);
  Op(c, 0x7B);
}

void XLSetSourceTxMode(XLStream* c, BYTE mode) {
  UByteAttr(c, mode, 0x2D);
  Op(c, 0x7C);
}

void XLSetCharBoldValue(XLStream* c, FLOAT value) {
  XLWriteReal32(c, value);
  Attr(c, 0xB1);
  Op(c, 0x7D);
}

void XLSetClipMode(XLStream* c, BYTE mode) {
  UByteAttr(c, mode, 0x54);
  Op(c, 0x7F);
}

void XLCloseSubPath(XLStream* c) { Op(c, 0x84); }
void XLNewPath(XLStream* c) { Op(c, 0x85); }
void XLPaintPath(XLStream* c) { Op(c, 0x86); }

void XLBezierPath(XLStream* c, WORD points, BYTE pointType) {
  UInt16Attr(c, points, 0x4D);
  UByteAttr(c, pointType, 0x50);
  Op(c, 0x93);
}

void XLLinePath(XLStream* c, WORD points, BYTE pointType) {
  UInt16Attr(c, points, 0x4D);
  UByteAttr(c, pointType, 0x50);
  Op(c, 0x9B);
}

void XLRectanglePath(XLStream* c, SHORT left, SHORT top, SHORT right, SHORT bottom) {
  XLWriteSInt16Box(c, left, top, right, bottom);
  Attr(c, 0x42);
  Op(c, 0xA1);
}

void XLText(XLStream* c, const BYTE* text, DWORD length, const SHORT* xSpacing, DWORD count) {
  XLWriteUByteArray(c, text, length);
  Attr(c, 0xAB);
  // One value outside 0 to 255 moves the whole array to 16 bits. Spacings 10 and 255 are written
  // C8 C1 02 00 0A FF, whereas 10 and -1 become CB C1 02 00 0A 00 FF FF.
  bool fitsInBytes = true;
  for (DWORD i = 0; xSpacing != nullptr && i < count; ++i) {
    if (xSpacing[i] < 0 || xSpacing[i] > 255) {
      fitsInBytes = false;
      break;
    }
  }
  // Without spacings an empty byte array is still written, so the attribute id below has a value
  // in front of it.
  if (xSpacing == nullptr) count = 0;
  if (fitsInBytes)
    XLWriteUByteArrayFrom16(c, xSpacing, count);
  else
    XLWriteSInt16Array(c, xSpacing, count);
  Attr(c, 0xAF);
  Op(c, 0xA8);
}

// Unlike XLText, both spacing arrays are written as 16-bit values whatever their range. The
// operator is the same one, with the y spacings as an extra attribute.
void XLTextXY(XLStream* c, const BYTE* text, DWORD length, const SHORT* xSpacing, DWORD xCount,
              const SHORT* ySpacing, DWORD yCount) {
  XLWriteUByteArray(c, text, length);
  Attr(c, 0xAB);
  XLWriteSInt16Array(c, xSpacing, xCount);
  Attr(c, 0xAF);
  XLWriteSInt16Array(c, ySpacing, yCount);
  Attr(c, 0xB0);
  Op(c, 0xA8);
}

namespace {
// Writes no operator, so that XLBeginRastPattern can add its own two attributes before the
// operator closes the list.
void ImageHeader(XLStream* c, BYTE mapping, BYTE depth, WORD width, WORD height, WORD destWidth,
                 WORD destHeight) {
  UByteAttr(c, mapping, 0x64);
  UByteAttr(c, depth, 0x62);
  UInt16Attr(c, width, 0x6C);
  UInt16Attr(c, height, 0x6B);
  XLWriteUInt16XY(c, destWidth, destHeight);
  Attr(c, 0x67);
}

// Images and raster patterns describe a block with the same three attributes, so the operator is
// passed in. The block's data is not written here; the caller sends it next.
void ReadBlock(XLStream* c, WORD startLine, WORD blockHeight, BYTE compression, UINT op) {
  UInt16Attr(c, startLine, 0x6D);
  UInt16Attr(c, blockHeight, 0x63);
  UByteAttr(c, compression, 0x65);
  Op(c, op);
}
}  // namespace

void XLBeginImage(XLStream* c, BYTE mapping, BYTE depth, WORD width, WORD height, WORD destWidth,
                  WORD destHeight) {
  ImageHeader(c, mapping, depth, width, height, destWidth, destHeight);
  Op(c, 0xB0);
}

void XLReadImage(XLStream* c, WORD startLine, WORD blockHeight, BYTE compression) {
  ReadBlock(c, startLine, blockHeight, compression, 0xB1);
}

void XLEndImage(XLStream* c) { Op(c, 0xB2); }

void XLBeginRastPattern(XLStream* c, BYTE mapping, BYTE depth, WORD width, WORD height,
                        WORD destWidth, WORD destHeight, SHORT id, BYTE persistence) {
  ImageHeader(c, mapping, depth, width, height, destWidth, destHeight);
  XLWriteSInt16(c, id);
  Attr(c, 0x69);
  UByteAttr(c, persistence, 0x68);
  Op(c, 0xB3);
}

void XLReadRastPattern(XLStream* c, WORD startLine, WORD blockHeight, BYTE compression) {
  ReadBlock(c, startLine, blockHeight, compression, 0xB4);
}

void XLEndRastPattern(XLStream* c) { Op(c, 0xB5); }

void XLPassThrough(XLStream* c, const BYTE* bytes, DWORD length) {
  // The operator comes first and the data after it, with a 32-bit length: 10 bytes give BF, FA 0A
  // 00 00 00, then the bytes. As no operator follows, the tail of the data stays buffered until a
  // later flush or the close.
  Op(c, 0xBF);
  XLWriteData(c, bytes, length);
}

XLStream* XLSpoolStreamCreate(PDEVOBJ pdevobj) {
  XLStream* stream = XLStreamCreate(XLDefaultBufferSize(), XLFlushToSpool, nullptr);
  // Set after creation, which is early enough because creating a stream never calls the callback.
  // It must be set before the first write, since XLFlushToSpool finds its device here. The caller
  // ends the stream with XLStreamClose.
  if (stream != nullptr) stream->user = pdevobj;
  return stream;
}
