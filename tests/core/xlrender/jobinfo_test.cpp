/*
 * Checks that a job's level 2 record is read from the spooler with its machine and user texts
 * replaced by the resolved host name and the NetWare user name. The block travels as one
 * allocation: GetJobInfo2 fills it, ReplaceJobInfoText may enlarge it and move its texts, and
 * FreeAndNull releases it together with them. Two further tests plant jobs and ask whether the
 * data type is raw or text and whether the job came from another machine. The scene supplies the
 * printer handle and a default job under kJobId.
 */
#include "core/xlrender/jobinfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/base/winerror.h"
#include "platform/registry/registry_testing.h"
#include "platform/winsock/winsock_testing.h"
#include "shared/memory/memory.h"
#include "tests/core/xlrender/pjlscene.h"

namespace {

using pjlscene::kJobId;

class JobInfoTest : public pjlscene::PJLScene {
 protected:
  // Every text of the block lies inside it (the original size plus the
  // replacements), so one free releases all of it.
  static bool Inside(const JOB_INFO_2W* job, const void* p, size_t bytes) {
    // Addresses are compared as integers, since ordering pointers into unrelated objects has no
    // defined result. Only the first byte of a text is checked, and a null text passes.
    const auto start = reinterpret_cast<std::uintptr_t>(job);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return p == nullptr || (at >= start && at < start + bytes);
  }
};

TEST_F(JobInfoTest, ReadsOnceAndPutsTheReplacementsIntoTheBlock) {
  const struct {
    const char* what;
    int family;            // of the host entry; 0: none
    const char* host;
    const char* netWare;   // "" : no NetWare user name
    const char16_t* machine;
    const char16_t* user;
  } cases[] = {
      {"both grow the block", AF_NETBIOS, "accounting-workstation-07.example",
       "nw.alice.longer.than.the.spooler.name", u"accounting-workstation-07.example",
       u"nw.alice.longer.than.the.spooler.name"},
      {"both fit in place", AF_INET, "ws7", "al", u"ws7", u"al"},
      {"nothing to replace", 0, "", "alice", u"\\\\10.1.2.3", u"alice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    winsock_testing::Reset();
    // The host is entered under the bare address although the job carries two leading backslashes,
    // so the lookup has to strip them first.
    if (c.family != 0) winsock_testing::AddHost(c.family, "10.1.2.3", c.host);
    SetNetWareUserName(c.netWare);
    spooler_testing::JobDef job = DefaultJob();
    job.machineName = u"\\\\10.1.2.3";
    job.driverName = u"QV Universal PCL XL";
    AddJob(job);

    JOB_INFO_2W* info = nullptr;
    ASSERT_TRUE(GetJobInfo2(printer_, kJobId, &info));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::u16string(info->pMachineName), c.machine);
    EXPECT_EQ(std::u16string(info->pUserName), c.user);
    // The other texts are carried along, at their new places.
    EXPECT_EQ(std::u16string(info->pDocument), u"Report");
    EXPECT_EQ(std::u16string(info->pDatatype), u"NT EMF 1.008");
    EXPECT_EQ(std::u16string(info->pDriverName), u"QV Universal PCL XL");
    EXPECT_EQ(std::u16string(info->pPrinterName), u"QV Printer");
    EXPECT_EQ(info->JobId, kJobId);
    EXPECT_EQ(info->Submitted.wHour, 23);
    // A startup left open would show here as a count above zero, also in the round where no host
    // is found.
    EXPECT_EQ(winsock_testing::OpenStartups(), 0);
    FreeAndNull(&info);
  }
}

TEST_F(JobInfoTest, FailuresLeaveNoBlock) {
  // The pointer starts out as a non-null value that is no block, so the null seen afterwards must
  // have been written by the failing call.
  JOB_INFO_2W* info = reinterpret_cast<JOB_INFO_2W*>(this);
  EXPECT_FALSE(GetJobInfo2(printer_, kJobId + 1, &info));
  EXPECT_EQ(info, nullptr);
  spooler_testing::Failure failure(spooler_testing::Call::kGetJob, ERROR_ACCESS_DENIED);
  failure.skip = 1;  // the size query passes, the read fails
  spooler_testing::InjectFailure(failure);
  EXPECT_FALSE(GetJobInfo2(printer_, kJobId, &info));
  EXPECT_EQ(info, nullptr);
  EXPECT_FALSE(GetJobInfo2(printer_, kJobId, nullptr));
}

TEST_F(JobInfoTest, ReplacementGrowsTheBlockAndKeepsEarlierOnes) {
  JOB_INFO_2W* info = nullptr;
  ASSERT_TRUE(GetJobInfo2(printer_, kJobId, &info));
  DWORD size = 0;
  // With no buffer the call only reports the bytes needed, which is the size the block had before
  // any replacement.
  GetJobW(printer_, kJobId, 2, nullptr, 0, &size);
  DWORD extra = 0;
  ReplaceJobInfoText(&info, size, u"a-much-longer-machine-name", JobInfoText::kMachineName, &extra);
  // The name has 26 characters, so with its terminator it takes 27 units of 2 bytes, 54 in all.
  EXPECT_EQ(extra, 27u * 2);
  ReplaceJobInfoText(&info, size, u"a-much-longer-user-name", JobInfoText::kUserName, &extra);
  // The second call adds to the running total: 23 characters and a terminator are 48 bytes more,
  // giving 102. A later call needs this total to know how large the block already is.
  EXPECT_EQ(extra, (27u + 24u) * 2);
  EXPECT_EQ(std::u16string(info->pMachineName), u"a-much-longer-machine-name");
  EXPECT_EQ(std::u16string(info->pUserName), u"a-much-longer-user-name");
  EXPECT_TRUE(Inside(info, info->pMachineName, size + extra));
  EXPECT_TRUE(Inside(info, info->pDocument, size + extra));
  // Empty or missing texts change nothing.
  JOB_INFO_2W* before = info;
  ReplaceJobInfoText(&info, size, u"", JobInfoText::kUserName, &extra);
  ReplaceJobInfoText(&info, size, nullptr, JobInfoText::kUserName, &extra);
  // An unchanged pointer shows that the block was not reallocated.
  EXPECT_EQ(info, before);
  EXPECT_EQ(std::u16string(info->pUserName), u"a-much-longer-user-name");
  FreeAndNull(&info);
}

TEST_F(JobInfoTest, RawOrTextJobs) {
  // RAW is matched with its case, TEXT without regard to it, and a longer word such as TEXT2 does
  // not match.
  const struct {
    const char16_t* datatype;
    BOOL raw;
  } cases[] = {{u"RAW", TRUE},  {u"RAW [FF appended]", TRUE}, {u"raw", FALSE},
               {u"TEXT", TRUE}, {u"text", TRUE},              {u"NT EMF 1.008", FALSE},
               {u"TEXT2", FALSE}};
  for (const auto& c : cases) {
    spooler_testing::JobDef job = DefaultJob();
    job.datatype = c.datatype;
    AddJob(job);
    EXPECT_EQ(BIsRawOrTextJob(printer_, kJobId), c.raw) << testing::PrintToString(
        std::string(c.datatype, c.datatype + std::char_traits<char16_t>::length(c.datatype)));
  }
  // A job that cannot be read counts as neither raw nor text.
  EXPECT_FALSE(BIsRawOrTextJob(printer_, kJobId + 1));
}

TEST_F(JobInfoTest, JobFromOtherMachine) {
  registry_testing::SetValue(HKEY_LOCAL_MACHINE,
                             u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                             u"ComputerName", typedvalue::Text(u"server1"));
  // A match needs the two backslashes and the whole name, but not the same case: SERVER10 is not
  // taken for server1 although it begins with it.
  const struct {
    const char16_t* machine;
    BOOL other;
  } cases[] = {{u"\\\\SERVER1", FALSE}, {u"\\\\server1", FALSE}, {u"SERVER1", TRUE},
               {u"\\\\SERVER2", TRUE},  {u"\\\\SERVER10", TRUE}};
  for (const auto& c : cases) {
    spooler_testing::JobDef job = DefaultJob();
    job.machineName = c.machine;
    AddJob(job);
    EXPECT_EQ(BIsJobFromOtherMachine(printer_, kJobId), c.other);
  }
  // Here an unreadable job gives TRUE, so it is treated as foreign.
  EXPECT_TRUE(BIsJobFromOtherMachine(printer_, kJobId + 1));
}

}  // namespace
