/*
 * Checks the small helpers that supply facts about a job and its driver: a checksum, time digits,
 * file version, UUID text, install type and a per-user registry value. The first two are tested as
 * plain functions; the rest run on the fake system of PJLScene. Texts and data returned through a
 * pointer belong to the caller, who frees them.
 */
#include "core/xlrender/jobfacts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/registry/registry_testing.h"
#include "platform/rpc/rpc_testing.h"
#include "platform/version/version_testing.h"
#include "shared/memory/memory.h"
#include "tests/core/xlrender/pjlscene.h"

namespace {

TEST(JobFacts, Crc16IsArcWithItsTwoExceptions) {
  // An empty or null text gives 0xFFFF, and so does a text whose CRC works out to 0, such as a
  // single zero byte. The result 0 is thus not seen for any of these. The length decides, not the
  // terminator.
  const struct {
    const char* text;
    size_t length;
    WORD crc;
  } cases[] = {
      {"123456789", 9, 0xBB3D}, {"A", 1, 0x30C0}, {"", 0, 0xFFFF},
      {"123456789", 0, 0xFFFF},  // a length of 0
      {"\x00", 1, 0xFFFF},       // CRC-16/ARC 0
      {"123456789", 4, 0x14BA},  // only the given bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(ComputeTextCrc16(c.text, c.length), c.crc) << c.text << " " << c.length;
  EXPECT_EQ(ComputeTextCrc16(nullptr, 3), 0xFFFF);
  EXPECT_EQ(Crc16AddByte(0, 'A', kCrc16Polynomial), 0x30C0);
}

TEST(JobFacts, SystemTimeDigits) {
  std::string text = "x";
  // The digits are appended to what the string holds. Parts below 10 get a leading zero, and the
  // weekday and the 999 milliseconds are dropped.
  const SYSTEMTIME t{2024, 7, 3, 3, 9, 5, 0, 999};
  FormatSystemTimeDigits(text, &t);
  EXPECT_EQ(text, "x20240703090500");
  std::string early;
  // The year is not padded, so a year of three digits gives 13 digits instead of 14.
  const SYSTEMTIME old{987, 12, 0, 31, 23, 59, 58, 0};
  FormatSystemTimeDigits(early, &old);
  EXPECT_EQ(early, "9871231235958");
}

class JobFactsTest : public pjlscene::PJLScene {};

TEST_F(JobFactsTest, FileVersionText) {
  version_testing::VersionResource resource;
  resource.fileVersion[0] = 5;
  resource.fileVersion[1] = 2;
  resource.fileVersion[2] = 6;
  resource.fileVersion[3] = 1;
  ASSERT_TRUE(version_testing::SetVersionResource(u"C:\\Windows\\System32\\unidrv.dll", resource));
  char text[kFileVersionTextBytes];
  DWORD found = 0;
  EXPECT_TRUE(GetFileVersionText(u"C:\\Windows\\System32\\unidrv.dll", text, &found));
  EXPECT_STREQ(text, "5.2.6.1");
  EXPECT_EQ(found, 1u);
  found = 7;
  std::strcpy(text, "stale");
  // On failure the text is emptied, but the found flag keeps its old value, here 7; a caller has
  // to set it beforehand.
  EXPECT_FALSE(GetFileVersionText(u"C:\\Windows\\System32\\missing.dll", text, &found));
  EXPECT_STREQ(text, "");
  EXPECT_EQ(found, 7u);
}

TEST_F(JobFactsTest, UuidText) {
  rpc_testing::SetNextUuid(UUID{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}});
  char* text = nullptr;
  ASSERT_TRUE(GetNewUuidText(&text));
  EXPECT_STREQ(text, "6b29fc40-ca47-1067-b31d-00dd010662da");
  FreeAndNull(&text);
  rpc_testing::FailNextToString(14);
  EXPECT_FALSE(GetNewUuidText(&text));
  EXPECT_EQ(text, nullptr);
}

TEST_F(JobFactsTest, DriverInstallType) {
  EXPECT_EQ(GetDriverInstallType(printer_), 0u) << "no driver information";
  spooler_testing::DriverDef driver;
  driver.name = u"QV Universal PCL XL";
  spooler_testing::AddDriver(driver);
  spooler_testing::PrinterDef p;
  p.name = pjlscene::kPrinter;
  p.driver = driver.name;
  spooler_testing::AddPrinter(p);
  EXPECT_EQ(GetDriverInstallType(printer_), 1u);
  // The answer rises from 1 to 2 once an Uninstall key with the driver's own name exists.
  registry_testing::CreateKey(
      HKEY_LOCAL_MACHINE,
      u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QV Universal PCL XL");
  EXPECT_EQ(GetDriverInstallType(printer_), 2u);
}

TEST_F(JobFactsTest, PerUserDataValueIsSeededWithOneByte) {
  BYTE* data = nullptr;
  DWORD size = 0;
  EXPECT_FALSE(ReadPerUserDataValue(printer_, nullptr, u"ShowJobStorageDlg", &data, &size))
      << "no GUID, no key";
  SetGuid();
  const std::u16string key = std::u16string(u"Software\\Quorvel-Tandris\\") + pjlscene::kGuid;
  registry_testing::CreateKey(HKEY_CURRENT_USER, key);  // inside the spooler: opened only
  // The key exists but the value does not: the read still succeeds and yields the single byte 1. A
  // value that is present, as below, comes back whole with its own size.
  ASSERT_TRUE(ReadPerUserDataValue(printer_, nullptr, u"ShowJobStorageDlg", &data, &size));
  ASSERT_EQ(size, 1u);
  EXPECT_EQ(data[0], 0x01);
  FreeAndNull(&data);
  registry_testing::SetValue(HKEY_CURRENT_USER, key, u"ShowJobStorageDlg",
                             typedvalue::Binary({0x00, 0x07}));
  ASSERT_TRUE(ReadPerUserDataValue(printer_, nullptr, u"ShowJobStorageDlg", &data, &size));
  ASSERT_EQ(size, 2u);
  EXPECT_EQ(data[0], 0x00);
  EXPECT_EQ(data[1], 0x07);
  FreeAndNull(&data);
}

}  // namespace
