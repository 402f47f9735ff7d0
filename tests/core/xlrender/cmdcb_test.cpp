// The GPD command callback against the stand-in Unidrv: every callback id
// with its exact spool bytes, the page attributes and their state, the
// colour options, the command texts of the XML fixture
// tests/data/cmdcb/commands.xml, and the whole job header read back with
// the PCL XL reader.
#include "core/xlrender/cmdcb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/common/cqvcommon.h"
#include "core/devmode/privatedevmode.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/devicestatus/devicestatus_testing.h"
#include "platform/loader/loader_testing.h"
#include "platform/registry/registry_testing.h"
#include "platform/registry/typedvalue.h"
#include "platform/rpc/rpc_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/version/version_testing.h"
#include "platform/xml/xml_testing.h"
#include "shared/systemenvironment_testing.h"
#include "shared/trace/profilerclient_testing.h"
#include "tests/core/xlrender/pjlscene.h"
#include "tests/support/pclxlreader.h"
#include "tests/support/profilerscene.h"
#include "tests/support/standinpath.h"

namespace {

constexpr char16_t kDriver[] = u"QV Universal PCL XL";
constexpr char16_t kFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
constexpr char16_t kPort[] = u"IP_10.1.2.3";
// The option QVXMLFileUsed gives this file by its bare name, so the last part of the path must
// stay equal to the keyword "QVCMDCB.XML" that the tests set.
const std::u16string kXmlPath = std::u16string(kFolder) + u"\\QVCMDCB.XML";
const std::u16string kPluginPath = std::u16string(kFolder) + u"\\QVK6R507.DLL";
const std::u16string kUnidrvPath = std::u16string(kFolder) + u"\\UNIDRV.DLL";

// The digits 2;1 are what a printer with no usable PCL XL version value and no colour model gets;
// StreamClassFromTheDevicesPCLXLVersion covers the other combinations.
constexpr char kStreamHeader21[] = ") QV-PCL XL;2;1;Comment QVK6R507 render plug-in\n";
// BeginSession of 600 units per inch, Measure inch, ErrorReport 3, then
// OpenDataSource of the default source, binary low byte first.
std::string Bytes(std::initializer_list<int> bytes) {
  // Appending one char at a time keeps zero bytes inside the string, where building it from a char
  // pointer would stop at the first one. The cast lets callers write values above 0x7F, such as
  // 0xD1, without a narrowing error.
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// D1 tags a pair of uint16 values, and 58 02 is 0x0258 = 600, given once for x and once for y. F8
// introduces an attribute id after its value; 41 and 48 are the two operators. The tag and pair
// fill the first five bytes, which the resolution test cuts off with substr(5) to put in other
// units.
const std::string kSession600 =
    Bytes({0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0xC0, 0x00, 0xF8, 0x86, 0xC0, 0x03,
           0xF8, 0x8F, 0x41, 0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48});

// Expected and spooled bytes are compared as hex text, so a mismatch prints readable values
// instead of control characters.
std::string Hex(const std::string& bytes) {
  return pclxl::Hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

version_testing::VersionResource FileVersion(WORD major, WORD minor, WORD build, WORD revision) {
  version_testing::VersionResource resource;
  resource.fileVersion[0] = major;
  resource.fileVersion[1] = minor;
  resource.fileVersion[2] = build;
  resource.fileVersion[3] = revision;
  return resource;
}

// Adds a driver, a printer and a job to the PJL scene and runs the callback on them. The using
// lines make members of the base public because the setup functions of the tables are plain
// functions outside the class and reach the scene through a reference.
class CallbackScene : public pjlscene::PJLScene {
 public:
  using PJLScene::AddJob;
  using PJLScene::block;
  using PJLScene::DefaultJob;
  using PJLScene::helper_;
  using PJLScene::SetGuid;
  using PJLScene::settings;
  // Zeroed by the braces, so a field that neither SetUp nor a test fills reads as 0. The device
  // object points at this member, and a change made here is seen by the next Run without further
  // steps.
  DEVMODEW devmode_{};

  void SetUp() override {
    PJLScene::SetUp();
    // The latch outlives a single callback and a single fixture, so it is cleared on both sides of
    // a test; otherwise a decision taken in one test would steer the orientation in the next.
    cmdcb_testing::ResetStitchingLatch();
    xml_testing::RegisterDocumentClasses();
    root_.PlaceFile(std::string(QV_TEST_DATA_DIR) + "/cmdcb/commands.xml", kXmlPath);
    spooler_testing::DriverDef driver;
    driver.name = kDriver;
    driver.driverPath = kUnidrvPath;
    // Both files are listed as dependent files of the driver as well as placed or versioned under
    // the driver folder. The serial number tests rely on this list holding no status library.
    driver.dependentFiles = {kPluginPath, kXmlPath};
    spooler_testing::AddDriver(driver);
    spooler_testing::PrinterDef p;
    p.name = pjlscene::kPrinter;
    p.port = kPort;
    p.driver = kDriver;
    // Names and ids pair up by position: 1 is Plain, 2 a blank name, 260 Glossy and 261 a name
    // that starts with a non-ASCII letter. The media type rows use 2 for a name that yields no
    // output, 7 for an id that is not in the list, and 261 to show the UTF-8 length: five
    // characters, six bytes.
    p.caps.mediaTypeNames = {u"Plain", u" ", u"Glossy", u"\u00C9pais"};
    p.caps.mediaTypes = {1, 2, 260, 261};
    spooler_testing::AddPrinter(p);
    AddJob(DefaultJob());

    block().pQVCommon = &common_;
    block().dwPageCount = 1;
    // One page a sheet is the neutral layout; code 2 changes the results for orientation and
    // content orientation, so tests that use it set it themselves.
    settings().SetDword(kPdmPagesPerSheetCode, 1);
    devmode_.dmSize = sizeof devmode_;
    devmode_.dmOrientation = DMORIENT_PORTRAIT;
    devmode_.dmDuplex = DMDUP_SIMPLEX;
    // DEVMODE counts in tenths of a millimetre, so this is 210 mm.
    devmode_.dmPaperWidth = 2100;
    devobj_.pPublicDM = &devmode_;
    // The command text for id 51 in the XML fixture takes its number from this variable, which
    // gives X600.
    helper_.SetStandardVariable(SVI_TEXTXRES, 600);
  }
  // Takes the services object out of the block before the base scene is torn down, so no pointer
  // to it is left there.
  void TearDown() override {
    block().pQVCommon = nullptr;
    cmdcb_testing::ResetStitchingLatch();
    PJLScene::TearDown();
  }

  // Clears the sink first, so the result holds the bytes of this one call. It also checks S_OK for
  // every id, which means that an id with nothing to write, or one called without a valid block,
  // still has to report success. A test that needs the output of several calls joined must call
  // OEMCommandCallback itself.
  std::string Run(DWORD id) {
    sink_.Clear();
    EXPECT_EQ(OEMCommandCallback(&devobj_, id, 0, nullptr), S_OK);
    return Spooled();
  }
  static void SetData(const std::u16string& name, const TypedValue& value) {
    spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData", name, value);
  }
  // The printer's model takes the colour options of the XML fixture.
  void UseColourModel() {
    helper_.SetOption("QVXMLFileUsed", "QVCMDCB.XML");
    // The model is stored under a value whose name is the port name, so it has to match the port
    // given to the printer in SetUp. Without this value the colour ids write nothing, as the row
    // ColourOptionOfAModelWithout shows.
    SetData(kPort, typedvalue::Text(u"QV Colour 500"));
  }
  // Everything the comment lines draw on.
  void GiveCommentFacts() {
    registry_testing::SetValue(HKEY_LOCAL_MACHINE,
                               u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName",
                               typedvalue::Text(u"Windows 10 Pro"));
    // ASSERT_TRUE leaves this helper only, not the SetUp that calls it, so a failure here is
    // reported but the test body still starts. The four numbers come back in the comment line as
    // 4.2.10.7.
    ASSERT_TRUE(version_testing::SetVersionResource(kPluginPath, FileVersion(4, 2, 10, 7)));
    ASSERT_TRUE(version_testing::SetVersionResource(kUnidrvPath, FileVersion(6, 1, 7600, 16385)));
  }
  // Keeps the borders between the single spool writes, which the joined string from Run loses.
  const std::vector<std::vector<std::uint8_t>> Writes() const { return sink_.Writes(); }
};

using CommandCallbackTest = CallbackScene;

// --- Every id of the table --------------------------------------------------

struct IdCase {
  // Becomes the suffix of the test name, so it must be unique in the table and made of letters,
  // digits or underscores.
  const char* name;
  DWORD id;
  // A plain function pointer: the lambdas in the table cannot capture and must do all their work
  // through the scene they are given.
  void (*setup)(CallbackScene&);
  // A std::string and not a char pointer, because many expected outputs contain zero bytes.
  std::string bytes;
};

// Fills the setup column of rows that test the untouched scene; WritesItsBytes calls the pointer
// without checking it for null.
void Nothing(CallbackScene&) {}

const std::vector<IdCase>& IdCases() {
  // Built once at the first call and kept for the whole run, so the returned reference stays
  // valid. Most ids with a condition have a second row where the condition is missing and the
  // output is empty, which shows that the setup, and not the id alone, causes the bytes.
  static const std::vector<IdCase> cases = {
      {"Orientation", 2, Nothing, Bytes({0xC0, 0x00, 0xF8, 0x28})},
      {"BornOnDate", 3, [](CallbackScene& s) { s.helper_.SetOption("QVBornOnDate", "qvbod"); },
       "@PJL DMINFO ASCIIHEX=\"0400040101020D10100115"
       "3230323430373033323334353330\"\n"},
      {"BornOnDateOff", 3, Nothing, ""},
      {"JobStorage", 4, [](CallbackScene& s) { s.settings().SetDword(kPdmJobStorageInstalled, 1); },
       "@PJL SET HOLD=OFF\n"},
      {"JobStorageNotInstalled", 4, Nothing, ""},
      {"JobName", 5,
       [](CallbackScene& s) {
         // This option opens the way for both lines of id 5; the row after it leaves the option
         // out and expects no user name line either.
         s.helper_.SetOption("QVJobByJobOverride", "JBJO");
         // JOBNAME is taken from the block here, whereas the comment lines of id 1 take the
         // document name from the spooler's job.
         wstr::Copy(s.block().wszDocName, kDocNameUnits, u"Report");
       },
       "@PJL SET USERNAME=\"alice\"\n@PJL SET JOBNAME=\"Report\"\n"},
      {"JobNameWithoutOverride", 5, Nothing, ""},
      {"Seven", 7, Nothing, ""},
      {"ManualDuplex", 8, [](CallbackScene& s) { s.settings().SetDword(kPdmManualDuplex, 1); },
       "@PJL SET MANUALDUPLEX=ON\n"},
      {"ManualDuplexOfTheBlock", 8, [](CallbackScene& s) { s.block().bManualDuplexOn = TRUE; },
       "@PJL SET MANUALDUPLEX=ON\n"},
      {"NoManualDuplex", 8, Nothing, ""},
      {"Usage", 10,
       [](CallbackScene& s) {
         s.helper_.SetOption("QVSendPJLUsageCmd", "QVUSAGE");
         s.settings().SetAnsiText(kPdmAppName, "appbl2l.exe");
       },
       "@PJL USAGE = QVUSAGE,b135,4051,08,,02,01\r\n"},
      {"UsageWithoutOption", 10, Nothing, ""},
      {"MediaType", 11, [](CallbackScene& s) { s.devmode_.dmMediaType = 260; },
       Bytes({0xC8, 0xC1, 0x06, 0x00}) + "Glossy" + Bytes({0xF8, 0x27})},
      {"MediaTypeInUtf8", 11, [](CallbackScene& s) { s.devmode_.dmMediaType = 261; },
       Bytes({0xC8, 0xC1, 0x06, 0x00, 0xC3, 0x89}) + "pais" + Bytes({0xF8, 0x27})},
      {"MediaTypeOfABlankName", 11, [](CallbackScene& s) { s.devmode_.dmMediaType = 2; }, ""},
      {"MediaTypeNotListed", 11, [](CallbackScene& s) { s.devmode_.dmMediaType = 7; }, ""},
      {"GreyOutput", 12, [](CallbackScene& s) { s.settings().SetDword(kPdmGreyOutput, 1); },
       "@PJL SET PLANESINUSE=1\n@PJL SET GRAYSCALE=COMPOSITE\n"},
      {"ColourOutput", 12, Nothing, ""},
      {"ContentOrientation", 13, Nothing, "@PJL SET CONTENTORIENTATION=PORTRAIT\n"},
      {"MultiPage", 14,
       [](CallbackScene& s) {
         // The row MultiPageWithoutSpeedMech leaves both flags clear, so the table tests them as a
         // pair and does not tell which one alone would hold the line back.
         s.block().bSpeedMechPresent = TRUE;
         s.block().bSimplexWithoutManualDuplex = TRUE;
       },
       "@PJL SET MULTIPAGE=FALSE\n"},
      {"MultiPageWithoutSpeedMech", 14, Nothing, ""},
      {"MediaWidthSensor", 16,
       [](CallbackScene& s) {
         s.helper_.SetOption("QVMediaWidthSensor", "true");
         // 216 mm, against the 210 mm from SetUp.
         s.devmode_.dmPaperWidth = 2160;
       },
       "@PJL MEDIAWIDTHSENSOR=ON\n"},
      {"Duplex", 20, Nothing, Bytes({0xC0, 0x00, 0xF8, 0x34})},
      {"ImageShift", 23,
       [](CallbackScene& s) {
         s.settings().SetDword(kPdmFrontShiftOn, 1);
         // The line shows the setting a thousandfold: 2 becomes 2000. The back side is not
         // switched on and therefore gets a plain OFF line without a distance.
         s.settings().SetLong(kPdmFrontHorizontalShift, 2);
       },
       "@PJL SET IMAGESHIFTFRONT = ON\n@PJL SET IMAGESHIFTFRONTX= 2000\n"
       "@PJL SET IMAGESHIFTBACK = OFF\n@PJL SET IMAGESHIFTREDUCETOFIT=OFF\n"},
      {"ProcessingAdjustment", 27,
       [](CallbackScene& s) {
         s.settings().SetDword(kPdmAdjustmentUnit, 1);
         // The values are scaled by 250 and written with their sign: 0.5 gives +125 and -0.2 gives
         // -50. The plus sign of a positive value is part of the expected text.
         s.settings().SetFloat(kPdmAdjustmentValue1, 0.5f);
         s.settings().SetFloat(kPdmAdjustmentValue2, -0.2f);
       },
       "@PJL SET PROCESSINGADJUSTMENT=\"FLD01:+125\"\n"
       "@PJL SET PROCESSINGADJUSTMENT=\"FLD02:-50\"\n"},
      {"SeparatorPageOn", 32,
       [](CallbackScene& s) {
         // Spool mode 3 is what makes id 32 speak at all. Within it a missing separator page is
         // reported as OFF, while mode 2 gives no line.
         s.settings().SetDword(kPdmSpoolMode, 3);
         s.settings().SetDword(kPdmSeparatorPage, 1);
       },
       "@PJL SET SEPARATORPAGE=ON\n"},
      {"SeparatorPageOff", 32, [](CallbackScene& s) { s.settings().SetDword(kPdmSpoolMode, 3); },
       "@PJL SET SEPARATORPAGE=OFF\n"},
      {"SeparatorPageOutsideSpoolModeThree", 32,
       [](CallbackScene& s) { s.settings().SetDword(kPdmSpoolMode, 2); }, ""},
      {"ColourOption", 42,
       [](CallbackScene& s) {
         s.UseColourModel();
         // Lower case on purpose: the keyword is matched without regard to case and gives the
         // value 2, the same as "Vivid" for the other RGB options.
         s.helper_.SetOption("QVHuewise_ColorOptions_RGBColor", "vivid");
       },
       Bytes({0xC0, 0x02, 0xF8, 0x1D, 0x58})},
      {"ColourOptionOfAModelWithout", 42,
       [](CallbackScene& s) { s.helper_.SetOption("QVHuewise_ColorOptions_RGBColor", "Vivid"); },
       ""},
      {"XmlCommandSix", 6,
       [](CallbackScene& s) { s.helper_.SetOption("QVXMLFileUsed", "QVCMDCB.XML"); },
       "\x1B"
       "Esix"},
      {"XmlCommandWithAStandardVariable", 51,
       [](CallbackScene& s) { s.helper_.SetOption("QVXMLFileUsed", "QVCMDCB.XML"); }, "X600"},
      {"XmlCommandDollarBecomesNul", 99,
       [](CallbackScene& s) { s.helper_.SetOption("QVXMLFileUsed", "QVCMDCB.XML"); },
       Bytes({0x41, 0x00, 0x42})},
      {"XmlIdWithoutCommand", 77,
       [](CallbackScene& s) { s.helper_.SetOption("QVXMLFileUsed", "QVCMDCB.XML"); }, ""},
      {"XmlCommandWithoutFile", 6, Nothing, ""},
  };
  return cases;
}

class CallbackIdTest : public CallbackScene, public ::testing::WithParamInterface<IdCase> {};

// The setup runs before the call, on the scene that SetUp has just built, so rows do not influence
// each other and may be reordered.
TEST_P(CallbackIdTest, WritesItsBytes) {
  const IdCase& c = GetParam();
  c.setup(*this);
  EXPECT_EQ(Hex(Run(c.id)), Hex(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Ids, CallbackIdTest, ::testing::ValuesIn(IdCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the ids without a built-in writer take a command of the store, even
// when the store holds one for every id.
TEST_F(CommandCallbackTest, OnlyIdsWithoutAWriterAskTheStore) {
  helper_.SetOption("QVXMLFileUsed", "QVCMDCB.XML");
  // The fixture file holds a text of the form C<id>; for these ids, for example C9; for id 9, so
  // the output names the command that was looked up.
  const DWORD storeIds[] = {9,  15, 17, 18, 19, 21, 22, 24, 25, 26,
                            28, 29, 30, 31, 39, 40, 41, 59, 60};
  for (DWORD id : storeIds) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Run(id), "C" + std::to_string(id) + ";");
  }
  for (DWORD id = 1; id <= 58; ++id) {
    // Ids 6 and 51 also come from the store, but with texts of their own that the table above
    // checks. What remains in the loop has a built-in writer.
    if (id == 6 || id == 51 ||
        std::find(std::begin(storeIds), std::end(storeIds), id) != std::end(storeIds))
      continue;
    SCOPED_TRACE(id);
    // Looks for the store's text anywhere in the output instead of expecting an empty string,
    // since several of these ids write their own bytes even in the plain scene.
    EXPECT_EQ(Run(id).find("C" + std::to_string(id) + ";"), std::string::npos);
  }
}

TEST_F(CommandCallbackTest, UserPJLInsertionOfIdThirtyThree) {
  const std::u16string file = u"C:\\Users\\alice\\insert.pjl";
  std::filesystem::create_directories(root_.Host(u"C:\\Users\\alice"));
  // The explicit length 21 counts 19 characters of the line with its newline, then a zero byte and
  // an escape. Without it the string would end at the zero, and the test would no longer show that
  // the file is copied as binary.
  root_.WriteFile(file, std::string("@PJL SET FINISH=ON\n\0\x1B", 21));
  // The registry path below contains the same GUID, so the insertion can be found only when the
  // scene carries it.
  SetGuid();
  registry_testing::SetValue(
      HKEY_CURRENT_USER,
      std::u16string(u"Software\\Quorvel-Tandris\\") + pjlscene::kGuid + u"\\BCM\\Finishing",
      u"PJLLocation", typedvalue::Text(file));
  EXPECT_EQ(Run(33), "") << "the settings name no insertion";
  // This name selects the last part of the registry key, and the value PJLLocation under that key
  // then gives the file.
  settings().SetText(kPdmPJLInsertionName, u"Finishing");
  EXPECT_EQ(Hex(Run(33)), Hex(std::string("@PJL SET FINISH=ON\n\0\x1B", 21)));
  block().pQVCommon = nullptr;
  EXPECT_EQ(Run(33), "") << "no services object";
}

// Switches on the options and settings first, so that silence is due to the null services object.
// With the object present, ids such as 4, 8, 12, 32 and 99 would write with exactly these
// settings.
TEST_F(CommandCallbackTest, IdsThatNeedTheServicesObjectWriteNothingWithoutIt) {
  block().pQVCommon = nullptr;
  helper_.SetOption("QVBornOnDate", "QVBOD");
  helper_.SetOption("QVJobByJobOverride", "JBJO");
  helper_.SetOption("QVSendPJLUsageCmd", "QVUSAGE");
  helper_.SetOption("QVMediaWidthSensor", "true");
  helper_.SetOption("QVXMLFileUsed", "QVCMDCB.XML");
  settings().SetDword(kPdmJobStorageInstalled, 1);
  settings().SetDword(kPdmManualDuplex, 1);
  settings().SetDword(kPdmGreyOutput, 1);
  settings().SetDword(kPdmSpoolMode, 3);
  block().bSpeedMechPresent = TRUE;
  block().bSimplexWithoutManualDuplex = TRUE;
  for (DWORD id : {3u, 4u, 5u, 6u, 8u, 10u, 12u, 14u, 16u, 23u, 27u, 32u, 42u, 99u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Run(id), "");
  }
}

// In spool mode 3 the fixture's own port gives SEPARATORPAGE=OFF, so the empty result here comes
// from the port name FILE: alone.
TEST_F(CommandCallbackTest, SeparatorPageNotForAFilePort) {
  settings().SetDword(kPdmSpoolMode, 3);
  spooler_testing::PrinterDef p;
  p.name = pjlscene::kPrinter;
  p.port = u"FILE:";
  p.driver = kDriver;
  spooler_testing::AddPrinter(p);
  EXPECT_EQ(Run(32), "");
}

// --- Resolution lines, stream header and session ----------------------------

struct ResolutionCase {
  // One row for each id that starts the PCL XL stream. The PJL lines and the units in the session
  // must state the same resolution, which is why both are in the row.
  DWORD id;
  const char* lines;
  std::string units;  // the uint16 pair's four bytes
};

TEST_F(CommandCallbackTest, ResolutionIdsWriteLinesHeaderAndSession) {
  // 300 is 0x012C and 1200 is 0x04B0, low byte first, each written twice for x and y.
  const std::string u300 = Bytes({0x2C, 0x01, 0x2C, 0x01});
  const std::string u600 = Bytes({0x58, 0x02, 0x58, 0x02});
  const std::string u1200 = Bytes({0xB0, 0x04, 0xB0, 0x04});
  // Ids 54 and 55 give no BITSPERPIXEL line and have equal output; the other rows differ in
  // resolution or depth.
  const ResolutionCase cases[] = {
      {34, "@PJL SET RESOLUTION=300\n@PJL SET BITSPERPIXEL=1\n", u300},
      {35, "@PJL SET RESOLUTION=600\n@PJL SET BITSPERPIXEL=8\n", u600},
      {36, "@PJL SET RESOLUTION=1200\n@PJL SET BITSPERPIXEL=1\n", u1200},
      {37, "@PJL SET RESOLUTION=600\n@PJL SET BITSPERPIXEL=2\n", u600},
      {38, "@PJL SET RESOLUTION=600\n@PJL SET BITSPERPIXEL=1\n", u600},
      {52, "@PJL SET RESOLUTION=600\n@PJL SET BITSPERPIXEL=4\n", u600},
      {53, "@PJL SET RESOLUTION=1200\n@PJL SET BITSPERPIXEL=8\n", u1200},
      {54, "@PJL SET RESOLUTION=1200\n", u1200},
      {55, "@PJL SET RESOLUTION=1200\n", u1200},
  };
  for (const ResolutionCase& c : cases) {
    SCOPED_TRACE(c.id);
    // Swaps the first five bytes, the tag and its pair, and keeps the rest, since ErrorReport,
    // Measure and the data source do not depend on the resolution.
    const std::string session = "\xD1" + c.units + kSession600.substr(5);
    EXPECT_EQ(Hex(Run(c.id)), Hex(std::string(c.lines) + "@PJL ENTER LANGUAGE=PCLXL\n" +
                                  kStreamHeader21 + session));
  }
}

// The total is compared first, then the borders. The first write holds the PJL lines together with
// the stream header, the second the 16 bytes up to BeginSession, the third the nine bytes of
// OpenDataSource.
TEST_F(CommandCallbackTest, SessionStartComesInThreeSpoolWrites) {
  EXPECT_EQ(Run(35), std::string("@PJL SET RESOLUTION=600\n@PJL SET BITSPERPIXEL=8\n"
                                 "@PJL ENTER LANGUAGE=PCLXL\n") +
                         kStreamHeader21 + kSession600);
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(pclxl::Hex(writes[1]), "D1 58 02 58 02 F8 89 C0 00 F8 86 C0 03 F8 8F 41");
  EXPECT_EQ(pclxl::Hex(writes[2]), "C0 00 F8 88 C0 01 F8 82 48");
}

// The rows build on one another, because neither the printer value nor the colour model is taken
// back. The row with no value must therefore stay first and the colour row last. The number counts
// only after the word Version: "3.0" alone falls back to 2;1. A colour model raises the class to
// 3;0 even where the device says 2.0.
TEST_F(CommandCallbackTest, StreamClassFromTheDevicesPCLXLVersion) {
  struct Case {
    const char16_t* value;  // NULL: absent
    bool colourModel;
    const char* header;
  } cases[] = {
      {nullptr, false, ") QV-PCL XL;2;1;"},
      {u"Version 2.0", false, ") QV-PCL XL;2;0;"},
      {u"PCL XL Version 3.0 (class 3)", false, ") QV-PCL XL;3;0;"},
      {u"3.0", false, ") QV-PCL XL;2;1;"},
      {u"Version 2.1", false, ") QV-PCL XL;2;1;"},
      {u"Version 2.0", true, ") QV-PCL XL;3;0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    if (c.value != nullptr) SetData(u"PDL-PCL6", typedvalue::Text(c.value));
    if (c.colourModel) UseColourModel();
    // Called on the spot to turn the string from Run into the byte vector that the reader takes.
    const pclxl::ReadResult read = pclxl::ReadJob([&] {
      const std::string s = Run(54);
      return std::vector<std::uint8_t>(s.begin(), s.end());
    }());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.job.streamHeader, std::string(c.header) + "Comment " + kStreamHeaderNotice);
  }
}

// Without a printer handle the header and the session are missing too, not just the two resolution
// lines.
TEST_F(CommandCallbackTest, NoResolutionLinesWithoutPrinter) {
  devobj_.hPrinter = nullptr;
  EXPECT_EQ(Run(35), "");
}

// --- Colour options ----------------------------------------------------------

TEST_F(CommandCallbackTest, ColourOptionsOfEveryId) {
  UseColourModel();
  struct Case {
    DWORD id;
    const char* feature;
    const char* keyword;
    std::string bytes;
  } cases[] = {
      {42, "QVHuewise_ColorOptions_RGBColor", "Default(sRGB)", Bytes({0xC0, 1, 0xF8, 0x1D, 0x58})},
      {42, "QVHuewise_ColorOptions_RGBColor", "Adobe_RGB", Bytes({0xC0, 11, 0xF8, 0x1D, 0x58})},
      {42, "QVHuewise_ColorOptions_RGBColor", "PhotoImage", Bytes({0xC0, 8, 0xF8, 0x1D, 0x58})},
      {42, "QVHuewise_ColorOptions_RGBColor", "None", Bytes({0xC0, 0, 0xF8, 0x1D, 0x58})},
      {43, "QVHuewise_ColorOptions_Halftone", "smooth",
       Bytes({0xC0, 2, 0xF8, 0x1E, 0xC0, 2, 0xF8, 0x1F, 0xC0, 2, 0xF8, 0x20, 0x6D})},
      {44, "QVHuewise_Text_NeutralGrays", "4-Color", Bytes({0xC0, 1, 0xF8, 0x1E, 0x7E})},
      {45, "QVHuewise_Text_Halftone", "Detail", Bytes({0xC0, 0, 0xF8, 0x1E, 0x6D})},
      {46, "QVHuewise_Graphics_NeutralGrays", "BlackOnly", Bytes({0xC0, 0, 0xF8, 0x1F, 0x7E})},
      {47, "QVHuewise_Graphics_Halftone", "Smooth", Bytes({0xC0, 2, 0xF8, 0x1F, 0x6D})},
      {48, "QVHuewise_Photo_NeutralGrays", "4-color", Bytes({0xC0, 1, 0xF8, 0x20, 0x7E})},
      {49, "QVHuewise_Photo_Halftone", "Smooth", Bytes({0xC0, 2, 0xF8, 0x20, 0x6D})},
      {50, "QVHuewise_ColorOptions_EdgeControl", "light",
       Bytes({0xC0, 1, 0xF8, 0x1D, 0x94, 0xC0, 3, 0xF8, 0x1D, 0x92})},
      {50, "QVHuewise_ColorOptions_EdgeControl", "Off",
       Bytes({0xC0, 0, 0xF8, 0x1D, 0x94, 0xC0, 0, 0xF8, 0x1D, 0x92})},
      {50, "QVHuewise_ColorOptions_EdgeControl", "Maximum",
       Bytes({0xC0, 1, 0xF8, 0x1D, 0x94, 0xC0, 1, 0xF8, 0x1D, 0x92})},
      {56, "QVHuewise_Text_RGBColor", "Default(sRGB)", Bytes({0xC0, 1, 0xF8, 0x1E, 0x58})},
      {57, "QVHuewise_Graphics_RGBColor", "Device", Bytes({0xC0, 0, 0xF8, 0x1F, 0x58})},
      {58, "QVHuewise_Photo_RGBColor", "Vivid", Bytes({0xC0, 2, 0xF8, 0x20, 0x58})},
      {56, "QVHuewise_Text_RGBColor", "Adobe_RGB", ""},  // only for all objects
      {44, "QVHuewise_Text_NeutralGrays", "Grey", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.feature) + " " + c.keyword);
    helper_.SetOption(c.feature, c.keyword);
    EXPECT_EQ(Hex(Run(c.id)), Hex(c.bytes));
    // Clearing the feature shows that the bytes came from it, and it keeps the option from
    // reaching later rows that use other ids of the same group.
    helper_.ClearOption(c.feature);
    EXPECT_EQ(Run(c.id), "") << "without the feature";
  }
}

// Sets an option for all twelve colour ids, so that each would write if the flag let it. Checking
// this with flag 1 first is what gives the empty result with flag 0 a meaning.
TEST_F(CommandCallbackTest, ColorFlagZeroSuppressesEveryColourOption) {
  UseColourModel();
  const DWORD ids[] = {42, 43, 44, 45, 46, 47, 48, 49, 50, 56, 57, 58};
  for (DWORD id : ids) {
    helper_.SetOption("QVHuewise_ColorOptions_RGBColor", "Vivid");
    helper_.SetOption("QVHuewise_ColorOptions_Halftone", "Smooth");
    helper_.SetOption("QVHuewise_Text_NeutralGrays", "BlackOnly");
    helper_.SetOption("QVHuewise_Text_Halftone", "Smooth");
    helper_.SetOption("QVHuewise_Graphics_NeutralGrays", "BlackOnly");
    helper_.SetOption("QVHuewise_Graphics_Halftone", "Smooth");
    helper_.SetOption("QVHuewise_Photo_NeutralGrays", "BlackOnly");
    helper_.SetOption("QVHuewise_Photo_Halftone", "Smooth");
    helper_.SetOption("QVHuewise_ColorOptions_EdgeControl", "Normal");
    helper_.SetOption("QVHuewise_Text_RGBColor", "Vivid");
    helper_.SetOption("QVHuewise_Graphics_RGBColor", "Vivid");
    helper_.SetOption("QVHuewise_Photo_RGBColor", "Vivid");
    SCOPED_TRACE(id);
    SetData(u"ColorFlag", typedvalue::Binary({0x01}));
    EXPECT_NE(Run(id), "") << "ColorFlag 1 lets it through";
    // The second byte is 1 to show that the first byte alone decides; a test for any nonzero byte
    // in the value would let the option through.
    SetData(u"ColorFlag", typedvalue::Binary({0x00, 0x01}));
    EXPECT_EQ(Run(id), "");
    // An empty value is not the same as zero: with no byte to read, the colour option is written
    // as if the flag were not there.
    SetData(u"ColorFlag", typedvalue::Binary({}));
    EXPECT_NE(Run(id), "") << "an empty value holds no first byte";
  }
}

// --- Page attributes ----------------------------------------------------------

TEST_F(CommandCallbackTest, OrientationAttribute) {
  struct Case {
    const char* name;
    SHORT orientation;
    DWORD pagesCode;  // 2 gives two pages a sheet
    // Null means that the Stapling feature is absent, which is a different state from the keyword
    // NONE, although both leave the page unturned.
    const char* stapling;
    DWORD rotate180;
    std::string bytes;
  } cases[] = {
      {"portrait", 1, 1, nullptr, 0, Bytes({0xC0, 0, 0xF8, 0x28})},
      {"landscape", 2, 1, nullptr, 0, Bytes({0xC0, 1, 0xF8, 0x28})},
      {"portrait turned", 1, 1, nullptr, 1, Bytes({0xC0, 2, 0xF8, 0x28})},
      {"landscape turned", 2, 1, nullptr, 1, Bytes({0xC0, 3, 0xF8, 0x28})},
      {"stapled landscape 2-up rotates", 2, 2, "Corner", 0, Bytes({0xC0, 3, 0xF8, 0x28})},
      {"rotation and turn cancel", 2, 2, "Corner", 1, Bytes({0xC0, 1, 0xF8, 0x28})},
      {"stapling NONE", 2, 2, "NONE", 0, Bytes({0xC0, 1, 0xF8, 0x28})},
      {"stapled landscape 1-up", 2, 1, "Corner", 0, Bytes({0xC0, 1, 0xF8, 0x28})},
      {"no orientation", 0, 1, nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devmode_.dmOrientation = c.orientation;
    settings().SetDword(kPdmPagesPerSheetCode, c.pagesCode);
    settings().SetDword(kPdmRotate180, c.rotate180);
    if (c.stapling != nullptr)
      helper_.SetOption("Stapling", c.stapling);
    else
      helper_.ClearOption("Stapling");
    // A value that no row produces, so the check after the call shows that the word was really
    // written, even in the row without orientation, where it becomes 0.
    block().wLastOrientation = 9;
    EXPECT_EQ(Hex(Run(2)), Hex(c.bytes));
    EXPECT_EQ(block().wLastOrientation, static_cast<WORD>(c.orientation));
  }
}

// Two pages on a sheet swap the orientation word between 1 and 2 before the flip is looked at. A
// resulting 1 is turned when flip is 0, a resulting 2 when flip is 1. Word 1, flip 1, code 2: the
// word becomes 2, flip is 1, so the portrait page gives 2. The booklet row has the same numbers
// but no duplex, counts as one page a sheet and stays at 0.
TEST_F(CommandCallbackTest, OrientationWithManualDuplexFollowsFlipAndLayout) {
  settings().SetDword(kPdmManualDuplex, 1);
  // The rotation rules apply only while this flag says that the settings were read; the end of the
  // test takes it back.
  block().bManualDuplexSettingsRead = TRUE;
  helper_.SetOption("Stapling", "Corner");  // not read with manual duplex
  struct Case {
    WORD word;
    DWORD flip;
    DWORD pagesCode;
    DWORD booklet;
    BYTE value;  // for a portrait page
  } cases[] = {
      {1, 1, 1, 0, 0}, {1, 0, 1, 0, 2}, {1, 1, 2, 0, 2}, {1, 0, 2, 0, 0},
      {2, 1, 1, 0, 2}, {2, 0, 1, 0, 0}, {2, 1, 2, 0, 0}, {1, 1, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.word << " " << c.flip << " " << c.pagesCode << " " << c.booklet);
    block().wManualDuplexOrientation = c.word;
    settings().SetDword(kPdmFlipPagesUp, c.flip);
    settings().SetDword(kPdmPagesPerSheetCode, c.pagesCode);
    settings().SetDword(kPdmBooklet, c.booklet);
    EXPECT_EQ(Hex(Run(2)), Hex(Bytes({0xC0, c.value, 0xF8, 0x28})));
  }
  block().bManualDuplexSettingsRead = FALSE;
  // Word 1 with flip 0 and one page a sheet gave 2 in the table above. The same input now gives 0,
  // so the cleared flag is the cause.
  block().wManualDuplexOrientation = 1;
  settings().SetDword(kPdmPagesPerSheetCode, 1);
  settings().SetDword(kPdmFlipPagesUp, 0);
  EXPECT_EQ(Hex(Run(2)), Hex(Bytes({0xC0, 0, 0xF8, 0x28}))) << "settings not read: no rotation";
}

// The latch is 0 while undecided, 1 for rotate and 2 for do not rotate. The first booklet page
// with reverse stitching sets it, and later pages follow it whatever their own orientation. After
// a portrait start, landscape gives 1 instead of 3; after a reset and a landscape start, portrait
// gives 2 instead of 0.
TEST_F(CommandCallbackTest, ReverseStitchingLatchKeepsTheFirstDecision) {
  helper_.SetOption("Stapling", "StitchingReverse");
  settings().SetDword(kPdmPagesPerSheetCode, 2);
  settings().SetDword(kPdmBooklet, 1);
  // A booklet counts as two pages a sheet only when duplex is on, so without this line no decision
  // would be latched.
  devmode_.dmDuplex = DMDUP_VERTICAL;
  EXPECT_EQ(Hex(Run(2)), Hex(Bytes({0xC0, 0, 0xF8, 0x28})));
  EXPECT_EQ(cmdcb_testing::StitchingLatch(), 2u) << "portrait decides: no rotation";
  devmode_.dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_EQ(Hex(Run(2)), Hex(Bytes({0xC0, 1, 0xF8, 0x28}))) << "a later job follows the latch";
  cmdcb_testing::ResetStitchingLatch();
  EXPECT_EQ(Hex(Run(2)), Hex(Bytes({0xC0, 3, 0xF8, 0x28})));
  EXPECT_EQ(cmdcb_testing::StitchingLatch(), 1u);
  devmode_.dmOrientation = DMORIENT_PORTRAIT;
  EXPECT_EQ(Hex(Run(2)), Hex(Bytes({0xC0, 2, 0xF8, 0x28}))) << "rotation kept";
  // The latch still says rotate, but with one page a sheet it is not applied, hence 0.
  devmode_.dmDuplex = DMDUP_SIMPLEX;
  EXPECT_EQ(Hex(Run(2)), Hex(Bytes({0xC0, 0, 0xF8, 0x28}))) << "a simplex booklet is 1-up";
}

// The Orientation value that callback id 2 gave the coming BeginPage, read
// back with the PCL XL reader; -1 when there is none.
int OrientationOf(const std::string& spooled) {
  std::vector<std::uint8_t> bytes(spooled.begin(), spooled.end());
  // Attributes belong to the operator that follows them, so the bytes of id 2 cannot be read as a
  // stream until one is added.
  bytes.push_back(0x43);  // the GPD's own BeginPage
  const pclxl::ReadResult read = pclxl::ReadStream(bytes);
  EXPECT_TRUE(read.ok) << read.error;
  // The EXPECT above does not stop the function, so this test guards the access to ops[0]. It also
  // rejects output in which the callback wrote an operator of its own.
  if (!read.ok || read.job.ops.size() != 1) return -1;
  const pclxl::Attribute* orientation = read.job.ops[0].Find(0x28);
  return orientation != nullptr ? static_cast<int>(orientation->value.Int()) : -1;
}

TEST_F(CommandCallbackTest, StaplingKeywordsAreComparedWithoutCase) {
  // In the second column 1 means not turned and 3 turned. The last row has one letter too many: it
  // still counts as stapling and turns the page, but it is not the reverse stitching keyword and
  // leaves the latch at 0, so a prefix match would fail here.
  struct Case {
    const char* stapling;
    int landscape2Up;  // orientation of a landscape 2-up page
    DWORD latch;       // after a portrait 2-up booklet page
  } cases[] = {
      {"NONE", 1, 0},
      {"none", 1, 0},
      {"None", 1, 0},
      {"Corner", 3, 0},
      {"StitchingReverse", 3, 2},
      {"stitchingreverse", 3, 2},
      {"STITCHINGREVERSE", 3, 2},
      {"StitchingReversed", 3, 0},
  };
  settings().SetDword(kPdmPagesPerSheetCode, 2);
  // Needed for the second half of the loop, where a simplex booklet would count as one page a
  // sheet and never set the latch.
  devmode_.dmDuplex = DMDUP_VERTICAL;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stapling);
    helper_.SetOption("Stapling", c.stapling);
    // The latch keeps its first decision, so without a reset the rows after StitchingReverse would
    // see the old 2.
    cmdcb_testing::ResetStitchingLatch();
    settings().SetDword(kPdmBooklet, 0);
    devmode_.dmOrientation = DMORIENT_LANDSCAPE;
    EXPECT_EQ(OrientationOf(Run(2)), c.landscape2Up);
    EXPECT_EQ(cmdcb_testing::StitchingLatch(), 0u) << "no booklet: no decision";
    settings().SetDword(kPdmBooklet, 1);
    devmode_.dmOrientation = DMORIENT_PORTRAIT;
    EXPECT_EQ(OrientationOf(Run(2)), 0);
    EXPECT_EQ(cmdcb_testing::StitchingLatch(), c.latch);
  }
}

// Page codes 2 and 4 exchange portrait and landscape, codes 1 and 3 keep them: landscape with code
// 2 is reported as PORTRAIT and stored as 1. An orientation other than 1 or 2 gives no line and
// stores 0, which DuplexAttribute then treats as no content orientation.
TEST_F(CommandCallbackTest, ContentOrientationLineAndState) {
  struct Case {
    SHORT orientation;
    DWORD pagesCode;
    const char* line;
    WORD content;
  } cases[] = {
      {1, 1, "@PJL SET CONTENTORIENTATION=PORTRAIT\n", 1},
      {1, 2, "@PJL SET CONTENTORIENTATION=LANDSCAPE\n", 2},
      {1, 4, "@PJL SET CONTENTORIENTATION=LANDSCAPE\n", 2},
      {1, 3, "@PJL SET CONTENTORIENTATION=PORTRAIT\n", 1},
      {2, 1, "@PJL SET CONTENTORIENTATION=LANDSCAPE\n", 2},
      {2, 2, "@PJL SET CONTENTORIENTATION=PORTRAIT\n", 1},
      {0, 1, "", 0},
      {3, 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.orientation << " " << c.pagesCode);
    devmode_.dmOrientation = c.orientation;
    settings().SetDword(kPdmPagesPerSheetCode, c.pagesCode);
    // None of the rows expects 7, so a call that leaves the word alone is noticed.
    block().wContentOrientation = 7;
    EXPECT_EQ(Run(13), c.line);
    EXPECT_EQ(block().wContentOrientation, c.content);
  }
}

// Attribute 34 is simplex and 35 duplex, where 1 binds along the vertical edge and 0 along the
// horizontal one. DMDUP_VERTICAL gives 1 for portrait and 0 for landscape, DMDUP_HORIZONTAL the
// reverse. A content orientation other than 0 replaces that of the page: duplex 2, landscape page,
// content portrait gives 1. Manual duplex is sent as simplex, because the printer then sees single
// sides.
TEST_F(CommandCallbackTest, DuplexAttribute) {
  struct Case {
    SHORT duplex;
    SHORT orientation;
    WORD content;
    BOOL manual;
    std::string bytes;
  } cases[] = {
      {1, 1, 0, FALSE, Bytes({0xC0, 0, 0xF8, 0x34})},
      {2, 1, 0, FALSE, Bytes({0xC0, 1, 0xF8, 0x35})},
      {2, 2, 0, FALSE, Bytes({0xC0, 0, 0xF8, 0x35})},
      {2, 2, 1, FALSE, Bytes({0xC0, 1, 0xF8, 0x35})},
      {2, 1, 2, FALSE, Bytes({0xC0, 0, 0xF8, 0x35})},
      {3, 1, 0, FALSE, Bytes({0xC0, 0, 0xF8, 0x35})},
      {3, 2, 0, FALSE, Bytes({0xC0, 1, 0xF8, 0x35})},
      {3, 2, 1, FALSE, Bytes({0xC0, 0, 0xF8, 0x35})},
      {3, 1, 2, FALSE, Bytes({0xC0, 1, 0xF8, 0x35})},
      {2, 1, 0, TRUE, Bytes({0xC0, 0, 0xF8, 0x34})},
      {3, 2, 0, TRUE, Bytes({0xC0, 0, 0xF8, 0x34})},
      {0, 1, 0, FALSE, Bytes({0xC0, 0, 0xF8, 0x34})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.duplex << " " << c.orientation << " " << c.content << " " << c.manual);
    devmode_.dmDuplex = c.duplex;
    devmode_.dmOrientation = c.orientation;
    block().wContentOrientation = c.content;
    block().bManualDuplexOn = c.manual;
    EXPECT_EQ(Hex(Run(20)), Hex(c.bytes));
    EXPECT_EQ(devmode_.dmDuplex, c.duplex) << "only a RAW job is rewritten";
  }
}

// For spool type 2 the callback changes the DEVMODE and the flip setting, and the bytes follow the
// changed duplex value. Long edge on a landscape page without flip turns 2 into 3, and 3 with
// landscape gives 1. With flip set the 2 stays and gives 0.
TEST_F(CommandCallbackTest, RawDuplexRewriteOnPageOneAndAfter) {
  block().dwSpoolType = 2;
  struct Page {
    DWORD page;
    // Put into the DEVMODE before each page, so that the change made on one page is not the input
    // of the next; duplexOut is what the call must leave there.
    SHORT duplexIn;
    SHORT duplexOut;
    DWORD flipOut;
    std::string bytes;
  };
  struct Case {
    const char* name;
    SHORT orientation;
    DWORD flip;
    std::vector<Page> pages;
  } cases[] = {
      {"short edge portrait",
       1,
       0,
       {{1, 3, 3, 1, Bytes({0xC0, 0, 0xF8, 0x35})}, {2, 3, 3, 1, Bytes({0xC0, 0, 0xF8, 0x35})}}},
      {"short edge landscape: the second page takes the long edge",
       2,
       0,
       {{1, 3, 3, 1, Bytes({0xC0, 1, 0xF8, 0x35})}, {2, 3, 2, 1, Bytes({0xC0, 0, 0xF8, 0x35})}}},
      {"long edge portrait", 1, 0, {{1, 2, 2, 0, Bytes({0xC0, 1, 0xF8, 0x35})}}},
      {"long edge landscape", 2, 0, {{1, 2, 3, 0, Bytes({0xC0, 1, 0xF8, 0x35})}}},
      {"long edge landscape flipped", 2, 1, {{1, 2, 2, 1, Bytes({0xC0, 0, 0xF8, 0x35})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devmode_.dmOrientation = c.orientation;
    // Set once for a case and not for each page: page 1 of the short edge cases turns the flip
    // setting to 1, and page 2 has to find it that way.
    settings().SetDword(kPdmFlipPagesUp, c.flip);
    block().wManualDuplexOrientation = 0;
    for (const Page& p : c.pages) {
      SCOPED_TRACE(p.page);
      block().dwPageCount = p.page;
      devmode_.dmDuplex = p.duplexIn;
      EXPECT_EQ(Hex(Run(20)), Hex(p.bytes));
      EXPECT_EQ(devmode_.dmDuplex, p.duplexOut);
      EXPECT_EQ(settings().Dword(kPdmFlipPagesUp), p.flipOut);
      EXPECT_EQ(block().wManualDuplexOrientation, static_cast<WORD>(c.orientation));
    }
  }
  // Starts on page 2 with the word cleared, which the cases above cannot show because their first
  // page has already filled it.
  block().dwPageCount = 2;
  block().wManualDuplexOrientation = 0;
  devmode_.dmOrientation = DMORIENT_LANDSCAPE;
  devmode_.dmDuplex = DMDUP_VERTICAL;
  Run(20);
  EXPECT_EQ(block().wManualDuplexOrientation, 0u) << "the orientation word is taken on page 1";
}

// --- Job start ---------------------------------------------------------------

class JobStartTest : public CallbackScene {
 protected:
  void SetUp() override {
    // Must come first: the facts below are stored in the environment that the base scene prepares.
    CallbackScene::SetUp();
    GiveCommentFacts();
    // The next UUID handed out is this one. It appears in JobAcct5 in lower case with hyphens,
    // beginning 6b29fc40-ca47.
    rpc_testing::SetNextUuid(
        UUID{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}});
    wstr::Copy(block().wszDocName, kDocNameUnits, u"Report");
  }
  static std::string Attr(const std::string& text) { return "@PJL SET JOBATTR=\"" + text + "\"\n"; }
  // Both lines appear together or not at all, as CommentLinesNeedEveryFact shows, so the tests
  // treat them as one text. The four backslashes in the source are the two in front of the
  // computer name.
  static constexpr char kComments[] =
      "@PJL COMMENT \"\\\\WS01 (4.2.10.7); Windows 10 Pro 10.0.19045.1; Unidrv 6.1.7600.16385\"\n"
      "@PJL COMMENT \"Username: alice; App Filename: Report; 7-4-2024\"\n";
};

// Fixes the order of the writers: job name, string code set, comments, job attributes. Accounting
// mode 1 adds the job name line and the five attributes, the UTF-8 encoding adds the code set
// line.
TEST_F(JobStartTest, WholeOutputOfIdOne) {
  block().dwJobAccountingMode = 1;
  block().dwPJLEncoding = pjlscene::kEncodingUtf8;
  const std::string expected =
      std::string("@PJL JOB NAME=\"Report\"\n") + "@PJL SET STRINGCODESET=UTF8\n" + kComments +
      Attr("JobAcct1=alice") + Attr("JobAcct2=WS01") + Attr("JobAcct3=QVDOMAIN") +
      Attr("JobAcct4=20240704004530") + Attr("JobAcct5=6b29fc40-ca47-1067-b31d-00dd010662da");
  EXPECT_EQ(Run(1), expected);
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 4u) << "each writer's text goes out once, on its own";
  EXPECT_EQ(std::string(writes[1].begin(), writes[1].end()), "@PJL SET STRINGCODESET=UTF8\n");
}

// The comments depend neither on the accounting mode nor on the services object; the second half
// asks for accounting but removes the object, and gets the same two lines.
TEST_F(JobStartTest, WithoutAccountingOnlyTheComments) {
  EXPECT_EQ(Run(1), kComments);
  block().pQVCommon = nullptr;
  block().dwJobAccountingMode = 1;
  EXPECT_EQ(Run(1), kComments) << "without a services object only the comments";
}

// Double quotes in the product name become tildes, since a quote would end the PJL string early.
// The 100 characters of the document name are cut to 75, and the user name from the settings takes
// precedence over that of the job.
TEST_F(JobStartTest, CommentValuesAreCleanedAndBounded) {
  pjlscene::PJLScene::AddJob([&] {
    spooler_testing::JobDef job = DefaultJob();
    job.document = std::u16string(100, u'd');
    return job;
  }());
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                             u"ProductName", typedvalue::Text(u"Windows \"X\""));
  settings().SetText(kPdmUserName, u"bob");
  const std::string spooled = Run(1);
  EXPECT_EQ(
      spooled,
      "@PJL COMMENT \"\\\\WS01 (4.2.10.7); Windows ~X~ 10.0.19045.1; Unidrv 6.1.7600.16385\"\n"
      "@PJL COMMENT \"Username: bob; App Filename: " +
          std::string(75, 'd') + "; 7-4-2024\"\n");
}

TEST_F(JobStartTest, DocumentNameIsCutAtACharacterBoundary) {
  block().dwPJLEncoding = pjlscene::kEncodingUtf8;
  pjlscene::PJLScene::AddJob([&] {
    spooler_testing::JobDef job = DefaultJob();
    // 74 letters plus the two UTF-8 bytes of the accented one make 76, one over the limit of 75.
    // The z would fit into the free byte, but the cut ends the text, so it does not move up.
    job.document = std::u16string(74, u'd') + u"\u00E9z";
    return job;
  }());
  EXPECT_NE(Run(1).find("App Filename: " + std::string(74, 'd') + "; 7-4-2024\"\n"),
            std::string::npos)
      << "the two bytes of the last character that would pass 75 bytes are left out whole";
}

// Spoils one fact at a time and expects both comment lines to vanish, not a line with a gap.
TEST_F(JobStartTest, CommentLinesNeedEveryFact) {
  struct Case {
    const char* name;
    void (*spoil)(JobStartTest&);
  } cases[] = {
      {"no product name",
       [](JobStartTest&) {
         // The value exists but is a number, which counts the same as a missing name.
         registry_testing::SetValue(HKEY_LOCAL_MACHINE,
                                    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                    u"ProductName", typedvalue::Dword(7));
       }},
      {"no plug-in version",
       [](JobStartTest&) { version_testing::RemoveVersionResource(kPluginPath); }},
      {"no Unidrv version",
       [](JobStartTest&) { version_testing::RemoveVersionResource(kUnidrvPath); }},
      {"document name needs a replacement",
       [](JobStartTest& t) {
         spooler_testing::JobDef job = t.DefaultJob();
         // Unlike the product name, a document name with a quote is not repaired: it drops the
         // lines.
         job.document = u"a\"b";
         t.AddJob(job);
       }},
      {"no job", [](JobStartTest& t) { t.block().dwJobId = 99; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has already run for the test itself, so the scene is torn down before it is built
    // again. Each row then starts with all facts in place and just one of them spoiled.
    TearDown();
    SetUp();
    c.spoil(*this);
    EXPECT_EQ(Run(1), "");
  }
}

// Reads ids 1 and 35 back as one job. Mode 2 writes a TIMESTAMP line and JobAcct5 alone in place
// of the five attributes of mode 1, and with no UTF-8 encoding set there is no code set line.
TEST_F(JobStartTest, WholeHeaderDecodes) {
  block().dwJobAccountingMode = 2;
  sink_.Clear();
  // Called directly because Run empties the sink before each id, which would lose the output of id
  // 1.
  OEMCommandCallback(&devobj_, 1, 0, nullptr);
  OEMCommandCallback(&devobj_, 35, 0, nullptr);
  const auto bytes = sink_.Bytes();
  const pclxl::ReadResult read = pclxl::ReadJob(bytes);
  ASSERT_TRUE(read.ok) << read.error;
  const std::vector<std::string> lines = {
      "@PJL JOB NAME=\"Report\"",
      "@PJL COMMENT \"\\\\WS01 (4.2.10.7); Windows 10 Pro 10.0.19045.1; Unidrv 6.1.7600.16385\"",
      "@PJL COMMENT \"Username: alice; App Filename: Report; 7-4-2024\"",
      "@PJL SET TIMESTAMP=\"20240704004530\"",
      "@PJL SET JOBATTR=\"JobAcct5=6b29fc40-ca47-1067-b31d-00dd010662da\"",
      "@PJL SET RESOLUTION=600",
      "@PJL SET BITSPERPIXEL=8",
      "@PJL ENTER LANGUAGE=PCLXL"};
  EXPECT_EQ(read.job.pjlLines, lines);
  EXPECT_EQ(read.job.streamHeader, ") QV-PCL XL;2;1;Comment QVK6R507 render plug-in");
  // Just the session and the data source: the stream stops before any page, and the reader accepts
  // that.
  ASSERT_EQ(read.job.OpCodes(), (std::vector<std::uint8_t>{0x41, 0x48}));
  const pclxl::Operator& session = read.job.ops[0];
  EXPECT_EQ(session.AttributeIds(), (std::vector<std::uint16_t>{0x89, 0x86, 0x8F}));
  EXPECT_EQ(session.Find(0x89)->value.Int(0), 600);
  EXPECT_EQ(session.Find(0x89)->value.Int(1), 600);
  EXPECT_EQ(session.Find(0x8F)->value.Int(), 3);
  EXPECT_EQ(read.job.ops[1].AttributeIds(), (std::vector<std::uint16_t>{0x88, 0x82}));
}

// --- Entry checks and services -----------------------------------------------

TEST_F(CommandCallbackTest, WithoutBlockOrDevmodeNothingAndInvalidData) {
  helper_.SetOption("QVXMLFileUsed", "QVCMDCB.XML");
  devobj_.pPublicDM = nullptr;
  SetLastError(0);
  EXPECT_EQ(Run(6), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // Put back so that the signature is the one thing wrong in the second half.
  devobj_.pPublicDM = &devmode_;
  block().dwSignature = 0;
  // Clears the error left by the first half, which would otherwise satisfy the check below.
  SetLastError(0);
  EXPECT_EQ(Run(6), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(OEMCommandCallback(nullptr, 6, 0, nullptr), S_OK);
}

// Opens Events to the test without making the callback scene derive from the profiler scene as
// well.
struct TraceEvents : testsupport::ProfilerScene {
  using ProfilerScene::Events;
};

// Id 7 writes nothing to the spooler and id 35 a whole header; both must leave an event, so
// tracing does not depend on output.
TEST_F(CommandCallbackTest, EachCallTracesItsId) {
  trace_testing::ResetProfilerClient();
  loader_testing::SetProcessImagePath(u"C:\\Program Files\\App\\app.exe");
  systemenvironment_testing::ResetCaches();
  // The profiler library is put next to the driver files before the first call, since the client
  // was reset above and has to find it again.
  root_.PlaceFile(testsupport::StandinPath("qvprofiler", "logging", "qvprofiler.so"),
                  std::u16string(kFolder) + u"\\qvprofiler.so");
  Run(7);
  Run(35);
  std::vector<std::string> texts;
  for (const ProfilerEvent& e : TraceEvents::Events()) texts.push_back(e.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "OEMCommandCallback(7)"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "OEMCommandCallback(35)"), texts.end());
  // The client and the loader state are shared by the whole process. The checks above are EXPECTs,
  // which do not leave the test, so this clean-up runs even when one fails.
  trace_testing::ResetProfilerClient();
  loader_testing::Reset();
}

// pdevOEM may point at the block itself or at a wrapper that carries its own signature and a
// pointer to the block. Id 99 gives its usual bytes either way.
TEST_F(CommandCallbackTest, WrappedBlockIsFollowed) {
  helper_.SetOption("QVXMLFileUsed", "QVCMDCB.XML");
  OEMPDEV_WRAPPER wrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, &block()};
  devobj_.pdevOEM = &wrapper;
  EXPECT_EQ(Hex(Run(99)), "41 00 42");
  // The wrapper is a local variable, so the device object must not keep its address beyond this
  // test.
  devobj_.pdevOEM = &block();
}

// The variable can be read by two ways: through the helper object in the block, or, when that
// pointer is null, through the procedure table of the device object. Both must give the same 600.
TEST_F(CommandCallbackTest, StandardVariablesThroughTheServicesObject) {
  DWORD value = 0;
  DWORD needed = 0;
  SetLastError(0);
  EXPECT_FALSE(GetStandardVariable(nullptr, SVI_TEXTXRES, &value, sizeof value, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  ASSERT_TRUE(GetStandardVariable(&devobj_, SVI_TEXTXRES, &value, sizeof value, &needed));
  EXPECT_EQ(value, 600u);
  block().pOEMHelp = nullptr;  // the procedure table answers
  // Without this the 600 from the first call would still be there and hide a second call that
  // fills in nothing.
  value = 0;
  ASSERT_TRUE(GetStandardVariable(&devobj_, SVI_TEXTXRES, &value, sizeof value, &needed));
  EXPECT_EQ(value, 600u);
  block().pOEMHelp = &helper_;
}

// Calls the writer directly, as its BOOL result is what matters here: a failed spool write and a
// null block both have to come back as FALSE.
TEST_F(CommandCallbackTest, SpeedMechVendorUnique) {
  block().dwSpeedMechVariant = 1;
  EXPECT_TRUE(WriteSpeedMechVendorUnique(&block(), &devobj_));
  EXPECT_EQ(Hex(Spooled()), "C2 00 21 76 71 F8 91 C0 01 F8 93 46");
  sink_.FailWrites(true);
  EXPECT_FALSE(WriteSpeedMechVendorUnique(&block(), &devobj_));
  sink_.FailWrites(false);
  EXPECT_FALSE(WriteSpeedMechVendorUnique(nullptr, &devobj_));
}

// Each field falls back to an empty text when its source is missing or null.
TEST_F(CommandCallbackTest, UsageFields) {
  settings().SetText(kPdmAppPath, u"C:\\Apps\\writer.exe");
  EXPECT_EQ(FillUsageAppName(&settings()).WideHalf(), u"C:\\Apps\\writer.exe");
  EXPECT_EQ(FillUsageAppName(nullptr).WideHalf(), u"");
  EXPECT_EQ(FillUsageModel(printer_).WideHalf(), u"") << "no value";
  SetData(u"Model", typedvalue::Text(u"QV 4000"));
  EXPECT_EQ(FillUsageModel(printer_).WideHalf(), u"QV 4000");
  // 200 UTF-16 units take 400 bytes. A model name that does not fit is dropped, not cut to the 260
  // bytes.
  SetData(u"Model", typedvalue::Text(std::u16string(200, u'm')));
  EXPECT_EQ(FillUsageModel(printer_).WideHalf(), u"") << "longer than its 260-byte buffer";
  EXPECT_EQ(FillUsageModel(nullptr).WideHalf(), u"");
}

// An empty serial number is the answer to both a keyword of the wrong form and one whose library
// cannot be used; neither is reported in another way.
TEST_F(CommandCallbackTest, SerialNumberKeywordWithoutUnderscoreStaysEmpty) {
  wstr::Copy(block().wszSerialNumberOption, kSerialOptionUnits, u"QVSTATUS");
  EXPECT_EQ(GetDeviceSerialNumber(printer_, &devobj_).WideHalf(), u"");
  wstr::Copy(block().wszSerialNumberOption, kSerialOptionUnits, u"QVSTATUS_GetSerial");
  EXPECT_EQ(GetDeviceSerialNumber(printer_, &devobj_).WideHalf(), u"")
      << "a library that is not a dependent file is not loaded";
}

// Registers the status classes and extends the driver's dependent files by the status components,
// which the scene leaves out by default; compare the test below, where the same call stays empty.
TEST_F(CommandCallbackTest, SerialNumberFromTheDevice) {
  devicestatus_testing::Reset();
  devicestatus_testing::RegisterDeviceStatusClasses();
  spooler_testing::DriverDef driver;
  driver.name = kDriver;
  driver.driverPath = kUnidrvPath;
  driver.dependentFiles = {kPluginPath, kXmlPath};
  for (const char16_t* name : {u"qvbproPS.dll", u"qvbpro.exe", u"qvbmiapi.dll", u"Qvboidps.dll",
                               u"Qvboid.dll", u"QVBMINI.DLL"})
    driver.dependentFiles.push_back(std::u16string(kFolder) + u"\\" + name);
  spooler_testing::AddDriver(driver);
  std::filesystem::create_directories(root_.Host(kFolder));
  root_.PlaceFile(testsupport::StandinPath("qvbmini", "scripted", "qvbmini.so"),
                  std::u16string(kFolder) + u"\\qvbmini.so");
  devicestatus_testing::Device device;
  // The value begins with two bytes that are not part of the text, so the five bytes give the
  // three characters SN1.
  device.values[u"1.3.6.1.4.1.219.2.3.9.4.2.1.1.3.3.0"] =
      devicestatus_testing::DeviceValue{4, {0x01, 0x15, 'S', 'N', '1'}};
  devicestatus_testing::SetDevice(pjlscene::kPrinter, device);
  EXPECT_EQ(GetDeviceSerialNumber(printer_, &devobj_).WideHalf(), u"SN1");
  // Counts the objects still alive after the call, so a reference that is not given back shows up
  // here even though the serial number is right.
  EXPECT_EQ(devicestatus_testing::LiveObjectCount(), 0) << "every server released";
  devicestatus_testing::Reset();
}

// The plain scene registers no status components, and the second call has neither a printer nor a
// device object; both must return an empty text without failing.
TEST_F(CommandCallbackTest, SerialNumberWithoutStatusComponentsStaysEmpty) {
  EXPECT_EQ(GetDeviceSerialNumber(printer_, &devobj_).WideHalf(), u"");
  EXPECT_EQ(GetDeviceSerialNumber(nullptr, nullptr).WideHalf(), u"");
}

}  // namespace
