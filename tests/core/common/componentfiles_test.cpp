/*
 * Checks how a printer driver's component file names are found. CVelkoIniHelper first picks an INI
 * file out of the driver's dependent files and then reads a component's name from it;
 * GetComponentFileName gives the name in one call. The scene supplies the printer, its dependent
 * files and the INI text. A name can be read only after FindDriverIniFile has succeeded on the
 * same helper, so the order of the two calls matters.
 */
#include "core/common/componentfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/winerror.h"
#include "platform/spooler/spooler_testing.h"
#include "tests/core/common/componentscene.h"

namespace {

using componentscene::ComponentScene;
using componentscene::InDriverFolder;

// Gives UTF-8 so that a failed comparison prints a readable name.
std::string Narrow(const std::u16string& text) { return paths::Utf8(text); }

class ComponentFilesTest : public ComponentScene {};

TEST_F(ComponentFilesTest, TheIniFileIsTheFirstDependentFileWithIniInItsPath) {
  // The folder alone is 3 + 260 = 263 units long, so the .ini ending lies wholly past the part
  // that counts.
  const std::u16string longFolder = u"C:\\" + std::u16string(260, u'd');
  struct Case {
    const char* name;
    std::vector<std::u16string> files;
    BOOL found;
    std::u16string path;
  };
  const Case cases[] = {
      {"lower-case file",
       {u"QVK6R507.DLL", u"qvkcomp.ini"},
       TRUE,
       u"C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\X64\\3\\QVKCOMP.INI"},
      {"first of two",
       {u"one.ini", u"two.ini"},
       TRUE,
       u"C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\X64\\3\\ONE.INI"},
      {"none", {u"QVK6R507.DLL", u"QVKST507.DLL"}, FALSE, u""},
      {"empty list", {}, FALSE, u""},
      // Only the first 259 units of an entry are looked at.
      {"beyond the cut", {longFolder + u"\\x.ini"}, FALSE, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetDependentFiles(c.files);
    // Each case gets a fresh helper, so a path found for an earlier case cannot pass for this
    // one's.
    CVelkoIniHelper ini;
    EXPECT_EQ(ini.FindDriverIniFile(printer()), c.found);
    EXPECT_EQ(std::u16string(ini.IniPath()), c.path);
  }
}

TEST_F(ComponentFilesTest, NoIniFileWithoutDriverInformation) {
  // An INI file is listed here, so the failures below come from the null printer and the failed
  // driver call, not from a missing entry.
  WriteIni({"[ComponentFiles]"});
  CVelkoIniHelper noPrinter;
  EXPECT_FALSE(noPrinter.FindDriverIniFile(nullptr));

  spooler_testing::InjectFailure({spooler_testing::Call::kGetPrinterDriver, ERROR_ACCESS_DENIED});
  CVelkoIniHelper failed;
  EXPECT_FALSE(failed.FindDriverIniFile(printer()));
  EXPECT_EQ(std::u16string(failed.IniPath()), u"");
}

TEST_F(ComponentFilesTest, ComponentNamesFromIniFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    BOOL result;
    std::u16string out;
  };
  // TRUE does not mean that the INI file gave the name: a missing key or section also returns
  // TRUE, with the default. FALSE marks a value too long for the buffer, and the default is
  // written then too. 24 letters plus .DLL make 28 and pass; 25 letters make 29 and do not.
  const Case cases[] = {
      {"value", {"[ComponentFiles]", "Component_R_B=QVXST600.DLL"}, TRUE, u"QVXST600.DLL"},
      {"key in another case",
       {"[componentfiles]", "component_r_b = QVXST600.DLL"},
       TRUE,
       u"QVXST600.DLL"},
      {"key missing", {"[ComponentFiles]", "Component_R_A=QVXUR600.DLL"}, TRUE, u"QVKST507.DLL"},
      {"section missing", {"[Other]", "Component_R_B=QVXST600.DLL"}, TRUE, u"QVKST507.DLL"},
      {"28 characters",
       {"[ComponentFiles]", "Component_R_B=" + std::string(24, 'A') + ".DLL"},
       TRUE,
       std::u16string(24, u'A') + u".DLL"},
      // 29 characters fill the buffer: the value may have been cut.
      {"29 characters",
       {"[ComponentFiles]", "Component_R_B=" + std::string(25, 'A') + ".DLL"},
       FALSE,
       u"QVKST507.DLL"},
      {"longer",
       {"[ComponentFiles]", "Component_R_B=" + std::string(60, 'A')},
       FALSE,
       u"QVKST507.DLL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This replaces the whole list, and WriteIni then adds the INI file to it; in the other order
    // the INI entry would be lost.
    SetDependentFiles({u"QVK6R507.DLL"});
    WriteIni(c.lines);
    CVelkoIniHelper ini;
    ASSERT_TRUE(ini.FindDriverIniFile(printer()));
    // Prefilled so that a call that writes nothing is told apart from one that writes the default.
    WCHAR out[kComponentNameUnits] = u"untouched";
    EXPECT_EQ(ini.ReadComponentFileName(out, kStringComponent.defaultName, kStringComponent.key),
              c.result);
    EXPECT_EQ(std::u16string(out), c.out) << Narrow(out);
  }
}

TEST_F(ComponentFilesTest, AListedIniFileThatIsNotThereGivesTheDefault) {
  SetDependentFiles({u"QVK6R507.DLL", u"MISSING.INI"});
  CVelkoIniHelper ini;
  // Finding goes by the list alone and does not need the file to exist; its absence shows only as
  // the default name on reading.
  ASSERT_TRUE(ini.FindDriverIniFile(printer()));
  WCHAR out[kComponentNameUnits] = {};
  EXPECT_TRUE(ini.ReadComponentFileName(out, kUIComponent.defaultName, kUIComponent.key));
  EXPECT_EQ(std::u16string(out), u"QVKUR507.DLL");
}

TEST_F(ComponentFilesTest, NothingIsReadWithoutAnIniPathOrArguments) {
  WriteIni({"[ComponentFiles]", "Component_R_B=QVXST600.DLL"});
  // FindDriverIniFile is not called on this helper. Without a path, or with a null argument, the
  // buffer keeps its old text, unlike the too-long value, which is replaced by the default.
  CVelkoIniHelper unfound;
  WCHAR out[kComponentNameUnits] = u"untouched";
  EXPECT_FALSE(unfound.ReadComponentFileName(out, u"D.DLL", u"Component_R_B"));
  EXPECT_EQ(std::u16string(out), u"untouched");

  CVelkoIniHelper ini;
  ASSERT_TRUE(ini.FindDriverIniFile(printer()));
  EXPECT_FALSE(ini.ReadComponentFileName(nullptr, u"D.DLL", u"Component_R_B"));
  EXPECT_FALSE(ini.ReadComponentFileName(out, nullptr, u"Component_R_B"));
  EXPECT_FALSE(ini.ReadComponentFileName(out, u"D.DLL", nullptr));
  EXPECT_EQ(std::u16string(out), u"untouched");
}

TEST_F(ComponentFilesTest, ComponentFileNameFallsBackToTheDefaultWithoutIniFile) {
  WCHAR out[kComponentNameUnits] = {};
  GetComponentFileName(printer(), kEventComponent, out);
  EXPECT_EQ(std::u16string(out), u"QVKEV507.DLL");

  WriteIni({"[ComponentFiles]", "Component_F_E=QVXEV600.DLL"}, /*listed=*/false);
  GetComponentFileName(printer(), kEventComponent, out);
  EXPECT_EQ(std::u16string(out), u"QVKEV507.DLL") << "an INI file the driver does not list";

  WriteIni({"[ComponentFiles]", "Component_F_E=QVXEV600.DLL"});
  GetComponentFileName(printer(), kEventComponent, out);
  EXPECT_EQ(std::u16string(out), u"QVXEV600.DLL");
}

}  // namespace
