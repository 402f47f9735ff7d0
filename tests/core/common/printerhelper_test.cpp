#include "core/common/printerhelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/registry/registry_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "shared/memory/memory_testing.h"
#include "shared/systemenvironment_testing.h"
#include "tests/core/common/allocationrecorder.h"
#include "tests/support/profilerscene.h"

namespace {

using spooler_testing::Call;
using spooler_testing::Failure;

constexpr char16_t kPrinter[] = u"QV Printer";
constexpr char16_t kPort[] = u"IP_10.1.2.3";
constexpr char16_t kGuid[] = u"{6B1C2D3E-0F4A-4B5C-8D9E-A1B2C3D4E5F6}";
constexpr char16_t kUserKey[] =
    u"Software\\Quorvel-Tandris\\{6B1C2D3E-0F4A-4B5C-8D9E-A1B2C3D4E5F6}";

// A visible word for null keeps it apart from an empty text in comparisons and avoids building a
// string from a null pointer.
std::u16string Text(const WCHAR* text) { return text != nullptr ? text : u"<null>"; }

// Raw printer-data bytes that hold the UTF-16 units of `text` and no
// terminator.
TypedValue Unterminated(const std::u16string& text, DWORD type = REG_SZ) {
  TypedValue v{type, {}};
  for (WCHAR c : text) {
    // The low byte goes first, as UTF-16 text lies in memory on Windows. The text 2.1 becomes the
    // six bytes 32 00 2E 00 31 00.
    v.data.push_back(static_cast<BYTE>(c & 0xFF));
    v.data.push_back(static_cast<BYTE>(c >> 8));
  }
  return v;
}

// Blocks answered by the helper are checked by the allocation recorder: a
// fresh block holds 0xA5 until it is zero-filled, and the blocks still live
// at the end of a test were not freed.
class PrinterHelperTest : public testsupport::ProfilerScene {
 protected:
  void SetUp() override {
    ProfilerScene::SetUp();
    registry_testing::Reset();
    sysinfo_testing::Reset();
    systemenvironment_testing::ResetCaches();
    InApplication();
    AddPrinter(kPrinter, kPort);
  }
  void TearDown() override {
    // The fixture's own handles go first, so a count above zero afterwards points to a handle that
    // the helper or a test left open.
    for (HANDLE h : opened_) ClosePrinter(h);
    EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 0u);
    EXPECT_EQ(registry_testing::OpenHandleCount(), 0u);
    registry_testing::Reset();
    sysinfo_testing::Reset();
    systemenvironment_testing::ResetCaches();
    ProfilerScene::TearDown();
  }

  static void AddPrinter(const std::u16string& name, const std::u16string& port,
                         const std::u16string& server = u"") {
    spooler_testing::PrinterDef printer;
    printer.name = name;
    printer.server = server;
    printer.port = port;
    printer.driver = u"QV Universal PCL XL";
    spooler_testing::AddPrinter(printer);
  }
  static void SetData(const std::u16string& value, const TypedValue& data,
                      const std::u16string& key = u"PrinterDriverData") {
    spooler_testing::SetPrinterData(kPrinter, key, value, data);
  }
  static void GiveUserKey() {
    // The per-user registry key is named by a GUID kept in the printer's data. This stores the
    // same GUID that ends kUserKey, which ties the printer to that key but does not create the key
    // itself.
    SetData(u"QVRestrictedUserGuid", typedvalue::Text(kGuid), u"QVPresetRoot");
  }

  HANDLE Open(const std::u16string& name = kPrinter) {
    std::u16string n = name;
    HANDLE h = nullptr;
    // OpenPrinterW takes a non-const pointer, hence the local copy of the name.
    EXPECT_TRUE(OpenPrinterW(n.data(), &h, nullptr));
    // TearDown closes the handle, so a test must not close it as well.
    opened_.push_back(h);
    return h;
  }

  // Trace lines and scope texts from here on.
  void StartTracing() { Install("logging", testsupport::kDriverFolder3); }
  static std::vector<std::string> TraceTexts() {
    std::vector<std::string> texts;
    // Events of other kinds are left out, so an expected list holds just trace lines and scope
    // openings, in the order they happened.
    for (const ProfilerEvent& e : Events())
      if (e.call == ProfilerCall::LogTrace || e.call == ProfilerCall::ProfileScopeBegin)
        texts.push_back(e.text);
    return texts;
  }

  allocationrecorder::Scope memory_;
  std::vector<HANDLE> opened_;
};

// Runs `change` once, at the first allocation of the helper (of `size`
// bytes, when given): the scene changes between a size query and the read
// that follows it.
struct PendingChange {
  std::function<void()> change;
  DWORD size = 0;
};
// The allocation hook is a free function and can carry no state of its own, so the waiting change
// is kept here between ChangeAtAllocation and the allocation that sets it off.
PendingChange& Pending() {
  static PendingChange pending;
  return pending;
}
void* AllocateAfterChange(DWORD size, DWORD family, DWORD low, DWORD high, DWORD* id) {
  // A size of 0 matches whatever allocation comes first. The change is taken out of its slot
  // before it runs, so an allocation made by the change itself cannot start it a second time.
  if (Pending().change && (Pending().size == 0 || Pending().size == size)) {
    std::exchange(Pending().change, nullptr)();
  }
  // The block still goes through the recorder, so sizes and live blocks stay known while the hook
  // is in place.
  return allocationrecorder::Allocate(size, family, low, high, id);
}
void ChangeAtAllocation(std::function<void()> change, DWORD size = 0) {
  Pending() = {std::move(change), size};
  memory_testing::ResetForTesting({AllocateAfterChange, allocationrecorder::Release});
}

// --- buffer-sizing wrappers ---

TEST_F(PrinterHelperTest, PrinterInfoIsReadIntoABlockOfTheSizeAsked) {
  HANDLE h = Open();
  BYTE* info = nullptr;
  ASSERT_TRUE(PrinterHelper::GetPrinterInfo(h, 2, &info));
  ASSERT_NE(info, nullptr);
  const auto* record = reinterpret_cast<const PRINTER_INFO_2W*>(info);
  EXPECT_EQ(Text(record->pPortName), kPort);
  EXPECT_EQ(Text(record->pPrinterName), kPrinter);
  // A single allocation shows that the size query decides the block and that no second, larger
  // block is tried.
  ASSERT_EQ(memory_.state().sizes.size(), 1u);
  DWORD needed = 0;
  // The size is asked for again without the helper, to have an independent number to compare with.
  GetPrinterW(h, 2, nullptr, 0, &needed);
  EXPECT_EQ(memory_.SizeOf(info), needed);
  FreeAndNull(&info);
  EXPECT_EQ(memory_.LiveBlocks(), 0u);
}

TEST_F(PrinterHelperTest, PrinterInfoFailures) {
  HANDLE h = Open();
  // An address that no allocation returns shows that the helper sets the output to null itself.
  BYTE* info = reinterpret_cast<BYTE*>(1);
  EXPECT_FALSE(PrinterHelper::GetPrinterInfo(h, 3, &info)) << "unknown level";
  EXPECT_EQ(info, nullptr);
  EXPECT_FALSE(PrinterHelper::GetPrinterInfo(nullptr, 2, &info));
  EXPECT_EQ(info, nullptr);
  EXPECT_FALSE(PrinterHelper::GetPrinterInfo(h, 2, nullptr));
  EXPECT_TRUE(memory_.state().sizes.empty()) << "nothing allocated without a size";

  // The printer grows between the size query and the read: the block is the
  // caller's to free all the same.
  ChangeAtAllocation([] { AddPrinter(kPrinter, std::u16string(300, u'P')); });
  // The port grows to 300 characters after the size was answered, so the block is too small and
  // the read fails. The output still points to the block, so a caller has to free it even when the
  // answer is FALSE.
  EXPECT_FALSE(PrinterHelper::GetPrinterInfo(h, 2, &info));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(memory_.LiveBlocks(), 1u);
  FreeAndNull(&info);
}

TEST_F(PrinterHelperTest, PrinterDataBlocksEndInATerminator) {
  struct Case {
    const char* name;
    TypedValue data;
    // The block is the data, a zero byte if the size is odd, and a two-byte terminator. Seven
    // characters stored with their terminator are 16 bytes and give 18, without it 14 give 16, and
    // five bytes give 5 + 1 + 2 = 8.
    DWORD blockBytes;
    std::u16string text;
  } cases[] = {
      {"terminated text", typedvalue::Text(u"QV 4000"), 18, u"QV 4000"},
      {"unterminated text", Unterminated(u"QV 4000"), 16, u"QV 4000"},
      {"odd size", typedvalue::Binary({'A', 0, 'B', 0, 'C'}), 8, u"ABC"},
      {"binary", typedvalue::Binary({1, 2, 3, 4}), 6, u"\x0201\x0403"},
      {"empty value", typedvalue::Binary({}), 2, u""},
  };
  HANDLE h = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetData(u"Model", c.data);
    memory_.state().sizes.clear();
    BYTE* block = nullptr;
    EXPECT_EQ(PrinterHelper::GetPrinterDataBuffer(h, u"Model", &block), ERROR_SUCCESS);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memory_.SizeOf(block), c.blockBytes);
    EXPECT_TRUE(std::equal(c.data.data.begin(), c.data.data.end(), block));
    // Fresh blocks are filled with 0xA5 by the recorder, so zeros past the data prove that the
    // helper wrote them.
    for (DWORD i = static_cast<DWORD>(c.data.data.size()); i < c.blockBytes; ++i)
      EXPECT_EQ(block[i], 0) << "byte " << i << " is not zero-filled";
    EXPECT_EQ(Text(reinterpret_cast<const WCHAR*>(block)), c.text);
    FreeAndNull(&block);
  }
  EXPECT_EQ(memory_.LiveBlocks(), 0u);
}

TEST_F(PrinterHelperTest, PrinterDataFailuresAnswerTheStatus) {
  HANDLE h = Open();
  BYTE* block = reinterpret_cast<BYTE*>(1);
  EXPECT_EQ(PrinterHelper::GetPrinterDataBuffer(h, u"Missing", &block), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(block, nullptr);
  SetData(u"Model", typedvalue::Text(u"QV 4000"));
  Failure denied(Call::kGetPrinterData, ERROR_ACCESS_DENIED, kPrinter);
  denied.value = u"Model";
  // One failure hits the size query, so the call ends before allocating and the next read of the
  // value works again.
  denied.times = 1;
  spooler_testing::InjectFailure(denied);
  EXPECT_EQ(PrinterHelper::GetPrinterDataBuffer(h, u"Model", &block), ERROR_ACCESS_DENIED);
  EXPECT_EQ(block, nullptr);
  EXPECT_TRUE(memory_.state().sizes.empty());

  // The size query succeeds now, and the failed allocation is reported as a status of its own.
  memory_.state().fail = true;
  EXPECT_EQ(PrinterHelper::GetPrinterDataBuffer(h, u"Model", &block), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(block, nullptr);
  // Allocation has to work again, or the growing value below would never reach its second read.
  memory_.state().fail = false;

  // The value grows between the size query and the read.
  ChangeAtAllocation([] { SetData(u"Model", typedvalue::Text(u"QV 4000 Color MFP")); });
  // The block was sized for 16 bytes of data and holds 18, but the new text needs 36 with its
  // terminator. The status of the read is passed on, and the block stays with the caller.
  EXPECT_EQ(PrinterHelper::GetPrinterDataBuffer(h, u"Model", &block), ERROR_MORE_DATA);
  ASSERT_NE(block, nullptr);
  FreeAndNull(&block);
  EXPECT_EQ(memory_.LiveBlocks(), 0u);
}

TEST_F(PrinterHelperTest, DriverInfoOfTheDefaultEnvironment) {
  spooler_testing::DriverDef driver;
  driver.name = u"QV Universal PCL XL";
  driver.driverPath = u"C:\\drivers\\qvk6r507.dll";
  driver.dependentFiles = {u"QVK6R507.INI", u"qvsysobj.dll"};
  spooler_testing::AddDriver(driver);
  HANDLE h = Open();
  BYTE* info = nullptr;
  ASSERT_TRUE(PrinterHelper::GetPrinterDriverInfo(h, 3, &info));
  const auto* record = reinterpret_cast<const DRIVER_INFO_3W*>(info);
  EXPECT_EQ(Text(record->pDriverPath), driver.driverPath);
  // The field is a list of texts that each end in a terminator, so reading it as one text gives
  // just the first file.
  EXPECT_EQ(Text(record->pDependentFiles), u"QVK6R507.INI");
  FreeAndNull(&info);

  // Installed for another environment only: no block at all.
  driver.environment = u"Windows NT x86";
  driver.name = u"QV Other";
  spooler_testing::AddDriver(driver);
  spooler_testing::PrinterDef other;
  other.name = u"QV Other";
  other.driver = u"QV Other";
  spooler_testing::AddPrinter(other);
  info = reinterpret_cast<BYTE*>(1);
  // The printer itself can be opened, but its driver is missing from the default environment, so
  // the size query has nothing to answer.
  EXPECT_FALSE(PrinterHelper::GetPrinterDriverInfo(Open(u"QV Other"), 3, &info));
  EXPECT_EQ(info, nullptr);

  // A read that fails after the block was taken frees it again.
  ChangeAtAllocation([driver]() mutable {
    driver.environment.clear();
    driver.name = u"QV Universal PCL XL";
    driver.dependentFiles.push_back(u"QVEVENTS.DLL");
    spooler_testing::AddDriver(driver);
  });
  // The change installs the first driver again with one more dependent file, so its record no
  // longer fits. Unlike GetPrinterInfo, this call leaves no block with the caller after a failed
  // read.
  EXPECT_FALSE(PrinterHelper::GetPrinterDriverInfo(h, 3, &info));
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(memory_.LiveBlocks(), 0u);
}

// --- names and ports ---

TEST_F(PrinterHelperTest, PrinterNameIsCopiedAndCut) {
  EXPECT_EQ(Text(PrinterHelper::GetPrinterName(nullptr)), u"<null>");
  WCHAR* name = PrinterHelper::GetPrinterName(Open());
  EXPECT_EQ(Text(name), kPrinter);
  // Ten characters and the terminator make a block of 22 bytes, fitted to the name.
  EXPECT_EQ(memory_.SizeOf(name), sizeof(kPrinter));
  FreeAndNull(&name);

  const std::u16string longName(300, u'N');
  AddPrinter(longName, kPort);
  name = PrinterHelper::GetPrinterName(Open(longName));
  // Of the 300 characters the first 260 are kept, without an error being reported.
  EXPECT_EQ(Text(name), longName.substr(0, MAX_PATH));
  FreeAndNull(&name);
  EXPECT_EQ(memory_.LiveBlocks(), 0u);
}

TEST_F(PrinterHelperTest, PortComesFromLevel5OrForAConnectionFromLevel2) {
  struct Case {
    const char* name;
    std::u16string printer;
    std::u16string port;
    // Where this differs from port, the expected text reveals which information level was used. A
    // local printer is read at level 5 first and a connection at level 2, and each falls back to
    // the other level when its first one cannot be read.
    std::u16string portAtLevel5;
    DWORD failingLevel;  // 0: none
    std::u16string expected;
  } cases[] = {
      {"local printer", u"QV Local", u"USB001", u"USB002", 0, u"USB002"},
      {"connection", u"\\\\srv\\QV Shared", u"IP_10.1.2.3", u"Ne01:", 0, u"IP_10.1.2.3"},
      {"level 5 unreadable", u"QV Local", u"USB001", u"USB002", 5, u"USB001"},
      {"connection, level 2 unreadable", u"\\\\srv\\QV Shared", u"IP_10.1.2.3", u"Ne01:", 2,
       u"Ne01:"},
      {"long port", u"QV Local", std::u16string(400, u'p'), u"", 0, std::u16string(260, u'p')},
      {"no port", u"QV Local", u"", u"", 0, u"<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several rows use the same printer name, and an injected failure would otherwise stay in
    // force for the rows after it.
    spooler_testing::Reset();
    spooler_testing::PrinterDef printer;
    printer.name = c.printer;
    printer.port = c.port;
    printer.portAtLevel5 = c.portAtLevel5;
    spooler_testing::AddPrinter(printer);
    if (c.failingLevel != 0) {
      spooler_testing::InjectFailure({Call::kGetPrinter, ERROR_ACCESS_DENIED, u"", c.failingLevel});
    }
    std::u16string name = c.printer;
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    WCHAR* port = PrinterHelper::GetPrinterPort(h);
    // A printer without a port gives null and not an empty text.
    EXPECT_EQ(Text(port), c.expected);
    FreeAndNull(&port);
    ClosePrinter(h);
    EXPECT_EQ(memory_.LiveBlocks(), 0u);
  }
  EXPECT_EQ(Text(PrinterHelper::GetPrinterPort(nullptr)), u"<null>");
}

TEST_F(PrinterHelperTest, ConnectionPortIsTraced) {
  StartTracing();
  spooler_testing::PrinterDef printer;
  printer.name = u"\\\\srv\\QV Shared";
  printer.port = u"IP_10.1.2.3";
  printer.portAtLevel5 = u"Ne01:";
  spooler_testing::AddPrinter(printer);
  HANDLE h = Open(printer.name);
  WCHAR* port = PrinterHelper::GetPrinterPort(h);
  FreeAndNull(&port);
  // The handle value is not known beforehand, so the expected texts are built from it at run time.
  // The cast keeps its low 32 bits, which is what %X prints.
  char scope[64];
  std::snprintf(scope, sizeof scope, "PrinterHelper::GetPrinterPort(%X)",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)));
  char using_[96];
  std::snprintf(using_, sizeof using_, "Using port name (IP_10.1.2.3) for handle (%X)",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)));
  // The order shows the path taken: the scope opens, the name is recognised as a connection, level
  // 2 supplies the port, and that port is chosen over the one at level 5.
  const std::vector<std::string> expected = {
      scope,
      "PrinterHelper::IsPrinterConnection() - For printer (~\\\\srv\\QV Shared) returning (%D)",
      " PRINTER_INFO_2 found a port of (IP_10.1.2.3)",
      using_,
  };
  EXPECT_EQ(TraceTexts(), expected);
}

TEST_F(PrinterHelperTest, PortTypesFromTheName) {
  struct Case {
    // Case is ignored and the text may stand anywhere in the name, but LPT1 without its colon is
    // no match. The last rows fix the order: LPT1: is looked for before USB, USB before FILE:, and
    // FILE: before a drive path. FILE:USB therefore counts as a USB port.
    const char16_t* port;
    DWORD type;
  } cases[] = {
      {u"LPT1:", kPortTypeLpt1},
      {u"lpt2:", kPortTypeLpt2},
      {u"LPT3:", kPortTypeLpt3},
      {u"LPT1", kPortTypeNone},
      {u"USB001", kPortTypeUsb},
      {u"virtual usb002", kPortTypeUsb},
      {u"DOT4_001", kPortTypeDot4},
      {u"FILE:", kPortTypeFile},
      {u"C:\\out\\job.prn", kPortTypeFilePath},
      {u"IP_10.1.2.3", kPortTypeNone},
      {u"\\\\srv\\QV Shared", kPortTypeNone},
      {u"TS001", kPortTypeNone},
      {u"", kPortTypeNone},
      {nullptr, kPortTypeNone},
      // The first text of the list that is found decides.
      {u"USB001 on LPT1:", kPortTypeLpt1},
      {u"FILE:USB", kPortTypeUsb},
      {u"C:\\FILE:", kPortTypeFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrinterHelper::GetPortTypeFromName(c.port), c.type)
        << (c.port != nullptr ? wstr::ToAscii(c.port) : "<null>");
  }
  // Only the first 256 characters are looked at.
  const std::u16string tail = std::u16string(254, u'x') + u"USB";
  // With 254 characters in front, the B of USB is character 257 and is cut off, so the text is not
  // recognised.
  EXPECT_EQ(PrinterHelper::GetPortTypeFromName(tail.c_str()), kPortTypeNone);
  const std::u16string edge = std::u16string(253, u'x') + u"USB";
  // One character less in front puts the B at position 256, the last one looked at.
  EXPECT_EQ(PrinterHelper::GetPortTypeFromName(edge.c_str()), kPortTypeUsb);
}

TEST_F(PrinterHelperTest, PortTypeOfThePrinter) {
  AddPrinter(u"QV File", u"FILE:");
  EXPECT_EQ(PrinterHelper::GetPrinterPortType(Open(u"QV File")), kPortTypeFile);
  EXPECT_EQ(PrinterHelper::GetPrinterPortType(Open()), kPortTypeNone);
  EXPECT_EQ(PrinterHelper::GetPrinterPortType(nullptr), kPortTypeNone);
  // The port name is read into a block to find its type, and that block must be freed by the
  // helper.
  EXPECT_EQ(memory_.LiveBlocks(), 0u);
}

// --- print server and connection state ---

TEST_F(PrinterHelperTest, PrintServerOfLocalAndRemotePrinters) {
  AddPrinter(u"\\\\srv\\QV Shared", kPort, u"\\\\srv");
  HANDLE local = Open();
  HANDLE remote = Open(u"\\\\srv\\QV Shared");

  EXPECT_TRUE(PrinterHelper::IsLocalPrinter(local));
  // A local printer has no server, which is told by null, so callers have to check before using
  // the name.
  EXPECT_EQ(PrinterHelper::GetPrintServerName(local), nullptr);
  EXPECT_FALSE(PrinterHelper::HasPrintServerName(local));

  EXPECT_FALSE(PrinterHelper::IsLocalPrinter(remote));
  WCHAR* server = PrinterHelper::GetPrintServerName(remote);
  EXPECT_EQ(Text(server), u"\\\\srv");
  FreeAndNull(&server);
  EXPECT_TRUE(PrinterHelper::HasPrintServerName(remote));

  // Level 4 unreadable: the printer counts as local.
  spooler_testing::InjectFailure({Call::kGetPrinter, ERROR_ACCESS_DENIED, u"", 4});
  // The same handle gave a server name above, so the changed answer comes from the failed level 4
  // read. A caller cannot tell such a failure from a printer that really is local.
  EXPECT_TRUE(PrinterHelper::IsLocalPrinter(remote));
  EXPECT_FALSE(PrinterHelper::HasPrintServerName(remote));
  EXPECT_TRUE(PrinterHelper::IsLocalPrinter(nullptr));
  EXPECT_EQ(memory_.LiveBlocks(), 0u);
}

TEST_F(PrinterHelperTest, ConnectionsBeginWithABackslash) {
  EXPECT_TRUE(PrinterHelper::IsPrinterConnection(u"\\\\srv\\QV Shared"));
  // The first character alone decides; neither a second backslash nor a server name is required.
  EXPECT_TRUE(PrinterHelper::IsPrinterConnection(u"\\x"));
  EXPECT_FALSE(PrinterHelper::IsPrinterConnection(u"QV Printer"));
  EXPECT_FALSE(PrinterHelper::IsPrinterConnection(u"/srv/QV"));
  EXPECT_FALSE(PrinterHelper::IsPrinterConnection(u""));
  EXPECT_FALSE(PrinterHelper::IsPrinterConnection(nullptr));
}

// --- model name for the port ---

TEST_F(PrinterHelperTest, ModelNameForThePort) {
  const std::u16string bidiKey = u"PrinterDriverData\\BidiCache";
  struct Case {
    const char* name;
    // A vector serves as an optional value here: an empty one leaves the printer data unset, which
    // is different from setting an empty text.
    std::vector<TypedValue> portValue;  // none or one
    std::vector<TypedValue> bidiValue;
    BOOL askBidiCache;
    std::u16string expected;
  } cases[] = {
      {"port value",
       {typedvalue::Text(u"QV 4000 Color")},
       {typedvalue::Text(u"QV Bidi")},
       TRUE,
       u"QV 4000 Color"},
      {"unterminated port value", {Unterminated(u"QV 4000")}, {}, FALSE, u"QV 4000"},
      {"empty port value", {typedvalue::Text(u"")}, {typedvalue::Text(u"QV Bidi")}, TRUE, u""},
      {"bidi cache", {}, {typedvalue::Text(u"QV Bidi")}, TRUE, u"QV Bidi"},
      {"bidi cache not asked", {}, {typedvalue::Text(u"QV Bidi")}, FALSE, u"<null>"},
      {"port value no text",
       {typedvalue::Dword(0x00410041)},
       {typedvalue::Text(u"QV Bidi")},
       TRUE,
       u"QV Bidi"},
      {"empty bidi model", {}, {typedvalue::Text(u"")}, TRUE, u"<null>"},
      {"bidi model no text", {}, {typedvalue::Dword(0x00410041)}, TRUE, u"<null>"},
      {"neither", {}, {}, TRUE, u"<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spooler_testing::Reset();
    AddPrinter(kPrinter, kPort);
    HANDLE h = Open();
    // The model is stored in a value named after the port itself, here IP_10.1.2.3. If it is a
    // text it decides even when empty, whereas a number in its place is passed over and the bidi
    // cache is tried, if asked for. An empty model in the cache gives null.
    if (!c.portValue.empty()) SetData(kPort, c.portValue[0]);
    if (!c.bidiValue.empty()) SetData(u"MODEL_NAME", c.bidiValue[0], bidiKey);
    WCHAR* model = PrinterHelper::GetModelNameFromPrinterPort(h, c.askBidiCache);
    EXPECT_EQ(Text(model), c.expected);
    FreeAndNull(&model);
    EXPECT_EQ(memory_.LiveBlocks(), 0u);
  }
  AddPrinter(u"QV No Port", u"");
  EXPECT_EQ(PrinterHelper::GetModelNameFromPrinterPort(Open(u"QV No Port"), TRUE), nullptr);
}

// --- per-user values ---

TEST_F(PrinterHelperTest, UserDwordsAreZeroExtendedAndBounded) {
  GiveUserKey();
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"iJobCount", typedvalue::Dword(7));
  // Two bytes are accepted and widened with zeros to 0x00001234, while the eight bytes of Long do
  // not fit a DWORD and make the read fail.
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"Short",
                             typedvalue::Binary({0x34, 0x12}));
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"Long", typedvalue::Qword(1));
  registry_testing::SetValue(HKEY_CURRENT_USER, std::u16string(kUserKey) + u"\\BCM", u"Sub",
                             typedvalue::Dword(9));
  HANDLE h = Open();
  DWORD value = 0xDEAD;
  EXPECT_TRUE(PrinterHelper::ReadUserDword(h, &value, u"iJobCount", nullptr));
  EXPECT_EQ(value, 7u);
  EXPECT_TRUE(PrinterHelper::ReadUserDword(h, &value, u"Short", nullptr));
  EXPECT_EQ(value, 0x1234u);
  // The last argument names a key below the user's key, and null stands for the user's key itself.
  EXPECT_TRUE(PrinterHelper::ReadUserDword(h, &value, u"Sub", u"BCM"));
  EXPECT_EQ(value, 9u);
  value = 0xDEAD;
  EXPECT_FALSE(PrinterHelper::ReadUserDword(h, &value, u"Long", nullptr));
  EXPECT_FALSE(PrinterHelper::ReadUserDword(h, &value, u"Missing", nullptr));
  // The value exists below BCM, and it is not looked for anywhere but in the key that was named.
  EXPECT_FALSE(PrinterHelper::ReadUserDword(h, &value, u"Sub", u"Other"));
  EXPECT_EQ(value, 0xDEADu) << "a failed read leaves the value alone";
  EXPECT_FALSE(PrinterHelper::ReadUserDword(h, nullptr, u"iJobCount", nullptr));
}

TEST_F(PrinterHelperTest, UserValuesComeInTerminatedBlocks) {
  GiveUserKey();
  const TypedValue odd = typedvalue::Binary({'a', 0, 'b', 0, 'c'});
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"Preset", odd);
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"Empty", typedvalue::Binary({}));
  HANDLE h = Open();
  BYTE* block = nullptr;
  ASSERT_TRUE(PrinterHelper::ReadUserValue(h, &block, u"Preset", nullptr));
  EXPECT_EQ(memory_.SizeOf(block), 8u);
  EXPECT_EQ(std::memcmp(block, odd.data.data(), odd.data.size()), 0);
  EXPECT_EQ(Text(reinterpret_cast<const WCHAR*>(block)), u"abc");
  FreeAndNull(&block);

  // An empty value counts as a failure here, whereas GetPrinterDataBuffer answers an empty value
  // with a block that holds just the terminator.
  EXPECT_FALSE(PrinterHelper::ReadUserValue(h, &block, u"Empty", nullptr));
  EXPECT_FALSE(PrinterHelper::ReadUserValue(h, &block, u"Missing", nullptr));
  EXPECT_EQ(block, nullptr);

  // The value grows between the size query and the read (into its block of
  // 5 + 1 + 2 bytes).
  ChangeAtAllocation(
      [] {
        registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"Preset",
                                   typedvalue::Binary(std::vector<BYTE>(64, 1)));
      },
      8);
  // The hook waits for a block of 8 bytes, so an earlier allocation of another size does not set
  // it off too soon. The value then has 64 bytes and cannot be read, and the block made for it is
  // left for the caller to free.
  EXPECT_FALSE(PrinterHelper::ReadUserValue(h, &block, u"Preset", nullptr));
  ASSERT_NE(block, nullptr);
  FreeAndNull(&block);
  EXPECT_EQ(memory_.LiveBlocks(), 0u);
}

TEST_F(PrinterHelperTest, UserReadsNeverCreateTheKey) {
  HANDLE h = Open();
  DWORD value = 0;
  BYTE* block = nullptr;
  // No GUID: no key at all.
  EXPECT_FALSE(PrinterHelper::ReadUserValue(h, &block, u"Preset", nullptr));
  // Writing creates a missing key, but without a GUID there is no name for it, so the write fails
  // too.
  EXPECT_FALSE(
      PrinterHelper::WriteUserBinary(h, reinterpret_cast<const BYTE*>("x"), 1, u"Preset", nullptr));
  // A GUID, but the key was never made.
  GiveUserKey();
  EXPECT_FALSE(PrinterHelper::ReadUserValue(h, &block, u"Preset", nullptr));
  EXPECT_FALSE(PrinterHelper::ReadUserDword(h, &value, u"iJobCount", u"BCM"));
  // Checked after both kinds of read, since opening the key in a creating mode would leave it
  // behind.
  EXPECT_FALSE(registry_testing::KeyExists(HKEY_CURRENT_USER, kUserKey));
  EXPECT_EQ(block, nullptr);
}

TEST_F(PrinterHelperTest, UserBinaryIsWrittenIntoANewKey) {
  GiveUserKey();
  HANDLE h = Open();
  const BYTE data[] = {1, 2, 3};
  // Neither the user's key nor Sets below it exists yet; the write has to make both.
  ASSERT_TRUE(PrinterHelper::WriteUserBinary(h, data, sizeof data, u"Preset", u"Sets"));
  EXPECT_EQ(registry_testing::GetValue(HKEY_CURRENT_USER, std::u16string(kUserKey) + u"\\Sets",
                                       u"Preset"),
            typedvalue::Binary({1, 2, 3}));
  BYTE* block = nullptr;
  ASSERT_TRUE(PrinterHelper::ReadUserValue(h, &block, u"Preset", u"Sets"));
  EXPECT_EQ(block[2], 3);
  FreeAndNull(&block);

  // Access is denied just for the key Other, so the failure cannot come from the user's key above
  // it.
  registry_testing::DenyAccess(HKEY_CURRENT_USER, kUserKey + std::u16string(u"\\Other"));
  EXPECT_FALSE(PrinterHelper::WriteUserBinary(h, data, sizeof data, u"Preset", u"Other"));
}

// --- web-server address ---

TEST_F(PrinterHelperTest, WebServerAddressFlag) {
  struct Case {
    // The text is split at commas and empty parts are skipped; the second part must then be
    // exactly 0 or 1, and later parts do not matter. So ",,0" after an address passes, while ",1"
    // has one part and fails. The value may take 260 bytes: 127 digits, a comma, a 0 and the
    // terminator are 130 units, and one digit more is too long.
    std::vector<TypedValue> value;  // none or one
    BOOL expected;
  } cases[] = {
      {{typedvalue::Text(u"10.1.2.3,0")}, TRUE},
      {{typedvalue::Text(u"10.1.2.3,1")}, TRUE},
      {{typedvalue::Text(u"10.1.2.3,1,extra")}, TRUE},
      {{typedvalue::Text(u"10.1.2.3,,0")}, TRUE},
      {{Unterminated(u"10.1.2.3,0")}, TRUE},
      {{typedvalue::Text(u"10.1.2.3")}, FALSE},
      {{typedvalue::Text(u"10.1.2.3,")}, FALSE},
      {{typedvalue::Text(u"10.1.2.3,2")}, FALSE},
      {{typedvalue::Text(u"10.1.2.3,01")}, FALSE},
      {{typedvalue::Text(u"10.1.2.3, 1")}, FALSE},
      {{typedvalue::Text(u",1")}, FALSE},
      {{typedvalue::Text(u"")}, FALSE},
      {{typedvalue::Text(u",,,")}, FALSE},
      {{typedvalue::Dword(0x0030002C)}, FALSE},
      {{typedvalue::Text(std::u16string(127, u'1') + u",0")}, TRUE},   // 260 bytes
      {{typedvalue::Text(std::u16string(128, u'1') + u",0")}, FALSE},  // 262 bytes
      {{}, FALSE},
  };
  for (const Case& c : cases) {
    spooler_testing::Reset();
    AddPrinter(kPrinter, kPort);
    HANDLE h = Open();
    std::string shown = "<none>";
    if (!c.value.empty()) {
      SetData(u"QVEWSIPAddress", c.value[0]);
      shown = std::to_string(c.value[0].data.size()) + " bytes";
    }
    // The answer tells whether the flag is present and well formed, not what it is, since 0 and 1
    // both give TRUE.
    EXPECT_EQ(PrinterHelper::CheckEWSIPAddress(h), c.expected) << shown;
  }
}

TEST_F(PrinterHelperTest, WebServerAddressOfALocalPrinterBeforeXP) {
  struct Case {
    // A local printer is refused on NT before 5.1 and on platform 1 whatever its version number,
    // as the row with version 10 shows. Another platform such as 3 passes even with 4.0. The
    // remote printer passes in all rows.
    DWORD platform, major, minor;
    BOOL local, remote;
  } cases[] = {
      {VER_PLATFORM_WIN32_NT, 5, 0, FALSE, TRUE},
      {VER_PLATFORM_WIN32_NT, 4, 9, FALSE, TRUE},
      {VER_PLATFORM_WIN32_NT, 5, 1, TRUE, TRUE},
      {VER_PLATFORM_WIN32_NT, 6, 0, TRUE, TRUE},
      {1, 10, 0, FALSE, TRUE},
      {3, 4, 0, TRUE, TRUE},
  };
  AddPrinter(u"\\\\srv\\QV Shared", kPort, u"\\\\srv");
  spooler_testing::SetPrinterData(u"\\\\srv\\QV Shared", u"PrinterDriverData", u"QVEWSIPAddress",
                                  typedvalue::Text(u"10.1.2.3,1"));
  // Both printers hold the same well-formed address, so the answers can differ only through the
  // system version and the printer being local.
  SetData(u"QVEWSIPAddress", typedvalue::Text(u"10.1.2.3,1"));
  HANDLE local = Open();
  HANDLE remote = Open(u"\\\\srv\\QV Shared");
  for (const Case& c : cases) {
    sysinfo_testing::OsVersion v;
    v.platformId = c.platform;
    v.major = c.major;
    v.minor = c.minor;
    sysinfo_testing::SetOsVersion(v);
    // The version is cached after its first use, so without this the rows would go on using an
    // earlier one.
    systemenvironment_testing::ResetCaches();
    EXPECT_EQ(PrinterHelper::CheckEWSIPAddress(local), c.local) << c.major << "." << c.minor;
    EXPECT_EQ(PrinterHelper::CheckEWSIPAddress(remote), c.remote) << c.major << "." << c.minor;
  }
}

// --- PCL XL version ---

TEST_F(PrinterHelperTest, PCL6Version21OfAManagedPrinter) {
  struct Case {
    const char* shown;
    // Major and minor are compared as numbers, with 2.1 as the lowest version that passes: 2.10
    // passes because its minor is 10, and 10.0 because of its major. Both parts are needed, so 21
    // and "2." fail. Text before the number does no harm in "PCL 2.1", and a major too large for
    // an integer still counts as high.
    std::vector<TypedValue> value;  // none or one
    BOOL expected;
  } cases[] = {
      {"2.1", {typedvalue::Text(u"2.1")}, TRUE},
      {"3.0", {typedvalue::Text(u"3.0")}, TRUE},
      {"2.0", {typedvalue::Text(u"2.0")}, FALSE},
      {"10.0", {typedvalue::Text(u"10.0")}, TRUE},
      {"12.5", {typedvalue::Text(u"12.5")}, TRUE},
      {"1.9", {typedvalue::Text(u"1.9")}, FALSE},
      {"2.10", {typedvalue::Text(u"2.10")}, TRUE},
      {"2.", {typedvalue::Text(u"2.")}, FALSE},
      {".5", {typedvalue::Text(u".5")}, FALSE},
      {"empty", {typedvalue::Text(u"")}, FALSE},
      {"21", {typedvalue::Text(u"21")}, FALSE},
      {"abc", {typedvalue::Text(u"abc")}, FALSE},
      {"x.5", {typedvalue::Text(u"x.5")}, FALSE},
      {"PCL 2.1", {typedvalue::Text(u"PCL 2.1")}, TRUE},
      {"2.-1", {typedvalue::Text(u"2.-1")}, FALSE},
      {"huge major", {typedvalue::Text(u"99999999999999.0")}, TRUE},
      {"unterminated 2.1", {Unterminated(u"2.1")}, TRUE},
      {"DWORD", {typedvalue::Dword(0x0031002E)}, FALSE},
      {"missing", {}, FALSE},
  };
  for (const Case& c : cases) {
    spooler_testing::Reset();
    AddPrinter(kPrinter, kPort);
    // This value marks the printer as managed. Without it the answer would be TRUE before the
    // version is looked at, and the rows expecting FALSE would fail.
    SetData(u"CalvoriaPrinter", typedvalue::Dword(1));
    if (!c.value.empty()) SetData(u"PDL-PCL6", c.value[0]);
    HANDLE h = Open();
    EXPECT_EQ(PrinterHelper::SupportsPCL6Version21(&h), c.expected) << c.shown;
  }
}

TEST_F(PrinterHelperTest, PCL6Version21OfOtherPrinters) {
  HANDLE none = nullptr;
  EXPECT_FALSE(PrinterHelper::SupportsPCL6Version21(nullptr));
  // The function takes the address of a handle, so both a null address and a null handle behind it
  // have to be refused.
  EXPECT_FALSE(PrinterHelper::SupportsPCL6Version21(&none));
  // Not managed: TRUE whatever "PDL-PCL6" holds, and it is not read.
  SetData(u"PDL-PCL6", typedvalue::Text(u"1.0"));
  SetData(u"CalvoriaPrinter", typedvalue::Dword(0));
  Failure readOfVersion(Call::kGetPrinterData, ERROR_ACCESS_DENIED, kPrinter);
  readOfVersion.value = u"PDL-PCL6";
  // The failure is used up by a single read of the version, which makes it a detector: if the
  // first call read the value, the failure would be gone before the second.
  readOfVersion.times = 1;
  spooler_testing::InjectFailure(readOfVersion);
  HANDLE h = Open();
  EXPECT_TRUE(PrinterHelper::SupportsPCL6Version21(&h));
  SetData(u"CalvoriaPrinter", typedvalue::Dword(1));
  EXPECT_FALSE(PrinterHelper::SupportsPCL6Version21(&h)) << "the scripted failure still waits";
  // The failure has been spent by now, so this call reads the stored 1.0 and refuses it as too
  // low.
  EXPECT_FALSE(PrinterHelper::SupportsPCL6Version21(&h)) << "1.0";
}

}  // namespace
