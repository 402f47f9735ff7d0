// XML-driven settings against the configuration fixture
// tests/data/xmlsettings/settings.xml: a managed printer whose driver lists
// the file among its dependent files, a model name recorded for its port,
// and the GPD option QVXMLFileUsed naming the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/common/cqvcommon.h"
#include "core/common/renderhelper.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/com/com_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/xml/xml_testing.h"
#include "shared/memory/memory.h"
#include "tests/core/common/allocationrecorder.h"
#include "tests/core/common/loggingprofiler.h"
#include "tests/support/tempwinroot.h"

namespace {

constexpr char16_t kPrinter[] = u"QV Office";
constexpr char16_t kDriver[] = u"QV Universal PCL XL";
constexpr char16_t kPort[] = u"USB001";
constexpr char16_t kFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
constexpr char16_t kXmlPath[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVSETTINGS.XML";
// Holds .XML in the middle of the name, which separates the lookups that accept it anywhere from
// those that need it at the end.
constexpr char16_t kBakPath[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\OLD.XML.BAK";
// Gets the same bytes as the XML file, so a refusal can come only from its name.
constexpr char16_t kIniPath[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVSETTINGS.INI";

// Fills the side offsets before a call; unlike 0, it cannot be mistaken for an offset the code
// wrote.
constexpr DWORD kUntouched = 0x5A5A5A5A;

// Lets gtest print a case by its name instead of its raw bytes. The decltype drops the template
// for types without a name member, and its comma expression yields the stream reference as return
// type.
template <typename Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(c.name, os) {
  return os << c.name;
}

// Read in binary so that the bytes reach the copies unchanged. A file that cannot be opened gives
// an empty string here, not an error.
std::string Fixture() {
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/xmlsettings/settings.xml", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class XmlSettingsTest : public ::testing::Test {
 protected:
  // Starts from the case where everything works: a managed printer, a model known for its port, a
  // listed file that exists and a GPD option naming it. Tests then take away or change one
  // condition at a time.
  void SetUp() override {
    spooler_testing::Reset();
    xml_testing::RegisterDocumentClasses();
    WriteFile(kXmlPath, Fixture());
    WriteFile(kBakPath, Fixture());
    WriteFile(kIniPath, Fixture());
    spooler_testing::DriverDef driver;
    driver.name = kDriver;
    driver.driverPath = std::u16string(kFolder) + u"\\QVK6R507.DLL";
    // The lookup goes through this list, so a file must be named here as well as exist on disk.
    // All three settings files are listed; QVSETTINGS.INI is there to show that the list alone is
    // not enough.
    driver.dependentFiles = {driver.driverPath, kXmlPath, kBakPath, kIniPath};
    spooler_testing::AddDriver(driver);
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    p.port = kPort;
    p.driver = kDriver;
    spooler_testing::AddPrinter(p);
    SetData(u"CalvoriaPrinter", typedvalue::Dword(1));
    SetModel(u"QV Desk 100");
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));

    pdev_ = std::make_unique<OEMPDEV>();
    std::memset(pdev_.get(), 0, sizeof(OEMPDEV));
    pdev_->dwSignature = OEMPDEV_SIGNATURE;
    pdev_->pOEMHelp = &helper_;
    std::memset(&devobj_, 0, sizeof devobj_);
    devobj_.dwSize = sizeof devobj_;
    devobj_.pdevOEM = pdev_.get();
    devobj_.hPrinter = printer_;
    helper_.SetOption("QVXMLFileUsed", "qvsettings.xml");

    record_ = std::make_unique<PrivateDevmode>();
    std::memset(record_.get(), 0, sizeof(PrivateDevmode));
    // Manual duplex is on in three places, two in the record and one in the block, since the code
    // under test switches all three off together.
    record_->SetDword(kPdmManualDuplex, 1);
    record_->SetDword(kPdmManualDuplexFallback, 1);
    record_->Fill(kPdmSideOffsets, kUntouched);
    pdev_->bManualDuplexOn = TRUE;

    // Created last, after the fixture's own objects, so that the count in TearDown concerns what
    // the calls under test allocate.
    recorder_ = std::make_unique<allocationrecorder::Scope>();
  }

  // After every test, including those where a call fails early, no plug-in block and no XML object
  // may be left, and the thread's COM depth must be back at 0. An error path that skips a release
  // shows up here.
  void TearDown() override {
    EXPECT_EQ(recorder_->LiveBlocks(), 0u) << "a block of the plug-in was not freed";
    recorder_.reset();
    EXPECT_EQ(xml_testing::LiveObjectCount(), 0u);
    EXPECT_EQ(com_testing::CurrentThreadState().depth, 0u);
    ClosePrinter(printer_);
    spooler_testing::Reset();
  }

  // Maps the Windows path into the temporary root and creates the folders on the way. An existing
  // file is replaced, not appended to.
  void WriteFile(const std::u16string& windowsPath, const std::string& bytes) {
    const std::filesystem::path host = root_.Host(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
  }
  static void SetData(const char16_t* name, const TypedValue& value) {
    spooler_testing::SetPrinterData(kPrinter, u"PrinterDriverData", name, value);
  }
  // The model name that the printer data records for the port.
  static void SetModel(const std::u16string& model) { SetData(kPort, typedvalue::Text(model)); }
  static void Unmanaged() { SetData(u"CalvoriaPrinter", typedvalue::Dword(0)); }

  // Turns the result into text so that one comparison covers both answer and path; "<null>" marks
  // success without a path. The caller owns the returned path, so it is freed after being copied,
  // or TearDown would report a live block.
  std::u16string Found(const char16_t* name) {
    WCHAR* path = nullptr;
    const BOOL found = common_.BFindXmlConfigFile(&devobj_, name, &path);
    std::u16string text = found ? (path != nullptr ? path : u"<null>") : u"<not found>";
    FreeAndNull(&path);
    return text;
  }

  // The 24 side-offset DWORDs of the record.
  std::vector<LONG> SideOffsets() const {
    // Read as signed values, since offsets can be negative, such as the -40 of the fixture.
    std::vector<LONG> v;
    for (size_t i = 0; i < kPdmSideOffsets.count; ++i)
      v.push_back(record_->Long(kPdmSideOffsets[i]));
    return v;
  }

  // Declared first and thus destroyed last, after the other members.
  testsupport::TempWindowsRoot root_;
  unidrv::DriverHelper helper_;
  CQVCommon common_;
  HANDLE printer_ = nullptr;
  std::unique_ptr<OEMPDEV> pdev_;
  // Has no initialiser; SetUp clears it with memset before filling in the fields.
  DEVOBJ devobj_;
  std::unique_ptr<PrivateDevmode> record_;
  std::unique_ptr<allocationrecorder::Scope> recorder_;
};

// --- Finding the file ------------------------------------------------------------

TEST_F(XmlSettingsTest, FindsTheFileOfANameHoldingXml) {
  EXPECT_EQ(Found(u"qvsettings.xml"), kXmlPath);
  EXPECT_EQ(Found(u"QVSettings.XML"), kXmlPath);
  EXPECT_EQ(Found(u"old.xml.bak"), kBakPath) << "the name holds .XML without ending in it";
  EXPECT_EQ(Found(u"missing.xml"), u"<not found>");
}

TEST_F(XmlSettingsTest, OtherNamesAreNeverLookedUp) {
  // The file is among the dependent files: only the name keeps it out.
  EXPECT_EQ(Found(u"qvsettings.ini"), u"<not found>");
  EXPECT_EQ(Found(u""), u"<not found>");
  // Stays null through both refused calls: a failure must not leave a path that someone would have
  // to free.
  WCHAR* path = nullptr;
  EXPECT_FALSE(common_.BFindXmlConfigFile(nullptr, u"qvsettings.xml", &path));
  EXPECT_FALSE(common_.BFindXmlConfigFile(&devobj_, nullptr, &path));
  EXPECT_EQ(path, nullptr);
}

// FindsTheFileOfANameHoldingXml finds this same name, so only the CalvoriaPrinter value makes the
// difference.
TEST_F(XmlSettingsTest, OnlyAManagedPrinterHasTheFile) {
  Unmanaged();
  EXPECT_EQ(Found(u"qvsettings.xml"), u"<not found>");
}

// --- Settings at enable ---------------------------------------------------------

// Pair m of side-offset record r has its x at DWORD 8 r + 2 m.
std::vector<LONG> Offsets(std::initializer_list<std::pair<size_t, LONG>> changed) {
  // Three records of 8 DWORDs make 24. Counting r and m from 0, index 14 is 8 * 1 + 2 * 3: the x
  // of pair 3 in the second record, with its y at 15. Entries not listed must still hold the fill
  // value.
  std::vector<LONG> v(24, static_cast<LONG>(kUntouched));
  for (const auto& [i, value] : changed) v[i] = value;
  return v;
}

TEST_F(XmlSettingsTest, DialogItemsFillTheSideOffsets) {
  EXPECT_TRUE(common_.BGetXMLSettingsFromRender(&devobj_, record_.get()));
  EXPECT_EQ(SideOffsets(), Offsets({// record 1 face up, not rotated
                                    {4, 7},
                                    {5, 8},
                                    // record 2 face up, rotated: offset 7424
                                    {14, 120},
                                    {15, -40},
                                    // record 3 face down, not rotated
                                    {16, 30},
                                    {17, 31}}));
  // Reads index 14 through the named accessor, which ties the layout used by Offsets to the one
  // the record declares.
  EXPECT_EQ(record_->Long(PdmSideOffsetX(1, kFaceUpRotate)), 120);
  // The model has a manual-duplex feature: nothing is switched off.
  EXPECT_EQ(record_->Dword(kPdmManualDuplex), 1u);
  EXPECT_EQ(record_->Dword(kPdmManualDuplexFallback), 1u);
  EXPECT_TRUE(pdev_->bManualDuplexOn);
}

// The answer and manual duplex are separate results: a model may have the manual-duplex feature,
// and keep its flags, while the call returns FALSE because its entry has no options to apply.
struct EnableCase {
  const char* name;
  const char16_t* model;
  BOOL answer;
  bool manualDuplexKept;
};

class XmlSettingsEnableTest : public XmlSettingsTest,
                              public ::testing::WithParamInterface<EnableCase> {};

// Manual duplex goes off only when the file loads and the model is in no group with that feature.
// The record's two flags and the block's flag must then agree, because all three started as on.
TEST_P(XmlSettingsEnableTest, ManualDuplexAndDialogItems) {
  const EnableCase& c = GetParam();
  SetModel(c.model);
  EXPECT_EQ(common_.BGetXMLSettingsFromRender(&devobj_, record_.get()), c.answer);
  EXPECT_EQ(record_->Dword(kPdmManualDuplex), c.manualDuplexKept ? 1u : 0u);
  EXPECT_EQ(record_->Dword(kPdmManualDuplexFallback), c.manualDuplexKept ? 1u : 0u);
  EXPECT_EQ(pdev_->bManualDuplexOn != FALSE, c.manualDuplexKept);
  // QV Desk 100 does change pairs, and DialogItemsFillTheSideOffsets checks them one by one.
  if (std::u16string(c.model) != u"QV Desk 100") {
    EXPECT_EQ(SideOffsets(), Offsets({})) << "no dialog item of this model changes a pair";
  }
}

// QV Tower 5 is the one case that loses manual duplex. The lambda supplies the test names, which
// gtest requires to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Models, XmlSettingsEnableTest,
    ::testing::Values(EnableCase{"DialogItemsApplied", u"QV Desk 100", TRUE, true},
                      // Items without a mode part change no pair, yet the entry counts.
                      EnableCase{"ItemsWithoutMode", u"QV Desk 200", TRUE, true},
                      EnableCase{"EntryWithoutOptions", u"QV Floor 900", FALSE, true},
                      // A group whose entry has no options still gives the feature.
                      EnableCase{"ManualDuplexWithoutOptions", u"QV Wall 10", FALSE, true},
                      EnableCase{"ModelInNoGroup", u"QV Tower 5", FALSE, false},
                      EnableCase{"ModelMatchedByCase", u"qv desk 200", TRUE, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty model is not treated like a model in no group: QV Tower 5 would lose manual duplex,
// while here the flags stay on because there is no model to judge.
TEST_F(XmlSettingsTest, WithoutAModelNothingIsSwitchedOff) {
  SetData(kPort, typedvalue::Text(u""));
  EXPECT_FALSE(common_.BGetXMLSettingsFromRender(&devobj_, record_.get()));
  EXPECT_EQ(record_->Dword(kPdmManualDuplex), 1u);
  EXPECT_TRUE(pdev_->bManualDuplexOn);
  EXPECT_EQ(SideOffsets(), Offsets({}));
}

// QV Tower 5 would have its flags cleared on a managed printer, so their survival shows that the
// file has no effect on this one.
TEST_F(XmlSettingsTest, UnmanagedPrinterKeepsItsSettings) {
  Unmanaged();
  SetModel(u"QV Tower 5");
  EXPECT_FALSE(common_.BGetXMLSettingsFromRender(&devobj_, record_.get()));
  EXPECT_EQ(record_->Dword(kPdmManualDuplex), 1u);
  EXPECT_TRUE(pdev_->bManualDuplexOn);
}

// Goes through three ways of having no file: no GPD option, a name missing from the dependent
// files, and a listed file that is gone from disk. QV Tower 5 is used because a file that did load
// would switch manual duplex off, which the flags would show.
TEST_F(XmlSettingsTest, NoFileNoSettings) {
  helper_.ClearOption("QVXMLFileUsed");
  SetModel(u"QV Tower 5");
  EXPECT_FALSE(common_.BGetXMLSettingsFromRender(&devobj_, record_.get()));
  EXPECT_EQ(record_->Dword(kPdmManualDuplex), 1u);

  helper_.SetOption("QVXMLFileUsed", "missing.xml");
  EXPECT_FALSE(common_.BGetXMLSettingsFromRender(&devobj_, record_.get()));

  // Listed but not there: the parser does not load.
  std::filesystem::remove(root_.Host(kXmlPath));
  helper_.SetOption("QVXMLFileUsed", "qvsettings.xml");
  EXPECT_FALSE(common_.BGetXMLSettingsFromRender(&devobj_, record_.get()));
  EXPECT_EQ(record_->Dword(kPdmManualDuplex), 1u);
  EXPECT_TRUE(pdev_->bManualDuplexOn);
}

// A missing record is reported as ERROR_INVALID_DATA, and the last error is cleared first so that
// the code must come from this call. Without the block even a valid record stays as it was.
TEST_F(XmlSettingsTest, MissingRecordOrBlock) {
  SetLastError(0);
  EXPECT_FALSE(common_.BGetXMLSettingsFromRender(&devobj_, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_FALSE(common_.BGetXMLSettingsFromRender(nullptr, record_.get()));
  devobj_.pdevOEM = nullptr;
  EXPECT_FALSE(common_.BGetXMLSettingsFromRender(&devobj_, record_.get()));
  EXPECT_EQ(SideOffsets(), Offsets({}));
}

// --- Manual-duplex options --------------------------------------------------------

struct DuplexCase {
  const char* name;
  const char16_t* model;
  // Whether the GPD itself offers QVOrientRotate180. It matters only for a model whose entry has
  // no rotation option.
  bool rotateFeatureInGpd;
  BOOL answer;
  BOOL tray1, modal;
  DWORD pageOrder;
  BOOL userRotate;
};

class ManualDuplexSettingsTest : public XmlSettingsTest,
                                 public ::testing::WithParamInterface<DuplexCase> {};

// The model is passed in and not read from the printer: SetUp recorded QV Desk 100 for the port,
// yet a null model still gives FALSE.
TEST_P(ManualDuplexSettingsTest, OptionsOfTheModel) {
  const DuplexCase& c = GetParam();
  if (c.rotateFeatureInGpd) helper_.SetOption("QVOrientRotate180", "ON");
  // 7 is neither TRUE, FALSE nor a page order expected from the file, so a 7 left afterwards means
  // that the field was not written.
  pdev_->bMapManualFeedToTray1 = 7;
  pdev_->bManualDuplexDialogModal = 7;
  pdev_->dwManualDuplexPageOrder = 7;
  pdev_->bManualDuplexUserRotate = 7;
  EXPECT_EQ(common_.BGetManualDuplexSettings(&devobj_, u"qvsettings.xml", c.model), c.answer);
  EXPECT_EQ(pdev_->bMapManualFeedToTray1, c.tray1);
  EXPECT_EQ(pdev_->bManualDuplexDialogModal, c.modal);
  EXPECT_EQ(pdev_->dwManualDuplexPageOrder, c.pageOrder);
  EXPECT_EQ(pdev_->bManualDuplexUserRotate, c.userRotate);
}

// An entry without options, QV Wall 10, leaves three fields at 7 but still sets the user rotation,
// as the fallback to the GPD applies to any entry found. QV Tower 5 has no entry, so all four
// stay. For QV Desk 200 the rotation in the file wins over the GPD feature, hence TRUE although
// the GPD rotates.
INSTANTIATE_TEST_SUITE_P(
    Models, ManualDuplexSettingsTest,
    ::testing::Values(
        // Names and values compare without regard to case.
        DuplexCase{"Desk", u"QV Desk 100", false, TRUE, TRUE, TRUE, 0, TRUE},
        DuplexCase{"DeskRotationFromTheFile", u"QV Desk 200", true, TRUE, TRUE, TRUE, 0, TRUE},
        // No rotation option: the user rotates unless the GPD rotates.
        DuplexCase{"FloorWithoutGpdRotation", u"QV Floor 900", false, TRUE, FALSE, FALSE, 1, TRUE},
        DuplexCase{"FloorWithGpdRotation", u"QV Floor 900", true, TRUE, FALSE, FALSE, 1, FALSE},
        DuplexCase{"EntryWithoutOptions", u"QV Wall 10", false, TRUE, 7, 7, 7, TRUE},
        DuplexCase{"ModelInNoGroup", u"QV Tower 5", false, FALSE, 7, 7, 7, 7},
        DuplexCase{"NoModel", nullptr, false, FALSE, 7, 7, 7, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// QV Desk 100 would set this field to TRUE on a managed printer, so the 7 shows that nothing was
// applied.
TEST_F(XmlSettingsTest, ManualDuplexSettingsOnlyOnAManagedPrinter) {
  Unmanaged();
  pdev_->bMapManualFeedToTray1 = 7;
  EXPECT_FALSE(common_.BGetManualDuplexSettings(&devobj_, u"qvsettings.xml", u"QV Desk 100"));
  EXPECT_EQ(pdev_->bMapManualFeedToTray1, 7);
  EXPECT_FALSE(common_.BGetManualDuplexSettings(&devobj_, u"qvsettings.ini", u"QV Desk 100"));
  EXPECT_FALSE(common_.BGetManualDuplexSettings(nullptr, u"qvsettings.xml", u"QV Desk 100"));
}

// --- Emulated margins -----------------------------------------------------------

struct MarginCase {
  const char* name;
  SHORT width, length;  // tenths of a millimetre
  SHORT orientation;
  ULONG dpiX, dpiY;
  BOOL answer;
  // Expected physical offset in device pixels; not used when the answer is FALSE.
  LONG x, y;
};

class MarginsTest : public XmlSettingsTest, public ::testing::WithParamInterface<MarginCase> {};

// The offset starts at -1, -1 and must keep that value when the answer is FALSE, so a failure may
// not leave a half-written offset.
TEST_P(MarginsTest, OffsetFromThePaperSize) {
  const MarginCase& c = GetParam();
  DEVMODEW devmode{};
  devmode.dmPaperWidth = c.width;
  devmode.dmPaperLength = c.length;
  devmode.dmOrientation = c.orientation;
  GDIINFO gdi{};
  gdi.ulLogPixelsX = c.dpiX;
  gdi.ulLogPixelsY = c.dpiY;
  gdi.ptlPhysOffset = {-1, -1};
  EXPECT_EQ(common_.BReportVZMarginsFromXML(&devobj_, &devmode, &gdi, u"qvsettings.xml"), c.answer);
  EXPECT_EQ(gdi.ptlPhysOffset.x, c.answer ? c.x : -1);
  EXPECT_EQ(gdi.ptlPhysOffset.y, c.answer ? c.y : -1);
}

constexpr SHORT kPortrait = DMORIENT_PORTRAIT;
constexpr SHORT kLandscape = DMORIENT_LANDSCAPE;

// Portrait takes parts 1 and 2: 200 * 600 / 1200 = 100 and 100 * 600 / 1200 = 50. Landscape takes
// parts 3 and 4 and swaps the resolutions: at 300 x 600, x is 150 * 600 / 1200 = 75 and y is 250 *
// 300 / 1200 = 62.5, cut to 62. The Legal margin is close to 2^32: half of it just fits a LONG at
// 600 dpi, while at 1200 dpi it would be kept whole and is refused. The product before the
// division needs more than 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Papers, MarginsTest,
    ::testing::Values(
        // Letter: "200_100_150_250" in 1/1200 inch.
        MarginCase{"LetterPortrait", 2159, 2794, kPortrait, 600, 600, TRUE, 100, 50},
        MarginCase{"LetterLandscape", 2159, 2794, kLandscape, 600, 600, TRUE, 75, 125},
        MarginCase{"LetterPortraitMixedDpi", 2159, 2794, kPortrait, 300, 600, TRUE, 50, 50},
        MarginCase{"LetterLandscapeMixedDpi", 2159, 2794, kLandscape, 300, 600, TRUE, 75, 62},
        // A5: parts split at blanks and '_', empty ones skipped.
        MarginCase{"A5", 1480, 2100, kPortrait, 600, 600, TRUE, 30, 30},
        // A4 holds a negative part, A3 only three: no margins.
        MarginCase{"A4NegativePart", 2100, 2970, kPortrait, 600, 600, FALSE, 0, 0},
        MarginCase{"A3ThreeParts", 2970, 4200, kPortrait, 600, 600, FALSE, 0, 0},
        // Legal: the largest margin still fits at 600 dpi, not at 1200.
        MarginCase{"LegalLargeMargin", 2159, 3556, kPortrait, 600, 600, TRUE, 2147483647, 0},
        MarginCase{"LegalMarginBeyondAnOffset", 2159, 3556, kPortrait, 1200, 1200, FALSE, 0, 0},
        MarginCase{"NoCaseForTheSize", 1000, 1000, kPortrait, 600, 600, FALSE, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Stricter than BFindXmlConfigFile, which accepts old.xml.bak. The name ".xm" is shorter than the
// ending itself, so the length has to be checked before the tail is compared.
TEST_F(XmlSettingsTest, MarginsFileMustEndInXml) {
  DEVMODEW devmode{};
  devmode.dmPaperWidth = 2159;
  devmode.dmPaperLength = 2794;
  devmode.dmOrientation = DMORIENT_PORTRAIT;
  GDIINFO gdi{};
  gdi.ulLogPixelsX = gdi.ulLogPixelsY = 600;
  EXPECT_FALSE(common_.BReportVZMarginsFromXML(&devobj_, &devmode, &gdi, u"old.xml.bak"));
  EXPECT_FALSE(common_.BReportVZMarginsFromXML(&devobj_, &devmode, &gdi, u"qvsettings.ini"));
  EXPECT_FALSE(common_.BReportVZMarginsFromXML(&devobj_, &devmode, &gdi, u".xm"));
  EXPECT_EQ(gdi.ptlPhysOffset.x, 0);
  // Any case, and on a printer that is not managed.
  Unmanaged();
  // Needs no managed printer, unlike BFindXmlConfigFile. The 100 is again 200 * 600 / 1200 for
  // Letter in portrait.
  EXPECT_TRUE(common_.BReportVZMarginsFromXML(&devobj_, &devmode, &gdi, u"QVSettings.Xml"));
  EXPECT_EQ(gdi.ptlPhysOffset.x, 100);
  EXPECT_FALSE(common_.BReportVZMarginsFromXML(nullptr, &devmode, &gdi, u"qvsettings.xml"));
  EXPECT_FALSE(common_.BReportVZMarginsFromXML(&devobj_, nullptr, &gdi, u"qvsettings.xml"));
  EXPECT_FALSE(common_.BReportVZMarginsFromXML(&devobj_, &devmode, nullptr, u"qvsettings.xml"));
  EXPECT_FALSE(common_.BReportVZMarginsFromXML(&devobj_, &devmode, &gdi, nullptr));
}

// --- Feature support -------------------------------------------------------------

struct SupportCase {
  const char* name;
  const char16_t* model;
  const char16_t* file;
  bool managed;
  BOOL answer;
};

class FeatureSupportTest : public XmlSettingsTest,
                           public ::testing::WithParamInterface<SupportCase> {};

// Asks the same question twice, directly with the printer handle and through RenderHelper, which
// takes the file name from the GPD option. Both must agree for every case.
TEST_P(FeatureSupportTest, ColourOptionsOfTheModel) {
  const SupportCase& c = GetParam();
  SetModel(c.model);
  if (!c.managed) Unmanaged();
  EXPECT_EQ(common_.BIsFeatureSupportForCurrModel(printer_, c.file, u"Color Options"), c.answer);
  helper_.SetOption("QVXMLFileUsed", c.file != nullptr ? wstr::ToAscii(c.file) : "");
  EXPECT_EQ(RenderHelper::IsHuewiseSupported(&devobj_, &common_), c.answer);
}

// The name rule is that of BFindXmlConfigFile, with .xml anywhere in it, but the managed-printer
// condition is not: the unmanaged case still answers TRUE.
INSTANTIATE_TEST_SUITE_P(
    Models, FeatureSupportTest,
    ::testing::Values(SupportCase{"InGroup", u"QV Desk 200", u"qvsettings.xml", true, TRUE},
                      SupportCase{"SecondOfTheGroup", u"QV Floor 900", u"qvsettings.xml", true,
                                  TRUE},
                      SupportCase{"NotInGroup", u"QV Desk 100", u"qvsettings.xml", true, FALSE},
                      // Answered from the file on any printer.
                      SupportCase{"Unmanaged", u"QV Desk 200", u"qvsettings.xml", false, TRUE},
                      SupportCase{"NameHoldingXml", u"QV Desk 200", u"old.xml.bak", true, TRUE},
                      SupportCase{"NotAnXmlName", u"QV Desk 200", u"qvsettings.ini", true, FALSE},
                      SupportCase{"NoName", u"QV Desk 200", u"", true, FALSE},
                      SupportCase{"EmptyModel", u"", u"qvsettings.xml", true, FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

// QV Desk 200 supports "Color Options", so each FALSE comes from the one argument that is missing
// or, for "Stapling", from a feature that the file does not give this model.
TEST_F(XmlSettingsTest, FeatureSupportNeedsPrinterFeatureAndModel) {
  SetModel(u"QV Desk 200");
  EXPECT_FALSE(common_.BIsFeatureSupportForCurrModel(nullptr, u"qvsettings.xml", u"Color Options"));
  EXPECT_FALSE(common_.BIsFeatureSupportForCurrModel(printer_, u"qvsettings.xml", nullptr));
  EXPECT_FALSE(common_.BIsFeatureSupportForCurrModel(printer_, nullptr, u"Color Options"));
  EXPECT_FALSE(common_.BIsFeatureSupportForCurrModel(printer_, u"qvsettings.xml", u"Stapling"));
  helper_.ClearOption("QVXMLFileUsed");
  EXPECT_FALSE(RenderHelper::IsHuewiseSupported(&devobj_, &common_)) << "the GPD names no file";
  helper_.SetOption("QVXMLFileUsed", "qvsettings.xml");
  // Confirms that the set-up answers TRUE, so the FALSE results after it come from the null
  // pointer or handle alone.
  EXPECT_TRUE(RenderHelper::IsHuewiseSupported(&devobj_, &common_));
  EXPECT_FALSE(RenderHelper::IsHuewiseSupported(&devobj_, nullptr));
  EXPECT_FALSE(RenderHelper::IsHuewiseSupported(nullptr, &common_));
  devobj_.hPrinter = nullptr;
  EXPECT_FALSE(RenderHelper::IsHuewiseSupported(&devobj_, &common_));
}

// The traces of the XML-driven settings, as the profiler library receives
// them.
using XmlSettingsTraceTest = testsupport::LoggingProfilerTest;

// With null arguments the three CQVCommon methods still open their scopes, so tracing starts
// before the arguments are checked. IsHuewiseSupported opens no scope but logs its answer even on
// this early exit. The feature scope appears once, which shows that IsHuewiseSupported gives up on
// a null DEVOBJ without asking CQVCommon.
TEST_F(XmlSettingsTraceTest, ScopesAndTheColourOptionsLine) {
  CQVCommon common;
  common.BGetXMLSettingsFromRender(nullptr, nullptr);
  common.BReportVZMarginsFromXML(nullptr, nullptr, nullptr, nullptr);
  common.BIsFeatureSupportForCurrModel(nullptr, nullptr, u"Color Options");
  RenderHelper::IsHuewiseSupported(nullptr, &common);
  EXPECT_EQ(Texts(ProfilerCall::ProfileScopeBegin),
            (std::vector<std::string>{
                "CQVCommon::CQVCommon()",
                "CQVCommon::BGetXMLSettingsFromRender()",
                "CQVCommon::BReportVZMarginsFromXML()",
                "CQVCommon::BIsFeatureSupportForCurrModel(,,Color Options)",
            }));
  EXPECT_EQ(Texts(ProfilerCall::LogTrace),
            (std::vector<std::string>{"RenderHelper::IsHuewiseSupported - returning bool(0)"}));
}

}  // namespace
