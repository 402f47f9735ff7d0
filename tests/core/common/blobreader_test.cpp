/*
 * Checks the readers that walk a packed byte blob and the function that fetches such a blob from
 * printer data. ReadBlobWideString and ReadBlobDword share a cursor and an end pointer: each takes
 * one item, moves the cursor past it and refuses to read beyond the end, so a caller can alternate
 * them until one fails. A text item is UTF-16 with a terminator and one extra byte, which leaves
 * the following DWORD at an odd offset.
 */
#include "core/common/blobreader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/spooler/spooler_testing.h"
#include "shared/memory/memory.h"
#include "tests/core/common/oneprinter.h"

namespace {

using Bytes = std::vector<BYTE>;

// Writes the low byte of each unit first and adds no terminator, so that each case spells out its
// own ending: "AB" becomes 41 00 42 00.
Bytes Units(const std::u16string& text) {
  Bytes b;
  for (WCHAR c : text) {
    b.push_back(static_cast<BYTE>(c & 0xFF));
    b.push_back(static_cast<BYTE>(c >> 8));
  }
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The search for the terminator is bounded by the capacity of the output. A length equal to that
// capacity means that no terminator was found.
std::u16string OutText(const BYTE* out) {
  const auto* text = reinterpret_cast<const WCHAR*>(out);
  const size_t len = wstr::Length(text, kBlobTextOutBytes / sizeof(WCHAR));
  EXPECT_LT(len, kBlobTextOutBytes / sizeof(WCHAR)) << "the output is terminated";
  return std::u16string(text, len);
}

struct TextCase {
  const char* what;
  Bytes blob;
  BOOL ok;
  // Also compared when the read fails: the output must then be a terminated empty text, not left
  // as it was.
  std::u16string text;
  size_t cursorAfter;  // bytes from the start
};

class ReadBlobWideStringTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReadBlobWideStringTest, ReadsWithinTheBlob) {
  const TextCase& c = GetParam();
  // The blob lives in a block of exactly its size, so that the sanitizer
  // sees a read beyond it.
  std::vector<BYTE> blob(c.blob);
  const BYTE* cursor = blob.data();
  const BYTE* end = blob.data() + blob.size();
  // Eight bytes more than the reader may use. The 0xCD fill shows a write past the limit, and also
  // an output that was never terminated.
  BYTE out[kBlobTextOutBytes + 8];
  std::memset(out, 0xCD, sizeof out);
  EXPECT_EQ(ReadBlobWideString(&cursor, end, out), c.ok);
  EXPECT_EQ(OutText(out), c.text);
  EXPECT_EQ(static_cast<size_t>(cursor - blob.data()), c.cursorAfter);
  EXPECT_EQ(out[kBlobTextOutBytes], 0xCD) << "nothing written beyond the output";
}

// 300 units take 600 bytes; with the terminator and the extra byte the item ends at 603, where the
// cursor must stand. Only 512 bytes, or 256 units, reach the output.
const std::u16string kLong(300, u'W');

// The cursor after "AB" is 4 + 2 + 1 = 7. When the blob ends with the terminator there is no extra
// byte to skip, and the cursor stops at 6, the end. Without a terminator it also goes to the end,
// so a loop cannot read the same bytes again.
INSTANTIATE_TEST_SUITE_P(
    Items, ReadBlobWideStringTest,
    ::testing::Values(
        // Text, terminator, the extra byte, then the next item's DWORD.
        TextCase{"ascii", Cat({Units(u"AB"), {0, 0, 0xEE}, {7, 0, 0, 0}}), TRUE, u"AB", 7},
        // A unit whose low byte is 0 right after a unit whose high byte is 0
        // is no terminator: units are taken at even offsets.
        TextCase{"wide", Cat({Units(u"A\u4E00"), {0, 0, 0xEE}, {7, 0, 0, 0}}), TRUE, u"A\u4E00", 7},
        TextCase{"empty", Cat({{0, 0, 0xEE}, {7, 0, 0, 0}}), TRUE, u"", 3},
        TextCase{"terminator ends the blob", Cat({Units(u"AB"), {0, 0}}), TRUE, u"AB", 6},
        TextCase{"no terminator", Units(u"ABC"), FALSE, u"", 6},
        TextCase{"odd last byte", Cat({Units(u"AB"), {0}}), FALSE, u"", 5},
        TextCase{"nothing left", {}, FALSE, u"", 0},
        // A text beyond 512 bytes is cut there; the cursor still finds the
        // next item.
        TextCase{"long", Cat({Units(kLong), {0, 0, 0xEE}, {7, 0, 0, 0}}), TRUE,
                 std::u16string(256, u'W'), 603}),
    [](const auto& info) {
      // Test names may not contain blanks, so they become underscores.
      std::string n = info.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST(ReadBlobDwordTest, LittleEndianAndBounded) {
  const Bytes blob = {0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC};
  const BYTE* cursor = blob.data();
  const BYTE* end = blob.data() + blob.size();
  DWORD v = 0;
  ASSERT_TRUE(ReadBlobDword(&cursor, end, &v));
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_EQ(cursor, blob.data() + 4);
  // After the first read three bytes are left. The failed read must change neither the value nor
  // the cursor, which the 99 makes visible.
  v = 99;
  EXPECT_FALSE(ReadBlobDword(&cursor, end, &v)) << "three bytes are no DWORD";
  EXPECT_EQ(v, 99u);
  EXPECT_EQ(cursor, blob.data() + 4);
}

// The lists of the upgrade step: name items each followed by an index.
TEST(ReadBlobDwordTest, WalksNameAndIndexItemsToTheEnd) {
  const Bytes blob = Cat(
      {Units(u"Plain"), {0, 0, 0}, {1, 0, 0, 0}, Units(u"Glossy"), {0, 0, 0}, {0x02, 0x01, 0, 0}});
  const BYTE* cursor = blob.data();
  const BYTE* end = blob.data() + blob.size();
  std::vector<std::pair<std::u16string, DWORD>> items;
  BYTE name[kBlobTextOutBytes];
  DWORD index = 0;
  // The order of the two calls follows the layout, and && keeps an index from being read after a
  // failed name. At the end the name read fails, which ends the loop.
  while (ReadBlobWideString(&cursor, end, name) && ReadBlobDword(&cursor, end, &index)) {
    items.emplace_back(OutText(name), index);
  }
  EXPECT_EQ(items,
            (std::vector<std::pair<std::u16string, DWORD>>{{u"Plain", 1}, {u"Glossy", 0x102}}));
  EXPECT_EQ(cursor, end);
}

using ReadPrinterDataBlobTest = testsupport::OnePrinterTest;

TEST_F(ReadPrinterDataBlobTest, ValueOfAnyTypeAsReadAndTerminated) {
  // Read as a text, B still needs its high byte and then a terminator, so zero bytes must follow
  // the three stored ones. The reported size does not count them.
  SetData(u"List", typedvalue::Binary({'A', 0, 'B'}));  // odd size, no terminator
  BYTE* data = nullptr;
  DWORD bytes = 0;
  ASSERT_EQ(ReadPrinterDataBlob(printer_, u"List", &data, &bytes), ERROR_SUCCESS);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(bytes, 3u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(data)), u"AB");
  FreeAndNull(&data);
}

TEST_F(ReadPrinterDataBlobTest, MissingEmptyAndFailingReads) {
  // Any pointer that is not null will do; it is never followed. Together with the 5 it shows that
  // a failed read clears both outputs.
  BYTE* data = reinterpret_cast<BYTE*>(this);
  DWORD bytes = 5;
  EXPECT_EQ(ReadPrinterDataBlob(printer_, u"Missing", &data, &bytes), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(bytes, 0u);

  // A value that exists but has no bytes is reported like a missing one.
  SetData(u"Empty", typedvalue::Binary({}));
  EXPECT_EQ(ReadPrinterDataBlob(printer_, u"Empty", &data, &bytes), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(data, nullptr);

  SetData(u"List", typedvalue::Binary({1, 2, 3, 4}));
  spooler_testing::Failure f{spooler_testing::Call::kGetPrinterData, ERROR_ACCESS_DENIED,
                             testsupport::kOnePrinter};
  f.value = u"List";
  spooler_testing::InjectFailure(f);
  // The value exists, so this error can only be the injected one, passed on unchanged.
  EXPECT_EQ(ReadPrinterDataBlob(printer_, u"List", &data, &bytes), ERROR_ACCESS_DENIED);
  EXPECT_EQ(data, nullptr);
}

}  // namespace
