/*
 * Checks conversion between UTF-16 and the code pages 1252, 932 and UTF-8, in both directions.
 * ToWide and ToNarrow run a size query and then the real conversion into a buffer of exactly that
 * size, and hand back the result, the last error and the text for the tables of cases to compare.
 * Other tests call the API directly to check small buffers, bad arguments and flags. The ANSI code
 * page is a shared setting that CP_ACP resolves to, so the fixture puts it back to 1252 after each
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/nls/nls_testing.h"
#include "platform/nls/winnls.h"

namespace {

class CodePages : public ::testing::Test {
 protected:
  void TearDown() override { nls_testing::SetAnsiCodePage(1252); }
};

// Converts as callers do: a size query, then a buffer of exactly that size.
// A failed query answers 0 with the last error.
struct Wide {
  int result;
  DWORD error;
  std::u16string text;
};

// A count of -1 means that the input ends at its zero, which c_str() supplies, and that the
// terminator is converted and counted too.
Wide ToWide(UINT cp, DWORD flags, const std::string& bytes, int count) {
  SetLastError(0);
  const int n = MultiByteToWideChar(cp, flags, bytes.c_str(), count, nullptr, 0);
  // 0 can only mean failure, since an empty input count is itself refused as an invalid parameter.
  if (n == 0) return {0, GetLastError(), {}};
  std::u16string out(n, u'\0');
  const int written = MultiByteToWideChar(cp, flags, bytes.c_str(), count, out.data(), n);
  EXPECT_EQ(written, n) << "the size query and the conversion disagree";
  return {written, GetLastError(), out};
}

struct Narrow {
  int result;
  DWORD error;
  std::string text;
  // Keeps the start value -1 when the caller did not ask for it.
  BOOL usedDefault;
};

// askUsed must be false for CP_UTF8, which refuses a pointer for the used-default answer. CP_ACP
// accepts one even while it stands for UTF-8.
Narrow ToNarrow(UINT cp, DWORD flags, const std::u16string& text, int count,
                const char* defaultChar = nullptr, bool askUsed = true) {
  SetLastError(0);
  // -1 is neither TRUE nor FALSE, so a call that never writes the answer fails the comparison in
  // the tests.
  BOOL used = -1;
  PBOOL pUsed = askUsed ? &used : nullptr;
  const int n = WideCharToMultiByte(cp, flags, text.c_str(), count, nullptr, 0, defaultChar, pUsed);
  if (n == 0) return {0, GetLastError(), {}, used};
  std::string out(n, '\0');
  const int written =
      WideCharToMultiByte(cp, flags, text.c_str(), count, out.data(), n, defaultChar, pUsed);
  EXPECT_EQ(written, n) << "the size query and the conversion disagree";
  return {written, GetLastError(), out, used};
}

struct DecodeCase {
  const char* name;
  UINT codePage;
  DWORD flags;
  // A std::string and not a pointer, so that a case can contain a zero byte.
  std::string bytes;
  int count;
  std::u16string expected;
};

TEST_F(CodePages, DecodesEachCodePage) {
  // Texts with a zero inside are built with an explicit length, because construction from a plain
  // literal would stop at the zero. Without the strict flag bad input is replaced, not refused: a
  // truncated two-byte UTF-8 sequence gives one U+FFFD, the three bytes of an encoded surrogate
  // give three, and a lone lead byte of 932 gives U+30FB. A character outside the BMP becomes two
  // UTF-16 units, so 4 bytes yield a result of 2.
  const std::vector<DecodeCase> cases = {
      {"1252 latin", 1252, MB_PRECOMPOSED, "caf\xE9", 4, u"caf\u00E9"},
      {"1252 euro and C1 gap", 1252, 0, "\x80\x81\x9F", 3, u"\u20AC\u0081\u0178"},
      {"1252 terminator counted", 1252, 0, "ab", -1, std::u16string(u"ab\0", 3)},
      {"1252 embedded NUL kept", 1252, 0, std::string("a\0b", 3), 3, std::u16string(u"a\0b", 3)},
      {"932 kanji", 932, 0, "\x93\xFA\x96\x7B", 4, u"\u65E5\u672C"},
      {"932 half-width kana", 932, 0, "A\xB1", 2, u"A\uFF71"},
      {"932 terminator counted", 932, 0, "\x93\xFA", -1, std::u16string(u"\u65E5\0", 2)},
      {"932 lead byte cut off", 932, 0, "a\x93", 2, u"a\u30FB"},
      {"utf8 two bytes", CP_UTF8, 0, "\xC3\xA9", 2, u"\u00E9"},
      {"utf8 outside the BMP", CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, u"\U0001F600"},
      {"utf8 invalid byte replaced", CP_UTF8, 0, "a\xFFz", 3, u"a\uFFFDz"},
      {"utf8 truncated sequence replaced", CP_UTF8, 0, "a\xC3", 2, u"a\uFFFD"},
      {"utf8 encoded surrogate rejected", CP_UTF8, 0, "\xED\xA0\x80", 3, u"\uFFFD\uFFFD\uFFFD"},
      {"utf8 byte order mark kept", CP_UTF8, 0, "\xEF\xBB\xBFx", 4, u"\uFEFFx"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Wide w = ToWide(c.codePage, c.flags, c.bytes, c.count);
    // ends the test at the first failing row, which the trace names; the text of a failed
    // conversion would be empty.
    ASSERT_NE(w.result, 0) << "error " << w.error;
    EXPECT_EQ(w.text, c.expected);
  }
}

struct EncodeCase {
  const char* name;
  UINT codePage;
  std::u16string text;
  int count;
  const char* defaultChar;
  std::string expected;
  BOOL usedDefault;
};

TEST_F(CodePages, EncodesEachCodePage) {
  // A unit without a mapping becomes '?' or the caller's default character, and usedDefault then
  // reports TRUE. Replacement works per UTF-16 unit, so U+1F600, a surrogate pair, turns into two
  // question marks.
  const std::vector<EncodeCase> cases = {
      {"1252 latin and euro", 1252, u"caf\u00E9\u20AC", 5, nullptr, "caf\xE9\x80", FALSE},
      {"1252 C1 gap round trip", 1252, u"\u0081\u009D", 2, nullptr, "\x81\x9D", FALSE},
      {"1252 terminator counted", 1252, u"ab", -1, nullptr, std::string("ab\0", 3), FALSE},
      {"1252 unmappable", 1252, u"a\u0100b", 3, nullptr, "a?b", TRUE},
      {"1252 own default char", 1252, u"\u4E00", 1, "#", "#", TRUE},
      {"1252 pair is two units", 1252, u"\U0001F600", 2, nullptr, "??", TRUE},
      {"932 kanji", 932, u"\u65E5\u672C", 2, nullptr, "\x93\xFA\x96\x7B", FALSE},
      {"932 unmappable", 932, u"x\u00E9", 2, nullptr, "x?", TRUE},
      {"932 terminator counted", 932, u"\u65E5", -1, nullptr, std::string("\x93\xFA\0", 3), FALSE},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Narrow n = ToNarrow(c.codePage, 0, c.text, c.count, c.defaultChar);
    ASSERT_NE(n.result, 0) << "error " << n.error;
    EXPECT_EQ(n.text, c.expected);
    EXPECT_EQ(n.usedDefault, c.usedDefault);
  }
}

TEST_F(CodePages, EncodesUtf8WithoutDefaultCharacter) {
  struct Case {
    std::u16string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {u"\u00E9", "\xC3\xA9"},
      {u"\u65E5", "\xE6\x97\xA5"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) {
    // Neither a default character nor a used-default pointer is passed, as UTF-8 accepts neither.
    const Narrow n = ToNarrow(CP_UTF8, 0, c.text, static_cast<int>(c.text.size()), nullptr, false);
    ASSERT_NE(n.result, 0) << "error " << n.error;
    EXPECT_EQ(n.text, c.expected);
  }
}

TEST_F(CodePages, StrictDecodeRejectsInvalidBytes) {
  struct Case {
    UINT codePage;
    std::string bytes;
  };
  // MB_ERR_INVALID_CHARS turns the replacement seen in DecodesEachCodePage into an error: a lone
  // 0x93 in 932 is refused here but gives U+30FB there.
  const std::vector<Case> cases = {
      {CP_UTF8, "a\xFF"}, {CP_UTF8, "\xC3"}, {CP_UTF8, "\xC0\x80"},  // overlong NUL
      {932, "\x93"},      {932, "\x85\x40"},                         // unassigned double byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Wide w =
        ToWide(c.codePage, MB_ERR_INVALID_CHARS, c.bytes, static_cast<int>(c.bytes.size()));
    // The size query already has to refuse the input, since ToWide returns its error without
    // trying the conversion.
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.error, ERROR_NO_UNICODE_TRANSLATION);
  }
  // Code page 1252 defines every byte.
  EXPECT_NE(ToWide(1252, MB_ERR_INVALID_CHARS, "\x81\xFF", 2).result, 0);
}

TEST_F(CodePages, SmallBufferFailsAndWritesNothing) {
  // The '#' marks let the checks below see whether a failed call wrote anything.
  WCHAR wide[3] = {u'#', u'#', u'#'};
  SetLastError(0);
  // With -1 the terminator counts, so "abc" needs 4 units and 3 are too few.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(wide[0], u'#');
  // With an explicit count no terminator is added, so the same buffer is just large enough.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, wide, 3), 3);

  char narrow[3] = {'#', '#', '#'};
  SetLastError(0);
  // Two characters of 932 need four bytes.
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u65E5\u672C", 2, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(narrow[0], '#');
  SetLastError(0);
  // Two bytes for the character and one for the terminator make 3, so a size of 2 fails and 3
  // succeeds.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, narrow, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, narrow, 3, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(narrow), "\xC3\xA9");
}

TEST_F(CodePages, BadArgumentsAnswerInvalidParameter) {
  char narrow[8];
  WCHAR wide[8];
  const char* bytes = "abc";
  struct Case {
    const char* name;
    UINT codePage;
    const char* src;
    int srcCount;
    WCHAR* dst;
    int dstCount;
  };
  // Each row has a single fault, so its error cannot come from another argument. A null output is
  // wrong only when a size is given with it; with size 0 it is the normal size query.
  const std::vector<Case> mbCases = {
      {"NULL source", 1252, nullptr, -1, wide, 8},
      {"source count 0", 1252, bytes, 0, wide, 8},
      {"source count -2", 1252, bytes, -2, wide, 8},
      {"negative output size", 1252, bytes, -1, wide, -1},
      {"NULL output with a size", 1252, bytes, -1, nullptr, 8},
      {"same buffer", 1252, reinterpret_cast<const char*>(wide), 2, wide, 8},
      {"unknown code page", 12345, bytes, -1, wide, 8},
  };
  // Gives the row that uses this buffer as its own source defined content.
  wide[0] = u'x';
  wide[1] = u'y';
  for (const Case& c : mbCases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.src, c.srcCount, c.dst, c.dstCount), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  struct WcCase {
    const char* name;
    UINT codePage;
    const WCHAR* src;
    int srcCount;
    char* dst;
    int dstCount;
    const char* defaultChar;
  };
  BOOL used = FALSE;
  // The last row is particular to UTF-8: a default character, accepted by 1252, is refused there.
  const std::vector<WcCase> wcCases = {
      {"NULL source", 1252, nullptr, -1, narrow, 8, nullptr},
      {"source count 0", 1252, u"abc", 0, narrow, 8, nullptr},
      {"source count -2", 1252, u"abc", -2, narrow, 8, nullptr},
      {"NULL output with a size", 1252, u"abc", -1, nullptr, 8, nullptr},
      {"same buffer", 1252, reinterpret_cast<const WCHAR*>(narrow), 2, narrow, 8, nullptr},
      {"unknown code page", 12345, u"abc", -1, narrow, 8, nullptr},
      {"utf8 with a default char", CP_UTF8, u"abc", -1, narrow, 8, "?"},
  };
  for (const WcCase& c : wcCases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.src, c.srcCount, c.dst, c.dstCount,
                                  c.defaultChar, nullptr),
              0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  SetLastError(0);
  // The used-default pointer alone is refused for UTF-8 as well, even with a null default
  // character.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"abc", -1, narrow, 8, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CodePages, FlagsAreChecked) {
  WCHAR wide[8];
  char narrow[8];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0x100, "a", -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  SetLastError(0);
  // The same flag is accepted for 1252, so the set of valid flags depends on the code page.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  // The strict flag is valid for UTF-8; the result counts "a" and the terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a", -1, wide, 8), 2);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(1252, 0x1, u"a", -1, narrow, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  SetLastError(0);
  EXPECT_EQ(
      WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", -1, narrow, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  // Both flags together are valid for 1252, while the first alone is refused for UTF-8 just above.
  EXPECT_EQ(WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS | WC_COMPOSITECHECK, u"a", -1, narrow, 8,
                                nullptr, nullptr),
            2);
}

TEST_F(CodePages, AnsiCodePageIsSettable) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(ToWide(CP_ACP, MB_PRECOMPOSED, "\xE9", 1).text, u"\u00E9");

  // After this, CP_ACP must follow the new setting in both directions, not a value remembered from
  // the start.
  ASSERT_TRUE(nls_testing::SetAnsiCodePage(932));
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(ToWide(CP_ACP, MB_PRECOMPOSED, "\x93\xFA", 2).text, u"\u65E5");
  EXPECT_EQ(ToNarrow(CP_ACP, 0, u"\u65E5", 1).text, "\x93\xFA");

  // UTF-8 as the ANSI code page takes the flags and the default-character
  // arguments that the ANSI conversions pass.
  ASSERT_TRUE(nls_testing::SetAnsiCodePage(CP_UTF8));
  // CP_UTF8 given by number refuses MB_PRECOMPOSED, but CP_ACP accepts it even while it stands for
  // UTF-8. The checks therefore depend on the code page the caller named and not just on the one
  // it resolves to.
  EXPECT_EQ(ToWide(CP_ACP, MB_PRECOMPOSED, "\xC3\xA9", 2).text, u"\u00E9");
  const Narrow n = ToNarrow(CP_ACP, WC_COMPOSITECHECK, u"\u00E9", 1, "?");
  EXPECT_EQ(n.text, "\xC3\xA9");
  // The answer is really written: ToNarrow would hand back -1 otherwise.
  EXPECT_EQ(n.usedDefault, FALSE);

  // An unknown page is refused, and so is CP_ACP, which would make the setting refer to itself.
  // Neither attempt changes the page in force.
  EXPECT_FALSE(nls_testing::SetAnsiCodePage(12345));
  EXPECT_FALSE(nls_testing::SetAnsiCodePage(CP_ACP));
  EXPECT_EQ(GetACP(), CP_UTF8);
}

TEST_F(CodePages, SuccessLeavesTheLastError) {
  // A nonzero start value shows that success neither sets nor clears the last error, so callers
  // may look at it only after a result of 0.
  SetLastError(ERROR_FILE_NOT_FOUND);
  WCHAR wide[4];
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", -1, wide, 4), 3);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
