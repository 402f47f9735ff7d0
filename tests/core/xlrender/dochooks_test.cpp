#include "core/xlrender/dochooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/devmode/privatedevmode.h"
#include "core/xlrender/copycapture.h"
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

// A device context with its surface, public DEVMODE and settings of a job
// that the driver's own print processor plays back.
class DocHooksTest : public PJLScene {
 protected:
  void SetUp() override {
    PJLScene::SetUp();
    files_testing::Reset();
    com_testing::Reset();
    usagecollector_testing::Reset();
    usagecollector_testing::RegisterUsageCollectorClass();
    devmode_.dmSize = sizeof(DEVMODEW);
    devmode_.dmCopies = 1;
    devmode_.dmCollate = DMCOLLATE_FALSE;
    devmode_.dmDuplex = DMDUP_SIMPLEX;
    devobj_.pPublicDM = &devmode_;
    surface_.dhpdev = &devobj_;
    settings().SetDword(kPdmSpoolMode, 3);
  }
  void TearDown() override {
    VEndCopyCapture(&block());
    EXPECT_EQ(usagecollector_testing::LiveObjectCount(), 0);
    usagecollector_testing::Reset();
    com_testing::Reset();
    files_testing::Reset();
    PJLScene::TearDown();
  }

  DEVMODEW devmode_{};
  SURFOBJ surface_{};
};

struct TraceEvents : testsupport::ProfilerScene {
  using ProfilerScene::Events;
};

// The texts that the stand-in profiler received while `body` ran.
template <typename Body>
std::vector<std::string> TracedTexts(testsupport::TempWindowsRoot& root, Body body) {
  trace_testing::ResetProfilerClient();
  loader_testing::SetProcessImagePath(u"C:\\Program Files\\App\\app.exe");
  systemenvironment_testing::ResetCaches();
  root.PlaceFile(testsupport::StandinPath("qvprofiler", "logging", "qvprofiler.so"),
                 std::u16string(kDriverFolder) + u"\\qvprofiler.so");
  body();
  std::vector<std::string> texts;
  for (const ProfilerEvent& e : TraceEvents::Events()) texts.push_back(e.text);
  trace_testing::ResetProfilerClient();
  loader_testing::Reset();
  return texts;
}

// --- The usage record -------------------------------------------------------------

struct UsageCase {
  const char* name;
  SHORT copies;  // settings
  DWORD pages;
  const char16_t* model;    // printer data "Model", nullptr: none
  const char16_t* appPath;  // settings
  std::vector<std::string> log;
};

class UsageRecordTest : public DocHooksTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageRecordTest, TheRecordCarriesItsFields) {
  const UsageCase& c = GetParam();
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
  LONG OEMPDEV::*field;
  LONG expected;
};

class PhotoSettingsTest : public PJLScene, public ::testing::WithParamInterface<PhotoCase> {};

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

TEST_F(PhotoSettingsTest, WithoutADeviceObjectTheLastErrorIsInvalidData) {
  SetLastError(0);
  VReadUpdatePDEVFromGPDSettting(nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(PhotoSettingsTest, EachFeatureThatHasAnOptionTracesItsValue) {
  helper_.SetOption("QVRedEyeReduction", "On");
  helper_.SetOption("QVContrast", "High");
  helper_.SetOption("QVLiftLight", "Dark");
  const std::vector<std::string> texts =
      TracedTexts(root_, [&] { VReadUpdatePDEVFromGPDSettting(&devobj_); });
  const auto scope = std::find(texts.begin(), texts.end(), "VReadUpdatePDEVFromGPDSettting");
  ASSERT_NE(scope, texts.end());
  std::vector<std::string> values;
  for (auto t = scope; t != texts.end(); ++t)
    if (t->rfind("poempdev->", 0) == 0) values.push_back(*t);
  EXPECT_EQ(values, (std::vector<std::string>{"poempdev->bRedEyeReduction(1)",
                                              "poempdev->lContrast(1)",
                                              "poempdev->lShadowDetail(-99)"}));
}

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

}  // namespace
