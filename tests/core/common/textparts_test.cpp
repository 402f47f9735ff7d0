/*
 * Checks the two helpers that take composed texts apart: SplitTextInPlace cuts a writable text at
 * any of several separators, and ReadUnsignedPart turns one part into a DWORD. The first changes
 * its input and stores pointers into it, so the Split wrapper works on a copy and returns the
 * parts as strings of their own.
 */
#include "core/common/textparts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> Split(const std::u16string& text, const char16_t* separators,
                                  size_t maxParts) {
  std::u16string copy = text;
  // One slot more than the call is told about. It must still be null afterwards, which shows that
  // the limit is kept.
  std::vector<WCHAR*> parts(maxParts + 1, nullptr);
  const size_t n = SplitTextInPlace(copy.data(), separators, parts.data(), maxParts);
  EXPECT_EQ(parts[maxParts], nullptr) << "no part stored beyond the room given";
  return std::vector<std::u16string>(parts.begin(), parts.begin() + static_cast<ptrdiff_t>(n));
}

using Parts = std::vector<std::u16string>;

TEST(SplitTextInPlaceTest, PartsAsATokenizerFindsThem) {
  EXPECT_EQ(Split(u"Item_2_FACEUP-ROTATE", u"_", 3), (Parts{u"Item", u"2", u"FACEUP-ROTATE"}));
  EXPECT_EQ(Split(u"8.5x11_17x22", u"x_", 4), (Parts{u"8.5", u"11", u"17", u"22"}));
  EXPECT_EQ(Split(u"__a__b_", u"_", 4), (Parts{u"a", u"b"})) << "empty parts do not count";
  EXPECT_EQ(Split(u"60 _ 60 __ 30", u"_ ", 4), (Parts{u"60", u"60", u"30"}));
  // Parts beyond the limit are dropped, not joined to the last one: the second part is b, not
  // b_c_d_e.
  EXPECT_EQ(Split(u"a_b_c_d_e", u"_", 2), (Parts{u"a", u"b"}));
  EXPECT_EQ(Split(u"", u"_", 2), Parts{});
  EXPECT_EQ(Split(u"___", u"_", 2), Parts{});
  EXPECT_EQ(Split(u"whole", u"_", 2), Parts{u"whole"});
}

TEST(SplitTextInPlaceTest, MissingArguments) {
  WCHAR* parts[2] = {};
  std::u16string text = u"a_b";
  EXPECT_EQ(SplitTextInPlace(nullptr, u"_", parts, 2), 0u);
  EXPECT_EQ(SplitTextInPlace(text.data(), nullptr, parts, 2), 0u);
  EXPECT_EQ(SplitTextInPlace(text.data(), u"_", nullptr, 2), 0u);
  EXPECT_EQ(text, u"a_b");
}

struct UnsignedCase {
  const char16_t* text;
  BOOL ok;
  DWORD value;
};

TEST(ReadUnsignedPartTest, DigitsOnlyWithinADword) {
  const UnsignedCase cases[] = {
      {u"200", TRUE, 200},
      {u"0", TRUE, 0},
      {u"4294967295", TRUE, 0xFFFFFFFF},
      {u"4294967296", FALSE, 0},
      {u"-20", FALSE, 0},
      {u"+5", FALSE, 0},
      {u"12abc", FALSE, 0},
      {u"", FALSE, 0},
      {u" 7", FALSE, 0},
      {u"000000000000042", TRUE, 42},
  };
  for (const UnsignedCase& c : cases) {
    // A refused text must leave the output untouched, so it starts with a value that no row
    // expects.
    DWORD v = 0xDEAD;
    // The message takes one unit of the text. For the empty text that is its terminating zero, so
    // the range stays inside the literal.
    EXPECT_EQ(ReadUnsignedPart(c.text, &v), c.ok) << std::string(c.text, c.text + 1);
    EXPECT_EQ(v, c.ok ? c.value : 0xDEADu);
  }
  DWORD v = 0;
  EXPECT_FALSE(ReadUnsignedPart(nullptr, &v));
  EXPECT_FALSE(ReadUnsignedPart(u"1", nullptr));
}

}  // namespace
