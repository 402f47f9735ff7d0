/*
 * Checks the platform layer's version, computer name, environment, folder and process calls, with
 * the answers scripted through sysinfo_testing. That state outlives a single test, so the fixture
 * resets it both before and after each one. Much of the code checks buffer sizes: on success a
 * call reports the length without the terminator, and for a buffer that is too small it reports
 * the size needed including it. Buffers are often prefilled with a marker to show whether a
 * failing call wrote to them.
 */
#include "platform/sysinfo/sysinfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/nls/nls_testing.h"
#include "platform/nls/winnls.h"
#include "platform/sysinfo/sysinfo_testing.h"

namespace {

class SysInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { sysinfo_testing::Reset(); }
  void TearDown() override { sysinfo_testing::Reset(); }
};

TEST_F(SysInfoTest, VersionBlockOfEitherSize) {
  sysinfo_testing::OsVersion v;
  v.major = 6;
  v.minor = 1;
  v.build = 7601;
  v.csdVersion = u"Service Pack 1";
  v.servicePackMajor = 1;
  v.productType = VER_NT_SERVER;
  sysinfo_testing::SetOsVersion(v);

  OSVERSIONINFOW plain;
  // The pattern makes leftovers visible: the zero expected at index 127 of szCSDVersion can only
  // be there if the call wrote the field to its end.
  std::memset(&plain, 0xCC, sizeof(plain));
  plain.dwOSVersionInfoSize = sizeof(plain);
  ASSERT_TRUE(GetVersionExW(&plain));
  EXPECT_EQ(plain.dwMajorVersion, 6u);
  EXPECT_EQ(plain.dwMinorVersion, 1u);
  EXPECT_EQ(plain.dwBuildNumber, 7601u);
  EXPECT_EQ(plain.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(std::u16string(plain.szCSDVersion), u"Service Pack 1");
  EXPECT_EQ(plain.szCSDVersion[127], 0);

  // The size field tells the call which of the two layouts it was given. The cast is needed
  // because the parameter has the type of the shorter one, whose fields the longer one repeats at
  // its start.
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof(ex);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.wServicePackMajor, 1);
  EXPECT_EQ(ex.wProductType, VER_NT_SERVER);
}

TEST_F(SysInfoTest, VersionBlockOfAnotherSizeIsRefused) {
  // The two accepted sizes are 276 and 284 bytes. The values here lie below, between and above
  // them, so a mere "large enough" test in the call would let 280 or 300 through.
  for (DWORD size : {0u, 200u, 280u, 300u}) {
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex))) << size;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
    // The block was zeroed, so a 0 here shows that a refused call fills in no version.
    EXPECT_EQ(ex.dwMajorVersion, 0u) << size;
  }
}

TEST_F(SysInfoTest, DefaultVersionIsACurrentWorkstation) {
  // No version is set in this test, so the answer is what the fixture's Reset leaves in place.
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof(ex);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 10u);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
}

TEST_F(SysInfoTest, ComputerNameBufferProtocol) {
  sysinfo_testing::SetComputerName(u"SERVER1");  // 7 characters
  // With 7 characters, a capacity of 7 lacks room for the terminator: the call fails and sets the
  // size to 8. A capacity of 8 is just enough, and the size then becomes 7, the length alone.
  struct Case {
    DWORD capacity;
    BOOL ok;
    DWORD sizeAfter;
  } cases[] = {{0, FALSE, 8}, {7, FALSE, 8}, {8, TRUE, 7}, {128, TRUE, 7}};
  for (const Case& c : cases) {
    WCHAR wide[128];
    std::fill(std::begin(wide), std::end(wide), u'#');
    DWORD size = c.capacity;
    SetLastError(0);
    EXPECT_EQ(GetComputerNameW(wide, &size), c.ok) << c.capacity;
    EXPECT_EQ(size, c.sizeAfter) << c.capacity;
    if (c.ok) {
      EXPECT_EQ(std::u16string(wide), u"SERVER1");
    } else {
      EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
      EXPECT_EQ(wide[0], u'#');  // nothing written
    }

    char narrow[128];
    // The wide call has overwritten size with its answer, so the capacity must be set again before
    // the narrow call.
    size = c.capacity;
    EXPECT_EQ(GetComputerNameA(narrow, &size), c.ok) << c.capacity;
    EXPECT_EQ(size, c.sizeAfter) << c.capacity;
    if (c.ok) {
      EXPECT_STREQ(narrow, "SERVER1");
    }
  }
  EXPECT_FALSE(GetComputerNameW(nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SysInfoTest, ComputerNameInTheAnsiCodePage) {
  sysinfo_testing::SetComputerName(u"M\u00DCNCHEN\u20AC");
  char name[128];
  DWORD size = sizeof(name);
  ASSERT_TRUE(GetComputerNameA(name, &size));
  // All 8 characters, the euro sign included, take one byte each in code page 1252, so length and
  // byte count agree.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::string(name), "M\xDCNCHEN\x80");
}

TEST_F(SysInfoTest, NarrowTextsFollowTheAnsiCodePage) {
  sysinfo_testing::SetComputerName(u"M\u00DCNCHEN");
  ASSERT_TRUE(nls_testing::SetAnsiCodePage(CP_UTF8));
  char name[128];
  DWORD size = sizeof(name);
  // The result is kept and asserted after the code page is back at 1252. An assertion placed
  // before that would return early on failure and leave UTF-8 set for later tests.
  const BOOL ok = GetComputerNameA(name, &size);
  nls_testing::SetAnsiCodePage(1252);
  ASSERT_TRUE(ok);
  // Seven characters, of which the U with umlaut takes two bytes in UTF-8, make 8.
  EXPECT_EQ(size, 8u);  // bytes, not characters
  EXPECT_EQ(std::string(name), "M\xC3\x9CNCHEN");
}

// A variable set in the real process environment, and even PATH, must not be visible through these
// calls; otherwise results would depend on the machine running the tests.
TEST_F(SysInfoTest, EnvironmentStartsEmptyAndIgnoresTheHost) {
  ::setenv("QV_HOST_ONLY", "leak", 1);
  WCHAR buffer[64];
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableW(u"QV_HOST_ONLY", buffer, 64), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(GetEnvironmentVariableW(u"PATH", buffer, 64), 0u);
  ::unsetenv("QV_HOST_ONLY");
}

TEST_F(SysInfoTest, EnvironmentVariableBufferProtocol) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"NWUSERNAME", u"jdoe"));
  // For the 4 characters of "jdoe", capacities 0 and 4 answer 5, the size with terminator, and
  // capacities 5 and up answer 4. An answer below the capacity therefore means success. The lookup
  // also uses a different case from the one the variable was set with.
  struct Case {
    DWORD capacity;
    DWORD answer;
    const char16_t* text;  // NULL: buffer untouched
  } cases[] = {{0, 5, nullptr}, {4, 5, nullptr}, {5, 4, u"jdoe"}, {64, 4, u"jdoe"}};
  for (const Case& c : cases) {
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(GetEnvironmentVariableW(u"nwusername", c.capacity ? buffer : nullptr, c.capacity),
              c.answer)
        << c.capacity;
    if (c.text != nullptr) {
      EXPECT_EQ(std::u16string(buffer), c.text);
    } else {
      EXPECT_EQ(buffer[0], u'#');
    }
  }
}

TEST_F(SysInfoTest, EnvironmentVariableEditing) {
  WCHAR buffer[16];
  ASSERT_TRUE(SetEnvironmentVariableW(u"Mixed", u"one"));
  ASSERT_TRUE(SetEnvironmentVariableW(u"MIXED", u"two"));  // same variable
  EXPECT_EQ(GetEnvironmentVariableW(u"mixed", buffer, 16), 3u);
  EXPECT_EQ(std::u16string(buffer), u"two");

  ASSERT_TRUE(SetEnvironmentVariableW(u"Empty", u""));
  // An answer of 0 can mean an empty or a missing variable, and the last error tells them apart.
  // It is preset to another code to prove that the call resets it to ERROR_SUCCESS.
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_EQ(GetEnvironmentVariableW(u"Empty", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // found, but empty
  // The size query counts the terminator, so an empty value needs 1.
  EXPECT_EQ(GetEnvironmentVariableW(u"Empty", nullptr, 0), 1u);

  // A null value removes the variable, unlike the empty text above, which keeps it.
  ASSERT_TRUE(SetEnvironmentVariableW(u"MIXED", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"Mixed", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

  // The cast gives all three list elements the same type; with a bare nullptr the list's type
  // could not be deduced.
  for (const char16_t* bad : {static_cast<const char16_t*>(nullptr), u"", u"A=B"}) {
    SetLastError(0);
    EXPECT_FALSE(SetEnvironmentVariableW(bad, u"x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }

  // "Empty" is still set here, so the change from ERROR_SUCCESS to ERROR_ENVVAR_NOT_FOUND shows
  // that clearing removed it.
  sysinfo_testing::ClearEnvironment();
  EXPECT_EQ(GetEnvironmentVariableW(u"Empty", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST_F(SysInfoTest, EnvironmentVariableNarrow) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"USER\u00C9", u"Ren\u00E9"));
  char buffer[16];
  EXPECT_EQ(GetEnvironmentVariableA("USER\xC9", buffer, 16), 4u);
  EXPECT_EQ(std::string(buffer), "Ren\xE9");
  // Four characters do not fit a capacity of 4, so the answer is 5, as in the wide call.
  EXPECT_EQ(GetEnvironmentVariableA("USER\xC9", buffer, 4), 5u);
  EXPECT_EQ(GetEnvironmentVariableA(nullptr, buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

// The printing user's name from NWUSERNAME: size, then a buffer of size + 1.
TEST_F(SysInfoTest, NetWareUserNameSequence) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"NWUSERNAME", u"netware.user"));
  const DWORD size = GetEnvironmentVariableW(u"NWUSERNAME", nullptr, 0);
  ASSERT_EQ(size, 13u);
  // The query gave 13 for 12 characters, so this buffer holds 14 units. The read then answers 12,
  // and c_str() below cuts off the zeros left at the end.
  std::u16string name(size + 1, u'\0');
  const DWORD read = GetEnvironmentVariableW(u"NWUSERNAME", name.data(), size + 1);
  EXPECT_EQ(read, 12u);
  EXPECT_LT(read, size + 1);
  EXPECT_EQ(std::u16string(name.c_str()), u"netware.user");
}

TEST_F(SysInfoTest, SystemFolders) {
  WCHAR buffer[64];
  EXPECT_EQ(GetWindowsDirectoryW(buffer, 64), 10u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows");
  EXPECT_EQ(GetSystemDirectoryW(buffer, 64), 19u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows\\System32");

  sysinfo_testing::SetWindowsDirectory(u"D:\\WinNT");
  buffer[0] = u'#';
  // "D:\WinNT" has 8 characters, so capacity 8 answers 9 and writes nothing, while capacity 9
  // answers 8.
  EXPECT_EQ(GetWindowsDirectoryW(buffer, 8), 9u);  // too small: the size needed
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(GetWindowsDirectoryW(buffer, 9), 8u);
  EXPECT_EQ(std::u16string(buffer), u"D:\\WinNT");
  EXPECT_EQ(GetWindowsDirectoryW(nullptr, 0), 9u);
}

TEST_F(SysInfoTest, ProcessAndThreadIds) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
  const DWORD mine = GetCurrentThreadId();
  // Starting from this thread's own id makes the comparison fail if the new thread never stored
  // its id. The join has to come before the read, so that the value is there.
  DWORD other = mine;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, mine);
  EXPECT_EQ(GetCurrentThreadId(), mine);
  EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)));
}

}  // namespace
