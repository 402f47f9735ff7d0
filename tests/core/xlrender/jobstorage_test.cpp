/*
 * Checks the PJL hold lines written for a stored job and the 100-byte record that escape 3900
 * fills from the same settings. Both paths read the settings and the private block of the scene,
 * and both may advance a job counter kept as text in the user's registry key. A flag in the block
 * lets the lines go out once per document, and the dialog is asked for once per device. The last
 * tests tie the counter to the DEVMODE merge that creates it and make sure that the PIN stays out
 * of the trace.
 */
#include "core/xlrender/jobstorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/cqvcommon.h"
#include "core/devmode/privatedevmode.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/loader/loader_testing.h"
#include "platform/registry/registry_testing.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "shared/systemenvironment_testing.h"
#include "shared/trace/profilerclient_testing.h"
#include "tests/core/xlrender/pjlscene.h"
#include "tests/support/profilerscene.h"
#include "tests/support/standinpath.h"

namespace {

// The per-user key ends in the printer's GUID, so tests that use the counter or the dialog switch
// call SetGuid first.
const std::u16string kUserKey = u"Software\\Quorvel-Tandris\\" + std::u16string(pjlscene::kGuid);

class JobStorageTest : public pjlscene::PJLScene {
 protected:
  void SetUp() override {
    PJLScene::SetUp();
    settings().SetDword(kPdmJobStorageInstalled, 1);
    settings().SetText(kPdmJobStorageUserName, u"jsuser");
    settings().SetText(kPdmJobName, u"Typed");
    // The document name goes into the block and the typed name into the settings, with different
    // texts, so the output shows which one was used.
    wstr::Copy(block().wszPJLJobName, kPJLTextUnits, u"Report");
  }
  // Returns the lines of a fresh document: the sink is emptied and the sent flag cleared, without
  // which a second call in the same test would write nothing.
  std::string Lines() {
    sink_.Clear();
    block().bJobStorageLinesSent = FALSE;
    common_.WriteJobStoragePJL(&devobj_, &settings(), FALSE);
    return Spooled();
  }
  static void SetCount(const std::vector<BYTE>& bytes) {
    // The bytes are stored untouched under the type REG_SZ, so a test controls the single-byte
    // digits and the zero padding exactly.
    registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"iJobCount",
                               typedvalue::Binary(bytes, REG_SZ));
  }
  static std::vector<BYTE> Count() {
    const auto value = registry_testing::GetValue(HKEY_CURRENT_USER, kUserKey, u"iJobCount");
    // An absent value gives an empty vector, which differs from a count of five zero bytes.
    return value ? value->data : std::vector<BYTE>{};
  }
  // The callback's counter runs on PostScript devices of the oldest
  // system class.
  void UseCountingDevice() {
    sysinfo_testing::OsVersion v;
    v.major = 5;
    v.minor = 0;
    sysinfo_testing::SetOsVersion(v);
    // The system version is cached, so the cache has to be dropped after the version changes.
    systemenvironment_testing::ResetCaches();
    settings().SetDword(kPdmPDLType, 3);
  }
  // Escape 3900 into a 100-byte record filled with 0xEE.
  std::vector<BYTE> Escape(INT* answer = nullptr, DWORD size = kJobStorageRecordBytes) {
    // The 0xEE filling shows afterwards which fields the escape left alone.
    std::vector<BYTE> record(size, 0xEE);
    const INT a =
        common_.ReadJobStorageSettings(&devobj_, &block(), &settings(), printer_, kJobStorageEscape,
                                       0, nullptr, size, record.data());
    if (answer != nullptr) *answer = a;
    return record;
  }
  static DWORD At(const std::vector<BYTE>& record, size_t offset) {
    DWORD v;
    // The bytes are copied out rather than read through a cast pointer, which avoids any alignment
    // or aliasing trouble in the byte vector.
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
  }
  static std::u16string NameAt(const std::vector<BYTE>& record, size_t offset) {
    WCHAR name[17];
    std::memcpy(name, record.data() + offset, sizeof name);
    // A name field holds 17 units, 34 bytes, and the length is bounded so that a missing
    // terminator cannot lead past it.
    return std::u16string(name, wstr::Length(name, 17));
  }
};

TEST_F(JobStorageTest, LinesOfEachMode) {
  // The two name lines follow the hold lines in each known mode but 0.
  const std::string names = "@PJL SET USERNAME=\"jsuser\"\n@PJL SET JOBNAME=\"Report\"\n";
  struct Case {
    const char* name;
    DWORD mode;
    DWORD pinRequired;
    DWORD printerCode;
    std::string lines;
  } cases[] = {
      {"off", 0, 0, 0, "@PJL SET HOLD=OFF\n"},
      {"proof", 1, 0, 0, "@PJL SET HOLD=PROOF\n" + names},
      {"proof on code 4", 1, 0, 4, "@PJL SET HOLDJOB=ON\n" + names},
      {"private with PIN", 2, 1, 0,
       "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"0042\"\n" + names},
      {"private without PIN", 2, 0, 0, "@PJL SET HOLD=PROOF\n@PJL SET HOLDTYPE=PRIVATE\n" + names},
      {"public", 3, 0, 0, "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PUBLIC\n" + names},
      {"store", 4, 0, 0, "@PJL SET HOLD=STORE\n" + names},
      {"store with PIN", 4, 1, 0,
       "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"0042\"\n" + names},
      {"unknown mode", 9, 1, 0, ""},
  };
  // The PIN is written with four digits, so 42 appears as 0042. A private job without a required
  // PIN falls back to the proof line.
  settings().SetDword(kPdmPin, 42);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings().SetDword(kPdmJobStorageMode, c.mode);
    settings().SetDword(kPdmPinRequired, c.pinRequired);
    settings().SetDword(kPdmPrinterCodeIndex, c.printerCode);
    // An unknown mode gives no lines at all, while mode 0 actively turns holding off.
    EXPECT_EQ(Lines(), c.lines);
  }
}

TEST_F(JobStorageTest, OncePerDocumentAndOnlyWhenInstalled) {
  settings().SetDword(kPdmJobStorageMode, 3);
  ASSERT_NE(Lines(), "");
  sink_.Clear();
  // The flag set by the previous call is still up, so this call for the same document writes
  // nothing.
  common_.WriteJobStoragePJL(&devobj_, &settings(), FALSE);
  EXPECT_EQ(Spooled(), "");
  // Any nonzero value is not enough: 2 does not count as installed.
  settings().SetDword(kPdmJobStorageInstalled, 2);
  EXPECT_EQ(Lines(), "");
  // The last error is cleared first, so the value found below must come from the call without
  // settings.
  SetLastError(0);
  common_.WriteJobStoragePJL(&devobj_, nullptr, FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(JobStorageTest, DuplicateJobChoices) {
  const std::string publicLines =
      "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PUBLIC\n@PJL SET USERNAME=\"jsuser\"\n"
      "@PJL SET JOBNAME=\"Report\"\n";
  const std::string privateLines =
      "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"1234\"\n"
      "@PJL SET USERNAME=\"jsuser\"\n@PJL SET JOBNAME=\"Report\"\n";
  struct Case {
    const char* name;
    // An append value of 1 gives APPEND, and both 0 and 7 give REPLACE. The line value decides
    // whether the duplicate line is written at all.
    DWORD mode, line, append;
    std::string lines;
  } cases[] = {
      {"mode 0", 0, 1, 1, "@PJL SET HOLD=OFF\n"},
      {"replace", 3, 1, 0, publicLines + "@PJL SET DUPLICATEJOB = REPLACE\n"},
      {"append", 3, 1, 1, publicLines + "@PJL SET DUPLICATEJOB = APPEND\n"},
      {"other value: replace", 3, 1, 7, publicLines + "@PJL SET DUPLICATEJOB = REPLACE\n"},
      // A private job keeps its hold lines whatever the duplicate-job line
      // setting says.
      {"no duplicate line", 2, 0, 1, privateLines},
  };
  settings().SetDword(kPdmDuplicateJobOn, 1);
  // A PIN is required in all rows, yet the public ones show no HOLDKEY line; the key belongs to
  // the private job.
  settings().SetDword(kPdmPinRequired, 1);
  settings().SetDword(kPdmPin, 1234);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings().SetDword(kPdmJobStorageMode, c.mode);
    settings().SetDword(kPdmDuplicateJobLine, c.line);
    settings().SetDword(kPdmDuplicateJobAppend, c.append);
    EXPECT_EQ(Lines(), c.lines);
  }
}

TEST_F(JobStorageTest, JobTypeOneAppendsItsNumberWithinSixteenBytes) {
  settings().SetDword(kPdmJobStorageMode, 4);
  settings().SetDword(kPdmJobTypeCode, 1);
  settings().SetDword(kPdmJobCountCreated, 7);
  // The number must fit within 16 bytes, so the name gives way. Sixteen letters are cut to 15
  // before the 7. In UTF-8 15 bytes hold seven characters of 2 bytes, 14 in all, and the result
  // with its digit is 15 bytes long.
  struct Case {
    const char16_t* name;
    DWORD encoding;
    // The UTF-8 literal is split before its digit, because the compiler would otherwise read the 7
    // as part of the preceding hex escape.
    const char* expected;
  } cases[] = {
      {u"ABCDEFGHIJKLMNOP", pjlscene::kEncoding7Bit, "ABCDEFGHIJKLMNO7"},
      {u"ABCDEFGHIJ", pjlscene::kEncoding7Bit, "ABCDEFGHIJ7"},
      // Two bytes a character: 7 of them and the number.
      {u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", pjlscene::kEncodingUtf8,
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The encoding changes with the row, as the limit is counted in encoded bytes and not in
    // characters.
    block().dwPJLEncoding = c.encoding;
    wstr::Copy(block().wszPJLJobName, kPJLTextUnits, c.name);
    EXPECT_EQ(Lines(), std::string("@PJL SET HOLD=STORE\n@PJL SET USERNAME=\"jsuser\"\n") +
                           "@PJL SET JOBNAME=\"" + c.expected + "\"\n");
  }
  settings().SetDword(kPdmUseJobName, 1);
  EXPECT_EQ(Lines(),
            "@PJL SET HOLD=STORE\n@PJL SET USERNAME=\"jsuser\"\n"
            "@PJL SET JOBNAME=\"Typed\"\n")
      << "the typed name takes no number";
}

TEST_F(JobStorageTest, NamesAreCutToFiftyBytesAtCharacterBoundaries) {
  block().dwPJLEncoding = pjlscene::kEncodingUtf8;
  settings().SetDword(kPdmJobStorageMode, 3);
  settings().SetDword(kPdmUseJobName, 1);
  settings().SetText(kPdmJobStorageUserName, (u"a" + std::u16string(40, u'\u00e9')).c_str());
  settings().SetText(kPdmJobName, std::u16string(60, u'j').c_str());
  std::string user = "a";
  // One byte for the letter and 24 characters of 2 bytes make 49. A further character would end at
  // byte 51, so it is dropped whole. The job name of single bytes uses all 50.
  for (int i = 0; i < 24; ++i) user += "\xc3\xa9";
  EXPECT_EQ(Lines(), "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PUBLIC\n@PJL SET USERNAME=\"" + user +
                         "\"\n@PJL SET JOBNAME=\"" + std::string(50, 'j') + "\"\n");
}

TEST_F(JobStorageTest, CallbackCounterWrapsToTwoAndWaitsForTheLines) {
  SetGuid();
  UseCountingDevice();
  settings().SetDword(kPdmJobStorageMode, 1);
  settings().SetDword(kPdmJobTypeCode, 2);
  // The count is 99 in single-byte digits. On this path the next value is 2 and not 1.
  SetCount({'9', '9', 0, 0, 0});
  Lines();
  // The count takes five bytes, with the rest filled with zeros, so no digit of the old 99 may
  // remain.
  EXPECT_EQ(Count(), (std::vector<BYTE>{'2', 0, 0, 0, 0}));
  Lines();
  EXPECT_EQ(Count(), (std::vector<BYTE>{'3', 0, 0, 0, 0}));
  // A second callback of the same document neither writes nor counts.
  common_.WriteJobStoragePJL(&devobj_, &settings(), FALSE);
  EXPECT_EQ(Count(), (std::vector<BYTE>{'3', 0, 0, 0, 0}));
  // With duplicate-job handling the count stays.
  settings().SetDword(kPdmDuplicateJobOn, 1);
  // Lines clears the sent flag, so it is the duplicate-job setting and not the flag that holds the
  // count.
  Lines();
  EXPECT_EQ(Count(), (std::vector<BYTE>{'3', 0, 0, 0, 0}));
}

TEST_F(JobStorageTest, EscapeRefusesARecordThatDoesNotFit) {
  SetGuid();
  settings().SetDword(kPdmJobStorageMode, 1);
  INT answer = -1;
  // One byte short of the full record is already refused, with answer 0 and without a partial
  // fill.
  const auto record = Escape(&answer, kJobStorageRecordBytes - 1);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(record, std::vector<BYTE>(kJobStorageRecordBytes - 1, 0xEE));
  // A missing output buffer is refused in the same way, although the size given is right.
  EXPECT_EQ(common_.ReadJobStorageSettings(&devobj_, &block(), &settings(), printer_,
                                           kJobStorageEscape, 0, nullptr, 100, nullptr),
            0);
  std::vector<BYTE> other(100, 0xEE);
  // Another escape number answers 1 but leaves the buffer untouched, so the answer alone does not
  // mean that a record was filled.
  EXPECT_EQ(common_.ReadJobStorageSettings(&devobj_, &block(), &settings(), printer_, 3901, 0,
                                           nullptr, 100, other.data()),
            1);
  EXPECT_EQ(other, std::vector<BYTE>(100, 0xEE));
}

TEST_F(JobStorageTest, EscapeAsksForTheDialogOncePerDevice) {
  SetGuid();
  // The key exists but has no dialog switch, which leaves the dialog allowed.
  registry_testing::CreateKey(HKEY_CURRENT_USER, kUserKey);
  block().dwPJLEncoding = pjlscene::kEncoding7Bit;
  settings().SetDword(kPdmJobStorageMode, 2);
  settings().SetDword(kPdmNamesFixedByUser, 5);
  settings().SetDword(kPdmDuplicateJobOn, 1);
  settings().SetDword(kPdmDuplicateJobAppend, 1);
  // A user name made only of two quotation marks counts as empty and is replaced by UNTITLED, both
  // in the settings and in the record.
  settings().SetText(kPdmJobStorageUserName, u"\"\"");
  settings().SetText(kPdmJobName, u"A very long typed job name");
  INT answer = 0;
  auto record = Escape(&answer);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(std::u16string(settings().Text(kPdmJobStorageUserName)), u"UNTITLED");
  EXPECT_EQ(At(record, 72), 1u);
  EXPECT_EQ(NameAt(record, 0), u"UNTITLED");
  // The field keeps 16 characters and the terminator, so the typed name ends after the e of typed.
  EXPECT_EQ(NameAt(record, 34),
            u"A very long typ"
            u"e");
  EXPECT_EQ(At(record, 68), pjlscene::kEncoding7Bit);
  EXPECT_EQ(At(record, 76), 0u);
  EXPECT_EQ(At(record, 80), 1u);
  EXPECT_EQ(At(record, 84), 1u);
  EXPECT_EQ(At(record, 88), 5u);
  EXPECT_EQ(At(record, 92), 0xEEEEEEEEu) << "no job type: no counter";
  // The device is the same as before, so the dialog field is now 0 and the field at offset 88 is
  // not filled at all.
  record = Escape();
  EXPECT_EQ(At(record, 72), 0u);
  EXPECT_EQ(At(record, 88), 0xEEEEEEEEu);
}

TEST_F(JobStorageTest, EscapeHonoursTheDialogSwitchAndDisabledJobRetention) {
  SetGuid();
  settings().SetDword(kPdmJobStorageMode, 2);
  // The switch is a binary value of one byte; 0 suppresses the dialog even on the first escape.
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"ShowJobStorageDlg",
                             typedvalue::Binary({0}));
  EXPECT_EQ(At(Escape(), 72), 0u);
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"ShowJobStorageDlg",
                             typedvalue::Binary({1}));
  spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData",
                                  u"CalvDisableJobRetention", typedvalue::Dword(1));
  EXPECT_EQ(At(Escape(), 72), 0u);
  // Disabled job retention does more than hide the dialog: the escape also sets the installed
  // setting to 0, which stops later hold lines too.
  EXPECT_EQ(settings().Dword(kPdmJobStorageInstalled), 0u);
}

// The count that the DEVMODE merge creates is the count the escape reads.
TEST_F(JobStorageTest, CountCreatedByTheMergeReadsBackAsOne) {
  SetGuid();
  // The merge makes the per-user key in the application's process.
  loader_testing::SetProcessImagePath(u"C:\\Program Files\\App\\app.exe");
  systemenvironment_testing::ResetCaches();
  std::vector<BYTE> packed(kPrivateDevmodeSizeField, 0);
  std::vector<BYTE> merged(kPrivateDevmodeSizeField, 0);
  DEVMODEW pubIn{};
  DEVMODEW pubOut{};
  pubIn.dmSize = pubOut.dmSize = sizeof(DEVMODEW);
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.hPrinter = printer_;
  param.hModule = reinterpret_cast<HANDLE>(0x1000);
  param.pPublicDMIn = &pubIn;
  param.pPublicDMOut = &pubOut;
  param.pOEMDMOut = packed.data();
  param.cbBufSize = static_cast<DWORD>(packed.size());
  // The first request fills the packed area with defaults, and the merge below takes that area as
  // its input, so the two requests cannot change places.
  ASSERT_TRUE(common_.OEMDevMode(OEMDM_DEFAULT, &param, 0));
  param.pOEMDMIn = packed.data();
  param.pOEMDMOut = merged.data();
  ASSERT_TRUE(common_.OEMDevMode(OEMDM_MERGE, &param, 0));
  // 0x31 is the digit 1, stored as one byte and padded with zeros to five.
  ASSERT_EQ(Count(), (std::vector<BYTE>{0x31, 0, 0, 0, 0}));

  settings().SetDword(kPdmJobStorageMode, 1);
  settings().SetDword(kPdmJobTypeCode, 3);
  const auto record = Escape();
  // Offset 92 carries the job type and offset 96 the count. The record gets the value found, 1,
  // and the registry then moves on to 2.
  EXPECT_EQ(At(record, 92), 3u);
  EXPECT_EQ(At(record, 96), 1u);
  EXPECT_EQ(Count(), (std::vector<BYTE>{'2', 0, 0, 0, 0}));
  // 99 moves on to 1 on this path.
  SetCount({'9', '9', 0, 0, 0});
  // The record still shows 99, since the count is advanced only after it has been read.
  EXPECT_EQ(At(Escape(), 96), 99u);
  EXPECT_EQ(Count(), (std::vector<BYTE>{'1', 0, 0, 0, 0}));
}

}  // namespace

namespace {

// What the stand-in profiler received.
struct TraceEvents : testsupport::ProfilerScene {
  using ProfilerScene::Events;
};

TEST_F(JobStorageTest, NoTraceTextShowsThePin) {
  // The profiler client is reset first so that it looks for the library again and finds the one
  // placed below.
  trace_testing::ResetProfilerClient();
  loader_testing::SetProcessImagePath(u"C:\\Program Files\\App\\app.exe");
  systemenvironment_testing::ResetCaches();
  root_.PlaceFile(testsupport::StandinPath("qvprofiler", "logging", "qvprofiler.so"),
                  u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qvprofiler.so");
  SetGuid();
  registry_testing::CreateKey(HKEY_CURRENT_USER, kUserKey);
  settings().SetDword(kPdmJobStorageMode, 2);
  settings().SetDword(kPdmPinRequired, 1);
  settings().SetDword(kPdmPin, 4321);
  settings().SetDword(kPdmJobTypeCode, 1);
  // The PIN must really reach the printer data here, otherwise its absence from the trace would
  // prove nothing.
  ASSERT_NE(Lines().find("@PJL SET HOLDKEY=\"4321\"\n"), std::string::npos);
  Escape();

  std::vector<std::string> texts;
  for (const ProfilerEvent& e : TraceEvents::Events()) texts.push_back(e.text);
  // Both method names have to be in the trace; without them the PIN check below could pass over an
  // empty list.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "CQVCommon::WriteJobStoragePJL()"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "CQVCommon::ReadJobStorageSettings()"),
            texts.end());
  for (const std::string& text : texts) EXPECT_EQ(text.find("4321"), std::string::npos) << text;
  // Client and loader state outlive the test, so both are put back for the tests that follow.
  trace_testing::ResetProfilerClient();
  loader_testing::Reset();
}

}  // namespace
