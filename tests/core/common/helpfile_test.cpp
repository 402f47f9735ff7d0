/*
 * Tests how the path of the help file is put together: a two-letter code is chosen from the user
 * interface language, set into a component's base name and appended to the temporary folder. The
 * base name comes from the INI file or, without one, from a default, and must be found among the
 * dependent files. The helper in the fixture makes the call, checks the block size, frees the
 * block and hands the text on as a string.
 */
#include "core/common/helpfile.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/cqvcommon.h"
#include "platform/files/files_testing.h"
#include "platform/locale/locale_testing.h"
#include "shared/memory/memory.h"
#include "tests/core/common/componentscene.h"

namespace {

using componentscene::ComponentScene;

TEST(HelpLanguageCodeTest, CodesByPrimaryLanguageAndSublanguage) {
  struct Case {
    // The low ten bits are the primary language and the bits above them the sublanguage. 0x0809 is
    // language 9 with sublanguage 2 and gives EN just as 0x0409 does; for Chinese and for language
    // 26 the sublanguage decides.
    LANGID language;
    const char16_t* code;
  };
  const Case cases[] = {
      {0x0409, u"EN"},
      {0x0809, u"EN"},
      {0x0407, u"DE"},
      {0x040C, u"FR"},
      {0x0C0C, u"FR"},
      {0x0411, u"JA"},
      {0x0401, u"AR"},
      {0x043F, u"KK"},
      {0x042A, u"VI"},
      {0x0427, u"LT"},
      // Chinese: traditional for sublanguages 1, 3 and 5.
      {MAKELANGID(4, 1), u"HT"},
      {MAKELANGID(4, 3), u"HT"},
      {MAKELANGID(4, 5), u"HT"},
      {MAKELANGID(4, 2), u"HC"},
      {MAKELANGID(4, 4), u"HC"},
      // Croatian for sublanguage 1, else Serbian.
      {MAKELANGID(26, 1), u"HR"},
      {MAKELANGID(26, 2), u"SR"},
      {MAKELANGID(26, 3), u"SR"},
      // Languages without a help file of their own.
      {0x0415, u"PL"},
      {0x0416, u"PT"},
      {MAKELANGID(15, 1), u"EN"},
      {MAKELANGID(23, 1), u"EN"},
      {MAKELANGID(28, 1), u"EN"},
      {MAKELANGID(0x3FF, 0), u"EN"},
      {0, u"EN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.language);
    EXPECT_EQ(std::u16string(HelpLanguageCode(c.language)), c.code);
  }
}

class HelpFileTest : public ComponentScene {
 protected:
  // A null path and an empty one both become an empty string here, so a test that must know
  // whether the call succeeded passes result as well.
  std::u16string HelpPath(BOOL* result = nullptr) {
    WCHAR* path = nullptr;
    const BOOL ok = common_.GetHelpFilePath(printer(), &path);
    if (result != nullptr) *result = ok;
    std::u16string text = path != nullptr ? path : u"";
    if (path != nullptr) {
      // The block has one fixed size whatever the length of the path.
      EXPECT_EQ(allocations().live.at(path), kHelpPathBytes);
    }
    FreeAndNull(&path);
    return text;
  }
  CQVCommon common_;
};

TEST_F(HelpFileTest, TheDefaultBaseNameInTheTemporaryFolder) {
  SetDependentFiles({u"QVK6R507.DLL", u"QVKST507.DLL"});
  struct Case {
    LANGID language;
    const char16_t* file;
  };
  const Case cases[] = {
      {0x0409, u"QVKEN507.CHM::/qvhelp.txt"},
      {0x0407, u"QVKDE507.CHM::/qvhelp.txt"},
      {MAKELANGID(4, 1), u"QVKHT507.CHM::/qvhelp.txt"},
      {MAKELANGID(4, 2), u"QVKHC507.CHM::/qvhelp.txt"},
  };
  for (const Case& c : cases) {
    locale_testing::SetUserDefaultUILanguage(c.language);
    BOOL ok = FALSE;
    EXPECT_EQ(HelpPath(&ok), std::u16string(u"C:\\Windows\\Temp\\") + c.file);
    EXPECT_TRUE(ok);
  }
}

TEST_F(HelpFileTest, TheBaseNameOfTheIniFile) {
  SetDependentFiles({u"QVK6R507.DLL", u"ABCDEFGHIJ.DLL", u"AB.DLL"});
  WriteIni({"[ComponentFiles]", "Component_R_D=ABCDEFGHIJ.DLL"});
  // The code replaces the fourth and fifth characters and three more follow it: ABC, EN, FGH. The
  // rest of the base name, IJ.DLL, is dropped.
  EXPECT_EQ(HelpPath(), u"C:\\Windows\\Temp\\ABCENFGH.CHM::/qvhelp.txt");
  // A base name too short for the second part gives what it has.
  WriteIni({"[ComponentFiles]", "Component_R_D=AB.DLL"});
  // Here the extension is treated like the rest of the name: "AB." comes first, then EN, then the
  // single L left from the sixth character on.
  EXPECT_EQ(HelpPath(), u"C:\\Windows\\Temp\\AB.ENL.CHM::/qvhelp.txt");
}

TEST_F(HelpFileTest, NoHelpPathWhenTheBaseNameIsNotInstalled) {
  BOOL ok = TRUE;
  EXPECT_EQ(HelpPath(&ok), u"");
  EXPECT_FALSE(ok);

  // Now the default name is installed, so the failure below comes from the empty INI entry, which
  // does not fall back to the default.
  SetDependentFiles({u"QVK6R507.DLL", u"QVKST507.DLL"});
  WriteIni({"[ComponentFiles]", "Component_R_D="});
  EXPECT_EQ(HelpPath(&ok), u"") << "an empty base name is in no dependent file";
  EXPECT_FALSE(ok);
}

TEST_F(HelpFileTest, ATemporaryFolderWithoutRoomGivesNoPathAndFreesTheBlock) {
  SetDependentFiles({u"QVK6R507.DLL", u"QVKST507.DLL"});
  // The folder fits, the file name does not.
  files_testing::SetTempPath(u"C:\\" + std::u16string(240, u't'));
  // The folder has 243 characters, and a file part such as QVKEN507.CHM::/qvhelp.txt needs 25
  // more.
  BOOL ok = TRUE;
  EXPECT_EQ(HelpPath(&ok), u"");
  EXPECT_FALSE(ok);
  // The folder itself does not fit.
  files_testing::SetTempPath(u"C:\\" + std::u16string(300, u't'));
  EXPECT_EQ(HelpPath(&ok), u"");
  EXPECT_FALSE(ok);

  allocations().fail = true;
  // Resetting the folder leaves the failing allocation as the cause of the last failure.
  files_testing::Reset();
  EXPECT_EQ(HelpPath(&ok), u"");
  EXPECT_FALSE(ok);
}

}  // namespace
