// The XML configuration parser: loading and the component gate, model
// groups and their options, switch/case data, the command-callback list and
// the command store.
#include "core/xmlparsercomm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/com/com_testing.h"
#include "platform/com/combase.h"
#include "platform/com/oleauto.h"
#include "platform/xml/xml_testing.h"
#include "shared/memory/memory.h"
#include "shared/memory/memory_testing.h"
#include "shared/systemenvironment.h"
#include "tests/support/profilerscene.h"

namespace {

constexpr char16_t kConfigPath[] = u"C:\\Drivers\\qvconfig.xml";
constexpr char16_t kCraftedPath[] = u"C:\\Drivers\\crafted.xml";

// TrackedMalloc blocks alive, and a switch that makes the n-th allocation
// from now on fail.
std::atomic<int> g_liveBlocks{0};
// A negative value turns the failure off. Zero makes the very next allocation fail, and 2 lets two
// succeed and fails the third.
std::atomic<int> g_allocationsUntilFailure{-1};

// Replaces the allocator behind TrackedMalloc. The counter drops with each allocation while it is
// not negative; the one that finds it at 0 gets nullptr and leaves it at -1, so exactly one
// allocation fails and later ones succeed. Tests can therefore read a negative counter as a sign
// that the failure was reached. Only blocks really handed out are counted.
void* CountingAllocate(DWORD size, DWORD family, DWORD low, DWORD high, DWORD* id) {
  if (g_allocationsUntilFailure.load() >= 0 && g_allocationsUntilFailure.fetch_sub(1) == 0) {
    return nullptr;
  }
  void* block = PlainAllocate(size, family, low, high, id);
  if (block != nullptr) ++g_liveBlocks;
  return block;
}

BOOL CountingFree(void** block, DWORD family) {
  // The pointer is examined before PlainFree gets its address. Freeing nullptr changes no count,
  // so the balance matches the allocations that succeeded.
  if (block != nullptr && *block != nullptr) --g_liveBlocks;
  return PlainFree(block, family);
}

std::string ReadData(const char* name) {
  // Binary mode keeps the bytes as they are, which matters for the 0xE9 in the fixture. A file
  // that cannot be opened gives an empty string, and the tests that expect a loaded parser then
  // fail.
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A configuration file whose helper section holds `helper`.
std::string Config(const std::string& helper) {
  return "<device><software><component><name>Velko</name><helper>" + helper +
         "</helper></component></software></device>";
}

std::string Utf16Le(const std::u16string& text) {
  // Writes the mark FF FE and then each unit with its low byte first, so U+4E00 becomes 00 4E. The
  // result does not depend on the byte order of the machine.
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Gives nullptr a text of its own, so comparisons can tell a missing string from an empty one.
std::u16string Str(const WCHAR* text) { return text == nullptr ? u"<null>" : text; }

// The digest by which model groups name a model.
std::u16string HashOf(const std::u16string& model) {
  // HashModelName takes a writable buffer, hence the copy. Its result is a separate block that the
  // caller frees; without that the block count in TearDown would not balance.
  std::u16string copy = model;
  WCHAR* hash = CSystemEnvironment::Current()->HashModelName(copy.data());
  std::u16string text = Str(hash);
  FreeAndNull(&hash);
  return text;
}

using Parser = std::unique_ptr<CQVXmlParserCommon>;

// Every test runs in a temporary drive C (that of the profiler scene) with
// the fixture copied to kConfigPath and the document classes registered; it
// ends with every DOM object, BSTR and TrackedMalloc block released and the
// thread's apartment left.
class XmlParserTest : public testsupport::ProfilerScene {
 protected:
  void SetUp() override {
    ProfilerScene::SetUp();
    // The counting hooks go in before the baselines are read, so blocks made and freed during the
    // test pass through the same counters. The string and block baselines allow for what the scene
    // already holds.
    memory_testing::ResetForTesting({CountingAllocate, CountingFree});
    g_allocationsUntilFailure = -1;
    xml_testing::SetLoadFault(xml_testing::LoadFault::None);
    xml_testing::RegisterDocumentClasses();
    strings_ = oleauto_testing::LiveStringCount();
    blocks_ = g_liveBlocks.load();
    std::filesystem::create_directories(root_.Host(u"C:\\Drivers"));
    root_.WriteFile(kConfigPath, ReadData("xmlparsercomm/config.xml"));
  }
  void TearDown() override {
    // Faults are switched off first so that the cleanup does not meet them. The leak checks must
    // run before ResetForTesting takes the counting hooks away, and after the test body has
    // destroyed its parsers, whose documents and apartment would otherwise still be counted.
    g_allocationsUntilFailure = -1;
    xml_testing::SetLoadFault(xml_testing::LoadFault::None);
    EXPECT_EQ(xml_testing::LiveObjectCount(), 0u);
    EXPECT_EQ(oleauto_testing::LiveStringCount(), strings_);
    EXPECT_EQ(g_liveBlocks.load(), blocks_);
    EXPECT_EQ(com_testing::CurrentThreadState().depth, 0u);
    memory_testing::ResetForTesting();
    ProfilerScene::TearDown();
  }

  Parser ConfigParser() { return std::make_unique<CQVXmlParserCommon>(kConfigPath); }
  Parser ParserOf(const std::string& bytes) {
    // Each call overwrites the same crafted file. A parser made earlier in a test keeps its own
    // loaded document, but two crafted files cannot exist side by side.
    root_.WriteFile(kCraftedPath, bytes);
    return std::make_unique<CQVXmlParserCommon>(kCraftedPath);
  }

  // The name of the first `fname` of the group that the model is in, or
  // "<none>".
  static std::u16string GroupOf(CQVXmlParserCommon& parser, const WCHAR* feature,
                                const WCHAR* model) {
    FeatureOptionEntry** list = nullptr;
    int count = 0;
    if (!parser.BFeatureOptionsForModel(feature, model, &list, &count)) return u"<none>";
    std::u16string name = count > 0 && list[0] != nullptr ? Str(list[0]->pwszName) : u"<empty>";
    FreeFeatureOptionList(&list, count);
    return name;
  }

  static std::u16string CaseData(CQVXmlParserCommon& parser, const WCHAR* feature,
                                 const WCHAR* switchName, const WCHAR* caseName) {
    WCHAR* text = nullptr;
    if (!parser.GetFeatureCaseData(feature, switchName, caseName, &text)) return u"<none>";
    std::u16string data = Str(text);
    FreeAndNull(&text);
    return data;
  }

  static std::u16string Command(CQVXmlParserCommon& parser, const WCHAR* id, const WCHAR* selector,
                                int capacity = 512) {
    // The buffer has one unit more than the parser is told of, and every unit starts as '#'. With
    // capacity 6 the parser may write units 0 to 5, and unit 6 must still be '#' afterwards.
    // Capacity 0 still gives a valid pointer.
    std::vector<WCHAR> out(static_cast<size_t>(capacity) + 1, u'#');
    if (!parser.GetStoredCommand(id, selector, out.data(), capacity)) return u"<none>";
    EXPECT_EQ(out[static_cast<size_t>(capacity)], u'#');  // nothing beyond the capacity
    return out.data();
  }

  static std::u16string Option(CQVXmlParserCommon& parser, const WCHAR* key) {
    WCHAR out[CQVXmlParserCommon::kOptionValueUnits + 1];
    // The same guard as in Command: one unit past the size that GetOptionValue may fill is marked
    // and must survive. GetOptionValue takes no capacity, so the caller has to supply
    // kOptionValueUnits units.
    out[CQVXmlParserCommon::kOptionValueUnits] = u'#';
    if (!parser.GetOptionValue(key, out)) return u"<none>";
    EXPECT_EQ(out[CQVXmlParserCommon::kOptionValueUnits], u'#');
    return out;
  }

 private:
  long strings_ = 0;
  int blocks_ = 0;
};

// --- Loading -------------------------------------------------------------

struct LoadCase {
  const char* name;
  std::string bytes;
  bool loaded;
};

// GoogleTest calls this when it prints a parameter. Without it a failure would dump the raw
// contents of the struct and not the case name.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadTest : public XmlParserTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, LoadsOnlyFilesThatPassTheGate) {
  const LoadCase& c = GetParam();
  Parser parser = ParserOf(c.bytes);
  EXPECT_EQ(parser->IsLoaded(), c.loaded ? TRUE : FALSE);
  // Joining COM does not depend on the file, so this holds for the refused files too.
  EXPECT_TRUE(parser->IsComInitialized());
  if (c.loaded) {
    // IsLoaded alone could be TRUE for a garbled document. Finding the group N for model M1 shows
    // that the markup was decoded and can be searched.
    EXPECT_EQ(GroupOf(*parser, u"F", u"M1"), u"N");
  }
}

// The smallest section that a query can answer: feature F with one group for model M1, whose first
// fname is N. The accepted files carry it, and LoadsOnlyFilesThatPassTheGate looks it up.
const std::string kFeature =
    "<features><feature><name>F</name><prn_grp models='M1'><fname name='N'/></prn_grp>"
    "</feature></features>";

// Two cases cut the same file at a chosen place. The first 60 characters of Config end inside the
// opening features tag, which leaves broken markup. The first 40 end right after "Velko", so in
// NulInsideTheFile the text before the NUL is an unclosed document, and the complete copy behind
// the NUL must not rescue it. The last lambda turns the case name into the test name, so names
// have to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    ::testing::Values(
        LoadCase{"Plain", Config(kFeature), true}, LoadCase{"Empty", "", false},
        LoadCase{"Malformed", Config(kFeature).substr(0, 60), false},
        LoadCase{"NotXml", "QV-P4200 Series", false},
        LoadCase{"OtherRootElement",
                 "<printer><software><component><name>Velko</name><helper>" + kFeature +
                     "</helper></component></software></printer>",
                 false},
        LoadCase{"GateNameInOtherCase",
                 "<device><software><component><name>velko</name><helper>" + kFeature +
                     "</helper></component></software></device>",
                 false},
        LoadCase{"ComponentWithoutName",
                 "<device><software><component><helper>" + kFeature +
                     "</helper></component></software></device>",
                 false},
        // The gate only gates: the sections are found anywhere.
        LoadCase{"HelperOutsideTheComponent",
                 "<device><software><component><name>Velko</name></component></software>"
                 "<helper>" +
                     kFeature + "</helper></device>",
                 true},
        LoadCase{"DoctypeRefused",
                 "<?xml version='1.0'?><!DOCTYPE device [<!ENTITY v 'Velko'>]>"
                 "<device><software><component><name>&v;</name><helper>" +
                     kFeature + "</helper></component></software></device>",
                 false},
        // Single bytes under a UTF-16 declaration: the declaration is ignored.
        LoadCase{"DeclaresUtf16InSingleBytes",
                 "<?xml version='1.0' encoding='UTF-16'?>" + Config(kFeature), true},
        LoadCase{"Utf8ByteOrderMark",
                 "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>" + Config(kFeature), true},
        LoadCase{
            "Utf16LeByteOrderMark",
            Utf16Le(u"<?xml version='1.0' encoding='UTF-16'?>" + paths::Utf16(Config(kFeature))),
            true},
        // The text ends at the first NUL byte.
        LoadCase{"NulInsideTheFile", Config(kFeature).substr(0, 40) + '\0' + Config(kFeature),
                 false},
        LoadCase{"NulAfterTheDocument", Config(kFeature) + '\0' + "<trailing", true},
        LoadCase{"CarriageReturnLineFeeds",
                 "<?xml version='1.0'?>\r\n<device>\r\n <software>\r\n  <component>\r\n"
                 "   <name>Velko</name>\r\n   <helper>" +
                     kFeature + "</helper>\r\n  </component>\r\n </software>\r\n</device>\r\n",
                 true}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(XmlParserTest, MissingFileFolderAndNoPathDoNotLoad) {
  // An absent file, a folder in place of a file and a path through an absent folder all have to
  // end the same way, with a parser object that exists but holds no document.
  for (const WCHAR* path : {u"C:\\Drivers\\absent.xml", u"C:\\Drivers", u"C:\\no\\where.xml"}) {
    SCOPED_TRACE(wstr::ToAscii(path));
    CQVXmlParserCommon parser(path);
    EXPECT_FALSE(parser.IsLoaded());
  }
  CQVXmlParserCommon parser(nullptr);
  EXPECT_FALSE(parser.IsLoaded());
  EXPECT_TRUE(parser.IsComInitialized());
}

TEST_F(XmlParserTest, ReadsSingleByteFilesInTheAnsiCodePage) {
  // The fixture holds "Caf" followed by the byte 0xE9.
  Parser parser = ConfigParser();
  ASSERT_TRUE(parser->IsLoaded());
  // A lone 0xE9 before the closing tag is malformed UTF-8, so getting U+00E9 back shows that the
  // unmarked file was read as single bytes and not as UTF-8.
  EXPECT_EQ(Option(*parser, u"Note"), u"Caf\u00E9");
}

TEST_F(XmlParserTest, DecodesFilesMarkedAsUnicodeByTheirMark) {
  // U+4E00 lies outside the Western single-byte code pages, so the text survives only if the file
  // is decoded as Unicode from start to end.
  const std::u16string store =
      u"<Command_Store><Command><option value='Note'>A\u4E00\u00E9</option>"
      u"</Command></Command_Store>";
  // A replace of length 0 is an insertion: the store goes in just before the closing helper tag.
  // The position is sought in a second, identical conversion of the same text, so it is valid for
  // the first.
  Parser utf16 = ParserOf(Utf16Le(
      paths::Utf16(Config("")).replace(paths::Utf16(Config("")).find(u"</helper>"), 0, store)));
  ASSERT_TRUE(utf16->IsLoaded());
  EXPECT_EQ(Option(*utf16, u"Note"), u"A\u4E00\u00E9");
  utf16.reset();

  Parser utf8 = ParserOf("\xEF\xBB\xBF" + Config(paths::Utf8(store)));
  ASSERT_TRUE(utf8->IsLoaded());
  EXPECT_EQ(Option(*utf8, u"Note"), u"A\u4E00\u00E9");
}

TEST_F(XmlParserTest, OddTrailingByteOfAUtf16FileIsIgnored) {
  // The extra "<" is only half of a UTF-16 unit. Dropping it leaves the complete document, whereas
  // a stray markup character after the root would make it malformed.
  Parser parser = ParserOf(Utf16Le(paths::Utf16(Config(kFeature))) + "<");
  EXPECT_TRUE(parser->IsLoaded());
}

TEST_F(XmlParserTest, FallsBackToTheOlderDocumentClasses) {
  // Takes the document classes away one by one. After each step the parser has to load with the
  // next class, and a creation count of 1 shows which class served it. Once the third is gone too,
  // the parser does not load and its queries answer nothing.
  com_testing::UnregisterClass(CLSID_DOMDocument60);
  {
    Parser parser = ConfigParser();
    EXPECT_TRUE(parser->IsLoaded());
  }
  EXPECT_EQ(com_testing::CreateCount(CLSID_DOMDocument), 1u);
  com_testing::UnregisterClass(CLSID_DOMDocument);
  {
    Parser parser = ConfigParser();
    EXPECT_TRUE(parser->IsLoaded());
  }
  EXPECT_EQ(com_testing::CreateCount(CLSID_DOMDocumentLegacy), 1u);
  com_testing::UnregisterClass(CLSID_DOMDocumentLegacy);
  Parser parser = ConfigParser();
  EXPECT_FALSE(parser->IsLoaded());
  EXPECT_EQ(GroupOf(*parser, u"ManualDuplex", u"QV-P4200 Series"), u"<none>");
}

TEST_F(XmlParserTest, FailingOrThrowingLoadDoesNotLoad) {
  // Fail makes the document's load report failure, and Throw makes it raise an exception. The
  // constructor must absorb both, since an exception leaving it would end the test before IsLoaded
  // is asked.
  for (auto fault : {xml_testing::LoadFault::Fail, xml_testing::LoadFault::Throw}) {
    xml_testing::SetLoadFault(fault);
    Parser parser = ConfigParser();
    EXPECT_FALSE(parser->IsLoaded());
  }
}

// With the logging profiler library beside the spooler.
class XmlParserTraceTest : public XmlParserTest {
 protected:
  void SetUp() override {
    XmlParserTest::SetUp();
    // The parser traces from its constructor on, so the spooler setting and the logging library
    // have to be in place before a test builds its first parser.
    InSpooler();
    Install("logging", testsupport::kSpoolerFolder);
  }
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    // Keeps the LogTrace texts alone, in the order they were recorded. Scope events are a separate
    // kind and do not show up here.
    for (const ProfilerEvent& e : EventsOf(ProfilerCall::LogTrace)) lines.push_back(e.text);
    return lines;
  }
};

TEST_F(XmlParserTraceTest, ScopesOfConstructionAndDestruction) {
  { Parser parser = ConfigParser(); }
  std::vector<std::string> begins;
  // The parser above lived in a block of its own, so its destructor has already run and both
  // scopes are recorded. The comparison is exact: an additional scope in either of them, or
  // another order, fails the test.
  for (const ProfilerEvent& e : EventsOf(ProfilerCall::ProfileScopeBegin)) begins.push_back(e.text);
  EXPECT_EQ(begins, (std::vector<std::string>{"CQVXmlParserCommon::CQVXmlParserCommonInit()",
                                              "CQVXmlParserCommon::~CQVXmlParserCommon()"}));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(XmlParserTraceTest, LoadFailuresOfTheDomAreTraced) {
  xml_testing::SetLoadFault(xml_testing::LoadFault::Throw);
  { Parser parser = ConfigParser(); }
  // The fault is lifted so that the next failure comes from the unclosed device element itself.
  xml_testing::SetLoadFault(xml_testing::LoadFault::None);
  { Parser parser = ParserOf("<device>"); }
  // Drops the registered document classes, so the third parser fails when it creates the document
  // and never gets as far as loading the file.
  com_testing::Reset();
  { Parser parser = ConfigParser(); }
  // One line for each of the three parsers. A failing load names the file, and both kinds of it,
  // exception and malformed text, give the same wording. When no class can be created there is one
  // line in all, not one for every class tried.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Failed to load xmlFile(C:\\Drivers\\qvconfig.xml) into memory, "
                         "isSuccessful(0)",
                         "Failed to load xmlFile(C:\\Drivers\\crafted.xml) into memory, "
                         "isSuccessful(0)",
                         "Failed to create CLSID_DOMDocument instance",
                     }));
}

TEST_F(XmlParserTraceTest, OtherFailuresAreNotTraced) {
  { Parser parser = ParserOf(""); }
  { Parser parser = ParserOf("<printer/>"); }
  { CQVXmlParserCommon parser(u"C:\\Drivers\\absent.xml"); }
  // An empty file, a wrong root element and an absent file leave the parser unloaded as well, but
  // silently. A trace line added for one of them would fail here.
  EXPECT_TRUE(Lines().empty());
}

TEST_F(XmlParserTest, BalancesTheApartmentItJoins) {
  {
    Parser parser = ConfigParser();
    EXPECT_TRUE(parser->IsComInitialized());
    EXPECT_EQ(com_testing::CurrentThreadState().apartment, com_testing::Apartment::SingleThreaded);
    // Depth counts the joins of this thread that are still open. The parser adds one while it
    // lives, and its destructor has to give it back on the same thread.
    EXPECT_EQ(com_testing::CurrentThreadState().depth, 1u);
  }
  EXPECT_EQ(com_testing::CurrentThreadState().apartment, com_testing::Apartment::None);
}

TEST_F(XmlParserTest, WorksInTheCallersMultiThreadedApartment) {
  // The test joins first, so the parser's request for a single-threaded apartment is refused. COM
  // can still be used through the caller's apartment, which is why loading succeeds.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  {
    Parser parser = ConfigParser();
    EXPECT_FALSE(parser->IsComInitialized());  // RPC_E_CHANGED_MODE
    EXPECT_TRUE(parser->IsLoaded());
  }
  // The caller's apartment is left as it was.
  EXPECT_EQ(com_testing::CurrentThreadState().apartment, com_testing::Apartment::MultiThreaded);
  // A refused join must not be paired with a CoUninitialize. If the destructor called it anyway,
  // it would use up the caller's join and the depth would be 0 here.
  EXPECT_EQ(com_testing::CurrentThreadState().depth, 1u);
  // Gives back the test's own join, because TearDown expects depth 0.
  CoUninitialize();
}

TEST_F(XmlParserTest, ParserThatDidNotLoadAnswersNotFound) {
  Parser parser = ParserOf("");
  ASSERT_FALSE(parser->IsLoaded());
  // Each query has to check for a missing document itself. Callers may ask without looking at
  // IsLoaded and get the ordinary answer for "not found", in whatever form the query has: nullptr,
  // FALSE or an untouched output.
  EXPECT_EQ(parser->BIsModelInGroup(u"ManualDuplex", u"QV-P4200 Series"), nullptr);
  EXPECT_FALSE(
      parser->BFeatureOptionsForModel(u"ManualDuplex", u"QV-P4200 Series", nullptr, nullptr));
  EXPECT_EQ(CaseData(*parser, u"QV_Emulate_Margins", u"Paper_Dimensions", u"8.50x11.00"),
            u"<none>");
  EXPECT_EQ(Command(*parser, u"51", u"PDL"), u"<none>");
  EXPECT_EQ(Option(*parser, u"Res"), u"<none>");
}

TEST_F(XmlParserTest, FileWithoutCommandSectionsAnswersNoCommands) {
  Parser parser = ParserOf(Config(kFeature));
  // The file is loaded, so these answers come from the absent sections and not from a missing
  // document.
  ASSERT_TRUE(parser->IsLoaded());
  EXPECT_EQ(Command(*parser, u"51", u"PDL"), u"<none>");
  EXPECT_EQ(Option(*parser, u"Res"), u"<none>");
}

// --- Model groups --------------------------------------------------------

struct GroupCase {
  const char16_t* feature;
  const char16_t* model;
  const char16_t* group;  // name of the group's first fname
};

TEST_F(XmlParserTest, ModelGroupsMatchModelNamesAsSubstringsIgnoringCase) {
  Parser parser = ConfigParser();
  ASSERT_TRUE(parser->IsLoaded());
  // The search runs one way: the asked name must occur within the models text of a group. "QV-P61"
  // occurs in the text that holds QV-P6100 and matches, while "QV-P6100 Plus" is longer than what
  // stands there and does not. Groups are tried in file order, so a short name such as "Series"
  // ends at the first group that contains it.
  const GroupCase cases[] = {
      {u"ManualDuplex", u"QV-P4200 Series", u"QVMapManualFeedToTray1"},
      {u"ManualDuplex", u"qv-p4300 series", u"QVMapManualFeedToTray1"},
      {u"manualduplex", u"QV-P4300 Series", u"QVMapManualFeedToTray1"},
      // Substrings of the models text match, so shorter names match too.
      {u"ManualDuplex", u"QV-P4200", u"QVMapManualFeedToTray1"},
      {u"ManualDuplex", u"Series", u"QVMapManualFeedToTray1"},
      {u"ManualDuplex", u"QV-P6100", u"QVManualDuplexPageRotate"},
      {u"ManualDuplex", u"QV-P61", u"QVManualDuplexPageRotate"},
      {u"ManualDuplex", u"QV-P6100 Plus", u"<none>"},
      {u"ManualDuplex", u"QV-P9999", u"<none>"},
      {u"QVManualDuplexDialogItems", u"QV-P6100", u"QVManualDuplexDialogItems"},
      {u"Color Options", u"QV-C7000 MFP", u"Color Options"},
      {u"Color Options", u"QV-P4200 Series", u"<none>"},
      {u"Unknown Feature", u"QV-P4200 Series", u"<none>"},
      // A switch-only feature has no groups.
      {u"QV_Emulate_Margins", u"QV-P4200 Series", u"<none>"},
      // An empty model name would be a substring of every group.
      {u"ManualDuplex", u"", u"<none>"},
      {u"ManualDuplex", nullptr, u"<none>"},
      {nullptr, u"QV-P4200 Series", u"<none>"},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(wstr::ToAscii(c.feature) + " / " + wstr::ToAscii(c.model));
    EXPECT_EQ(GroupOf(*parser, c.feature, c.model), c.group);
    // Without outputs the same call only tells membership. It has to agree with the lookup that
    // builds a list.
    EXPECT_EQ(parser->BFeatureOptionsForModel(c.feature, c.model, nullptr, nullptr),
              std::u16string(c.group) != u"<none>" ? TRUE : FALSE);
  }
}

TEST_F(XmlParserTest, ModelGroupsMatchTheModelsDigest) {
  // The digest is taken from "QV-Z1 Series" but the lookup below asks for "qv-z1 series", so the
  // test also requires that the digest does not depend on the case of the name.
  const std::u16string hash = HashOf(u"QV-Z1 Series");
  ASSERT_EQ(hash.size(), 32u);
  std::string upperHash = paths::Utf8(hash);
  // The digest goes into the file in capitals, between two other entries, so it must be found in
  // the middle of the models text and regardless of case. The cast to unsigned char is needed
  // because toupper is undefined for negative values.
  for (char& ch : upperHash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Parser parser =
      ParserOf(Config("<features><feature><name>F</name>"
                      "<prn_grp models='QV-Y1'><fname name='Y'/></prn_grp>"
                      "<prn_grp models='0123;" +
                      upperHash +
                      ";4567'><fname name='Z'/></prn_grp>"
                      "<prn_grp models='DEFAULT PRINTER'><fname name='D'/></prn_grp>"
                      "</feature></features>"));
  ASSERT_TRUE(parser->IsLoaded());
  EXPECT_EQ(GroupOf(*parser, u"F", u"qv-z1 series"), u"Z");
  // A name holding DEFAULT is its own digest.
  EXPECT_EQ(GroupOf(*parser, u"F", u"Default Printer"), u"D");
  // Neither this name nor its digest stands in the file. It guards against a lookup that accepts
  // just any digest.
  EXPECT_EQ(GroupOf(*parser, u"F", u"QV-Z2 Series"), u"<none>");
}

TEST_F(XmlParserTest, ModelGroupReferenceBelongsToTheCaller) {
  Parser parser = ConfigParser();
  IXMLDOMNode* group = parser->BIsModelInGroup(u"ManualDuplex", u"QV-P6100");
  ASSERT_NE(group, nullptr);
  // The second answer carries a reference of its own. Releasing it must leave the first one
  // usable, which fails if both calls share a single reference.
  IXMLDOMNode* again = parser->BIsModelInGroup(u"ManualDuplex", u"QV-P6100");
  ASSERT_NE(again, nullptr);
  again->Release();
  parser.reset();
  // The group outlives the parser until it is released.
  EXPECT_EQ(xml_testing::LiveObjectCount(), 1u);
  group->Release();
}

TEST_F(XmlParserTest, FeatureSearchEndsAtTheFirstFeatureWithoutAName) {
  const std::string later =
      "<feature><name>F</name><prn_grp models='M1'><fname name='N'/></prn_grp></feature>";
  const struct {
    const char* name;
    std::string features;
    const char16_t* group;
  } cases[] = {
      {"NoNameElement", "<feature><prn_grp models='M1'/></feature>" + later, u"<none>"},
      {"EmptyName", "<feature><name/></feature>" + later, u"<none>"},
      {"BlankName", "<feature><name>   </name></feature>" + later, u"<none>"},
      {"NamelessAfterOthers",
       "<feature><name>G</name></feature><feature><name></name></feature>" + later, u"<none>"},
      {"NamedBefore", "<feature><name>G</name></feature>" + later, u"N"},
  };
  // A missing, empty or blank name ends the walk, even behind a feature with a proper name. The
  // last case is the counterpart: a named feature that does not match is merely passed, and the
  // later one is found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parser parser = ParserOf(Config("<features>" + c.features + "</features>"));
    ASSERT_TRUE(parser->IsLoaded());
    EXPECT_EQ(GroupOf(*parser, u"F", u"M1"), c.group);
  }
}

TEST_F(XmlParserTest, GroupWithoutModelsIsSkipped) {
  Parser parser =
      ParserOf(Config("<features><feature><name>F</name><prn_grp><fname name='A'/></prn_grp>"
                      "<prn_grp models=''><fname name='B'/></prn_grp>"
                      "<prn_grp models='M1'><fname name='C'/></prn_grp></feature></features>"));
  // Groups A and B stand in front but offer no models text to search. Unlike a feature without a
  // name, such a group does not end the search, so C is reached.
  EXPECT_EQ(GroupOf(*parser, u"F", u"M1"), u"C");
}

// --- Options of a group --------------------------------------------------

TEST_F(XmlParserTest, OptionsOfTheGroupKeepMissingAttributesAsNull) {
  Parser parser = ConfigParser();
  FeatureOptionEntry** list = nullptr;
  int count = 0;
  ASSERT_TRUE(parser->BFeatureOptionsForModel(u"ManualDuplex", u"QV-P4300 Series", &list, &count));
  ASSERT_EQ(count, 3);
  ASSERT_NE(list[0], nullptr);
  EXPECT_EQ(Str(list[0]->pwszName), u"QVMapManualFeedToTray1");
  EXPECT_EQ(Str(list[0]->pwszDefault), u"TRUE");
  // iOptionCount is the length of both arrays, names and values, which run in parallel.
  ASSERT_EQ(list[0]->iOptionCount, 1);
  EXPECT_EQ(Str(list[0]->ppwszOptionNames[0]), u"QVMapManualFeedToTray1");
  EXPECT_EQ(Str(list[0]->ppwszOptionValues[0]), u"TRUE");

  ASSERT_NE(list[1], nullptr);
  ASSERT_EQ(list[1]->iOptionCount, 3);
  EXPECT_EQ(Str(list[1]->ppwszOptionNames[0]), u"QVManualDuplexPageOrder");
  EXPECT_EQ(Str(list[1]->ppwszOptionValues[0]), u"OddPagesFirst");
  // An option lacking an attribute keeps its place with NULL in one array. Index 1 has a value but
  // no name and index 2 a name but no value, so whoever reads a list has to check both pointers
  // before use.
  EXPECT_EQ(list[1]->ppwszOptionNames[1], nullptr);
  EXPECT_EQ(Str(list[1]->ppwszOptionValues[1]), u"EvenPagesFirst");
  EXPECT_EQ(Str(list[1]->ppwszOptionNames[2]), u"Spare");
  EXPECT_EQ(list[1]->ppwszOptionValues[2], nullptr);

  ASSERT_NE(list[2], nullptr);
  EXPECT_EQ(Str(list[2]->pwszName), u"QVManualDuplexDialogModel");
  // A missing default attribute gives NULL.
  EXPECT_EQ(list[2]->pwszDefault, nullptr);
  EXPECT_EQ(list[2]->iOptionCount, 0);
  EXPECT_EQ(list[2]->ppwszOptionNames, nullptr);
  EXPECT_EQ(list[2]->ppwszOptionValues, nullptr);

  FreeFeatureOptionList(&list, count);
  EXPECT_EQ(list, nullptr);
  // The first call set the list to NULL but could not touch count, which is still 3. The second
  // call must therefore go by the pointer and not by the count.
  FreeFeatureOptionList(&list, count);  // a NULL list does nothing
  FreeFeatureOptionList(nullptr, count);
}

TEST_F(XmlParserTest, DialogItemOptionsComeBackInFileOrder) {
  Parser parser = ConfigParser();
  FeatureOptionEntry** list = nullptr;
  int count = 0;
  ASSERT_TRUE(
      parser->BFeatureOptionsForModel(u"QVManualDuplexDialogItems", u"QV-P6100", &list, &count));
  ASSERT_EQ(count, 1);
  // The attribute is there but empty, which gives an empty string and not NULL.
  EXPECT_EQ(Str(list[0]->pwszDefault), u"");
  ASSERT_EQ(list[0]->iOptionCount, 3);
  const char16_t* names[] = {u"Item_1_FACEDOWN-NOROTATE", u"Item_2_faceup-rotate", u"Item_3"};
  const char16_t* values[] = {u"a_120_b_-40", u"x_0_y_35", u"x_5"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Str(list[0]->ppwszOptionNames[i]), names[i]);
    EXPECT_EQ(Str(list[0]->ppwszOptionValues[i]), values[i]);
  }
  FreeFeatureOptionList(&list, count);
}

TEST_F(XmlParserTest, GroupWithoutFnamesGivesNoOptions) {
  Parser parser = ParserOf(
      Config("<features><feature><name>F</name><prn_grp models='M1'/></feature></features>"));
  FeatureOptionEntry** list = nullptr;
  // An impossible count, so the checks below can tell that a failing call leaves both outputs as
  // they were.
  int count = -1;
  EXPECT_FALSE(parser->BFeatureOptionsForModel(u"F", u"M1", &list, &count));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, -1);
  // Only asking whether the model is in a group.
  EXPECT_TRUE(parser->BFeatureOptionsForModel(u"F", u"M1", nullptr, nullptr));
  // With only one of the two outputs given the call is still a plain membership question. A list
  // built here would have no owner, and the block count in TearDown would show it.
  EXPECT_TRUE(parser->BFeatureOptionsForModel(u"F", u"M1", &list, nullptr));
}

// Runs `query` with the 1st, 2nd, ... allocation failing until it runs
// without reaching the failure; answers how many runs met one.
template <typename Query>
int WithEachAllocationFailing(Query query) {
  // For a query that makes 3 allocations, the rounds 0, 1 and 2 each hit the failure. In round 3
  // the counter ends at 0 and not below, so the loop stops and answers 3. The bound of 1000 keeps
  // a query that hits the failure every time from looping forever.
  for (int failing = 0; failing < 1000; ++failing) {
    SCOPED_TRACE(failing);
    g_allocationsUntilFailure = failing;
    query(/*complete=*/false);
    const bool reached = g_allocationsUntilFailure.load() < 0;
    // Disarms whatever is left of the countdown, so that the complete run below, and the checks
    // after it, meet no failure.
    g_allocationsUntilFailure = -1;
    if (!reached) {
      // Runs once more without a failure, to show that the earlier ones did no lasting damage to
      // the parser and the full answer is still there.
      query(/*complete=*/true);
      return failing;
    }
  }
  ADD_FAILURE() << "the query never ran without a failure";
  return 0;
}

TEST_F(XmlParserTest, RunningOutOfMemoryLeavesAShorterListAndNoLeak) {
  Parser parser = ConfigParser();
  // The query answers FALSE or a list whose missing parts are NULL, and
  // frees all it made either way.
  const int options = WithEachAllocationFailing([&](bool complete) {
    // Both start out empty because the query may answer FALSE and leave them alone; the free at
    // the end then does nothing.
    FeatureOptionEntry** list = nullptr;
    int count = 0;
    const BOOL found =
        parser->BFeatureOptionsForModel(u"ManualDuplex", u"QV-P4200 Series", &list, &count);
    if (found) {
      // The list keeps its three slots even if memory ran out on the way. An entry that could not
      // be made is NULL in its slot, so the others do not move up.
      EXPECT_EQ(count, 3);
      for (int i = 0; i < count; ++i) {
        if (list[i] == nullptr) continue;
        // Copies each string, so a pointer to a block that is already freed has a chance to show
        // under a memory checker. iOptionCount has to be safe to use even when the arrays were
        // only partly filled.
        for (int k = 0; k < list[i]->iOptionCount; ++k) {
          (void)Str(list[i]->ppwszOptionNames[k]);
          (void)Str(list[i]->ppwszOptionValues[k]);
        }
      }
    }
    FreeFeatureOptionList(&list, count);
    if (complete) {
      EXPECT_TRUE(found);
    }
  });
  // Guards against an empty success: if the allocations bypassed the counting hook, no round would
  // meet a failure and the checks above would prove nothing.
  EXPECT_GT(options, 10);

  const int caseData = WithEachAllocationFailing([&](bool complete) {
    WCHAR* text = nullptr;
    const BOOL found = parser->GetFeatureCaseData(u"QV_Emulate_Margins", u"Paper_Dimensions",
                                                  u"8.50x11.00", &text);
    if (found) {
      // Case data comes whole or not at all. A shortened text must not be passed off as found.
      EXPECT_EQ(Str(text), u"200_100_150_250");
    }
    FreeAndNull(&text);
    if (complete) {
      EXPECT_TRUE(found);
    }
  });
  EXPECT_GE(caseData, 1);
}

// --- Switch and case data ------------------------------------------------

struct CaseDataCase {
  const char16_t* feature;
  const char16_t* switchName;
  const char16_t* caseName;
  const char16_t* data;
};

TEST_F(XmlParserTest, CaseDataOfDirectChildrenByName) {
  Parser parser = ConfigParser();
  ASSERT_TRUE(parser->IsLoaded());
  // The lookup goes down three levels: feature, switch and case, with names compared regardless of
  // case. Only when no case of the chosen switch has the name does its case_default answer, so an
  // unknown switch or feature gives nothing even though defaults exist elsewhere. "8.50x11.00" as
  // a switch name is the name of a case and must not be taken for a switch.
  const CaseDataCase cases[] = {
      {u"QV_Emulate_Margins", u"Paper_Dimensions", u"8.50x11.00", u"200_100_150_250"},
      {u"qv_emulate_margins", u"PAPER_DIMENSIONS", u"8.50X11.00", u"200_100_150_250"},
      // Texts are trimmed, inner blanks stay.
      {u"QV_Emulate_Margins", u"Paper_Dimensions", u"8.27x11.69", u"190 110 140 260"},
      // Values are not judged here.
      {u"QV_Emulate_Margins", u"Paper_Dimensions", u"8.50x14.00", u"200_-5_x_250"},
      // A matching case with empty data does not fall back to the default.
      {u"QV_Emulate_Margins", u"Paper_Dimensions", u"5.83x8.27", u"<none>"},
      // No such case: the first case_default.
      {u"QV_Emulate_Margins", u"Paper_Dimensions", u"11.69x16.54", u"100_100_100_100"},
      {u"QV_Emulate_Margins", u"Paper_Dimensions", u"", u"100_100_100_100"},
      // The case of another switch that bears this switch's name is not it.
      {u"QV_Emulate_Margins", u"Tray_Offsets", u"Paper_Dimensions", u"1_2_3_4"},
      {u"QV_Emulate_Margins", u"Tray_Offsets", u"8.50x11.00", u"<none>"},
      {u"QV_Emulate_Margins", u"No_Default", u"8.50x11.00", u"50_50_50_50"},
      {u"QV_Emulate_Margins", u"No_Default", u"8.27x11.69", u"<none>"},
      {u"QV_Emulate_Margins", u"8.50x11.00", u"8.50x11.00", u"<none>"},
      {u"QV_Emulate_Margins", u"Unknown", u"8.50x11.00", u"<none>"},
      {u"ManualDuplex", u"Paper_Dimensions", u"8.50x11.00", u"<none>"},
      {u"Unknown", u"Paper_Dimensions", u"8.50x11.00", u"<none>"},
      {nullptr, u"Paper_Dimensions", u"8.50x11.00", u"<none>"},
  };
  for (const CaseDataCase& c : cases) {
    SCOPED_TRACE(wstr::ToAscii(c.feature) + " / " + wstr::ToAscii(c.switchName) + " / " +
                 wstr::ToAscii(c.caseName));
    EXPECT_EQ(CaseData(*parser, c.feature, c.switchName, c.caseName), c.data);
  }
}

TEST_F(XmlParserTest, NamesNestedDeeperDoNotMatch) {
  // A `name` inside a case's other children names neither a switch nor a
  // case.
  Parser parser = ParserOf(
      Config("<features><feature><name>F</name>"
             "<switch><name>S1</name><case><name>C1</name><data>s1c1</data>"
             "<extra><name>C2</name></extra></case>"
             "<case_default><data>s1default</data></case_default></switch>"
             "<switch><name>S2</name><case><name>C2</name><data>s2c2</data></case></switch>"
             "<group><switch><name>S3</name><case_default><data>nested</data></case_default>"
             "</switch></group>"
             "</feature></features>"));
  ASSERT_TRUE(parser->IsLoaded());
  // C2 stands inside S1 only as the name of an extra element within case C1. It is no case of S1,
  // so the default answers.
  EXPECT_EQ(CaseData(*parser, u"F", u"S1", u"C2"), u"s1default");
  EXPECT_EQ(CaseData(*parser, u"F", u"S2", u"C2"), u"s2c2");
  // S3 has a default that would answer, but it lies in a group element and is not a direct child
  // of the feature.
  EXPECT_EQ(CaseData(*parser, u"F", u"S3", u"C2"), u"<none>");
}

TEST_F(XmlParserTest, CaseDataNeedsAnOutputAndLeavesItAloneOnFailure) {
  Parser parser = ConfigParser();
  EXPECT_FALSE(parser->GetFeatureCaseData(u"QV_Emulate_Margins", u"Paper_Dimensions", u"8.50x11.00",
                                          nullptr));
  WCHAR kept[] = u"kept";
  // The pointer starts at a local array, so an output that was cleared or replaced on failure
  // would be noticed. It must not be freed here, since it is no allocated block.
  WCHAR* text = kept;
  EXPECT_FALSE(parser->GetFeatureCaseData(u"QV_Emulate_Margins", u"No_Default", u"A4", &text));
  EXPECT_EQ(text, kept);
}

// --- Command-callback list -----------------------------------------------

struct CommandCase {
  const char16_t* id;
  const char16_t* selector;
  int capacity;
  const char16_t* command;
};

TEST_F(XmlParserTest, StoredCommandsByIdAndSelector) {
  Parser parser = ConfigParser();
  ASSERT_TRUE(parser->IsLoaded());
  // An id is looked up first, then the Select_Command with the wanted path. The capacity counts
  // the terminator: at 6 the five characters of "@PJL with its leading quote fit exactly, at 2 one
  // character is left. At 1 only the terminator would fit, and an empty text counts as not found.
  // Texts that are no id of the list, such as "x", "-51" or an empty one, have to find nothing as
  // well.
  const CommandCase cases[] = {
      {u"51", u"PDL", 512, u"\"@PJL ENTER LANGUAGE = PCLXL"},
      {u"51", u"pdl", 512, u"\"@PJL ENTER LANGUAGE = PCLXL"},
      {u"60", u"PDL", 512, u"<1B45 %sTextXRes"},
      {u"60", u"PJL", 512, u"\"@PJL SET RESOLUTION"},
      // The first Select_Command of the selector decides, even when empty.
      {u"72", u"PDL", 512, u"<none>"},
      // A Select_Command without a path is passed over.
      {u"90", u"PDL", 512, u"=Res"},
      {u"101", u"PDL", 512, u"\"@PJL SET DUPLEX = ON"},
      {u"101", u"PJL", 512, u"<none>"},
      {u"1", u"PDL", 512, u"<none>"},
      {u"55", u"PDL", 512, u"<none>"},
      {u"200", u"PDL", 512, u"<none>"},
      {u"-51", u"PDL", 512, u"<none>"},
      {u"", u"PDL", 512, u"<none>"},
      {u"x", u"PDL", 512, u"<none>"},
      // Texts are cut to the capacity, the terminator within it.
      {u"51", u"PDL", 6, u"\"@PJL"},
      {u"51", u"PDL", 2, u"\""},
      {u"51", u"PDL", 1, u"<none>"},
      {u"51", u"PDL", 0, u"<none>"},
      {u"51", nullptr, 512, u"<none>"},
      {nullptr, u"PDL", 512, u"<none>"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(wstr::ToAscii(c.id) + " / " + wstr::ToAscii(c.selector) + " / " +
                 std::to_string(c.capacity));
    EXPECT_EQ(Command(*parser, c.id, c.selector, c.capacity), c.command);
  }
  EXPECT_FALSE(parser->GetStoredCommand(u"51", u"PDL", nullptr, 512));
}

TEST_F(XmlParserTest, EveryCallbackOfALongSortedListIsFound) {
  std::string callbacks = "<Command_Callback>";
  // Gives the 100 odd ids from 3 to 201 in rising order, which the search depends on.
  for (int id = 3; id <= 201; id += 2) {
    callbacks += "<Callback><Value>" + std::to_string(id) +
                 "</Value><Select_Command path='PDL'>\"c" + std::to_string(id) +
                 "</Select_Command></Callback>";
  }
  Parser parser = ParserOf(Config(callbacks + "</Command_Callback>"));
  ASSERT_TRUE(parser->IsLoaded());
  // Besides the ids in the list this asks for the even ones in each gap and for values below the
  // first and above the last. A halving search tends to go wrong at just these borders, by missing
  // an end or by not stopping.
  for (int id = 0; id <= 204; ++id) {
    SCOPED_TRACE(id);
    const std::u16string text = paths::Utf16(std::to_string(id));
    const bool present = id >= 3 && id <= 201 && id % 2 == 1;
    EXPECT_EQ(Command(*parser, text.c_str(), u"PDL"),
              present ? paths::Utf16("\"c" + std::to_string(id)) : u"<none>");
  }
}

TEST_F(XmlParserTest, UnsortedOrValuelessCallbacksAreSearchedWithoutHarm) {
  auto callback = [](const std::string& value, const std::string& text) {
    return "<Callback>" + (value.empty() ? "" : "<Value>" + value + "</Value>") +
           "<Select_Command path='PDL'>" + text + "</Select_Command></Callback>";
  };
  Parser unsorted =
      ParserOf(Config("<Command_Callback>" + callback("90", "a") + callback("51", "b") +
                      callback("60", "c") + "</Command_Callback>"));
  EXPECT_EQ(Command(*unsorted, u"51", u"PDL"), u"b");  // the middle one is looked at first
  // The search halves a list it takes to be sorted. With 90, 51, 60 it looks at 51 first, goes on
  // to the right because 90 is larger, finds only 60 there and gives up. The callback exists but
  // is out of reach, and the search still ends.
  EXPECT_EQ(Command(*unsorted, u"90", u"PDL"), u"<none>");
  unsorted.reset();

  Parser valueless =
      ParserOf(Config("<Command_Callback>" + callback("51", "a") + callback("", "b") +
                      callback("90", "c") + "</Command_Callback>"));
  // The middle callback has no Value. The search must step over it to the right and still arrive
  // at 90.
  EXPECT_EQ(Command(*valueless, u"90", u"PDL"), u"c");
  // A callback without a Value must not pass for one with the id 0, nor answer to an empty id.
  EXPECT_EQ(Command(*valueless, u"0", u"PDL"), u"<none>");
  EXPECT_EQ(Command(*valueless, u"", u"PDL"), u"<none>");
}

TEST_F(XmlParserTest, LongCommandIsCutToTheCallersBuffer) {
  const std::string text(600, 'C');
  Parser parser =
      ParserOf(Config("<Command_Callback><Callback><Value>51</Value>"
                      "<Select_Command path='PDL'>" +
                      text + "</Select_Command></Callback></Command_Callback>"));
  // 512 units hold 511 characters and the terminator, so 89 of the 600 are dropped. The call still
  // succeeds, and the caller gets no sign of the cut.
  EXPECT_EQ(Command(*parser, u"51", u"PDL", 512), std::u16string(511, u'C'));
}

// --- Command store -------------------------------------------------------

TEST_F(XmlParserTest, OptionValuesOfTheFirstCommand) {
  Parser parser = ConfigParser();
  ASSERT_TRUE(parser->IsLoaded());
  // Keys are compared regardless of case. An option that is present but has no text gives the same
  // answer as a missing key, so callers cannot tell the two apart.
  const struct {
    const char16_t* key;
    const char16_t* value;
  } cases[] = {
      {u"Res", u"%sTextXRes"}, {u"RES", u"%sTextXRes"},  // the first option of the key wins
      {u"Empty", u"<none>"},   {u"Later", u"<none>"},    // only the first Command is read
      {u"Missing", u"<none>"}, {u"", u"<none>"},        {nullptr, u"<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wstr::ToAscii(c.key));
    EXPECT_EQ(Option(*parser, c.key), c.value);
  }
  // The key exists, so FALSE comes from the missing output alone.
  EXPECT_FALSE(parser->GetOptionValue(u"Res", nullptr));
}

TEST_F(XmlParserTest, OptionWithoutValueAttributeIsSkipped) {
  // The second option has a text but no key. It must be found neither by that text in another case
  // nor by an empty key.
  Parser parser =
      ParserOf(Config("<Command_Store><Command><option value='A'>a</option><option>b</option>"
                      "</Command></Command_Store>"));
  EXPECT_EQ(Option(*parser, u"A"), u"a");
  EXPECT_EQ(Option(*parser, u"B"), u"<none>");
  EXPECT_EQ(Option(*parser, u""), u"<none>");
}

TEST_F(XmlParserTest, LongOptionValueIsCutTo255Characters) {
  const std::string text(300, 'v');
  Parser parser = ParserOf(Config("<Command_Store><Command><option value='Long'>" + text +
                                  "</option></Command></Command_Store>"));
  // Longer texts are cut and not refused: 45 of the 300 characters are lost. Option also checks
  // its mark behind the buffer, so this is the case in which an overrun would be caught.
  EXPECT_EQ(Option(*parser, u"Long"), std::u16string(255, u'v'));
}

}  // namespace
