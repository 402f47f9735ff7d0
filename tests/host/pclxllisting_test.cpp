// The listing of a spool file: one readable line per PJL line and operator.
#include "host/pclxllisting.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(PclXlListing, ListsPjlHeaderAndOperators) {
  std::vector<std::uint8_t> job = Bytes("\x1B%-12345X@PJL SET RESOLUTION=600\n) HP-PCL XL;3;0\n");
  // Orientation 0, MediaSize "A4", BeginPage; a ReadImage with one data block; EndPage.
  const std::vector<std::uint8_t> ops = {0xC0, 0x00, 0xF8, 0x28, 0xC8, 0xC0, 0x02, 'A',  '4',
                                         0xF8, 0x25, 0x43, 0xC0, 0x02, 0xF8, 0x65, 0xB1, 0xFB,
                                         0x02, 0xAA, 0xBB, 0xC1, 0x02, 0x00, 0xF8, 0x31, 0x44};
  job.insert(job.end(), ops.begin(), ops.end());
  const std::string tail = "\x1B%-12345X@PJL EOJ\n";
  job.insert(job.end(), tail.begin(), tail.end());
  const auto r = pclxl::ReadJob(job);
  ASSERT_TRUE(r.ok) << r.error;
  std::ostringstream out;
  pclxl::WriteListing(r.job, out);
  EXPECT_EQ(out.str(),
            "PJL     @PJL SET RESOLUTION=600\n"
            "STREAM  ) HP-PCL XL;3;0\n"
            "0000000b  BeginPage Orientation=0 MediaSize=\"A4\"\n"
            "00000010  ReadImage CompressMode=2 data[2]\n"
            "0000001a  EndPage PageCopies=2\n"
            "PJL     @PJL EOJ\n"
            "-- 2 PJL lines, 3 operators, 2 UEL\n");
}

TEST(PclXlListing, ValuesOfEveryShape) {
  struct Case {
    pclxl::Value value;
    const char* text;
  };
  using pclxl::ElementType;
  using pclxl::Shape;
  const Case cases[] = {
      {{0xC1, ElementType::UInt16, Shape::Scalar, {600}}, "600"},
      {{0xC3, ElementType::SInt16, Shape::Scalar, {-5}}, "-5"},
      {{0xC5, ElementType::Real32, Shape::Scalar, {0.5}}, "0.5"},
      {{0xD1, ElementType::UInt16, Shape::XY, {600, 1200}}, "(600, 1200)"},
      {{0xE1, ElementType::UInt16, Shape::Box, {1, 2, 3, 4}}, "(1, 2, 3, 4)"},
      {{0xC8, ElementType::UByte, Shape::Array, {1, 2, 3}}, "[1 2 3]"},
      {{0xC8, ElementType::UByte, Shape::Array, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, "[1 2 3 4 5 6 7 8 ...](9)"},
  };
  for (const Case& c : cases) EXPECT_EQ(pclxl::FormatValue(c.value), c.text);
}

TEST(PclXlListing, UnknownCodesShowTheirNumber) {
  pclxl::Operator op;
  op.code = 0xBE;
  op.attributes.push_back({0xFE, {0xC0, pclxl::ElementType::UByte, pclxl::Shape::Scalar, {7}}});
  EXPECT_EQ(pclxl::FormatOperator(op), "00000000  op 0xBE attr 0xFE=7");
}

TEST(PclXlListing, TextIsShownEscaped) {
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {"@PJL SET COPIES=2", "@PJL SET COPIES=2"},
      {"tab\there", "tab\\x09here"},
      {"\x1B[31m", "\\x1B[31m"},
      {"\x7F\x80", "\\x7F\\x80"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\xA8", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\xA8"},  // é € printer
      {"\xC2\x9B", "\\xC2\\x9B"},             // a C1 control in UTF-8
      {"\xC3", "\\xC3"},                        // cut sequence
      {"\xC0\xAF", "\\xC0\\xAF"},             // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // surrogate
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& c : cases) EXPECT_EQ(pclxl::EscapeText(c.text), c.shown) << c.shown;
}

TEST(PclXlListing, OnlyPjlTextAndAStreamHeaderMakeAJob) {
  const struct {
    std::string bytes;
    bool pclxl;
  } cases[] = {
      {"\x1B%-12345X@PJL ENTER LANGUAGE=PCLXL\n\n@pjl comment x\n) QV-PCL XL;3;0\n", true},
      {") QV-PCL XL;3;0\n", true},
      {"@PJL\n", true},
      {"@PJLX\n", false},
      {"PJL JOB\n", false},
      {"\x01\x02\n@PJL\n", false},
      {")\x01PCL;\n", false},
      {")XL\n", false},
  };
  for (const auto& c : cases) {
    const auto r = pclxl::ReadJob(Bytes(c.bytes));
    EXPECT_EQ(pclxl::HasOnlyPjlText(r.job), c.pclxl) << pclxl::EscapeText(c.bytes);
  }
}

}  // namespace
