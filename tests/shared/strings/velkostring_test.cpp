/*
 * Exercises a string class that keeps one text in two halves, narrow in the ANSI code page and
 * wide in UTF-16, together with its case-insensitive variant and the character traits for it.
 * Tests choose a code page, build, append, compare or search values, and then check both halves,
 * because the two can differ in length. Failures arrive as exceptions, which ErrorOf turns into
 * plain codes for the case tables. The code page and the memory hooks outlast a single test, so
 * the fixture puts them back after each one.
 */
#include "shared/strings/velkostring.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/nls/nls_testing.h"
#include "platform/nls/winnls.h"
#include "shared/memory/memory.h"
#include "shared/memory/memory_testing.h"
#include "shared/strings/velkoexception.h"

namespace {

class VelkoStringTest : public ::testing::Test {
 protected:
  // Tests switch the code page and the memory hooks. Without this step a later test that sets no
  // page, such as FromOneCharacter, would convert under the wrong one.
  void TearDown() override {
    nls_testing::SetAnsiCodePage(1252);
    memory_testing::ResetForTesting();
  }
};

// The error code that an operation leaves with, or 0 when it returns.
DWORD ErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const CVelkoException& e) {
    return e.GetErrorCode();
  } catch (...) {
    return 0xFFFFFFFFu;  // anything but CVelkoException is a fault
  }
  return 0;
}

TEST_F(VelkoStringTest, BuildsTheOtherHalf) {
  struct Case {
    const char* name;
    UINT ansi;
    const char* narrowIn;
    const WCHAR* wideIn;
    std::string narrow;
    std::u16string wide;
    // The common length of the halves, or -1 when they differ: two kanji in 932 are 4 bytes but 2
    // units. An unmappable character becomes a single '?', so there the lengths still agree.
    INT length;
  };
  const std::vector<Case> cases = {
      {"empty narrow", 1252, "", nullptr, "", u"", 0},
      {"empty wide", 1252, nullptr, u"", "", u"", 0},
      {"1252 narrow", 1252, "caf\xE9 \x80", nullptr, "caf\xE9 \x80", u"caf\u00E9 \u20AC", 6},
      {"1252 wide", 1252, nullptr, u"caf\u00E9", "caf\xE9", u"caf\u00E9", 4},
      {"1252 unmappable", 1252, nullptr, u"a\u0100", "a?", u"a\u0100", 2},
      {"932 single bytes", 932, "abc", nullptr, "abc", u"abc", 3},
      {"932 double-byte wide", 932, nullptr, u"\u65E5\u672C", "\x93\xFA\x96\x7B", u"\u65E5\u672C",
       -1},
      // Three bytes for every unit: more than twice the wide length.
      {"utf8 wide", CP_UTF8, nullptr, u"\u65E5\u672C\u8A9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       u"\u65E5\u672C\u8A9E", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page must be active before the value is built, because the constructor does the
    // conversion.
    ASSERT_TRUE(nls_testing::SetAnsiCodePage(c.ansi));
    // Each case sets exactly one of the two inputs. The null one must not reach a constructor,
    // which would throw.
    const CVelkoString s =
        c.narrowIn != nullptr ? CVelkoString(c.narrowIn) : CVelkoString(c.wideIn);
    EXPECT_EQ(s.NarrowHalf(), c.narrow);
    EXPECT_EQ(s.WideHalf(), c.wide);
    EXPECT_EQ(s.Length(), c.length);
    // GetWide must give a terminated text even for an empty value, since a std::u16string cannot
    // be built from a null pointer.
    EXPECT_EQ(std::u16string(s.GetWide()), c.wide);
  }
}

TEST_F(VelkoStringTest, FromOneCharacter) {
  // No page is set here, so the expected byte 0xE9 relies on 1252 being active.
  const CVelkoString s(u'\u00E9');
  EXPECT_EQ(s.NarrowHalf(), "\xE9");
  EXPECT_EQ(s.WideHalf(), u"\u00E9");
  const CVelkoString empty;
  EXPECT_EQ(empty.Length(), 0);
  EXPECT_EQ(std::u16string(empty.GetWide()), u"");
}

TEST_F(VelkoStringTest, FailuresLeaveAsInvalidData) {
  const CVelkoString abc("abc");
  // Three of the cases try to change this value. It must come through all of them unchanged, which
  // the checks after the loop confirm.
  CVelkoString target("keep");
  struct Case {
    const char* name;
    UINT ansi;
    std::function<void()> operation;
  };
  // Narrow input is refused when its wide form has another length: "a\x93\xFA" is 3 bytes but 2
  // units in 932. Wide input with the same mismatch is accepted and only reports length -1. The
  // casts on nullptr choose between the narrow and the wide overload, which a bare nullptr would
  // leave ambiguous. For "abc" the valid indexes are 0 to 2.
  const std::vector<Case> cases = {
      {"NULL narrow", 1252, [] { CVelkoString s(static_cast<const char*>(nullptr)); }},
      {"NULL wide", 1252, [] { CVelkoString s(static_cast<const WCHAR*>(nullptr)); }},
      {"double-byte narrow", 932, [] { CVelkoString s("a\x93\xFA"); }},
      {"utf8 narrow of two bytes", CP_UTF8, [] { CVelkoString s("\xC3\xA9"); }},
      {"assign NULL", 1252, [&] { target = static_cast<const char*>(nullptr); }},
      {"assign double-byte narrow", 932, [&] { target = "\x93\xFA"; }},
      {"append NULL", 1252, [&] { target += static_cast<const WCHAR*>(nullptr); }},
      {"find NULL wide", 1252, [&] { abc.Find(static_cast<const WCHAR*>(nullptr)); }},
      {"reverse find NULL narrow", 1252,
       [&] { abc.ReverseFind(static_cast<const char*>(nullptr)); }},
      {"index past the end", 1252, [&] { abc.CharAt(3); }},
      {"negative index", 1252, [&] { abc.CharAt(-1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(nls_testing::SetAnsiCodePage(c.ansi));
    // The operation runs only now, under the page of its own case, and not when the table is
    // built.
    EXPECT_EQ(ErrorOf(c.operation), ERROR_INVALID_DATA);
  }
  EXPECT_EQ(target.NarrowHalf(), "keep");
  EXPECT_EQ(target.WideHalf(), u"keep");
}

TEST_F(VelkoStringTest, AllocationFailureLeavesAsInvalidData) {
  memory_testing::ResetForTesting(
      {[](DWORD, DWORD, DWORD, DWORD, DWORD*) -> void* { return nullptr; }, nullptr});
  // The caller sees ERROR_INVALID_DATA here too, so the code does not tell a lack of memory from
  // bad input.
  EXPECT_EQ(ErrorOf([] { CVelkoString s("abc"); }), ERROR_INVALID_DATA);
  EXPECT_EQ(ErrorOf([] { CVelkoString s(u"abc"); }), ERROR_INVALID_DATA);
  // Copies convert nothing and take no conversion block.
  memory_testing::ResetForTesting();
  // This value has to be built while allocation works, since its construction converts. The
  // failing hook goes back in afterwards.
  const CVelkoString a("abc");
  memory_testing::ResetForTesting(
      {[](DWORD, DWORD, DWORD, DWORD, DWORD*) -> void* { return nullptr; }, nullptr});
  CVelkoString b(a);
  b += a;
  EXPECT_EQ(b.WideHalf(), u"abcabc");
  // An empty text needs no block either.
  EXPECT_EQ(ErrorOf([] { CVelkoString s(""); }), 0u);
}

TEST_F(VelkoStringTest, CopiesAndAppendsTakeEachHalfAsItIs) {
  ASSERT_TRUE(nls_testing::SetAnsiCodePage(932));
  CVelkoString s(u"\u65E5");
  CVelkoString copy(s);
  s += u"a";
  s += u'b';
  s += copy;
  // The literal is split because a hex escape takes every hex digit that follows: without the
  // break, 'a' and 'b' would become part of \xFA.
  EXPECT_EQ(s.NarrowHalf(),
            "\x93\xFA"
            "ab\x93\xFA");
  EXPECT_EQ(s.WideHalf(), u"\u65E5ab\u65E5");
  EXPECT_EQ(copy.WideHalf(), u"\u65E5");

  // The operands start from different halves, yet each one brings both, so the sum is complete in
  // both.
  const CVelkoString joined = CVelkoString("x") + CVelkoString(u"y") + u"z";
  EXPECT_EQ(joined.NarrowHalf(), "xyz");
  EXPECT_EQ(joined.WideHalf(), u"xyz");

  CVelkoString assigned;
  assigned = u"\u672C";
  EXPECT_EQ(assigned.NarrowHalf(), "\x96\x7B");
  assigned = copy;
  EXPECT_EQ(assigned.WideHalf(), u"\u65E5");
  // Source and target are the same object here. The 4 units must become exactly 8, without reading
  // text that was just appended.
  s += s;
  EXPECT_EQ(s.WideHalf(), u"\u65E5ab\u65E5\u65E5ab\u65E5");
}

TEST_F(VelkoStringTest, CharAt) {
  const CVelkoString s(u"abc");
  EXPECT_EQ(s.CharAt(0), u'a');
  EXPECT_EQ(s.CharAt(2), u'c');
  // An empty value answers 0 for an index out of range, whereas a value with text throws, as the
  // index cases above show.
  EXPECT_EQ(CVelkoString().CharAt(5), 0);
}

TEST_F(VelkoStringTest, ComparisonsUseBothHalves) {
  const CVelkoString abc("abc");
  EXPECT_TRUE(abc == CVelkoString(u"abc"));
  EXPECT_FALSE(abc == CVelkoString("ABC"));
  EXPECT_TRUE(abc < CVelkoString("abd"));
  EXPECT_FALSE(CVelkoString("abd") < abc);
  EXPECT_TRUE(CVelkoString("abd") > abc);
  // A value is neither less nor greater than itself, as a strict order requires.
  EXPECT_FALSE(abc > abc);
  EXPECT_FALSE(abc < abc);

  const CVelkoStringNoCase lower("abc");
  const CVelkoStringNoCase upper(u"ABC");
  EXPECT_TRUE(lower == upper);
  EXPECT_TRUE(lower < CVelkoStringNoCase("ABD"));
  EXPECT_TRUE(CVelkoStringNoCase("ABD") > lower);
  // Values that differ only in case are equal here, so neither may be less.
  EXPECT_FALSE(lower < upper);
  EXPECT_FALSE(CVelkoString("abc") == CVelkoString(u"ABC"));
}

TEST_F(VelkoStringTest, OrderNeedsBothHalvesLess) {
  // In 1252 the euro sign is byte 0x80 and U+20AC, the control 0x81 is
  // byte 0x81 and U+0081: narrow the euro sign is less, wide the control,
  // so neither value is less than the other.
  const CVelkoString euro("\x80");
  const CVelkoString control("\x81");
  EXPECT_FALSE(euro < control);
  EXPECT_FALSE(control < euro);
  // The pair is unordered and still not equal. An ordered container, which takes "neither is less"
  // as the same key, would merge the two.
  EXPECT_FALSE(euro == control);
}

struct SearchCase {
  const char* name;
  std::u16string text;
  std::u16string pattern;
  // Forward, the first position at which a match may start. In reverse, the last one, with -1
  // standing for the end of the text.
  INT pos;
  bool reverse;
  INT expected;
};

TEST_F(VelkoStringTest, SearchesFollowTheStandardRules) {
  // A match of "bc" in "abcabc" can start at 1 or 4. In reverse, pos 4 still allows 4, while pos 3
  // leaves only 1. An empty pattern matches at any position up to the length, so 3 is found in
  // "abc" and 4 is not. A negative forward position finds nothing and is not raised to 0.
  const std::vector<SearchCase> cases = {
      {"first", u"abcabc", u"bc", 0, false, 1},
      {"from a position", u"abcabc", u"bc", 2, false, 4},
      {"not found", u"abcabc", u"x", 0, false, -1},
      {"empty pattern at pos", u"abc", u"", 2, false, 2},
      {"empty pattern at the end", u"abc", u"", 3, false, 3},
      {"empty pattern past the end", u"abc", u"", 4, false, -1},
      {"longer than the rest", u"abc", u"bcd", 0, false, -1},
      {"negative pos", u"abc", u"a", -2, false, -1},
      {"reverse whole", u"abcabc", u"bc", -1, true, 4},
      {"reverse before pos", u"abcabc", u"bc", 3, true, 1},
      {"reverse at pos", u"abcabc", u"bc", 4, true, 4},
      {"reverse empty pattern", u"abc", u"", -1, true, 3},
      {"reverse not found", u"abc", u"x", -1, true, -1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CVelkoString s(c.text.c_str());
    const CVelkoString pattern(c.pattern.c_str());
    // The texts are plain ASCII, so positions agree in both halves and the three overloads must
    // give the same answer.
    const std::string narrow = pattern.NarrowHalf();
    if (c.reverse) {
      EXPECT_EQ(s.ReverseFind(c.pattern.c_str(), c.pos), c.expected);
      EXPECT_EQ(s.ReverseFind(narrow.c_str(), c.pos), c.expected);
      EXPECT_EQ(s.ReverseFind(pattern, c.pos), c.expected);
    } else {
      EXPECT_EQ(s.Find(c.pattern.c_str(), c.pos), c.expected);
      EXPECT_EQ(s.Find(narrow.c_str(), c.pos), c.expected);
      EXPECT_EQ(s.Find(pattern, c.pos), c.expected);
    }
  }
  // Without a position, Find starts at 0 and ReverseFind looks through the whole text.
  EXPECT_EQ(CVelkoString("abc").Find(u"a"), 0);
  EXPECT_EQ(CVelkoString("abcabc").ReverseFind("a"), 3);
}

TEST_F(VelkoStringTest, SearchOfAValueNeedsBothHalvesToAgree) {
  ASSERT_TRUE(nls_testing::SetAnsiCodePage(932));
  // "a" is at byte 2 of the narrow half and at unit 1 of the wide half.
  const CVelkoString s(u"\u65E5a");
  EXPECT_EQ(s.Find("a"), 2);
  EXPECT_EQ(s.Find(u"a"), 1);
  // The narrow search gives 2 and the wide one 1. Since they disagree, the value counts as not
  // found, although each half contains it.
  EXPECT_EQ(s.Find(CVelkoString("a")), -1);
  EXPECT_EQ(s.ReverseFind(CVelkoString("a")), -1);
  // The kanji starts both halves, so both searches give 0 and the answer stands.
  EXPECT_EQ(s.Find(CVelkoString(u"\u65E5")), 0);
}

TEST_F(VelkoStringTest, NoCaseSearches) {
  const CVelkoStringNoCase s("Hello World");
  EXPECT_EQ(s.Find("WORLD"), 6);
  EXPECT_EQ(s.Find(u"o w"), 4);
  EXPECT_EQ(s.Find(CVelkoString("LLO")), 2);
  EXPECT_EQ(s.ReverseFind("O"), 7);
  // The letter stands at 2, 3 and 9, and 3 is the last position not beyond 5.
  EXPECT_EQ(s.ReverseFind(CVelkoString(u"l"), 5), 3);
  EXPECT_EQ(s.Find("x"), -1);
  // The case-sensitive class finds only the exact text.
  EXPECT_EQ(CVelkoString("Hello World").Find("WORLD"), -1);
  // Through the base class the case-insensitive searches still apply.
  const CVelkoString& base = s;
  // The object's own class decides and not the type of the reference, so a case-insensitive value
  // keeps its rules when it is passed as the base.
  EXPECT_EQ(base.Find("hello"), 0);
  EXPECT_TRUE(base == CVelkoString("HELLO WORLD"));
}

TEST_F(VelkoStringTest, NoCaseTraits) {
  // The result is exactly -1, 0 or 1, and the tests compare it as such.
  EXPECT_EQ(NoCaseCharTraits::Compare("abc", "ABC", 3), 0);
  EXPECT_EQ(NoCaseCharTraits::Compare("abc", "ABD", 3), -1);
  EXPECT_EQ(NoCaseCharTraits::Compare("abd", "ABC", 3), 1);
  // Only the first 2 characters count, so the differing third is not reached.
  EXPECT_EQ(NoCaseCharTraits::Compare("abx", "ABy", 2), 0);
  // Characters are taken as unsigned: 0xE9 sorts after 'a'.
  EXPECT_EQ(NoCaseCharTraits::Compare("\xE9", "a", 1), 1);
  // A null argument gives 0, the same as equal texts, so 0 alone does not prove that two texts
  // were compared.
  EXPECT_EQ(NoCaseCharTraits::Compare(nullptr, "a", 1), 0);
  EXPECT_EQ(NoCaseCharTraits::Compare("a", nullptr, 1), 0);

  const char text[] = "xAbc";
  EXPECT_EQ(NoCaseCharTraits::Find(text, 4, 'a'), text + 1);
  EXPECT_EQ(NoCaseCharTraits::Find(text, 4, 'z'), nullptr);
  // The match is at index 1, outside a range of one character.
  EXPECT_EQ(NoCaseCharTraits::Find(text, 1, 'a'), nullptr);
  EXPECT_EQ(NoCaseCharTraits::Find(nullptr, 4, 'a'), nullptr);

  EXPECT_EQ(NoCaseWCharTraits::Compare(u"abc", u"ABC", 3), 0);
  // Case is folded before the order is decided: as raw units 'a' (0x61) would come after 'B'
  // (0x42).
  EXPECT_EQ(NoCaseWCharTraits::Compare(u"a", u"B", 1), -1);
  // Units compare as unsigned 16-bit values.
  EXPECT_EQ(NoCaseWCharTraits::Compare(u"\uFF21", u"a", 1), 1);
  EXPECT_EQ(NoCaseWCharTraits::Compare(nullptr, u"a", 1), 0);
  const WCHAR wide[] = u"xAbc";
  EXPECT_EQ(NoCaseWCharTraits::Find(wide, 4, u'B'), wide + 2);
  EXPECT_EQ(NoCaseWCharTraits::Find(nullptr, 4, u'a'), nullptr);
}

}  // namespace
