/*
 * Checks the accounting lines that WriteAccountingPJL appends to a job for each accounting mode.
 * Run() puts the mode into the block, calls the method with a new buffer and returns the text,
 * which the tests compare with lines made by Attr() and FirstFive(). The facts come from the
 * spooler's job information, the settings and a new UUID. When the job information or the UUID
 * can't be had, the answer is FALSE and no line is written.
 */
#include "core/xlrender/jobaccounting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/common/cqvcommon.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/pjlline.h"
#include "platform/profile/profile.h"
#include "platform/rpc/rpc_testing.h"
#include "platform/time/time_testing.h"
#include "platform/winsock/winsock2.h"
#include "platform/winsock/winsock_testing.h"
#include "tests/core/xlrender/pjlscene.h"

namespace {

constexpr char kUuid[] = "6b29fc40-ca47-1067-b31d-00dd010662da";
constexpr char kTime[] = "20240704004530";  // 23:45:30 UTC on 3 July, at UTC+1
constexpr char16_t kRecordFile[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\qvmkorv.job";

class JobAccountingTest : public pjlscene::PJLScene {
 protected:
  void SetUp() override {
    PJLScene::SetUp();
    // Fixes the identifier of the next UUID, which makes JobAcct5 predictable. Tests that compare
    // a further run set it again first.
    rpc_testing::SetNextUuid(
        UUID{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}});
  }
  // The lines WriteAccountingPJL appends in `mode`; `ok` its answer.
  std::string Run(DWORD mode, BOOL* ok = nullptr) {
    block().dwJobAccountingMode = mode;
    PJLLineBuffer buffer;
    const BOOL answer = common_.WriteAccountingPJL(&block(), &devobj_, &settings(), buffer, 0);
    if (ok != nullptr) *ok = answer;
    return buffer.Text();
  }
  static std::string Attr(const std::string& text) { return "@PJL SET JOBATTR=\"" + text + "\"\n"; }
  // These are the values used when the settings give no user and domain; the tests that set their
  // own domain build the lines by hand.
  static std::string FirstFive(const std::string& user = "alice") {
    return Attr("JobAcct1=" + user) + Attr("JobAcct2=WS01") + Attr("JobAcct3=QVDOMAIN") +
           Attr(std::string("JobAcct4=") + kTime) + Attr(std::string("JobAcct5=") + kUuid);
  }
};

TEST_F(JobAccountingTest, TimestampModeWritesTheTimeAndTheJobIdentifier) {
  BOOL ok = FALSE;
  EXPECT_EQ(Run(2, &ok), std::string("@PJL SET TIMESTAMP=\"") + kTime + "\"\n" +
                             Attr(std::string("JobAcct5=") + kUuid));
  EXPECT_TRUE(ok);
}

TEST_F(JobAccountingTest, JobAccountModeWritesTheFirstFiveFacts) { EXPECT_EQ(Run(1), FirstFive()); }

TEST_F(JobAccountingTest, SettingsUserAndDomainComeFirstAndAreCleaned) {
  settings().SetText(kPdmUserName, u"b\"ob");
  // The settings win over the job's alice and QVDOMAIN. The accented letter is replaced just like
  // the quote, by one tilde.
  settings().SetText(kPdmUserDomain, u"CORP\u00e9");
  EXPECT_EQ(Run(1), Attr("JobAcct1=b~ob") + Attr("JobAcct2=WS01") + Attr("JobAcct3=CORP~") +
                        Attr(std::string("JobAcct4=") + kTime) +
                        Attr(std::string("JobAcct5=") + kUuid));
}

TEST_F(JobAccountingTest, DomainGivenAsAnAddressBecomesItsHostName) {
  // The host table of the fake resolver maps the address back to a name, and that name is what the
  // line carries.
  winsock_testing::AddHost(AF_INET, "10.0.0.5", "corp-dc");
  settings().SetText(kPdmUserDomain, u"10.0.0.5");
  EXPECT_NE(Run(1).find(Attr("JobAcct3=corp-dc")), std::string::npos);
}

TEST_F(JobAccountingTest, PclThreeDeviceGetsTheHexadecimalTimestampFirst) {
  ASSERT_TRUE(time_testing::SetClock(SYSTEMTIME{2024, 7, 3, 3, 23, 45, 30, 0}));
  settings().SetDword(kPdmPDLType, 4);
  // Both timestamps mean the same instant. 0x6685e29a is 1720050330, the seconds from 1970 to
  // 23:45:30 UTC on 3 July 2024, while the digits of kTime are local time, one hour ahead and so
  // on 4 July. With PDL type 2 the hexadecimal line is gone.
  EXPECT_EQ(Run(3), FirstFive() + "@PJL SET TIMESTAMP=\"6685e29a\"\n" + "@PJL SET TIMESTAMP=\"" +
                        kTime + "\"\n");
  settings().SetDword(kPdmPDLType, 2);
  rpc_testing::SetNextUuid(
      UUID{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}});
  EXPECT_EQ(Run(3), FirstFive() + "@PJL SET TIMESTAMP=\"" + kTime + "\"\n");
}

TEST_F(JobAccountingTest, GroupModesAddApplicationAndAccount) {
  settings().SetText(kPdmFileDescription, u"Report Writer");
  settings().SetText(kPdmAppPath, u"C:\\Program Files\\App\\writer.exe");
  settings().SetText(kPdmAccountId, u"ACC-7");
  struct Case {
    const char* name;
    const char* option;  // of QVAccountingTabDisplay; NULL: absent
    const char* account;
  } cases[] = {
      {"no feature: the user", nullptr, "alice"},
      {"account id", "qvaccountid", "ACC-7"},
      {"other option: empty", "QVNone", ""},
  };
  // Modes 4 and 5 are expected to give the same text. An account that is empty still gets its
  // JobAcct8 line.
  for (DWORD mode : {4u, 5u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The helper keeps its option between rounds, so the absent case has to clear what the last
      // case of mode 4 left behind.
      if (c.option != nullptr)
        helper_.SetOption("QVAccountingTabDisplay", c.option);
      else
        helper_.ClearOption("QVAccountingTabDisplay");
      rpc_testing::SetNextUuid(
          UUID{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}});
      EXPECT_EQ(Run(mode), FirstFive() + Attr("JobAcct6=Report Writer") +
                               Attr("JobAcct7=writer.exe") +
                               Attr(std::string("JobAcct8=") + c.account) + Attr("JobAcct9="));
    }
  }
}

TEST_F(JobAccountingTest, ApplicationPathWithoutBackslashHasNoFileLine) {
  settings().SetText(kPdmFileDescription, u"Writer");
  settings().SetText(kPdmAppPath, u"writer.exe");
  // Without a backslash no file name is found and JobAcct7 is left out altogether; the later lines
  // keep their numbers.
  EXPECT_EQ(Run(5),
            FirstFive() + Attr("JobAcct6=Writer") + Attr("JobAcct8=alice") + Attr("JobAcct9="));
}

TEST_F(JobAccountingTest, LongFactsAreCutSoThatEveryLineFits) {
  const std::u16string longName(300, u'n');
  settings().SetText(kPdmUserName, longName.c_str());
  settings().SetText(kPdmUserDomain, longName.c_str());
  settings().SetText(kPdmAppPath, (u"C:\\" + longName).c_str());
  const std::string text = Run(5);
  // One byte per letter, so the 300 letters are cut at exactly kAccountingValueBytes. JobAcct9
  // comes last and would be the first to go if the long values used up the space.
  const std::string cut(kAccountingValueBytes, 'n');
  EXPECT_NE(text.find(Attr("JobAcct1=" + cut)), std::string::npos);
  EXPECT_NE(text.find(Attr("JobAcct7=" + cut)), std::string::npos);
  EXPECT_NE(text.find(Attr("JobAcct9=")), std::string::npos) << "the last line is there";
}

TEST_F(JobAccountingTest, WithoutJobInformationNothingIsWritten) {
  // The spooler knows no job 99. A null printer handle, tried next, has the same result.
  block().dwJobId = 99;
  BOOL ok = TRUE;
  EXPECT_EQ(Run(1, &ok), "");
  EXPECT_FALSE(ok);
  devobj_.hPrinter = nullptr;
  EXPECT_EQ(Run(1, &ok), "");
  EXPECT_FALSE(ok);
}

TEST_F(JobAccountingTest, NoUuidNoLines) {
  // The UUID belongs to the fifth line, yet its failure also keeps back the four lines before it.
  rpc_testing::FailNextToString(14);
  BOOL ok = TRUE;
  EXPECT_EQ(Run(1, &ok), "");
  EXPECT_FALSE(ok);
}

TEST_F(JobAccountingTest, EveryModeWritesTheNotificationRecord) {
  // The record is written to a file in this directory, so the directory has to exist before the
  // run.
  std::filesystem::create_directories(root_.Host(u"C:\\Windows\\System32\\spool\\drivers\\x64"));
  spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData",
                                  u"KORVNotifyEventSetting", typedvalue::Dword(1));
  BOOL ok = FALSE;
  // Mode 0 appends no line but still answers TRUE and leaves the record, which is filed under a
  // section that starts with the machine name.
  EXPECT_EQ(Run(0, &ok), "");
  EXPECT_TRUE(ok);
  WCHAR text[256];
  GetPrivateProfileStringW(u"WS01-17", u"guid", u"", text, 256, kRecordFile);
  EXPECT_EQ(std::u16string(text), u"6b29fc40-ca47-1067-b31d-00dd010662da");
  GetPrivateProfileStringW(u"WS01-17", u"domain", u"", text, 256, kRecordFile);
  EXPECT_EQ(std::u16string(text), u"QVDOMAIN");
}

}  // namespace
