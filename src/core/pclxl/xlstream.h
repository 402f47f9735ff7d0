// PCL XL stream writer: encodes operators, attribute ids and typed values in
// the binary little-endian binding, collects them in a buffer and hands the
// buffer to a flush callback after every operator and whenever a piece does
// not fit.  Once an error is recorded the context ignores every later write
// until it is closed.
#pragma once

#include "platform/base/windef.h"
#include "platform/unidrv/printoem.h"

struct XLStream;

// Called with the buffered bytes; answers a positive count on success.
using XLFlushCallback = LONG (*)(XLStream* context, void* callbackContext, const BYTE* buffer,
                                 DWORD fill);

struct XLStream {
  BYTE* buffer;
  DWORD capacity;
  DWORD fill;
  DWORD total;  // every byte placed in the buffer since creation
  SHORT error;  // 0 while healthy
  WORD errorCount;
  PDEVOBJ user;  // the device object that XLFlushToSpool writes to
  XLFlushCallback flush;
  void* callbackContext;
};

// Error codes recorded in XLStream::error.
constexpr SHORT XL_ERROR_BAD_OPERATOR = -2;
constexpr SHORT XL_ERROR_BAD_ATTRIBUTE = -3;
constexpr SHORT XL_ERROR_NO_MEMORY = -4;
constexpr SHORT XL_ERROR_ZERO_CAPACITY = -5;
// A value piece larger than the whole buffer: it can never be written.
constexpr SHORT XL_ERROR_PIECE_TOO_LARGE = -6;
constexpr SHORT XL_ERROR_SPOOL_WRITE = -7;
constexpr SHORT XL_ERROR_NO_CALLBACK = -8;

constexpr DWORD kXLMaxCapacity = 0x7FFDEF00;
constexpr DWORD kXLMaxArrayCount = 0xFFFF;

// Unidrv's DrvWriteSpoolBuf of the device object: the one way in which the
// plug-in's own bytes reach the spool.  Answers 0 when there is no table.
DWORD WriteSpoolBuf(PDEVOBJ pdevobj, const void* bytes, DWORD count);

DWORD XLDefaultBufferSize();
XLStream* XLStreamCreate(DWORD capacity, XLFlushCallback flush, void* callbackContext);
// A stream of the default size that flushes to the device's spool
// (XLFlushToSpool); NULL when it cannot be had.
XLStream* XLSpoolStreamCreate(PDEVOBJ pdevobj);
void XLStreamFlush(XLStream* context);
DWORD XLStreamClose(XLStream* context);
LONG XLFlushToSpool(XLStream* context, void* callbackContext, const BYTE* buffer, DWORD fill);

// Validity of operator and attribute codes.
bool XLIsValidOperator(UINT op);
bool XLIsValidAttribute(UINT id);

// Primitive writers.
void XLWriteOperator(XLStream* context, UINT op);
void XLWriteAttribute(XLStream* context, UINT id);
void XLWriteUByte(XLStream* context, BYTE value);
void XLWriteUInt16(XLStream* context, WORD value);
void XLWriteSInt16(XLStream* context, SHORT value);
void XLWriteUInt32(XLStream* context, DWORD value);
void XLWriteReal32(XLStream* context, FLOAT value);
void XLWriteUInt16XY(XLStream* context, WORD x, WORD y);
void XLWriteSInt16XY(XLStream* context, SHORT x, SHORT y);
void XLWriteReal32XY(XLStream* context, FLOAT x, FLOAT y);
void XLWriteSInt16Box(XLStream* context, SHORT x1, SHORT y1, SHORT x2, SHORT y2);
void XLWriteUByteArray(XLStream* context, const BYTE* bytes, DWORD count);
void XLWriteUByteArrayFrom16(XLStream* context, const SHORT* values, DWORD count);
void XLWriteSInt16Array(XLStream* context, const SHORT* values, DWORD count);
void XLWriteDataLength(XLStream* context, DWORD length);
void XLWriteDataLength32(XLStream* context, DWORD length);
void XLWriteData(XLStream* context, const BYTE* bytes, DWORD length);
void XLWriteRawBytes(XLStream* context, const BYTE* bytes, DWORD length);
void XLWriteRawUInt16(XLStream* context, WORD value);

// Operator writers: attributes in order, each value followed by its id,
// then the operator.
void XLBeginSession(XLStream* context, WORD unitsX, WORD unitsY, BYTE measure, BYTE errorReport);
void XLOpenDataSource(XLStream* context, BYTE sourceType, BYTE dataOrg);
void XLEndPage(XLStream* context, WORD copies);
void XLBeginFontHeader(XLStream* context, const BYTE* name, DWORD length, BYTE format);
void XLReadFontHeader(XLStream* context, WORD length);
void XLEndFontHeader(XLStream* context);
void XLBeginChar(XLStream* context, const BYTE* name, DWORD length);
void XLReadChar(XLStream* context, WORD code, DWORD size);
void XLEndChar(XLStream* context);
void XLPopGS(XLStream* context);
void XLPushGS(XLStream* context);
void XLSetClipReplace(XLStream* context, BYTE region);
void XLSetBrushSourceGray(XLStream* context, FLOAT level);
void XLSetBrushSourceNull(XLStream* context);
void XLSetBrushSourcePattern(XLStream* context, SHORT id);
void XLSetCharAngle(XLStream* context, FLOAT angle);
void XLSetCharScale(XLStream* context, FLOAT x, FLOAT y);
void XLSetCharShear(XLStream* context, SHORT x, SHORT y);
void XLSetClipRectangle(XLStream* context, SHORT left, SHORT top, SHORT right, SHORT bottom,
                        BYTE region);
void XLSetClipToPage(XLStream* context);
void XLSetColorSpace(XLStream* context, BYTE space);
void XLSetColorSpacePalette(XLStream* context, BYTE space, BYTE depth, const BYTE* palette,
                            DWORD length);
void XLSetCursor(XLStream* context, SHORT x, SHORT y);
void XLSetFont(XLStream* context, const BYTE* name, DWORD length, FLOAT size, WORD symbolSet);
void XLSetPageDefaultCTM(XLStream* context);
void XLSetPaintTxMode(XLStream* context, BYTE mode);
void XLSetPenSourceNull(XLStream* context);
void XLSetROP(XLStream* context, BYTE rop3);
void XLSetSourceTxMode(XLStream* context, BYTE mode);
void XLSetCharBoldValue(XLStream* context, FLOAT value);
void XLSetClipMode(XLStream* context, BYTE mode);
void XLCloseSubPath(XLStream* context);
void XLNewPath(XLStream* context);
void XLPaintPath(XLStream* context);
void XLBezierPath(XLStream* context, WORD points, BYTE pointType);
void XLLinePath(XLStream* context, WORD points, BYTE pointType);
void XLRectanglePath(XLStream* context, SHORT left, SHORT top, SHORT right, SHORT bottom);
void XLText(XLStream* context, const BYTE* text, DWORD length, const SHORT* xSpacing, DWORD count);
void XLTextXY(XLStream* context, const BYTE* text, DWORD length, const SHORT* xSpacing,
              DWORD xCount, const SHORT* ySpacing, DWORD yCount);
void XLBeginImage(XLStream* context, BYTE mapping, BYTE depth, WORD width, WORD height,
                  WORD destWidth, WORD destHeight);
void XLReadImage(XLStream* context, WORD startLine, WORD blockHeight, BYTE compression);
void XLEndImage(XLStream* context);
void XLBeginRastPattern(XLStream* context, BYTE mapping, BYTE depth, WORD width, WORD height,
                        WORD destWidth, WORD destHeight, SHORT id, BYTE persistence);
void XLReadRastPattern(XLStream* context, WORD startLine, WORD blockHeight, BYTE compression);
void XLEndRastPattern(XLStream* context);
void XLPassThrough(XLStream* context, const BYTE* bytes, DWORD length);
