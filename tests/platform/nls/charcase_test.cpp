/*
 * Checks that CharUpperW raises a string to upper case in place, one UTF-16 unit for one, so the
 * length stays the same.
 */
#include "platform/nls/charcase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CharUpper, UnitByUnitSimpleMappings) {
  struct Case {
    const char16_t* text;
    const char16_t* upper;
  };
  const Case cases[] = {
      {u"winword.exe", u"WINWORD.EXE"},
      {u"Page Layout 4.1_b", u"PAGE LAYOUT 4.1_B"},
      {u"caf\u00e9 \u00fe\u00ff", u"CAF\u00c9 \u00de\u0178"},
      {u"stra\u00dfe", u"STRA\u00dfE"},  // sharp s has no one-letter form
      {u"\u03b1\u03b2\u03b3 \u0436\u0443\u043a", u"\u0391\u0392\u0393 \u0416\u0423\u041a"},
      {u"a\U0001F600b", u"A\U0001F600B"},  // surrogates untouched
      {u"\u00c9\u0416 123 -_.", u"\u00c9\u0416 123 -_."},
      {u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    // The return value is the buffer passed in, and the call writes to it, hence the copy of the
    // literal.
    EXPECT_EQ(CharUpperW(text.data()), text.data());
    EXPECT_EQ(text, c.upper);
  }
}

TEST(CharUpper, StopsAtTheTerminator) {
  char16_t text[] = {u'a', 0, u'b', 0};
  CharUpperW(text);
  EXPECT_EQ(text[0], u'A');
  // This letter lies behind the first zero and must stay unchanged.
  EXPECT_EQ(text[2], u'b');
  EXPECT_EQ(CharUpperW(nullptr), nullptr);
}

}  // namespace
