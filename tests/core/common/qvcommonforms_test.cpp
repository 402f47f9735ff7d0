/*
 * Runs CQVCommon against a simulated spooler and checks its list requests, form sizes, custom-size
 * ranges and the switches for manual duplex and alternate letterhead. FormsTest builds the shared
 * scene of printer, server forms, driver block, private record and DEVMODEW; the parameterised
 * suites derive from it, adjust that scene with their case, call one method and compare its answer
 * with the state it leaves behind. Printer data and failures are planted before the call, because
 * the methods read them through the spooler. Lists handed out must be freed before TearDown counts
 * the live blocks. The last test uses a profiler fixture instead and looks only at trace scopes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/common/cqvcommon.h"
#include "core/common/formlist.h"
#include "core/devmode/privatedevmode.h"
#include "core/velkoappflags.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/time/time_testing.h"
#include "shared/memory/memory.h"
#include "tests/core/common/allocationrecorder.h"
#include "tests/core/common/loggingprofiler.h"

namespace {

using spooler_testing::Call;
using spooler_testing::Failure;
using spooler_testing::FormDef;

constexpr char16_t kPrinter[] = u"QV Printer";

// Paper codes of the scene.
constexpr SHORT kLetter = 1;
constexpr SHORT kA3 = 8;
constexpr SHORT kA4 = 9;
constexpr SHORT kCustom = 256;

// Cases of the tables print as their names.
template <typename Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(c.name, os) {
  // The trailing return type mentions c.name, so this template drops out of overload resolution
  // for types without such a member.
  return os << c.name;
}

// Form sizes are in thousandths of a millimetre, while the DEVMODE and the expected results use
// tenths of a millimetre: 210000 here is 2100 there. Forms are built-in unless FORM_USER is
// passed, and several rules below depend on that flag.
FormDef Form(const char16_t* name, LONG cx, LONG cy, DWORD flags = FORM_BUILTIN) {
  return FormDef{name, flags, {cx, cy}, {}};
}

// Lays the values out low byte first, whatever the host's byte order, as the binary printer data
// holds them: {1, 9} becomes 01 00 00 00 09 00 00 00.
std::vector<BYTE> Dwords(std::initializer_list<DWORD> values) {
  std::vector<BYTE> b;
  for (DWORD v : values)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
  return b;
}

// A printer with the driver's paper and media lists, the server's forms,
// and a job in duplex that may fall back to manual duplex.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spooler_testing::Reset();
    time_testing::Reset();
    // The retry tests count the waits and their milliseconds, so the sleeps are recorded without
    // costing real time.
    time_testing::SetSleepInstant(true);
    // The list tests compare the whole debugger text, so output left by an earlier test would make
    // them fail.
    kernel_testing::ClearDebugOutput();
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    p.port = u"USB001";
    // Papers and names belong together by position: kCustom is third and so is "My Custom". The
    // same holds for the media types and their names.
    p.caps.papers = {kLetter, kA4, kCustom};
    p.caps.paperNames = {u"Letter", u"A4", u"My Custom"};
    p.caps.mediaTypes = {1, 0x101};
    p.caps.mediaTypeNames = {u"Plain", u"Glossy"};
    spooler_testing::AddPrinter(p);
    // "My Custom" is the one user form here, and its name equals the driver's name for kCustom,
    // which is what the paper-name step of BReadFormInfo looks for. A3 is a server form although
    // the driver does not list it as a paper.
    SetForms({Form(u"Letter", 215900, 279400), Form(u"A4", 210000, 297000),
              Form(u"A3", 297000, 420000), Form(u"My Custom", 100000, 150000, FORM_USER)});
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));

    pdev_ = std::make_unique<OEMPDEV>();
    std::memset(pdev_.get(), 0, sizeof(OEMPDEV));
    record_ = std::make_unique<PrivateDevmode>();
    std::memset(record_.get(), 0, sizeof(PrivateDevmode));
    // A fallback of 1 and a duplex mode other than 1 are needed before a form or media type can
    // switch manual duplex on. The zeroed record supplies the rest: manual duplex not yet on, and
    // no resizing. FormPreconditionTest breaks these conditions one at a time.
    record_->SetDword(kPdmManualDuplexFallback, 1);
    record_->SetWord(kPdmDuplex, static_cast<WORD>(DMDUP_VERTICAL));
    std::memset(&devmode_, 0, sizeof devmode_);
    devmode_.dmDuplex = DMDUP_VERTICAL;
    SetPaper(kA4, 2100, 2970);
    // Started last, so that the blocks made for the scene itself are allocated before the
    // recorder's scope begins.
    recorder_ = std::make_unique<allocationrecorder::Scope>();
  }

  void TearDown() override {
    // Has to be read before the recorder is destroyed. A test that receives a list therefore frees
    // it itself, with FreeAndNull or GlobalFree.
    EXPECT_EQ(recorder_->LiveBlocks(), 0u) << "a block of the plug-in was not freed";
    recorder_.reset();
    ClosePrinter(printer_);
    time_testing::Reset();
  }

  static void SetForms(const std::vector<FormDef>& forms) { spooler_testing::SetForms(u"", forms); }
  static void SetData(const char16_t* name, const TypedValue& value) {
    spooler_testing::SetPrinterData(kPrinter, u"PrinterDriverData", name, value);
  }
  // Width and length are in tenths of a millimetre. Tests of custom sizes pass code 0, so that the
  // dimensions alone describe the paper.
  void SetPaper(SHORT code, SHORT width, SHORT length) {
    devmode_.dmPaperSize = code;
    devmode_.dmPaperWidth = width;
    devmode_.dmPaperLength = length;
  }
  // Manual duplex is kept in two places, the record and the driver block, and a switch must set
  // both. A mismatch fails the test without ending it, and the block's value is returned.
  bool ManualDuplexOn() const {
    EXPECT_EQ(record_->Dword(kPdmManualDuplex) != 0, pdev_->bManualDuplexOn != FALSE)
        << "the record and the block agree";
    return pdev_->bManualDuplexOn != FALSE;
  }

  CQVCommon common_;
  HANDLE printer_ = nullptr;
  std::unique_ptr<OEMPDEV> pdev_;
  std::unique_ptr<PrivateDevmode> record_;
  DEVMODEW devmode_;
  std::unique_ptr<allocationrecorder::Scope> recorder_;
};

// --- List requests -------------------------------------------------------------

struct ListKind {
  const char* name;
  WORD capability;
  // Size of one entry in the driver's answer: a name takes CCHPAPERNAME characters of 2 bytes, a
  // paper code 2 bytes and a media type 4. Expected() sizes its buffer with it.
  size_t entryBytes;
  // Hides the list's element type, so that one test body serves all four methods.
  std::function<BOOL(CQVCommon&, const WCHAR*, int*, void**)> request;
  const char* failureLine;  // NULL: no debugger lines
};

// T is given explicitly because it fixes the type of the list pointer, while Member is deduced
// from the method. A null list is passed on as a null output, which lets a test leave that
// argument out. The typed pointer starts as null and is copied back after a failure too.
template <typename T, typename Member>
std::function<BOOL(CQVCommon&, const WCHAR*, int*, void**)> Request(Member member) {
  return [member](CQVCommon& c, const WCHAR* device, int* count, void** list) {
    T* typed = nullptr;
    const BOOL ok = (c.*member)(device, u"LPT1:", nullptr, count, list ? &typed : nullptr);
    if (list != nullptr) *list = typed;
    return ok;
  };
}

// PaperNames has no failure line because that request writes nothing to the debugger. It is also
// the one that retries a failed count query, which the tests recognise by DC_PAPERNAMES.
const ListKind kListKinds[] = {
    {"PaperNames", DC_PAPERNAMES, CCHPAPERNAME * 2, Request<WCHAR>(&CQVCommon::BGetPaperSizeNames),
     nullptr},
    {"PaperIndices", DC_PAPERS, 2, Request<WORD>(&CQVCommon::BGetPaperSizeIndices),
     "\nCQVCommon::BGetPaperSizeIndices(2)::- "},
    {"MediaTypeNames", DC_MEDIATYPENAMES, CCHPAPERNAME * 2,
     Request<WCHAR>(&CQVCommon::BGetMediaTypeNames), "\nCQVCommon::BGetMediaTypeNames(2)::- "},
    {"MediaTypeIndices", DC_MEDIATYPES, 4, Request<DWORD>(&CQVCommon::BGetMediaTypeIndices),
     "\nCQVCommon::BGetMediaTypeIndices(2)::- "},
};

class ListRequestTest : public FormsTest, public ::testing::WithParamInterface<ListKind> {
 protected:
  // The entries as DeviceCapabilitiesW answers them, and one zeroed more.
  std::vector<BYTE> Expected() const {
    // The first call has no buffer and so returns just the count; the second fills the buffer.
    // Three paper names give (3 + 1) * 128 = 512 bytes, the last 128 of them zero. Call this
    // before injecting a failure, since it uses the same capability as the request under test.
    const ListKind& k = GetParam();
    const int n = DeviceCapabilitiesW(kPrinter, u"LPT1:", k.capability, nullptr, nullptr);
    std::vector<BYTE> bytes((static_cast<size_t>(n) + 1) * k.entryBytes, 0);
    DeviceCapabilitiesW(kPrinter, u"LPT1:", k.capability, reinterpret_cast<LPWSTR>(bytes.data()),
                        nullptr);
    return bytes;
  }
  BOOL Ask(int* count, void** list) { return GetParam().request(common_, kPrinter, count, list); }
  // Lets the first skip calls for this capability pass and makes the next times calls fail. A
  // request asks for the count first and then reads, so a skip of 1 aims the failure at the read.
  void InjectListFailure(unsigned skip, unsigned times) {
    Failure f{Call::kDeviceCapabilities, RPC_S_SERVER_UNAVAILABLE, kPrinter, GetParam().capability};
    f.skip = skip;
    f.times = times;
    spooler_testing::InjectFailure(f);
  }
  // Returns an empty text, without the tail, for the kind that logs nothing, so the same
  // comparison also proves its silence.
  std::string Line(const char* tail) const {
    return GetParam().failureLine == nullptr ? "" : std::string(GetParam().failureLine) + tail;
  }
};

TEST_P(ListRequestTest, ListWithOneZeroedEntryMore) {
  const std::vector<BYTE> expected = Expected();
  // -5 is no possible count, so it shows whether the method wrote the output. Success must replace
  // it; the failure tests expect it to stay.
  int count = -5;
  void* list = nullptr;
  ASSERT_TRUE(Ask(&count, &list));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(static_cast<size_t>(count) + 1, expected.size() / GetParam().entryBytes);
  EXPECT_EQ(std::memcmp(list, expected.data(), expected.size()), 0);
  FreeAndNull(&list);
  EXPECT_EQ(time_testing::SleepCallCount(), 0u);
  EXPECT_EQ(kernel_testing::DebugOutput(), "");
}

TEST_P(ListRequestTest, FailedCountQuery) {
  InjectListFailure(0, spooler_testing::kEveryCall);
  int count = -5;
  // Any non-null pointer would do here; it is never dereferenced and shows that the list comes
  // back as null after a failure.
  void* list = this;
  EXPECT_FALSE(Ask(&count, &list));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, -5);
  // Only the paper names retry the count query.
  const bool retries = GetParam().capability == DC_PAPERNAMES;
  // Paper names make five attempts with a wait between them: 4 waits, 2000 ms together, so 500 ms
  // each on average. The other kinds give up at the first failed count query.
  EXPECT_EQ(time_testing::SleepCallCount(), retries ? 4u : 0u);
  EXPECT_EQ(time_testing::SleptMilliseconds(), retries ? 2000u : 0u);
}

TEST_P(ListRequestTest, CountQuerySucceedsOnTheLastRetry) {
  // Attempts one to four fail and the fifth passes, which is the last one the paper names make.
  // The other kinds have already returned FALSE after the first.
  InjectListFailure(0, 4);
  int count = 0;
  void* list = nullptr;
  if (GetParam().capability == DC_PAPERNAMES) {
    ASSERT_TRUE(Ask(&count, &list));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(time_testing::SleepCallCount(), 4u);
  } else {
    EXPECT_FALSE(Ask(&count, &list));
    EXPECT_EQ(time_testing::SleepCallCount(), 0u);
  }
  FreeAndNull(&list);
}

TEST_P(ListRequestTest, ReadSucceedsAfterRetries) {
  const std::vector<BYTE> expected = Expected();
  InjectListFailure(1, 2);  // the count query passes, two reads fail
  int count = 0;
  void* list = nullptr;
  ASSERT_TRUE(Ask(&count, &list));
  EXPECT_EQ(std::memcmp(list, expected.data(), expected.size()), 0);
  FreeAndNull(&list);
  EXPECT_EQ(time_testing::SleepCallCount(), 2u);
  // Two failed reads and the read that passes each leave one 1722, the value of
  // RPC_S_SERVER_UNAVAILABLE, and the pass text follows the last of them.
  EXPECT_EQ(kernel_testing::DebugOutput(), Line("1722 \n1722 \n1722 DeviceCapabilities Passed"));
}

TEST_P(ListRequestTest, ReadFailsAfterEveryRetry) {
  InjectListFailure(1, spooler_testing::kEveryCall);
  int count = -5;
  void* list = this;
  EXPECT_FALSE(Ask(&count, &list));
  EXPECT_EQ(list, nullptr);
  // The count query succeeded here, yet the caller's count is untouched: it is written only once
  // the read has worked too.
  EXPECT_EQ(count, -5);
  // Five reads with four waits between them, and so five error numbers in the text below.
  EXPECT_EQ(time_testing::SleepCallCount(), 4u);
  EXPECT_EQ(kernel_testing::DebugOutput(), Line("1722 \n1722 \n1722 \n1722 \n1722 "));
}

// A driver that answers an absurd count gets no block and no read.
TEST_P(ListRequestTest, AbsurdCountIsRefused) {
  spooler_testing::PrinterDef p;
  p.name = kPrinter;
  // With one more entry added, this count no longer fits a signed 32-bit int, and the block would
  // need at least 4 GB even for 2-byte entries.
  p.caps.countAnswers[GetParam().capability] = 0x7FFFFFFF;
  spooler_testing::AddPrinter(p);
  int count = -5;
  void* list = this;
  EXPECT_FALSE(Ask(&count, &list));
  EXPECT_EQ(list, nullptr);
}

TEST_P(ListRequestTest, EmptyListAndMissingOutputs) {
  // Adding a printer under the same name takes the place of the scene's printer, so its paper and
  // media lists are now empty.
  spooler_testing::PrinterDef p;
  p.name = kPrinter;
  spooler_testing::AddPrinter(p);
  int count = -5;
  void* list = nullptr;
  // An empty list is a success, not a failure: the count is 0 and the caller still owns a block
  // that it must free.
  ASSERT_TRUE(Ask(&count, &list));
  EXPECT_EQ(count, 0);
  ASSERT_NE(list, nullptr) << "one zeroed entry";
  FreeAndNull(&list);
  EXPECT_FALSE(GetParam().request(common_, kPrinter, nullptr, &list));
  EXPECT_FALSE(GetParam().request(common_, kPrinter, &count, nullptr));
  // The list is null again after FreeAndNull, and the three failing requests must leave it so.
  EXPECT_FALSE(GetParam().request(common_, u"Unknown printer", &count, &list));
  EXPECT_EQ(list, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lists, ListRequestTest, ::testing::ValuesIn(kListKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Form size -----------------------------------------------------------------

struct FormSizeCase {
  const char* name;
  // A 1-based position in the server's form list. recordPaper is the same kind of number, but is
  // stored in the private record.
  WORD paper;
  WORD recordPaper;
  DWORD appFlags;
  DWORD resizeOn;
  // Expected size in tenths of a millimetre.
  LONG cx, cy;
};

class FormSizeTest : public FormsTest, public ::testing::WithParamInterface<FormSizeCase> {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // Nine forms: the ninth (paper code 9) A4, the third (code 3) a user
    // form, the fourth (code 4) a built-in one.
    SetForms({Form(u"Letter", 215900, 279400), Form(u"Legal", 215900, 355600),
              Form(u"Own", 100001, 150000, FORM_USER), Form(u"Builtin", 120000, 170000),
              Form(u"F5", 1, 1), Form(u"F6", 1, 1), Form(u"F7", 1, 1), Form(u"F8", 1, 1),
              Form(u"A4", 210000, 297000)});
    // These dimensions match none of the forms, so a result of 1234 x 5678 proves that the size
    // came from the DEVMODE.
    devmode_.dmPaperWidth = 1234;
    devmode_.dmPaperLength = 5678;
  }
};

TEST_P(FormSizeTest, Size) {
  const FormSizeCase& c = GetParam();
  record_->SetWord(kPdmPaperSize, c.recordPaper);
  record_->SetDword(kPdmAppFlags, c.appFlags);
  record_->SetDword(kPdmResizeOn, c.resizeOn);
  SIZE size{-1, -1};
  ASSERT_TRUE(common_.BGetFormSize(printer_, &devmode_, c.paper, &size, record_.get()));
  EXPECT_EQ(size.cx, c.cx);
  EXPECT_EQ(size.cy, c.cy);
}

constexpr DWORD kFormRule = kAppFlagFormSizeFromForm;

// Code 9 picks the ninth form, 210000 / 100 = 2100 wide. A remainder rounds up, so 100001 gives
// 1001. Codes 0 and 10 lie outside the nine forms and fall back to the DEVMODE. The record's form
// takes precedence only when the application flag is set, resizing is off and that form exists and
// is a user form; otherwise the paper argument is looked up as usual.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormSizeTest,
    ::testing::Values(FormSizeCase{"A4", 9, 0, 0, 0, 2100, 2970},
                      FormSizeCase{"Letter", 1, 0, 0, 0, 2159, 2794},
                      FormSizeCase{"RoundedUp", 3, 0, 0, 0, 1001, 1500},
                      FormSizeCase{"NoPaper", 0, 0, 0, 0, 1234, 5678},
                      FormSizeCase{"BeyondTheList", 10, 0, 0, 0, 1234, 5678},
                      // The application asks for the size of the record's
                      // own form when it is a user form.
                      FormSizeCase{"RecordUserForm", 9, 3, kFormRule, 0, 1001, 1500},
                      FormSizeCase{"RecordBuiltinForm", 9, 4, kFormRule, 0, 2100, 2970},
                      FormSizeCase{"RecordFormWhileResizing", 9, 3, kFormRule, 1, 2100, 2970},
                      FormSizeCase{"ResizeFlagAloneChangesNothing", 9, 3, 0, 1, 2100, 2970},
                      FormSizeCase{"RecordUserFormWithoutPaper", 0, 3, kFormRule, 0, 1001, 1500},
                      FormSizeCase{"FormRuleWithoutAnyPaper", 0, 0, kFormRule, 0, 1234, 5678},
                      FormSizeCase{"RecordPaperBeyondTheList", 9, 40, kFormRule, 0, 2100, 2970}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormsTest, FormSizeFromTheFirst255FormsOnly) {
  // Code 255 is index 254 and gives 200000 / 100 = 2000. Code 256 has a form at index 255, but
  // that lies past the limit, so the answer is the DEVMODE's 2100 and not 3000. A null record is
  // allowed and leaves the application's form rule out.
  std::vector<FormDef> forms(300, Form(u"F", 100000, 100000));
  forms[254] = Form(u"Last", 200000, 200000);
  forms[255] = Form(u"Beyond", 300000, 300000);
  SetForms(forms);
  SIZE size{};
  ASSERT_TRUE(common_.BGetFormSize(printer_, &devmode_, 255, &size, nullptr));
  EXPECT_EQ(size.cx, 2000);
  ASSERT_TRUE(common_.BGetFormSize(printer_, &devmode_, 256, &size, nullptr));
  EXPECT_EQ(size.cx, 2100) << "the DEVMODE's width";
}

TEST_F(FormsTest, FormSizeWithoutTheFormList) {
  // When the forms cannot be listed, the method fails and zeroes the size. It does not fall back
  // to the DEVMODE, although one is passed; that fallback is for a code outside a list that was
  // read.
  spooler_testing::InjectFailure(Failure{Call::kEnumForms, ERROR_ACCESS_DENIED, kPrinter});
  SIZE size{-1, -1};
  EXPECT_FALSE(common_.BGetFormSize(printer_, &devmode_, kA4, &size, nullptr));
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 0);
  EXPECT_FALSE(common_.BGetFormSize(printer_, &devmode_, kA4, nullptr, nullptr));
  EXPECT_FALSE(common_.BGetFormSize(printer_, nullptr, 0, &size, nullptr))
      << "no form and no DEVMODE";
}

// --- Pairing and custom-size ranges -----------------------------------------------

struct PairCase {
  const char* name;
  std::vector<FormDef> forms;
  // Both in tenths of a millimetre, with the length first, the reverse of SetPaper's order.
  int length, width;  // in
  int pairedLength, pairedWidth;
};

class PairTest : public FormsTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PairTest, Pairs) {
  const PairCase& c = GetParam();
  SetForms(c.forms);
  DWORD count = 0;
  // The caller owns the returned block and has to release it with GlobalFree, as the end of this
  // test does.
  BYTE* block = EnumFormsList(printer_, 1, &count);
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(block);
  int length = c.length, width = c.width;
  // Length and width are both input and output, and keep their values when no pair is found.
  common_.VPairToSmallerPaper(forms, count, &length, &width);
  EXPECT_EQ(length, c.pairedLength);
  EXPECT_EQ(width, c.pairedWidth);
  GlobalFree(block);
}

const FormDef kA3Form = Form(u"A3", 297000, 420000);
const FormDef kA4Form = Form(u"A4", 210000, 297000);
const FormDef kLetterForm = Form(u"Letter", 215900, 279400);

// The size must match a form exactly: 4200 x 2970 finds A3, 4201 does not. The name of the
// matching form then selects the smaller paper, whose own form supplies the new size, so A3
// without an A4 form changes nothing. If several forms have the size, the last decides: "Own"
// after A3 has no pair and blocks the change, while A3 after "Own" pairs.
INSTANTIATE_TEST_SUITE_P(
    Cases, PairTest,
    ::testing::Values(PairCase{"A3ToA4", {kA3Form, kA4Form}, 4200, 2970, 2970, 2100},
                      PairCase{"NamesIgnoreCase",
                               {Form(u"tabloid", 279400, 431800), kLetterForm},
                               4318,
                               2794,
                               2794,
                               2159},
                      PairCase{"NoFormOfThatSize", {kA3Form, kA4Form}, 4201, 2970, 4201, 2970},
                      PairCase{"NoPairForA4", {kA3Form, kA4Form}, 2970, 2100, 2970, 2100},
                      PairCase{"PairedFormMissing", {kA3Form}, 4200, 2970, 4200, 2970},
                      PairCase{"LastFormOfTheSizeWins",
                               {Form(u"Own", 297000, 420000), kA3Form, kA4Form},
                               4200,
                               2970,
                               2970,
                               2100},
                      PairCase{"LastFormOfTheSizeWinsToo",
                               {kA3Form, Form(u"Own", 297000, 420000), kA4Form},
                               4200,
                               2970,
                               4200,
                               2970}),
    [](const auto& info) { return std::string(info.param.name); });

struct RangeCase {
  const char* name;
  // Minimum and maximum in inches, each as width x length, joined by an underscore.
  const char16_t* range;
  SHORT width, length;  // tenths of a millimetre
  // 1 means inside the range, 2 outside, and 0 that the range or another argument cannot be used.
  // The caller must keep 0 and 2 apart, because only 2 leads to manual duplex.
  INT answer;
};

class CustomRangeTest : public FormsTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(CustomRangeTest, Answer) {
  const RangeCase& c = GetParam();
  SetPaper(0, c.width, c.length);
  EXPECT_EQ(common_.ICustomSizeInRange(printer_, c.range, &devmode_), c.answer);
}

// Tenths of a millimetre divided by 254 give inches: 2100 is 8.27, below 8.5, so the answer is 2.
// Letter is exactly 8.5 x 11 and counts as inside, so the bounds are inclusive. 5600 is 22.05,
// above 22. A range whose maximum is below its minimum, or whose minimum length is below its
// minimum width, is refused with 0 before the paper is compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, CustomRangeTest,
    ::testing::Values(RangeCase{"A4NarrowerThanTheRange", u"8.5x11_17x22", 2100, 2970, 2},
                      RangeCase{"LetterInside", u"8.5x11_17x22", 2159, 2794, 1},
                      RangeCase{"TooLong", u"8.5x11_17x22", 2159, 5600, 2},
                      RangeCase{"MaximumBeforeMinimum", u"17x22_8.5x11", 2159, 2794, 0},
                      RangeCase{"MinimumLengthBelowWidth", u"11x8.5_17x22", 2159, 2794, 0},
                      RangeCase{"FewerThanFour", u"8.5x11_17", 2159, 2794, 0},
                      RangeCase{"ZeroNumber", u"0x11_17x22", 2159, 2794, 0},
                      RangeCase{"NotANumber", u"ax11_17x22", 2159, 2794, 0},
                      RangeCase{"EmptyPartsSkipped", u"8.5x11__17x22", 2159, 2794, 1},
                      RangeCase{"Empty", u"", 2159, 2794, 0},
                      // 210 mm is 8.2677 inches: inside only once rounded to
                      // two decimals.
                      RangeCase{"RoundedToTwoDecimals", u"8.27x11.69_9x12", 2100, 2970, 1},
                      // A3 is tested as the A4 it pairs with.
                      RangeCase{"A3AsA4", u"8x11_9x12", 2970, 4200, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormsTest, UnpairedA3IsOutside) {
  // With no A4 form to pair with, A3 keeps its own 11.69 x 16.54 inches and exceeds 9 x 12, unlike
  // in the case A3AsA4.
  SetForms({kA3Form});
  SetPaper(kA3, 2970, 4200);
  EXPECT_EQ(common_.ICustomSizeInRange(printer_, u"8x11_9x12", &devmode_), 2);
  EXPECT_EQ(common_.ICustomSizeInRange(printer_, nullptr, &devmode_), 0);
  EXPECT_EQ(common_.ICustomSizeInRange(printer_, u"8x11_9x12", nullptr), 0);
}

// --- Manual duplex from the form lists ----------------------------------------------

TEST_F(FormsTest, FormListedForManualDuplex) {
  SetData(u"QVFormCount", typedvalue::Dword(2));
  // Paper codes are stored as 4-byte values. The scene's paper is A4, code 9, which is the second
  // entry and still within the count of 2.
  SetData(u"QVFORMINFOREGDATA", typedvalue::Binary(Dwords({1, 9})));
  EXPECT_TRUE(common_.BReadFormInfo(pdev_.get(), record_.get(), &devmode_, printer_));
  EXPECT_TRUE(ManualDuplexOn());
}

struct PreconditionCase {
  const char* name;
  DWORD fallback, manualDuplex;
  WORD duplex;
  DWORD resizeOn;
};

class FormPreconditionTest : public FormsTest,
                             public ::testing::WithParamInterface<PreconditionCase> {};

TEST_P(FormPreconditionTest, NothingHappens) {
  const PreconditionCase& c = GetParam();
  // Both lists contain the current paper and media type, so only the broken precondition can keep
  // manual duplex off.
  SetData(u"QVFormCount", typedvalue::Dword(1));
  SetData(u"QVFORMINFOREGDATA", typedvalue::Binary(Dwords({9})));
  SetData(u"QVMediaTypeCountRegKey", typedvalue::Dword(1));
  SetData(u"QVMediaTypeInfoRegKey", typedvalue::Binary(Dwords({0x101})));
  devmode_.dmMediaType = 0x101;
  record_->SetDword(kPdmManualDuplexFallback, c.fallback);
  record_->SetDword(kPdmManualDuplex, c.manualDuplex);
  record_->SetWord(kPdmDuplex, c.duplex);
  record_->SetDword(kPdmResizeOn, c.resizeOn);
  EXPECT_FALSE(common_.BReadFormInfo(pdev_.get(), record_.get(), &devmode_, printer_));
  // Reads the block directly: in the case AlreadyOn the record says 1 while the block is still 0,
  // which the agreement check in ManualDuplexOn would report.
  EXPECT_FALSE(pdev_->bManualDuplexOn);
  // Resizing does not keep a media type from manual duplex.
  EXPECT_EQ(common_.BReadMediaTypeInfo(pdev_.get(), record_.get(), &devmode_, printer_),
            c.fallback == 1 && c.manualDuplex == 0 && c.duplex != 1 ? TRUE : FALSE);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormPreconditionTest,
                         ::testing::Values(PreconditionCase{"NoFallback", 0, 0, 2, 0},
                                           PreconditionCase{"AlreadyOn", 1, 1, 2, 0},
                                           PreconditionCase{"Simplex", 1, 0, 1, 0},
                                           PreconditionCase{"Resizing", 1, 0, 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ListCase {
  const char* name;
  DWORD count;
  std::vector<BYTE> data;
  SHORT paper;
  bool on;
};

class FormListCaseTest : public FormsTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FormListCaseTest, CountAndBytesBoundTheList) {
  const ListCase& c = GetParam();
  SetData(u"QVFormCount", typedvalue::Dword(c.count));
  SetData(u"QVFORMINFOREGDATA", typedvalue::Binary(c.data));
  // A4 lies inside this wide range, so the custom-size step cannot switch anything, and having a
  // range keeps the paper-name step from running. The outcome then depends on the form list alone.
  SetData(u"QVCustomPaperSizeCount", typedvalue::Dword(1));  // no step 3
  SetData(u"QVCustomPaperSizeDimensions", typedvalue::Text(u"1x1_100x100"));
  SetPaper(c.paper, 2100, 2970);
  EXPECT_EQ(common_.BReadFormInfo(pdev_.get(), record_.get(), &devmode_, printer_) != FALSE, c.on);
  EXPECT_EQ(ManualDuplexOn(), c.on);
}

// Works on its own copy and shortens it to n bytes, to build a value that ends in the middle of an
// entry.
std::vector<BYTE> Cut(std::vector<BYTE> b, size_t n) {
  b.resize(n);
  return b;
}

// The number of entries read is the smaller of the count and the whole entries in the value. 7
// bytes hold one entry, so the cut 9 is not found. 0x40000001 * 4 wraps to 4 in 32 bits, which
// would leave one entry and miss the 9, so the bound must not be computed that way. Code -2 widens
// to 0xFFFFFFFE and matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormListCaseTest,
    ::testing::Values(ListCase{"Listed", 3, Dwords({1, 5, 9}), 9, true},
                      ListCase{"NotListed", 3, Dwords({1, 5, 7}), 9, false},
                      ListCase{"BeyondTheCount", 1, Dwords({1, 9}), 9, false},
                      // A count far beyond the value reads no further than the value.
                      ListCase{"CountBeyondTheBytes", 0xFFFFFFFF, Dwords({1, 9}), 9, true},
                      ListCase{"CountTimesFourWraps", 0x40000001, Dwords({1, 9}), 9, true},
                      ListCase{"PartialLastEntry", 2, Cut(Dwords({1, 9}), 7), 9, false},
                      ListCase{"ZeroCount", 0, Dwords({9}), 9, false},
                      // A negative paper code is stored sign-extended.
                      ListCase{"NegativeCode", 1, Dwords({0xFFFFFFFE}), -2, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct CustomCase {
  const char* name;
  // Ranges separated by ^. Empty parts are skipped and only the first real range is tested.
  const char16_t* dimensions;
  SHORT width, length;
  bool on;
};

class CustomSizeFormTest : public FormsTest, public ::testing::WithParamInterface<CustomCase> {};

TEST_P(CustomSizeFormTest, OutsideTheFirstRangeIsManualDuplex) {
  const CustomCase& c = GetParam();
  // No form list is stored, so the first step finds nothing and the ranges decide.
  SetData(u"QVCustomPaperSizeCount", typedvalue::Dword(2));
  SetData(u"QVCustomPaperSizeDimensions", typedvalue::Text(c.dimensions));
  SetPaper(0, c.width, c.length);
  EXPECT_EQ(common_.BReadFormInfo(pdev_.get(), record_.get(), &devmode_, printer_) != FALSE, c.on);
  EXPECT_EQ(ManualDuplexOn(), c.on);
}

// A4 is 8.27 inches wide and misses the first range, which switches manual duplex on even though
// the second range would hold it. Letter fits the first range and stays off although it exceeds
// the second. A contradictory range answers 0 and no range gives nothing to test, so neither
// switches.
INSTANTIATE_TEST_SUITE_P(
    Cases, CustomSizeFormTest,
    ::testing::Values(CustomCase{"A4Outside", u"8.5x11_17x22^1x1_100x100", 2100, 2970, true},
                      CustomCase{"LetterInside", u"8.5x11_17x22^1x1_2x2", 2159, 2794, false},
                      CustomCase{"Inconsistent", u"17x22_8.5x11", 2100, 2970, false},
                      CustomCase{"LeadingSeparatorSkipped", u"^1x1_2x2", 2100, 2970, true},
                      CustomCase{"NoRange", u"^^", 2100, 2970, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormsTest, CustomRangesWithoutDimensionsSwitchNothing) {
  // A count above zero commits the method to the range step, even when the value with the
  // dimensions is absent.
  SetData(u"QVCustomPaperSizeCount", typedvalue::Dword(1));
  SetPaper(kCustom, 1000, 1500);  // a user form: step 3 would switch
  EXPECT_FALSE(common_.BReadFormInfo(pdev_.get(), record_.get(), &devmode_, printer_));
  EXPECT_FALSE(ManualDuplexOn());
}

struct PaperNameCase {
  const char* name;
  SHORT paper;
  bool on;
};

class PaperNameFormTest : public FormsTest, public ::testing::WithParamInterface<PaperNameCase> {};

// Without custom ranges the paper's name, as the driver lists it, must be a
// user form of the printer.
TEST_P(PaperNameFormTest, UserFormOfThePaper) {
  // The paper's position in the driver's code list selects its name, and the form of that name
  // must carry FORM_USER. kCustom leads to "My Custom" and switches; kA4 leads to a built-in form;
  // 300 has no position and so no name.
  const PaperNameCase& c = GetParam();
  SetData(u"QVCustomPaperSizeCount", typedvalue::Dword(0));
  SetPaper(c.paper, 1000, 1500);
  EXPECT_EQ(common_.BReadFormInfo(pdev_.get(), record_.get(), &devmode_, printer_) != FALSE, c.on);
  EXPECT_EQ(ManualDuplexOn(), c.on);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaperNameFormTest,
                         ::testing::Values(PaperNameCase{"UserForm", kCustom, true},
                                           PaperNameCase{"BuiltinForm", kA4, false},
                                           PaperNameCase{"UnlistedPaper", 300, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A paper the driver does not list takes no other paper's name, even when
// the first name is a user form.
TEST_F(FormsTest, UnlistedPaperTakesNoSlotName) {
  SetForms({Form(u"Letter", 215900, 279400, FORM_USER)});
  SetPaper(300, 1000, 1500);
  EXPECT_FALSE(common_.BReadFormInfo(pdev_.get(), record_.get(), &devmode_, printer_));
  // The same scene with a listed paper does switch, which shows that the first answer came from
  // the missing position. This call has to come last, since manual duplex that is already on makes
  // later calls return FALSE.
  SetPaper(kLetter, 2159, 2794);
  EXPECT_TRUE(common_.BReadFormInfo(pdev_.get(), record_.get(), &devmode_, printer_));
}

TEST_F(FormsTest, PaperNamesThatCannotBeReadSwitchNothing) {
  // The failure is limited to the paper names. With readable names kCustom would switch, as in the
  // case UserForm.
  spooler_testing::InjectFailure(
      Failure{Call::kDeviceCapabilities, RPC_S_SERVER_UNAVAILABLE, kPrinter, DC_PAPERNAMES});
  SetPaper(kCustom, 1000, 1500);
  EXPECT_FALSE(common_.BReadFormInfo(pdev_.get(), record_.get(), &devmode_, printer_));
  EXPECT_FALSE(ManualDuplexOn());
}

TEST_F(FormsTest, MissingArgumentsSwitchNothing) {
  // A complete call would switch here, because A4 is listed, so each FALSE from BReadFormInfo is
  // due to the one argument left out.
  SetData(u"QVFormCount", typedvalue::Dword(1));
  SetData(u"QVFORMINFOREGDATA", typedvalue::Binary(Dwords({9})));
  EXPECT_FALSE(common_.BReadFormInfo(nullptr, record_.get(), &devmode_, printer_));
  EXPECT_FALSE(common_.BReadFormInfo(pdev_.get(), nullptr, &devmode_, printer_));
  EXPECT_FALSE(common_.BReadFormInfo(pdev_.get(), record_.get(), nullptr, printer_));
  EXPECT_FALSE(common_.BReadFormInfo(pdev_.get(), record_.get(), &devmode_, nullptr));
  EXPECT_FALSE(common_.BReadConstraintFormInfo(nullptr, &devmode_, printer_));
  EXPECT_FALSE(common_.BReadMediaTypeInfo(pdev_.get(), nullptr, &devmode_, printer_));
  EXPECT_FALSE(ManualDuplexOn());
}

// --- Alternate letterhead ------------------------------------------------------------

TEST_F(FormsTest, ConstraintFormSwitchesAlternateLetterheadOff) {
  // The constraint list has the same layout as the form list, a count and 4-byte paper codes, but
  // under its own value names.
  SetData(u"QVConstraintFormCount", typedvalue::Dword(2));
  SetData(u"QVCONSTRAINTFORMINFOREGDATA", typedvalue::Binary(Dwords({5, 9})));
  // Starts on, because the method can only switch it off. Letter is not listed, so the call
  // returns FALSE and keeps the flag; A4 is the second entry, so the call returns TRUE and clears
  // it.
  pdev_->bAlternateLetterhead = TRUE;
  SetPaper(kLetter, 2159, 2794);
  EXPECT_FALSE(common_.BReadConstraintFormInfo(pdev_.get(), &devmode_, printer_));
  EXPECT_TRUE(pdev_->bAlternateLetterhead);
  SetPaper(kA4, 2100, 2970);
  EXPECT_TRUE(common_.BReadConstraintFormInfo(pdev_.get(), &devmode_, printer_));
  EXPECT_FALSE(pdev_->bAlternateLetterhead);
}

TEST_F(FormsTest, ConstraintListWithoutCountSwitchesNothing) {
  // The list does contain the current paper, so the missing count alone keeps the flag on.
  SetData(u"QVCONSTRAINTFORMINFOREGDATA", typedvalue::Binary(Dwords({9})));
  pdev_->bAlternateLetterhead = TRUE;
  EXPECT_FALSE(common_.BReadConstraintFormInfo(pdev_.get(), &devmode_, printer_));
  EXPECT_TRUE(pdev_->bAlternateLetterhead);
}

// --- Manual duplex from the media list -----------------------------------------------

struct MediaCase {
  const char* name;
  PdmDword field;  // where the listed media type is put; kPdmMedia1 is not looked at
  bool publicField;
  bool on;
};

class MediaTypeTest : public FormsTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(MediaTypeTest, ListedMediaTypeIsManualDuplex) {
  const MediaCase& c = GetParam();
  SetData(u"QVMediaTypeCountRegKey", typedvalue::Dword(2));
  SetData(u"QVMediaTypeInfoRegKey", typedvalue::Binary(Dwords({0x101, 0x105})));
  // Type 1 is not in the stored list, so in the record cases only the field under test can produce
  // a match.
  devmode_.dmMediaType = c.publicField ? 0x105 : 1;
  if (!c.publicField) record_->SetDword(c.field, 0x105);
  EXPECT_EQ(common_.BReadMediaTypeInfo(pdev_.get(), record_.get(), &devmode_, printer_) != FALSE,
            c.on);
  EXPECT_EQ(ManualDuplexOn(), c.on);
}

// The public media type, media 2 and 3, and the odd entries 1, 3 and 5 of the further sources take
// part in the search. Entry 0 holds a source rather than a media type, so the same number there
// must not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaTypeTest,
    ::testing::Values(MediaCase{"Public", kPdmMedia1, true, true},
                      MediaCase{"Media2", kPdmMedia2, false, true},
                      MediaCase{"Media3", kPdmMedia3, false, true},
                      MediaCase{"Further1", kPdmFurtherSourceMedia[1], false, true},
                      MediaCase{"Further3", kPdmFurtherSourceMedia[3], false, true},
                      MediaCase{"Further5", kPdmFurtherSourceMedia[5], false, true},
                      MediaCase{"Media1NotLookedAt", kPdmMedia1, false, false},
                      MediaCase{"Media4NotLookedAt", kPdmMedia4, false, false},
                      MediaCase{"FurtherSourceNotLookedAt", kPdmFurtherSourceMedia[0], false,
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// The scopes of the list requests, as the profiler library receives them.
using FormsTraceTest = testsupport::LoggingProfilerTest;

TEST_F(FormsTraceTest, ScopesOfTheListRequests) {
  CQVCommon common;
  int count = 0;
  WCHAR* names = nullptr;
  WORD* papers = nullptr;
  DWORD* media = nullptr;
  // The printer is unknown, so the requests fail and leave nothing to free, which is why names can
  // be passed twice. Their results do not matter here: the scope has to be opened even for a
  // request that fails.
  common.BGetPaperSizeNames(u"Unknown", u"LPT1:", nullptr, &count, &names);
  common.BGetPaperSizeIndices(u"Unknown", u"LPT1:", nullptr, &count, &papers);
  common.BGetMediaTypeNames(u"Unknown", u"LPT1:", nullptr, &count, &names);
  common.BGetMediaTypeIndices(u"Unknown", u"LPT1:", nullptr, &count, &media);
  // The comparison covers the whole sequence, constructor first and then the calls in order, so an
  // additional or nested scope would fail it as well.
  EXPECT_EQ(Texts(ProfilerCall::ProfileScopeBegin), (std::vector<std::string>{
                                                        "CQVCommon::CQVCommon()",
                                                        "CQVCommon::BGetPaperSizeNames()",
                                                        "CQVCommon::BGetPaperSizeIndices()",
                                                        "CQVCommon::BGetMediaTypeNames()",
                                                        "CQVCommon::BGetMediaTypeIndices()",
                                                    }));
}

}  // namespace
