/*
 * Tests a string that holds a narrow and a wide half and converts from one to the other on demand.
 * State tells which halves are valid, Origin which side the text came from; reading the missing
 * half fills it in, while an edit leaves valid the half it worked on. The fixture puts a counting
 * allocator under the conversions, so tests can show when one happens and make it fail. Several
 * tests also switch the ANSI code page, where a position in one half need not match the other.
 */
#include "shared/strings/multitypestring.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/nls/nls_testing.h"
#include "platform/nls/winnls.h"
#include "shared/memory/memory.h"
#include "shared/memory/memory_testing.h"

namespace {

using Cantavel::MultiTypeString;
constexpr DWORD kNarrow = MultiTypeString::kNarrowSide;
constexpr DWORD kWide = MultiTypeString::kWideSide;
constexpr DWORD kBoth = MultiTypeString::kBothSides;
constexpr size_t npos = MultiTypeString::npos;

// npos is usable while other files' constants are built.
static_assert(MultiTypeString::npos == static_cast<size_t>(-1));

// The count shows whether a conversion took place; the flag makes later allocations fail.
struct Allocations {
  unsigned count = 0;
  bool fail = false;
};
Allocations g_alloc;

// Counts the call before looking at the fail flag, so refused requests are counted too.
void* CountingAllocate(DWORD size, DWORD family, DWORD, DWORD, DWORD* id) {
  ++g_alloc.count;
  if (g_alloc.fail) return nullptr;
  return PlainAllocate(size, family, 0, 0, id);
}

class MultiTypeStringTest : public ::testing::Test {
 protected:
  // The counters are cleared before the hook goes in, so a test starts from zero with allocations
  // succeeding.
  void SetUp() override {
    g_alloc = Allocations{};
    memory_testing::ResetForTesting({CountingAllocate, nullptr});
  }
  // The allocator hook and the code page outlive a single test. Without this step a test that
  // chose 932 or UTF-8 would change the conversions of the next one.
  void TearDown() override {
    memory_testing::ResetForTesting();
    nls_testing::SetAnsiCodePage(1252);
  }
};

// The text of each half as the value shows it, without converting.
std::string NarrowOf(const MultiTypeString& v) {
  // A failed EXPECT does not leave the function. On a wide-only value the failure is recorded, and
  // c_str then converts as usual.
  EXPECT_NE(v.State(), kWide) << "narrow half asked of a wide-only value";
  return v.c_str();
}
std::u16string WideOf(const MultiTypeString& v) {
  EXPECT_NE(v.State(), kNarrow) << "wide half asked of a narrow-only value";
  return v.c_wstr();
}

TEST_F(MultiTypeStringTest, ConstructionSetsOriginAndState) {
  struct Case {
    const char* name;
    MultiTypeString value;
    DWORD origin;
    DWORD state;
    size_t length;
  };
  const std::u16string standard = u"std";
  // A null text keeps the side it was given from as its origin, but has both halves valid because
  // it is empty. The braces copy each value into the vector, so the rows go through the copy
  // constructor as well.
  const std::vector<Case> cases = {
      {"default", MultiTypeString(), MultiTypeString::kBuiltEmpty, kBoth, 0},
      {"narrow", MultiTypeString("abc"), MultiTypeString::kFromNarrow, kNarrow, 3},
      {"narrow NULL", MultiTypeString(static_cast<const char*>(nullptr)),
       MultiTypeString::kFromNarrow, kBoth, 0},
      {"wide", MultiTypeString(u"ab"), MultiTypeString::kFromWide, kWide, 2},
      {"wide NULL", MultiTypeString(static_cast<const WCHAR*>(nullptr)), MultiTypeString::kFromWide,
       kBoth, 0},
      {"standard wide", MultiTypeString(standard), MultiTypeString::kFromWide, kWide, 3},
      {"copy", MultiTypeString(MultiTypeString(u"xy")), MultiTypeString::kFromWide, kWide, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.Origin(), c.origin);
    EXPECT_EQ(c.value.State(), c.state);
    EXPECT_EQ(c.value.Length(), c.length);
    EXPECT_EQ(c.value.IsEmpty(), c.length == 0 ? TRUE : FALSE);
  }
  // Building, copying and measuring these values asked the hooked allocator for nothing, so no
  // conversion ran.
  EXPECT_EQ(g_alloc.count, 0u);
}

TEST_F(MultiTypeStringTest, ConvertsOnlyWhenTheOtherHalfIsAsked) {
  // In code page 932 the two bytes 93 FA are one character. The text is therefore 7 + 2 = 9 bytes
  // long, but only 8 units.
  ASSERT_TRUE(nls_testing::SetAnsiCodePage(932));
  const MultiTypeString v("Feature\x93\xFA");
  EXPECT_EQ(v.Length(), 9u);  // bytes
  EXPECT_FALSE(v.IsEmpty());
  EXPECT_EQ(std::string(v.c_str()), "Feature\x93\xFA");
  EXPECT_EQ(v.find("ture"), 3u);
  EXPECT_EQ(g_alloc.count, 0u);
  EXPECT_EQ(v.State(), kNarrow);

  EXPECT_EQ(std::u16string(v.c_wstr()), u"Feature\u65E5");
  EXPECT_EQ(v.State(), kBoth);
  const unsigned once = g_alloc.count;
  // The first request for the wide half costs one allocation. The result is kept inside the const
  // object, so the calls that follow add none.
  EXPECT_EQ(once, 1u);
  v.c_wstr();
  v.c_str();
  EXPECT_EQ(g_alloc.count, once);
  EXPECT_EQ(v.Length(), 9u);  // both valid: the narrow length
}

TEST_F(MultiTypeStringTest, WideToNarrowInMultiByteCodePages) {
  struct Case {
    UINT ansi;
    std::u16string wide;
    std::string narrow;
  };
  // The same three characters take 6 bytes in code page 932 and 9 in UTF-8, so the narrow size
  // cannot be worked out from the unit count alone.
  const std::vector<Case> cases = {
      {932, u"\u65E5\u672C\u8A9E", "\x93\xFA\x96\x7B\x8C\xEA"},
      // Three bytes for every unit: more than the double the wide length.
      {CP_UTF8, u"\u65E5\u672C\u8A9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {1252, u"caf\u00E9", "caf\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ansi);
    ASSERT_TRUE(nls_testing::SetAnsiCodePage(c.ansi));
    const MultiTypeString v(c.wide.c_str());
    EXPECT_TRUE(v.Sync());
    EXPECT_EQ(v.State(), kBoth);
    EXPECT_EQ(std::string(v.c_str()), c.narrow);
    // Goes the other way as well: the expected bytes have to convert back to the wide text they
    // came from.
    const MultiTypeString back(c.narrow.c_str());
    EXPECT_EQ(std::u16string(back.c_wstr()), c.wide);
  }
}

TEST_F(MultiTypeStringTest, AssignmentsLeaveOnlyTheirHalf) {
  MultiTypeString v(u"old");
  // Makes the narrow half valid, so there is an old narrow text that the assignment has to
  // invalidate.
  v.c_str();
  ASSERT_EQ(v.State(), kBoth);
  EXPECT_TRUE(v.AssignWide(u"new"));
  EXPECT_EQ(v.State(), kWide);
  EXPECT_EQ(v.Origin(), MultiTypeString::kFromWide);
  EXPECT_EQ(std::string(v.c_str()), "new");  // rebuilt, not the old narrow text

  EXPECT_TRUE(v.AssignNarrow("n"));
  EXPECT_EQ(v.State(), kNarrow);
  EXPECT_EQ(v.Origin(), MultiTypeString::kFromNarrow);
  EXPECT_EQ(std::u16string(v.c_wstr()), u"n");

  // Assigning null succeeds and gives an empty text, whereas appending or inserting null is
  // refused.
  EXPECT_TRUE(v.AssignNarrow(nullptr));
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(std::u16string(v.c_wstr()), u"");

  MultiTypeString copy;
  copy = MultiTypeString(u"w");
  EXPECT_EQ(copy.State(), kWide);
  EXPECT_EQ(copy.Origin(), MultiTypeString::kFromWide);
  // Assigning a value to itself must not lose its text.
  copy = copy;
  EXPECT_EQ(WideOf(copy), u"w");
}

TEST_F(MultiTypeStringTest, EqualityAcrossStates) {
  struct Case {
    const char* name;
    MultiTypeString a;
    MultiTypeString b;
    bool equal;
    // The exact result of Compare, not just its sign: -1, 0 or 1. Lower-case "abc" comes after
    // "ABC".
    INT compare;
  };
  MultiTypeString both("abc");
  both.Sync();
  const std::vector<Case> cases = {
      {"narrow narrow", "abc", "abc", true, 0},
      {"wide wide", u"abc", u"abc", true, 0},
      {"narrow wide", "abc", u"abc", true, 0},
      {"wide narrow", u"abc", "abc", true, 0},
      {"both narrow", both, "abc", true, 0},
      {"wide both", u"abc", both, true, 0},
      {"case matters", "abc", "ABC", false, 1},
      {"less narrow", "abc", "abd", false, -1},
      {"less wide", u"abc", u"abd", false, -1},
      {"greater mixed", u"b", "a", false, 1},
      {"empty and text", MultiTypeString(), "a", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.Equals(c.b), c.equal ? TRUE : FALSE);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    EXPECT_EQ(c.a.Compare(c.b), c.compare);
    // The less-than operator has to agree with Compare, for mixed pairs too, where one side must
    // be converted first.
    EXPECT_EQ(c.a < c.b, c.compare == -1);
  }
  const MultiTypeString self("x");
  EXPECT_TRUE(self == self);
  EXPECT_FALSE(self != self);
}

TEST_F(MultiTypeStringTest, Searches) {
  // The positions are a=0, comma=1, b=2, semicolon=3, a=4, comma=5, b=6. With plain ASCII they are
  // the same in both halves, so one list of expectations serves both values.
  const MultiTypeString narrow("a,b;a,b");
  const MultiTypeString wide(u"a,b;a,b");
  for (const MultiTypeString* v : {&narrow, &wide}) {
    SCOPED_TRACE(v->State());
    EXPECT_EQ(v->find("b"), 2u);
    EXPECT_EQ(v->find(u"b", 3), 6u);
    EXPECT_EQ(v->find(MultiTypeString("a,"), 1), 4u);
    EXPECT_EQ(v->find(MultiTypeString(u"x")), npos);
    EXPECT_EQ(v->rfind("a"), 4u);
    // The position is the last place a match may start: from 3 backwards the "a" at 4 is out of
    // reach and the one at 0 is found.
    EXPECT_EQ(v->rfind(u"a", 3), 0u);
    EXPECT_EQ(v->rfind(MultiTypeString(u"b")), 6u);
    EXPECT_EQ(v->find_first_of(";,"), 1u);
    EXPECT_EQ(v->find_first_of(u";", 4), npos);
    EXPECT_EQ(v->find_first_of(MultiTypeString(u";")), 3u);
    EXPECT_EQ(v->find_last_of(","), 5u);
    EXPECT_EQ(v->find_last_of(u",", 4), 1u);
    EXPECT_EQ(v->find_last_of(MultiTypeString(";")), 3u);
    // An empty search text matches at once at position 0, but an empty set of characters matches
    // nothing. A null argument gives npos in both kinds of search.
    EXPECT_EQ(v->find(""), 0u);
    EXPECT_EQ(v->find_first_of(""), npos);
    EXPECT_EQ(v->find_last_of(MultiTypeString()), npos);
    EXPECT_EQ(v->find(static_cast<const char*>(nullptr)), npos);
    EXPECT_EQ(v->rfind(static_cast<const WCHAR*>(nullptr)), npos);
    EXPECT_EQ(v->find_first_of(static_cast<const char*>(nullptr)), npos);
    EXPECT_EQ(v->find_last_of(static_cast<const WCHAR*>(nullptr)), npos);
  }
  EXPECT_EQ(MultiTypeString().find_first_of(","), npos);
  EXPECT_EQ(narrow.find(narrow), 0u);
}

TEST_F(MultiTypeStringTest, AppendAndInsert) {
  MultiTypeString v("ab");
  // The side of the appended text decides: the value is converted to that side if need be, and
  // that half alone is valid afterwards.
  EXPECT_TRUE(v.Append(u"c"));
  EXPECT_EQ(v.State(), kWide);
  EXPECT_TRUE(v.Append("d"));
  EXPECT_EQ(v.State(), kNarrow);
  EXPECT_EQ(NarrowOf(v), "abcd");
  EXPECT_FALSE(v.Append(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(v.Append(static_cast<const WCHAR*>(nullptr)));

  struct Case {
    const char* name;
    size_t pos;
    bool done;
    std::string expected;
  };
  // For a text of length 3, position 3 and npos both append. Position 4 is refused and the text
  // stays as it was.
  const std::vector<Case> cases = {
      {"front", 0, true, "XYabc"},         {"middle", 1, true, "aXYbc"},
      {"at the length", 3, true, "abcXY"}, {"npos", npos, true, "abcXY"},
      {"past the end", 4, false, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultiTypeString n("abc");
    EXPECT_EQ(n.Insert(c.pos, "XY"), c.done ? TRUE : FALSE);
    EXPECT_EQ(NarrowOf(n), c.expected);
    MultiTypeString w(u"abc");
    EXPECT_EQ(w.Insert(c.pos, u"XY"), c.done ? TRUE : FALSE);
    EXPECT_EQ(std::string(w.c_str()), c.expected);
  }
  MultiTypeString n("abc");
  EXPECT_FALSE(n.Insert(0, static_cast<const char*>(nullptr)));
  EXPECT_TRUE(n.Insert(1, MultiTypeString(u"W")));  // the wide text of a wide-only value
  EXPECT_EQ(n.State(), kWide);
  EXPECT_EQ(WideOf(n), u"aWbc");
}

TEST_F(MultiTypeStringTest, AppendOperators) {
  MultiTypeString both(u"x");
  both.Sync();
  MultiTypeString v("a");
  // The text grows from "a" to "ab", then to "abx" with the value that has both halves, then to
  // "abxc". The state turns wide at the third piece and stays so.
  v += MultiTypeString("b");  // narrow-only: its narrow text
  EXPECT_EQ(v.State(), kNarrow);
  v += both;  // both valid: its wide text
  EXPECT_EQ(v.State(), kWide);
  v += u"c";
  EXPECT_EQ(WideOf(v), u"abxc");
  // Source and target are the same object, so the old text has to be added exactly once even
  // though the target grows while it is read.
  v += v;
  EXPECT_EQ(WideOf(v), u"abxcabxc");

  const MultiTypeString base("k");
  // Joining builds a new value. The left operand keeps its text and its narrow state.
  const MultiTypeString joined = base + u"1" + MultiTypeString("2");
  EXPECT_EQ(std::string(joined.c_str()), "k12");
  EXPECT_EQ(NarrowOf(base), "k");
}

TEST_F(MultiTypeStringTest, ClearAndErase) {
  MultiTypeString v("abc");
  EXPECT_TRUE(v.Clear());
  EXPECT_EQ(v.State(), kBoth);
  EXPECT_TRUE(v.IsEmpty());
  // Clearing a value that is already empty changes nothing and says so with FALSE.
  EXPECT_FALSE(v.Clear());

  struct Case {
    const char* name;
    size_t pos;
    size_t count;
    bool done;
    std::string expected;
  };
  // The count npos means up to the end, but npos - 1 is taken as a real count, reaches past the
  // end and is refused. A count of 0 at a valid position succeeds without a change.
  const std::vector<Case> cases = {
      {"to the end", 2, npos, true, "ab"},
      {"one in the middle", 1, 1, true, "ac"},
      {"all", 0, 3, true, ""},
      {"nothing", 1, 0, true, "abc"},
      {"pos at the length", 3, npos, false, "abc"},
      {"reaches past the end", 2, 2, false, "abc"},
      {"huge count", 1, npos - 1, false, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultiTypeString n("abc");
    EXPECT_EQ(n.Erase(c.pos, c.count), c.done ? TRUE : FALSE);
    EXPECT_EQ(std::string(n.c_str()), c.expected);
    MultiTypeString w(u"abc");
    EXPECT_EQ(w.Erase(c.pos, c.count), c.done ? TRUE : FALSE);
    // Checked before c_str is called, because that call converts and would make both halves valid.
    EXPECT_EQ(w.State(), kWide);
    EXPECT_EQ(std::string(w.c_str()), c.expected);
  }
  // The position must lie below the length, so on an empty value even position 0 is refused.
  EXPECT_FALSE(MultiTypeString().Erase(0, npos));
  // With both halves valid the narrow half is edited and the wide rebuilt.
  MultiTypeString both(u"xyz");
  both.Sync();
  EXPECT_TRUE(both.Erase(0, 1));
  EXPECT_EQ(both.State(), kNarrow);
  EXPECT_EQ(std::u16string(both.c_wstr()), u"yz");
}

TEST_F(MultiTypeStringTest, RemoveAndReplaceFirst) {
  // The narrow search edits the narrow half and gives "ab-c". The wide search then moves the value
  // to the wide side and gives "abc".
  MultiTypeString v("a-b-c");
  EXPECT_TRUE(v.RemoveFirst("-"));
  EXPECT_EQ(NarrowOf(v), "ab-c");
  EXPECT_TRUE(v.RemoveFirst(u"-"));
  EXPECT_EQ(WideOf(v), u"abc");
  EXPECT_FALSE(v.RemoveFirst(u"x"));
  EXPECT_FALSE(v.RemoveFirst(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(v.RemoveFirst(MultiTypeString("b")));
  EXPECT_EQ(std::string(v.c_str()), "ac");
  // An empty value has nothing to remove, so it answers FALSE even for an empty search text.
  EXPECT_FALSE(MultiTypeString().RemoveFirst(""));
  EXPECT_FALSE(MultiTypeString().RemoveFirst(MultiTypeString("a")));

  MultiTypeString r("key=old;");
  // Search text and replacement may come from different sides; the replacement is converted as
  // needed.
  EXPECT_TRUE(r.ReplaceFirst("old", u"new"));
  EXPECT_EQ(std::string(r.c_str()), "key=new;");
  EXPECT_FALSE(r.ReplaceFirst("absent", "x"));
  EXPECT_EQ(std::string(r.c_str()), "key=new;");
  // An empty replacement simply takes out the match: "key=new;" becomes "keynew;".
  EXPECT_TRUE(r.ReplaceFirst(u"=", MultiTypeString()));
  EXPECT_EQ(std::string(r.c_str()), "keynew;");
  EXPECT_FALSE(MultiTypeString().ReplaceFirst("", "x"));
}

// In a double-byte code page a position in one half is not the same
// position in the other: every edit stays in the half that found it.
TEST_F(MultiTypeStringTest, EditsStayInTheHalfThatGaveThePosition) {
  ASSERT_TRUE(nls_testing::SetAnsiCodePage(932));

  // Using the wide position 1 on the narrow half would take out FA, the second byte of the first
  // character, and leave a broken text with the "a" still in it.
  MultiTypeString removed(
      "\x93\xFA"
      "a\x96\x7B");                        // narrow only
  EXPECT_TRUE(removed.RemoveFirst(u"a"));  // found at unit 1, byte 2
  EXPECT_EQ(removed.State(), kWide);
  EXPECT_EQ(std::string(removed.c_str()), "\x93\xFA\x96\x7B");

  // The opposite case: the "a" is at byte 2 of the narrow half, but unit 2 of the wide half is
  // already the character after it.
  MultiTypeString wideRemoved(u"\u65E5a\u672C");
  EXPECT_TRUE(wideRemoved.RemoveFirst("a"));
  EXPECT_EQ(std::u16string(wideRemoved.c_wstr()), u"\u65E5\u672C");

  MultiTypeString replaced(
      "\x93\xFA"
      "a");
  EXPECT_TRUE(replaced.ReplaceFirst(u"a", "bc"));  // the replacement converted to wide
  EXPECT_EQ(std::u16string(replaced.c_wstr()), u"\u65E5bc");
  EXPECT_EQ(std::string(replaced.c_str()),
            "\x93\xFA"
            "bc");

  // The commas are at units 1 and 3 but at bytes 2 and 4. Cutting the narrow half at the wide
  // positions would split the first character.
  MultiTypeString split("\x93\xFA,a,\x96\x7B");
  std::vector<MultiTypeString> pieces;
  EXPECT_TRUE(split.Split(MultiTypeString(u","), pieces));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(std::u16string(pieces[0].c_wstr()), u"\u65E5");
  EXPECT_EQ(std::u16string(pieces[1].c_wstr()), u"a");
  EXPECT_EQ(std::string(pieces[2].c_str()), "\x96\x7B");
}

TEST_F(MultiTypeStringTest, Split) {
  struct Case {
    const char* name;
    MultiTypeString value;
    MultiTypeString delimiters;
    bool done;
    std::vector<std::string> pieces;
  };
  // A delimiter ends a piece, and what follows the last one is added only if it is not empty. So
  // "a," gives one piece and ",," gives two empty ones, while ",a" keeps its empty first piece. An
  // empty set finds no delimiter, and the whole text comes back as one piece.
  const std::vector<Case> cases = {
      {"two delimiters between letters", "a,,b", ",", true, {"a", "", "b"}},
      {"trailing delimiter", "a,", ",", true, {"a"}},
      {"leading delimiter", ",a", u",", true, {"", "a"}},
      {"no delimiter", "abc", ",", true, {"abc"}},
      {"set of delimiters", u"a;b,c", ",;", true, {"a", "b", "c"}},
      {"only delimiters", ",,", ",", true, {"", ""}},
      {"empty value", "", ",", false, {}},
      {"empty set", "a,b", "", true, {"a,b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MultiTypeString> pieces;
    EXPECT_EQ(c.value.Split(c.delimiters, pieces), c.done ? TRUE : FALSE);
    std::vector<std::string> texts;
    for (const MultiTypeString& p : pieces) texts.push_back(p.c_str());
    EXPECT_EQ(texts, c.pieces);
  }
  // Pieces are appended to what the vector holds.
  std::vector<MultiTypeString> pieces = {MultiTypeString("first")};
  // One piece was there and two are added, which makes three.
  EXPECT_TRUE(MultiTypeString("x y").Split(" ", pieces));
  EXPECT_EQ(pieces.size(), 3u);
}

TEST_F(MultiTypeStringTest, Substring) {
  struct Case {
    const char* name;
    size_t pos;
    size_t count;
    std::string expected;
  };
  // Substring is more lenient than Erase: a count past the end is cut short, so position 3 with
  // count 9 gives "d", and a position at or past the length gives an empty text.
  const std::vector<Case> cases = {
      {"middle", 1, 2, "bc"}, {"to the end", 2, npos, "cd"}, {"count past the end", 3, 9, "d"},
      {"count 0", 1, 0, ""},  {"pos npos", npos, 1, ""},     {"pos at the length", 4, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MultiTypeString n = MultiTypeString("abcd").Substring(c.pos, c.count);
    EXPECT_EQ(std::string(n.c_str()), c.expected);
    const MultiTypeString w = MultiTypeString(u"abcd").Substring(c.pos, c.count);
    EXPECT_EQ(std::string(w.c_str()), c.expected);
  }
  // The piece is taken from the half that is valid and keeps that side, so no conversion is
  // needed.
  EXPECT_EQ(MultiTypeString(u"abcd").Substring(1, 1).State(), kWide);
  EXPECT_EQ(MultiTypeString("abcd").Substring(1, 1).State(), kNarrow);
  EXPECT_TRUE(MultiTypeString().Substring(0, 1).IsEmpty());
}

TEST_F(MultiTypeStringTest, FailedConversionLeavesTheValue) {
  MultiTypeString v(u"abc");
  // The value is built before this point. From here on, a step that needs the missing half cannot
  // get memory for it.
  g_alloc.fail = true;
  EXPECT_FALSE(v.Sync());
  EXPECT_EQ(v.State(), kWide);
  // The caller still gets a terminated empty string and not a null pointer. Sync is the call that
  // reports the failure.
  EXPECT_EQ(std::string(v.c_str()), "");  // the narrow half as it stands
  // The narrow argument calls for the narrow half, which cannot be made. The edit is given up
  // before the wide text is touched.
  EXPECT_FALSE(v.Append("x"));
  EXPECT_FALSE(v.Insert(0, "x"));
  EXPECT_FALSE(v.RemoveFirst("a"));
  EXPECT_FALSE(v.ReplaceFirst("a", "b"));
  // The texts are the same, yet the answer is FALSE because they could not be brought to one side.
  // FALSE is thus no proof of a difference.
  EXPECT_FALSE(v.Equals(MultiTypeString("abc")));
  EXPECT_FALSE(v.ReplaceFirst(u"a", "b"));  // the replacement has no wide text
  std::vector<MultiTypeString> pieces;
  EXPECT_FALSE(v.Split(",", pieces));
  EXPECT_TRUE(pieces.empty());
  // A search that cannot convert looks just like one that found nothing.
  EXPECT_EQ(v.find("a"), npos);
  // A failed conversion is not remembered: the wide text is intact, and the next request for the
  // narrow half tries again and succeeds.
  g_alloc.fail = false;
  EXPECT_EQ(v.State(), kWide);
  EXPECT_EQ(WideOf(v), u"abc");
  EXPECT_TRUE(v.Append("x"));
  EXPECT_EQ(std::string(v.c_str()), "abcx");
}

TEST_F(MultiTypeStringTest, SharedEmptyValue) {
  // Both halves are valid from the start: reading either one never writes
  // to the shared value, so threads may read it together.
  EXPECT_EQ(MultiTypeString::empty.State(), MultiTypeString::kBothSides);
  // Both threads ask for a half that is already valid, so neither starts a conversion that would
  // store into the shared object.
  std::thread first([] { EXPECT_EQ(MultiTypeString::empty.c_wstr()[0], u'\0'); });
  std::thread second([] { EXPECT_EQ(MultiTypeString::empty.c_wstr()[0], u'\0'); });
  first.join();
  second.join();
  EXPECT_EQ(MultiTypeString::empty.State(), MultiTypeString::kBothSides);
  EXPECT_TRUE(MultiTypeString::empty.IsEmpty());
  // Unlike a default-built value, whose origin is kBuiltEmpty, the shared one counts as made from
  // a narrow text.
  EXPECT_EQ(MultiTypeString::empty.Origin(), MultiTypeString::kFromNarrow);
  EXPECT_EQ(MultiTypeString::empty.Length(), 0u);
  EXPECT_TRUE(MultiTypeString::empty == MultiTypeString(u""));
  EXPECT_EQ(std::u16string(MultiTypeString::empty.c_wstr()), u"");
}

}  // namespace
