/*
 * Tests the answers that one shared CSystemEnvironment object gives about its process: OS class,
 * host process, application flags, printing user, domain and model name hash. The platform
 * underneath is simulated, so a test first sets the scene (version, image path, registry,
 * accounts, environment) and then asks. Many answers are kept after the first question, so a
 * changed scene shows only once the caches are reset, which the fixture, RunAs and several case
 * loops do. Allocation failures are injected through g_fail, which the hook installed in SetUp
 * consults.
 */
#include "shared/systemenvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/velkoappflags.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/crypt/crypt_testing.h"
#include "platform/crypt/wincrypt.h"
#include "platform/loader/loader_testing.h"
#include "platform/nls/nls_testing.h"
#include "platform/registry/registry_testing.h"
#include "platform/security/security_testing.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "platform/version/version_testing.h"
#include "shared/memory/memory.h"
#include "shared/memory/memory_testing.h"
#include "shared/systemenvironment_testing.h"
#include "tests/support/tempwinroot.h"

namespace {

constexpr char16_t kSpooler[] = u"C:\\Windows\\System32\\spoolsv.exe";
constexpr char16_t kIsolationHost[] = u"C:\\Windows\\System32\\PrintIsolationHost.exe";
constexpr char16_t kWordProcessor[] = u"C:\\Program Files\\Office\\winword.exe";
constexpr char16_t kNetWareFile[] = u"C:\\Windows\\qvmnwun.ini";
constexpr char16_t kWinlogon[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

// Makes a null result visible as "(null)", so that the checks can tell "no text" from an empty
// text. A std::u16string cannot be built from a null pointer.
std::u16string Text(const WCHAR* text) { return text == nullptr ? u"(null)" : text; }

// Allocation failures on demand: the test executable uses the module's own
// operator new, so object allocations come here too.
struct FailRule {
  DWORD family = 0;
  DWORD size = 0;  // 0: any size of that family
  bool armed = false;
};
// The hook reads this for each request it gets, object allocations included. Tests therefore arm
// it just before the call under test and clear it right after.
FailRule g_fail;

void* FailingAllocate(DWORD size, DWORD family, DWORD low, DWORD high, DWORD* id) {
  // Both the family and, unless it is 0, the exact size must match. Other requests go through, so
  // a test can fail one chosen block while the rest works.
  if (g_fail.armed && family == g_fail.family && (g_fail.size == 0 || g_fail.size == size))
    return nullptr;
  return PlainAllocate(size, family, low, high, id);
}

class SystemEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scene is reset before the first question, so no kept answer from an earlier test can be
    // returned.
    ResetScene();
    memory_testing::ResetForTesting({FailingAllocate, nullptr});
    env_ = CSystemEnvironment::Current();
    ASSERT_NE(env_, nullptr);
  }
  void TearDown() override {
    // Disarmed first, so that the resets below cannot run into an injected failure.
    g_fail = {};
    ResetScene();
    memory_testing::ResetForTesting();
  }
  // Drops the kept answers and returns every simulated part to its defaults. Resetting only one of
  // the two would mix scenes: kept answers would hide the new scene, or a new question would read
  // leftovers of the old one.
  static void ResetScene() {
    systemenvironment_testing::ResetCaches();
    sysinfo_testing::Reset();
    sysinfo_testing::ClearEnvironment();
    security_testing::Reset();
    loader_testing::Reset();
    registry_testing::Reset();
    version_testing::Reset();
    crypt_testing::Reset();
    nls_testing::SetAnsiCodePage(1252);
  }

  // A fresh module load in a process whose image is `path`.
  void RunAs(const std::u16string& path) { systemenvironment_testing::RunAs(path); }

  // Takes over the returned name, copies it and frees the block. It also checks that success and a
  // non-null name go together, and reports failure as "(failed)".
  std::u16string PrintingUser() {
    WCHAR* name = nullptr;
    const BOOL ok = env_->GetPrintingUserName(&name);
    const std::u16string text = ok ? Text(name) : u"(failed)";
    EXPECT_EQ(ok != FALSE, name != nullptr);
    FreeAndNull(&name);
    return text;
  }

  // Backs Windows paths such as kNetWareFile with host files. As a member it exists before SetUp
  // runs and until after TearDown.
  testsupport::TempWindowsRoot root_;
  CSystemEnvironment* env_ = nullptr;
};

TEST_F(SystemEnvironmentTest, OSClassByVersion) {
  struct Case {
    DWORD major;
    DWORD minor;
    DWORD osClass;
  };
  // Versions 5.0 to 5.2 have a class each, any other 5.x shares one, and all 6.x share one. Other
  // major versions, 10 included, fall into kOSClassOther.
  const Case cases[] = {
      {5, 0, kOSClass50},     {5, 1, kOSClass51},    {5, 2, kOSClass52},
      {5, 3, kOSClass5Other}, {6, 0, kOSClass6x},    {6, 3, kOSClass6x},
      {10, 0, kOSClassOther}, {4, 0, kOSClassOther}, {7, 0, kOSClassOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    // The version is read once and kept, so without this reset every case would see the first one.
    systemenvironment_testing::ResetCaches();
    sysinfo_testing::OsVersion version;
    version.major = c.major;
    version.minor = c.minor;
    sysinfo_testing::SetOsVersion(version);
    EXPECT_EQ(env_->GetOSClass(), c.osClass);
    const OSVERSIONINFOW* info = env_->GetOSVersionInfo();
    EXPECT_EQ(info->dwOSVersionInfoSize, sizeof(OSVERSIONINFOW));
    EXPECT_EQ(info->dwMajorVersion, c.major);
    EXPECT_EQ(info->dwMinorVersion, c.minor);
  }
}

TEST_F(SystemEnvironmentTest, OSVersionIsReadOnce) {
  // This first question reads the default version, 10, and keeps it. The change to 6.1 below stays
  // unseen by the class and by the version info alike.
  EXPECT_EQ(env_->GetOSClass(), kOSClassOther);
  sysinfo_testing::OsVersion version;
  version.major = 6;
  version.minor = 1;
  sysinfo_testing::SetOsVersion(version);
  EXPECT_EQ(env_->GetOSClass(), kOSClassOther);
  EXPECT_EQ(env_->GetOSVersionInfo()->dwMajorVersion, 10u);
}

// The host tests and the flags word in the spooler, the print-isolation
// host and application processes.
TEST_F(SystemEnvironmentTest, HostProcessAnswers) {
  struct Case {
    const char16_t* image;
    BOOL spooler;
    BOOL isolationHost;
    DWORD flags;
  };
  // The host tests compare the file name with case: "SPOOLSV.EXE" is not the spooler to them. The
  // flags lookup ignores case, so the same image still gets 0x20004000. The whole name must match,
  // so ".bak" at the end or a missing extension matches nothing.
  const Case cases[] = {
      {kSpooler, TRUE, FALSE, 0x20004000},
      {kIsolationHost, FALSE, TRUE, 0},
      {kWordProcessor, FALSE, FALSE, 0x9C000200},
      {u"C:\\Windows\\System32\\SPOOLSV.EXE", FALSE, FALSE, 0x20004000},
      {u"C:\\Windows\\System32\\printisolationhost.exe", FALSE, FALSE, 0},
      {u"C:\\Windows\\System32\\spoolsv.exe.bak", FALSE, FALSE, 0},
      {u"C:\\Windows\\System32\\spoolsv", FALSE, FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wstr::ToAscii(c.image));
    RunAs(c.image);
    EXPECT_EQ(env_->IsSpoolerProcess(), c.spooler);
    EXPECT_EQ(env_->IsPrintIsolationHostProcess(), c.isolationHost);
    // Fetched again in each case, because RunAs begins a new load and the object of the previous
    // case no longer applies.
    CVelkoAppFlags* flags = env_->GetAppFlags();
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->GetAppFlags(), c.flags);
  }
}

// Every answer is kept until the caches are reset, and the flags object is
// one for the process.
TEST_F(SystemEnvironmentTest, AnswersAreKeptForTheModuleLoad) {
  RunAs(kSpooler);
  CVelkoAppFlags* flags = env_->GetAppFlags();
  ASSERT_NE(flags, nullptr);
  EXPECT_TRUE(env_->IsSpoolerProcess());
  // Changes only the image path. Unlike RunAs it leaves the caches alone, so the old answers must
  // stay.
  loader_testing::SetProcessImagePath(kWordProcessor);
  EXPECT_EQ(env_->GetAppFlags(), flags);
  EXPECT_TRUE(env_->IsSpoolerProcess());
  EXPECT_STREQ(flags->GetAppName(), "spoolsv.exe");

  RunAs(kWordProcessor);
  EXPECT_FALSE(env_->IsSpoolerProcess());
  ASSERT_NE(env_->GetAppFlags(), nullptr);
  EXPECT_STREQ(env_->GetAppFlags()->GetAppName(), "winword.exe");
}

// Threads that ask first at the same time share one flags object.
TEST_F(SystemEnvironmentTest, OneFlagsObjectForConcurrentFirstUse) {
  // Leaves nothing cached, so the threads really compete for the first creation.
  RunAs(kSpooler);
  constexpr int kThreads = 8;
  std::vector<CVelkoAppFlags*> seen(kThreads, nullptr);
  // BOOL is an integer type, so each element is an object of its own and threads may write
  // different ones without a lock. With std::vector<bool> neighbouring elements could share a
  // byte.
  std::vector<BOOL> spooler(kThreads, FALSE);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      spooler[i] = env_->IsSpoolerProcess();
      seen[i] = env_->GetAppFlags();
    });
  }
  // The results may be read only after every thread has finished.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_TRUE(spooler[i]);
  }
  // Needed in addition to the loop, which would also pass if every thread had got null.
  EXPECT_NE(seen[0], nullptr);
}

// A flags object that cannot be made: no object, both host tests FALSE, and
// nothing is kept, so a later call makes it.
TEST_F(SystemEnvironmentTest, FlagsObjectThatCannotBeMade) {
  RunAs(kSpooler);
  // The object is picked out by the family of operator new and its exact size.
  g_fail = {kBlockFamilyNew, static_cast<DWORD>(sizeof(CVelkoAppFlags)), true};
  EXPECT_EQ(env_->GetAppFlags(), nullptr);
  // The host tests rest on the flags object, so even in the spooler the answer is FALSE while it
  // cannot be made.
  EXPECT_FALSE(env_->IsSpoolerProcess());
  EXPECT_FALSE(env_->IsPrintIsolationHostProcess());
  g_fail = {};
  ASSERT_NE(env_->GetAppFlags(), nullptr);
  EXPECT_TRUE(env_->IsSpoolerProcess());
}

// A host answer whose block cannot be had is still right, only not kept.
TEST_F(SystemEnvironmentTest, HostAnswerWithoutItsBlock) {
  RunAs(kSpooler);
  // Made beforehand, so that only the small block that keeps the answer can fail below.
  ASSERT_NE(env_->GetAppFlags(), nullptr);
  g_fail = {kBlockFamilyMalloc, static_cast<DWORD>(sizeof(DWORD)), true};
  EXPECT_TRUE(env_->IsSpoolerProcess());
  g_fail = {};
  // The earlier answer was not kept, so this call works it out again, now with memory available.
  EXPECT_TRUE(env_->IsSpoolerProcess());
}

// The printing user's name: the NetWare user-name file, then NWUSERNAME,
// then the account name.
TEST_F(SystemEnvironmentTest, PrintingUserSources) {
  struct Case {
    const char* what;
    const char* file;          // nullptr: no file
    const char16_t* variable;  // nullptr: not set
    bool account;
    const char16_t* user;
  };
  // The cases hold a pointer into this string, so it must outlive them. Its 1000 units show that
  // the variable is not cut the way the file's name is.
  const std::u16string longVariable(1000, u'v');
  // An empty name counts as missing, in the file as in the variable, and the next source is tried.
  // The call fails only when all three sources give nothing.
  const Case cases[] = {
      {"file first", "[NWUSERNAME]\r\nNWUSERNAME=nwuser\r\n", u"envuser", true, u"nwuser"},
      {"variable second", nullptr, u"envuser", true, u"envuser"},
      {"account last", nullptr, nullptr, true, u"qvuser"},
      {"empty name in the file", "[NWUSERNAME]\r\nNWUSERNAME=\r\n", u"envuser", true, u"envuser"},
      {"file without the key", "[NWUSERNAME]\r\nOTHER=x\r\n", nullptr, true, u"qvuser"},
      {"key in another section", "[USERS]\r\nNWUSERNAME=x\r\n", u"envuser", true, u"envuser"},
      {"empty variable", nullptr, u"", true, u"qvuser"},
      {"long variable", nullptr, longVariable.c_str(), true, longVariable.c_str()},
      {"no source at all", nullptr, nullptr, false, u"(failed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The caches are not reset in this loop: the name is looked up anew on each call, so clearing
    // the sources is enough.
    sysinfo_testing::ClearEnvironment();
    security_testing::Reset();
    // All cases share one root, so a file from the case before must go. The result is ignored
    // because there may be no file.
    std::remove(root_.Host(kNetWareFile).c_str());
    if (c.file != nullptr) root_.WriteFile(kNetWareFile, c.file);
    if (c.variable != nullptr) {
      ASSERT_TRUE(SetEnvironmentVariableW(u"NWUSERNAME", c.variable));
    }
    if (!c.account) security_testing::RemoveAccount(security_testing::kDefaultUserSid);
    EXPECT_EQ(PrintingUser(), c.user);
  }
}

// The file's name is read into 127 characters.
TEST_F(SystemEnvironmentTest, NetWareNameIsBounded) {
  root_.WriteFile(kNetWareFile, "[NWUSERNAME]\r\nNWUSERNAME=" + std::string(200, 'n') + "\r\n");
  // One of the 127 places holds the terminator, so 126 letters remain. A name that is too long is
  // cut and not refused.
  EXPECT_EQ(PrintingUser(), std::u16string(126, u'n'));
}

// The holders: an old text is replaced, never leaked or kept; the NetWare
// read wants an empty holder.
TEST_F(SystemEnvironmentTest, NameHolders) {
  root_.WriteFile(kNetWareFile, "[NWUSERNAME]\r\nNWUSERNAME=nwuser\r\n");
  // Room for 4 units. The zero fill terminates the 'x' set below, and the block comes from the
  // tracked allocator because the later call replaces it.
  WCHAR* holder = static_cast<WCHAR*>(ZeroFillBlock(TrackedMalloc(8), 8));
  holder[0] = u'x';
  // A holder that already has a text is refused and left as it was.
  EXPECT_FALSE(env_->ReadNetWareUserName(&holder));
  EXPECT_EQ(Text(holder), u"x");
  EXPECT_TRUE(env_->GetPrintingUserName(&holder));
  EXPECT_EQ(Text(holder), u"nwuser");
  // Takes the account name directly, so the result is "qvuser" although the file names "nwuser".
  EXPECT_TRUE(env_->DetermineUserName(&holder));
  EXPECT_EQ(Text(holder), u"qvuser");
  FreeAndNull(&holder);
  EXPECT_FALSE(env_->GetPrintingUserName(nullptr));
  EXPECT_FALSE(env_->ReadNetWareUserName(nullptr));
  EXPECT_FALSE(env_->DetermineUserName(nullptr));
}

// The domain: from the token's account on class 4 and above, else (or when
// that finds none) from the Winlogon values.
TEST_F(SystemEnvironmentTest, DomainSources) {
  struct Case {
    const char* what;
    DWORD major;
    DWORD minor;
    bool account;
    const char16_t* defaultDomain;  // nullptr: no value
    const char16_t* cachedDomain;
    bool key;
    const char16_t* domain;
  };
  // The 5.x cases ignore the account even when there is one, and DefaultDomainName comes before
  // CachePrimaryDomain. A value that exists but is empty is taken as the answer, so the second
  // value is not tried. This differs from the printing user's name, where empty means missing.
  const Case cases[] = {
      {"current system", 10, 0, true, u"WINLOGON", nullptr, true, u"QVDOMAIN"},
      {"6.x", 6, 1, true, u"WINLOGON", nullptr, true, u"QVDOMAIN"},
      {"5.1", 5, 1, true, u"WINLOGON", u"CACHED", true, u"WINLOGON"},
      {"5.1 second value", 5, 1, true, nullptr, u"CACHED", true, u"CACHED"},
      {"unknown account", 10, 0, false, u"WINLOGON", nullptr, true, u"WINLOGON"},
      {"empty value", 5, 0, true, u"", u"CACHED", true, u""},
      {"no value", 5, 2, true, nullptr, nullptr, true, u"(null)"},
      {"no key", 5, 2, true, nullptr, nullptr, false, u"(null)"},
      {"nothing at all", 10, 0, false, nullptr, nullptr, false, u"(null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Version and domain are both kept, so each case needs a fresh start.
    systemenvironment_testing::ResetCaches();
    registry_testing::Reset();
    security_testing::Reset();
    sysinfo_testing::OsVersion version;
    version.major = c.major;
    version.minor = c.minor;
    sysinfo_testing::SetOsVersion(version);
    if (!c.account) security_testing::RemoveAccount(security_testing::kDefaultUserSid);
    // Creates the key even without values, which keeps "no value" apart from "no key".
    if (c.key) registry_testing::CreateKey(HKEY_LOCAL_MACHINE, kWinlogon);
    if (c.defaultDomain)
      registry_testing::SetValue(HKEY_LOCAL_MACHINE, kWinlogon, u"DefaultDomainName",
                                 typedvalue::Text(c.defaultDomain));
    if (c.cachedDomain)
      registry_testing::SetValue(HKEY_LOCAL_MACHINE, kWinlogon, u"CachePrimaryDomain",
                                 typedvalue::Text(c.cachedDomain));
    EXPECT_EQ(Text(env_->GetUserDomainName()), c.domain);
    // The registry key must be closed on every path, also when a value or the key is absent.
    EXPECT_EQ(registry_testing::OpenHandleCount(), 0u);
  }
}

// A token that cannot be opened sends the lookup to the Winlogon values.
TEST_F(SystemEnvironmentTest, DomainWithoutToken) {
  // The default version is 10, so the token is tried first and this failure is what leads to
  // Winlogon.
  security_testing::FailOpenProcessToken(ERROR_ACCESS_DENIED);
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, kWinlogon, u"DefaultDomainName",
                             typedvalue::Text(u"WINLOGON"));
  EXPECT_EQ(Text(env_->GetUserDomainName()), u"WINLOGON");
}

// Winlogon values are read within 256 bytes: one that fills them without a
// terminator still ends, a longer one is not read.
TEST_F(SystemEnvironmentTest, WinlogonValuesAreBounded) {
  sysinfo_testing::OsVersion version;
  // Version 5.1 reads the Winlogon values directly and does not ask the account.
  version.major = 5;
  version.minor = 1;
  // 128 units are 256 bytes, which fill the limit and leave no room for a terminator.
  const std::u16string full(128, u'd');
  const std::u16string shorter(127, u'd');
  std::vector<BYTE> bytes;
  // Writes each unit as low byte and zero high byte, and adds no terminator.
  for (char16_t c : full) {
    bytes.push_back(static_cast<BYTE>(c));
    bytes.push_back(0);
  }
  struct Case {
    TypedValue value;
    const char16_t* domain;
  };
  // 127 units with the terminator are 256 bytes and just fit. With 128 units they are 258, so the
  // first value is passed over and the second is used. In the last case the third byte is only
  // half a unit and is dropped.
  const Case cases[] = {
      {typedvalue::Binary(bytes, REG_SZ), full.c_str()},
      {typedvalue::Text(shorter), shorter.c_str()},
      {typedvalue::Text(full), u"CACHED"},  // 258 bytes with the terminator
      {typedvalue::Binary({'a', 0, 'b'}, REG_SZ), u"a"},
  };
  for (const Case& c : cases) {
    systemenvironment_testing::ResetCaches();
    sysinfo_testing::SetOsVersion(version);
    registry_testing::SetValue(HKEY_LOCAL_MACHINE, kWinlogon, u"DefaultDomainName", c.value);
    registry_testing::SetValue(HKEY_LOCAL_MACHINE, kWinlogon, u"CachePrimaryDomain",
                               typedvalue::Text(u"CACHED"));
    EXPECT_EQ(Text(env_->GetUserDomainName()), c.domain);
  }
}

// The domain is found when the flags object is made, and kept.
TEST_F(SystemEnvironmentTest, DomainIsKept) {
  // Making the flags object already settles the domain, so the account changed below is not seen
  // until the caches are reset.
  ASSERT_NE(env_->GetAppFlags(), nullptr);
  security_testing::AddAccount(
      {security_testing::kDefaultUserSid, u"qvuser", u"OTHERDOMAIN", SidTypeUser});
  EXPECT_EQ(Text(env_->GetUserDomainName()), u"QVDOMAIN");
  systemenvironment_testing::ResetCaches();
  EXPECT_EQ(Text(env_->GetUserDomainName()), u"OTHERDOMAIN");
}

TEST_F(SystemEnvironmentTest, HashOfModelNames) {
  struct Case {
    const char16_t* name;
    const char16_t* upper;
    const char16_t* hash;
  };
  // The name is upper-cased in the caller's buffer, ASCII letters only: the accented e stays as it
  // is. The result is 32 hex digits, except that a name with DEFAULT anywhere in it comes back as
  // upper-case text without hashing.
  const Case cases[] = {
      {u"qv m507", u"QV M507", u"2fc1df16f57f4b89a14ba3daea37aca7"},
      {u"Laser 5200", u"LASER 5200", u"e1aba2b9ad0fa54dea9b64ff0e50c12f"},
      {u"", u"", u"d1b3157585126d736848f3a51f07ab65"},
      // Not in code page 1252: one '?' for the one unit.
      {u"Model\u4e2d", u"MODEL\u4e2d", u"3a7a1a4c6dac90df3c4fdb7b067a5e6f"},
      {u"Model Default", u"MODEL DEFAULT", u"MODEL DEFAULT"},
      {u"xdefaultx", u"XDEFAULTX", u"XDEFAULTX"},
      {u"caf\u00e9 default", u"CAF\u00e9 DEFAULT", u"CAF\u00e9 DEFAULT"},
  };
  for (const Case& c : cases) {
    // A writable copy, because the call changes the name in place.
    std::u16string name = c.name;
    WCHAR* hash = env_->HashModelName(name.data());
    EXPECT_EQ(name, c.upper);
    EXPECT_EQ(Text(hash), c.hash);
    // The result is a separate block, also for a DEFAULT name, and the caller frees it.
    EXPECT_NE(hash, name.data());
    FreeAndNull(&hash);
  }
  EXPECT_EQ(env_->HashModelName(nullptr), nullptr);
  EXPECT_EQ(crypt_testing::LiveContextCount(), 0u);
  EXPECT_EQ(crypt_testing::LiveHashCount(), 0u);
}

// An ANSI form longer than the UTF-16 name does not fit the salted buffer.
TEST_F(SystemEnvironmentTest, HashOfNameWhoseAnsiFormIsLonger) {
  ASSERT_TRUE(nls_testing::SetAnsiCodePage(932));
  // In 932 this is 2 single bytes and 4 characters of 2 bytes, so 10 bytes against 6 units. The
  // name is already upper-cased when the call fails.
  std::u16string name = u"qv\u30d7\u30ea\u30f3\u30bf";
  EXPECT_EQ(env_->HashModelName(name.data()), nullptr);
  EXPECT_EQ(name, u"QV\u30d7\u30ea\u30f3\u30bf");
}

TEST_F(SystemEnvironmentTest, HashFailsWithAnyDigestStep) {
  const crypt_testing::Call calls[] = {
      crypt_testing::Call::AcquireContext, crypt_testing::Call::CreateHash,
      crypt_testing::Call::HashData, crypt_testing::Call::GetHashParam};
  for (crypt_testing::Call call : calls) {
    SCOPED_TRACE(static_cast<int>(call));
    // Makes one step of the digest fail. Whatever the earlier steps opened must still be released,
    // which the live counts below check.
    crypt_testing::FailNext(call, NTE_FAIL);
    std::u16string name = u"qv m507";
    EXPECT_EQ(env_->HashModelName(name.data()), nullptr);
    EXPECT_EQ(crypt_testing::LiveContextCount(), 0u);
    EXPECT_EQ(crypt_testing::LiveHashCount(), 0u);
    crypt_testing::Reset();
  }
}

TEST_F(SystemEnvironmentTest, HashWithoutMemory) {
  // Size 0 fails every block of this family, whatever its length.
  g_fail = {kBlockFamilyMalloc, 0, true};
  std::u16string name = u"qv m507";
  EXPECT_EQ(env_->HashModelName(name.data()), nullptr);
  // A DEFAULT name skips the digest but still needs a block for its copy, so it fails as well.
  std::u16string fallback = u"default";
  EXPECT_EQ(env_->HashModelName(fallback.data()), nullptr);
  g_fail = {};
  EXPECT_EQ(crypt_testing::LiveContextCount(), 0u);
}

}  // namespace
