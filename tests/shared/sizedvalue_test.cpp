/*
 * Exercises reading a stored value in two steps: a size query, then a read into a block of the
 * size the query gave. A scripted source answers the two steps separately, so a test can let the
 * value change in between and see which capacity the read was given. The later tests run the same
 * readers over printer data and a registry key, where both stores have to agree on status and
 * result.
 */
#include "shared/sizedvalue.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/winerror.h"
#include "tests/shared/printerscene.h"

namespace {

using testsupport::PrinterScene;

// A store that answers the size query and the read from a script, so that
// a value can change between the two.
class ScriptedValue final : public ValueSource {
 public:
  struct Answer {
    DWORD type;
    std::vector<BYTE> bytes;
  };
  ScriptedValue(Answer atQuery, Answer atRead) : query_(atQuery), read_(atRead) {}
  // Returned after the type and size have been filled in, so a failing query still hands its
  // caller a scripted size.
  DWORD queryStatus = ERROR_SUCCESS;
  // Mutable because Read is const and some tests hold the source as a const object.
  mutable int reads = 0;
  mutable DWORD lastCapacity = 0;

  DWORD QuerySize(DWORD* type, DWORD* size) const override {
    *type = query_.type;
    *size = static_cast<DWORD>(query_.bytes.size());
    return queryStatus;
  }
  DWORD Read(DWORD* type, BYTE* data, DWORD capacity, DWORD* size) const override {
    ++reads;
    lastCapacity = capacity;
    *type = read_.type;
    *size = static_cast<DWORD>(read_.bytes.size());
    // The full size is already reported here, so a caller that gets ERROR_MORE_DATA sees a size
    // above its capacity while its buffer is untouched.
    if (read_.bytes.size() > capacity) return ERROR_MORE_DATA;
    std::copy(read_.bytes.begin(), read_.bytes.end(), data);
    return ERROR_SUCCESS;
  }

 private:
  Answer query_;
  Answer read_;
};

// Copies count bytes without checking them against the block, so the caller has to know the block
// is at least that long.
std::vector<BYTE> BlockBytes(const SizedValue& v, size_t count) {
  return {v.block.get(), v.block.get() + count};
}

TEST(SizedValue, ValueThatChangesBetweenTheCallsFailsTheRead) {
  // The bytes field is the count the value has to report afterwards: 1 for the shrunken value,
  // although three bytes were asked for, and 0 for the failing rows.
  struct Case {
    const char* what;
    ScriptedValue::Answer query;
    ScriptedValue::Answer read;
    DWORD status;
    DWORD bytes;
  } cases[] = {
      {"same value", {REG_BINARY, {1, 2, 3}}, {REG_BINARY, {1, 2, 3}}, ERROR_SUCCESS, 3},
      {"grew", {REG_BINARY, {1, 2}}, {REG_BINARY, {1, 2, 3}}, ERROR_MORE_DATA, 0},
      {"shrank", {REG_BINARY, {1, 2, 3}}, {REG_BINARY, {1}}, ERROR_SUCCESS, 1},
      {"turned into a text", {REG_BINARY, {'a', 0}}, {REG_SZ, {'a', 0}}, ERROR_INVALID_DATA, 0},
      {"turned into a number", {REG_SZ, {1, 0, 0, 0}}, {REG_DWORD, {1, 0, 0, 0}},
       ERROR_INVALID_DATA, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScriptedValue source(c.query, c.read);
    SizedValue value;
    EXPECT_EQ(ReadSizedValue(source, &value), c.status);
    EXPECT_EQ(value.bytes, c.bytes);
    // For the value that grew, the query says 2, so the read gets a capacity of 2 while three
    // bytes are stored, and the source answers ERROR_MORE_DATA.
    EXPECT_EQ(source.lastCapacity, c.query.bytes.size()) << "the block has the size asked";
    ASSERT_TRUE(value.block) << "the block made for the value stays";
    if (c.status != ERROR_SUCCESS) {
      // In the two rows that change type the source's read succeeds and does copy its bytes. The
      // zeros expected here mean the block is wiped after the type mismatch is noticed.
      EXPECT_EQ(BlockBytes(value, c.query.bytes.size()),
                std::vector<BYTE>(c.query.bytes.size(), 0))
          << "a failed read leaves no bytes of the value behind";
    }
  }
}

TEST(SizedValue, OddValueEndsInATerminatorInsideItsBlock) {
  const ScriptedValue source({REG_SZ, {'a', 0, 'b'}}, {REG_SZ, {'a', 0, 'b'}});
  SizedValue value;
  ASSERT_EQ(ReadSizedValue(source, &value), ERROR_SUCCESS);
  EXPECT_EQ(value.bytes, 3u);
  // Rounded up to whole units and one unit more: all of it readable.
  EXPECT_EQ(BlockBytes(value, 6), (std::vector<BYTE>{'a', 0, 'b', 0, 0, 0}));
  // The three bytes hold one whole unit and half of another. The block keeps the stray 'b', but
  // the text stops before it.
  EXPECT_EQ(value.Text(), u"a");
}

TEST(SizedValue, LimitsAndFailedQueries) {
  // One hundred bytes against a limit of 99 is the smallest excess. The refusal has to come from
  // the size query alone, before a block is made.
  ScriptedValue big({REG_BINARY, std::vector<BYTE>(100, 7)}, {REG_BINARY, {}});
  SizedValue value;
  EXPECT_EQ(ReadSizedValue(big, &value, 99), ERROR_MORE_DATA);
  EXPECT_EQ(big.reads, 0) << "a value above the limit is never read";
  EXPECT_FALSE(value.block);

  ScriptedValue missing({REG_NONE, {}}, {REG_NONE, {}});
  missing.queryStatus = ERROR_FILE_NOT_FOUND;
  EXPECT_EQ(ReadSizedValue(missing, &value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.reads, 0);
  EXPECT_FALSE(value.block);
}

// The two predicates differ for REG_MULTI_SZ: it starts with a text, yet it is a list and so does
// not count as a single text.
TEST(SizedValue, TextTypeRules) {
  struct Case {
    DWORD type;
    bool text;
    bool beginsWithText;
  } cases[] = {
      {REG_SZ, true, true},         {REG_EXPAND_SZ, true, true}, {REG_MULTI_SZ, false, true},
      {REG_BINARY, false, false},   {REG_DWORD, false, false},   {REG_NONE, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTextValueType(c.type), c.text) << c.type;
    EXPECT_EQ(BeginsWithTextValueType(c.type), c.beginsWithText) << c.type;
  }
}

constexpr char16_t kPrinter[] = u"QV Printer";

class SizedValueStoresTest : public PrinterScene {};

// A DWORD is read from four bytes: a shorter value comes out zero-extended,
// a longer one does not read, from printer data and registry alike.
TEST_F(SizedValueStoresTest, DwordsAreZeroExtended) {
  AddPrinter(kPrinter, u"LPT1:");
  const HANDLE printer = Open(kPrinter);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\SizedValueTest", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Bytes are taken lowest first, so 0x34, 0x12 gives 0x1234. The five-byte row expects 0xAAAA,
  // the value preset below, because a failed read must leave the output alone.
  struct Case {
    std::vector<BYTE> bytes;
    DWORD status;
    DWORD value;
  } cases[] = {
      {{0x34, 0x12}, ERROR_SUCCESS, 0x1234},
      {{1, 2, 3, 4}, ERROR_SUCCESS, 0x04030201},
      {{1, 2, 3, 4, 5}, ERROR_MORE_DATA, 0xAAAA},
      {{}, ERROR_SUCCESS, 0},
  };
  for (const Case& c : cases) {
    // The same value name is overwritten in both stores on each round, so a row reads its own
    // bytes and not those of the row before.
    SetData(kPrinter, u"Number", TypedValue{REG_BINARY, c.bytes});
    ASSERT_EQ(RegSetValueExW(key, u"Number", 0, REG_BINARY, c.bytes.data(),
                             static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS);
    DWORD fromData = 0xAAAA;
    DWORD fromRegistry = 0xAAAA;
    EXPECT_EQ(ReadDwordValue(PrinterDataValue(printer, nullptr, u"Number"), &fromData), c.status);
    EXPECT_EQ(ReadDwordValue(RegistryValue(key, u"Number"), &fromRegistry), c.status);
    EXPECT_EQ(fromData, c.value);
    EXPECT_EQ(fromRegistry, c.value);
  }
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\SizedValueTest");
}

TEST_F(SizedValueStoresTest, WholeAndBoundedReadsOfBothStores) {
  AddPrinter(kPrinter, u"LPT1:");
  const HANDLE printer = Open(kPrinter);
  // Six units and a terminator make 14 bytes, the count expected below. A bound of 8 is therefore
  // too small, while a bound of exactly 14 still succeeds.
  SetData(kPrinter, u"Text", typedvalue::Text(u"abcdef"), u"DMCDriverData");
  SizedValue value;
  ASSERT_EQ(ReadSizedValue(PrinterDataValue(printer, u"DMCDriverData", u"Text"), &value),
            ERROR_SUCCESS);
  EXPECT_EQ(value.bytes, 14u);
  EXPECT_EQ(value.type, DWORD{REG_SZ});
  EXPECT_EQ(value.Text(), u"abcdef");
  EXPECT_EQ(ReadBoundedValue(PrinterDataValue(printer, u"DMCDriverData", u"Text"), 8, &value),
            ERROR_MORE_DATA);
  std::u16string text;
  EXPECT_EQ(ReadTextValue(PrinterDataValue(printer, u"DMCDriverData", u"Text"), 14, text),
            ERROR_SUCCESS);
  EXPECT_EQ(text, u"abcdef");

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\SizedValueTest", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // One entry "a", its terminator and the empty entry that closes the list: three units, six
  // bytes.
  const BYTE list[] = {'a', 0, 0, 0, 0, 0};
  ASSERT_EQ(RegSetValueExW(key, u"List", 0, REG_MULTI_SZ, list, sizeof list), ERROR_SUCCESS);
  ASSERT_EQ(ReadSizedValue(RegistryValue(key, u"List"), &value), ERROR_SUCCESS);
  EXPECT_EQ(value.bytes, sizeof list);
  EXPECT_EQ(value.type, DWORD{REG_MULTI_SZ});
  // No size limit applies here, so the refusal comes from the type alone.
  EXPECT_EQ(ReadTextValue(RegistryValue(key, u"List"), kAnyValueSize, text),
            ERROR_INVALID_DATATYPE);
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\SizedValueTest");
}

}  // namespace
