/*
 * Checks that a stored text reads the same from printer data and from the registry. One table of
 * stored values, well formed and malformed, is written to each store in turn and read back, and
 * the status and text are compared with the row. The output string is preset to a marker, which
 * shows that a failed read does not touch it. A last test covers missing values, an injected
 * failure and a null printer handle.
 */
#include "shared/storedtext.h"

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "tests/shared/printerscene.h"

namespace {

using testsupport::PrinterScene;

constexpr char16_t kPrinter[] = u"QV Printer";
constexpr char16_t kKey[] = u"Software\\Stored";

// Wraps raw bytes as they are, so a row can hold a text with no terminator or with half a unit at
// its end.
TypedValue Bytes(std::vector<BYTE> bytes, DWORD type = REG_SZ) { return TypedValue{type, bytes}; }

// "abc" without its terminator.
const std::vector<BYTE> kAbc = {'a', 0, 'b', 0, 'c', 0};

// The limit maxBytes counts bytes, not units. The text field matters for successful rows; for the
// others the tests expect the marker instead.
struct TextCase {
  const char* what;
  TypedValue stored;
  DWORD maxBytes;
  DWORD status;
  std::u16string text;
};

// The last two rows mark the edge of a six-byte limit: "abc" without a terminator is exactly 6
// bytes and fits, with its terminator it is 8 and does not. In the odd row, five bytes give two
// whole units and the half unit is dropped.
const TextCase kTextCases[] = {
    {"terminated text", typedvalue::Text(u"abc"), kStoredTextAnySize, ERROR_SUCCESS, u"abc"},
    {"expandable text", typedvalue::Text(u"%x%", REG_EXPAND_SZ), kStoredTextAnySize, ERROR_SUCCESS,
     u"%x%"},
    {"text without terminator", Bytes(kAbc), kStoredTextAnySize, ERROR_SUCCESS, u"abc"},
    {"odd byte count", Bytes({'a', 0, 'b', 0, 'c'}), kStoredTextAnySize, ERROR_SUCCESS, u"ab"},
    {"text ends at the first NUL", Bytes({'a', 0, 0, 0, 'b', 0}), kStoredTextAnySize, ERROR_SUCCESS,
     u"a"},
    {"value of no bytes", Bytes({}), kStoredTextAnySize, ERROR_SUCCESS, u""},
    {"a DWORD is no text", typedvalue::Dword(0x410041), kStoredTextAnySize, ERROR_INVALID_DATATYPE,
     u""},
    {"a multi-text is no text", typedvalue::MultiText({u"a"}), kStoredTextAnySize,
     ERROR_INVALID_DATATYPE, u""},
    {"unterminated text filling a fixed buffer", Bytes(kAbc), 6, ERROR_SUCCESS, u"abc"},
    {"value longer than a fixed buffer", typedvalue::Text(u"abc"), 6, ERROR_MORE_DATA, u""},
};

class StoredTextTest : public PrinterScene, public ::testing::WithParamInterface<TextCase> {};

TEST_P(StoredTextTest, PrinterDataText) {
  const TextCase& c = GetParam();
  AddPrinter(kPrinter, u"LPT1:");
  SetData(kPrinter, u"Value", c.stored, u"DMCDriverData\\Physical");
  SetData(kPrinter, u"Plain", c.stored);
  const HANDLE printer = Open(kPrinter);
  // Runs once with a named key and once with a null key, which goes with the value stored without
  // a key. The casts give both list elements one type, which the loop needs to deduce the list.
  for (const WCHAR* key : {static_cast<const WCHAR*>(u"DMCDriverData\\Physical"),
                           static_cast<const WCHAR*>(nullptr)}) {
    std::u16string text = u"unchanged";
    const DWORD status =
        ReadPrinterDataText(printer, key, key != nullptr ? u"Value" : u"Plain", c.maxBytes, text);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(text, status == ERROR_SUCCESS ? c.text : u"unchanged") << c.what;
  }
}

TEST_P(StoredTextTest, RegistryText) {
  const TextCase& c = GetParam();
  registry_testing::SetValue(HKEY_CURRENT_USER, kKey, u"Value", c.stored);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  std::u16string text = u"unchanged";
  const LSTATUS status = ReadRegistryText(key, u"Value", c.maxBytes, text);
  RegCloseKey(key);
  EXPECT_EQ(static_cast<DWORD>(status), c.status) << c.what;
  EXPECT_EQ(text, status == ERROR_SUCCESS ? c.text : u"unchanged") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Values, StoredTextTest, ::testing::ValuesIn(kTextCases));

using StoredTextSceneTest = PrinterScene;

TEST_F(StoredTextSceneTest, MissingOrFailingValue) {
  AddPrinter(kPrinter, u"LPT1:");
  const HANDLE printer = Open(kPrinter);
  std::u16string text;
  EXPECT_EQ(ReadPrinterDataText(printer, nullptr, u"Missing", kStoredTextAnySize, text),
            ERROR_FILE_NOT_FOUND);
  SetData(kPrinter, u"Denied", typedvalue::Text(u"x"));
  // The failure is narrowed to one printer and, through the value field, to one value name. Both
  // have to be set before it is injected.
  spooler_testing::Failure denied(spooler_testing::Call::kGetPrinterData, ERROR_ACCESS_DENIED,
                                  kPrinter);
  denied.value = u"Denied";
  spooler_testing::InjectFailure(denied);
  EXPECT_EQ(ReadPrinterDataText(printer, nullptr, u"Denied", kStoredTextAnySize, text),
            ERROR_ACCESS_DENIED);
  // The null handle is reported as such, although a failure is injected for this value name.
  EXPECT_EQ(ReadPrinterDataText(nullptr, nullptr, u"Denied", 16, text), ERROR_INVALID_HANDLE);
  // Still empty after the three failed reads above.
  EXPECT_TRUE(text.empty());
}

}  // namespace
