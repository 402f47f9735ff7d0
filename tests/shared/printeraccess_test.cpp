#include "shared/printeraccess.h"

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/loader/loader_testing.h"
#include "platform/winsock/winsock_testing.h"
#include "tests/shared/printerscene.h"

namespace {

using testsupport::PrinterScene;

constexpr char16_t kPrinter[] = u"QV Printer";
constexpr char16_t kGuid[] = u"{6B29FC40-CA47-1067-B31D-00DD010662DA}";
constexpr char16_t kVendorKey[] = u"Software\\Quorvel-Tandris";
// The GUID text stored with the printer becomes a key name below the vendor key. An optional
// subkey such as BCM is appended to this path.
const std::u16string kUserKey = std::u16string(kVendorKey) + u"\\" + kGuid;

class PerUserKeyTest : public PrinterScene {
 protected:
  void SetUp() override {
    PrinterScene::SetUp();
    AddPrinter(kPrinter, u"IP_10.1.2.3");
  }
  void SetGuid(const TypedValue& guid) {
    SetData(kPrinter, u"QVRestrictedUserGuid", guid, u"QVPresetRoot");
  }
  // Opens the key and closes it again; answers whether one was answered.
  bool OpenAndClose(BOOL create, DWORD* disposition, const WCHAR* subkey = nullptr) {
    // A null result already means failure, and the disposition is then the only other thing to
    // check. A key that was opened belongs to the caller and is closed at once, which leaves the
    // tests free to look at the registry alone.
    HKEY key = OpenPerUserPrinterKey(Open(kPrinter), create, disposition, subkey);
    if (key == nullptr) return false;
    RegCloseKey(key);
    return true;
  }
};

TEST_F(PerUserKeyTest, NoGuidNoKeyInEitherMode) {
  for (BOOL create : {FALSE, TRUE}) {
    // The value 99 shows that the disposition is written on failure too: it must come back as 0,
    // which is neither of the two REG_ results.
    DWORD disposition = 99;
    EXPECT_FALSE(OpenAndClose(create, &disposition));
    EXPECT_EQ(disposition, 0u);
  }
  // Not even the vendor key may be left behind, so the GUID has to be checked before anything is
  // created.
  EXPECT_FALSE(registry_testing::KeyExists(HKEY_CURRENT_USER, kVendorKey));
  EXPECT_EQ(OpenPerUserPrinterKey(nullptr, TRUE, nullptr, nullptr), nullptr);
}

TEST_F(PerUserKeyTest, CreatedInAnApplicationAndOpenedLater) {
  registry_testing::RecordCalls(true);
  SetGuid(typedvalue::Text(kGuid));
  DWORD disposition = 0;
  EXPECT_FALSE(OpenAndClose(FALSE, &disposition)) << "read mode never creates";
  EXPECT_FALSE(registry_testing::KeyExists(HKEY_CURRENT_USER, kUserKey));

  ASSERT_TRUE(OpenAndClose(TRUE, &disposition));
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_TRUE(registry_testing::KeyExists(HKEY_CURRENT_USER, kUserKey));
  EXPECT_FALSE(registry_testing::IsVolatileKey(HKEY_CURRENT_USER, kUserKey));

  ASSERT_TRUE(OpenAndClose(FALSE, &disposition));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  ASSERT_TRUE(OpenAndClose(TRUE, &disposition));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  const auto log = registry_testing::OpenLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().path, u"HKEY_CURRENT_USER\\" + kUserKey);
  EXPECT_EQ(log.back().access, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE);
}

TEST_F(PerUserKeyTest, SpoolerHostOnlyOpensKeysThatExist) {
  SetGuid(typedvalue::Text(kGuid));
  for (const char16_t* image :
       {u"C:\\Windows\\System32\\spoolsv.exe", u"C:\\Windows\\System32\\PrintIsolationHost.exe"}) {
    // Within the spooler's own processes a create request is treated as an open request: no key,
    // disposition 0, and nothing new in the registry.
    loader_testing::SetProcessImagePath(image);
    DWORD disposition = 99;
    EXPECT_FALSE(OpenAndClose(TRUE, &disposition));
    EXPECT_EQ(disposition, 0u);
    EXPECT_FALSE(registry_testing::KeyExists(HKEY_CURRENT_USER, kVendorKey));
  }
  // The process image is still the one from the last round of the loop, so the call below runs as
  // a spooler host. It succeeds only because the key is created here beforehand.
  registry_testing::CreateKey(HKEY_CURRENT_USER, kUserKey + u"\\BCM");
  DWORD disposition = 0;
  EXPECT_TRUE(OpenAndClose(TRUE, &disposition, u"BCM"));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(PerUserKeyTest, SubkeyIsPartOfThePath) {
  SetGuid(typedvalue::Text(kGuid));
  DWORD disposition = 0;
  ASSERT_TRUE(OpenAndClose(TRUE, &disposition, u"BCM"));
  EXPECT_TRUE(registry_testing::KeyExists(HKEY_CURRENT_USER, kUserKey + u"\\BCM"));
  // A path that does not fit 520 characters is not cut into another key.
  const std::u16string longSubkey(520 - kUserKey.size() - 1, u's');
  EXPECT_FALSE(OpenAndClose(TRUE, &disposition, longSubkey.c_str()));
  EXPECT_FALSE(registry_testing::KeyExists(HKEY_CURRENT_USER, kUserKey + u"\\" + longSubkey));
  const std::u16string fitting(longSubkey.size() - 1, u's');
  EXPECT_TRUE(OpenAndClose(TRUE, &disposition, fitting.c_str()));
}

TEST_F(PerUserKeyTest, ClientRedirectedPortsGetVolatileKeys) {
  SetGuid(typedvalue::Text(kGuid));
  for (const char16_t* port : {u"TS003", u"Client:2:QV Printer"}) {
    // Only the registry is emptied, so each port starts without keys and can report a newly
    // created one. The GUID lives in the printer's data and survives both this reset and the
    // renewed AddPrinter.
    registry_testing::Reset();
    AddPrinter(kPrinter, port);
    DWORD disposition = 0;
    ASSERT_TRUE(OpenAndClose(TRUE, &disposition, u"BCM")) << testsupport::Narrow(port);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_TRUE(registry_testing::IsVolatileKey(HKEY_CURRENT_USER, kUserKey + u"\\BCM"));
    // Volatile keys begin at the GUID level, while the vendor key above stays permanent. Windows
    // does not allow a permanent key below a volatile one, so a volatile vendor key would keep
    // other printers from getting permanent keys.
    EXPECT_TRUE(registry_testing::IsVolatileKey(HKEY_CURRENT_USER, kUserKey));
    EXPECT_FALSE(registry_testing::IsVolatileKey(HKEY_CURRENT_USER, kVendorKey));
  }
}

struct GuidCase {
  const char* what;
  TypedValue stored;
  // True when the stored value is accepted as a key name, so that create mode yields a key.
  bool names;
};

// Accepted are hexadecimal digits and hyphens, with braces either as a pair or not at all. The
// length is not held to that of a GUID, as the short "ab-1" passes. The DWORD 0x31 would read as
// the digit 1, so its type must reject it. The last text is all hexadecimal but takes 260 * 2 + 2
// = 522 bytes with its terminator, two more than the limit of 520.
const GuidCase kGuidCases[] = {
    {"braced GUID", typedvalue::Text(kGuid), true},
    {"bare GUID", typedvalue::Text(u"6b29fc40-ca47-1067-b31d-00dd010662da"), true},
    {"unterminated GUID", TypedValue{REG_SZ, {'a', 0, 'b', 0, '-', 0, '1', 0}}, true},
    {"empty", typedvalue::Text(u""), false},
    {"a parent path", typedvalue::Text(u".."), false},
    {"a backslash", typedvalue::Text(u"6b29\\..\\x"), false},
    {"unpaired brace", typedvalue::Text(u"{6b29fc40"), false},
    {"empty braces", typedvalue::Text(u"{}"), false},
    {"not hexadecimal", typedvalue::Text(u"user-guid"), false},
    {"a DWORD", typedvalue::Dword(0x31), false},
    {"longer than 520 bytes", typedvalue::Text(std::u16string(260, u'a')), false},
};

class GuidShapeTest : public PerUserKeyTest, public ::testing::WithParamInterface<GuidCase> {};

TEST_P(GuidShapeTest, OnlyGuidShapedTextNamesTheKey) {
  SetGuid(GetParam().stored);
  DWORD disposition = 0;
  EXPECT_EQ(OpenAndClose(TRUE, &disposition), GetParam().names) << GetParam().what;
  // A rejected value must stop the call before the first key is made. Checking the vendor key
  // covers every level below it.
  if (!GetParam().names) {
    EXPECT_FALSE(registry_testing::KeyExists(HKEY_CURRENT_USER, kVendorKey)) << GetParam().what;
  }
}

INSTANTIATE_TEST_SUITE_P(Values, GuidShapeTest, ::testing::ValuesIn(kGuidCases));

TEST(SpoolerHostProcessTest, ImagePathTable) {
  const struct {
    const char16_t* image;
    BOOL host;
  } cases[] = {
      {u"C:\\Windows\\System32\\spoolsv.exe", TRUE},
      {u"C:\\WINDOWS\\SYSTEM32\\SPOOLSV.EXE", TRUE},
      {u"C:\\Windows\\System32\\PrintIsolationHost.exe", TRUE},
      {u"C:\\Program Files\\App\\app.exe", FALSE},
      {u"C:\\Windows\\System32\\spoolsv.ex", FALSE},
  };
  // The comparison ignores letter case but needs the whole file name, so "spoolsv.ex" is no host.
  for (const auto& c : cases) {
    loader_testing::SetProcessImagePath(c.image);
    EXPECT_EQ(IsSpoolerHostProcess(), c.host) << testsupport::Narrow(c.image);
  }
  // There is no fixture here to undo the image path. Without this reset a later test in the same
  // process could still count as a spooler host.
  loader_testing::Reset();
}

class PrinterDataTest : public PrinterScene {
 protected:
  void SetUp() override {
    PrinterScene::SetUp();
    AddPrinter(kPrinter, u"LPT1:");
    // The handle is opened once per test. Values set and ports changed afterwards are seen through
    // it, which the tables below rely on.
    printer_ = Open(kPrinter);
  }
  HANDLE printer_ = nullptr;
};

TEST_F(PrinterDataTest, DwordReads) {
  const struct {
    const char* what;
    TypedValue stored;
    DWORD status;
    DWORD value;
  } cases[] = {
      {"DWORD", typedvalue::Dword(0x12345678), ERROR_SUCCESS, 0x12345678},
      {"two bytes are zero-extended", typedvalue::Binary({0x34, 0x12}), ERROR_SUCCESS, 0x1234},
      {"no bytes", typedvalue::Binary({}), ERROR_SUCCESS, 0},
      {"eight bytes do not fit", typedvalue::Qword(1), ERROR_MORE_DATA, 0xDEAD},
  };
  for (const auto& c : cases) {
    SetData(kPrinter, u"QVPDLType", c.stored);
    // The filler 0xDEAD tells a written value from an untouched one. The two bytes 34 12 must give
    // 0x1234 with the upper half cleared, an empty value gives 0, and eight bytes report
    // ERROR_MORE_DATA and leave the filler in place.
    DWORD value = 0xDEAD;
    EXPECT_EQ(GetPDLTypeValue(printer_, &value), c.status) << c.what;
    EXPECT_EQ(value, c.value) << c.what;
  }
  DWORD value = 0xDEAD;
  EXPECT_EQ(GetPrinterDataDword(printer_, u"Missing", &value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, 0xDEADu);
}

TEST_F(PrinterDataTest, ManagedPrinter) {
  EXPECT_FALSE(IsCalvoriaPrinter(printer_));
  SetData(kPrinter, u"CalvoriaPrinter", typedvalue::Dword(0));
  EXPECT_FALSE(IsCalvoriaPrinter(printer_));
  SetData(kPrinter, u"CalvoriaPrinter", typedvalue::Dword(2));
  EXPECT_TRUE(IsCalvoriaPrinter(printer_));
  spooler_testing::InjectFailure(
      spooler_testing::Failure(spooler_testing::Call::kGetPrinterData, ERROR_ACCESS_DENIED));
  // The stored value is still 2, so a read that fails counts as "no" and is not passed on as an
  // error.
  EXPECT_FALSE(IsCalvoriaPrinter(printer_));
}

TEST_F(PrinterDataTest, ExStringArgumentsAndValues) {
  std::u16string text = u"unchanged";
  EXPECT_FALSE(GetPrinterDataExString(nullptr, u"K", u"V", text));
  EXPECT_FALSE(GetPrinterDataExString(printer_, u"", u"V", text));
  EXPECT_FALSE(GetPrinterDataExString(printer_, u"K", u"", text));
  EXPECT_FALSE(GetPrinterDataExString(printer_, nullptr, u"V", text));
  EXPECT_FALSE(GetPrinterDataExString(printer_, u"K", u"V", text)) << "missing";
  // Taken as characters, the number 65 would be a valid "A", so the registry type must be checked
  // and not only the bytes.
  SetData(kPrinter, u"V", typedvalue::Dword(65), u"K");
  EXPECT_FALSE(GetPrinterDataExString(printer_, u"K", u"V", text)) << "not a text";
  EXPECT_EQ(text, u"unchanged");
  // These bytes carry no terminating null. The reader has to end the text by the stored size, or
  // it would run past the data.
  SetData(kPrinter, u"V", TypedValue{REG_SZ, {'o', 0, 'k', 0}}, u"K");
  EXPECT_TRUE(GetPrinterDataExString(printer_, u"K", u"V", text));
  EXPECT_EQ(text, u"ok");
}

TEST_F(PrinterDataTest, AutoConfiguration) {
  const struct {
    const char* what;
    const char16_t* setting;  // NULL: not set
    BOOL enabled;
  } cases[] = {
      {"missing", nullptr, TRUE},        {"Disabled", u"Disabled", FALSE},
      {"other case", u"disabled", TRUE}, {"trailing blank", u"Disabled ", TRUE},
      {"Enabled", u"Enabled", TRUE},
  };
  for (const auto& c : cases) {
    // The reset removes the setting of the previous row. It also drops the printer that SetUp
    // added, which is why each round opens a handle of its own instead of using printer_.
    spooler_testing::Reset();
    AddPrinter(kPrinter, u"LPT1:");
    if (c.setting != nullptr) {
      SetData(kPrinter, u"PRINT_AUTO_CONFIG", typedvalue::Text(c.setting),
              u"DMCDriverData\\Physical");
    }
    HANDLE printer = Open(kPrinter);
    EXPECT_EQ(IsAutoConfigEnabled(&printer), c.enabled) << c.what;
  }
  const HANDLE none = nullptr;
  // Only the exact text "Disabled" switches the feature off. A missing printer is treated like a
  // missing setting and leaves it on, and so does a null pointer to the handle.
  EXPECT_TRUE(IsAutoConfigEnabled(&none));
  EXPECT_TRUE(IsAutoConfigEnabled(nullptr));
}

// The comparison is neither fully case-sensitive nor fully case-insensitive: only certain
// spellings count. "QV " and "qv " pass but "qV " does not, and the blank is part of the match, so
// "QVLaser" fails.
TEST(MakerModelNameTest, NameTable) {
  const struct {
    const char16_t* name;
    BOOL maker;
  } cases[] = {
      {u"QV LaserPrint 4500", TRUE},  {u"qv laser", TRUE},
      {u"qV laser", FALSE},           {u"QVLaser", FALSE},
      {u"Quorvel-Tandris P1", TRUE},  {u"QUORVEL-TANDRIS P1", TRUE},
      {u"quorvel-tandris P1", FALSE}, {u"Tessalin 300", TRUE},
      {u"Other Printer", FALSE},      {u"", FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMakerModelName(c.name), c.maker);
  EXPECT_FALSE(IsMakerModelName(nullptr));
}

TEST_F(PrinterDataTest, ClientRedirectedPortByNameAlone) {
  const struct {
    const char16_t* port;
    BOOL redirected;
  } cases[] = {
      {u"TS003", TRUE},        {u"TS", TRUE},           {u"Client:3:QV Printer", TRUE},
      {u"CLIENT/#/QV", TRUE},  {u"client:0:QV", FALSE}, {u"TS1.2", FALSE},
      {u"IP_10.1.2.3", FALSE}, {u"USB001", FALSE},      {u"FILE:", FALSE},
  };
  spooler_testing::RecordCalls(true);
  for (const auto& c : cases) {
    AddPrinter(kPrinter, c.port);
    EXPECT_EQ(IsClientRedirectedPort(printer_), c.redirected) << testsupport::Narrow(c.port);
  }
  EXPECT_FALSE(IsClientRedirectedPort(nullptr));
  // Classifying resolves nothing: no printer was opened, no library loaded.
  EXPECT_TRUE(spooler_testing::OpenLog().empty());
  EXPECT_EQ(loader_testing::Stats(u"QVSysObj.dll").loadAttempts, 0u);
}

TEST(IPAddressFamilyTest, LiteralTable) {
  winsock_testing::Reset();
  const struct {
    const char16_t* text;
    int family;
  } cases[] = {
      {u"10.1.2.3", AF_INET}, {u"10.1.2.3:9100", AF_INET},
      {u"fe80::1", AF_INET6}, {u"[fe80::1]:9100", AF_INET6},
      {u"printsrv", 0},       {u"", 0},
      {u"10.1.2.3.4", 0},
  };
  // A literal may carry a port, with the IPv6 address in brackets. Host names, empty text and a
  // literal with five parts give 0, so 0 means "no address literal" rather than an error.
  for (const auto& c : cases) {
    EXPECT_EQ(GetIPAddressFamily(c.text), c.family) << testsupport::Narrow(c.text);
  }
  EXPECT_EQ(GetIPAddressFamily(nullptr), 0);
  EXPECT_EQ(winsock_testing::OpenStartups(), 0) << "every start-up is cleaned up";
}

TEST(IPAddressFamilyTest, NoSocketsNoFamily) {
  winsock_testing::Reset();
  winsock_testing::FailStartup(WSASYSNOTREADY);
  EXPECT_EQ(GetIPAddressFamily(u"10.1.2.3"), 0);
  winsock_testing::Reset();
  // Here the start-up itself succeeds but offers only version 1.1. The function must turn that
  // down and still clean up, because each successful WSAStartup needs its WSACleanup. The count of
  // open start-ups below checks this.
  winsock_testing::SetHighestVersion(MAKEWORD(1, 1));
  EXPECT_EQ(GetIPAddressFamily(u"10.1.2.3"), 0);
  EXPECT_EQ(winsock_testing::OpenStartups(), 0);
  winsock_testing::Reset();
}

}  // namespace
