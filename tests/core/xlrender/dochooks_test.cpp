#include "core/xlrender/dochooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/devmode/privatedevmode.h"
#include "core/imaging/cmdstore.h"
#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/blithooks.h"
#include "core/xlrender/copycapture.h"
#include "tests/core/imaging/testsurface.h"
#include "platform/unidrv/drawingrecorder.h"
#include "shared/memory/memory.h"
#include "tests/support/pclxlreader.h"
#include "platform/com/com_testing.h"
#include "platform/files/files_testing.h"
#include "platform/registry/typedvalue.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/usagecollector/usagecollector_testing.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/loader/loader_testing.h"
#include "shared/systemenvironment_testing.h"
#include "shared/trace/profilerclient_testing.h"
#include "tests/core/xlrender/pjlscene.h"
#include "tests/support/profilerscene.h"
#include "tests/support/standinpath.h"

namespace {

using pjlscene::PJLScene;

constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";

// PCL XL tags looked up in the decoded stream: two operators and the attribute that EndPage
// carries. The pattern operator serves to count watermarks.
constexpr std::uint8_t kEndPage = 0x44;
constexpr std::uint16_t kPageCopies = 0x31;
constexpr std::uint8_t kBeginRastPattern = 0xB3;

// A device context with its surface, public DEVMODE and settings of a job
// that the driver's own print processor plays back, whose Unidrv functions
// are the recording stand-in's.
class DocHooksTest : public PJLScene {
 protected:
  void SetUp() override {
    PJLScene::SetUp();
    files_testing::Reset();
    com_testing::Reset();
    usagecollector_testing::Reset();
    // Lets OEMEndDoc create the usage collector. The test for a missing collector overrides this
    // with a creation error.
    usagecollector_testing::RegisterUsageCollectorClass();
    devmode_.dmSize = sizeof(DEVMODEW);
    devmode_.dmCopies = 1;
    devmode_.dmCollate = DMCOLLATE_FALSE;
    devmode_.dmDuplex = DMDUP_SIMPLEX;
    devmode_.dmOrientation = DMORIENT_PORTRAIT;
    devmode_.dmPrintQuality = 600;
    devobj_.pPublicDM = &devmode_;
    surface_.dhpdev = &devobj_;
    // Pre-analysis, sheet watermarks and the first page's colour mode need spool mode 3; the
    // tables below show them off with other modes.
    settings().SetDword(kPdmSpoolMode, 3);
    recorder_.Attach(devobj_);
    // The loop index is both the slot in pfnUnidrv and the DrvCall value, so the two must keep the
    // same order or calls would be recorded under a wrong name.
    for (size_t i = 0; i < kHookCount; ++i)
      block().pfnUnidrv[i] = unidrv::RecordingFunction(static_cast<unidrv::DrvCall>(i));
  }
  void TearDown() override {
    VEndCopyCapture(&block());
    // The store may come from OEMStartDoc or from a test's own new. The block holds it in both
    // cases, so it is deleted here once.
    DeleteOwnedObject(&block().pBandStore);
    recorder_.Detach(devobj_);
    // Checked before the reset: a collector object that OEMEndDoc failed to release would show up
    // here.
    EXPECT_EQ(usagecollector_testing::LiveObjectCount(), 0);
    usagecollector_testing::Reset();
    com_testing::Reset();
    files_testing::Reset();
    PJLScene::TearDown();
  }

  // The RAW job of the scene's printer.
  void RawJob() {
    spooler_testing::JobDef job = DefaultJob();
    job.datatype = u"RAW";
    AddJob(job);
  }
  BOOL StartDoc() { return OEMStartDoc(&surface_, const_cast<PWSTR>(u"Report"), pjlscene::kJobId); }
  // One page as Unidrv plays it: start, one line, send.
  BOOL PlayPage() {
    const BOOL started = OEMStartPage(&surface_);
    OEMLineTo(&surface_, nullptr, nullptr, 0, 0, 10, 10, nullptr, 0);
    const BOOL sent = OEMSendPage(&surface_);
    return started && sent;
  }
  // What Unidrv writes through the callback object's WritePrinter: to the
  // spooler, and into the capture while it runs.
  void UnidrvWrites(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(printer_, const_cast<char*>(bytes.data()),
                             static_cast<DWORD>(bytes.size()), &written));
    BAppendToCopyCapture(&block(), bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  std::string Printed() const {
    const auto bytes = spooler_testing::WrittenBytes(printer_);
    return std::string(bytes.begin(), bytes.end());
  }
  // Decodes what the sink holds since it was last cleared. A stream that does not parse fails the
  // test but still returns what was read.
  pclxl::Job Decoded() const {
    const auto r = pclxl::ReadStream(sink_.Bytes());
    EXPECT_TRUE(r.ok) << r.error;
    return r.job;
  }
  // The PageCopies of every EndPage that reached the spool.
  std::vector<std::int64_t> EndPageCopies() const {
    std::vector<std::int64_t> copies;
    const pclxl::Job job = Decoded();
    for (const pclxl::Operator* op : job.All(kEndPage))
      copies.push_back(op->Find(kPageCopies) != nullptr ? op->Find(kPageCopies)->value.Int() : -1);
    return copies;
  }

  DEVMODEW devmode_{};
  SURFOBJ surface_{};
  unidrv::DrawingRecorder recorder_;
};

// Opens Events to TracedTexts, which is not a member of a profiler scene.
struct TraceEvents : testsupport::ProfilerScene {
  using ProfilerScene::Events;
};

// The texts that the stand-in profiler received while `body` ran.
template <typename Body>
std::vector<std::string> TracedTexts(testsupport::TempWindowsRoot& root, Body body) {
  // Client, process path and caches are set afresh before the body runs, so the profiler placed in
  // the driver folder is looked for anew. Client and loader are reset again afterwards to keep
  // tracing out of other tests.
  trace_testing::ResetProfilerClient();
  loader_testing::SetProcessImagePath(u"C:\\Program Files\\App\\app.exe");
  systemenvironment_testing::ResetCaches();
  root.PlaceFile(testsupport::StandinPath("qvprofiler", "logging", "qvprofiler.so"),
                 std::u16string(kDriverFolder) + u"\\qvprofiler.so");
  body();
  // The texts are copied before the client is reset, so the result does not depend on what it
  // keeps.
  std::vector<std::string> texts;
  for (const ProfilerEvent& e : TraceEvents::Events()) texts.push_back(e.text);
  trace_testing::ResetProfilerClient();
  loader_testing::Reset();
  return texts;
}

// --- The usage record -------------------------------------------------------------

struct UsageCase {
  const char* name;
  // Signed, since the table holds a negative count as well.
  SHORT copies;  // settings
  DWORD pages;
  const char16_t* model;    // printer data "Model", nullptr: none
  const char16_t* appPath;  // settings
  // The collector's calls in order, each as the method's slot number followed by its arguments.
  std::vector<std::string> log;
};

class UsageRecordTest : public DocHooksTest, public ::testing::WithParamInterface<UsageCase> {};

// Slot 11 carries copies times pages, 3 * 4 = 12 in the first row. The product is held between 0
// and 2147483647: -2 * 5 gives 0, and 32767 times 0xFFFFFFFF gives the upper limit. A missing
// model or application path is replaced by a fixed text.
TEST_P(UsageRecordTest, TheRecordCarriesItsFields) {
  const UsageCase& c = GetParam();
  // The setting is a WORD, so -2 is stored as 0xFFFE. Read back without its sign it would count as
  // 65534 copies, and the record would show 327670 instead of 0.
  settings().SetWord(kPdmCopies, static_cast<WORD>(c.copies));
  block().dwPageCount = c.pages;
  if (c.model != nullptr)
    spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData", u"Model",
                                    typedvalue::Text(c.model));
  if (c.appPath != nullptr) settings().SetText(kPdmAppPath, c.appPath);
  const com_testing::ThreadState before = com_testing::CurrentThreadState();
  OEMEndDoc(&surface_, 0);
  EXPECT_EQ(usagecollector_testing::CallLog(), c.log);
  // Every COM initialisation of the record is balanced on the thread.
  const com_testing::ThreadState after = com_testing::CurrentThreadState();
  // Makes sure that COM was used at all; otherwise the balance below would hold with zero calls on
  // both sides.
  EXPECT_GT(after.initializeCalls, before.initializeCalls);
  EXPECT_EQ(after.initializeCalls - before.initializeCalls,
            after.uninitializeCalls - before.uninitializeCalls);
  EXPECT_EQ(after.depth, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageRecordTest,
    ::testing::Values(
        UsageCase{"Fields", 3, 4, u"QV 5000", u"C:\\Apps\\writer.exe",
                  {"7(0, 9999999999#QV 5000)", "10(2, C:\\Apps\\writer.exe)", "11(1, 12)",
                   "9(0)", "8()"}},
        UsageCase{"Defaults", 1, 0, nullptr, nullptr,
                  {"7(0, 9999999999#UnknownModel)", "10(2, UnknownAppName)", "11(1, 0)", "9(0)",
                   "8()"}},
        // A count that cannot be negative or pass the 32-bit range.
        UsageCase{"NegativeCopies", -2, 5, nullptr, nullptr,
                  {"7(0, 9999999999#UnknownModel)", "10(2, UnknownAppName)", "11(1, 0)", "9(0)",
                   "8()"}},
        UsageCase{"HugeCount", 32767, 0xFFFFFFFF, nullptr, nullptr,
                  {"7(0, 9999999999#UnknownModel)", "10(2, UnknownAppName)",
                   "11(1, 2147483647)", "9(0)", "8()"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A collector that cannot be created must not leave COM initialised on the caller's thread: what
// was initialised for the attempt is undone on this path too.
TEST_F(DocHooksTest, WithoutTheCollectorNothingIsSentAndComIsLeftAsItWas) {
  usagecollector_testing::SetCreateResult(REGDB_E_CLASSNOTREG);
  const com_testing::ThreadState before = com_testing::CurrentThreadState();
  OEMEndDoc(&surface_, 0);
  EXPECT_TRUE(usagecollector_testing::CallLog().empty());
  const com_testing::ThreadState after = com_testing::CurrentThreadState();
  EXPECT_EQ(after.initializeCalls - before.initializeCalls,
            after.uninitializeCalls - before.uninitializeCalls);
  EXPECT_EQ(after.depth, 0u);
}

// --- Photo settings from the GPD ------------------------------------------------

struct PhotoCase {
  const char* feature;
  const char* keyword;  // nullptr: the feature has no current option
  // A pointer to the block's member lets one test body check whichever field the row names.
  LONG OEMPDEV::*field;
  LONG expected;
};

class PhotoSettingsTest : public PJLScene, public ::testing::WithParamInterface<PhotoCase> {};

// Keywords are compared without regard to case. Low, medium and high give -1, 0 and 1, on gives
// 99, and off, an unknown word such as Highest or a missing option gives -99. QVKeenEdge knows no
// levels, so High gives -99 there.
TEST_P(PhotoSettingsTest, KeywordGivesItsLevel) {
  const PhotoCase& c = GetParam();
  // Every field starts away from what the read should give.
  block().lContrast = block().lSharpening = block().lSmoothing = block().lShadowDetail = 7;
  block().lKeenEdge = 7;
  if (c.keyword != nullptr) helper_.SetOption(c.feature, c.keyword);
  VReadUpdatePDEVFromGPDSettting(&devobj_);
  EXPECT_EQ(block().*c.field, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhotoSettingsTest,
    ::testing::Values(PhotoCase{"QVContrast", "high", &OEMPDEV::lContrast, 1},
                      PhotoCase{"QVContrast", "Low", &OEMPDEV::lContrast, -1},
                      PhotoCase{"QVContrast", "MEDIUM", &OEMPDEV::lContrast, 0},
                      PhotoCase{"QVContrast", "On", &OEMPDEV::lContrast, 99},
                      PhotoCase{"QVContrast", "Off", &OEMPDEV::lContrast, -99},
                      PhotoCase{"QVContrast", "Highest", &OEMPDEV::lContrast, -99},
                      PhotoCase{"QVContrast", nullptr, &OEMPDEV::lContrast, -99},
                      PhotoCase{"QVSharpness", "Low", &OEMPDEV::lSharpening, -1},
                      PhotoCase{"QVSmoothing", "High", &OEMPDEV::lSmoothing, 1},
                      PhotoCase{"QVLiftLight", "medium", &OEMPDEV::lShadowDetail, 0},
                      PhotoCase{"QVKeenEdge", "on", &OEMPDEV::lKeenEdge, 99},
                      PhotoCase{"QVKeenEdge", "High", &OEMPDEV::lKeenEdge, -99},
                      PhotoCase{"QVKeenEdge", nullptr, &OEMPDEV::lKeenEdge, -99}));

struct RedEyeCase {
  const char* keyword;  // nullptr: the feature has no current option
  BYTE expected;
};

class RedEyeTest : public PJLScene, public ::testing::WithParamInterface<RedEyeCase> {};

// Begins with 5, a value the read does not produce, so that a 0 proves the field was written even
// when the feature has no option.
TEST_P(RedEyeTest, OnlyOnTurnsItOn) {
  block().bRedEyeReduction = 5;
  if (GetParam().keyword != nullptr) helper_.SetOption("QVRedEyeReduction", GetParam().keyword);
  VReadUpdatePDEVFromGPDSettting(&devobj_);
  EXPECT_EQ(block().bRedEyeReduction, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RedEyeTest,
                         ::testing::Values(RedEyeCase{"On", 1}, RedEyeCase{"on", 1},
                                           RedEyeCase{"Off", 0}, RedEyeCase{"Auto", 0},
                                           RedEyeCase{nullptr, 0}));

// Runs without a parameter, as TEST_F does, so GetParam must not be called here. The call has no
// result to check, and the last error is its one sign of failure.
TEST_F(PhotoSettingsTest, WithoutADeviceObjectTheLastErrorIsInvalidData) {
  SetLastError(0);
  VReadUpdatePDEVFromGPDSettting(nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

// Dark is not a known level, yet its fallback of -99 is traced, because the feature has an option.
// Sharpness, smoothing and keen edge have none and leave no line.
TEST_F(PhotoSettingsTest, EachFeatureThatHasAnOptionTracesItsValue) {
  helper_.SetOption("QVRedEyeReduction", "On");
  helper_.SetOption("QVContrast", "High");
  helper_.SetOption("QVLiftLight", "Dark");
  const std::vector<std::string> texts =
      TracedTexts(root_, [&] { VReadUpdatePDEVFromGPDSettting(&devobj_); });
  // Looks from the function's own scope text onwards, so values traced before it do not count.
  const auto scope = std::find(texts.begin(), texts.end(), "VReadUpdatePDEVFromGPDSettting");
  ASSERT_NE(scope, texts.end());
  std::vector<std::string> values;
  for (auto t = scope; t != texts.end(); ++t)
    if (t->rfind("poempdev->", 0) == 0) values.push_back(*t);
  EXPECT_EQ(values, (std::vector<std::string>{"poempdev->bRedEyeReduction(1)",
                                              "poempdev->lContrast(1)",
                                              "poempdev->lShadowDetail(-99)"}));
}

// PIN, storage user name and document name must stay out of both the trace and the usage record.
// The application path is held back from the trace alone, since the record sends it in slot 10.
TEST_F(DocHooksTest, NeitherTheRecordNorTheTraceCarriesTheJobsSecrets) {
  settings().SetText(kPdmAppPath, u"C:\\Apps\\writer.exe");
  settings().SetDword(kPdmPinRequired, 1);
  settings().SetDword(kPdmPin, 4321);
  settings().SetText(kPdmJobStorageUserName, u"alice");
  settings().SetWord(kPdmCopies, 1);
  const std::vector<std::string> texts = TracedTexts(root_, [&] {
    OEMStartDoc(&surface_, const_cast<PWSTR>(u"Salary review"), pjlscene::kJobId);
    OEMEndDoc(&surface_, 0);
  });
  // Shows that tracing worked and reached the end of OEMEndDoc. With an empty trace the searches
  // below would pass without proving anything.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "OEMEndDoc -- end"), texts.end());
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("4321"), std::string::npos) << text;
    EXPECT_EQ(text.find("alice"), std::string::npos) << text;
    EXPECT_EQ(text.find("Salary"), std::string::npos) << text;
    EXPECT_EQ(text.find("writer"), std::string::npos) << text;
  }
  for (const std::string& call : usagecollector_testing::CallLog()) {
    EXPECT_EQ(call.find("4321"), std::string::npos) << call;
    EXPECT_EQ(call.find("alice"), std::string::npos) << call;
    EXPECT_EQ(call.find("Salary"), std::string::npos) << call;
  }
}


// --- Start of the document --------------------------------------------------------

TEST_F(DocHooksTest, StartStoresTheJobAndTheNameAndCallsUnidrvWithWhatItGot) {
  std::u16string name(300, u'n');
  block().dwJobId = 5;
  ASSERT_TRUE(OEMStartDoc(&surface_, name.data(), 0));
  EXPECT_EQ(block().dwJobId, 5u);  // a job id of 0 keeps the one there
  EXPECT_EQ(std::u16string(block().wszDocName), name.substr(0, 255));
  ASSERT_TRUE(OEMStartDoc(&surface_, name.data(), 23));
  EXPECT_EQ(block().dwJobId, 23u);
  const auto calls = recorder_.Calls(unidrv::DrvCall::StartDoc);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].Pointer("pwszDocName"), name.data());
  EXPECT_EQ(calls[1].Value("dwJobId"), 23u);
}

// A null name must empty the field; otherwise the second document would go under the name Report
// of the first.
TEST_F(DocHooksTest, ADocumentWithoutANameDoesNotKeepTheLastOne) {
  ASSERT_TRUE(StartDoc());
  ASSERT_TRUE(OEMStartDoc(&surface_, nullptr, pjlscene::kJobId));
  EXPECT_EQ(block().wszDocName[0], 0);
}

struct SpoolTypeCase {
  const char* name;
  const char16_t* jobDatatype;      // nullptr: the spooler has no such job
  const char16_t* printerDatatype;  // of the printer
  // 0 means not yet known. Any other value is kept, as the row KnownStays shows, 1 standing for
  // EMF and 2 for RAW.
  DWORD before;
  DWORD expected;
};

class SpoolTypeTest : public DocHooksTest, public ::testing::WithParamInterface<SpoolTypeCase> {};

// Uses a printer of its own so that the datatypes of job and printer can differ. The job decides
// if there is one, even with an empty datatype; the printer is asked only when the job is missing.
// RAW must match as a whole, apart from case, so "RAW [FF appended]" counts as 1.
TEST_P(SpoolTypeTest, FromTheJobOrThePrinter) {
  const SpoolTypeCase& c = GetParam();
  spooler_testing::PrinterDef p;
  p.name = u"Other";
  p.datatype = c.printerDatatype;
  spooler_testing::AddPrinter(p);
  HANDLE other = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Other"), &other, nullptr));
  if (c.jobDatatype != nullptr) {
    spooler_testing::JobDef job = DefaultJob();
    job.datatype = c.jobDatatype;
    spooler_testing::AddJob(u"Other", job);
  }
  devobj_.hPrinter = other;
  block().dwSpoolType = c.before;
  StartDoc();
  EXPECT_EQ(block().dwSpoolType, c.expected);
  // The scene's handle goes back before the other is closed, so teardown does not meet a closed
  // one.
  devobj_.hPrinter = printer_;
  ClosePrinter(other);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpoolTypeTest,
    ::testing::Values(SpoolTypeCase{"RawJob", u"RAW", u"NT EMF 1.008", 0, 2},
                      SpoolTypeCase{"RawInAnyCase", u"raw", u"RAW", 0, 2},
                      SpoolTypeCase{"EmfJob", u"NT EMF 1.008", u"RAW", 0, 1},
                      SpoolTypeCase{"RawWithFormFeed", u"RAW [FF appended]", u"RAW", 0, 1},
                      SpoolTypeCase{"NoDatatype", u"", u"RAW", 0, 1},
                      SpoolTypeCase{"NoJobThePrinterDecides", nullptr, u"RAW", 0, 2},
                      SpoolTypeCase{"NoJobAnEmfPrinter", nullptr, u"NT EMF 1.008", 0, 1},
                      SpoolTypeCase{"KnownStays", u"RAW", u"RAW", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct CaptureCase {
  const char* name;
  bool emfOption;  // EMFSpoolingforPLSwoReplicor has an option
  bool raw;
  bool replicor;
  SHORT copies;
  SHORT collate;
  bool captured;
};

class CaptureDecisionTest : public DocHooksTest,
                            public ::testing::WithParamInterface<CaptureCase> {};

// A capture needs all of these at once: a RAW job, more than one copy, collation, no replicor and
// no EMF spooling option. Each later row departs from the first in one of them. Flag and path are
// both checked, because a set flag with an empty path would mean a failed capture.
TEST_P(CaptureDecisionTest, OnlyCollatedRawCopiesThatTheDeviceCannotMake) {
  const CaptureCase& c = GetParam();
  if (c.raw) RawJob();
  if (c.emfOption) helper_.SetOption("EMFSpoolingforPLSwoReplicor", "TRUE");
  block().bDeviceIsReplicor = c.replicor;
  devmode_.dmCopies = c.copies;
  devmode_.dmCollate = c.collate;
  ASSERT_TRUE(StartDoc());
  EXPECT_EQ(block().bCopyCaptureOn != 0, c.captured);
  EXPECT_EQ(block().szCapturePath[0] != '\0', c.captured);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), c.captured ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureDecisionTest,
    ::testing::Values(CaptureCase{"CollatedRawCopies", false, true, false, 3, 1, true},
                      CaptureCase{"Uncollated", false, true, false, 3, 0, false},
                      CaptureCase{"OneCopy", false, true, false, 1, 1, false},
                      CaptureCase{"Emf", false, false, false, 3, 1, false},
                      CaptureCase{"Replicor", false, true, true, 3, 1, false},
                      CaptureCase{"EmfSpoolingOption", true, true, false, 3, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocHooksTest, EachDocumentCapturesAfreshAndANotNeededCaptureGoes) {
  RawJob();
  devmode_.dmCopies = 2;
  devmode_.dmCollate = DMCOLLATE_TRUE;
  ASSERT_TRUE(StartDoc());
  UnidrvWrites("first document");
  const std::string first = block().szCapturePath;
  // Starting again without an end replaces the running capture, so its text cannot get into the
  // copies of the second document.
  ASSERT_TRUE(StartDoc());  // the first document never ended
  EXPECT_NE(std::string(block().szCapturePath), first);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 1u);
  // One copy needs no capture, but the start must still end the one left from the document before.
  devmode_.dmCopies = 1;
  ASSERT_TRUE(StartDoc());
  EXPECT_FALSE(block().bCopyCaptureOn);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
}

// The answer of Unidrv's StartDoc is handed on, and the capture is gone on return, without relying
// on a later OEMEndDoc.
TEST_F(DocHooksTest, ADocumentThatUnidrvDoesNotStartLeavesNoCaptureFile) {
  RawJob();
  devmode_.dmCopies = 2;
  devmode_.dmCollate = DMCOLLATE_TRUE;
  recorder_.SetAnswer(unidrv::DrvCall::StartDoc, FALSE);
  EXPECT_FALSE(StartDoc());
  EXPECT_FALSE(block().bCopyCaptureOn);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
}

// The first three fields stand for leftovers of an earlier document. If the font state were kept,
// glyphs would count as sent in a document that has not received them.
TEST_F(DocHooksTest, StartResetsTheDocumentsPageCountAndWatermarkFontsAndTakesTheSerialOption) {
  block().dwPageCount = 9;
  block().bSoftFontDownloaded = TRUE;
  block().adwGlyphsSent[65] = 3;
  helper_.SetOption("QVPCompositeUSBGetSerialNumber", "QVUSBSN_GetSerial");
  ASSERT_TRUE(StartDoc());
  EXPECT_EQ(block().dwPageCount, 0u);
  EXPECT_FALSE(block().bSoftFontDownloaded);
  EXPECT_EQ(block().adwGlyphsSent[65], 0u);
  EXPECT_EQ(std::u16string(block().wszSerialNumberOption), u"QVUSBSN_GetSerial");
}

// With bPhotoSettingsPresent set the level 3 stays; once it is cleared, the next start reads the
// GPD, where High gives 1.
TEST_F(DocHooksTest, PhotoLevelsOfTheDevicesFeatureDataWinOverTheGpd) {
  helper_.SetOption("QVContrast", "High");
  block().bPhotoSettingsPresent = 1;
  block().lContrast = 3;
  ASSERT_TRUE(StartDoc());
  EXPECT_EQ(block().lContrast, 3);
  block().bPhotoSettingsPresent = 0;
  ASSERT_TRUE(StartDoc());
  EXPECT_EQ(block().lContrast, 1);
}

struct EntryFailureCase {
  const char* name;
  bool surface, device, devmode, block;
  DWORD lastError;  // 0: not set
};

class StartDocEntryTest : public DocHooksTest,
                          public ::testing::WithParamInterface<EntryFailureCase> {};

// Checks both document hooks with the same broken entry. A missing device or DEVMODE sets the last
// error, while a null surface or a block with a wrong signature leaves it at 0.
TEST_P(StartDocEntryTest, AnswersFalseWithoutCallingUnidrv) {
  const EntryFailureCase& c = GetParam();
  if (!c.device) surface_.dhpdev = nullptr;
  if (!c.devmode) devobj_.pPublicDM = nullptr;
  if (!c.block) block().dwSignature = 0;
  // Clears the last error so that an old value cannot pass for one set by the hooks.
  SetLastError(0);
  EXPECT_FALSE(OEMStartDoc(c.surface ? &surface_ : nullptr, nullptr, 1));
  EXPECT_FALSE(OEMEndDoc(c.surface ? &surface_ : nullptr, 0));
  EXPECT_EQ(GetLastError(), c.lastError);
  EXPECT_EQ(recorder_.CallCount(), 0u);
  // Gives the block its signature back, since teardown still works with it.
  block().dwSignature = OEMPDEV_SIGNATURE;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartDocEntryTest,
    ::testing::Values(EntryFailureCase{"NoSurface", false, true, true, true, 0},
                      EntryFailureCase{"NoDevice", true, false, true, true, ERROR_INVALID_DATA},
                      EntryFailureCase{"NoDevmode", true, true, false, true, ERROR_INVALID_DATA},
                      EntryFailureCase{"NoBlock", true, true, true, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Copies of a RAW job --------------------------------------------------------------

class CollatedCopiesTest : public DocHooksTest {
 protected:
  void SetUp() override {
    DocHooksTest::SetUp();
    RawJob();
    devmode_.dmCopies = 3;
    devmode_.dmCollate = DMCOLLATE_TRUE;
    // Unidrv reports 3 copies here as well. The pages must still carry 1, or the device would
    // multiply copies that the replay already makes.
    helper_.SetStandardVariable(SVI_NUMCOPIES, 3);
  }
  // A job of two pages, Unidrv's output written as it goes.
  std::string PrintJob() {
    std::string live;
    EXPECT_TRUE(StartDoc());
    for (int page = 0; page < 2; ++page) {
      const std::string bytes = "page " + std::to_string(page) + std::string(5000, 'x');
      OEMStartPage(&surface_);
      UnidrvWrites(bytes);
      OEMSendPage(&surface_);
      live += bytes;
    }
    return live;
  }
};

TEST_F(CollatedCopiesTest, ThreeCopiesAreTheLiveStreamAndTwoIdenticalReplays) {
  const std::string live = PrintJob();
  // Before the end the live stream alone has been printed; the two replays, 3 copies less the live
  // one, come with OEMEndDoc.
  EXPECT_EQ(Printed(), live);
  EXPECT_TRUE(OEMEndDoc(&surface_, 0));
  EXPECT_EQ(Printed(), live + live + live);
  // The device makes no copies of its own.
  EXPECT_EQ(EndPageCopies(), (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(recorder_.CallCount(unidrv::DrvCall::EndDoc), 1u);
  EXPECT_FALSE(block().bCopyCaptureOn);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
}

// The live copy must arrive whole although the capture broke in its second piece. Unidrv's EndDoc
// still runs once, and only then does the hook's FALSE with ERROR_WRITE_FAULT tell that copies are
// missing.
TEST_F(CollatedCopiesTest, AFailedCaptureSendsNoReplayAndTheEndReportsIt) {
  OEMStartDoc(&surface_, const_cast<PWSTR>(u"Report"), pjlscene::kJobId);
  UnidrvWrites("start");
  files_testing::LimitWrites(3);
  UnidrvWrites("rest of the job");
  files_testing::LimitWrites(files_testing::kUnlimitedWrites);
  UnidrvWrites("end");
  SetLastError(0);
  EXPECT_FALSE(OEMEndDoc(&surface_, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_EQ(Printed(), "startrest of the jobend");
  EXPECT_EQ(recorder_.CallCount(unidrv::DrvCall::EndDoc), 1u);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
}

// Slot 10 lies in the middle of the usage record. The exception must be caught inside the hook,
// because the record is a side matter and the document still has to end and replay its copies.
TEST_F(CollatedCopiesTest, AnExceptionOfTheUsageRecordStillEndsTheDocumentAndReplays) {
  usagecollector_testing::SetCallHook([](int slot) {
    if (slot == 10) throw std::runtime_error("collector failed");
  });
  const std::string live = PrintJob();
  EXPECT_TRUE(OEMEndDoc(&surface_, 0));
  EXPECT_EQ(recorder_.CallCount(unidrv::DrvCall::EndDoc), 1u);
  EXPECT_EQ(Printed(), live + live + live);
}

// The hook gives up with FALSE for want of a DEVMODE, but must delete the capture before it does
// so, as no later call would.
TEST_F(CollatedCopiesTest, AnEndWithoutTheDevmodeStillDeletesTheCapture) {
  PrintJob();
  devobj_.pPublicDM = nullptr;
  EXPECT_FALSE(OEMEndDoc(&surface_, 0));
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
}

struct PageCopiesCase {
  const char* name;
  const char* replicor;  // DeviceIsReplicor, nullptr: no option
  SHORT collate;
  DWORD variable;  // standard variable 3, 0xFFFFFFFF: cannot be read
  std::int64_t expected;
};

class PageCopiesTest : public DocHooksTest,
                       public ::testing::WithParamInterface<PageCopiesCase> {};

// Without an option, or with INSTALLED, the device makes the copies only for a collate value of 0;
// NOTINSTALLED takes the variable whatever the collation, and another keyword gives 1. A variable
// of 0 or one that cannot be read also gives 1, and 70000 is held at the 16-bit limit of 65535.
TEST_P(PageCopiesTest, EndPageCarriesTheCopiesTheDeviceMakes) {
  const PageCopiesCase& c = GetParam();
  if (c.replicor != nullptr) helper_.SetOption("DeviceIsReplicor", c.replicor);
  devmode_.dmCollate = c.collate;
  if (c.variable != 0xFFFFFFFF) helper_.SetStandardVariable(SVI_NUMCOPIES, c.variable);
  // No document is started here, so the spool type is set by hand instead of being found by
  // OEMStartDoc.
  block().dwSpoolType = 1;
  ASSERT_TRUE(OEMStartPage(&surface_));
  ASSERT_TRUE(OEMSendPage(&surface_));
  EXPECT_EQ(EndPageCopies(), (std::vector<std::int64_t>{c.expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageCopiesTest,
    ::testing::Values(PageCopiesCase{"CollatedByUnidrv", nullptr, 1, 4, 1},
                      PageCopiesCase{"UncollatedByTheDevice", nullptr, 0, 4, 4},
                      PageCopiesCase{"OtherCollateValue", nullptr, 2, 4, 1},
                      PageCopiesCase{"NotInstalledAlwaysTheVariable", "NOTINSTALLED", 1, 4, 4},
                      PageCopiesCase{"InstalledCollated", "installed", 1, 4, 1},
                      PageCopiesCase{"InstalledUncollated", "INSTALLED", 0, 4, 4},
                      PageCopiesCase{"OtherKeyword", "TRUE", 0, 4, 1},
                      PageCopiesCase{"VariableZeroPrintsOnce", nullptr, 0, 0, 1},
                      PageCopiesCase{"VariableUnreadable", nullptr, 0, 0xFFFFFFFF, 1},
                      PageCopiesCase{"VariableBeyond16Bits", nullptr, 0, 70000, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the collated case: the device repeats each page itself, so both EndPage
// operators carry 3 and a replay would print too much.
TEST_F(DocHooksTest, UncollatedRawCopiesAreMadeByTheDeviceAndNotCaptured) {
  RawJob();
  devmode_.dmCopies = 3;
  devmode_.dmCollate = DMCOLLATE_FALSE;
  helper_.SetStandardVariable(SVI_NUMCOPIES, 3);
  ASSERT_TRUE(StartDoc());
  EXPECT_FALSE(block().bCopyCaptureOn);
  ASSERT_TRUE(PlayPage());
  ASSERT_TRUE(PlayPage());
  EXPECT_EQ(EndPageCopies(), (std::vector<std::int64_t>{3, 3}));
}

// --- Page pre-analysis ---------------------------------------------------------------

class PreAnalysisTest : public DocHooksTest {
 protected:
  // Sets the option before a test starts its document, as OEMStartDoc is where the decision for
  // pre-analysis is made.
  void SetUp() override {
    DocHooksTest::SetUp();
    helper_.SetOption("QVPreAnalysis", "On");
  }
};

// The FALSE from the recording send asks for the page again. bRecordingPass flips with each send:
// off after the recording, on again after the printing, ready for the next page. The page count
// rises with the printing pass alone, so a page played twice counts once.
TEST_F(PreAnalysisTest, EachPageIsPlayedTwiceAndEndsOnce) {
  ASSERT_TRUE(StartDoc());
  ASSERT_NE(block().pBandStore, nullptr);
  ASSERT_TRUE(block().bRecordingPass);
  // Forgets the StartDoc call, so the counts below cover the pages only.
  recorder_.Clear();
  for (int page = 1; page <= 2; ++page) {
    // Recording: nothing reaches Unidrv, and the send asks for the page again.
    EXPECT_TRUE(OEMStartPage(&surface_));
    EXPECT_TRUE(OEMLineTo(&surface_, nullptr, nullptr, 0, 0, 1, 1, nullptr, 0));
    EXPECT_FALSE(OEMSendPage(&surface_));
    EXPECT_EQ(recorder_.CallCount(), 0u);
    EXPECT_FALSE(block().bRecordingPass);
    // Printing.
    EXPECT_TRUE(PlayPage());
    EXPECT_EQ(recorder_.Sequence(), "DrvStartPage DrvLineTo DrvSendPage");
    EXPECT_TRUE(block().bRecordingPass);
    EXPECT_EQ(block().dwPageCount, static_cast<DWORD>(page));
    recorder_.Clear();
  }
  EXPECT_EQ(EndPageCopies().size(), 2u);
}

struct PreAnalysisCase {
  const char* name;
  const char* option;
  DWORD spoolMode;
  bool raw;
  bool on;
};

class PreAnalysisDecisionTest : public DocHooksTest,
                                public ::testing::WithParamInterface<PreAnalysisCase> {};

// Pre-analysis needs the option on, spool mode 3 and a job that is not RAW. The rows after the
// first break one of these each, and flag, pass and store must then all be off.
TEST_P(PreAnalysisDecisionTest, OnlyForEmfJobsOfTheOwnPrintProcessor) {
  const PreAnalysisCase& c = GetParam();
  helper_.SetOption("QVPreAnalysis", c.option);
  settings().SetDword(kPdmSpoolMode, c.spoolMode);
  if (c.raw) RawJob();
  // A store from an earlier document goes when this one does not analyse.
  block().pBandStore = new CCmdStore(&devobj_, &block());
  ASSERT_TRUE(StartDoc());
  EXPECT_EQ(block().bPreAnalysisOn != 0, c.on);
  EXPECT_EQ(block().bRecordingPass != 0, c.on);
  EXPECT_EQ(block().pBandStore != nullptr, c.on);
}

INSTANTIATE_TEST_SUITE_P(Table, PreAnalysisDecisionTest,
                         ::testing::Values(PreAnalysisCase{"On", "on", 3, false, true},
                                           PreAnalysisCase{"Off", "Off", 3, false, false},
                                           PreAnalysisCase{"PlainSpooling", "On", 1, false, false},
                                           PreAnalysisCase{"RawJob", "On", 3, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A page of images through the image pipeline, played as Unidrv plays it:
// once without pre-analysis, twice with it.
class PreAnalysedImagesTest : public DocHooksTest {
 protected:
  // The block holds plain pointers to the image pipeline and the common object; this fixture owns
  // the first and the scene provides the second.
  void SetUp() override {
    DocHooksTest::SetUp();
    tonalis_ = std::make_unique<CTonalisPCL6>();
    tonalis_->SetDeltaRowSupport(nullptr);
    block().pcTonalis = tonalis_.get();
    block().pQVCommon = &common_;
    block().bTonalis = 1;
    block().dwDeviceResolution = 600;
    surface_.sizlBitmap = SIZEL{1000, 1000};
    photo_.Gradient();
    noise_.Noise();
  }
  void TearDown() override {
    // The store goes first, while the pipeline is still there. The block's pointers are then
    // cleared before the pipeline is freed, so the base teardown finds none to a dead object.
    DeleteOwnedObject(&block().pBandStore);
    block().pcTonalis = nullptr;
    block().pQVCommon = nullptr;
    tonalis_.reset();
    DocHooksTest::TearDown();
  }
  // The page's drawing: two image blits, a stretched one and a line.
  void Draw() {
    // Must draw the same in both passes, since the recording is only of use for a page that comes
    // again unchanged.
    CLIPOBJ clip{};
    clip.iDComplexity = DC_TRIVIAL;
    XLATEOBJ xlate{};
    xlate.flXlate = XO_TRIVIAL;
    // 48 by 32 pixels, the size of the photo surface, so this image goes out without scaling.
    RECTL first{100, 200, 148, 232};
    POINTL origin{0, 0};
    EXPECT_TRUE(OEMBitBlt(&surface_, photo_.so, nullptr, &clip, &xlate, &first, &origin, nullptr,
                          nullptr, nullptr, 0xCCCC));
    // The 24 by 16 source is enlarged four times to 96 by 64, which takes the path for stretched
    // images.
    RECTL stretched{300, 300, 396, 364}, source{0, 0, 24, 16};
    EXPECT_TRUE(OEMStretchBlt(&surface_, noise_.so, nullptr, &clip, &xlate, nullptr, nullptr,
                              &stretched, &source, nullptr, 3));
    EXPECT_TRUE(OEMLineTo(&surface_, &clip, nullptr, 0, 0, 500, 500, nullptr, 0x0D0D));
  }
  // One document of one page; the spool bytes of the page.
  std::vector<std::uint8_t> PrintPage(bool preAnalysis) {
    sink_.Clear();
    recorder_.Clear();
    if (preAnalysis) helper_.SetOption("QVPreAnalysis", "On");
    else helper_.ClearOption("QVPreAnalysis");
    EXPECT_TRUE(StartDoc());
    EXPECT_EQ(block().pBandStore != nullptr, preAnalysis);
    BOOL sent = FALSE;
    // Without pre-analysis the first send answers TRUE and the loop ends after one pass. With it
    // the first send must answer FALSE and the second TRUE.
    for (int pass = 0; pass < 2 && !sent; ++pass) {
      EXPECT_TRUE(OEMStartPage(&surface_));
      Draw();
      sent = OEMSendPage(&surface_);
      // Unidrv plays the page again after a send that answered FALSE.
      EXPECT_EQ(pass == 1 || !preAnalysis, sent != FALSE);
    }
    EXPECT_TRUE(OEMEndDoc(&surface_, 0));
    return sink_.Bytes();
  }

  std::unique_ptr<CTonalisPCL6> tonalis_;
  imaging_testing::Surface photo_{BMF_24BPP, 48, 32};
  imaging_testing::Surface noise_{BMF_24BPP, 24, 16};
};

// Pre-analysis may change how a page is played but not what is printed: spool bytes and Unidrv
// calls must equal those of a single pass.
TEST_F(PreAnalysedImagesTest, TwoPassesGiveTheBytesOfOnePass) {
  const std::vector<std::uint8_t> onePass = PrintPage(false);
  // Sequence and decoded job are taken now, because the next PrintPage clears both the recorder
  // and the sink.
  const std::string oneSequence = recorder_.Sequence();
  const pclxl::Job job = Decoded();
  // Makes sure that two images are really in the stream; otherwise two empty pages would also
  // compare as equal.
  ASSERT_EQ(job.All(0xB0).size(), 2u) << "both images went out as PCL XL images";
  ASSERT_EQ(job.All(kEndPage).size(), 1u);

  const std::vector<std::uint8_t> twoPasses = PrintPage(true);
  EXPECT_EQ(twoPasses, onePass);
  EXPECT_EQ(recorder_.Sequence(), oneSequence);
  EXPECT_EQ(block().dwPageCount, 1u);
}

// Without a store nothing could be recorded, and a page answered with FALSE would be asked for
// again. So the flags alone do not count: the page prints at once, and the recording pass is
// switched off.
TEST_F(PreAnalysisTest, WithoutABandStoreThePageIsDrawnInOnePass) {
  // Enable switched pre-analysis on, but no document made a store.
  block().bPreAnalysisOn = TRUE;
  block().bRecordingPass = TRUE;
  ASSERT_TRUE(PlayPage());
  EXPECT_EQ(recorder_.Sequence(), "DrvStartPage DrvLineTo DrvSendPage");
  EXPECT_EQ(EndPageCopies().size(), 1u);
  EXPECT_EQ(block().dwPageCount, 1u);
  EXPECT_FALSE(block().bRecordingPass);
}

// The document ends before its page was printed. The store object stays for the next document but
// must hold no pieces of this one, and the job storage flags are cleared for the same reason.
TEST_F(PreAnalysisTest, TheEndOfADocumentInTheRecordingPassEmptiesTheStore) {
  ASSERT_TRUE(StartDoc());
  block().bJobStorageLinesSent = TRUE;
  block().bJobStorageDialog = TRUE;
  ASSERT_TRUE(OEMEndDoc(&surface_, 0));
  EXPECT_FALSE(block().bJobStorageLinesSent);
  EXPECT_FALSE(block().bJobStorageDialog);
  ASSERT_NE(block().pBandStore, nullptr);
  EXPECT_EQ(block().pBandStore->PieceCount(), 0u);
}

// --- Bands -------------------------------------------------------------------------------

TEST_F(DocHooksTest, OnlyTheLastBandOfAPageEndsIt) {
  block().dwSpoolType = 1;
  recorder_.SetBands({{0, 3300}});
  POINTL band{};
  ASSERT_TRUE(OEMStartPage(&surface_));
  ASSERT_TRUE(OEMStartBanding(&surface_, &band));
  ASSERT_TRUE(OEMNextBand(&surface_, &band));
  EXPECT_EQ(band.y, 3300);
  EXPECT_TRUE(EndPageCopies().empty());
  ASSERT_TRUE(OEMNextBand(&surface_, &band));
  EXPECT_EQ(band.x, -1);
  EXPECT_EQ(EndPageCopies(), (std::vector<std::int64_t>{1}));
  // Without a band argument only Unidrv answers.
  EXPECT_TRUE(OEMNextBand(&surface_, nullptr));
  EXPECT_EQ(EndPageCopies().size(), 1u);
  EXPECT_EQ(recorder_.CallCount(unidrv::DrvCall::NextBand), 3u);
}

// --- Watermark per logical page ---------------------------------------------------------

class SheetWatermarkTest : public DocHooksTest {
 protected:
  void SetUp() override {
    DocHooksTest::SetUp();
    // Sheet watermarks are not drawn for a RAW job, as the row RawJob below shows, so the type is
    // set to 1.
    block().dwSpoolType = 1;
    block().dwDeviceResolution = 600;
    PrivateDevmode& s = settings();
    s.SetDword(kPdmWatermarkOnPages, 1);
    s.SetText(kPdmWatermarkText, u"DRAFT");
    s.SetText(kPdmWatermarkFaceName, u"DejaVu Sans");
    s.SetDword(kPdmWatermarkFontSize, 24);
    s.SetDword(kPdmWatermarkAngleMode, 1);
    s.SetDword(kPdmWatermarkDotPattern, 8);
    s.SetDword(kPdmResizeScale, 100);
    s.SetWord(kPdmOrientation, 1);
    s.SetDword(kPdmPagesPerSheetCode, 3);  // 4 pages a sheet
  }
  // Escape 3883's sheet of four portrait pages numbered 1 to 4.
  void FourUpSheet() {
    const LONG extents[4] = {4600, 6400, 4800, 6600};
    for (int i = 0; i < 4; ++i) block().alSheetLayout[i] = extents[i];
    block().alSheetLayout[4] = 4;
    for (int i = 0; i < 4; ++i) {
      LogicalPageRecord& p = block().logicalPages[i];
      p.dwPageFlag = static_cast<DWORD>(i + 1);
      const LONG left = (i % 2) * 2400, top = (i / 2) * 3300;
      p.alValues[0] = left;
      p.alValues[1] = top;
      p.alValues[2] = left + 2400;
      p.alValues[3] = top + 3300;
      p.wValue = 1;
    }
  }
  // Counts raster patterns, of which each watermark in these tests begins exactly one.
  size_t WatermarksDrawn() const {
    const pclxl::Job job = Decoded();
    return job.All(kBeginRastPattern).size();
  }
};

TEST_F(SheetWatermarkTest, EveryLogicalPageOfTheSheetTakesItBeforeTheEndPage) {
  FourUpSheet();
  ASSERT_TRUE(PlayPage());
  const pclxl::Job job = Decoded();
  EXPECT_EQ(job.All(kBeginRastPattern).size(), 4u);
  ASSERT_EQ(job.All(kEndPage).size(), 1u);
  // Compares positions in the stream: the last watermark must lie before EndPage, as drawing after
  // it would no longer belong to the page.
  EXPECT_GT(job.All(kEndPage)[0]->offset, job.All(kBeginRastPattern)[3]->offset);
  // Unidrv's own page went first, and the sheet layout is spent.
  EXPECT_EQ(recorder_.Sequence(), "DrvStartPage DrvLineTo DrvSendPage");
  // The layout is used up by the sheet that took it. Otherwise the next page, which brings no
  // layout of its own, would get four watermarks again.
  EXPECT_EQ(block().alSheetLayout[4], 0);
  EXPECT_EQ(block().logicalPages[3].dwPageFlag, 0u);
  sink_.Clear();
  ASSERT_TRUE(PlayPage());
  EXPECT_EQ(WatermarksDrawn(), 0u);  // no new sheet layout
}

// With selected pages set, the page flag decides: of the flags 1 to 4 only the 1 takes the
// watermark.
TEST_F(SheetWatermarkTest, SelectedPagesTakeItOnlyOnPageOne) {
  settings().SetDword(kPdmWatermarkSelectedPages, 1);
  FourUpSheet();
  ASSERT_TRUE(PlayPage());
  EXPECT_EQ(WatermarksDrawn(), 1u);
}

// Although the layout lists four pages, a simplex booklet sheet counts as one, so one watermark is
// drawn.
TEST_F(SheetWatermarkTest, ASimplexBookletSheetHasOnePage) {
  settings().SetDword(kPdmBooklet, 1);
  FourUpSheet();
  ASSERT_TRUE(PlayPage());
  EXPECT_EQ(WatermarksDrawn(), 1u);
}

struct NoWatermarkCase {
  const char* name;
  DWORD spoolMode;
  DWORD spoolType;
  DWORD watermarkOn;
};

class NoSheetWatermarkTest : public SheetWatermarkTest,
                             public ::testing::WithParamInterface<NoWatermarkCase> {};

// The rows break one condition each: spool mode, spool type or the watermark switch. The page must
// still get its EndPage, which does not depend on the watermark.
TEST_P(NoSheetWatermarkTest, OnlyTheEndPage) {
  settings().SetDword(kPdmSpoolMode, GetParam().spoolMode);
  settings().SetDword(kPdmWatermarkOnPages, GetParam().watermarkOn);
  block().dwSpoolType = GetParam().spoolType;
  FourUpSheet();
  ASSERT_TRUE(PlayPage());
  EXPECT_EQ(WatermarksDrawn(), 0u);
  EXPECT_EQ(EndPageCopies().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, NoSheetWatermarkTest,
                         ::testing::Values(NoWatermarkCase{"StandardProcessor", 2, 1, 1},
                                           NoWatermarkCase{"RawJob", 3, 2, 1},
                                           NoWatermarkCase{"WatermarkOff", 3, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first OEMNextBand leads to another band and must draw nothing. The second finds the page
// finished and writes all four watermarks and the EndPage, as OEMSendPage does without bands.
TEST_F(SheetWatermarkTest, TheLastBandOfASheetTakesTheWatermark) {
  FourUpSheet();
  recorder_.SetBands({{0, 0}});
  POINTL band{};
  ASSERT_TRUE(OEMStartPage(&surface_));
  ASSERT_TRUE(OEMNextBand(&surface_, &band));
  EXPECT_EQ(WatermarksDrawn(), 0u);
  ASSERT_TRUE(OEMNextBand(&surface_, &band));
  EXPECT_EQ(WatermarksDrawn(), 4u);
  EXPECT_EQ(EndPageCopies().size(), 1u);
}

// --- Start of a page -------------------------------------------------------------------------

struct ColorModeCase {
  const char* name;
  const char* option;  // ColorMode, nullptr: none
  DWORD spoolMode;
  DWORD page;  // the page counter before the page
  DWORD expected;
};

class PageColorModeTest : public DocHooksTest,
                          public ::testing::WithParamInterface<ColorModeCase> {};

// Mono gives 2 and Color24 gives 1, whatever the case of the letters. The field stays 0 without
// the option, after the first page, or in another spool mode.
TEST_P(PageColorModeTest, TheFirstPageOfTheOwnProcessorTakesTheGpdsColourMode) {
  const ColorModeCase& c = GetParam();
  if (c.option != nullptr) helper_.SetOption("ColorMode", c.option);
  settings().SetDword(kPdmSpoolMode, c.spoolMode);
  block().dwSpoolType = 1;
  // The page is started without OEMStartDoc, which would set this counter back to 0 and make the
  // row SecondPage a first page.
  block().dwPageCount = c.page;
  ASSERT_TRUE(OEMStartPage(&surface_));
  EXPECT_EQ(block().dwPageColorMode, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PageColorModeTest,
                         ::testing::Values(ColorModeCase{"Mono", "mono", 3, 0, 2},
                                           ColorModeCase{"Colour", "Color24", 3, 0, 1},
                                           ColorModeCase{"NoOption", nullptr, 3, 0, 0},
                                           ColorModeCase{"SecondPage", "Mono", 3, 1, 0},
                                           ColorModeCase{"PlainSpooling", "Mono", 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocHooksTest, SimplexSpeedMechPagesBeginWithTheVendorCommand) {
  block().bSpeedMechPresent = TRUE;
  block().bSimplexWithoutManualDuplex = TRUE;
  block().dwSpeedMechVariant = 1;
  ASSERT_TRUE(OEMStartPage(&surface_));
  const auto writes = sink_.Writes();
  // The command must go out in one write and as the only output of the page start.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], (std::vector<std::uint8_t>{0xC2, 0x00, 0x21, 0x76, 0x71, 0xF8, 0x91, 0xC0,
                                                  0x01, 0xF8, 0x93, 0x46}));
  block().bSimplexWithoutManualDuplex = FALSE;
  // The sink is not cleared in between, so a count still at 1 means that the second page wrote
  // nothing.
  ASSERT_TRUE(OEMStartPage(&surface_));
  EXPECT_EQ(sink_.WriteCount(), 1u);
}

// Without settings the hooks cannot decide anything, so even a set recording pass is ignored.
// Unidrv is called, its FALSE comes back unchanged, and neither output nor page count is touched.
TEST_F(DocHooksTest, WithoutSettingsThePageHooksOnlyForwardToUnidrv) {
  block().pSettings = nullptr;
  block().bRecordingPass = TRUE;
  recorder_.SetAnswer(unidrv::DrvCall::SendPage, FALSE);
  EXPECT_TRUE(OEMStartPage(&surface_));
  EXPECT_FALSE(OEMSendPage(&surface_));
  EXPECT_EQ(recorder_.Sequence(), "DrvStartPage DrvSendPage");
  EXPECT_EQ(sink_.WriteCount(), 0u);
  EXPECT_EQ(block().dwPageCount, 0u);
}

// pdevOEM may point to the block itself or to a wrapper that names it, told apart by the
// signature. Document name, page count and text colour are checked so that hooks of each kind are
// seen to reach the block behind the wrapper.
TEST_F(DocHooksTest, AWrapperLeadsEveryHookToTheRealBlock) {
  OEMPDEV_WRAPPER wrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, &block()};
  devobj_.pdevOEM = &wrapper;
  block().bTextAsBlack = TRUE;
  ASSERT_TRUE(StartDoc());
  EXPECT_EQ(std::u16string(block().wszDocName), u"Report");
  ASSERT_TRUE(PlayPage());
  EXPECT_EQ(block().dwPageCount, 1u);
  EXPECT_EQ(EndPageCopies().size(), 1u);
  BRUSHOBJ fore{0x00FF00, nullptr, 0};
  ASSERT_TRUE(OEMTextOut(&surface_, nullptr, nullptr, nullptr, nullptr, nullptr, &fore, nullptr,
                         nullptr, 0));
  EXPECT_EQ(recorder_.Calls(unidrv::DrvCall::TextOut).at(0).Contents<BRUSHOBJ>("pboFore")->iSolidColor,
            0u);
  // The wrapper is a local object, so the device must point to the block again before the test
  // returns and teardown runs.
  devobj_.pdevOEM = block_.get();
}

// --- Text and brushes ----------------------------------------------------------------------------

struct TextCase {
  const char* name;
  bool textAsBlack;
  ULONG colour;
  bool opaque;
  bool extra;
  bool copyGiven;  // Unidrv got a copy of the brush, not the caller's
  ULONG colourGiven;
};

class TextAsBlackTest : public DocHooksTest, public ::testing::WithParamInterface<TextCase> {};

// With text as black on, Unidrv gets a copy of the brush, even where the colour stays. White keeps
// its colour, as does text with an opaque or an extra rectangle. The caller's brush must stay as
// it was, since it is not the driver's to change.
TEST_P(TextAsBlackTest, TheBrushUnidrvGets) {
  const TextCase& c = GetParam();
  block().bTextAsBlack = c.textAsBlack;
  // Only its address matters: the copy must carry over pvRbrush and the colour type, not just the
  // colour.
  int realized = 0;
  BRUSHOBJ fore{c.colour, &realized, 1};
  const BRUSHOBJ before = fore;
  RECTL opaque{0, 0, 5, 5}, extra{0, 0, 1, 1};
  ASSERT_TRUE(OEMTextOut(&surface_, nullptr, nullptr, nullptr, c.extra ? &extra : nullptr,
                         c.opaque ? &opaque : nullptr, &fore, nullptr, nullptr, 0x0D0D));
  EXPECT_EQ(fore, before);  // the caller's brush is never changed
  const auto calls = recorder_.Calls(unidrv::DrvCall::TextOut);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Pointer("pboFore") != &fore, c.copyGiven);
  const BRUSHOBJ* given = calls[0].Contents<BRUSHOBJ>("pboFore");
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(given->iSolidColor, c.colourGiven);
  EXPECT_EQ(given->pvRbrush, &realized);
  EXPECT_EQ(given->flColorType, 1u);
  EXPECT_EQ(calls[0].Value("mix"), 0x0D0Du);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextAsBlackTest,
    ::testing::Values(TextCase{"Off", false, 0xFF0000, false, false, false, 0xFF0000},
                      TextCase{"RedBecomesBlack", true, 0xFF0000, false, false, true, 0},
                      TextCase{"WhiteStaysWhite", true, 0xFFFFFF, false, false, true, 0xFFFFFF},
                      TextCase{"OpaqueKeepsItsColour", true, 0xFF0000, true, false, true, 0xFF0000},
                      TextCase{"ExtraKeepsItsColour", true, 0xFF0000, false, true, true,
                               0xFF0000}),
    [](const auto& info) { return std::string(info.param.name); });

// A null brush is passed on as null and not replaced by a black one. While recording the hook
// answers TRUE without a call, so the count stays at 1 until the settings are taken away.
TEST_F(DocHooksTest, TextWithoutABrushAndTextWhileRecording) {
  block().bTextAsBlack = TRUE;
  ASSERT_TRUE(OEMTextOut(&surface_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, 0));
  EXPECT_EQ(recorder_.Calls(unidrv::DrvCall::TextOut).at(0).Pointer("pboFore"), nullptr);
  block().pBandStore = new CCmdStore(&devobj_, &block());
  block().bRecordingPass = TRUE;
  BRUSHOBJ fore{0xFF, nullptr, 0};
  EXPECT_TRUE(OEMTextOut(&surface_, nullptr, nullptr, nullptr, nullptr, nullptr, &fore, nullptr,
                         nullptr, 0));
  EXPECT_EQ(recorder_.CallCount(unidrv::DrvCall::TextOut), 1u);
  // Without settings Unidrv draws, recording or not, with the caller's brush.
  block().pSettings = nullptr;
  EXPECT_TRUE(OEMTextOut(&surface_, nullptr, nullptr, nullptr, nullptr, nullptr, &fore, nullptr,
                         nullptr, 0));
  EXPECT_EQ(recorder_.Calls(unidrv::DrvCall::TextOut).at(1).Pointer("pboFore"), &fore);
}

class BrushPatternTest : public DocHooksTest {
 protected:
  // A 16 x 16 one-bit pattern: 16 rows of 4 bytes.
  void SetUp() override {
    DocHooksTest::SetUp();
    // Byte i holds the value i, which makes the source of each doubled pair easy to tell; the
    // first two are replaced by patterns that are simple to follow.
    for (size_t i = 0; i < bits_.size(); ++i) bits_[i] = static_cast<BYTE>(i);
    bits_[0] = 0x0F;
    bits_[1] = 0xA5;
    pattern_.sizlBitmap = {16, 16};
    pattern_.cjBits = static_cast<ULONG>(bits_.size());
    pattern_.pvBits = bits_.data();
  }
  // The colour goes in as iSolidColor, where 0xFFFFFFFF marks a brush that is not solid. Such
  // brushes are the ones whose pattern is doubled.
  BOOL Realize(ULONG colour) {
    BRUSHOBJ brush{colour, nullptr, 0};
    return OEMRealizeBrush(&brush, &surface_, &pattern_, nullptr, nullptr, 7);
  }
  std::vector<BYTE> bits_ = std::vector<BYTE>(64);
  SURFOBJ pattern_{};
};

// The 32 bytes of the first half grow to fill all 64 in place. Source byte i lands in bytes 2i and
// 2i + 1, low half first, so byte 0 would overwrite byte 1 before its turn. The work must
// therefore run from the end or from a copy.
TEST_F(BrushPatternTest, EachBitOfTheFirstHalfIsDoubled) {
  ASSERT_TRUE(Realize(0xFFFFFFFF));
  EXPECT_EQ(bits_[0], 0xFF);  // 0x0F: bits 0 to 3 doubled
  EXPECT_EQ(bits_[1], 0x00);
  EXPECT_EQ(bits_[2], 0x33);  // 0xA5 = 1010 0101 becomes 1100 1100 0011 0011
  EXPECT_EQ(bits_[3], 0xCC);
  EXPECT_EQ(bits_[62], 0xFF);  // source byte 31 = 0001 1111
  EXPECT_EQ(bits_[63], 0x03);
  const auto calls = recorder_.Calls(unidrv::DrvCall::RealizeBrush);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Pointer("psoPattern"), &pattern_);
  EXPECT_EQ(calls[0].Value("iHatch"), 7u);
}

struct PatternCase {
  const char* name;
  ULONG colour;
  LONG cx, cy;
  ULONG cjBits;
};

class PatternKeptTest : public BrushPatternTest,
                        public ::testing::WithParamInterface<PatternCase> {};

// The pattern is doubled only for a brush that is not solid, a size of 16 by 16 and a byte count
// above 0; each row misses one of these. Unidrv is still called once in each case.
TEST_P(PatternKeptTest, OtherBrushesAndPatternsAreLeftAlone) {
  const std::vector<BYTE> before = bits_;
  pattern_.sizlBitmap = {GetParam().cx, GetParam().cy};
  pattern_.cjBits = GetParam().cjBits;
  ASSERT_TRUE(Realize(GetParam().colour));
  EXPECT_EQ(bits_, before);
  EXPECT_EQ(recorder_.CallCount(unidrv::DrvCall::RealizeBrush), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, PatternKeptTest,
                         ::testing::Values(PatternCase{"SolidBrush", 0x00FF00, 16, 16, 64},
                                           PatternCase{"EightByEight", 0xFFFFFFFF, 8, 8, 64},
                                           PatternCase{"SixteenByEight", 0xFFFFFFFF, 16, 8, 64},
                                           PatternCase{"NoBytes", 0xFFFFFFFF, 16, 16, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Half of 7 is 3 whole bytes, which double to 6. The seventh has no source and becomes 0, and the
// guard byte 0x5A behind it shows that no write passes cjBits.
TEST_F(BrushPatternTest, AnOddSizeEndsInAZeroByteAndNothingPastItIsTouched) {
  std::vector<BYTE> bits(7, 0xFF);
  bits.push_back(0x5A);  // guard byte after the pattern's 7 bytes
  pattern_.pvBits = bits.data();
  pattern_.cjBits = 7;
  ASSERT_TRUE(Realize(0xFFFFFFFF));
  EXPECT_EQ(bits, (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x5A}));
}

// --- The simple drawing hooks ------------------------------------------------------------------

struct SimpleHook {
  const char* name;
  unidrv::DrvCall call;
  // Gives hooks with different parameters one shape, so a single test body can run them. The
  // functions below fill in fixed arguments.
  BOOL (*run)(SURFOBJ* pso);
  // Only StartBanding is true: Unidrv must set up its bands in the recording pass too, while
  // drawing is held back.
  bool drawsWhileRecording;
};

BOOL RunLineTo(SURFOBJ* pso) {
  return OEMLineTo(pso, nullptr, nullptr, 1, 2, 3, 4, nullptr, 0x0D);
}
BOOL RunStrokePath(SURFOBJ* pso) {
  return OEMStrokePath(pso, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D);
}
BOOL RunFillPath(SURFOBJ* pso) {
  return OEMFillPath(pso, nullptr, nullptr, nullptr, nullptr, 0x0D, 1);
}
BOOL RunStrokeAndFillPath(SURFOBJ* pso) {
  return OEMStrokeAndFillPath(pso, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              0x0D, 1);
}
BOOL RunTransparentBlt(SURFOBJ* pso) {
  return OEMTransparentBlt(pso, nullptr, nullptr, nullptr, nullptr, nullptr, 0xFFFFFF, 0);
}
BOOL RunPaint(SURFOBJ* pso) { return OEMPaint(pso, nullptr, nullptr, nullptr, 0x0D); }
BOOL RunStartBanding(SURFOBJ* pso) {
  // The hook needs a point to fill in, but the test looks at the answer alone, so a local one will
  // do.
  POINTL band{};
  return OEMStartBanding(pso, &band);
}

class SimpleHookTest : public DocHooksTest, public ::testing::WithParamInterface<SimpleHook> {};

// Unidrv's answer must come back both as FALSE and as TRUE, so a hook with a fixed result would
// fail. While recording, the drawing hooks answer TRUE without a call, as a FALSE would report a
// drawing error.
TEST_P(SimpleHookTest, ForwardsItsAnswerAndDrawsNothingWhileRecording) {
  const SimpleHook& h = GetParam();
  recorder_.SetAnswer(h.call, FALSE);
  EXPECT_FALSE(h.run(&surface_));
  recorder_.SetAnswer(h.call, TRUE);
  EXPECT_TRUE(h.run(&surface_));
  EXPECT_EQ(recorder_.CallCount(h.call), 2u);

  // The recording pass needs a store as well as the flag; without one the hooks would draw at
  // once.
  block().pBandStore = new CCmdStore(&devobj_, &block());
  block().bRecordingPass = TRUE;
  EXPECT_TRUE(h.run(&surface_));
  EXPECT_EQ(recorder_.CallCount(h.call), h.drawsWhileRecording ? 3u : 2u);

  EXPECT_FALSE(h.run(nullptr));
  block().dwSignature = 0;
  EXPECT_FALSE(h.run(&surface_));
  block().dwSignature = OEMPDEV_SIGNATURE;
  // Counts the calls of all kinds, not just this hook's: neither the null surface nor the wrong
  // signature may reach Unidrv in some other way.
  EXPECT_EQ(recorder_.CallCount(), h.drawsWhileRecording ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, SimpleHookTest,
    ::testing::Values(SimpleHook{"LineTo", unidrv::DrvCall::LineTo, RunLineTo, false},
                      SimpleHook{"StrokePath", unidrv::DrvCall::StrokePath, RunStrokePath, false},
                      SimpleHook{"FillPath", unidrv::DrvCall::FillPath, RunFillPath, false},
                      SimpleHook{"StrokeAndFillPath", unidrv::DrvCall::StrokeAndFillPath,
                                 RunStrokeAndFillPath, false},
                      SimpleHook{"TransparentBlt", unidrv::DrvCall::TransparentBlt,
                                 RunTransparentBlt, false},
                      SimpleHook{"Paint", unidrv::DrvCall::Paint, RunPaint, false},
                      SimpleHook{"StartBanding", unidrv::DrvCall::StartBanding, RunStartBanding,
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// The coordinates 10, 20, 30 and 40 all differ, so swapped arguments would be noticed. Brush, clip
// and bounds are checked by the names that the recorder gives them.
TEST_F(DocHooksTest, SimpleHooksHandUnidrvTheirArguments) {
  BRUSHOBJ brush{0x123456, nullptr, 0};
  CLIPOBJ clip{};
  RECTL bounds{1, 2, 3, 4};
  ASSERT_TRUE(OEMLineTo(&surface_, &clip, &brush, 10, 20, 30, 40, &bounds, 0x0D0D));
  const unidrv::RecordedCall call = recorder_.Calls(unidrv::DrvCall::LineTo).at(0);
  EXPECT_TRUE(call.CameWith("pbo", brush));
  EXPECT_TRUE(call.CameWith("pco", clip));
  EXPECT_TRUE(call.CameWith("prclBounds", bounds));
  EXPECT_EQ(call.Value("x1"), 10u);
  EXPECT_EQ(call.Value("y2"), 40u);
  EXPECT_EQ(call.Value("mix"), 0x0D0Du);
}

}  // namespace
