/*
 * Checks the conversions between UTF-16 and narrow text in a given code page: the bytes produced,
 * the size and zero fill of the block, and what happens to the output pointer on each kind of
 * failure. A replaced allocator records every requested size and can refuse. It and the ANSI code
 * page are process-wide, so the fixture puts both back after each test.
 */
#include "core/common/codepageconversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/nls/nls_testing.h"
#include "platform/nls/winnls.h"
#include "shared/memory/memory.h"
#include "shared/memory/memory_testing.h"

namespace {

struct Allocations {
  std::vector<DWORD> sizes;
  bool fail = false;
};
// Global because the allocation hook is a plain function with no parameter for the state of a
// test. SetUp clears it.
Allocations g_alloc;

void* RecordingAllocate(DWORD size, DWORD family, DWORD, DWORD, DWORD* id) {
  // The size is noted before the request can be refused, so refused requests are recorded too.
  g_alloc.sizes.push_back(size);
  if (g_alloc.fail) return nullptr;
  // Garbage in a fresh block shows a missing zero fill.
  void* block = PlainAllocate(size, family, 0, 0, id);
  if (block != nullptr) std::memset(block, 0xA5, size);
  return block;
}

class CodePageConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    g_alloc = Allocations{};
    memory_testing::ResetForTesting({RecordingAllocate, nullptr});
  }
  void TearDown() override {
    memory_testing::ResetForTesting();
    nls_testing::SetAnsiCodePage(1252);
  }
};

// Marker addresses that are compared but never read. They differ from null, which separates an
// output left alone from one that was cleared.
char* const kUntouched = reinterpret_cast<char*>(0x1);
WCHAR* const kUntouchedWide = reinterpret_cast<WCHAR*>(0x1);

TEST_F(CodePageConversion, NarrowTextInEachCodePage) {
  struct Case {
    const char* name;
    UINT ansi;
    UINT codePage;
    std::u16string text;
    std::string expected;
  };
  // CP_ACP follows the ANSI code page set for the case, whereas a number such as 932 is used
  // whatever that setting is.
  const std::vector<Case> cases = {
      {"utf8", 1252, CP_UTF8, u"\u00E9", "\xC3\xA9"},
      {"ansi 1252", 1252, CP_ACP, u"PCL XL \u00E9", "PCL XL \xE9"},
      {"ansi 932", 932, CP_ACP, u"\u65E5\u672C", "\x93\xFA\x96\x7B"},
      {"ansi utf8", CP_UTF8, CP_ACP, u"\u65E5", "\xE6\x97\xA5"},
      {"932 by number", 1252, 932, u"a\u65E5", "a\x93\xFA"},
      {"empty", 1252, CP_ACP, u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(nls_testing::SetAnsiCodePage(c.ansi));
    g_alloc.sizes.clear();
    char* out = nullptr;
    ASSERT_TRUE(ToNarrowString(c.text.c_str(), &out, c.codePage));
    // n counts the bytes of the result with its terminator, and the block has 2n + 2 bytes. For
    // the two bytes C3 A9, n is 3 and the block 8: the text and six zeros, which is the n + 3
    // below.
    const size_t n = c.expected.size() + 1;
    ASSERT_EQ(g_alloc.sizes, std::vector<DWORD>{static_cast<DWORD>(2 * n + 2)});
    // The text, its terminator and a zero fill to the end of the block.
    EXPECT_EQ(std::string(out, 2 * n + 2), c.expected + std::string(n + 3, '\0'));
    FreeAndNull(&out);
  }
}

TEST_F(CodePageConversion, WideTextInEachCodePage) {
  struct Case {
    const char* name;
    UINT ansi;
    UINT codePage;
    std::string text;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"ansi 1252", 1252, CP_ACP, "caf\xE9", u"caf\u00E9"},
      {"ansi 932", 932, CP_ACP, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
      {"ansi utf8", CP_UTF8, CP_ACP, "\xC3\xA9", u"\u00E9"},
      {"utf8 by number", 1252, CP_UTF8, "\xE6\x97\xA5", u"\u65E5"},
      {"empty", 1252, CP_ACP, "", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(nls_testing::SetAnsiCodePage(c.ansi));
    g_alloc.sizes.clear();
    WCHAR* out = nullptr;
    ASSERT_TRUE(ToWideString(&out, c.text.c_str(), c.codePage));
    // Here n counts UTF-16 units, so 2n + 2 bytes are n + 1 units. "café" gives n = 5 and 12
    // bytes: four characters and two zero units.
    const size_t n = c.expected.size() + 1;
    ASSERT_EQ(g_alloc.sizes, std::vector<DWORD>{static_cast<DWORD>(2 * n + 2)});
    EXPECT_EQ(std::u16string(out, n + 1), c.expected + std::u16string(2, u'\0'));
    FreeAndNull(&out);
  }
}

// Null arguments are refused before anything is allocated or written, whichever of the two
// pointers is null.
TEST_F(CodePageConversion, NullArgumentsAllocateNothing) {
  char* narrow = kUntouched;
  WCHAR* wide = kUntouchedWide;
  EXPECT_FALSE(ToNarrowString(nullptr, &narrow, CP_ACP));
  EXPECT_FALSE(ToNarrowString(u"x", nullptr, CP_ACP));
  EXPECT_FALSE(ToWideString(&wide, nullptr, CP_ACP));
  EXPECT_FALSE(ToWideString(nullptr, "x", CP_ACP));
  EXPECT_EQ(narrow, kUntouched);
  EXPECT_EQ(wide, kUntouchedWide);
  EXPECT_TRUE(g_alloc.sizes.empty());
}

TEST_F(CodePageConversion, UnmeasurableTextLeavesTheOutputAlone) {
  char* narrow = kUntouched;
  WCHAR* wide = kUntouchedWide;
  // 12345 is not a known code page, so the length of the result cannot be determined. This step
  // comes before the allocation, which is why no size is recorded.
  EXPECT_FALSE(ToNarrowString(u"x", &narrow, 12345));
  EXPECT_FALSE(ToWideString(&wide, "x", 12345));
  EXPECT_EQ(narrow, kUntouched);
  EXPECT_EQ(wide, kUntouchedWide);
  EXPECT_TRUE(g_alloc.sizes.empty());
}

// Unlike the two failures above, a refused allocation sets the output to null and the last error
// to ERROR_OUTOFMEMORY.
TEST_F(CodePageConversion, NoBlockClearsTheOutput) {
  g_alloc.fail = true;
  char* narrow = kUntouched;
  WCHAR* wide = kUntouchedWide;
  SetLastError(0);
  EXPECT_FALSE(ToNarrowString(u"x", &narrow, CP_ACP));
  EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
  // Reset again, so that the error of the first call cannot pass for that of the second.
  SetLastError(0);
  EXPECT_FALSE(ToWideString(&wide, "x", CP_ACP));
  EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
  EXPECT_EQ(narrow, nullptr);
  EXPECT_EQ(wide, nullptr);
}

}  // namespace
