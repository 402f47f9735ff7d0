/*
 * Tests which driver folder GetPrinterDriverDirectoryW reports for a server and an environment,
 * and how it handles buffer sizes. Folders are scripted per server and environment, and one table
 * of cases covers local, remote and refused requests. The size test then walks the same call from
 * no buffer, through one that is too short, to one that just fits.
 */
#include "tests/platform/spooler/spoolerfixture.h"

namespace {

using spoolertest::SpoolerTest;

// The folder text of one call, or the last error as a text.
std::u16string Folder(const char16_t* server, const char16_t* environment, DWORD level = 1) {
  // The call takes writable strings, hence the copies. Null and empty arguments stay distinct:
  // null is passed on as null, empty as a pointer to an empty string.
  std::u16string s = server != nullptr ? server : u"";
  std::u16string e = environment != nullptr ? environment : u"";
  WCHAR buffer[512];
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(server != nullptr ? s.data() : nullptr,
                                  environment != nullptr ? e.data() : nullptr, level,
                                  reinterpret_cast<LPBYTE>(buffer), sizeof(buffer), &needed)) {
    return u"error " + wstr::FromAscii(std::to_string(GetLastError()).c_str());
  }
  // The size is in bytes and includes the terminator.
  EXPECT_EQ(needed, (wstr::Length(buffer) + 1) * sizeof(WCHAR));
  return buffer;
}

TEST_F(SpoolerTest, DriverFolderPerServerAndEnvironment) {
  // Set with an empty environment, this folder answers the request that names the server but
  // passes no environment.
  spooler_testing::SetPrinterDriverDirectory(u"\\\\srv", u"", u"\\\\srv\\print$\\x64");
  spooler_testing::SetPrinterDriverDirectory(u"\\\\srv", u"Windows NT x86",
                                             u"\\\\srv\\print$\\W32X86");
  struct Case {
    const char16_t* server;
    const char16_t* environment;
    std::u16string folder;
  } cases[] = {
      {nullptr, nullptr, u"C:\\Windows\\System32\\spool\\drivers\\x64"},
      {u"", u"", u"C:\\Windows\\System32\\spool\\drivers\\x64"},
      {nullptr, u"Windows NT x86", u"C:\\Windows\\System32\\spool\\drivers\\W32X86"},
      {u"\\\\SRV", nullptr, u"\\\\srv\\print$\\x64"},
      {u"\\\\srv", u"windows nt x86", u"\\\\srv\\print$\\W32X86"},
      {u"srv", nullptr, u"error 123"},  // a server is named with its backslashes
      {u"\\\\other", nullptr, u"error 123"},
      {nullptr, u"Windows IA64", u"error 1805"},
  };
  // Server and environment match without regard to case, and a folder comes back as it was
  // scripted, not as it was asked for.
  for (const auto& c : cases) EXPECT_EQ(Folder(c.server, c.environment), c.folder);
  EXPECT_EQ(Folder(nullptr, nullptr, 2), u"error 124");
}

TEST_F(SpoolerTest, DriverFolderSizeQuery) {
  // With no server or environment given, this sets the folder that a call with two nulls reports.
  spooler_testing::SetPrinterDriverDirectory(u"C:\\drv");
  EXPECT_EQ(spooler_testing::PrinterDriverDirectory(), u"C:\\drv");
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Six characters and a terminator, two bytes each: 7 * 2 = 14.
  EXPECT_EQ(needed, 14u);
  WCHAR buffer[7] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  // 12 bytes would hold the text but not its terminator, so the call fails and writes nothing.
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(buffer), 12,
                                          &needed));
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(buffer), 14,
                                         &needed));
  EXPECT_EQ(std::u16string(buffer), u"C:\\drv");
}

}  // namespace
