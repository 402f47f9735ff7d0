#include "host/pclxlreader.h"

#include <gtest/gtest.h>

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
const Bytes kHeader = Cat({Name("F"), {0xC0, 0x00, 0xF8, 0xA9, 0x4F},            // BeginFontHeader
                           {0xC1, 0x02, 0x00, 0xF8, 0xA7, 0x50, 0xFB, 0x02, 7, 8},  // ReadFontHeader
                           {0x51}});                                              // EndFontHeader
const Bytes kCharA = Cat({Name("F"), {0x52},                                      // BeginChar
                          {0xC1, 'A', 0x00, 0xF8, 0xA2, 0xC2, 0x01, 0, 0, 0, 0xF8, 0xA3, 0x53,
                           0xFB, 0x01, 9},                                        // ReadChar
                          {0x54}});                                               // EndChar
const Bytes kSetFontF = Cat({Name("F"), {0xC5, 0, 0, 0x80, 0x3F, 0xF8, 0xA6, 0xC1, 1, 0, 0xF8, 0xAA, 0x6F}});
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

}  // namespace
