#include "core/xlrender/groupnames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/cqvcommon.h"
#include "core/devmode/privatedevmode.h"
#include "platform/adsi/adsi_testing.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/registry/registry_testing.h"
#include "platform/security/security_testing.h"
#include "shared/memory/memory.h"
#include "tests/core/xlrender/pjlscene.h"

namespace {

constexpr char16_t kCacheKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Group Policy\\GroupMembership";
constexpr char16_t kSales[] = u"S-1-5-21-1111111111-2222222222-3333333333-2001";
constexpr char16_t kColorAdmins[] = u"S-1-5-21-1111111111-2222222222-3333333333-2002";
constexpr char16_t kPrinting[] = u"S-1-5-21-1111111111-2222222222-3333333333-2003";
constexpr char16_t kOperators[] = u"S-1-5-32-550";  // an alias, no group

class GroupNamesTest : public pjlscene::PJLScene {
 protected:
  void SetUp() override {
    PJLScene::SetUp();
    security_testing::Reset();
    adsi_testing::Reset();
    adsi_testing::RecordCalls(true);
    spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData", u"SupportCACGroups",
                                    typedvalue::Dword(1));
    spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData\\BidiCache",
                                    u"CAC-GROUP-NAME-SUPPORT", typedvalue::Dword(1));
    SetComputerName(u"WS01");  // the job's own machine
    for (const auto& [sid, name, use] :
         {std::tuple{kSales, u"Sales \"EU\"", SidTypeGroup},
          std::tuple{kColorAdmins, u"ColorAdmins", SidTypeGroup},
          std::tuple{kPrinting, u"Printing", SidTypeGroup},
          std::tuple{kOperators, u"Print Operators", SidTypeAlias}}) {
      security_testing::AddAccount({sid, name, u"QVDOMAIN", use});
    }
    settings().SetText(kPdmUserDomain, u"CORP");
  }
  void TearDown() override {
    EXPECT_EQ(adsi_testing::LiveObjectCount(), 0);
    security_testing::Reset();
    adsi_testing::Reset();
    PJLScene::TearDown();
  }
  static void SetComputerName(const std::u16string& name) {
    registry_testing::SetValue(HKEY_LOCAL_MACHINE,
                               u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                               u"ComputerName", typedvalue::Text(name));
  }
  static void SetCache(DWORD count, const std::vector<std::u16string>& sids) {
    registry_testing::SetValue(HKEY_CURRENT_USER, kCacheKey, u"Count", typedvalue::Dword(count));
    for (size_t i = 0; i < sids.size(); ++i) {
      registry_testing::SetValue(HKEY_CURRENT_USER, kCacheKey,
                                 u"Group" + std::u16string(1, char16_t(u'0' + i)),
                                 typedvalue::Text(sids[i]));
    }
  }
  std::string Lines() {
    char* text = nullptr;
    WriteGroupPJL(&block(), &devobj_, &text);
    std::string lines = text != nullptr ? text : "<none>";
    FreeAndNull(&text);
    return lines;
  }
};

TEST_F(GroupNamesTest, LocalJobTakesTheCachedGroupsThatTheTokenHolds) {
  security_testing::SetProcessGroups({kSales, kPrinting, kOperators});
  // ColorAdmins is in the cache only: a forged entry grants nothing.
  SetCache(4, {kSales, kColorAdmins, kPrinting, kOperators});
  // Printing is the third cached SID but gets GROUP2, because entries left out on this route use
  // up no number.
  EXPECT_EQ(Lines(), "@PJL SET GROUP1=\"Sales ~EU~\"\n@PJL SET GROUP2=\"Printing\"\n");
  EXPECT_TRUE(adsi_testing::OpenCalls().empty());
}

TEST_F(GroupNamesTest, CacheReadingStopsAtTheFirstMissingEntry) {
  security_testing::SetProcessGroups({kSales, kPrinting});
  // The huge Count does not matter: Group0 is read, Group1 is missing, and Group2 is not reached
  // although it exists.
  SetCache(0xFFFFFFFF, {kSales});
  registry_testing::SetValue(HKEY_CURRENT_USER, kCacheKey, u"Group2", typedvalue::Text(kPrinting));
  EXPECT_EQ(Lines(), "@PJL SET GROUP1=\"Sales ~EU~\"\n");
  // Group2 is still there from above, but a Count of 2 ends the reading at Group1.
  SetCache(2, {u"not a SID", kPrinting});
  EXPECT_EQ(Lines(), "@PJL SET GROUP1=\"Printing\"\n") << "a bad entry is skipped";
}

TEST_F(GroupNamesTest, RemoteJobAsksTheDirectoryForTheSpoolersJobOwner) {
  SetComputerName(u"PRINTSRV");
  // The entry marked false gets neither a line nor a number, so Printing is GROUP2.
  adsi_testing::SetUserGroups(u"CORP", u"alice",
                              {{u"Sales"}, {u"alice-mailbox", false}, {u"Printing"}});
  adsi_testing::SetUserGroups(u"CORP", u"mallory", {{u"ColorAdmins"}});
  // Neither a NetWare name nor the settings' user name changes whose groups
  // are asked for.
  SetNetWareUserName("mallory");
  settings().SetText(kPdmUserName, u"mallory");
  EXPECT_EQ(Lines(), "@PJL SET GROUP1=\"Sales\"\n@PJL SET GROUP2=\"Printing\"\n");
  const auto calls = adsi_testing::OpenCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, u"WinNT://CORP/alice");
  EXPECT_FALSE(calls[0].userName.has_value());
  EXPECT_FALSE(calls[0].password.has_value());
  EXPECT_EQ(calls[0].flags, 5u);
}

TEST_F(GroupNamesTest, LongNamesLeaveTheirNumbersFree) {
  SetComputerName(u"PRINTSRV");
  // A name of 79 characters still gets a line. The one of 80 is dropped but keeps its number, so
  // GROUP2 is absent and the next name is GROUP3.
  const std::u16string longest(79, u'g');
  adsi_testing::SetUserGroups(u"CORP", u"alice",
                              {{u"Sales"}, {std::u16string(80, u'x')}, {longest}});
  EXPECT_EQ(Lines(),
            "@PJL SET GROUP1=\"Sales\"\n@PJL SET GROUP3=\"" + std::string(79, 'g') + "\"\n");
}

TEST_F(GroupNamesTest, DirectoryPathPartsMayNotHoldSeparators) {
  SetComputerName(u"PRINTSRV");
  adsi_testing::SetUserGroups(u"CORP", u"alice", {{u"Sales"}});
  // A separator would change the path built from domain and user, so these are refused before the
  // directory is opened, as is an empty domain.
  for (const char16_t* domain : {u"CORP/x", u"CORP\\x", u"CORP,x", u""}) {
    settings().SetText(kPdmUserDomain, domain);
    EXPECT_EQ(Lines(), "<none>");
  }
  EXPECT_TRUE(adsi_testing::OpenCalls().empty());
  std::vector<std::u16string> groups;
  EXPECT_FALSE(LookupDirectoryGroups(u"CORP", u"alice/../bob", groups));
  EXPECT_TRUE(LookupDirectoryGroups(u"corp", u"ALICE", groups));
  EXPECT_EQ(groups, std::vector<std::u16string>{u"Sales"});
}

TEST_F(GroupNamesTest, RawSpoolingJobTakesTheCacheEvenFromAnotherMachine) {
  SetComputerName(u"PRINTSRV");
  security_testing::SetProcessGroups({kPrinting});
  SetCache(1, {kPrinting});
  adsi_testing::SetUserGroups(u"CORP", u"alice", {{u"Sales"}});
  // The flag sends the job to the cache although the machine names differ. Turning on manual
  // duplex sends it back to the directory.
  settings().SetDword(kPdmRawSpoolingFlag, 1);
  EXPECT_EQ(Lines(), "@PJL SET GROUP1=\"Printing\"\n");
  block().bManualDuplexOn = TRUE;
  EXPECT_EQ(Lines(), "@PJL SET GROUP1=\"Sales\"\n");
}

TEST_F(GroupNamesTest, PrinterWithoutGroupSupportGetsNoLines) {
  security_testing::SetProcessGroups({kPrinting});
  SetCache(1, {kPrinting});
  ASSERT_EQ(Lines(), "@PJL SET GROUP1=\"Printing\"\n");
  spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData", u"SupportCACGroups",
                                  typedvalue::Dword(0));
  EXPECT_FALSE(BIsGroupPJLEnabled(printer_));
  EXPECT_EQ(Lines(), "<none>");
  spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData", u"SupportCACGroups",
                                  typedvalue::Dword(1));
  // The first value is restored before the second is cleared, which shows that either one alone
  // stops the lines.
  spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData\\BidiCache",
                                  u"CAC-GROUP-NAME-SUPPORT", typedvalue::Dword(0));
  EXPECT_EQ(Lines(), "<none>");
}

// A block without settings reads the device's packed private area.
TEST_F(GroupNamesTest, BlockWithoutSettingsReadsThePackedArea) {
  security_testing::SetProcessGroups({kPrinting});
  SetCache(1, {kPrinting});
  std::vector<BYTE> devmode(sizeof(DEVMODEW) + kPrivateDevmodeSizeField, 0);
  // The private area directly follows the public structure. OEMDevMode fills it with defaults, and
  // the vector has to live until Lines() has read it.
  auto* pub = reinterpret_cast<DEVMODEW*>(devmode.data());
  pub->dmSize = sizeof(DEVMODEW);
  pub->dmDriverExtra = kPrivateDevmodeSizeField;
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.hPrinter = printer_;
  param.hModule = reinterpret_cast<HANDLE>(0x1000);
  param.pPublicDMIn = pub;
  param.pPublicDMOut = pub;
  param.pOEMDMOut = devmode.data() + sizeof(DEVMODEW);
  param.cbBufSize = kPrivateDevmodeSizeField;
  ASSERT_TRUE(common_.OEMDevMode(OEMDM_DEFAULT, &param, 0));
  block().pSettings = nullptr;
  devobj_.pPublicDM = pub;
  devobj_.pOEMDM = param.pOEMDMOut;
  EXPECT_EQ(Lines(), "@PJL SET GROUP1=\"Printing\"\n");
}

TEST_F(GroupNamesTest, NoSettingsNoLines) {
  security_testing::SetProcessGroups({kPrinting});
  SetCache(1, {kPrinting});
  block().pSettings = nullptr;
  // Cleared first, so that the error checked below must have been set by this call.
  SetLastError(0);
  EXPECT_EQ(Lines(), "<none>");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

}  // namespace
