/*
 * Feeds hand-written bytes to pclxl::ReadStream, which takes bare operators, and to
 * pclxl::ReadJob, which also takes the PJL lines around them. Both give a result whose ok flag and
 * error text tell whether decoding worked and whose job holds what was decoded. The tests check
 * the operators with their attributes and data, the refusal of damaged streams, and the split of a
 * job into PJL text and stream.
 */
#include "tests/support/pclxlreader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(PclXlReader, DecodesOperatorsAttributesAndData) {
  // Values and attribute ids come before the operator they belong to: C1 01 00 is a 16-bit
  // little-endian 1, F8 31 names its attribute, and 44 ends the operator. FB 03 gives a data
  // length of three in one byte.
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
  // Each stream is meant to break one rule. For instance, C2 needs a four-byte value but two bytes
  // follow, and FA 10 00 00 00 announces 16 data bytes where one is left.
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
  // These two UELs and the one that opens the header make the uelCount of 3.
  const Bytes tail = FromText("\x1B%-12345X@PJL EOJ\n\x1B%-12345X");
  job.insert(job.end(), tail.begin(), tail.end());

  auto r = pclxl::ReadJob(job);
  ASSERT_TRUE(r.ok) << r.error;
  // The ENTER LANGUAGE line counts as a PJL line, while the stream header is kept apart.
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

}  // namespace
