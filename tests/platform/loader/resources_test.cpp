/*
 * Checks how resource tables are attached to loaded modules and how they are searched, loaded and
 * enumerated. The fixture loads two registered modules; a test then installs a table under a path
 * or a file name and queries it through a module handle. A found handle becomes bytes by way of
 * LoadResource, LockResource and SizeofResource, while the enumeration callbacks append what they
 * see to a Seen object whose address travels as the LONG_PTR parameter. Tables and registered
 * modules are state shared between tests, so the fixture clears both before and after each one.
 */
#include "platform/loader/resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/loader/libloader.h"
#include "platform/loader/loader_testing.h"
#include "platform/loader/resources_testing.h"
#include "tests/support/standinpath.h"
#include "tests/support/tempwinroot.h"

namespace {

using resources_testing::Resource;

// Tables below name this module in different letter cases, with or without its folder, which works
// because names are matched without regard to case.
const std::u16string kComponent = u"C:\\Drivers\\QVKST507.DLL";
const std::u16string kOther = u"C:\\Drivers\\QVKUR507.DLL";

class ResourcesTest : public ::testing::Test {
 protected:
  // The modules are registered before LoadLibraryW asks for them. A failed ASSERT here makes
  // GoogleTest skip the test body, so the tests use both handles unchecked.
  void SetUp() override {
    loader_testing::Reset();
    resources_testing::Reset();
    loader_testing::RegisterModule(kComponent, {});
    loader_testing::RegisterModule(kOther, {});
    module_ = LoadLibraryW(kComponent.c_str());
    other_ = LoadLibraryW(kOther.c_str());
    ASSERT_NE(module_, nullptr);
    ASSERT_NE(other_, nullptr);
  }
  // The handles are given back while their modules are still registered. module_ may be newer than
  // the handle SetUp stored, because one test unloads and reloads it.
  void TearDown() override {
    FreeLibrary(module_);
    FreeLibrary(other_);
    resources_testing::Reset();
    loader_testing::Reset();
  }
  HMODULE module_ = nullptr;
  // Gets no table in these tests, so it stands for a module without resources.
  HMODULE other_ = nullptr;
};

// A null from LockResource gives an empty vector, so a failed load shows up as a mismatch with the
// expected bytes and not as a read through null.
std::vector<BYTE> BytesOf(HMODULE module, HRSRC found) {
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  if (data == nullptr) return {};
  return std::vector<BYTE>(data, data + SizeofResource(module, found));
}

TEST_F(ResourcesTest, AStringBlockHasTheModuleLayout) {
  // A block holds 16 strings, each a 16-bit length and then its UTF-16 units without a terminator.
  // Here that is 2 bytes for the empty string, 6 for "Ab" and 14 empty slots of 2 bytes, 36 in
  // all.
  EXPECT_EQ(resources_testing::StringBlock({u"", u"Ab"}),
            (std::vector<BYTE>{0, 0, 2, 0, 'A', 0, 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0,   0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The block number is the string id divided by 16, plus 1: 37 / 16 is 2, which gives block 3.
  const Resource block = resources_testing::StringTableBlock(37, 0x0409, {u"x"});
  EXPECT_EQ(block.type.number, 6);
  EXPECT_EQ(block.name.number, 3) << "ids 32 to 47 are in block 3";
  EXPECT_EQ(block.language, 0x0409);
}

TEST_F(ResourcesTest, FindsABlockByTypeNameAndExactLanguage) {
  const std::vector<BYTE> english = resources_testing::StringBlock({u"Hello"});
  // WORD{...} makes a numeric id and a string literal a named one. The type named "RT_STRING" is
  // therefore distinct from type 6, which is what the RT_STRING macro stands for.
  resources_testing::SetResources(u"qvkst507.dll", {{WORD{6}, WORD{1}, 0x0409, english},
                                                    {WORD{6}, WORD{1}, 0x040C, {1, 2, 3}},
                                                    {u"RT_STRING", u"Extra", 0x0407, {9}}});
  HRSRC found = FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(1), 0x0409);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(BytesOf(module_, found), english);
  found = FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(1), 0x040C);
  EXPECT_EQ(BytesOf(module_, found), (std::vector<BYTE>{1, 2, 3}));
  // Named ids are compared without regard to case.
  found = FindResourceExW(module_, u"rt_string", u"EXTRA", 0x0407);
  EXPECT_EQ(BytesOf(module_, found), (std::vector<BYTE>{9}));

  struct Miss {
    const char* name;
    HMODULE module;
    LPCWSTR type;
    LPCWSTR resource;
    WORD language;
    DWORD error;
  };
  // The error tells at which level the search ended: table, type, name, then language. Language
  // 0x0C0C shares its primary language with the 0x040C entry and still misses, so there is no
  // fallback between sublanguages. The number 1 under the named type misses because that type
  // holds just the name "Extra".
  const Miss misses[] = {
      {"other language", module_, RT_STRING, MAKEINTRESOURCEW(1), 0x0C0C,
       ERROR_RESOURCE_LANG_NOT_FOUND},
      {"other name", module_, RT_STRING, MAKEINTRESOURCEW(2), 0x0409,
       ERROR_RESOURCE_NAME_NOT_FOUND},
      {"number for a name", module_, u"RT_STRING", MAKEINTRESOURCEW(1), 0x0407,
       ERROR_RESOURCE_NAME_NOT_FOUND},
      {"other type", module_, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), 0x0409,
       ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"module without resources", other_, RT_STRING, MAKEINTRESOURCEW(1), 0x0409,
       ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const Miss& m : misses) {
    SCOPED_TRACE(m.name);
    // Clears the code left by the previous row, which could otherwise satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(FindResourceExW(m.module, m.type, m.resource, m.language), nullptr);
    EXPECT_EQ(GetLastError(), m.error);
  }
}

TEST_F(ResourcesTest, ABlockOfAnotherModuleIsNotLoaded) {
  resources_testing::SetResources(kComponent, {{WORD{6}, WORD{1}, 0x0409, {1, 2}}});
  HRSRC found = FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(1), 0x0409);
  ASSERT_NE(found, nullptr);
  // A found handle is valid only together with the module it was found in; with another module the
  // load gives null and the size is 0.
  EXPECT_EQ(LoadResource(other_, found), nullptr);
  EXPECT_EQ(SizeofResource(other_, found), 0u);
  EXPECT_EQ(SizeofResource(module_, nullptr), 0u);
  EXPECT_EQ(SizeofResource(module_, found), 2u);
}

TEST_F(ResourcesTest, APathNamesOneFileAndAFileNameAnyFolder) {
  loader_testing::RegisterModule(u"C:\\Elsewhere\\QVKST507.DLL", {});
  HMODULE elsewhere = LoadLibraryW(u"C:\\Elsewhere\\QVKST507.DLL");
  ASSERT_NE(elsewhere, nullptr);
  // A name with a folder binds the table to that one file, so the module of the same file name in
  // C:\Elsewhere does not get it.
  resources_testing::SetResources(u"c:\\drivers\\qvkst507.dll", {{WORD{6}, WORD{1}, 1, {1}}});
  EXPECT_NE(FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(1), 1), nullptr);
  EXPECT_EQ(FindResourceExW(elsewhere, RT_STRING, MAKEINTRESOURCEW(1), 1), nullptr);
  // A file-name table serves the module that no path table claims.
  resources_testing::SetResources(u"QVKST507.DLL", {{WORD{6}, WORD{1}, 2, {2}}});
  EXPECT_EQ(BytesOf(elsewhere, FindResourceExW(elsewhere, RT_STRING, MAKEINTRESOURCEW(1), 2)),
            (std::vector<BYTE>{2}));
  // The path table hides the file-name table completely; the two are not merged. module_ sees only
  // language 1, although the newer table offers language 2.
  EXPECT_EQ(FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(1), 2), nullptr);
  FreeLibrary(elsewhere);
}

TEST_F(ResourcesTest, TheTableOutlivesAnUnloadOfTheModule) {
  resources_testing::SetResources(u"QVKST507.DLL", {{WORD{6}, WORD{1}, 0x0409, {7}}});
  FreeLibrary(module_);
  // The table is kept under the module's name and not under its handle, so the reloaded module
  // finds it again. Storing the new handle in module_ lets TearDown release it.
  module_ = LoadLibraryW(kComponent.c_str());
  ASSERT_NE(module_, nullptr);
  EXPECT_NE(FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(1), 0x0409), nullptr);
}

TEST_F(ResourcesTest, ALoadedSharedObjectHasTheTableOfItsFileName) {
  testsupport::TempWindowsRoot root;
  // The file is placed with the extension .so, but the load below asks for .dll in another letter
  // case; the loader has to bridge both differences.
  root.PlaceFile(testsupport::StandinPath("qvprofiler", "logging", "qvprofiler.so"),
                 u"C:\\Drivers\\qvprofiler.so");
  HMODULE library = LoadLibraryW(u"C:\\Drivers\\QVProfiler.dll");
  ASSERT_NE(library, nullptr);
  // The table goes by the DLL name that was asked for, not by the .so file. String id 3 falls into
  // block 3 / 16 + 1 = 1, the name looked up next.
  resources_testing::SetResources(u"QVPROFILER.DLL",
                                  {resources_testing::StringTableBlock(3, 0x0409, {u"a"})});
  HRSRC found = FindResourceExW(library, RT_STRING, MAKEINTRESOURCEW(1), 0x0409);
  // The id chooses just the block: "a" sits in its first slot, not in slot 3, so the bytes equal a
  // plain StringBlock.
  EXPECT_EQ(BytesOf(library, found), resources_testing::StringBlock({u"a"}));
  EXPECT_EQ(FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(1), 0x0409), nullptr);
  FreeLibrary(library);
}

// What the enumeration callbacks saw, as texts: "#6" for a number.
struct Seen {
  std::vector<std::string> items;
  // The callbacks answer FALSE once this many items are recorded. 100 is more than any walk here
  // yields, so by default a walk runs to its end.
  size_t stopAfter = 100;
};

// An id is either a small number stored in the pointer itself or a real string, so the number test
// must come before any dereference. Each unit is cut to one char, which suits the ASCII names used
// here.
std::string Describe(LPCWSTR id) {
  if (IS_INTRESOURCE(id)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(id));
  std::string text;
  for (const WCHAR* p = id; *p != 0; ++p) text += static_cast<char>(*p);
  return text;
}

// Records first and compares afterwards, so with stopAfter at 1 exactly one item is kept before
// the callback answers FALSE.
BOOL CALLBACK RecordType(HMODULE, LPWSTR type, LONG_PTR param) {
  auto* seen = reinterpret_cast<Seen*>(param);
  seen->items.push_back(Describe(type));
  return seen->items.size() < seen->stopAfter;
}

BOOL CALLBACK RecordName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* seen = reinterpret_cast<Seen*>(param);
  seen->items.push_back(Describe(name));
  return seen->items.size() < seen->stopAfter;
}

BOOL CALLBACK RecordLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  auto* seen = reinterpret_cast<Seen*>(param);
  // Languages are written in decimal: 0x0407 becomes "1031".
  seen->items.push_back(std::to_string(language));
  return seen->items.size() < seen->stopAfter;
}

// Enumerates the names of each type from inside the type callback.
BOOL CALLBACK NamesOfEachType(HMODULE module, LPWSTR type, LONG_PTR param) {
  // Passing param on makes the inner walk write into the same Seen as the outer one. Its result is
  // dropped, so the outer walk goes on to the next type.
  EnumResourceNamesW(module, type, RecordName, param);
  return TRUE;
}

TEST_F(ResourcesTest, EnumerationsGoNamedFirstThenByNumber) {
  // The entries are deliberately unsorted, and type 6, name 1, language 0x0409 appears twice, so
  // the walks must both sort and drop repeats.
  resources_testing::SetResources(kComponent, {{WORD{6}, WORD{3}, 0x040C, {}},
                                               {WORD{6}, WORD{1}, 0x0409, {}},
                                               {WORD{6}, WORD{1}, 0x0407, {}},
                                               {WORD{6}, WORD{1}, 0x0409, {}},
                                               {WORD{6}, u"zeta", 0x0409, {}},
                                               {u"Zulu", WORD{1}, 0x0409, {}},
                                               {WORD{16}, WORD{1}, 0x0409, {}},
                                               {u"alpha", WORD{1}, 0x0409, {}}});
  Seen types;
  EXPECT_TRUE(EnumResourceTypesW(module_, RecordType, reinterpret_cast<LONG_PTR>(&types)));
  // "alpha" comes before "Zulu" only if case is ignored, since 'Z' has the lower code. 6 before 16
  // shows that numbers are not sorted as text.
  EXPECT_EQ(types.items, (std::vector<std::string>{"alpha", "Zulu", "#6", "#16"}));

  Seen names;
  EXPECT_TRUE(
      EnumResourceNamesW(module_, RT_STRING, RecordName, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(names.items, (std::vector<std::string>{"zeta", "#1", "#3"}));

  Seen languages;
  EXPECT_TRUE(EnumResourceLanguagesW(module_, RT_STRING, MAKEINTRESOURCEW(1), RecordLanguage,
                                     reinterpret_cast<LONG_PTR>(&languages)));
  // Only the languages of name 1 are listed, with the repeated 0x0409 once; 0x040C belongs to name
  // 3.
  EXPECT_EQ(languages.items, (std::vector<std::string>{"1031", "1033"}));

  // Callbacks may enumerate again.
  Seen nested;
  EXPECT_TRUE(EnumResourceTypesW(module_, NamesOfEachType, reinterpret_cast<LONG_PTR>(&nested)));
  // In type order: alpha gives "#1", Zulu "#1", type 6 "zeta", "#1", "#3", and type 16 "#1".
  EXPECT_EQ(nested.items, (std::vector<std::string>{"#1", "#1", "zeta", "#1", "#3", "#1"}));
}

TEST_F(ResourcesTest, ACallbackThatAnswersFalseStopsTheWalk) {
  // Types, names of type 6 and languages of name 1 each have two values, so every walk below has
  // something left when it is stopped.
  resources_testing::SetResources(kComponent, {{WORD{6}, WORD{1}, 0x0409, {}},
                                               {WORD{6}, WORD{2}, 0x0409, {}},
                                               {WORD{6}, WORD{1}, 0x040C, {}},
                                               {WORD{16}, WORD{1}, 0x0409, {}}});
  Seen types{{}, 1};
  SetLastError(0);
  EXPECT_FALSE(EnumResourceTypesW(module_, RecordType, reinterpret_cast<LONG_PTR>(&types)));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_ENUM_USER_STOP);
  EXPECT_EQ(types.items.size(), 1u);
  Seen names{{}, 1};
  EXPECT_FALSE(
      EnumResourceNamesW(module_, RT_STRING, RecordName, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(names.items.size(), 1u);
  Seen languages{{}, 1};
  EXPECT_FALSE(EnumResourceLanguagesW(module_, RT_STRING, MAKEINTRESOURCEW(1), RecordLanguage,
                                      reinterpret_cast<LONG_PTR>(&languages)));
  EXPECT_EQ(languages.items.size(), 1u);
}

TEST_F(ResourcesTest, EnumeratingWhatIsNotThereFails) {
  resources_testing::SetResources(kComponent, {{WORD{6}, WORD{1}, 0x0409, {}}});
  Seen seen;
  const auto param = reinterpret_cast<LONG_PTR>(&seen);
  // One reset is enough, because the three calls that follow each expect a different error and a
  // stale code could not match.
  SetLastError(0);
  EXPECT_FALSE(EnumResourceTypesW(other_, RecordType, param));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  EXPECT_FALSE(EnumResourceNamesW(module_, MAKEINTRESOURCEW(16), RecordName, param));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_FALSE(
      EnumResourceLanguagesW(module_, RT_STRING, MAKEINTRESOURCEW(2), RecordLanguage, param));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_TRUE(seen.items.empty());
}

}  // namespace
