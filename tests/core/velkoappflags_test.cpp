/*
 * Pins how an executable's path or a given name becomes a word of application flags. Init reads
 * the module path from the fake loader and keeps the file name, an upper-cased match name, the
 * path and the description from the version resource. GetAppFlags without an argument then looks
 * up the match name and caches the result, while the form with a name works independently of Init
 * and of the cache. Further tests cover the matching of single table rows, the upper-casing helper
 * for file names, and the texts traced for profiling.
 */
#include "core/velkoappflags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/wstr.h"
#include "platform/loader/loader_testing.h"
#include "platform/version/version_testing.h"
#include "tests/support/craftedversionblock.h"
#include "tests/support/profilerscene.h"

namespace {

using version_testing::VersionResource;

// Gives null a visible text of its own, because building a string from a null pointer is
// undefined. Null and an empty text stay distinct: the image ".exe" has an empty match name, not a
// missing one.
std::u16string Text(const WCHAR* text) { return text == nullptr ? u"(null)" : text; }

class AppFlagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader_testing::Reset();
    version_testing::Reset();
  }
  void TearDown() override {
    loader_testing::Reset();
    version_testing::Reset();
  }

  // Flags and names of a process whose image is `path`.
  void StartAs(const std::u16string& path) {
    // The path has to be in place before Init, which reads it; a later change goes unnoticed until
    // the next Init.
    loader_testing::SetProcessImagePath(path);
    initResult_ = flags_.Init();
  }

  // Constructed before SetUp runs, so it holds nothing about a process until StartAs is called.
  // The named lookup and the row matching are used without that.
  CVelkoAppFlags flags_;
  BOOL initResult_ = FALSE;
};

// The process's word by executable name: upper-cased, cut at the last '.',
// compared exactly; rows with a version or a lower-case name never match.
TEST_F(AppFlagsTest, ProcessWordByExecutableName) {
  struct Case {
    const char16_t* path;
    DWORD flags;
    // Also decides the expected path: without a match name, Init stops before it keeps the path,
    // although the file name is already there.
    const char16_t* matchName;  // nullptr: none
    const char* appName;
  };
  const Case cases[] = {
      {u"C:\\Program Files\\Office\\winword.exe", 0x9C000200, u"WINWORD", "winword.exe"},
      {u"C:\\Program Files\\Office\\WINWORD.EXE", 0x9C000200, u"WINWORD", "WINWORD.EXE"},
      {u"C:\\Program Files\\Office\\WinWord.Exe", 0x9C000200, u"WINWORD", "WinWord.Exe"},
      {u"C:\\Program Files\\Office\\WinWord", 0, nullptr, "WinWord"},
      {u"C:\\Windows\\System32\\notepad.exe", 0, u"NOTEPAD", "notepad.exe"},
      {u"C:\\Apps\\illustra.exe", 0x10021, u"ILLUSTRA", "illustra.exe"},
      {u"C:\\Apps\\adobe_il.exe", 0, u"ADOBE_IL", "adobe_il.exe"},
      {u"C:\\Apps\\imageready.exe", 0, u"IMAGEREADY", "imageready.exe"},
      {u"C:\\Apps\\devcaps2.exe", 0, u"DEVCAPS2", "devcaps2.exe"},
      {u"C:\\Apps\\qw.exe", 0x20, u"QW", "qw.exe"},
      {u"C:\\Apps\\quarkxpress passport.exe", 0x20, u"QUARKXPRESS PASSPORT",
       "quarkxpress passport.exe"},
      {u"C:\\Apps\\FreeHand 9.exe", 0x10018, u"FREEHAND 9", "FreeHand 9.exe"},
      {u"C:\\Windows\\System32\\spoolsv.exe", 0x20004000, u"SPOOLSV", "spoolsv.exe"},
      {u"C:\\Windows\\splwow64.exe", 0x40200, u"SPLWOW64", "splwow64.exe"},
      {u"C:\\Apps\\excel.old.exe", 0, u"EXCEL.OLD", "excel.old.exe"},
      {u"C:\\Apps.v2\\excel.exe", 0x80008000, u"EXCEL", "excel.exe"},
      {u"C:\\Apps\\.exe", 0, u"", ".exe"},
      {u"C:\\Apps\\hwp.exe", 0x10, u"HWP", "hwp.exe"},
      {u"C:\\Apps\\outlook.exe", 0x40000000, u"OUTLOOK", "outlook.exe"},
      {u"C:\\Apps\\caf\u00e9.exe", 0, u"CAF\u00c9", "caf\xc3\xa9.exe"},
      {u"acad.exe", 0x100, u"ACAD", "acad.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wstr::ToAscii(c.path));
    // A new object for each row, so no cached word or name from the row before can satisfy a
    // check.
    CVelkoAppFlags flags;
    loader_testing::SetProcessImagePath(c.path);
    // The result is ignored on purpose: no version resource is set here, so Init reports FALSE for
    // lack of a description, yet the flags are valid.
    flags.Init();
    EXPECT_EQ(flags.GetAppFlags(), c.flags);
    EXPECT_EQ(Text(flags.GetMatchName()), Text(c.matchName));
    ASSERT_NE(flags.GetAppName(), nullptr);
    EXPECT_STREQ(flags.GetAppName(), c.appName);
    EXPECT_EQ(Text(flags.GetAppPath()), c.matchName ? Text(c.path) : u"(null)");
  }
}

// A file name without '.' stops Init before the path and description.
TEST_F(AppFlagsTest, NameWithoutExtensionStopsInit) {
  // The image does have a description, so the null one below comes from the missing '.' and not
  // from a lack of version data.
  VersionResource r;
  r.stringTables = {{u"040904E4", {{u"FileDescription", u"Word processor"}}}};
  ASSERT_TRUE(version_testing::SetVersionResource(u"C:\\Office\\WinWord", r));
  StartAs(u"C:\\Office\\WinWord");
  EXPECT_FALSE(initResult_);
  EXPECT_EQ(flags_.GetMatchName(), nullptr);
  EXPECT_EQ(flags_.GetAppPath(), nullptr);
  EXPECT_EQ(flags_.GetAppDescription(), nullptr);
  EXPECT_EQ(flags_.GetAppFlags(), 0u);
}

// A module path cut at 260 units would name another file: nothing is kept.
TEST_F(AppFlagsTest, ModulePathThatDoesNotFitLeavesEverythingEmpty) {
  // 3 + 250 units of folder and 12 for "\winword.exe" make 265, more than the 259 that fit in
  // front of the terminator. A cut path could end in another file's name and bring in the wrong
  // flags.
  const std::u16string folder = u"C:\\" + std::u16string(250, u'd');
  StartAs(folder + u"\\winword.exe");
  EXPECT_FALSE(initResult_);
  EXPECT_EQ(flags_.GetAppName(), nullptr);
  EXPECT_EQ(flags_.GetMatchName(), nullptr);
  EXPECT_EQ(flags_.GetAppPath(), nullptr);
  EXPECT_EQ(flags_.GetAppFlags(), 0u);

  // 259 units and the terminator still fit.
  const std::u16string longest = u"C:\\" + std::u16string(259 - 3 - 10, u'd') + u"\\excel.exe";
  // 3 units of drive, 246 of folder and 10 for "\excel.exe" give exactly 259.
  ASSERT_EQ(longest.size(), 259u);
  StartAs(longest);
  EXPECT_EQ(flags_.GetAppFlags(), 0x80008000u);
  EXPECT_EQ(Text(flags_.GetAppPath()), longest);
}

// The word of the process is computed once; Init forgets it.
TEST_F(AppFlagsTest, ProcessWordIsCachedUntilInit) {
  StartAs(u"C:\\Office\\winword.exe");
  EXPECT_EQ(flags_.GetAppFlags(), 0x9C000200u);
  loader_testing::SetProcessImagePath(u"C:\\Office\\excel.exe");
  EXPECT_EQ(flags_.GetAppFlags(), 0x9C000200u);
  // The named lookup answers for its argument alone; the check after it shows that it neither
  // reads nor replaces the word of the process.
  EXPECT_EQ(flags_.GetAppFlags("excel.exe"), 0x80008000u);
  EXPECT_EQ(flags_.GetAppFlags(), 0x9C000200u) << "the named lookup leaves the cache alone";
  flags_.Init();
  EXPECT_EQ(flags_.GetAppFlags(), 0x80008000u);
}

// The named lookup: with '.', cut and upper-cased; without, compared as it
// is, so lower-case rows can match there.
TEST_F(AppFlagsTest, NamedLookup) {
  struct Case {
    const char* name;
    DWORD flags;
  };
  // "excel" has no '.', so it is compared as it stands and misses the row EXCEL, while
  // "ImageReady" hits its mixed-case row for the same reason and "imageready.exe", turned into
  // IMAGEREADY, does not. A folder is not removed here, and "excel.exe.bak" is cut to EXCEL.EXE,
  // so neither finds a row.
  const Case cases[] = {
      {"excel.exe", 0x80008000},
      {"EXCEL", 0x80008000},
      {"excel", 0},
      {nullptr, 0},
      {"", 0},
      {"ImageReady", 0x10000},
      {"imageready.exe", 0},
      {"devcaps2", 0x10000},
      {"qw", 0x20},
      {"InDesign", 0x10000},
      {"VectorWorks Viewer", 0x10000},
      {"notepad.exe", 0},
      {"NOTEPAD", 0},
      {"illustra.exe", 0x10021},
      {"ADOBE_IL", 0},
      {"excel.exe.bak", 0},
      {"c:\\office\\excel.exe", 0},
      {"photoshp.exe", 0x200B0001},
      {"Photoshop.exe", 0x200B0001},
      {"photopnt.exe", 0x1000},
      {"POWERPNT.EXE", 0x80001000},
      {"AcroRd32.exe", 0x40200},
      {"acrobat.exe", 0xE020000},
      {"CorelDrw.exe", 0xC032090},
      {"mspub.exe", 0x80000000},
      {"msaccess.exe", 0x10000200},
      {"freehand 8.exe", 0x10018},
      {"mapinfow.exe", 0x10000},
      {"hwpview.exe", 0x10},
      {"photoed.exe", 0x20},
      {"quarkxpress.exe", 0x20},
  };
  // Ties the cases to the size of the table: a row added or removed fails here until the number,
  // and with it the cases, has been looked at again.
  ASSERT_EQ(kAppFlagsTableRows, 34u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(flags_.GetAppFlags(c.name), c.flags);
  }
}

// A row matches on exact name, high version and low version, where kAppVersionAny accepts
// anything, whether it stands in the row or comes from the caller. With the row `exact`, a caller
// passing any high and low 0 still fails, because 0 is not 0xFFFF.
TEST_F(AppFlagsTest, MatchEntryVersions) {
  const AppFlagsEntry anyVersion = {u"NOTEPAD", kAppVersionAny, kAppVersionAny, 4, 1};
  const AppFlagsEntry anyLow = {u"NOTEPAD", 0x3000A, kAppVersionAny, 4, 1};
  const AppFlagsEntry exact = {u"NOTEPAD", 0x3000B, 0xFFFF, 4, 1};
  // Differs from `anyVersion` in the fourth field alone, 3 instead of 4, and that is enough to
  // keep it from matching whatever versions are asked for.
  const AppFlagsEntry notByName = {u"NOTEPAD", kAppVersionAny, kAppVersionAny, 3, 1};
  struct Case {
    const AppFlagsEntry* row;
    const char16_t* name;
    DWORD high;
    DWORD low;
    BOOL match;
  };
  const Case cases[] = {
      {&anyVersion, u"NOTEPAD", 0, 0, TRUE},
      {&anyVersion, u"notepad", 0, 0, FALSE},
      {&anyVersion, u"NOTEPAD2", 0, 0, FALSE},
      {&anyVersion, nullptr, 0, 0, FALSE},
      {&anyLow, u"NOTEPAD", 0x3000A, 7, TRUE},
      {&anyLow, u"NOTEPAD", 0x3000B, 7, FALSE},
      {&anyLow, u"NOTEPAD", 0, 0, FALSE},
      {&exact, u"NOTEPAD", 0x3000B, 0xFFFF, TRUE},
      {&exact, u"NOTEPAD", 0x3000B, 0, FALSE},
      {&exact, u"NOTEPAD", kAppVersionAny, kAppVersionAny, TRUE},
      {&exact, u"NOTEPAD", kAppVersionAny, 0, FALSE},
      {&notByName, u"NOTEPAD", 0, 0, FALSE},
      {&notByName, u"NOTEPAD", kAppVersionAny, kAppVersionAny, FALSE},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EXPECT_EQ(flags_.BMatchAppEntry(c.name, c.high, c.low, *c.row), c.match);
  }
}

// The description comes from the first translation's table, or from the
// English table of code page 1252 without a translation table.
TEST_F(AppFlagsTest, DescriptionFromVersionInformation) {
  constexpr char16_t kPath[] = u"C:\\Office\\winword.exe";
  struct Case {
    const char* what;
    // Language and code page. Together, as hexadecimal digits, they name the string table: 0x0407
    // with 1200 (0x04B0) is "040704B0", and 0x0409 with 1252 (0x04E4) is "040904E4".
    std::vector<version_testing::Translation> translations;
    std::vector<version_testing::StringTable> tables;
    bool hasFixedInfo;
    const char16_t* description;  // nullptr: none
  };
  // The longest description that is kept: 259 units and a terminator. These strings must outlive
  // `cases`, which holds plain pointers into some of them.
  const std::u16string longest(259, u'x');
  const std::u16string tooLong(260, u'x');
  // With 258 units in front, the pair would take units 259 and 260. Cutting at 259 would keep half
  // a character, so the whole pair goes and 258 units remain.
  const std::u16string pairCut(258, u'x');
  const std::u16string pairAcross = pairCut + u"\U0001F5A8 and more";
  // 257 units and the pair make exactly 259, so the character is kept and the cut falls right
  // behind it.
  const std::u16string pairInside = std::u16string(257, u'x') + u"\U0001F5A8";
  // The table order is set against the expected choice: the first translation wins although the
  // English table is stored first, and without translations the English table wins although it is
  // stored second. A translation that names an absent table gives no description; the English
  // fallback is not tried then.
  const Case cases[] = {
      {"first translation",
       {{0x0407, 1200}, {0x0409, 1252}},
       {{u"040904E4", {{u"FileDescription", u"Word processor"}}},
        {u"040704B0", {{u"FileDescription", u"Textverarbeitung"}}}},
       true,
       u"Textverarbeitung"},
      {"no translation table",
       {},
       {{u"040704B0", {{u"FileDescription", u"Textverarbeitung"}}},
        {u"040904E4", {{u"FileDescription", u"Word processor"}}}},
       true,
       u"Word processor"},
      {"translation without a table",
       {{0x0407, 1200}},
       {{u"040904E4", {{u"FileDescription", u"Word processor"}}}},
       true,
       nullptr},
      {"table without a description",
       {{0x0409, 1252}},
       {{u"040904E4", {{u"ProductName", u"Office"}}}},
       true,
       nullptr},
      {"no fixed part",
       {{0x0409, 1252}},
       {{u"040904E4", {{u"FileDescription", u"Word processor"}}}},
       false,
       nullptr},
      {"259 units",
       {{0x0409, 1252}},
       {{u"040904E4", {{u"FileDescription", longest}}}},
       true,
       longest.c_str()},
      // A longer description is cut, never split inside a character.
      {"260 units",
       {{0x0409, 1252}},
       {{u"040904E4", {{u"FileDescription", tooLong}}}},
       true,
       longest.c_str()},
      {"a surrogate pair across unit 259",
       {{0x0409, 1252}},
       {{u"040904E4", {{u"FileDescription", pairAcross}}}},
       true,
       pairCut.c_str()},
      {"a surrogate pair that ends at unit 259",
       {{0x0409, 1252}},
       {{u"040904E4", {{u"FileDescription", pairInside + u"tail"}}}},
       true,
       pairInside.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VersionResource r;
    r.hasFixedInfo = c.hasFixedInfo;
    r.translations = c.translations;
    r.stringTables = c.tables;
    ASSERT_TRUE(version_testing::SetVersionResource(kPath, r));
    // The same object is started again for each case, so the cases that expect null also show that
    // Init drops the description of the case before.
    StartAs(kPath);
    // For an image name with an extension, Init's result tells whether a description was found.
    EXPECT_EQ(initResult_, c.description != nullptr);
    EXPECT_EQ(Text(flags_.GetAppDescription()), Text(c.description));
    EXPECT_EQ(flags_.GetAppFlags(), 0x9C000200u) << "the flags do not need the description";
  }
}

// A description node typed as binary is no text: it is not read, and
// nothing is read past the version block (the crafted value has no
// terminator, and its byte length read as characters runs past the end).
TEST_F(AppFlagsTest, BinaryTypedDescriptionIsNotRead) {
  constexpr char16_t kPath[] = u"C:\\Office\\winword.exe";
  VersionResource r;
  r.stringTables = {{u"040904E4", {{u"FileDescription", u"Word processor"}}}};
  // Starts from a block whose description would be read normally, so the changed type of that one
  // node is the sole reason it is refused.
  std::vector<BYTE> block = version_testing::BuildBlock(r);
  ASSERT_TRUE(crafted_version::RetypeTextAsBinary(block, u"FileDescription"));
  ASSERT_TRUE(version_testing::SetVersionBlock(kPath, block));
  StartAs(kPath);
  EXPECT_FALSE(initResult_);
  EXPECT_EQ(flags_.GetAppDescription(), nullptr);
  EXPECT_EQ(flags_.GetAppFlags(), 0x9C000200u);
}

// No version information: only the description is missing.
TEST_F(AppFlagsTest, NoVersionInformation) {
  StartAs(u"C:\\Office\\winword.exe");
  EXPECT_FALSE(initResult_);
  EXPECT_EQ(flags_.GetAppDescription(), nullptr);
  // The path is kept although Init returned FALSE: it is stored before the version information is
  // consulted.
  EXPECT_EQ(Text(flags_.GetAppPath()), u"C:\\Office\\winword.exe");
  EXPECT_STREQ(flags_.GetAppName(), "winword.exe");
  EXPECT_EQ(flags_.GetAppFlags(), 0x9C000200u);
}

TEST(UpperCaseFileName, NamePartUpperCased) {
  struct Case {
    const char16_t* path;
    BOOL ok;
    const char16_t* copy;
    const char16_t* name;
  };
  const std::u16string fits = std::u16string(244, u'd') + u"\\unidrv.dll";
  const std::u16string doesNot = u"d" + fits;
  ASSERT_EQ(fits.size(), kUpperCaseFileNameUnits - 1);
  // The copy keeps the caller's spelling; the name part behind the last backslash is upper-cased.
  // A path that ends in a backslash succeeds with an empty name, whereas null and a path that is
  // too long fail and leave both outputs empty.
  const Case cases[] = {
      {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qvk6r507.dll", TRUE,
       u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qvk6r507.dll", u"QVK6R507.DLL"},
      {u"unidrv.dll", TRUE, u"unidrv.dll", u"UNIDRV.DLL"},
      {u"C:\\drivers\\", TRUE, u"C:\\drivers\\", u""},
      {u"", TRUE, u"", u""},
      {fits.c_str(), TRUE, fits.c_str(), u"UNIDRV.DLL"},
      {doesNot.c_str(), FALSE, u"", u""},
      {nullptr, FALSE, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? wstr::ToAscii(c.path) : "(null)");
    WCHAR copy[kUpperCaseFileNameUnits];
    WCHAR name[kUpperCaseFileNameUnits];
    // A visible first character, so an empty result proves that the function wrote a terminator
    // itself, on failure too.
    copy[0] = name[0] = u'#';
    EXPECT_EQ(GetUpperCaseFileName(c.path, copy, name), c.ok);
    EXPECT_EQ(Text(copy), c.copy);
    EXPECT_EQ(Text(name), c.name);
  }
}

// The operations' scope texts, as the profiler library receives them.
class AppFlagsTraceTest : public testsupport::ProfilerScene {};

TEST_F(AppFlagsTraceTest, ScopeTexts) {
  InSpooler();
  // Comes before the object is built, since the constructor's own scope is the first text
  // expected.
  Install("logging", testsupport::kSpoolerFolder);
  {
    CVelkoAppFlags flags;
    flags.Init();
    flags.GetAppFlags();
    flags.GetAppFlags("excel.exe");
  }
  std::vector<std::string> texts;
  for (const ProfilerEvent& e : EventsOf(ProfilerCall::ProfileScopeBegin)) texts.push_back(e.text);
  // The test does not call GetAppInfo itself, so its scope, which follows that of Init, shows that
  // Init runs it. The lookup with an argument puts the given name into its text.
  const std::vector<std::string> expected = {
      "CVelkoAppFlags::CVelkoAppFlags()",       "CVelkoAppFlags::Init()",
      "CVelkoAppFlags::GetAppInfo()",           "CVelkoAppFlags::GetAppFlags()",
      "CVelkoAppFlags::GetAppFlags(excel.exe)",
  };
  EXPECT_EQ(texts, expected);
}

}  // namespace
