/*
 * Checks how printer data values are read, written and deleted, through the plain calls and
 * through the Ex calls that also name a key. Scenes are set up through spooler_testing, the calls
 * go through a handle from Open, and the outcome is compared with the returned status and with
 * what spooler_testing::PrinterData finds stored. SetUp empties the spooler and adds one printer,
 * so the tests share no scene. TearDown expects no open printer handle, so a test has to close
 * what it opened.
 */
#include "tests/platform/spooler/spoolerfixture.h"

namespace {

using spooler_testing::Call;

const std::u16string kPrinter = u"QV Printer";
const char16_t kBidiKey[] = u"PrinterDriverData\\BidiCache";

class PrinterDataTest : public spoolertest::SpoolerTest {
 protected:
  void SetUp() override {
    // The base call has to come first: it resets the spooler, and a printer added before it would
    // be lost.
    SpoolerTest::SetUp();
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    spooler_testing::AddPrinter(p);
  }
};

TEST_F(PrinterDataTest, ReadFollowsThePrinterDataSizeProtocol) {
  // Seven characters and a terminator make 8 units of 2 bytes, the 16 that needed must report in
  // all five cases below.
  spooler_testing::SetPrinterData(kPrinter, kBidiKey, u"MODEL_NAME",
                                  typedvalue::Text(u"QV 4000"));  // 16 bytes
  HANDLE h = Open(kPrinter);
  struct Case {
    bool withBuffer;
    DWORD size;
    DWORD status;
    bool copied;
  } cases[] = {
      {false, 0, ERROR_MORE_DATA, false},   // the size query
      {false, 64, ERROR_MORE_DATA, false},  // no buffer counts as none
      {true, 15, ERROR_MORE_DATA, false},   // one byte short
      {true, 16, ERROR_SUCCESS, true},     {true, 64, ERROR_SUCCESS, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The vector holds 64 bytes whatever size the call is told, so byte 16 always exists and a
    // write past a claimed size of 15 or 16 shows up as a lost 0xCD.
    std::vector<BYTE> buffer(64, 0xCD);
    DWORD type = 0, needed = 0;
    // Key and value are spelled in another case than they were stored in, so each pass also checks
    // that the lookup ignores case.
    EXPECT_EQ(GetPrinterDataExW(h, u"printerdriverdata\\BIDICACHE", u"model_name", &type,
                                c.withBuffer ? buffer.data() : nullptr, c.size, &needed),
              c.status);
    // Size and type are reported with ERROR_MORE_DATA as well as on success, so a caller can
    // allocate from the failed answer.
    EXPECT_EQ(needed, 16u);
    EXPECT_EQ(type, REG_SZ);
    // The text is little-endian UTF-16, so its first byte is 'Q' itself. With size 15 it must
    // still be 0xCD: a short buffer gets no partial copy.
    EXPECT_EQ(buffer[0], c.copied ? BYTE('Q') : BYTE(0xCD));
    // Byte 16 is the first one past the value and stays untouched even when the caller offers 64.
    EXPECT_EQ(buffer[16], 0xCD);
  }
  ClosePrinter(h);
}

TEST_F(PrinterDataTest, MissingKeyOrValueIsNotFound) {
  spooler_testing::SetPrinterData(kPrinter, kBidiKey, u"MODEL_NAME", typedvalue::Text(u"x"));
  HANDLE h = Open(kPrinter);
  DWORD needed = 0;
  // A size query is enough to test for existence: a stored value would answer ERROR_MORE_DATA, as
  // the test above shows.
  EXPECT_EQ(GetPrinterDataExW(h, kBidiKey, u"SERIAL", nullptr, nullptr, 0, &needed),
            ERROR_FILE_NOT_FOUND);
  // The value name exists, but under another key, so a search that ignored the key would wrongly
  // find it.
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData\\JCTData", u"MODEL_NAME", nullptr, nullptr, 0,
                              &needed),
            ERROR_FILE_NOT_FOUND);
  // The plain call reads "PrinterDriverData" itself, not the keys below it.
  std::u16string name = u"MODEL_NAME";
  EXPECT_EQ(GetPrinterDataW(h, name.data(), nullptr, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND);
  // An empty or null key is a bad argument rather than a key that is missing, and it gets a code
  // of its own.
  EXPECT_EQ(GetPrinterDataExW(h, u"", u"MODEL_NAME", nullptr, nullptr, 0, &needed),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetPrinterDataExW(h, nullptr, u"MODEL_NAME", nullptr, nullptr, 0, &needed),
            ERROR_INVALID_PARAMETER);
  ClosePrinter(h);
}

TEST_F(PrinterDataTest, PlainCallsAreTheDriverDataKey) {
  HANDLE h = Open(kPrinter, PRINTER_ALL_ACCESS);
  // The plain calls take a non-const name, so it is kept in a string whose data() is writable.
  std::u16string name = u"QVSTSSTR";
  const TypedValue v = typedvalue::Text(u"MFG:QV;");
  ASSERT_EQ(SetPrinterDataW(h, name.data(), v.type, const_cast<BYTE*>(v.data.data()),
                            static_cast<DWORD>(v.data.size())),
            ERROR_SUCCESS);
  // Looking into the store shows which key the plain write used; the Ex read that follows reaches
  // the same value from the API side.
  EXPECT_EQ(spooler_testing::PrinterData(kPrinter, u"PrinterDriverData", u"QVSTSSTR"), v);
  std::vector<BYTE> buffer(v.data.size());
  DWORD type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"qvstsstr", &type, buffer.data(),
                              static_cast<DWORD>(buffer.size()), &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(buffer, v.data);

  EXPECT_EQ(DeletePrinterDataW(h, name.data()), ERROR_SUCCESS);
  // The second delete finds nothing, which shows that the first one really removed the value.
  EXPECT_EQ(DeletePrinterDataW(h, name.data()), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(spooler_testing::PrinterData(kPrinter, u"PrinterDriverData", u"QVSTSSTR"));
  ClosePrinter(h);
}

TEST_F(PrinterDataTest, KeyedWritesMakeTheirKeysAndKeepRawBytes) {
  HANDLE h = Open(kPrinter, PRINTER_ALL_ACCESS);
  // All four values go under the same name, so each write also replaces one of another type or
  // length. The empty binary covers a value of zero bytes.
  const TypedValue values[] = {
      typedvalue::Dword(0x10019),
      typedvalue::MultiText({u"Plain", u"Glossy"}),
      typedvalue::Binary({1, 0, 0, 0, 9, 0, 0, 0}),
      typedvalue::Binary({}),
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.type);
    // Nothing has created this key, so the first write has to make both levels below
    // PrinterDriverData.
    ASSERT_EQ(
        SetPrinterDataExW(h, u"PrinterDriverData\\UpgradeInfo\\Previous", u"MediaNames", v.type,
                          const_cast<BYTE*>(v.data.data()), static_cast<DWORD>(v.data.size())),
        ERROR_SUCCESS);
    // Two spare bytes keep buffer[needed] within the vector even for the empty value, where needed
    // is 0.
    std::vector<BYTE> buffer(v.data.size() + 2, 0xCD);
    DWORD type = 0, needed = 0;
    EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData\\UpgradeInfo\\Previous", u"MediaNames",
                                &type, buffer.data(), static_cast<DWORD>(buffer.size()), &needed),
              ERROR_SUCCESS);
    EXPECT_EQ(type, v.type);
    // This is an ASSERT because needed is used as an offset next, and a larger one would run past
    // the vector.
    ASSERT_EQ(needed, v.data.size());
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + needed), v.data);
    EXPECT_EQ(buffer[needed], 0xCD);
  }
  EXPECT_EQ(DeletePrinterDataExW(h, u"PrinterDriverData\\UpgradeInfo\\Previous", u"MediaNames"),
            ERROR_SUCCESS);
  // A missing key gives the same code as a missing value.
  EXPECT_EQ(DeletePrinterDataExW(h, u"PrinterDriverData\\Nothing", u"MediaNames"),
            ERROR_FILE_NOT_FOUND);
  ClosePrinter(h);
}

TEST_F(PrinterDataTest, ChangingDataNeedsAnAdministeringHandle) {
  spooler_testing::SetPrinterData(kPrinter, u"PrinterDriverData", u"v", typedvalue::Dword(1));
  HANDLE h = Open(kPrinter);  // PRINTER_ACCESS_USE
  // The data spells 2 while the stored value is 1, so a write that slipped through would show in
  // the check below.
  BYTE data[4] = {2, 0, 0, 0};
  std::u16string name = u"v";
  EXPECT_EQ(SetPrinterDataW(h, name.data(), REG_DWORD, data, 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"v", REG_DWORD, data, 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeletePrinterDataW(h, name.data()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(spooler_testing::PrinterData(kPrinter, u"PrinterDriverData", u"v"),
            typedvalue::Dword(1));
  // Reading is fine.
  DWORD needed = 0;
  EXPECT_EQ(GetPrinterDataW(h, name.data(), nullptr, data, 4, &needed), ERROR_SUCCESS);
  ClosePrinter(h);
  // The closed handle is refused, although the same read succeeded just before.
  EXPECT_EQ(GetPrinterDataW(h, name.data(), nullptr, data, 4, &needed), ERROR_INVALID_HANDLE);
}

TEST_F(PrinterDataTest, ScriptedFailuresHitOnlyTheValueNamed) {
  // The same value name is stored under two keys, so that only the key tells the two reads apart.
  spooler_testing::SetPrinterData(kPrinter, kBidiKey, u"MODEL_NAME", typedvalue::Text(u"a"));
  spooler_testing::SetPrinterData(kPrinter, u"PrinterDriverData", u"MODEL_NAME",
                                  typedvalue::Text(u"b"));
  // Printer, key and value together narrow the failure to a single value.
  spooler_testing::Failure f{Call::kGetPrinterData, ERROR_ACCESS_DENIED, kPrinter};
  f.key = kBidiKey;
  f.value = u"MODEL_NAME";
  spooler_testing::InjectFailure(f);
  HANDLE h = Open(kPrinter, PRINTER_ALL_ACCESS);
  DWORD needed = 0;
  EXPECT_EQ(GetPrinterDataExW(h, kBidiKey, u"MODEL_NAME", nullptr, nullptr, 0, &needed),
            ERROR_ACCESS_DENIED);
  std::u16string name = u"MODEL_NAME";
  // ERROR_MORE_DATA is the normal answer to a size query on a stored value, so the scripted
  // failure did not touch this read.
  EXPECT_EQ(GetPrinterDataW(h, name.data(), nullptr, nullptr, 0, &needed), ERROR_MORE_DATA);

  // This failure names no printer, key or value, and still hits the write that follows.
  spooler_testing::InjectFailure({Call::kSetPrinterData, ERROR_NOT_ENOUGH_MEMORY});
  BYTE data[4] = {};
  EXPECT_EQ(SetPrinterDataW(h, name.data(), REG_DWORD, data, 4), ERROR_NOT_ENOUGH_MEMORY);
  // A write that fails leaves the earlier value in place.
  EXPECT_EQ(spooler_testing::PrinterData(kPrinter, u"PrinterDriverData", u"MODEL_NAME"),
            typedvalue::Text(u"b"));
  ClosePrinter(h);
}

}  // namespace

namespace {

TEST_F(PrinterDataTest, ReadLogNamesEveryReadThatReachedAPrinter) {
  spooler_testing::RecordCalls(true);
  spooler_testing::SetPrinterData(kPrinter, kBidiKey, u"MODEL_NAME", typedvalue::Text(u"QV 4000"));
  HANDLE h = Open(kPrinter);
  DWORD type = 0, needed = 0;
  // The statuses are ignored on purpose: the log is about reads that reached a printer, not reads
  // that succeeded. The second names a missing key and the third a missing value, and both must be
  // logged.
  GetPrinterDataExW(h, kBidiKey, u"MODEL_NAME", &type, nullptr, 0, &needed);
  GetPrinterDataExW(h, u"PrinterDriverData\\Missing", u"Other", &type, nullptr, 0, &needed);
  GetPrinterDataW(h, const_cast<LPWSTR>(u"Plain"), &type, nullptr, 0, &needed);
  ClosePrinter(h);
  // A closed handle reaches no printer.
  GetPrinterDataW(h, const_cast<LPWSTR>(u"Closed"), &type, nullptr, 0, &needed);
  const auto log = spooler_testing::DataReadLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].printer, kPrinter);
  EXPECT_EQ(log[0].key, kBidiKey);
  EXPECT_EQ(log[0].value, u"MODEL_NAME");
  EXPECT_EQ(log[1].key, u"PrinterDriverData\\Missing");
  EXPECT_EQ(log[1].value, u"Other");
  // A plain read is logged under the key it implies, though the caller never named one.
  EXPECT_EQ(log[2].key, u"PrinterDriverData");
  EXPECT_EQ(log[2].value, u"Plain");
  spooler_testing::Reset();
  EXPECT_TRUE(spooler_testing::DataReadLog().empty());
}

TEST_F(PrinterDataTest, ReadsLeaveTheLogEmptyWhileItIsOff) {
  spooler_testing::SetPrinterData(kPrinter, kBidiKey, u"MODEL_NAME", typedvalue::Text(u"QV 4000"));
  HANDLE h = Open(kPrinter);
  DWORD type = 0, needed = 0;
  // That makes 4000 reads, none of which may leave an entry.
  for (int i = 0; i < 2000; ++i) {
    GetPrinterDataExW(h, kBidiKey, u"MODEL_NAME", &type, nullptr, 0, &needed);
    GetPrinterDataW(h, const_cast<LPWSTR>(u"Plain"), &type, nullptr, 0, &needed);
  }
  EXPECT_TRUE(spooler_testing::DataReadLog().empty()) << "off at the start of a scene";
  spooler_testing::RecordCalls(true);
  GetPrinterDataW(h, const_cast<LPWSTR>(u"Plain"), &type, nullptr, 0, &needed);
  EXPECT_EQ(spooler_testing::DataReadLog().size(), 1u);
  ClosePrinter(h);
  // A fresh scene starts with the log off again.
  SetUp();
  // The earlier handle is closed, so the fresh scene needs one of its own.
  h = Open(kPrinter);
  GetPrinterDataW(h, const_cast<LPWSTR>(u"Plain"), &type, nullptr, 0, &needed);
  EXPECT_TRUE(spooler_testing::DataReadLog().empty());
  ClosePrinter(h);
}

}  // namespace
