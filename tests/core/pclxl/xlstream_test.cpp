/*
 * Checks the PCL XL writer byte by byte. Calls go into a stream opened on a fake spooler, and the
 * captured writes are compared as hex text or decoded back into operators with attributes. Bytes
 * collect in the stream's buffer and go out when the buffer is full, after an operator, or at
 * XLStreamClose, which also returns the stream's byte total. The first error sticks in the stream
 * and later writes do nothing, so a test reads the error before closing. Expected bytes are
 * little-endian, with the value first, then its attribute and last the operator.
 */
#include "core/pclxl/xlstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/unidrv/spoolsink.h"
#include "tests/support/pclxlreader.h"
#include "tests/support/spoolstream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A device object whose spool writes land in a sink, and a stream on it.
using XLStreamTest = SpoolStreamTest;

// The bytes are the 16-bit tag C1 with value 1 as 01 00, the attribute tag F8 with id 31, and
// operator 44: 3 + 2 + 1 = 6.
TEST_F(XLStreamTest, EndPageIsSixBytesInOneWrite) {
  XLStream* s = Open();
  XLEndPage(s, 1);
  ASSERT_EQ(sink_.WriteCount(), 1u);
  EXPECT_EQ(pclxl::Hex(sink_.Writes()[0]), "C1 01 00 F8 31 44");
  EXPECT_EQ(XLStreamClose(s), 6u);
  EXPECT_EQ(sink_.WriteCount(), 1u);  // nothing buffered: no closing write
}

TEST_F(XLStreamTest, DataLengthForms) {
  // A length up to 255 takes the tag FB and one byte; from 256 on it takes FA and four bytes, low
  // byte first. The 32-bit writer uses the long form even for 5.
  struct Case {
    DWORD length;
    const char* hex;
    bool fixed;
  } cases[] = {
      {0, "FB 00", false},
      {255, "FB FF", false},
      {256, "FA 00 01 00 00", false},
      {0x01020304, "FA 04 03 02 01", false},
      {5, "FA 05 00 00 00", true},
  };
  for (const Case& c : cases) {
    sink_.Clear();
    XLStream* s = Open();
    if (c.fixed)
      XLWriteDataLength32(s, c.length);
    else
      XLWriteDataLength(s, c.length);
    XLStreamClose(s);
    EXPECT_EQ(pclxl::Hex(sink_.Bytes()), c.hex) << c.length;
  }
}

// Spacing goes out as a byte array, tag C8, when every value lies in 0 to 255, and otherwise as a
// signed 16-bit array, tag CB. One value decides for the whole array: 300 is 0x012C, so 20 is
// widened to 14 00 as well, and -1 becomes FF FF.
TEST_F(XLStreamTest, TextSpacingTakesTheNarrowestArray) {
  const BYTE text[2] = {'A', 'B'};
  struct Case {
    SHORT spacing[2];
    const char* spacingHex;
  } cases[] = {
      {{20, 300}, "CB C1 02 00 14 00 2C 01"},
      {{20, 30}, "C8 C1 02 00 14 1E"},
      {{0, 255}, "C8 C1 02 00 00 FF"},
      {{-1, 10}, "CB C1 02 00 FF FF 0A 00"},
  };
  for (const Case& c : cases) {
    sink_.Clear();
    XLStream* s = Open();
    XLText(s, text, 2, c.spacing, 2);
    XLStreamClose(s);
    // The text array with attribute AB comes first, then the spacing with attribute AF, then
    // operator A8. An array is its tag, a 16-bit count with its own tag C1, and the elements.
    const std::string expected =
        std::string("C8 C1 02 00 41 42 F8 AB ") + c.spacingHex + " F8 AF A8";
    EXPECT_EQ(pclxl::Hex(sink_.Bytes()), expected);
  }
}

TEST_F(XLStreamTest, TextWithoutSpacingWritesAnEmptyArray) {
  const BYTE text[1] = {'Z'};
  XLStream* s = Open();
  XLText(s, text, 1, nullptr, 0);
  XLStreamClose(s);
  // The spacing attribute is still present, with a count of zero (C8 C1 00 00), so the operator
  // has the same attributes with or without spacing.
  EXPECT_EQ(pclxl::Hex(sink_.Bytes()), "C8 C1 01 00 5A F8 AB C8 C1 00 00 F8 AF A8");
}

TEST_F(XLStreamTest, InvalidOperatorSilencesTheContext) {
  XLStream* s = Open();
  XLWriteUByte(s, 7);  // buffered, not yet flushed
  XLWriteOperator(s, 0x45);
  EXPECT_EQ(s->error, XL_ERROR_BAD_OPERATOR);
  EXPECT_EQ(s->errorCount, 1);
  // This would add six bytes and flush if the stream still accepted writes; the total of 2 below
  // shows that it adds nothing.
  XLEndPage(s, 1);
  EXPECT_EQ(s->errorCount, 1);  // later writes return at once
  EXPECT_EQ(sink_.WriteCount(), 0u);
  EXPECT_EQ(XLStreamClose(s), 2u);
  // The closing flush still sends what was buffered before the error.
  ASSERT_EQ(sink_.WriteCount(), 1u);
  EXPECT_EQ(pclxl::Hex(sink_.Bytes()), "C0 07");
}

TEST_F(XLStreamTest, InvalidAttributeRecordsMinusThree) {
  XLStream* s = Open();
  XLWriteAttribute(s, 0x0A);
  EXPECT_EQ(s->error, XL_ERROR_BAD_ATTRIBUTE);
  XLStreamClose(s);
  // Not even the attribute tag F8 arrives, so the id is checked before anything is buffered.
  EXPECT_TRUE(sink_.Bytes().empty());
}

TEST_F(XLStreamTest, FailedSpoolWriteRecordsMinusSevenAndDropsTheRest) {
  // The failure is used up by the first flush, which the operator of the first XLEndPage causes.
  // The second page would be delivered if the stream did not stay silent after an error.
  sink_.FailNextWrites(1);
  XLStream* s = Open();
  XLEndPage(s, 1);
  EXPECT_EQ(s->error, XL_ERROR_SPOOL_WRITE);
  EXPECT_EQ(s->errorCount, 1);
  XLEndPage(s, 2);
  EXPECT_EQ(s->total, 6u);
  // The total counts bytes that a failed flush did not deliver.
  EXPECT_EQ(XLStreamClose(s), 6u);
}

TEST_F(XLStreamTest, LargeArrayReachesTheSpoolWhole) {
  std::vector<BYTE> payload(5000);
  // Neighbouring bytes differ, so a byte lost or doubled where the buffer is split shows up in the
  // comparison with the decoded array.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<BYTE>(i * 7);
  XLStream* s = Open();
  XLWriteUByteArray(s, payload.data(), 5000);
  XLWriteAttribute(s, 0xAB);
  XLWriteOperator(s, 0xA8);
  XLStreamClose(s);
  // One overflow flush of a full buffer and the operator's own flush.
  ASSERT_EQ(sink_.WriteCount(), 2u);
  EXPECT_EQ(sink_.Writes()[0].size(), 4096u);
  // Array header 4, elements 5000, attribute 2 and operator 1 make 5007 bytes. The first write
  // took 4096 of them, which leaves 911.
  EXPECT_EQ(sink_.Writes()[1].size(), 4u + 5000u + 2u + 1u - 4096u);
  pclxl::Job job = Decode();
  ASSERT_EQ(job.ops.size(), 1u);
  EXPECT_EQ(job.ops[0].Find(0xAB)->value.Bytes(), payload);
}

// The element count is a 16-bit field, so 65535 is the largest array. A longer one is refused as a
// whole, before its header is written, and the total stays 0.
TEST_F(XLStreamTest, ArrayOverSixtyFiveThousandElementsIsRefused) {
  std::vector<BYTE> payload(65536, 1);
  XLStream* s = Open();
  XLWriteUByteArray(s, payload.data(), 65536);
  EXPECT_EQ(s->error, XL_ERROR_BAD_ATTRIBUTE);
  EXPECT_EQ(XLStreamClose(s), 0u);
  EXPECT_TRUE(sink_.Bytes().empty());

  sink_.Clear();
  s = Open();
  XLWriteUByteArray(s, payload.data(), 65535);
  EXPECT_EQ(s->error, 0);
  EXPECT_EQ(XLStreamClose(s), 4u + 65535u);
}

// A capacity of zero, a missing flush function and a capacity above the maximum each give null. A
// null third argument is accepted, as the last call shows.
TEST_F(XLStreamTest, CreateRefusesBadArguments) {
  EXPECT_EQ(XLStreamCreate(0, XLFlushToSpool, nullptr), nullptr);
  EXPECT_EQ(XLStreamCreate(4096, nullptr, nullptr), nullptr);
  EXPECT_EQ(XLStreamCreate(kXLMaxCapacity + 1, XLFlushToSpool, nullptr), nullptr);
  XLStream* s = XLStreamCreate(16, XLFlushToSpool, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->fill, 0u);
  EXPECT_EQ(s->total, 0u);
  EXPECT_EQ(s->capacity, 16u);
  XLStreamClose(s);
}

TEST_F(XLStreamTest, SmallBufferSplitsPiecesButKeepsTheBytes) {
  // The same items through a 5-byte buffer and a 4,096-byte buffer give the
  // same stream.
  auto writeAll = [](XLStream* s) {
    XLBeginSession(s, 600, 600, 0, 0);
    XLSetCursor(s, -5, 10);
    const SHORT sp[3] = {1, 2, 3};
    const SHORT ys[3] = {-1, 0, 1};
    const BYTE t[3] = {'x', 'y', 'z'};
    XLTextXY(s, t, 3, sp, 3, ys, 3);
    XLEndPage(s, 3);
  };
  XLStream* big = Open();
  writeAll(big);
  XLStreamClose(big);
  const Bytes expected = sink_.Bytes();
  sink_.Clear();
  // Five bytes still hold the largest single piece written here, so values are spread over several
  // writes but no piece is refused.
  XLStream* small = Open(5);
  writeAll(small);
  XLStreamClose(small);
  EXPECT_EQ(sink_.Bytes(), expected);
  // No write may exceed the buffer's capacity, so a flush sends at most what was buffered.
  for (const auto& w : sink_.Writes()) EXPECT_LE(w.size(), 5u);
}

// These operators take no attributes, so each is a single byte, and three separate writes show
// that an operator does not wait for the next one.
TEST_F(XLStreamTest, EveryOperatorFlushes) {
  XLStream* s = Open();
  XLPushGS(s);
  XLSetPageDefaultCTM(s);
  XLPopGS(s);
  XLStreamClose(s);
  ASSERT_EQ(sink_.WriteCount(), 3u);
  EXPECT_EQ(pclxl::Hex(sink_.Writes()[0]), "61");
  EXPECT_EQ(pclxl::Hex(sink_.Writes()[1]), "74");
  EXPECT_EQ(pclxl::Hex(sink_.Writes()[2]), "60");
}

// The order of these calls is the contract: the expected table and the indices in the spot checks
// follow it line by line. A new writer call in the middle shifts each later index.
TEST_F(XLStreamTest, OperatorWritersEncodeTheirAttributesInOrder) {
  const BYTE name[4] = {'F', 'O', 'N', 'T'};
  const BYTE palette[6] = {0, 0, 0, 255, 255, 255};
  const BYTE pass[3] = {9, 8, 7};
  XLStream* s = Open();
  XLBeginSession(s, 600, 600, 0, 2);
  XLOpenDataSource(s, 0, 1);
  XLBeginFontHeader(s, name, 4, 0);
  XLReadFontHeader(s, 88);
  XLEndFontHeader(s);
  XLBeginChar(s, name, 4);
  // 100000 does not fit in 16 bits, so the size has to come out with the 32-bit tag C2, which a
  // spot check below confirms.
  XLReadChar(s, 65, 100000);
  XLEndChar(s);
  XLSetClipReplace(s, 0);
  // The three brush writers share operator 63 and are told apart by their attribute alone: 09 for
  // gray, 04 for null and 08 for a pattern.
  XLSetBrushSourceGray(s, 0.5f);
  XLSetBrushSourceNull(s);
  XLSetBrushSourcePattern(s, -3);
  XLSetCharAngle(s, 45.0f);
  XLSetCharScale(s, 1.0f, 2.0f);
  XLSetCharShear(s, 0, 1);
  XLSetClipRectangle(s, 1, 2, 3, 4, 1);
  XLSetClipToPage(s);
  XLSetColorSpace(s, 1);
  XLSetColorSpacePalette(s, 1, 0, palette, 6);
  XLSetFont(s, name, 4, 12.5f, 590);
  // This and XLSetSourceTxMode both send attribute 2D; the operators 78 and 7C tell them apart.
  XLSetPaintTxMode(s, 1);
  XLSetPenSourceNull(s);
  XLSetROP(s, 204);
  XLSetSourceTxMode(s, 0);
  XLSetCharBoldValue(s, 0.0f);
  XLSetClipMode(s, 1);
  XLCloseSubPath(s);
  XLNewPath(s);
  XLPaintPath(s);
  XLBezierPath(s, 3, 1);
  XLLinePath(s, 2, 0);
  XLRectanglePath(s, -1, -2, 30, 40);
  XLBeginImage(s, 0, 3, 100, 50, 200, 100);
  XLReadImage(s, 0, 50, 2);
  XLEndImage(s);
  XLBeginRastPattern(s, 0, 3, 8, 8, 8, 8, 5, 1);
  XLReadRastPattern(s, 0, 8, 0);
  XLEndRastPattern(s);
  XLPassThrough(s, pass, 3);
  XLStreamClose(s);

  pclxl::Job job = Decode();
  struct Expect {
    std::uint8_t op;
    // Ids in the order they are written. The comparison is on the whole list, so swapped
    // attributes fail as well as missing ones.
    std::vector<std::uint16_t> ids;
  } expected[] = {
      {0x41, {0x89, 0x86, 0x8F}},
      {0x48, {0x88, 0x82}},
      {0x4F, {0xA8, 0xA9}},
      {0x50, {0xA7}},
      {0x51, {}},
      {0x52, {0xA8}},
      {0x53, {0xA2, 0xA3}},
      {0x54, {}},
      {0x62, {0x53}},
      {0x63, {0x09}},
      {0x63, {0x04}},
      {0x63, {0x08}},
      {0x64, {0xA1}},
      {0x65, {0xA4}},
      {0x66, {0xA5}},
      {0x68, {0x42, 0x53}},
      {0x69, {}},
      {0x6A, {0x03}},
      {0x6A, {0x03, 0x02, 0x06}},
      {0x6F, {0xA8, 0xA6, 0xAA}},
      {0x78, {0x2D}},
      {0x79, {0x05}},
      {0x7B, {0x2C}},
      {0x7C, {0x2D}},
      {0x7D, {0xB1}},
      {0x7F, {0x54}},
      {0x84, {}},
      {0x85, {}},
      {0x86, {}},
      {0x93, {0x4D, 0x50}},
      {0x9B, {0x4D, 0x50}},
      {0xA1, {0x42}},
      {0xB0, {0x64, 0x62, 0x6C, 0x6B, 0x67}},
      {0xB1, {0x6D, 0x63, 0x65}},
      {0xB2, {}},
      {0xB3, {0x64, 0x62, 0x6C, 0x6B, 0x67, 0x69, 0x68}},
      {0xB4, {0x6D, 0x63, 0x65}},
      {0xB5, {}},
      {0xBF, {}},
  };
  // Stops the test here on a wrong count, because the loop and the fixed indices below would
  // otherwise read past the end.
  ASSERT_EQ(job.ops.size(), std::size(expected));
  for (size_t i = 0; i < job.ops.size(); ++i) {
    EXPECT_EQ(job.ops[i].code, expected[i].op) << i;
    EXPECT_EQ(job.ops[i].AttributeIds(), expected[i].ids) << i;
  }
  // Spot checks of value types and values.
  const auto& session = job.ops[0];
  EXPECT_EQ(session.Find(0x89)->value.tag, 0xD1);
  EXPECT_EQ(session.Find(0x89)->value.Int(1), 600);
  EXPECT_EQ(session.Find(0x8F)->value.Int(), 2);
  EXPECT_EQ(job.ops[6].Find(0xA3)->value.tag, 0xC2);
  EXPECT_EQ(job.ops[6].Find(0xA3)->value.Int(), 100000);
  // 0.5 and 12.5 have exact binary forms, so the 32-bit float can be compared for equality.
  EXPECT_EQ(job.ops[9].Find(0x09)->value.Get(), 0.5);
  EXPECT_EQ(job.ops[11].Find(0x08)->value.Int(), -3);
  // Tag E3 is a box of signed 16-bit values, used although all the coordinates given are positive.
  EXPECT_EQ(job.ops[15].Find(0x42)->value.tag, 0xE3);
  EXPECT_EQ(job.ops[19].Find(0xA6)->value.Get(), 12.5);
  EXPECT_EQ(job.ops[19].Find(0xAA)->value.Int(), 590);
  EXPECT_EQ(job.ops[31].Find(0x42)->value.Int(0), -1);
  EXPECT_EQ(job.ops[32].Find(0x67)->value.Int(0), 200);
  // The pass-through bytes travel as data after the last operator, not as an attribute, so that
  // operator's id list is empty.
  EXPECT_EQ(job.ops.back().AllData(), (Bytes{9, 8, 7}));
}

TEST_F(XLStreamTest, ImageDataBlockFollowsReadImage) {
  const BYTE rows[4] = {1, 2, 3, 4};
  XLStream* s = Open();
  XLReadImage(s, 0, 1, 0);
  // The length covers the four row bytes. The raw 16-bit value that follows is outside it and goes
  // out untagged, low byte first, as 42 41.
  XLWriteDataLength(s, 4);
  XLWriteRawBytes(s, rows, 4);
  XLWriteRawUInt16(s, 0x4142);  // raw: no tag
  XLStreamClose(s);
  const Bytes all = sink_.Bytes();
  // Guards the step back of eight bytes from the end: tag, length, four row bytes and two raw
  // bytes.
  ASSERT_GE(all.size(), 8u);
  EXPECT_EQ(pclxl::Hex(Bytes(all.end() - 8, all.end())), "FB 04 01 02 03 04 42 41");
}

TEST(XLStreamTables, ValidCodesMatchTheirRanges) {
  unsigned operators = 0, attributes = 0;
  // Going past 255 checks that larger codes are rejected instead of being cut to a byte; 0x141 cut
  // that way would pass as the valid operator 0x41.
  for (UINT c = 0; c < 300; ++c) {
    operators += XLIsValidOperator(c) ? 1 : 0;
    attributes += XLIsValidAttribute(c) ? 1 : 0;
  }
  // The totals catch a code wrongly added or dropped that the sample lists below do not name.
  EXPECT_EQ(operators, 92u);
  EXPECT_EQ(attributes, 127u);
  for (UINT c : {0x41u, 0x44u, 0x46u, 0x4Bu, 0x4Fu, 0x58u, 0x5Bu, 0x81u, 0x84u, 0x86u, 0x91u,
                 0x99u, 0x9Bu, 0x9Du, 0xA3u, 0xA8u, 0xAAu, 0xB0u, 0xB6u, 0xB8u, 0xB9u, 0xBFu})
    EXPECT_TRUE(XLIsValidOperator(c)) << c;
  for (UINT c : {0u,    0x40u, 0x45u, 0x4Cu, 0x4Eu, 0x59u, 0x5Au, 0x82u, 0x83u, 0x87u, 0x90u,
                 0x9Au, 0x9Cu, 0xA4u, 0xA7u, 0xABu, 0xAFu, 0xB7u, 0xBAu, 0xBEu, 0xC0u, 0x141u})
    EXPECT_FALSE(XLIsValidOperator(c)) << c;
  for (UINT c :
       {0x01u, 0x09u, 0x0Bu, 0x0Fu, 0x11u, 0x15u, 0x1Du, 0x2Du, 0x2Fu, 0x36u, 0x41u, 0x54u, 0x61u,
        0x69u, 0x6Bu, 0x6Fu, 0x73u, 0x78u, 0x81u, 0x82u, 0x86u, 0x88u, 0x8Du, 0x8Fu, 0x91u, 0xB1u})
    EXPECT_TRUE(XLIsValidAttribute(c)) << c;
  for (UINT c : {0u,    0x0Au, 0x10u, 0x16u, 0x1Cu, 0x2Eu, 0x37u, 0x40u, 0x55u, 0x60u, 0x6Au,
                 0x70u, 0x72u, 0x79u, 0x80u, 0x83u, 0x85u, 0x87u, 0x8Eu, 0x90u, 0xB2u, 0x100u})
    EXPECT_FALSE(XLIsValidAttribute(c)) << c;
}

TEST(XLStreamSpool, WriteSpoolBufWithoutProcTableAnswersZero) {
  DEVOBJ devobj{};
  // Neither a null device object nor an empty one can spool; both answer 0 bytes written.
  const BYTE b[1] = {1};
  EXPECT_EQ(WriteSpoolBuf(nullptr, b, 1), 0u);
  EXPECT_EQ(WriteSpoolBuf(&devobj, b, 1), 0u);
  // A stream on a device object that cannot spool records the failed write.
  XLStream* s = XLStreamCreate(64, XLFlushToSpool, nullptr);
  // The flush function takes the device object from this field. The 0 it gets back is less than
  // the six bytes of the page end, so it is recorded as a failed write. The device object must
  // outlive the stream.
  s->user = &devobj;
  XLEndPage(s, 1);
  EXPECT_EQ(s->error, XL_ERROR_SPOOL_WRITE);
  XLStreamClose(s);
}

}  // namespace

// A buffer smaller than a value piece cannot carry the value: the piece
// records an error instead of vanishing, and the context stays silent.
TEST_F(XLStreamTest, PieceLargerThanTheBufferIsAnError) {
  XLStream* s = Open(3);
  ASSERT_NE(s, nullptr);
  XLWriteUInt16(s, 0x0102);  // tag and two bytes fit
  EXPECT_EQ(s->error, 0);
  XLWriteUInt32(s, 0x01020304);  // the four value bytes never fit
  EXPECT_EQ(s->error, XL_ERROR_PIECE_TOO_LARGE);
  EXPECT_EQ(s->errorCount, 1u);
  // Remembered after the error to show that the later writes leave the total alone; the tag C2
  // ahead of the missing value has already been counted.
  const DWORD totalAtError = s->total;
  XLWriteUByte(s, 7);
  XLWriteAttribute(s, 0x2D);
  EXPECT_EQ(s->total, totalAtError);
  EXPECT_EQ(s->errorCount, 1u);
  XLStreamClose(s);
  // C1 02 01 is the complete first value. C2 is the tag of the second, buffered as a piece of its
  // own before its four bytes were refused, and the closing flush sends it.
  EXPECT_EQ(pclxl::Hex(sink_.Bytes()), "C1 02 01 C2");
}

TEST_F(XLStreamTest, SixteenBitElementInAOneByteBufferIsAnError) {
  XLStream* s = Open(1);
  ASSERT_NE(s, nullptr);
  const SHORT values[2] = {1, 2};
  XLWriteSInt16Array(s, values, 2);  // the header's count is already two bytes
  EXPECT_EQ(s->error, XL_ERROR_PIECE_TOO_LARGE);
  XLStreamClose(s);

  // Two bytes are enough for a whole 16-bit array, since tags, the count and the elements are
  // written as separate pieces of at most two bytes. A 32-bit float needs four and is refused.
  s = Open(2);
  ASSERT_NE(s, nullptr);
  XLWriteRawUInt16(s, 0x0A0B);
  XLWriteSInt16Array(s, values, 2);
  EXPECT_EQ(s->error, 0);
  XLWriteReal32(s, 1.0f);
  EXPECT_EQ(s->error, XL_ERROR_PIECE_TOO_LARGE);
  XLStreamClose(s);
}
