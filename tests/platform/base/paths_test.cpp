/*
 * Checks how Windows paths map to host files below a drive root and back, and the UTF-8 and UTF-16
 * conversions. The fixture makes a temporary directory the root of drive C.
 */
#include "platform/base/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it can't be a literal.
    char tmpl[] = "/tmp/qvpathsXXXXXX";
    root_ = mkdtemp(tmpl);
    paths::SetDriveRoot('C', root_);
    ::mkdir((root_ + "/Windows").c_str(), 0755);
    std::ofstream(root_ + "/Windows/Setup.INI") << "x";
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }
  std::string root_;
};

TEST_F(PathsTest, MatchesExistingNamesWithoutRegardToCase) {
  EXPECT_EQ(paths::ToHost(u"C:\\WINDOWS\\setup.ini"), root_ + "/Windows/Setup.INI");
  // A part that doesn't exist yet keeps its spelling, while its existing directory takes the
  // host's.
  EXPECT_EQ(paths::ToHost(u"c:/windows/new.txt"), root_ + "/Windows/new.txt");
  // Without a drive letter the path belongs to C.
  EXPECT_EQ(paths::ToHost(u"\\Windows"), root_ + "/Windows");
}

TEST_F(PathsTest, RefusesPathsThatLeaveTheDrive) {
  // Two steps up from Windows would leave the root, and the empty string reports it.
  EXPECT_EQ(paths::ToHost(u"C:\\Windows\\..\\..\\etc\\passwd"), "");
  EXPECT_EQ(paths::ToHost(static_cast<const WCHAR*>(nullptr)), "");
  EXPECT_EQ(paths::ToHost(u"Q:\\x"), "");  // no such drive
}

TEST_F(PathsTest, HostPathBackToWindows) {
  EXPECT_EQ(paths::ToWindows(root_ + "/Windows/Setup.INI"), u"C:\\Windows\\Setup.INI");
  EXPECT_EQ(paths::ToWindows("/elsewhere/file"), u"");
}

TEST(PathsText, Utf8RoundTrip) {
  // The last character needs a surrogate pair in UTF-16 and four bytes in UTF-8.
  const std::u16string text = u"A\u00E9\u4E00\U0001F600";
  EXPECT_EQ(paths::Utf16(paths::Utf8(text)), text);
  EXPECT_EQ(paths::Utf8(u"\u00E9"), "\xC3\xA9");
  // Malformed bytes become replacement characters, never an over-read.
  EXPECT_EQ(paths::Utf16(std::string("\xE4\xB8", 2)), u"\uFFFD\uFFFD");
}

}  // namespace
