/*
 * Checks how text is made fit for a quoted PJL value. SanitizePJLString works in place, putting a
 * tilde for each character the encoding's rule rejects, and empties the text when none passes.
 * MakePJLQuotedValue applies such a rule to a bounded read of the caller's text, then converts to
 * UTF-8 within a byte limit. PJLEncodingKeyword turns the block's index into the keyword that
 * picks the rule.
 */
#include "core/xlrender/pjltext.h"

#include <gtest/gtest.h>

#include <string>

#include "core/xlrender/oempdev.h"

namespace {

struct SanitizeCase {
  const char* encoding;
  std::u16string in;
  std::u16string out;
  // The expected return value. It tells a tilde put in by the call from one already in the input:
  // "~~" comes back unchanged with FALSE.
  BOOL replaced;
};

TEST(SanitizePJLString, TablePerEncoding) {
  const SanitizeCase cases[] = {
      {"UTF8", u"a/b", u"a~b", TRUE},
      {"UTF8", u"say \"hi\"", u"say ~hi~", TRUE},
      {"UTF8", u"Caf\u00E9 \u4E2D", u"Caf\u00E9 \u4E2D", FALSE},
      {"UTF8", u"x\u0085y\u200Bz", u"x~y~z", TRUE},     // C1 control, zero-width space
      {"UTF8", u"\u0450\u0451", u"~\u0451", TRUE},       // a single excluded code point
      {"UTF8", u"\uFFEF\U0001F600", u"", TRUE},          // all rejected: emptied
      {"8bitEncoding", u"\u20AC5", u"~5", TRUE},
      {"8bitEncoding", u"\u00E9\u009F", u"\u00E9\u009F", FALSE},
      {"8bitEncoding", u"a/b", u"a/b", FALSE},
      {"7bitEncoding", u"\u00E9t\u00E9", u"~t~", TRUE},
      {"7bitEncoding", u"tab\there", u"tab~here", TRUE},
      {"7bitEncoding", u"~~", u"~~", FALSE},             // tildes of its own stay
      {"UTF8", u"~~", u"~~", FALSE},
      {"UTF8Subset", u"\u00E9", u"", TRUE},              // the 7-bit rule
      {"utf8", u"\u00E9", u"", TRUE},                    // keywords are exact
      {nullptr, u"\u007F", u"", TRUE},
      {"UTF8", u"", u"", FALSE},
  };
  int row = 0;
  for (const SanitizeCase& c : cases) {
    std::u16string text = c.in;
    SCOPED_TRACE(row++);
    EXPECT_EQ(SanitizePJLString(text.data(), c.encoding), c.replaced);
    // Reads up to the terminator, because the call can shorten the text but can't change the size
    // the string object holds. An emptied row would otherwise still compare at its old length.
    EXPECT_EQ(std::u16string(text.c_str()), c.out);
  }
  EXPECT_FALSE(SanitizePJLString(nullptr, "UTF8"));
}

TEST(SanitizePJLString, Utf8RuleBoundaries) {
  struct Case {
    char16_t c;
    bool passes;
  } cases[] = {
      {0x001F, false}, {0x0020, true},  {0x007E, true},  {0x007F, false}, {0x009F, false},
      {0x00A0, true},  {0x0217, true},  {0x0218, false}, {0x02FF, false}, {0x0300, true},
      {0x0401, true},  {0x040D, false}, {0x04F9, true},  {0x04FA, false}, {0x0EDC, true},
      {0x1100, true},  {0x115A, false}, {0x1160, false}, {0x1161, true},  {0x3040, false},
      {0x3041, true},  {0x4E00, true},  {0x9FFF, true},  {0xA000, false}, {0xAC00, true},
      {0xD7A3, true},  {0xD7A4, false}, {0xD800, false}, {0xF900, true},  {0xFA2E, false},
      {0xFF01, true},  {0xFFE7, false}, {0xFFEE, true},  {0xFFEF, false},
  };
  for (const Case& c : cases) {
    // The leading letter passes the rule, so a rejected second character is replaced at index 1
    // and the text isn't emptied as a whole.
    std::u16string text = {u'a', c.c};
    SanitizePJLString(text.data(), "UTF8");
    EXPECT_EQ(text[1] == c.c, c.passes) << std::hex << static_cast<int>(c.c);
  }
}

TEST(PJLQuotedValue, CleansConvertsAndCutsAtACharacterBoundary) {
  std::string value;
  BOOL replaced = FALSE;
  ASSERT_TRUE(MakePJLQuotedValue(u"Caf\u00E9/\u4E2D", "UTF8", 100, value, &replaced));
  // The slash becomes a tilde before conversion. The result takes 3 + 2 + 1 + 3 = 9 bytes, well
  // under the limit of 100.
  EXPECT_EQ(value, "Caf\xC3\xA9~\xE4\xB8\xAD");
  EXPECT_TRUE(replaced);
  // 6 bytes would split the e with acute accent: it goes whole.
  ASSERT_TRUE(MakePJLQuotedValue(u"Caf\u00E9s", "UTF8", 4, value));
  // "Caf" takes 3 of the 4 bytes and the next character needs 2, so the value ends there.
  EXPECT_EQ(value, "Caf");
  ASSERT_TRUE(MakePJLQuotedValue(u"\u4E2D\u4E2D", "UTF8", 5, value));
  // Each character takes 3 bytes; after the first, only 2 of the 5 are left.
  EXPECT_EQ(value, "\xE4\xB8\xAD");
  // The 8-bit rule keeps U+00E9, which still goes out as UTF-8.
  ASSERT_TRUE(MakePJLQuotedValue(u"\u00E9\u20AC", "8bitEncoding", 100, value));
  EXPECT_EQ(value, "\xC3\xA9~");
  // The caller's text is read within its bound and never changed.
  const std::u16string name = u"a\"bcdef";
  // The bound of 3 counts input characters, so only a, the quote and b are read.
  ASSERT_TRUE(MakePJLQuotedValue(name.c_str(), "7bitEncoding", 100, value, &replaced, 3));
  EXPECT_EQ(value, "a~b");
  EXPECT_EQ(name, u"a\"bcdef");
  // Null text fails and also clears the value, which still held "a~b" from the call above.
  EXPECT_FALSE(MakePJLQuotedValue(nullptr, "UTF8", 100, value));
  EXPECT_EQ(value, "");
}

TEST(PJLQuotedValue, EncodingKeywordOfTheBlock) {
  OEMPDEV block{};
  const char* expected[] = {"INVALID_QVENCODING", "UTF8", "7bitEncoding", "8bitEncoding",
                            "UTF8Subset", "INVALID_QVENCODING"};
  // Indices 1 to 4 have keywords; 0 and 5, on either side, share the invalid one. A null block
  // gives a null pointer instead.
  for (DWORD i = 0; i < 6; ++i) {
    block.dwPJLEncoding = i;
    EXPECT_STREQ(PJLEncodingKeyword(&block), expected[i]) << i;
  }
  EXPECT_EQ(PJLEncodingKeyword(nullptr), nullptr);
}

}  // namespace
