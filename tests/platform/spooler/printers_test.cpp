/*
 * Checks how printers are opened, closed, described and listed. SetUp puts one local printer into
 * an empty spooler, and single tests add remote or client printers. Calls that fill an information
 * block go through ReadBlock, which makes a size query, a try one byte short and an exact read;
 * TextInside then checks that the block's text pointers stay within it. The opening tests rely on
 * the handle counts and the open log kept by spooler_testing. Error codes are read straight after
 * the failing call, before another call can replace them.
 */
#include <cstring>

#include "tests/platform/spooler/spoolerfixture.h"

namespace {

using spoolertest::Block;
using spoolertest::ReadBlock;
using spoolertest::TextInside;

class PrintersTest : public spoolertest::SpoolerTest {
 protected:
  void SetUp() override {
    SpoolerTest::SetUp();
    // No server is set, which makes this a local printer: level 2 shows a null server name and
    // PRINTER_ENUM_LOCAL lists it.
    spooler_testing::PrinterDef p;
    p.name = u"QV Printer";
    p.share = u"QVShare";
    p.port = u"IP_10.1.2.3";
    p.driver = u"QV Universal PCL XL";
    p.comment = u"second floor";
    p.location = u"Room 2";
    p.printProcessor = u"QVKPP507";
    p.datatype = u"NT EMF 1.008";
    p.attributes = PRINTER_ATTRIBUTE_DIRECT;
    p.status = 0x8;
    p.devMode = DevMode();
    spooler_testing::AddPrinter(p);
  }

  // Builds a DEVMODE with 12 private bytes after the public structure, so that a copy of the
  // public part alone can be told from a full one.
  static std::vector<BYTE> DevMode() {
    DEVMODEW dm{};
    // The size of the literal includes its terminator: 11 units, 22 bytes, well within the 32
    // units of dmDeviceName.
    std::memcpy(dm.dmDeviceName, u"QV Printer", sizeof(u"QV Printer"));
    // dmSize covers the public part and dmDriverExtra the private one; together they must equal
    // the length of the vector below.
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmDriverExtra = 12;
    dm.dmCopies = 3;
    // The whole vector starts as 0x5A and the structure is copied over its front, so the last 12
    // bytes keep the pattern that the level 2 test looks for.
    std::vector<BYTE> bytes(sizeof(DEVMODEW) + 12, 0x5A);
    std::memcpy(bytes.data(), &dm, sizeof(dm));
    return bytes;
  }

  Block Get(HANDLE h, DWORD level) {
    // GetPrinterW has no count of entries, but ReadBlock presets one to 77 and expects 0 after the
    // size query, so the lambda sets it itself.
    return ReadBlock([&](LPBYTE buf, DWORD size, LPDWORD needed, LPDWORD returned) {
      *returned = 0;
      return GetPrinterW(h, level, buf, size, needed);
    });
  }
};

// --- opening ----------------------------------------------------------------

TEST_F(PrintersTest, OpenByNameWithoutRegardToCaseAndCountsHandles) {
  HANDLE h = Open(u"qv PRINTER");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 1u);
  EXPECT_TRUE(ClosePrinter(h));
  EXPECT_EQ(spooler_testing::ClosePrinterCount(), 1u);
  // A second close of the same handle fails, and the close count stays at 1 because only
  // successful closes are counted.
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(spooler_testing::ClosePrinterCount(), 1u);
}

TEST_F(PrintersTest, UnknownOrMissingNameIsNotOpened) {
  for (const char16_t* name : {u"Other", u""}) {
    std::u16string n = name;
    // The handle starts as a non-null value, so finding null afterwards proves that the failed
    // call cleared it.
    HANDLE h = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(OpenPrinterW(n.data(), &h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(h, nullptr);
  }
  HANDLE h = reinterpret_cast<HANDLE>(1);
  // On Windows a null name means the print server itself; here it is refused like an unknown name.
  EXPECT_FALSE(OpenPrinterW(nullptr, &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(PrintersTest, AccessAskedForIsRecordedAndCanBeRefused) {
  // An open is refused when the access asked for includes a denied bit. In the third row all
  // access is asked for while everything but PRINTER_ACCESS_USE is denied, so it fails; the fourth
  // row asks for that one right and opens. Without defaults the request counts as
  // PRINTER_ACCESS_USE, so the last row, which denies all bits, fails as well.
  struct Case {
    ACCESS_MASK denied;
    ACCESS_MASK asked;  // 0: no defaults given
    bool opens;
    ACCESS_MASK recorded;
  } cases[] = {
      {0, 0, true, PRINTER_ACCESS_USE},
      {0, PRINTER_ALL_ACCESS, true, PRINTER_ALL_ACCESS},
      {PRINTER_ALL_ACCESS & ~PRINTER_ACCESS_USE, PRINTER_ALL_ACCESS, false, PRINTER_ALL_ACCESS},
      {PRINTER_ALL_ACCESS & ~PRINTER_ACCESS_USE, PRINTER_ACCESS_USE, true, PRINTER_ACCESS_USE},
      {~ACCESS_MASK{0}, 0, false, PRINTER_ACCESS_USE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.denied);
    SetUp();  // a fresh scene and an empty open log
    // Recording has to be turned on after SetUp, because a reset turns it off, and before the open
    // that is to be logged.
    spooler_testing::RecordCalls(true);
    spooler_testing::DenyAccess(u"QV Printer", c.denied);
    std::u16string name = u"QV Printer";
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, c.asked};
    HANDLE h = nullptr;
    EXPECT_EQ(OpenPrinterW(name.data(), &h, c.asked != 0 ? &defaults : nullptr) != FALSE, c.opens);
    if (!c.opens) {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // A refused open is logged too, with the access it asked for and opened set to false.
    const auto log = spooler_testing::OpenLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].access, c.recorded);
    EXPECT_EQ(log[0].opened, c.opens);
    // Handles must not pile up from case to case, since TearDown expects none open; a refused open
    // leaves h null and needs no close.
    if (h != nullptr) ClosePrinter(h);
  }
}

// --- GetPrinterW --------------------------------------------------------------

TEST_F(PrintersTest, OpensLeaveNothingBehindWhileTheLogIsOff) {
  std::u16string name = u"QV Printer";
  std::u16string unknown = u"No Such Printer";
  HANDLE h = nullptr;
  // Each round makes one open that succeeds and is closed and one that is refused, to show that
  // neither kind adds up.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    ASSERT_TRUE(ClosePrinter(h));
    EXPECT_FALSE(OpenPrinterW(unknown.data(), &h, nullptr));
  }
  EXPECT_TRUE(spooler_testing::OpenLog().empty()) << "off at the start of a scene";
  EXPECT_EQ(spooler_testing::KeptHandleCount(), 0u) << "a closed handle without bytes is forgotten";
  // Only the 1000 successful opens led to a close.
  EXPECT_EQ(spooler_testing::ClosePrinterCount(), 1000u);
  EXPECT_FALSE(ClosePrinter(h)) << "and stays closed";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A handle that kept bytes stays readable after it closed.
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  char data[] = "abc";
  DWORD written = 0;
  // Three bytes are written, without the terminator of the array; having bytes is what makes the
  // spooler keep this handle after its close.
  ASSERT_TRUE(WritePrinter(h, data, 3, &written));
  ASSERT_TRUE(ClosePrinter(h));
  EXPECT_EQ(spooler_testing::KeptHandleCount(), 1u);
  EXPECT_EQ(spooler_testing::WrittenBytes(h).size(), 3u);
  // Turned on, the log records; turned off again, it keeps what it holds.
  spooler_testing::RecordCalls(true);
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  ClosePrinter(h);
  spooler_testing::RecordCalls(false);
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  ClosePrinter(h);
  // Of the two opens, only the one made while recording was on is in the log.
  EXPECT_EQ(spooler_testing::OpenLog().size(), 1u);
}

TEST_F(PrintersTest, Level2IsASelfContainedBlock) {
  HANDLE h = Open(u"QV Printer");
  const Block b = Get(h, 2);
  // With the usual 220-byte DEVMODEW, the 12 private bytes make 232, a multiple of 8. A DEVMODE
  // that starts aligned and comes last therefore leaves a block size divisible by 8.
  ASSERT_EQ(b.bytes.size() % 8, 0u) << "the DEVMODE ends the block";
  // The reference and the pointers in it lead into the bytes of b, so b has to outlive them.
  const auto& r = b.At<PRINTER_INFO_2W>();
  EXPECT_EQ(TextInside(b, r.pServerName), u"<null>");  // a local printer
  EXPECT_EQ(TextInside(b, r.pPrinterName), u"QV Printer");
  EXPECT_EQ(TextInside(b, r.pShareName), u"QVShare");
  EXPECT_EQ(TextInside(b, r.pPortName), u"IP_10.1.2.3");
  EXPECT_EQ(TextInside(b, r.pDriverName), u"QV Universal PCL XL");
  EXPECT_EQ(TextInside(b, r.pComment), u"second floor");
  EXPECT_EQ(TextInside(b, r.pLocation), u"Room 2");
  EXPECT_EQ(TextInside(b, r.pSepFile), u"<null>");
  EXPECT_EQ(TextInside(b, r.pPrintProcessor), u"QVKPP507");
  EXPECT_EQ(TextInside(b, r.pDatatype), u"NT EMF 1.008");
  EXPECT_EQ(TextInside(b, r.pParameters), u"<null>");
  EXPECT_EQ(r.pSecurityDescriptor, nullptr);
  EXPECT_EQ(r.Attributes, PRINTER_ATTRIBUTE_DIRECT);
  EXPECT_EQ(r.Status, 0x8u);
  // The DEVMODE, public and private part, lies inside too, pointer-aligned.
  const BYTE* dm = reinterpret_cast<const BYTE*>(r.pDevMode);
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(dm) % alignof(void*), 0u);
  // The end of the private part is exactly the end of the block, so nothing is cut off and nothing
  // follows.
  EXPECT_EQ(dm + sizeof(DEVMODEW) + 12, b.bytes.data() + b.bytes.size());
  EXPECT_EQ(r.pDevMode->dmCopies, 3);
  // This is the last private byte, which arrives only if dmDriverExtra was counted in the copy.
  EXPECT_EQ(dm[sizeof(DEVMODEW) + 11], 0x5A);
  ClosePrinter(h);
}

TEST_F(PrintersTest, Levels1And4And5) {
  spooler_testing::PrinterDef remote;
  remote.name = u"\\\\srv\\Shared QV";
  remote.server = u"\\\\srv";
  remote.port = u"\\\\srv\\QVPort";
  remote.driver = u"QV Universal PCL XL";
  remote.attributes = 0x10;
  spooler_testing::AddPrinter(remote);
  HANDLE h = Open(remote.name);

  const Block b1 = Get(h, 1);
  const auto& r1 = b1.At<PRINTER_INFO_1W>();
  EXPECT_EQ(r1.Flags, PRINTER_ENUM_ICON8);
  EXPECT_EQ(TextInside(b1, r1.pName), remote.name);
  // The description is built from name and driver and ends in a comma with nothing after it; no
  // location was set for this printer.
  EXPECT_EQ(TextInside(b1, r1.pDescription), u"\\\\srv\\Shared QV,QV Universal PCL XL,");
  EXPECT_EQ(TextInside(b1, r1.pComment), u"<null>");

  const Block b4 = Get(h, 4);
  const auto& r4 = b4.At<PRINTER_INFO_4W>();
  EXPECT_EQ(TextInside(b4, r4.pPrinterName), remote.name);
  EXPECT_EQ(TextInside(b4, r4.pServerName), u"\\\\srv");
  EXPECT_EQ(r4.Attributes, 0x10u);

  const Block b5 = Get(h, 5);
  const auto& r5 = b5.At<PRINTER_INFO_5W>();
  EXPECT_EQ(TextInside(b5, r5.pPortName), u"\\\\srv\\QVPort");
  // The scene sets no timeouts, so these two are the spooler's own defaults.
  EXPECT_EQ(r5.DeviceNotSelectedTimeout, 15000u);
  EXPECT_EQ(r5.TransmissionRetryTimeout, 45000u);
  ClosePrinter(h);
}

TEST_F(PrintersTest, Level5CanShowAPortOfItsOwn) {
  spooler_testing::PrinterDef connection;
  connection.name = u"\\\\srv\\Shared QV";
  connection.port = u"IP_10.1.2.3";
  // This port replaces the ordinary one at level 5 only; level 2 goes on showing port. Left unset,
  // as in the test above, level 5 shows port too.
  connection.portAtLevel5 = u"Ne01:";
  spooler_testing::AddPrinter(connection);
  HANDLE h = Open(connection.name);
  const Block b5 = Get(h, 5);
  EXPECT_EQ(TextInside(b5, b5.At<PRINTER_INFO_5W>().pPortName), u"Ne01:");
  const Block b2 = Get(h, 2);
  EXPECT_EQ(TextInside(b2, b2.At<PRINTER_INFO_2W>().pPortName), u"IP_10.1.2.3");
  ClosePrinter(h);
}

TEST_F(PrintersTest, GetPrinterFailures) {
  HANDLE h = Open(u"QV Printer");
  DWORD needed = 0;
  // Level 3 exists on Windows, but it is not one that this GetPrinterW answers.
  EXPECT_FALSE(GetPrinterW(h, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  // A level that cannot be read while the others can.
  spooler_testing::InjectFailure(
      {spooler_testing::Call::kGetPrinter, ERROR_ACCESS_DENIED, u"qv printer", 5});
  EXPECT_FALSE(GetPrinterW(h, 5, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // ERROR_INSUFFICIENT_BUFFER is the normal reply to a size query, so level 2 is not affected by
  // the failure set for level 5.
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ClosePrinter(h);
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PrintersTest, ScriptedFailuresWearOffAfterTheirCount) {
  HANDLE h = Open(u"QV Printer");
  spooler_testing::Failure f{spooler_testing::Call::kGetPrinter, ERROR_NOT_ENOUGH_MEMORY};
  // The failure is used up by two calls; the third gets the normal size query answer again.
  f.times = 2;
  spooler_testing::InjectFailure(f);
  DWORD needed = 0;
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(GetPrinterW(h, 4, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  }
  EXPECT_FALSE(GetPrinterW(h, 4, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ClosePrinter(h);
}

// --- EnumPrintersW --------------------------------------------------------------

TEST_F(PrintersTest, EnumeratesLocalPrintersOrThoseOfAName) {
  // These two printers have a server, so they count as printers of that name and not as local
  // ones.
  for (const char16_t* n : {u"Client QV (from PC7)", u"Other client printer"}) {
    spooler_testing::PrinterDef p;
    p.name = n;
    p.server = u"Client Network!\\\\Client";
    p.port = u"Client:3:QV";
    spooler_testing::AddPrinter(p);
  }
  spooler_testing::PrinterDef second;
  second.name = u"Local Two";
  spooler_testing::AddPrinter(second);

  // Local enumeration ignores the name, and enumeration by name falls back to the local printers
  // when the name is null. Otherwise the name is matched against the server without regard to
  // case. Printers are expected in the order they were added.
  struct Case {
    DWORD flags;
    const char16_t* name;
    std::vector<std::u16string> printers;
  } cases[] = {
      {PRINTER_ENUM_LOCAL, nullptr, {u"QV Printer", u"Local Two"}},
      {PRINTER_ENUM_LOCAL, u"Client Network!\\\\Client", {u"QV Printer", u"Local Two"}},
      {PRINTER_ENUM_NAME, nullptr, {u"QV Printer", u"Local Two"}},
      {PRINTER_ENUM_NAME,
       u"client network!\\\\CLIENT",
       {u"Client QV (from PC7)", u"Other client printer"}},
  };
  for (const auto& c : cases) {
    std::u16string name = c.name != nullptr ? c.name : u"";
    const Block b = ReadBlock([&](LPBYTE buf, DWORD size, LPDWORD needed, LPDWORD returned) {
      // The string is empty when the case has no name, so null is passed explicitly; an empty name
      // would be a different request.
      return EnumPrintersW(c.flags, c.name != nullptr ? name.data() : nullptr, 2, buf, size, needed,
                           returned);
    });
    // The count is asserted first because the loop indexes the block with it.
    ASSERT_EQ(b.returned, c.printers.size());
    for (size_t i = 0; i < c.printers.size(); ++i) {
      EXPECT_EQ(TextInside(b, b.At<PRINTER_INFO_2W>(i).pPrinterName), c.printers[i]);
    }
  }
}

TEST_F(PrintersTest, EnumerationOfNothingNeedsNoBuffer) {
  std::u16string name = u"\\\\empty";
  // Both start at 1, so the zeros checked below must have been written by the call.
  DWORD needed = 1, returned = 1;
  // With nothing to copy, even a null buffer is large enough and the call succeeds. ReadBlock
  // cannot be used here, as it expects the size query to fail.
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_NAME, name.data(), 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(returned, 0u);
  EXPECT_FALSE(EnumPrintersW(0, nullptr, 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 3, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

}  // namespace
