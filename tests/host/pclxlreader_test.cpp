#include "host/pclxlreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(PclXlReader, DecodesOperatorsAttributesAndData) {
  const Bytes stream = {0xC1, 0x01, 0x00, 0xF8, 0x31, 0x44,                      // EndPage
                        0xC0, 0x02, 0xF8, 0x65, 0xB1, 0xFB, 0x03, 1,    2,   3,  // ReadImage + data
                        0xC8, 0xC1, 0x02, 0x00, 'h',  'i',  0xF8, 0xAB, 0xA8};   // Text
  auto r = pclxl::ReadStream(stream);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.job.ops.size(), 3u);
  EXPECT_EQ(r.job.OpCodes(), (Bytes{0x44, 0xB1, 0xA8}));
  EXPECT_EQ(r.job.ops[0].Find(0x31)->value.Int(), 1);
  EXPECT_EQ(r.job.ops[1].AllData(), (Bytes{1, 2, 3}));
  EXPECT_EQ(r.job.ops[2].Find(0xAB)->value.Text(), "hi");
}

TEST(PclXlReader, RejectsMalformedStreams) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"unknown tag", {0xC6, 0x00}},
      {"truncated value", {0xC2, 0x01, 0x02}},
      {"truncated array", {0xC8, 0xC1, 0x05, 0x00, 1, 2}},
      {"data longer than stream", {0x44, 0xFA, 0x10, 0x00, 0x00, 0x00, 1}},
      {"attribute without value", {0xF8, 0x31, 0x44}},
      {"value without attribute", {0xC0, 0x01, 0x44}},
      {"dangling attribute", {0xC0, 0x01, 0xF8, 0x31}},
      {"data before any operator", {0xFB, 0x01, 0x00}},
      {"truncated attribute id", {0xC0, 0x01, 0xF8}},
  };
  for (const Case& c : cases) {
    auto r = pclxl::ReadStream(c.bytes);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_FALSE(r.error.empty()) << c.what;
  }
}

// One attribute (id 0x31) of an EndPage, read back.
pclxl::Value ReadValue(const Bytes& value) {
  Bytes stream = value;
  stream.insert(stream.end(), {0xF8, 0x31, 0x44});
  auto r = pclxl::ReadStream(stream);
  EXPECT_TRUE(r.ok) << r.error;
  if (!r.ok || r.job.ops.empty() || r.job.ops[0].attributes.empty()) return {};
  return r.job.ops[0].attributes[0].value;
}
Bytes Real32(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return {0xC5, std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16),
          std::uint8_t(bits >> 24)};
}

TEST(PclXlReader, IntegersOfRealsWithinTheRangeOnly) {
  const float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    Bytes value;
    std::optional<std::int64_t> expected;  // nullopt: refused
  } cases[] = {
      {"uint32", {0xC2, 0xFF, 0xFF, 0xFF, 0xFF}, 4294967295},
      {"sint16", {0xC3, 0x00, 0x80}, -32768},
      {"real32 cut towards zero", Real32(-2.75f), -2},
      {"real32 of 2^60", Real32(1152921504606846976.0f), 1152921504606846976},
      {"real32 of -2^63", Real32(-9223372036854775808.0f),
       std::numeric_limits<std::int64_t>::min()},
      {"real32 of 2^63", Real32(9223372036854775808.0f), std::nullopt},
      {"real32 of 1e30", Real32(1e30f), std::nullopt},
      {"real32 of -1e30", Real32(-1e30f), std::nullopt},
      {"real32 infinity", Real32(kInf), std::nullopt},
      {"real32 -infinity", Real32(-kInf), std::nullopt},
      {"real32 NaN", Real32(std::nanf("")), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pclxl::Value v = ReadValue(c.value);
    std::string error;
    EXPECT_EQ(v.TryInt(0, &error), c.expected);
    if (c.expected) {
      EXPECT_EQ(v.Int(), *c.expected);
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_NE(error.find("real32 scalar"), std::string::npos) << error;
      EXPECT_THROW(v.Int(), pclxl::ValueError);
      EXPECT_FALSE(v.TryInt(0, nullptr).has_value());
    }
  }
  EXPECT_EQ(ReadValue({0xC0, 7}).Int(3), 0) << "past the last element";
  try {
    ReadValue(Real32(1e30f)).Int();
    ADD_FAILURE() << "no refusal";
  } catch (const pclxl::ValueError& e) {
    EXPECT_STREQ(e.what(),
                 "integer of real32 scalar element 0 (1e+30): outside the 64-bit integer range");
  }
}

TEST(PclXlReader, BytesAndTextOfUByteArraysOnly) {
  const pclxl::Value text = ReadValue({0xC8, 0xC1, 0x03, 0x00, 'Q', 'V', 0xFF});
  EXPECT_EQ(text.Bytes(), (Bytes{'Q', 'V', 0xFF}));
  EXPECT_EQ(text.Text(), "QV\xFF");
  EXPECT_EQ(ReadValue({0xC8, 0xC0, 0x00}).Text(), "") << "an empty ubyte array";

  struct Case {
    const char* what;
    Bytes value;
    const char* described;
  } refused[] = {
      {"uint16 pair as a font name",
       {0xC9, 0xC1, 0x02, 0x00, 'F', 0x01, 'G', 0x02},
       "uint16 array"},
      {"sint16 array", {0xCB, 0xC0, 0x01, 0xFF, 0xFF}, "sint16 array"},
      {"real32 array", {0xCD, 0xC0, 0x01, 0x00, 0x00, 0x80, 0x3F}, "real32 array"},
      {"ubyte scalar", {0xC0, 'A'}, "ubyte scalar"},
      {"ubyte xy pair", {0xD0, 'A', 'B'}, "ubyte xy pair"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const pclxl::Value v = ReadValue(c.value);
    std::string error;
    EXPECT_FALSE(v.TryBytes(&error).has_value());
    EXPECT_NE(error.find(c.described), std::string::npos) << error;
    EXPECT_NE(error.find("only a ubyte array"), std::string::npos) << error;
    EXPECT_THROW(v.Bytes(), pclxl::ValueError);
    EXPECT_THROW(v.Text(), pclxl::ValueError);
  }
}

TEST(PclXlReader, ReadsPjlHeaderAndTrailer) {
  std::string text =
      "\x1B%-12345X@PJL JOB NAME=\"x\"\n@PJL SET RESOLUTION=600\r\n"
      "@PJL ENTER LANGUAGE=PCLXL\n) HEADER;3;0\n";
  Bytes job = FromText(text);
  const Bytes ops = {0xC1, 0x01, 0x00, 0xF8, 0x31, 0x44};
  job.insert(job.end(), ops.begin(), ops.end());
  const Bytes tail = FromText("\x1B%-12345X@PJL EOJ\n\x1B%-12345X");
  job.insert(job.end(), tail.begin(), tail.end());

  auto r = pclxl::ReadJob(job);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.job.pjlLines.size(), 3u);
  EXPECT_EQ(r.job.pjlLines[0], "@PJL JOB NAME=\"x\"");
  EXPECT_EQ(r.job.lineEnds[1], "\r\n");
  EXPECT_EQ(r.job.streamHeader, ") HEADER;3;0");
  EXPECT_EQ(r.job.ops.size(), 1u);
  EXPECT_EQ(r.job.trailingLines, (std::vector<std::string>{"@PJL EOJ"}));
  EXPECT_EQ(r.job.uelCount, 3u);
}

TEST(PclXlReader, JobWithoutStreamHasOnlyLines) {
  auto r = pclxl::ReadJob(FromText("@PJL COMMENT A\n@PJL COMMENT B\n"));
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.job.hasStream);
  EXPECT_EQ(r.job.pjlLines.size(), 2u);
}

// Byte builders for the font operators.
Bytes Name(const std::string& n) {
  Bytes b = {0xC8, 0xC1, static_cast<std::uint8_t>(n.size()), 0x00};
  b.insert(b.end(), n.begin(), n.end());
  b.insert(b.end(), {0xF8, 0xA8});
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const Bytes kHeader =
    Cat({Name("F"),
         {0xC0, 0x00, 0xF8, 0xA9, 0x4F},                          // BeginFontHeader
         {0xC1, 0x02, 0x00, 0xF8, 0xA7, 0x50, 0xFB, 0x02, 7, 8},  // ReadFontHeader
         {0x51}});                                                // EndFontHeader
const Bytes kCharA = Cat({Name("F"),
                          {0x52},  // BeginChar
                          {0xC1, 'A', 0x00, 0xF8, 0xA2, 0xC2, 0x01, 0, 0, 0, 0xF8, 0xA3, 0x53, 0xFB,
                           0x01, 9},  // ReadChar
                          {0x54}});   // EndChar
const Bytes kSetFontF =
    Cat({Name("F"), {0xC5, 0, 0, 0x80, 0x3F, 0xF8, 0xA6, 0xC1, 1, 0, 0xF8, 0xAA, 0x6F}});
Bytes TextOf(const std::string& t) {
  Bytes b = {0xC8, 0xC1, static_cast<std::uint8_t>(t.size()), 0x00};
  b.insert(b.end(), t.begin(), t.end());
  b.insert(b.end(), {0xF8, 0xAB, 0xA8});
  return b;
}

TEST(PclXlReader, CollectsSoftFontsAndTheirTexts) {
  auto r = pclxl::ReadStream(Cat({kHeader, kCharA, kSetFontF, TextOf("AA")}));
  ASSERT_TRUE(r.ok) << r.error;
  auto fonts = pclxl::ReadFonts(r.job);
  ASSERT_TRUE(fonts.ok) << fonts.error;
  ASSERT_EQ(fonts.fonts.size(), 1u);
  EXPECT_EQ(fonts.Font("F")->Header(), (Bytes{7, 8}));
  ASSERT_EQ(fonts.fonts[0].characters.size(), 1u);
  EXPECT_EQ(fonts.fonts[0].characters[0].code, 'A');
  EXPECT_EQ(fonts.fonts[0].characters[0].data, Bytes{9});
  ASSERT_EQ(fonts.texts.size(), 1u);
  EXPECT_EQ(fonts.texts[0].codes, (Bytes{'A', 'A'}));
}

TEST(PclXlReader, RejectsTextBeforeItsCharacters) {
  const Bytes cases[] = {
      Cat({kHeader, kSetFontF, TextOf("A"), kCharA}),  // defined too late
      Cat({kHeader, kCharA, kSetFontF, TextOf("B")}),  // never defined
      Cat({kCharA}),                                   // characters without a header
      Cat({kHeader, Name("F"), {0x52}}),               // BeginChar not closed
  };
  for (const Bytes& bytes : cases) {
    auto r = pclxl::ReadStream(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(pclxl::ReadFonts(r.job).ok);
  }
}

TEST(PclXlReader, FontValuesOfTheWrongTypeFailTheFontRead) {
  // FontName as a uint16 pair instead of a ubyte array.
  const Bytes wideName = {0xC9, 0xC1, 0x01, 0x00, 'F', 0x01, 0xF8, 0xA8};
  const Bytes charWith = [] {
    Bytes b = Name("F");
    b.insert(b.end(), {0x52});
    return b;
  }();
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"font name of uint16", Cat({wideName, {0xC0, 0x00, 0xF8, 0xA9, 0x4F}}),
       "FontName: bytes of a uint16 array"},
      {"set font of uint16",
       Cat({kHeader, wideName, {0xC5, 0, 0, 0x80, 0x3F, 0xF8, 0xA6, 0xC1, 1, 0, 0xF8, 0xAA, 0x6F}}),
       "FontName: bytes of a uint16 array"},
      {"header length of real32",
       Cat({Name("F"),
            {0xC0, 0x00, 0xF8, 0xA9, 0x4F},
            Real32(2.0f),
            {0xF8, 0xA7, 0x50, 0xFB, 0x02, 7, 8}}),
       "FontHeaderLength: a real32 scalar"},
      {"char code of real32 1e30",
       Cat({kHeader,
            charWith,
            Real32(1e30f),
            {0xF8, 0xA2, 0xC2, 0x01, 0, 0, 0, 0xF8, 0xA3, 0x53, 0xFB, 0x01, 9}}),
       "CharCode: a real32 scalar"},
      {"char data size of real32 NaN",
       Cat({kHeader,
            charWith,
            {0xC1, 'A', 0x00, 0xF8, 0xA2},
            Real32(std::nanf("")),
            {0xF8, 0xA3, 0x53, 0xFB, 0x01, 9}}),
       "CharDataSize: a real32 scalar"},
      {"char code beyond 16 bits",
       Cat({kHeader,
            charWith,
            {0xC2, 0x00, 0x00, 0x01, 0x00, 0xF8, 0xA2, 0xC2, 0x01, 0, 0, 0, 0xF8, 0xA3, 0x53, 0xFB,
             0x01, 9}}),
       "CharCode outside"},
      {"text of uint16",
       Cat({kHeader, kCharA, kSetFontF, {0xC9, 0xC1, 0x01, 0x00, 'A', 0x00, 0xF8, 0xAB, 0xA8}}),
       "TextData: bytes of a uint16 array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = pclxl::ReadStream(c.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    const pclxl::FontReadResult fonts = pclxl::ReadFonts(r.job);
    EXPECT_FALSE(fonts.ok);
    EXPECT_NE(fonts.error.find(c.error), std::string::npos) << fonts.error;
  }
}

}  // namespace

namespace {

// A stream with a bit of everything: white space, scalars, arrays short and
// long (a 65,535-element uint32 array is the longest item there is), data
// blocks short and long, attribute ids of one and two bytes.
Bytes MixedStream() {
  Bytes s = {0x20, 0xC1, 0x01, 0x00, 0xF8, 0x31, 0x44, 0x0A};  // EndPage
  s.insert(s.end(), {0xC0, 0x02, 0xF8, 0x65, 0xB1, 0xFB, 0x03, 1, 2, 3});
  s.insert(s.end(), {0xCA, 0xC1, 0xFF, 0xFF});  // uint32 array of 65,535
  for (std::uint32_t i = 0; i < 0xFFFF; ++i) {
    for (int b = 0; b < 4; ++b) s.push_back(static_cast<std::uint8_t>(i >> (8 * b)));
  }
  s.insert(s.end(), {0xF9, 0x34, 0x12, 0xB0});  // two-byte attribute id, BeginImage
  s.insert(s.end(), {0xC0, 0x00, 0xF8, 0x65, 0xB1, 0xFA});  // ReadImage + 300,000 bytes
  const std::uint32_t big = 300'000;
  for (int b = 0; b < 4; ++b) s.push_back(static_cast<std::uint8_t>(big >> (8 * b)));
  for (std::uint32_t i = 0; i < big; ++i) s.push_back(static_cast<std::uint8_t>(i * 7));
  s.insert(s.end(), {0xD5, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0xF8, 0x4C, 0xB2});
  return s;
}

// Feeds `stream` in pieces of `piece` bytes (the last one shorter).
bool ScanInPieces(const Bytes& stream, size_t piece, pclxl::StreamScanner* scanner) {
  for (size_t at = 0; at < stream.size(); at += piece) {
    if (!scanner->Feed(stream.data() + at, std::min(piece, stream.size() - at))) return false;
  }
  return scanner->Finish();
}

}  // namespace

TEST(StreamScanner, PiecesOfAnySizeReadAsTheWholeStreamWithoutTheData) {
  const Bytes stream = MixedStream();
  const pclxl::ReadResult whole = pclxl::ReadStream(stream);
  ASSERT_TRUE(whole.ok) << whole.error;
  ASSERT_EQ(whole.job.ops.size(), 5u);
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, size_t{65537},
                       stream.size()}) {
    pclxl::StreamScanner scanner;
    ASSERT_TRUE(ScanInPieces(stream, piece, &scanner)) << piece << ": " << scanner.error();
    const std::vector<pclxl::Operator>& ops = scanner.Operators();
    ASSERT_EQ(ops.size(), whole.job.ops.size()) << piece;
    for (size_t i = 0; i < ops.size(); ++i) {
      const pclxl::Operator& want = whole.job.ops[i];
      EXPECT_EQ(ops[i].code, want.code) << piece << " op " << i;
      EXPECT_EQ(ops[i].offset, want.offset) << piece << " op " << i;
      EXPECT_EQ(ops[i].AttributeIds(), want.AttributeIds()) << piece << " op " << i;
      for (size_t a = 0; a < want.attributes.size() && a < ops[i].attributes.size(); ++a) {
        EXPECT_EQ(ops[i].attributes[a].value.elements, want.attributes[a].value.elements);
        EXPECT_EQ(ops[i].attributes[a].value.tag, want.attributes[a].value.tag);
      }
      // Each data block is there, without its bytes.
      ASSERT_EQ(ops[i].data.size(), want.data.size()) << piece << " op " << i;
      for (const auto& block : ops[i].data) EXPECT_TRUE(block.empty());
    }
  }
}

TEST(StreamScanner, RefusesWhatTheWholeStreamReaderRefuses) {
  const Bytes cases[] = {
      {0xC6, 0x00},                                // unknown tag
      {0xC2, 0x01, 0x02},                          // value cut short
      {0xC8, 0xC1, 0x05, 0x00, 1, 2},              // array cut short
      {0x44, 0xFA, 0x10, 0x00, 0x00, 0x00, 1},     // data longer than the stream
      {0xF8, 0x31, 0x44},                          // attribute id without value
      {0xC0, 0x01, 0x44},                          // value without attribute id
      {0xC0, 0x01, 0xF8, 0x31},                    // attributes at the end
      {0xFB, 0x01, 0x00},                          // data before any operator
      {0xC0, 0x01, 0xF8},                          // attribute id cut short
      {0x44, 0x1B, 0x25},                          // escape that is no UEL
      {0x44, 0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'},  // a UEL inside
  };
  for (const Bytes& c : cases) {
    ASSERT_FALSE(pclxl::ReadStream(c).ok);
    for (size_t piece : {size_t{1}, size_t{2}, c.size()}) {
      pclxl::StreamScanner scanner;
      EXPECT_FALSE(ScanInPieces(c, piece, &scanner)) << "piece " << piece << ", case of " << c.size();
      EXPECT_FALSE(scanner.error().empty());
    }
  }
}
