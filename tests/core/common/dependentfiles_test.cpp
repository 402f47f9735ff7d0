/*
 * Exercises the lookups over a driver's dependent files: finding a file's path by part of its
 * name, testing membership by part of a path, and testing membership by whole path. The fixture
 * installs one list of four files before a test body runs, and a test that needs another list
 * replaces it before its first lookup. A path handed back is a heap block owned by the test, which
 * checks its recorded size or content and then releases it with FreeAndNull.
 */
#include "core/common/dependentfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/cqvcommon.h"
#include "platform/base/winerror.h"
#include "platform/spooler/spooler_testing.h"
#include "shared/memory/memory.h"
#include "tests/core/common/componentscene.h"

namespace {

using componentscene::ComponentScene;
using componentscene::InDriverFolder;

class DependentFilesTest : public ComponentScene {
 protected:
  void SetUp() override {
    ComponentScene::SetUp();
    // The entries without a folder are expected back under the driver folder, while the last one
    // brings its own folder and must come back exactly as listed. Keeping both kinds in the list
    // lets the tests tell a composed path from a copied one.
    SetDependentFiles(
        {u"QVK6R507.DLL", u"QVKST507.DLL", u"QVKCOMP.INI", u"C:\\Other\\qvkev507.dll"});
  }
};

TEST_F(DependentFilesTest, FullPathsOfDependentFiles) {
  struct Case {
    const char16_t* name;
    BOOL found;
    std::u16string path;
  };
  const Case cases[] = {
      {u"QVKST507.DLL", TRUE, InDriverFolder(u"QVKST507.DLL")},
      {u"qvkst507.dll", TRUE, InDriverFolder(u"QVKST507.DLL")},  // any case
      {u"QVKEV507", TRUE, u"C:\\Other\\qvkev507.dll"},           // part of the name, path as listed
      {u"SPOOL", FALSE, u""},                                    // the folder is not searched
      {u"QVKUR507.DLL", FALSE, u""},                             // not installed
      {u"", FALSE, u""},                                         // an empty name names no file
  };
  for (const Case& c : cases) {
    // Narrowing the units to char is enough for a label, since the names in this table are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    WCHAR* path = nullptr;
    EXPECT_EQ(FindDependentFilePath(printer(), &path, c.name), c.found);
    // The pointer starts as null, so a row that is not found also shows that no block is left with
    // the caller.
    EXPECT_EQ(path != nullptr, c.found == TRUE);
    // The live map gives the byte size of a block by its address. For C:\Other\qvkev507.dll that
    // is 21 characters plus one, 22 units or 44 bytes.
    if (path != nullptr) {
      EXPECT_EQ(std::u16string(path), c.path);
      // The block is the path's length and a terminator.
      EXPECT_EQ(allocations().live.at(path), (c.path.size() + 1) * sizeof(WCHAR));
    }
    FreeAndNull(&path);
  }
}

TEST_F(DependentFilesTest, WithoutANameTheDriverFolderOfTheFirstLibrary) {
  WCHAR* folder = nullptr;
  // A null name asks for the folder, unlike an empty name, which finds nothing.
  ASSERT_TRUE(FindDependentFilePath(printer(), &folder, nullptr));
  EXPECT_EQ(std::u16string(folder), componentscene::kDriverFolder);
  FreeAndNull(&folder);

  // With an INI file alone there is no library in the list whose folder could be answered.
  SetDependentFiles({u"QVKCOMP.INI"});
  WCHAR* none = reinterpret_cast<WCHAR*>(0x1);
  EXPECT_FALSE(FindDependentFilePath(printer(), &none, nullptr));
  EXPECT_EQ(none, reinterpret_cast<WCHAR*>(0x1)) << "untouched when not found";
}

TEST_F(DependentFilesTest, ShortMemoryGivesNoPath) {
  // The name is in the list, so the failure comes from the allocation. The output is set to null
  // here, whereas a folder lookup that finds nothing leaves it as it was.
  allocations().fail = true;
  WCHAR* path = reinterpret_cast<WCHAR*>(0x1);
  EXPECT_FALSE(FindDependentFilePath(printer(), &path, u"QVKST507.DLL"));
  EXPECT_EQ(path, nullptr);
}

TEST_F(DependentFilesTest, MembershipByPartOfTheUpperCasedPath) {
  struct Case {
    const char16_t* name;
    BOOL in;
    const char16_t* upper;
  };
  const Case cases[] = {
      {u"qvkst507.dll", TRUE, u"QVKST507.DLL"},
      {u"SPOOL\\DRIVERS", TRUE, u"SPOOL\\DRIVERS"},  // the whole path is searched
      {u"QVBMINI.DLL", FALSE, u"QVBMINI.DLL"},
      {u"", FALSE, u""},
  };
  for (const Case& c : cases) {
    // The call upper-cases its argument, so it needs a writable copy instead of the literal in the
    // table.
    std::u16string name = c.name;
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_EQ(CQVCommon::BIsInDependentFiles(printer(), name.data()), c.in);
    EXPECT_EQ(name, c.upper) << "the name is upper-cased in place";
  }
  std::u16string name = u"QVKST507.DLL";
  EXPECT_FALSE(CQVCommon::BIsInDependentFiles(nullptr, name.data()));
  EXPECT_FALSE(CQVCommon::BIsInDependentFiles(printer(), nullptr));
}

TEST_F(DependentFilesTest, WholePathMembership) {
  EXPECT_TRUE(IsDependentFilePath(printer(), InDriverFolder(u"QVKST507.DLL").c_str()));
  EXPECT_TRUE(IsDependentFilePath(printer(), u"c:\\other\\QVKEV507.DLL"));
  // The listed file of this name lives in C:\Other, so the same name in the driver folder is no
  // match. A bare file name does not match either, because the whole path is compared.
  EXPECT_FALSE(IsDependentFilePath(printer(), InDriverFolder(u"QVKEV507.DLL").c_str()));
  EXPECT_FALSE(IsDependentFilePath(printer(), InDriverFolder(u"..\\3\\QVKST507.DLL").c_str()));
  EXPECT_FALSE(IsDependentFilePath(printer(), u"QVKST507.DLL"));
  EXPECT_FALSE(IsDependentFilePath(printer(), u""));
}

TEST_F(DependentFilesTest, DriverInformationThatCannotBeReadHasNoFiles) {
  // The installed list does hold this file, so the FALSE answers come from the failed driver read
  // and not from an unknown name.
  spooler_testing::InjectFailure(
      {spooler_testing::Call::kGetPrinterDriver, ERROR_UNKNOWN_PRINTER_DRIVER});
  WCHAR* path = nullptr;
  EXPECT_FALSE(FindDependentFilePath(printer(), &path, u"QVKST507.DLL"));
  std::u16string name = u"QVKST507.DLL";
  EXPECT_FALSE(CQVCommon::BIsInDependentFiles(printer(), name.data()));
  EXPECT_FALSE(IsDependentFilePath(printer(), InDriverFolder(u"QVKST507.DLL").c_str()));
}

}  // namespace

namespace {

// Every lookup among the dependent files folds case by one rule, so a name
// with letters beyond ASCII is found by all of them or by none.
TEST_F(DependentFilesTest, NonAsciiNameIsFoundAlikeByEveryLookup) {
  SetDependentFiles({u"QVK6R507.DLL", u"\u00C9TAT507.DLL"});  // "ÉTAT507.DLL"
  const std::u16string listed = InDriverFolder(u"\u00C9TAT507.DLL");

  WCHAR* path = nullptr;
  ASSERT_TRUE(FindDependentFilePath(printer(), &path, u"\u00E9tat507"));
  EXPECT_EQ(std::u16string(path), listed);
  FreeAndNull(&path);

  std::u16string lower = listed;
  // Lowering just this one letter makes the match depend on how the letter beyond ASCII is folded.
  for (char16_t& c : lower) {
    if (c == u'\u00C9') c = u'\u00E9';
  }
  EXPECT_TRUE(IsDependentFilePath(printer(), lower.c_str()));
  EXPECT_TRUE(IsDependentFilePath(printer(), listed.c_str()));

  WCHAR name[] = u"\u00E9tat507.dll";
  EXPECT_TRUE(CQVCommon::BIsInDependentFiles(printer(), name));
}

}  // namespace
