/*
 * Checks the trace formatter against tables of format, typed arguments and expected bytes, then
 * its limits and its handling of wide text. Format() runs FormatTraceInto on a prefilled buffer
 * and confirms the terminator before the text is compared. The ANSI code page is process-wide
 * state that decides the bytes of wide text, so fixtures and tests pin it with AnsiCodePageScope,
 * which puts the old one back. The expectations follow Windows integer sizes and let a malformed
 * format or a mismatched argument produce text instead of a bad read.
 */
#include "shared/trace/traceformat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/nls/nls_testing.h"
#include "platform/nls/winnls.h"

namespace {

// Wide texts print in the ANSI code page: 1252 unless a test says otherwise.
class AnsiCodePageScope {
 public:
  // saved_ is read before the body switches the code page, so the destructor restores the earlier
  // value.
  explicit AnsiCodePageScope(UINT codePage) : saved_(GetACP()) {
    EXPECT_TRUE(nls_testing::SetAnsiCodePage(codePage));
  }
  ~AnsiCodePageScope() { nls_testing::SetAnsiCodePage(saved_); }

 private:
  UINT saved_;
};

class FormatTest : public ::testing::Test {
  AnsiCodePageScope codePage_{1252};
};

struct FormatCase {
  const char* format;
  // An argument carries the type of the value it is built from, which is how the formatter can
  // tell text, numbers and untyped pointers apart.
  std::vector<TraceArg> args;
  std::string expected;
};

// size counts the terminator and must be at least 1, because the returned length is checked to lie
// inside the buffer.
std::string Format(const char* format, const std::vector<TraceArg>& args, size_t size = 1000) {
  std::vector<char> buffer(size, '#');
  const size_t n = FormatTraceInto(buffer.data(), size, format, args.data(), args.size());
  EXPECT_LT(n, size);
  EXPECT_EQ(buffer[n], 0);
  return std::string(buffer.data(), n);
}

class FormatTableTest : public ::testing::TestWithParam<FormatCase> {
  AnsiCodePageScope codePage_{1252};
};

TEST_P(FormatTableTest, Formats) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(Format(c.format, c.args), c.expected) << "format \"" << c.format << "\"";
}

const void* Address(std::uintptr_t value) { return reinterpret_cast<const void*>(value); }

// Bytes with no zero among them: read as text they would lead past their end.
const unsigned char kUnterminated[4] = {'a', 'b', 'c', 'd'};

// Values are cut to the conversion's size and then read as signed or unsigned. %hd keeps 16 bits
// of 70000, 70000 - 65536 = 4464; %hhd keeps the byte FF of 0x1FF, which is -1; %llu widens -1
// with its sign to 64 bits. A width is only a minimum, so %02x prints 0xABC whole.
INSTANTIATE_TEST_SUITE_P(
    Integers, FormatTableTest,
    ::testing::Values(
        FormatCase{"plain text", {}, "plain text"}, FormatCase{"%d", {-5}, "-5"},
        FormatCase{"%i", {42}, "42"},
        // Without a size prefix a conversion takes 32 bits, as on Windows.
        FormatCase{"%u", {-1}, "4294967295"}, FormatCase{"%d", {0x1FFFFFFFFull}, "-1"},
        FormatCase{"%ld", {0x100000001ll}, "1"},  // long is 32 bits there
        FormatCase{"%I64d", {-5ll}, "-5"}, FormatCase{"%lld", {1ll << 40}, "1099511627776"},
        FormatCase{"%I64u", {~0ull}, "18446744073709551615"},
        FormatCase{"%llu", {-1}, "18446744073709551615"},
        FormatCase{"%zu", {1ull << 33}, "8589934592"},
        FormatCase{"%Iu", {1ull << 33}, "8589934592"}, FormatCase{"%I32d", {0x1FFFFFFFFull}, "-1"},
        FormatCase{"%hd", {70000}, "4464"}, FormatCase{"%hu", {-1}, "65535"},
        FormatCase{"%hhd", {0x1FF}, "-1"}, FormatCase{"%x", {255}, "ff"},
        FormatCase{"%X", {0xABCDEF}, "ABCDEF"}, FormatCase{"%lx", {0xDEADBEEFu}, "deadbeef"},
        FormatCase{"%o", {8}, "10"}, FormatCase{"%08X", {0x1F}, "0000001F"},
        FormatCase{"%#x", {255}, "0xff"}, FormatCase{"%#X", {255}, "0XFF"},
        FormatCase{"%#x", {0}, "0"}, FormatCase{"%#o", {8}, "010"},
        FormatCase{"%02x", {0xABC}, "abc"}, FormatCase{"%02x", {7}, "07"},
        // A handle printed with %X shows its low 32 bits.
        FormatCase{"(0x%X)", {Address(0x123456789ABCull)}, "(0x56789ABC)"},
        FormatCase{"%d", {true}, "1"}, FormatCase{"%d", {static_cast<char>(-1)}, "-1"},
        FormatCase{"%u", {static_cast<unsigned char>(200)}, "200"}, FormatCase{"%u", {3.9}, "3"}));

// A star takes its number from the arguments ahead of the value. A negative width means
// left-justified, so -4 with 1 gives 1 and three spaces; a negative precision counts as none. The
// sign is part of the width: -42 in %05d gets two zeros to make five characters.
INSTANTIATE_TEST_SUITE_P(
    WidthsAndFlags, FormatTableTest,
    ::testing::Values(
        FormatCase{"[%5d]", {42}, "[   42]"}, FormatCase{"[%-5d]", {42}, "[42   ]"},
        FormatCase{"[%05d]", {-42}, "[-0042]"}, FormatCase{"[%-05d]", {3}, "[3    ]"},
        FormatCase{"%+d %+d", {5, -5}, "+5 -5"}, FormatCase{"[% d]", {5}, "[ 5]"},
        FormatCase{"%02.02d:%02.02d", {7, 5}, "07:05"}, FormatCase{"%.3d", {7}, "007"},
        FormatCase{"[%.0d]", {0}, "[]"}, FormatCase{"[%5.3d]", {7}, "[  007]"},
        FormatCase{"[%05.3d]", {7}, "[  007]"},  // '0' gives way to a precision
        FormatCase{"[%*d]", {5, 42}, "[   42]"}, FormatCase{"[%-*d]", {4, 1}, "[1   ]"},
        FormatCase{"[%*d]", {-4, 1}, "[1   ]"}, FormatCase{"[%.*s]", {3, "abcdef"}, "[abc]"},
        FormatCase{"[%.*s]", {-1, "abc"}, "[abc]"}));

// The substitute (null) obeys the width like other text: its six characters in %8s get two spaces.
// An integer under %s also prints (null) rather than serving as an address. Widths count converted
// bytes, so U+00E9 in %6S takes one byte and five spaces.
INSTANTIATE_TEST_SUITE_P(
    Texts, FormatTableTest,
    ::testing::Values(
        FormatCase{"%s", {"abc"}, "abc"},
        FormatCase{"%s", {static_cast<const char*>(nullptr)}, "(null)"},
        FormatCase{"%S", {u"wide"}, "wide"},
        FormatCase{"%S", {static_cast<const WCHAR*>(nullptr)}, "(null)"},
        FormatCase{"(%S)", {u"\u00E9t\u00E9"}, "(\xE9t\xE9)"},
        FormatCase{"%S", {u"\u20AC \u4E00"}, "\x80 ?"},  // not in the code page: '?'
        FormatCase{"%S", {u"a\xD800z"}, "a?z"},          // a lone surrogate
        FormatCase{"%ls %ws %hs %hS", {u"l", u"w", "h", "H"}, "l w h H"},
        // A text argument prints its own text whatever the letter says.
        FormatCase{"%S|%s", {"narrow", u"wide"}, "narrow|wide"},
        // An untyped pointer is never read as text.
        FormatCase{"%S|%s",
                   {static_cast<const void*>(u"wide"), static_cast<const void*>("narrow")},
                   "(null)|(null)"},
        FormatCase{"[%8s]", {static_cast<const void*>("abc")}, "[  (null)]"},
        FormatCase{"%s", {static_cast<const void*>(kUnterminated)}, "(null)"},
        FormatCase{"%s", {5}, "(null)"}, FormatCase{"[%10s]", {"abc"}, "[       abc]"},
        FormatCase{"[%-6s]", {"ab"}, "[ab    ]"}, FormatCase{"[%6S]", {u"\u00E9"}, "[     \xE9]"},
        FormatCase{"[%.1S]", {u"\u00E9\u00E9"}, "[\xE9]"}, FormatCase{"%c%c", {'o', 'k'}, "ok"},
        FormatCase{"[%3c]", {'x'}, "[  x]"}, FormatCase{"%C", {u'\u00E9'}, "\xE9"},
        FormatCase{"%lc", {0x41}, "A"}, FormatCase{"100%%", {}, "100%"}));

// %p is 16 upper-case digits without a prefix, so a width of 18 adds two spaces. An integer under
// %f is converted to a real. Padding zeros go between sign and digits: -1.500 has six characters
// and gets two in %08.3f.
INSTANTIATE_TEST_SUITE_P(
    PointersAndReals, FormatTableTest,
    ::testing::Values(FormatCase{"%p", {Address(0x1234)}, "0000000000001234"},
                      FormatCase{"%p", {nullptr}, "0000000000000000"},
                      FormatCase{"%p", {Address(0xFEDCBA9876543210ull)}, "FEDCBA9876543210"},
                      FormatCase{"[%18p]", {Address(0xAB)}, "[  00000000000000AB]"},
                      FormatCase{"%1.2f", {3.14159}, "3.14"}, FormatCase{"%.2f", {2.5}, "2.50"},
                      FormatCase{"%f", {1}, "1.000000"}, FormatCase{"%08.3f", {-1.5}, "-001.500"},
                      FormatCase{"%e", {12345.0}, "1.234500e+04"},
                      FormatCase{"[%6.1f]", {2.34}, "[   2.3]"}));

// Because %n takes no argument, the 5 is still there for the %d that follows. Surplus arguments
// are ignored.
INSTANTIATE_TEST_SUITE_P(Malformed, FormatTableTest,
                         ::testing::Values(
                             // Unknown conversions are copied and take no argument.
                             FormatCase{"(%D) %d", {5}, "(%D) 5"},
                             FormatCase{"%n%d", {5}, "%n5"},  // never writes through an argument
                             // A conversion without an argument left is copied as written.
                             FormatCase{"%d and %s", {1}, "1 and %s"}, FormatCase{"%*d", {}, "%*d"},
                             FormatCase{"abc%", {}, "abc%"}, FormatCase{"%-", {1}, "%-"},
                             FormatCase{"x", {1, 2}, "x"}));

TEST_F(FormatTest, CutsAtTheBufferAndTerminates) {
  // Eight bytes leave seven characters and the terminator; the next case is cut inside its second
  // number.
  EXPECT_EQ(Format("%s", {"abcdefghij"}, 8), "abcdefg");
  EXPECT_EQ(Format("%d%d", {12345, 67890}, 8), "1234567");
  EXPECT_EQ(Format("%S", {u"a\u00E9\u00E9"}, 3), "a\xE9");
  EXPECT_EQ(Format("abc", {}, 1), "");
  char untouched = '#';
  // With no room even the terminator is left out, which Format() could not check.
  EXPECT_EQ(FormatTraceInto(&untouched, 0, "abc", {}), 0u);
  EXPECT_EQ(untouched, '#');
  EXPECT_EQ(FormatTraceInto(nullptr, 10, "abc", {}), 0u);
}

TEST_F(FormatTest, PadsAFieldThatTheBufferCuts) {
  // Right-justified fields are padded from the text's whole length, even
  // when only part of it fits.
  EXPECT_EQ(Format("%7s", {"abcdef"}, 6), " abcd");
  EXPECT_EQ(Format("%10s", {"abc"}, 6), "     ");
}

TEST_F(FormatTest, HugeWidthsStayInTheBuffer) {
  // The first field alone exceeds the buffer, so 511 spaces of its padding are the whole result.
  const std::string text = Format("%100000d|%.100000d", {1, 2}, 512);
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text.back(), ' ');
  EXPECT_EQ(Format("%.500f", {1.0}).substr(0, 4), "1.00");
}

TEST_F(FormatTest, FormatTraceIsCutAt999) {
  const std::string longText(1500, 'x');
  EXPECT_EQ(FormatTrace("%s", {longText.c_str()}).size(), 999u);
  EXPECT_EQ(FormatTrace("id %u", {7u}), "id 7");
}

struct CodePageCase {
  UINT codePage;
  const char* format;
  std::u16string text;
  size_t size;  // of the output buffer
  std::string expected;
};

class WideTextCodePageTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(WideTextCodePageTest, FollowsTheAnsiCodePageAndNeverSplitsACharacter) {
  const CodePageCase& c = GetParam();
  AnsiCodePageScope codePage(c.codePage);
  EXPECT_EQ(Format(c.format, {c.text.c_str()}, c.size), c.expected)
      << c.codePage << " \"" << c.format << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, WideTextCodePageTest,
    ::testing::Values(CodePageCase{1252, "%S", u"a\u00E9", 100, "a\xE9"},
                      CodePageCase{65001, "%S", u"a\u00E9\u4E00", 100, "a\xC3\xA9\xE4\xB8\x80"},
                      CodePageCase{65001, "%S", u"\U0001F600", 100, "\xF0\x9F\x98\x80"},
                      CodePageCase{65001, "[%.3S]", u"\u00E9\u00E9", 100, "[\xC3\xA9]"},
                      CodePageCase{65001, "[%.1S]", u"\u00E9", 100, "[]"},
                      CodePageCase{65001, "%S", u"a\u00E9\u00E9", 4, "a\xC3\xA9"},
                      CodePageCase{65001, "%S", u"a\u00E9", 3, "a"},
                      // Padding counts the whole text, only whole characters are written.
                      CodePageCase{65001, "%8S", u"\u00E9\u00E9\u00E9", 6, "  \xC3\xA9"},
                      CodePageCase{932, "%S", u"a\u3042\u3044", 100, "a\x82\xA0\x82\xA2"},
                      CodePageCase{932, "%S", u"a\u3042\u3044", 5, "a\x82\xA0"},
                      CodePageCase{932, "[%.2S]", u"a\u3042", 100, "[a]"},
                      CodePageCase{932, "[%4S]", u"\u3042", 100, "[  \x82\xA0]"}));

TEST(TraceTextFromWide, CountsWithoutWriting) {
  AnsiCodePageScope codePage(65001);
  EXPECT_EQ(TraceTextFromWide(u"a\u00E9\u4E00", 100, nullptr), 6u);
  // 1 + 2 bytes are counted; the third character needs three more and would pass the limit of 5.
  EXPECT_EQ(TraceTextFromWide(u"a\u00E9\u4E00", 5, nullptr), 3u);
  char out[8] = {};
  EXPECT_EQ(TraceTextFromWide(nullptr, 5, out), 0u);
  EXPECT_EQ(TraceTextFromWide(u"abc", 0, out), 0u);
  EXPECT_EQ(out[0], 0);
}

}  // namespace
