/*
 * Tests the text form of inch values: printing with two decimals into a bounded buffer, rounding
 * to two decimals, and reading a leading number from a text of given length. Failed printing
 * empties the buffer, and unreadable input reads as zero.
 */
#include "core/common/inchtext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Format(double value, size_t units = 32) {
  WCHAR out[32];
  // The marker tells a failed call that emptied the buffer from one that left it alone.
  out[0] = u'#';
  if (!FormatTwoDecimals(value, out, units)) return out[0] == 0 ? u"<failed>" : u"<dirty>";
  return out;
}

TEST(FormatTwoDecimalsTest, PrintsAsTwoDecimalFixed) {
  EXPECT_EQ(Format(2100 / kTenthsMmPerInch), u"8.27");   // A4 width
  EXPECT_EQ(Format(2970 / kTenthsMmPerInch), u"11.69");  // A4 length
  EXPECT_EQ(Format(2159 / kTenthsMmPerInch), u"8.50");   // Letter
  EXPECT_EQ(Format(2.675), u"2.67") << "the binary value rounds down, as printf has it";
  EXPECT_EQ(Format(0.0), u"0.00");
  EXPECT_EQ(Format(-1.5), u"-1.50");
}

TEST(FormatTwoDecimalsTest, TextThatDoesNotFitLeavesItEmpty) {
  EXPECT_EQ(Format(11.69, 5), u"<failed>") << "five units hold four characters";
  // Five characters and the terminator need exactly six units.
  EXPECT_EQ(Format(11.69, 6), u"11.69");
}

TEST(RoundToTwoDecimalsTest, ReadsBackItsText) {
  EXPECT_DOUBLE_EQ(RoundToTwoDecimals(2100 / kTenthsMmPerInch), 8.27);
  EXPECT_DOUBLE_EQ(RoundToTwoDecimals(8.499), 8.5);
}

struct DecimalCase {
  const char16_t* text;
  // The length bounds the read, so 17 with one unit is read as 1.
  size_t units;
  double value;
};

class ReadDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

// Reading stops at the first character that cannot belong to the number. A number too large for a
// double, such as 1e999, gives zero and not infinity.
TEST_P(ReadDecimalTest, LeadingNumber) {
  const DecimalCase& c = GetParam();
  EXPECT_DOUBLE_EQ(ReadDecimal(c.text, c.units), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadDecimalTest,
    ::testing::Values(DecimalCase{u"8.5x11", 6, 8.5}, DecimalCase{u"  \t-3.25", 8, -3.25},
                      DecimalCase{u"+2", 2, 2.0}, DecimalCase{u"17", 1, 1.0},  // read no further
                      DecimalCase{u"abc", 3, 0.0}, DecimalCase{u"", 0, 0.0},
                      DecimalCase{u"4\u00bd", 2, 4.0}, DecimalCase{u"1e999", 5, 0.0}));

TEST(ReadDecimalTest, NullIsZero) { EXPECT_EQ(ReadDecimal(nullptr, 10), 0.0); }

}  // namespace
