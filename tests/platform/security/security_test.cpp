/*
 * Plays the token, SID and account calls against the platform layer, checking results, error codes
 * and the two-step protocol of asking for a size and then fetching the data. A token is opened for
 * the process, its user or groups are read into a caller's buffer, and the SIDs found there are
 * turned into text or looked up as accounts. The process user, its groups and the known accounts
 * are shared state that tests change through security_testing, so the fixture resets it around
 * each test. It also compares handle and local block counts, so a test must close its tokens and
 * free its converted SIDs and texts.
 */
#include "platform/security/security.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/handleapi.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/kernel/localmem.h"
#include "platform/security/security_testing.h"
#include "platform/sysinfo/sysinfo.h"

namespace {

class SecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    security_testing::Reset();
    // The counts are baselines rather than zero, so handles or blocks that already existed do not
    // fail the test. TearDown compares against them before it resets anything.
    handles_ = kernel_testing::OpenHandleCount();
    blocks_ = kernel_testing::LiveLocalBlockCount();
  }
  void TearDown() override {
    EXPECT_EQ(kernel_testing::OpenHandleCount(), handles_);
    EXPECT_EQ(kernel_testing::LiveLocalBlockCount(), blocks_);
    security_testing::Reset();
  }
  size_t handles_ = 0;
  size_t blocks_ = 0;
};

// Gives the text form of a SID as an owned string. The converted text is a local block, so it is
// copied first and then freed; LocalFree answers null on success. A SID that cannot be converted
// yields a marker that no valid SID text equals.
std::u16string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return u"<invalid>";
  std::u16string result(text);
  EXPECT_EQ(LocalFree(text), nullptr);
  return result;
}

// The domain of the printing user: token, TokenUser, then the account.
TEST_F(SecurityTest, DomainFromTheProcessTokenSequence) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  SetLastError(0);
  // With no buffer the call must fail and still report the size. Where pointers take 8 bytes that
  // is 16 for TOKEN_USER plus 28 for the SID, 44 in all.
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // TOKEN_USER, then a SID with five sub-authorities.
  EXPECT_EQ(needed, sizeof(TOKEN_USER) + 8 + 5 * 4);

  std::vector<BYTE> buffer(needed, 0);
  DWORD returned = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), needed, &returned));
  EXPECT_EQ(returned, needed);
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  const auto* sid = static_cast<const BYTE*>(user->User.Sid);
  EXPECT_GE(sid, buffer.data());
  // 28 is the SID's length, 8 + 5 * 4. The SID pointer refers into the buffer, so it is valid only
  // as long as the buffer is.
  EXPECT_LE(sid + 28, buffer.data() + buffer.size());  // the SID lies in the buffer
  EXPECT_EQ(SidText(user->User.Sid), security_testing::kDefaultUserSid);

  WCHAR name[128];
  WCHAR domain[128];
  DWORD nameSize = 128;
  DWORD domainSize = 128;
  SID_NAME_USE use = SidTypeUnknown;
  ASSERT_TRUE(
      LookupAccountSidW(nullptr, user->User.Sid, name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(std::u16string(name), u"qvuser");
  EXPECT_EQ(std::u16string(domain), u"QVDOMAIN");
  // On success the sizes leave out the terminator: 6 for "qvuser" and 8 for "QVDOMAIN", although
  // 128 went in.
  EXPECT_EQ(nameSize, 6u);
  EXPECT_EQ(domainSize, 8u);
  EXPECT_EQ(use, SidTypeUser);

  EXPECT_TRUE(CloseHandle(token));
  EXPECT_FALSE(CloseHandle(token));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SecurityTest, TokenFailures) {
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(0x1234), TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  security_testing::FailOpenProcessToken(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Zero switches the injected failure off; the opens below depend on it.
  security_testing::FailOpenProcessToken(0);

  // A token opened without TOKEN_QUERY cannot be read.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), 0, &token));
  BYTE buffer[128];
  DWORD returned = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &returned));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(token);

  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_FALSE(GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(3), buffer,
                                   sizeof(buffer), &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // One byte short of the size asked is refused.
  ASSERT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &returned));
  // Saved because the next call writes to returned again, and the check after it needs the first
  // answer to compare with.
  const DWORD needed = returned;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, buffer, needed - 1, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(returned, needed);
  CloseHandle(token);
  // The variable still holds the old handle value, so this shows that a closed token is refused
  // even with a buffer that is large enough.
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SecurityTest, TokenGroupsListTheProcessGroupsInTheirOrder) {
  const std::vector<std::u16string> groups = {u"S-1-5-32-545", u"S-1-5-21-7-8-9-2001"};
  ASSERT_TRUE(security_testing::SetProcessGroups(groups));
  // One bad SID refuses the whole list. The two groups set before must survive, as the count and
  // order checked below show.
  EXPECT_FALSE(security_testing::SetProcessGroups({u"S-1-5-32-545", u"not a SID"}));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  ASSERT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buffer(needed);
  DWORD returned = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, buffer.data(), needed - 1, &returned));
  ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &returned));
  const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  ASSERT_EQ(list->GroupCount, 2u);
  for (DWORD i = 0; i < 2; ++i) {
    const auto* sid = static_cast<const BYTE*>(list->Groups[i].Sid);
    EXPECT_GE(sid, buffer.data());
    EXPECT_LT(sid, buffer.data() + needed) << "the SIDs lie in the same buffer";
    EXPECT_EQ(SidText(list->Groups[i].Sid), groups[i]);
  }
  // A token keeps the groups it was opened with.
  ASSERT_TRUE(security_testing::SetProcessGroups({}));
  // The size from the first query still fits, because this token's groups have not changed.
  ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &returned));
  EXPECT_EQ(reinterpret_cast<const TOKEN_GROUPS*>(buffer.data())->GroupCount, 2u);
  CloseHandle(token);
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // A token opened after the change sees the empty list. The buffer is now larger than needed,
  // which is accepted.
  ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &returned));
  EXPECT_EQ(reinterpret_cast<const TOKEN_GROUPS*>(buffer.data())->GroupCount, 0u);
  CloseHandle(token);
}

TEST_F(SecurityTest, TokenKeepsTheUserItWasOpenedWith) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // The user changes after the token was opened, so the token must still answer with the default
  // user.
  ASSERT_TRUE(security_testing::SetProcessUser(u"S-1-5-21-7-8-9-1500"));
  BYTE buffer[128];
  DWORD returned = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &returned));
  EXPECT_EQ(SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid),
            security_testing::kDefaultUserSid);
  CloseHandle(token);
}

TEST_F(SecurityTest, SidTextsRoundTrip) {
  // These texts are already in the form the conversion back produces, so they must return
  // unchanged. They include the edges: no sub-authority at all, the largest 32-bit sub-authority
  // 4294967295, fifteen sub-authorities, and an authority too large for 32 bits, which is written
  // in hex.
  const char16_t* valid[] = {
      u"S-1-5-18",
      u"S-1-5-21-1004336348-1177238915-682003330-512",
      u"S-1-16-12288",
      u"S-1-5",
      u"S-1-0x123456789ABC-7",
      u"S-1-5-4294967295",
      u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15",
  };
  for (const char16_t* text : valid) {
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(text, &sid));
    EXPECT_EQ(SidText(sid), text);
    EXPECT_EQ(LocalFree(sid), nullptr);
  }
}

TEST_F(SecurityTest, MalformedSidTextsAreRefused) {
  // Several entries lie one step past a limit the valid list reaches: 4294967296 does not fit in
  // 32 bits, the hex authority has 13 digits where 48 bits hold 12, and the last text has sixteen
  // sub-authorities.
  const char16_t* invalid[] = {
      u"",
      u"S-1",
      u"S-1-",
      u"S-2-5-18",
      u"X-1-5-18",
      u"S-1-5-",
      u"S-1-5--18",
      u"S-1-5-x",
      u"S-1-5-4294967296",
      u"S-1-0x1234567890ABC-1",
      u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16",
  };
  for (const char16_t* text : invalid) {
    // A recognizable value, never dereferenced, that shows a refused text leaves the output
    // pointer untouched.
    PSID sid = reinterpret_cast<PSID>(0x1);
    SetLastError(0);
    EXPECT_FALSE(ConvertStringSidToSidW(text, &sid));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
    EXPECT_EQ(sid, reinterpret_cast<PSID>(0x1));
  }
  PSID sid = nullptr;
  // A null text is a bad parameter, not a malformed SID, and so gets a different error.
  EXPECT_FALSE(ConvertStringSidToSidW(nullptr, &sid));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  BYTE notASid[12] = {2, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};  // revision 2
  LPWSTR text = nullptr;
  EXPECT_FALSE(ConvertSidToStringSidW(notASid, &text));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  EXPECT_EQ(text, nullptr);
}

TEST_F(SecurityTest, LocalFreeRefusesBlocksItDidNotHandOut) {
  PSID sid = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-18", &sid));
  EXPECT_EQ(LocalFree(sid), nullptr);
  SetLastError(0);
  // LocalFree reports failure by returning the pointer it was given, so getting sid back means the
  // second free was refused.
  EXPECT_EQ(LocalFree(sid), sid);  // freed already
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  int local = 0;
  EXPECT_EQ(LocalFree(&local), &local);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

// A group of the cached memberships: text, binary SID, account lookup.
TEST_F(SecurityTest, GroupMembershipSequence) {
  ASSERT_TRUE(security_testing::AddAccount(
      {u"S-1-5-21-1-2-3-2001", u"Color Printing", u"QVDOMAIN", SidTypeGroup}));
  PSID sid = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-21-1-2-3-2001", &sid));
  WCHAR name[260];
  WCHAR domain[260];
  DWORD nameSize = 260;
  DWORD domainSize = 260;
  SID_NAME_USE use = SidTypeUnknown;
  ASSERT_TRUE(LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(std::u16string(name), u"Color Printing");
  EXPECT_EQ(use, SidTypeGroup);
  // Without this free the block count in TearDown would no longer match its baseline.
  LocalFree(sid);
}

TEST_F(SecurityTest, LookupAccountSidBufferProtocol) {
  PSID sid = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(security_testing::kDefaultUserSid, &sid));
  // The default account needs 7 characters for "qvuser" and 9 for "QVDOMAIN", terminators
  // included. The first two cases are each one short in a single buffer, the third asks for sizes
  // only, and the last fits exactly.
  struct Case {
    DWORD nameCapacity;
    DWORD domainCapacity;
    BOOL ok;
  } cases[] = {{6, 128, FALSE}, {128, 8, FALSE}, {0, 0, FALSE}, {7, 9, TRUE}};
  for (const Case& c : cases) {
    // The mark shows whether a refused call wrote to the buffer. In the second case the name would
    // have fitted, yet it must stay unwritten because the domain does not fit.
    WCHAR name[128] = u"#";
    WCHAR domain[128] = u"#";
    DWORD nameSize = c.nameCapacity;
    DWORD domainSize = c.domainCapacity;
    SID_NAME_USE use = SidTypeUnknown;
    EXPECT_EQ(LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use), c.ok);
    if (c.ok) {
      EXPECT_EQ(nameSize, 6u);
      EXPECT_EQ(domainSize, 8u);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
      EXPECT_EQ(nameSize, 7u);  // both sizes answer what is needed
      EXPECT_EQ(domainSize, 9u);
      EXPECT_EQ(name[0], u'#');
    }
  }
  LocalFree(sid);

  ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-21-9-9-9-9", &sid));
  WCHAR name[128];
  WCHAR domain[128];
  DWORD nameSize = 128;
  DWORD domainSize = 128;
  SID_NAME_USE use;
  EXPECT_FALSE(LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
  LocalFree(sid);
}

TEST_F(SecurityTest, UserNameCountsTheTerminatorOnSuccess) {
  WCHAR name[257];
  DWORD size = 257;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"qvuser");
  // Unlike LookupAccountSidW, which answers 6 for the same name, this call counts the terminator
  // on success as well.
  EXPECT_EQ(size, 7u);

  // Room for the six letters but not for the terminator, so the call must refuse and ask for 7.
  size = 6;
  name[0] = u'#';
  EXPECT_FALSE(GetUserNameW(name, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(name[0], u'#');

  ASSERT_TRUE(security_testing::AddAccount({u"S-1-5-21-4-5-6-1100", u"printer.admin", u"CORP"}));
  ASSERT_TRUE(security_testing::SetProcessUser(u"S-1-5-21-4-5-6-1100"));
  size = 257;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"printer.admin");

  // The process user stays set while its account disappears, so the name can no longer be resolved
  // from the SID. The size is set again before each call because the call overwrites it.
  security_testing::RemoveAccount(u"S-1-5-21-4-5-6-1100");
  size = 257;
  EXPECT_FALSE(GetUserNameW(name, &size));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
  EXPECT_FALSE(security_testing::SetProcessUser(u"not a sid"));
}

}  // namespace
