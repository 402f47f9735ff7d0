/*
 * Drives OEMEscape through a test surface and checks four things: the answer, the caller's output
 * buffer, the bytes that reach the spool and the changes in the device block. The base fixture
 * puts a recording function into the block's escape hook and registers a printer whose driver
 * lists dependent files, so a test can tell an escape handled here from one handed on. Tables
 * cover the public escapes and the refusals, while derived fixtures cover the settings report and
 * the manual-duplex state. Buffers are prefilled with a marker byte, which makes bytes that were
 * left alone visible. The call record is a global that SetUp clears, so tests don't see each
 * other's calls.
 */
#include "core/xlrender/escapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/common/componentlibraries.h"
#include "core/devmode/privatedevmode.h"
#include "platform/base/kernel.h"
#include "platform/base/paths.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/gdi/wingdi.h"
#include "platform/loader/libloader.h"
#include "platform/loader/loader_testing.h"
#include "platform/registry/registry_testing.h"
#include "platform/registry/typedvalue.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/standins/qvkev507/qvkev507_standin.h"
#include "platform/time/time_testing.h"
#include "tests/core/xlrender/pjlscene.h"
#include "tests/support/standinpath.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
// Differs from 0 and 1, the other answers expected in these tests, so a 77 shows that the answer
// came from the recorder.
constexpr ULONG kUnidrvAnswer = 77;

std::u16string InDriverFolder(const std::u16string& name) {
  return std::u16string(kDriverFolder) + u"\\" + name;
}

// Unidrv's DrvEscape: records what it was handed.
struct UnidrvCall {
  // The pointers are kept to compare addresses. The buffers behind them belong to the caller of
  // the escape and may be gone by the time a test looks at the record.
  SURFOBJ* pso;
  ULONG iEsc;
  ULONG cjIn;
  PVOID pvIn;
  ULONG cjOut;
  PVOID pvOut;
};
// A global, because the hook is a plain function pointer and has no object to carry state.
std::vector<UnidrvCall> g_unidrvCalls;
ULONG UnidrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  g_unidrvCalls.push_back({pso, iEsc, cjIn, pvIn, cjOut, pvOut});
  return kUnidrvAnswer;
}

// Copies the bytes instead of casting the pointer, since an offset into a byte vector need not be
// aligned for T. There is no bounds check: offset + sizeof(T) must lie within the vector.
template <typename T>
T At(const Bytes& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}
// The length is given in WCHARs, so 256 units need 512 bytes from the offset on. The whole field
// is copied and then cut at its terminator, which keeps marker bytes behind the text out of the
// result.
std::u16string TextAt(const Bytes& bytes, size_t offset, size_t units) {
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), bytes.data() + offset, units * sizeof(WCHAR));
  return text.substr(0, wstr::Length(text.c_str(), units));
}
// The range must lie within the vector; a count of zero answers true.
bool AllBytesAre(const Bytes& bytes, size_t offset, size_t count, BYTE value) {
  for (size_t i = 0; i < count; ++i)
    if (bytes[offset + i] != value) return false;
  return true;
}
// The block's bytes, for comparing a block before and after an escape.
Bytes Snapshot(const OEMPDEV& block) {
  // Copies padding too. That does no harm here, because both snapshots of a test come from the
  // same object and untouched padding compares equal.
  Bytes b(sizeof block);
  std::memcpy(b.data(), &block, sizeof block);
  return b;
}
// Callers name T explicitly so that the width written is the field's and not the argument's:
// PutAt<WORD> writes two bytes even when handed an int expression. The vector must already be
// large enough.
template <typename T>
void PutAt(Bytes& bytes, size_t offset, T v) {
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

class EscapeTest : public pjlscene::PJLScene {
 protected:
  // The base scene goes first, because the steps after it write into the block and point the
  // surface at the device object.
  void SetUp() override {
    PJLScene::SetUp();
    g_unidrvCalls.clear();
    SetDependentFiles({u"QVK6R507.DLL", u"QVKEV507.DLL"});
    // The hook table holds generic function pointers, so the recorder's signature is cast away
    // here. It must match the type the caller casts back to, or the call is undefined.
    block().pfnUnidrv[kHookEscape] =
        reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&UnidrvEscape));
    // Links the chain the escape walks: surface, then device object, then the block behind
    // pdevOEM. One test cuts it at each of these points.
    surface_.dhpdev = &devobj_;
  }
  // event_ stays null in tests that install no component. Otherwise the test's reference is given
  // back before the base scene is taken down.
  void TearDown() override {
    if (event_ != nullptr) FreeLibrary(event_);
    PJLScene::TearDown();
  }

  // The scene's printer on a driver with these dependent files (file names
  // in the driver folder).
  void SetDependentFiles(const std::vector<std::u16string>& files) {
    // The driver is registered before the printer, which refers to it by name. A test that needs
    // another list calls this again with the same driver and printer names.
    spooler_testing::DriverDef driver;
    driver.name = u"QV Universal PCL XL";
    driver.driverPath = InDriverFolder(u"QVK6R507.DLL");
    for (const auto& f : files) driver.dependentFiles.push_back(InDriverFolder(f));
    spooler_testing::AddDriver(driver);
    spooler_testing::PrinterDef p;
    p.name = pjlscene::kPrinter;
    p.port = u"IP_10.1.2.3";
    p.driver = driver.name;
    spooler_testing::AddPrinter(p);
  }
  // The stand-in event component in the driver folder, held loaded by the
  // test so that its recorded calls can be read after the escape.
  void InstallEventComponent() {
    // The file is placed with the ending .so, while the load below asks for the .DLL name; the
    // loader has to map one to the other for the check after it to pass.
    root_.PlaceFile(testsupport::StandinPath("qvkev507", "dialog", "qvkev507.so"),
                    InDriverFolder(u"qvkev507.so"));
    event_ = LoadLibraryW(InDriverFolder(u"QVKEV507.DLL").c_str());
    ASSERT_NE(event_, nullptr);
  }
  // Needs InstallEventComponent first, because the count is read through an export of the loaded
  // module. The count runs on through a test, so loops compare it with its value before the
  // escape.
  int DialogCalls() const {
    return GetProcAddressAs<PFN_EventDialogCallCount>(event_, kEventDialogCallCountExport)();
  }
  // The index starts at zero: after taking DialogCalls() as "before", the next dialog is found at
  // index "before".
  EventDialogCall DialogCall(int i) const {
    EventDialogCall call{};
    GetProcAddressAs<PFN_EventDialogCallAt>(event_, kEventDialogCallAtExport)(i, &call);
    return call;
  }

  // A null vector pointer becomes a null buffer of size 0, which is how tests express a missing
  // input or output.
  ULONG Escape(ULONG code, Bytes* in, Bytes* out) {
    return OEMEscape(&surface_, code, in ? static_cast<ULONG>(in->size()) : 0,
                     in ? in->data() : nullptr, out ? static_cast<ULONG>(out->size()) : 0,
                     out ? out->data() : nullptr);
  }
  // Takes the input by value, so whatever the escape writes back into it is lost. Tests that look
  // at the input afterwards pass its address to the other overload.
  ULONG Escape(ULONG code, Bytes in, Bytes* out = nullptr) { return Escape(code, &in, out); }

  Bytes SpooledBytes() const { return sink_.Bytes(); }

  SURFOBJ surface_{};
  HMODULE event_ = nullptr;
};

// --- Dispatch and the public escapes ---------------------------------------------

struct PublicCase {
  const char* name;
  bool passThroughAllowed;
  ULONG code;
  std::optional<Bytes> input;  // nullopt: no input buffer
  // An empty {} in the table is nullopt, meaning no output buffer at all, and not a buffer of size
  // zero.
  std::optional<ULONG> outputSize;
  ULONG answer;
  // True demands exactly one recorded call with the caller's own arguments; false demands that the
  // recorder was not called.
  bool toUnidrv;
  // Compared with the whole spool, so an empty value means that nothing may have been written.
  Bytes spooled;
  // Must not be longer than outputSize, since that many bytes are read from the buffer; an empty
  // value checks nothing.
  Bytes output;  // the output's first bytes when checked
};

// Low byte first: 10000 is 0x2710 and becomes 10 27 00 00.
Bytes Dword(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

// A query needs four bytes of input for its code, so three bytes count as none. Pass-through input
// is a two-byte count and then data: with five data bytes the spool gets two lead bytes, the
// four-byte length 05 00 00 00 and the data. One byte, or the count alone, gives length 0. When
// pass-through is not allowed the escape still answers 1 but spools nothing. The technology text
// takes seven bytes with its terminator, so a buffer of six is refused and left untouched.
const PublicCase kPublicCases[] = {
    {"QueryWithoutInput", true, QUERYESCSUPPORT, std::nullopt, {}, 1, false, {}, {}},
    {"QueryShortInputIsNoInput", true, QUERYESCSUPPORT, Bytes{19, 0, 0}, {}, 1, false, {}, {}},
    {"QueryPassThrough", true, QUERYESCSUPPORT, Dword(PASSTHROUGH), {}, 1, false, {}, {}},
    {"QueryTechnology", true, QUERYESCSUPPORT, Dword(GETTECHNOLOGY), {}, 1, false, {}, {}},
    {"QueryOtherCode", true, QUERYESCSUPPORT, Dword(3880), {}, kUnidrvAnswer, true, {}, {}},
    {"QueryWithoutInputNoPassThrough", false, QUERYESCSUPPORT, std::nullopt, {}, 1, false, {}, {}},
    {"QueryPassThroughNotOffered",
     false,
     QUERYESCSUPPORT,
     Dword(PASSTHROUGH),
     {},
     0,
     false,
     {},
     {}},
    {"QueryTechnologyNoPassThrough",
     false,
     QUERYESCSUPPORT,
     Dword(GETTECHNOLOGY),
     {},
     kUnidrvAnswer,
     true,
     {},
     {}},
    {"PassThrough",
     true,
     PASSTHROUGH,
     Bytes{0x05, 0x00, 0x41, 0x42, 0x43, 0x44, 0x45},
     {},
     1,
     false,
     Bytes{0xBF, 0xFA, 0x05, 0x00, 0x00, 0x00, 0x41, 0x42, 0x43, 0x44, 0x45},
     {}},
    {"PassThroughOneByteIsEmptyData",
     true,
     PASSTHROUGH,
     Bytes{0x05},
     {},
     1,
     false,
     Bytes{0xBF, 0xFA, 0x00, 0x00, 0x00, 0x00},
     {}},
    {"PassThroughCountWordOnly",
     true,
     PASSTHROUGH,
     Bytes{0x00, 0x00},
     {},
     1,
     false,
     Bytes{0xBF, 0xFA, 0x00, 0x00, 0x00, 0x00},
     {}},
    {"PassThroughWithoutInput", true, PASSTHROUGH, std::nullopt, {}, 1, false, {}, {}},
    {"PassThroughNotAllowed",
     false,
     PASSTHROUGH,
     Bytes{0x02, 0x00, 0x41, 0x42},
     {},
     1,
     false,
     {},
     {}},
    {"TechnologyOutputOfSix", true, GETTECHNOLOGY, std::nullopt, 6u, 0, false, {}, Bytes(6, 0xCC)},
    {"TechnologyOutputOfSeven",
     false,
     GETTECHNOLOGY,
     std::nullopt,
     7u,
     1,
     false,
     {},
     Bytes{'P', 'C', 'L', ' ', 'X', 'L', 0}},
    {"TechnologyWithoutOutput", true, GETTECHNOLOGY, std::nullopt, std::nullopt, 0, false, {}, {}},
    {"OtherEscape", true, 4242, Bytes{1, 2, 3}, 8u, kUnidrvAnswer, true, {}, Bytes(8, 0xCC)},
};

class PublicEscapeTest : public EscapeTest, public ::testing::WithParamInterface<PublicCase> {};

TEST_P(PublicEscapeTest, AnswersAndOutput) {
  const PublicCase& c = GetParam();
  block().bPassThroughAllowed = c.passThroughAllowed;
  // Copied, because the parameter is const and Escape wants pointers to mutable buffers. The
  // copies also live long enough for the address checks below.
  std::optional<Bytes> in = c.input;
  std::optional<Bytes> out;
  if (c.outputSize) out = Bytes(*c.outputSize, 0xCC);
  EXPECT_EQ(Escape(c.code, in ? &*in : nullptr, out ? &*out : nullptr), c.answer);
  EXPECT_EQ(SpooledBytes(), c.spooled);
  if (out) {
    EXPECT_EQ(Bytes(out->begin(), out->begin() + c.output.size()), c.output);
  }
  if (c.toUnidrv) {
    // Stops the test when the count is wrong, as the next line indexes the first record.
    ASSERT_EQ(g_unidrvCalls.size(), 1u);
    const UnidrvCall& call = g_unidrvCalls[0];
    EXPECT_EQ(call.pso, &surface_);
    EXPECT_EQ(call.iEsc, c.code);
    EXPECT_EQ(call.cjIn, in ? in->size() : 0u);
    // The same address is expected, not equal contents: the caller's buffer is handed on and not
    // copied.
    EXPECT_EQ(call.pvIn, in ? in->data() : nullptr);
    EXPECT_EQ(call.cjOut, out ? out->size() : 0u);
    EXPECT_EQ(call.pvOut, out ? out->data() : nullptr);
  } else {
    EXPECT_TRUE(g_unidrvCalls.empty());
  }
}

// The test names come from the table, so they must be unique and made of letters and digits, as
// GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Escapes, PublicEscapeTest, ::testing::ValuesIn(kPublicCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EscapeTest, NoSurfaceDeviceObjectOrBlockAnswersZero) {
  EXPECT_EQ(OEMEscape(nullptr, GETTECHNOLOGY, 0, nullptr, 0, nullptr), 0u);
  Bytes out(16);
  // Cleared first, so the error code checked below must come from this call.
  SetLastError(0);
  surface_.dhpdev = nullptr;
  EXPECT_EQ(Escape(GETTECHNOLOGY, nullptr, &out), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // Put back before the block is taken away, so that the next answers of 0 are due to the missing
  // block alone.
  surface_.dhpdev = &devobj_;
  devobj_.pdevOEM = nullptr;
  EXPECT_EQ(Escape(4242, nullptr, &out), 0u);
  EXPECT_EQ(Escape(kPageGeometryEscape, nullptr, &out), 0u);
  EXPECT_TRUE(g_unidrvCalls.empty());
}

TEST_F(EscapeTest, AWrapperIsFollowedToTheRealBlock) {
  // The wrapper stands where the block is expected and points on to it. Reading the width 4800
  // back through the geometry escape shows that the real block was reached.
  OEMPDEV_WRAPPER wrapper{OEMPDEV_WRAPPER_SIGNATURE, 0, &block()};
  devobj_.pdevOEM = &wrapper;
  block().lPrintableWidth = 4800;
  Bytes out(sizeof(PageGeometryRecord));
  EXPECT_EQ(Escape(kPageGeometryEscape, nullptr, &out), 1u);
  EXPECT_EQ(At<LONG>(out, offsetof(PageGeometryRecord, lPrintableWidth)), 4800);
}

TEST_F(EscapeTest, WithoutUnidrvsFunctionAnotherEscapeAnswersZero) {
  // With the hook empty there is nothing to hand the escape on to. The expected 0 differs from the
  // recorder's 77.
  block().pfnUnidrv[kHookEscape] = nullptr;
  EXPECT_EQ(Escape(4242, Bytes{1}), 0u);
}

TEST_F(EscapeTest, PassThroughCarriesLargeDataWhole) {
  block().bPassThroughAllowed = TRUE;
  // The count word in the first two bytes stays 0, yet the spooled length must be 10000. The
  // length is therefore taken from the buffer's size less two, and not from the count word.
  Bytes in(2 + 10000);
  // Neighbouring bytes differ, so data that arrives shifted does not compare equal.
  for (size_t i = 2; i < in.size(); ++i) in[i] = static_cast<BYTE>(i * 7);
  EXPECT_EQ(Escape(PASSTHROUGH, in), 1u);
  Bytes expected{0xBF, 0xFA};
  const Bytes length = Dword(10000);
  expected.insert(expected.end(), length.begin(), length.end());
  expected.insert(expected.end(), in.begin() + 2, in.end());
  EXPECT_EQ(SpooledBytes(), expected);
}

// A spool route that fails from its n-th write on.
DRVPROCS g_failingProcs;
// Globals again, because the spool procedure is a plain function pointer.
DWORD (*g_realWrite)(PDEVOBJ, PVOID, DWORD) = nullptr;
int g_writesBeforeFailure = 0;
DWORD FailingWrite(PDEVOBJ pdevobj, PVOID buffer, DWORD size) {
  // The count drops on each call, passed on or failed. Starting at 1, the first write goes through
  // and leaves 0, the second fails and leaves -1; a further attempt would leave -2.
  if (g_writesBeforeFailure-- > 0) return g_realWrite(pdevobj, buffer, size);
  return 0;
}

TEST_F(EscapeTest, PassThroughWhoseSpoolWriteFailsAnswersZeroAndWritesOnce) {
  block().bPassThroughAllowed = TRUE;
  const Bytes in{0x03, 0x00, 0x41, 0x42, 0x43};
  // With 0 the very first write fails; with 1 a write succeeds before the failure. The escape must
  // answer 0 both times.
  for (int okWrites : {0, 1}) {
    SCOPED_TRACE(okWrites);
    // Works on a copy of the procedure table, so the scene's own table stays intact and the other
    // entries keep working.
    g_failingProcs = *devobj_.pDrvProcs;
    // Read before the entry is replaced; in the other order FailingWrite would pass writes on to
    // itself.
    g_realWrite = g_failingProcs.DrvWriteSpoolBuf;
    g_failingProcs.DrvWriteSpoolBuf = &FailingWrite;
    g_writesBeforeFailure = okWrites;
    DRVPROCS* saved = devobj_.pDrvProcs;
    devobj_.pDrvProcs = &g_failingProcs;
    sink_.Clear();
    EXPECT_EQ(Escape(PASSTHROUGH, in), 0u);
    // Restored within the round, because the next one copies its table from here and would
    // otherwise take FailingWrite for the real write.
    devobj_.pDrvProcs = saved;
    // A failed write is not tried again when the stream closes.
    EXPECT_EQ(g_writesBeforeFailure, -1);
  }
}

// --- 3883 sheet layout ---------------------------------------------------------------

Bytes SheetLayoutInput() {
  // Starts as zeros and gives each field a value that identifies it. The first four are 10 to 13,
  // and value v of page i is 100 * i + v + 1, so the last value of page 2 is 204.
  Bytes in(sizeof(SheetLayoutRecord));
  for (size_t i = 0; i < 4; ++i) PutAt<LONG>(in, 4 * i, LONG(10 + i));
  PutAt<LONG>(in, offsetof(SheetLayoutRecord, lValue5), 15);
  PutAt<FLOAT>(in, offsetof(SheetLayoutRecord, fValue), 1.5f);
  PutAt<LONG>(in, offsetof(SheetLayoutRecord, lValue6), 16);
  PutAt<DWORD>(in, offsetof(SheetLayoutRecord, dwSpeedMechVariant), 1);
  PutAt<DWORD>(in, 16, 0xDEAD);  // not read
  for (size_t i = 0; i < kLogicalPageCount; ++i) {
    const size_t page = offsetof(SheetLayoutRecord, pages) + i * sizeof(SheetLayoutPage);
    PutAt<DWORD>(in, page, 1);
    // The four values follow the page's DWORD flag, hence the 4 added to the page's offset.
    for (size_t v = 0; v < 4; ++v) PutAt<LONG>(in, page + 4 + 4 * v, LONG(100 * i + v + 1));
    PutAt<WORD>(in, page + offsetof(SheetLayoutPage, wValue), WORD(i + 1));
  }
  return in;
}

TEST_F(EscapeTest, SheetLayoutOfOtherSizeChangesNothing) {
  Bytes in = SheetLayoutInput();
  // One byte short is enough: the record must have its exact size. A wrong size or missing input
  // still answers 1, so only the unchanged block shows that nothing was taken.
  in.pop_back();
  const Bytes before = Snapshot(block());
  EXPECT_EQ(Escape(kSheetLayoutEscape, in), 1u);
  EXPECT_EQ(Escape(kSheetLayoutEscape, nullptr, nullptr), 1u);
  EXPECT_EQ(Snapshot(block()), before);
}

TEST_F(EscapeTest, SheetLayoutTakesTheValuesAndThePagesOfOneSheet) {
  // The setting holds a code and not a number of pages: 0 means one page, 3 means four.
  for (const auto& [code, pages] : {std::pair<DWORD, size_t>{0, 1}, {3, 4}}) {
    SCOPED_TRACE(pages);
    // Cleared in each round, so a page found to be zero afterwards was not written by this escape.
    // The input carries a flag of 1 for all pages, which would show.
    std::memset(block().logicalPages, 0, sizeof block().logicalPages);
    settings().SetDword(kPdmPagesPerSheetCode, code);
    EXPECT_EQ(Escape(kSheetLayoutEscape, SheetLayoutInput()), 1u);
    EXPECT_EQ(block().alSheetLayout[0], 10);
    EXPECT_EQ(block().alSheetLayout[3], 13);
    // Holds lValue5. The DWORD at offset 16 of the input, which directly follows the first four
    // values, must not end up here.
    EXPECT_EQ(block().alSheetLayout[4], 15);
    EXPECT_EQ(block().fSheetLayout, 1.5f);
    EXPECT_EQ(block().lSheetLayoutLast, 16);
    EXPECT_EQ(block().dwSpeedMechVariant, 1u);
    for (size_t i = 0; i < kLogicalPageCount; ++i) {
      const LogicalPageRecord& page = block().logicalPages[i];
      if (i < pages) {
        EXPECT_EQ(page.dwPageFlag, 1u);
        EXPECT_EQ(page.alValues[0], LONG(100 * i + 1));
        EXPECT_EQ(page.alValues[3], LONG(100 * i + 4));
        EXPECT_EQ(page.wValue, WORD(i + 1));
      } else {
        EXPECT_EQ(page.dwPageFlag, 0u) << i;
        EXPECT_EQ(page.wValue, 0u) << i;
      }
    }
  }
}

// --- Escapes refused ---------------------------------------------------------------

struct RefusalCase {
  const char* name;
  ULONG code;
  size_t inputSize;
  // nullopt passes no buffer, while 0 passes an empty one; the job-storage rows use both.
  std::optional<size_t> outputSize;
  bool withSettings;
  ULONG answer;
};

// The outputs marked too small are one byte under the record's size. Job storage without output or
// with an empty one answers 1, for the empty one even without settings, so the output is looked at
// before the settings. The two rows with input give it the full record size, which leaves the
// missing settings as the reason for the 0.
const RefusalCase kRefusalCases[] = {
    {"ReportTooSmall", kSettingsReportEscape, 0, sizeof(SettingsReportRecord) - 1, true, 0},
    {"ReportWithoutOutput", kSettingsReportEscape, 0, std::nullopt, true, 0},
    {"ReportWithoutSettings", kSettingsReportEscape, 0, sizeof(SettingsReportRecord), false, 0},
    {"GeometryTooSmall", kPageGeometryEscape, 0, sizeof(PageGeometryRecord) - 1, true, 0},
    {"GeometryWithoutOutput", kPageGeometryEscape, 0, std::nullopt, true, 0},
    {"JobStorageTooSmall", kJobStorageEscape, 0, kJobStorageRecordBytes - 1, true, 0},
    {"JobStorageWithoutSettings", kJobStorageEscape, 0, kJobStorageRecordBytes, false, 0},
    {"JobStorageWithoutOutput", kJobStorageEscape, 0, std::nullopt, true, 1},
    {"JobStorageEmptyOutput", kJobStorageEscape, 0, 0, false, 1},
    {"ManualDuplexWithoutSettings", kManualDuplexEscape, sizeof(ManualDuplexStateRecord),
     std::nullopt, false, 0},
    {"SheetLayoutWithoutSettings", kSheetLayoutEscape, sizeof(SheetLayoutRecord), std::nullopt,
     false, 0},
};

class RefusedEscapeTest : public EscapeTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedEscapeTest, NothingIsWrittenOrChanged) {
  const RefusalCase& c = GetParam();
  // Done before the snapshot is taken, so this change does not count as one made by the escape.
  if (!c.withSettings) block().pSettings = nullptr;
  // Filled with ones, so that values wrongly taken from the input would be likely to alter the
  // block.
  Bytes in(c.inputSize, 0x01);
  std::optional<Bytes> out;
  if (c.outputSize) out = Bytes(*c.outputSize, 0xCC);
  const Bytes before = Snapshot(block());
  EXPECT_EQ(Escape(c.code, c.inputSize ? &in : nullptr, out ? &*out : nullptr), c.answer);
  if (out) {
    EXPECT_EQ(*out, Bytes(out->size(), 0xCC));
  }
  EXPECT_EQ(Snapshot(block()), before);
  EXPECT_TRUE(g_unidrvCalls.empty());
}

INSTANTIATE_TEST_SUITE_P(Escapes, RefusedEscapeTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- 3881 page geometry --------------------------------------------------------------

TEST_F(EscapeTest, PageGeometryCopiesTheBlocksSixValues) {
  // Six different values, one of them negative, so swapped fields or a lost sign would show.
  block().lPrintableWidth = 4760;
  block().lPrintableHeight = 6814;
  block().lMarginX = 100;
  block().lMarginY = 99;
  block().lPhysOffsetX = -3;
  block().lPhysOffsetY = 7;
  // Four bytes longer than the record: a larger buffer is accepted, and the DWORD behind the 24
  // bytes of the six LONGs must keep its marker.
  Bytes out(sizeof(PageGeometryRecord) + 4, 0xCC);
  EXPECT_EQ(Escape(kPageGeometryEscape, nullptr, &out), 1u);
  EXPECT_EQ(At<LONG>(out, 0), 4760);
  EXPECT_EQ(At<LONG>(out, 4), 6814);
  EXPECT_EQ(At<LONG>(out, 8), 100);
  EXPECT_EQ(At<LONG>(out, 12), 99);
  EXPECT_EQ(At<LONG>(out, 16), -3);
  EXPECT_EQ(At<LONG>(out, 20), 7);
  EXPECT_EQ(At<DWORD>(out, 24), 0xCCCCCCCCu);
}

// --- 3880 settings report ------------------------------------------------------------

class SettingsReportTest : public EscapeTest {
 protected:
  // Uses a fresh buffer of exactly the record's size for each report, so nothing carries over from
  // an earlier one. A byte that still reads 0xAB was not written.
  Bytes Report() {
    Bytes out(sizeof(SettingsReportRecord), 0xAB);
    EXPECT_EQ(Escape(kSettingsReportEscape, nullptr, &out), 1u);
    return out;
  }
};

// A macro, because offsetof takes a member path such as entries[29].szText, which cannot be passed
// to a function.
#define AT(field) offsetof(SettingsReportRecord, field)

TEST_F(SettingsReportTest, BytesThatNoFieldNamesKeepTheCallersContents) {
  // Not 3, because on a PostScript device the stitching field, listed below as unwritten, can be
  // written.
  settings().SetDword(kPdmPDLType, 2);
  const Bytes out = Report();
  struct Range {
    size_t offset, bytes;
  };
  // For the texts, 2 skips the terminator of an empty string. A field of 256 units thus leaves 512
  // - 2 = 510 untouched bytes, and an entry's 50 units leave 100 - 2 = 98.
  const Range unwritten[] = {
      {AT(dwUnwritten52), 4},
      {AT(dwStitchingReverse), 4},
      {AT(dwUnwritten1724), 4},
      {AT(adwUnwritten1736), 8},
      {AT(dwUnwritten1752), 4},
      {AT(dwUnwritten1864), 4},
      {AT(adwUnwritten1872), 48},
      {AT(adwUnwritten5584), 8},
      {AT(abUnwritten5596), sizeof(SettingsReportRecord::abUnwritten5596)},
      {AT(dwUnwritten8028), 4},
      {AT(dwUnwritten11632), 4},
      // Past each text's terminator.
      {AT(szWatermarkText) + 2, 510},
      {AT(aszShortTexts[0]) + 2, 510},
      {AT(entries[0].szText) + 2, 98},
  };
  for (const Range& r : unwritten)
    EXPECT_TRUE(AllBytesAre(out, r.offset, r.bytes, 0xAB)) << "offset " << r.offset;
  EXPECT_EQ(At<LONG>(out, AT(lMinusOne)), -1);
  // Unlike the ranges above, these fields are written, with zeros, so the marker must be gone.
  EXPECT_EQ(At<DWORD>(out, AT(dwZero5592)), 0u);
  EXPECT_EQ(At<DWORD>(out, AT(dwReserved1668)), 0u);
  EXPECT_EQ(At<DWORD>(out, AT(dwReserved1868)), 0u);
  EXPECT_TRUE(AllBytesAre(out, AT(adwReserved7940), 64, 0));
  EXPECT_TRUE(AllBytesAre(out, AT(adwReserved8008), 20, 0));
  // The application name's field is written whole.
  EXPECT_TRUE(AllBytesAre(out, AT(szAppName), 512, 0));
}

TEST_F(SettingsReportTest, SettingsAndBlockFieldsLandAtTheirOffsets) {
  // Most values differ from one another, so a setting that lands in a neighbouring field is
  // noticed. Settings go in first, then fields that the report takes from the block itself.
  PrivateDevmode& s = settings();
  s.SetDword(kPdmPDLType, 2);
  s.SetDword(PdmDword(1868), 21);
  s.SetDword(PdmDword(1876), 23);
  s.SetDword(kPdmBooklet, 0);
  s.SetDword(kPdmResizeOn, 1);
  s.SetDword(kPdmResizeScale, 85);
  s.SetDword(kPdmWatermarkOnPages, 1);
  s.SetDword(kPdmWatermarkSelectedPages, 1);
  s.SetText(kPdmWatermarkText, u"CONFIDENTIAL");
  s.SetDword(kPdmWatermarkAngle, 45);
  s.SetDword(kPdmWatermarkSecondColor, 0xFF00FF);
  s.SetDword(PdmDword(3096), 1);
  s.SetDword(kPdmMedia4, 44);
  s.SetDword(kPdmManualDuplex, 1);
  s.SetDword(PdmDword(1916), 9);
  s.SetDword(PdmDword(1912), 8);
  s.SetDword(kPdmEntryLayoutValues[24], 2424);
  s.SetDword(kPdmFurtherSourceMedia[0], 7);
  s.SetDword(kPdmFurtherSourceMedia[3], 7600);
  s.SetDword(PdmDword(7624), 76);
  s.SetDword(kPdmSeparatorPage, 1);
  s.SetDword(kPdmSeparatorMedia, 4744);
  s.SetText(kPdmSeparatorUserName, u"alice");
  s.SetText(kPdmShortTexts[0], u"first");
  s.SetText(kPdmShortTexts[4], u"fifth");
  s.SetDword(PdmDword(3692), 3692);
  s.SetDword(PdmDword(7632), 7632);
  s.SetText(PdmEntryTable::Text(29), u"Last entry");
  s.SetDword(PdmEntryTable::Value(29, 4), 2904);
  block().lCustomWidthLimit = 297000;
  block().dwAutoDuplexScaling = 2;
  block().dwManualDuplexPageOrder = 1;
  block().bDeviceIsReplicor = TRUE;
  block().bSmartDuplexOddPages = TRUE;
  block().bPreAnalysisOn = TRUE;
  block().dwPosterOption = 3;
  block().bAlternateLetterhead = TRUE;
  block().bSpeedMechPresent = TRUE;
  // The third member is the day of the week, so this is the 14th at 09:30:05.250 in UTC. The
  // report is expected to show hour 10.
  time_testing::SetClock(SYSTEMTIME{2026, 3, 0, 14, 9, 30, 5, 250});

  const Bytes out = Report();
  EXPECT_EQ(At<DWORD>(out, AT(dwPDLType)), 2u);
  EXPECT_EQ(At<DWORD>(out, AT(adwLayout1868)), 21u);
  // AT yields byte offsets, so + 8 is the third DWORD and matches setting 1868 + 8 = 1876. The
  // later sums work alike: + 96 is index 24 of the entry layout, + 16 is value 4 of an entry.
  EXPECT_EQ(At<DWORD>(out, AT(adwLayout1868) + 8), 23u);
  EXPECT_EQ(At<DWORD>(out, AT(dwResizeOn)), 1u);
  EXPECT_EQ(At<DWORD>(out, AT(dwScale)), 85u);
  EXPECT_EQ(At<DWORD>(out, AT(dwScaleAlways)), 85u);
  EXPECT_EQ(At<LONG>(out, AT(lCustomWidthLimit)), 297000);
  EXPECT_EQ(At<DWORD>(out, AT(dwWatermarkSelectedPages)), 1u);
  EXPECT_EQ(TextAt(out, AT(szWatermarkText), 256), u"CONFIDENTIAL");
  EXPECT_EQ(At<DWORD>(out, AT(adwWatermark)), 45u);
  EXPECT_EQ(At<DWORD>(out, AT(adwWatermark) + 28), 0xFF00FFu);
  EXPECT_EQ(At<DWORD>(out, AT(adwSourceMedia3124) + 12), 44u);
  EXPECT_EQ(At<DWORD>(out, AT(dwAutoDuplexScaling)), 2u);
  EXPECT_EQ(At<DWORD>(out, AT(dwManualDuplex)), 1u);
  EXPECT_EQ(At<DWORD>(out, AT(adwManualDuplex) + 8), 9u);
  EXPECT_EQ(At<DWORD>(out, AT(dwManualDuplexPageOrder)), 1u);
  EXPECT_EQ(At<DWORD>(out, AT(adwLayout1908) + 4), 8u);
  EXPECT_EQ(At<BOOL>(out, AT(bDeviceIsReplicor)), TRUE);
  EXPECT_EQ(At<BOOL>(out, AT(bSmartDuplexOddPages)), TRUE);
  EXPECT_EQ(At<BOOL>(out, AT(bPreAnalysisOn)), TRUE);
  EXPECT_EQ(At<DWORD>(out, AT(dwPosterOption)), 3u);
  EXPECT_EQ(At<DWORD>(out, AT(adwEntryLayout) + 96), 2424u);
  EXPECT_EQ(At<DWORD>(out, AT(adwFurtherSourceMedia)), 7u);
  EXPECT_EQ(At<DWORD>(out, AT(adwFurtherSourceMedia) + 12), 7600u);
  EXPECT_EQ(At<DWORD>(out, AT(dwValue7624)), 76u);
  EXPECT_EQ(At<DWORD>(out, AT(dwSeparatorPage)), 1u);
  EXPECT_EQ(At<DWORD>(out, AT(dwSeparatorMedia)), 4744u);
  EXPECT_EQ(TextAt(out, AT(szSeparatorUserName), 256), u"alice");
  EXPECT_EQ(TextAt(out, AT(szShortText5260), 256), u"first");
  // The first short text has a field of its own, so the others sit one index lower in the array:
  // setting 4 lands at index 3.
  EXPECT_EQ(TextAt(out, AT(aszShortTexts[3]), 256), u"fifth");
  // 3096 set and the first further pair differs from source 1 / media 1.
  EXPECT_EQ(At<BOOL>(out, AT(bSourcesDiffer)), TRUE);
  EXPECT_EQ(At<DWORD>(out, AT(adwValues3688) + 4), 3692u);
  EXPECT_EQ(At<BOOL>(out, AT(bAlternateLetterhead)), TRUE);
  EXPECT_EQ(At<DWORD>(out, AT(dwValue7632)), 7632u);
  EXPECT_EQ(At<BOOL>(out, AT(bSpeedMechPresent)), TRUE);
  EXPECT_EQ(TextAt(out, AT(entries[29].szText), 50), u"Last entry");
  EXPECT_EQ(At<DWORD>(out, AT(entries[29].adwValues) + 16), 2904u);
  // Local time of the scene (UTC+1).
  const SYSTEMTIME filled = At<SYSTEMTIME>(out, AT(stFilled));
  EXPECT_EQ(filled.wYear, 2026);
  EXPECT_EQ(filled.wDay, 14);
  EXPECT_EQ(filled.wHour, 10);
  EXPECT_EQ(filled.wMinute, 30);
}

TEST_F(SettingsReportTest, APostScriptDeviceReportsFullScaleAndTheScaleAt8004) {
  settings().SetDword(kPdmPDLType, 3);
  settings().SetDword(kPdmResizeScale, 60);
  const Bytes out = Report();
  // With device type 3 the two scales part: offset 32 reads 100, while offset 8004 keeps the 60
  // from the settings. In the test above, with type 2, both scales read 85.
  EXPECT_EQ(At<DWORD>(out, 32), 100u);
  EXPECT_EQ(At<DWORD>(out, 8004), 60u);
}

TEST_F(SettingsReportTest, StitchingReverseIsWrittenOnlyOnAPostScriptDevice) {
  struct Case {
    DWORD pdl;
    const char* staple;  // nullptr: feature absent
    bool written;
  };
  // The option is matched without regard to case but as a whole, so "Stitching" does not count.
  // The last case has the right option on a device of another type.
  for (const Case& c :
       {Case{3, "StitchingReverse", true}, Case{3, "stitchingreverse", true},
        Case{3, "Stitching", false}, Case{3, nullptr, false}, Case{2, "StitchingReverse", false}}) {
    SCOPED_TRACE(c.staple ? c.staple : "absent");
    settings().SetDword(kPdmPDLType, c.pdl);
    if (c.staple != nullptr)
      helper_.SetOption("StapleLocation", c.staple);
    else
      helper_.ClearOption("StapleLocation");
    const Bytes out = Report();
    // The value written is 0, so only the marker left in the buffer tells a skipped field from a
    // written one.
    EXPECT_EQ(At<DWORD>(out, 1716), c.written ? 0u : 0xABABABABu);
  }
}

TEST_F(SettingsReportTest, TextsAreCutAtTheirBounds) {
  // Longer than any of the three fields tested, so each is cut: 255 characters in the watermark,
  // 34 in the short text and 49 in the entry, each followed by a terminator.
  const std::u16string longText(300, u'w');
  settings().SetText(kPdmWatermarkText, longText.c_str());
  settings().SetText(kPdmShortTexts[2], longText.c_str());
  settings().SetText(PdmEntryTable::Text(0), longText.c_str());
  const Bytes out = Report();
  EXPECT_EQ(TextAt(out, AT(szWatermarkText), 256), std::u16string(255, u'w'));
  EXPECT_EQ(TextAt(out, AT(aszShortTexts[1]), 256), std::u16string(34, u'w'));
  // 34 characters and the terminator are 35 units or 70 bytes; the rest of the field's 512 bytes
  // is left as it was.
  EXPECT_TRUE(AllBytesAre(out, AT(aszShortTexts[1]) + 70, 512 - 70, 0xAB));
  EXPECT_EQ(TextAt(out, AT(entries[0].szText), 50), std::u16string(49, u'w'));
}

TEST_F(SettingsReportTest, TheApplicationNameComesFromTheAnsiCodePage) {
  // The space after \xE9 ends the hex escape, so this is one byte, which must widen to U+00E9.
  settings().SetAnsiText(kPdmAppName, "Caf\xE9 Writer");
  const Bytes out = Report();
  EXPECT_EQ(TextAt(out, AT(szAppName), 256), u"Caf\u00E9 Writer");
  // The name has 11 characters, so zeros are expected from byte 22 on. This field is filled to its
  // end, unlike the other texts.
  EXPECT_TRUE(AllBytesAre(out, AT(szAppName) + 2 * 11, 512 - 2 * 11, 0));
}

TEST_F(SettingsReportTest, SourcesDifferOnlyWithoutBookletAndWhenAPairMemberDiffers) {
  struct Case {
    DWORD v3096, booklet, further0, further1;
    BOOL expected;
  };
  settings().SetDword(kPdmSource1, 4);
  settings().SetDword(kPdmMedia1, 5);
  // The first pair is 4 and 5. A further pair of 4/6 or 3/5 differs in one member and reports
  // TRUE; 3/5 no longer does once 3096 is 0 or booklet is 1.
  for (const Case& c : {Case{1, 0, 4, 5, FALSE}, Case{1, 0, 4, 6, TRUE}, Case{1, 0, 3, 5, TRUE},
                        Case{0, 0, 3, 5, FALSE}, Case{1, 1, 3, 5, FALSE}}) {
    settings().SetDword(PdmDword(3096), c.v3096);
    settings().SetDword(kPdmBooklet, c.booklet);
    settings().SetDword(kPdmFurtherSourceMedia[0], c.further0);
    settings().SetDword(kPdmFurtherSourceMedia[1], c.further1);
    EXPECT_EQ(At<BOOL>(Report(), AT(bSourcesDiffer)), c.expected);
  }
}

TEST_F(SettingsReportTest, TheFormChecksRunFirst) {
  DEVMODEW devmode{};
  devmode.dmSize = sizeof devmode;
  // The paper size matches the single form number stored as constraint data below, which is what
  // makes the check clear the letterhead flag.
  devmode.dmPaperSize = 9;
  devobj_.pPublicDM = &devmode;
  spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData",
                                  u"QVConstraintFormCount", typedvalue::Dword(1));
  spooler_testing::SetPrinterData(pjlscene::kPrinter, u"PrinterDriverData",
                                  u"QVCONSTRAINTFORMINFOREGDATA", typedvalue::Binary(Dword(9)));
  // Set to TRUE so that the order shows: a report filled before the form checks would still carry
  // TRUE.
  block().bAlternateLetterhead = TRUE;
  const Bytes out = Report();
  EXPECT_FALSE(block().bAlternateLetterhead);
  EXPECT_EQ(At<BOOL>(out, AT(bAlternateLetterhead)), FALSE);
  // devmode is a local, so the device object must let go of it before the test returns.
  devobj_.pPublicDM = nullptr;
}

TEST_F(SettingsReportTest, FillingWithoutSettingsWritesNothing) {
  Bytes out(sizeof(SettingsReportRecord), 0xAB);
  SetLastError(0);
  // Calls the fill function directly, because the escape already answers 0 when there are no
  // settings and this path would not be reached through it.
  FillSettingsReportRecord(out.data(), &devobj_, &block(), nullptr, FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(out, Bytes(out.size(), 0xAB));
}

#undef AT

// --- 3882 manual-duplex state --------------------------------------------------------

class ManualDuplexTest : public EscapeTest {
 protected:
  void SetUp() override {
    // The base SetUp comes first because settings() is written next. Offset i becomes 40 + i, so
    // the first x/y pair is 40/41 and the second 42/43, the numbers the rotation test looks for.
    EscapeTest::SetUp();
    // Side offsets that the dialog accepts.
    for (size_t i = 0; i < kPdmSideOffsets.count; ++i)
      settings().SetDword(kPdmSideOffsets[i], 40 + i);
  }
  // Builds a state with manual duplex on; the arguments choose the dialog request, the reread flag
  // and the length. PutAt does not check bounds, so a shorter size must still hold every field set
  // here.
  static Bytes State(DWORD dialogRequest, DWORD reread = 0, size_t size = 64) {
    Bytes in(size, 0);
    PutAt<DWORD>(in, offsetof(ManualDuplexStateRecord, dwRecordingPass), 1);
    PutAt<DWORD>(in, offsetof(ManualDuplexStateRecord, dwManualDuplexOn), 1);
    PutAt<WORD>(in, offsetof(ManualDuplexStateRecord, wOrientation), 2);
    PutAt<DWORD>(in, offsetof(ManualDuplexStateRecord, dwRereadSettings), reread);
    PutAt<DWORD>(in, offsetof(ManualDuplexStateRecord, dwDialogRequest), dialogRequest);
    PutAt<DWORD>(in, offsetof(ManualDuplexStateRecord, dwMultiPage), 4);
    PutAt<DWORD>(in, offsetof(ManualDuplexStateRecord, dwSimplexWithoutManualDuplex), 1);
    return in;
  }
  // Also counts the load made by InstallEventComponent, so tests that install the component
  // compare with a value taken after it.
  unsigned EventLoadAttempts() const { return loader_testing::Stats(u"QVKEV507.DLL").loadAttempts; }
};

TEST_F(ManualDuplexTest, AShortInputReadsNothing) {
  const Bytes before = Snapshot(block());
  // One byte under the record's 64. The state asks for a dialog and carries nonzero values, none
  // of which may reach the block.
  EXPECT_EQ(Escape(kManualDuplexEscape, State(1, 0, 63)), 1u);
  EXPECT_EQ(Snapshot(block()), before);
}

TEST_F(ManualDuplexTest, WithoutDialogRequestTheValuesAreTakenAndNothingLoaded) {
  // Set to TRUE so that the reread flag in the state has something to reset; FALSE is expected
  // below.
  block().bManualDuplexSettingsRead = TRUE;
  Bytes in = State(0, 1);
  EXPECT_EQ(Escape(kManualDuplexEscape, &in, nullptr), 1u);
  EXPECT_EQ(block().dwMultiPage, 4u);
  EXPECT_EQ(block().bSimplexWithoutManualDuplex, TRUE);
  EXPECT_EQ(block().bRecordingPass, TRUE);
  EXPECT_EQ(settings().Dword(kPdmManualDuplex), 1u);
  EXPECT_EQ(block().wManualDuplexOrientation, 2);
  EXPECT_EQ(block().bManualDuplexSettingsRead, FALSE);
  EXPECT_EQ(EventLoadAttempts(), 0u);
}

TEST_F(ManualDuplexTest, ALongerInputIsCopiedButShowsNoDialog) {
  InstallEventComponent();
  // At 80 bytes the multi-page value is still taken, but the orientation is not and the request at
  // offset 44 stays 1.
  Bytes in = State(1, 0, 80);
  EXPECT_EQ(Escape(kManualDuplexEscape, &in, nullptr), 1u);
  EXPECT_EQ(block().dwMultiPage, 4u);
  EXPECT_EQ(block().wManualDuplexOrientation, 0) << "the dialog step reads exactly 64 bytes";
  EXPECT_EQ(At<DWORD>(in, 44), 1u);
  EXPECT_EQ(DialogCalls(), 0);
}

TEST_F(ManualDuplexTest, TheDialogIsShownFromTheComponentsPathAndTheRequestCleared) {
  InstallEventComponent();
  // Taken after the install, so the one further attempt expected below is the escape's own.
  const unsigned before = EventLoadAttempts();
  Bytes in = State(1);
  EXPECT_EQ(Escape(kManualDuplexEscape, &in, nullptr), 1u);
  EXPECT_EQ(At<DWORD>(in, offsetof(ManualDuplexStateRecord, dwDialogRequest)), 0u);
  EXPECT_EQ(EventLoadAttempts(), before + 1);
  ASSERT_EQ(DialogCalls(), 1);
  const EventDialogCall call = DialogCall(0);
  EXPECT_EQ(call.flag, 1u);
  // The component keeps the dialog record as raw bytes; they are read here as the structure the
  // escape filled.
  const auto& record = *reinterpret_cast<const ComponentDialogRecord*>(call.record.bytes);
  EXPECT_EQ(record.sideOffsets.bEnabled, TRUE);
  EXPECT_NE(record.sideOffsets.aptOffsets[0].x, 0);
  // The escape's own reference was released: only the test's remains.
  EXPECT_EQ(loader_testing::Stats(u"QVKEV507.DLL").references, 1u);
}

TEST_F(ManualDuplexTest, TheUserRotateFlagTurnsTheSideOffsetsOfTurnedPages) {
  InstallEventComponent();
  // Landscape (the state's orientation) with two pages per sheet shows
  // the pages turned; the rotated face-down pair is the record's second.
  settings().SetDword(kPdmPagesPerSheetCode, 2);
  struct Case {
    BOOL userRotate;
    LONG firstX;
  };
  // Without the flag the first pair shown is 40/41. With it the second pair, 42/43, takes its
  // place.
  for (const Case& c : {Case{FALSE, 40}, Case{TRUE, 42}}) {
    block().bManualDuplexUserRotate = c.userRotate;
    const int before = DialogCalls();
    EXPECT_EQ(Escape(kManualDuplexEscape, State(1)), 1u);
    ASSERT_EQ(DialogCalls(), before + 1);
    const EventDialogCall call = DialogCall(before);
    const auto& record = *reinterpret_cast<const ComponentDialogRecord*>(call.record.bytes);
    EXPECT_EQ(record.sideOffsets.aptOffsets[0].x, c.firstX);
    EXPECT_EQ(record.sideOffsets.aptOffsets[0].y, c.firstX + 1);
  }
}

TEST_F(ManualDuplexTest, NoDialogWhenTheJobOrTheStateDoesNotAskForIt) {
  InstallEventComponent();
  struct Case {
    const char* name;
    DWORD manualDuplexOn;
    BOOL modal;
    DWORD reread;
    const char16_t* datatype;
    bool shown;
  };
  // Each refused case changes one condition: manual duplex off, a modal dialog without a reread,
  // or a job that is not EMF. The modal case with a reread shows that the reread lifts that bar.
  for (const Case& c :
       {Case{"ManualDuplexOff", 0, FALSE, 0, u"NT EMF 1.008", false},
        Case{"ModalWithoutReread", 1, TRUE, 0, u"NT EMF 1.008", false},
        Case{"ModalWithReread", 1, TRUE, 1, u"NT EMF 1.008", true},
        Case{"RawJob", 1, FALSE, 0, u"RAW", false}, Case{"TextJob", 1, FALSE, 0, u"TEXT", false}}) {
    SCOPED_TRACE(c.name);
    auto job = DefaultJob();
    job.datatype = c.datatype;
    AddJob(job);
    block().bManualDuplexDialogModal = c.modal;
    const int before = DialogCalls();
    Bytes in = State(1, c.reread);
    PutAt<DWORD>(in, offsetof(ManualDuplexStateRecord, dwManualDuplexOn), c.manualDuplexOn);
    EXPECT_EQ(Escape(kManualDuplexEscape, &in, nullptr), 1u);
    EXPECT_EQ(DialogCalls() - before, c.shown ? 1 : 0);
    // The request is cleared when the dialog was shown and otherwise stays 1, so the caller can
    // read the outcome from its own buffer.
    EXPECT_EQ(At<DWORD>(in, 44), c.shown ? 0u : 1u);
  }
}

TEST_F(ManualDuplexTest, AComponentThatIsNoDependentFileIsNeverLoaded) {
  SetDependentFiles({u"QVK6R507.DLL"});
  // Makes the module known to the loader, so the count of zero attempts is due to the
  // dependent-file list and not to an unknown module.
  loader_testing::RegisterModule(u"QVKEV507.DLL", {});
  Bytes in = State(1);
  EXPECT_EQ(Escape(kManualDuplexEscape, &in, nullptr), 1u);
  EXPECT_EQ(EventLoadAttempts(), 0u);
}

// --- 3900 job-storage defaults -------------------------------------------------------

TEST_F(EscapeTest, JobStorageAnswersTheRecordOfTheSettings) {
  // The user's key is named after the device's GUID, which SetGuid gives the scene; the key is
  // created here without values.
  const std::u16string userKey = u"Software\\Quorvel-Tandris\\" + std::u16string(pjlscene::kGuid);
  SetGuid();
  registry_testing::CreateKey(HKEY_CURRENT_USER, userKey);
  settings().SetDword(kPdmJobStorageInstalled, 1);
  settings().SetDword(kPdmJobStorageMode, 3);
  settings().SetDword(kPdmNamesFixedByUser, 1);
  settings().SetText(kPdmJobStorageUserName, u"bob");
  settings().SetText(kPdmJobName, u"Plans");
  // The marker 0xEE shows further down that the job count is left as the caller had it, although
  // the rest of the checked fields are filled.
  Bytes out(sizeof(JobStorageRecord), 0xEE);
  EXPECT_EQ(Escape(kJobStorageEscape, nullptr, &out), 1u);
  EXPECT_EQ(At<DWORD>(out, offsetof(JobStorageRecord, dwShowDialog)), 1u);
  EXPECT_EQ(TextAt(out, offsetof(JobStorageRecord, szUserName), 17), u"bob");
  EXPECT_EQ(TextAt(out, offsetof(JobStorageRecord, szJobName), 17), u"Plans");
  EXPECT_EQ(At<DWORD>(out, offsetof(JobStorageRecord, dwPJLEncoding)), pjlscene::kEncoding7Bit);
  EXPECT_EQ(At<DWORD>(out, offsetof(JobStorageRecord, dwNamesFixedByUser)), 1u);
  EXPECT_EQ(At<DWORD>(out, offsetof(JobStorageRecord, dwJobCount)), 0xEEEEEEEEu);
  // Once per enabled device.
  EXPECT_EQ(Escape(kJobStorageEscape, nullptr, &out), 1u);
  EXPECT_EQ(At<DWORD>(out, offsetof(JobStorageRecord, dwShowDialog)), 0u);
}

}  // namespace
