/*
 * Checks the record that WriteNotifyJobRecord leaves in a profile file in the driver folder, one
 * section per job named after machine and job id. Two registry settings decide whether anything is
 * written, so most tests first call SetNotify and then Write. The results are read back through
 * the profile functions or as raw file text.
 */
#include "core/xlrender/jobnotification.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/profile/profile.h"
#include "platform/registry/registry_testing.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "tests/core/xlrender/pjlscene.h"

namespace {

constexpr char16_t kRecordFile[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\qvmkorv.job";
constexpr char16_t kSwitchKey[] = u"SOFTWARE\\Quorvel-Tandris\\QV KORV";

class JobNotificationTest : public pjlscene::PJLScene {
 protected:
  void SetUp() override {
    PJLScene::SetUp();
    // The folder is made in the temporary root beforehand, so that a missing record is due to the
    // code under test and not to a missing folder.
    std::filesystem::create_directories(root_.Host(u"C:\\Windows\\System32\\spool\\drivers\\x64"));
  }
  void SetNotify(DWORD value) {
    spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData",
                                    u"KORVNotifyEventSetting", typedvalue::Dword(value));
  }
  static std::u16string Value(const char16_t* section, const char16_t* key) {
    WCHAR text[256];
    // The default text tells a key that is absent from one that is present but empty.
    GetPrivateProfileStringW(section, key, u"<none>", text, 256, kRecordFile);
    return text;
  }
  void Write(const char* machine, DWORD jobId = 17, const char* user = "alice") {
    WriteNotifyJobRecord(printer_, jobId, "6b29fc40-ca47-1067-b31d-00dd010662da", user, machine,
                         "CORP");
  }
};

TEST_F(JobNotificationTest, WritesTheJobSectionAndDropsAnOldOneOfAnotherMachine) {
  SetNotify(1);
  Write("WS01", 15, "carol");
  ASSERT_EQ(Value(u"WS01-15", u"user"), u"carol");
  // Writing job 17 removes section WS01-15, whose id is lower by 2, because WS01 is not this
  // computer's name.
  Write("WS01");
  EXPECT_EQ(Value(u"WS01-17", u"user"), u"alice");
  EXPECT_EQ(Value(u"WS01-17", u"domain"), u"CORP");
  EXPECT_EQ(Value(u"WS01-17", u"guid"), u"6b29fc40-ca47-1067-b31d-00dd010662da");
  EXPECT_EQ(Value(u"WS01-15", u"user"), u"<none>") << "job id - 2 of another machine";
  // The raw text is searched as well, because an emptied section would still leave its header
  // behind.
  EXPECT_EQ(root_.ReadFile(kRecordFile).find("WS01-15"), std::string::npos);
}

TEST_F(JobNotificationTest, ThisComputersOlderSectionsStay) {
  SetNotify(1);
  // The computer name differs from the machine only in case, which still counts as this computer.
  sysinfo_testing::SetComputerName(u"WS01");
  Write("ws01", 15);
  Write("ws01", 17);
  EXPECT_EQ(Value(u"ws01-15", u"user"), u"alice");
  EXPECT_EQ(Value(u"ws01-17", u"user"), u"alice");
}

TEST_F(JobNotificationTest, OnlyTheKeysGiven) {
  SetNotify(1);
  WriteNotifyJobRecord(printer_, 17, nullptr, "alice", "WS01", nullptr);
  EXPECT_EQ(Value(u"WS01-17", u"user"), u"alice");
  EXPECT_EQ(Value(u"WS01-17", u"domain"), u"<none>");
  EXPECT_EQ(Value(u"WS01-17", u"guid"), u"<none>");
}

TEST_F(JobNotificationTest, SwitchesLeaveTheRecordOut) {
  Write("WS01");  // no KORVNotifyEventSetting
  SetNotify(0);
  Write("WS01");
  SetNotify(2);
  Write("WS01");
  // One check covers the three writes, since a single accepted one would have created the file: a
  // missing setting, 0 and 2 all keep the record out.
  EXPECT_FALSE(root_.Exists(kRecordFile));
  SetNotify(1);
  // This switch wins over a notify setting of 1, and setting it to 0 lets the record through
  // again.
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, kSwitchKey, u"KORVDisableAll",
                             typedvalue::Dword(1));
  Write("WS01");
  EXPECT_FALSE(root_.Exists(kRecordFile));
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, kSwitchKey, u"KORVDisableAll",
                             typedvalue::Dword(0));
  Write("WS01");
  EXPECT_TRUE(root_.Exists(kRecordFile));
}

TEST_F(JobNotificationTest, TextsWithLineBreaksAreRefused) {
  SetNotify(1);
  // Written as it stands, this user name would end its line and open a section of its own.
  Write("WS01", 17, "eve\r\n[WS01-99]\r\nuser=mallory");
  Write("WS\n02", 18);
  // The file may not exist if everything was refused, so it is read only when present.
  const std::string file = root_.Exists(kRecordFile) ? root_.ReadFile(kRecordFile) : "";
  EXPECT_EQ(file.find("mallory"), std::string::npos);
  EXPECT_EQ(file.find("WS01-99"), std::string::npos);
  EXPECT_EQ(Value(u"WS01-17", u"user"), u"<none>");
  // Only the offending text is dropped; the other keys of the same record are still written.
  EXPECT_EQ(Value(u"WS01-17", u"domain"), u"CORP");
}

TEST_F(JobNotificationTest, NoDriverFolderNoRecord) {
  SetNotify(1);
  // A folder of 300 characters is longer than the 260 of MAX_PATH.
  spooler_testing::SetPrinterDriverDirectory(std::u16string(300, u'd'));
  Write("WS01");
  EXPECT_FALSE(root_.Exists(kRecordFile));
}

}  // namespace
