#include "core/common/componentlibraries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/common/cqvcommon.h"
#include "platform/base/winerror.h"
#include "platform/loader/libloader.h"
#include "platform/loader/loader_testing.h"
#include "platform/registry/typedvalue.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/standins/qvkev507/qvkev507_standin.h"
#include "platform/standins/qvusbsn/qvusbsn_standin.h"
#include "shared/strings/velkoexception.h"
#include "tests/core/common/componentscene.h"

namespace {

using componentscene::ComponentScene;
using componentscene::InDriverFolder;

// The calls a loaded stand-in recorded, through its count and at exports.
template <typename Call>
std::vector<Call> RecordedCalls(HMODULE module, const char* countExport, const char* atExport) {
  std::vector<Call> calls;
  auto count = GetProcAddressAs<int (*)()>(module, countExport);
  auto at = GetProcAddressAs<BOOL (*)(int, Call*)>(module, atExport);
  // A module without the recording exports gives an empty list, the same as one that was not
  // called.
  if (count == nullptr || at == nullptr) return calls;
  for (int i = 0; i < count(); ++i) {
    // The entry is added first so that the export can write straight into it, and is taken off
    // again if the export reports failure.
    calls.emplace_back();
    if (!at(i, &calls.back())) calls.pop_back();
  }
  return calls;
}

// --- String-resource component ----------------------------------------------

class StringComponentTest : public ComponentScene {
 protected:
  static loader_testing::ModuleStats Stats(const char16_t* name) {
    return loader_testing::Stats(name);
  }
};

TEST_F(StringComponentTest, TheComponentIsMappedFromItsPathAndFreedWithTheObject) {
  SetDependentFiles({u"QVK6R507.DLL", u"QVKST507.DLL"});
  loader_testing::RegisterModule(InDriverFolder(u"QVKST507.DLL"), {});
  {
    // The inner scope ends the object before the last check, because its destructor is what
    // releases the library.
    CQVCommon common;
    common.LoadStringComponent(printer());
    ASSERT_NE(common.StringResourceLibrary(), nullptr);
    // GetModuleHandleW adds no reference, so this comparison does not disturb the count of 1
    // expected below.
    EXPECT_EQ(common.StringResourceLibrary(),
              GetModuleHandleW(InDriverFolder(u"QVKST507.DLL").c_str()));
    // Loaded once: a second call keeps the library it has.
    common.LoadStringComponent(printer());
    EXPECT_EQ(Stats(u"QVKST507.DLL").loads, 1u);
    EXPECT_EQ(Stats(u"QVKST507.DLL").references, 1u);
  }
  EXPECT_EQ(Stats(u"QVKST507.DLL").references, 0u);
}

TEST_F(StringComponentTest, TheIniFileNamesTheComponent) {
  SetDependentFiles({u"QVK6R507.DLL", u"QVKST507.DLL", u"QVXST600.DLL"});
  WriteIni({"[ComponentFiles]", "Component_R_B=QVXST600.DLL"});
  // Both libraries could be loaded, so only the name in the INI file decides between them. The
  // default must not even be tried.
  loader_testing::RegisterModule(InDriverFolder(u"QVKST507.DLL"), {});
  loader_testing::RegisterModule(InDriverFolder(u"QVXST600.DLL"), {});
  CQVCommon common;
  common.LoadStringComponent(printer());
  EXPECT_EQ(common.StringResourceLibrary(),
            GetModuleHandleW(InDriverFolder(u"QVXST600.DLL").c_str()));
  EXPECT_EQ(Stats(u"QVKST507.DLL").loadAttempts, 0u);
}

TEST_F(StringComponentTest, AComponentThatIsNoDependentFileIsNeverLoadedByName) {
  // Loadable by its bare name and from another folder, but not installed
  // with the driver.
  loader_testing::RegisterModule(u"QVKST507.DLL", {});
  loader_testing::RegisterModule(u"C:\\Temp\\QVKST507.DLL", {});
  CQVCommon common;
  common.LoadStringComponent(printer());
  EXPECT_EQ(common.StringResourceLibrary(), nullptr);
  // Zero attempts means that the name was turned down before the loader was asked, not that a load
  // failed.
  EXPECT_EQ(Stats(u"QVKST507.DLL").loadAttempts, 0u);
}

TEST_F(StringComponentTest, AListedComponentThatDoesNotLoadLeavesNone) {
  SetDependentFiles({u"QVK6R507.DLL", u"QVKST507.DLL"});
  CQVCommon common;
  common.LoadStringComponent(printer());
  EXPECT_EQ(common.StringResourceLibrary(), nullptr);
  // The file is listed, so one load is tried; no module is registered for it, and no further
  // attempt follows the failure.
  EXPECT_EQ(Stats(u"QVKST507.DLL").loadAttempts, 1u);
}

// --- Event component dialog --------------------------------------------------

class ComponentDialogTest : public ComponentScene {
 protected:
  // The base scene comes first because the list and the installed library are placed in it. Tests
  // start with the variant that has the dialog export.
  void SetUp() override {
    ComponentScene::SetUp();
    SetDependentFiles({u"QVK6R507.DLL", u"QVKST507.DLL", u"QVKEV507.DLL"});
    InstallEvent("dialog");
  }
  void TearDown() override {
    // The library is released before the scene that it was installed in is taken down.
    if (event_ != nullptr) FreeLibrary(event_);
    ComponentScene::TearDown();
  }
  void InstallEvent(const char* variant) {
    // The old variant must go first: while it stays loaded, LoadLibraryW on the same path would
    // hand back that module instead of the new one.
    if (event_ != nullptr) FreeLibrary(event_);
    Install("qvkev507", variant);
    event_ = LoadLibraryW(InDriverFolder(u"QVKEV507.DLL").c_str());
    ASSERT_NE(event_, nullptr);
  }
  static ComponentDialogRecord RecordWithOffsets() {
    ComponentDialogRecord record{};
    // Gives the pairs (10, -20), (11, -21) and (12, -22). None of the six values is zero, since a
    // single zero is enough to suppress the dialog.
    for (LONG i = 0; i < 3; ++i) record.sideOffsets.aptOffsets[i] = POINTL{10 + i, -20 - i};
    record.sideOffsets.bEnabled = TRUE;
    record.sideOffsets.bDialogModal = TRUE;
    record.sideOffsets.dwPageOrder = 2;
    return record;
  }
  void Answer(DWORD answer) {
    GetProcAddressAs<PFN_EventSetDialogAnswer>(event_, kEventSetDialogAnswerExport)(answer);
  }
  std::vector<EventDialogCall> Calls() const {
    return RecordedCalls<EventDialogCall>(event_, kEventDialogCallCountExport,
                                          kEventDialogCallAtExport);
  }
  // Views the recorded bytes as a record without copying them, so the call it came from must
  // outlive the reference. That is why the tests keep the result of Calls() in a variable.
  static const ComponentDialogRecord& RecordOf(const EventDialogCall& call) {
    return *reinterpret_cast<const ComponentDialogRecord*>(call.record.bytes);
  }

  HMODULE event_ = nullptr;
  CQVCommon common_;
};

TEST_F(ComponentDialogTest, TheComponentReceivesTheFilledRecord) {
  ComponentDialogRecord record = RecordWithOffsets();
  // The call fills in the caller's own record, so a copy is needed to show that the side offsets
  // come through unchanged.
  const ComponentDialogRecord before = record;
  BOOL release = TRUE;
  common_.BDisplayComponentDialog(printer(), &record, event_, 7, &release);

  const std::vector<EventDialogCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].flag, 7u);
  EXPECT_EQ(calls[0].module, event_);
  const ComponentDialogRecord& sent = RecordOf(calls[0]);
  EXPECT_EQ(std::memcmp(&sent, &record, sizeof record), 0) << "the whole record, by value";
  // A component among the dependent files is sent with its full path, any other with its bare
  // name.
  EXPECT_EQ(std::u16string(sent.szStringComponent), InDriverFolder(u"QVKST507.DLL"));
  EXPECT_EQ(std::u16string(sent.szUIComponent), u"QVKUR507.DLL") << "not installed: bare name";
  EXPECT_EQ(std::u16string(sent.szHelpPath), u"C:\\Windows\\Temp\\QVKEN507.CHM::/qvhelp.txt");
  EXPECT_EQ(std::memcmp(&sent.sideOffsets, &before.sideOffsets, sizeof before.sideOffsets), 0);
  // The field holds only the low 32 bits of the handle: 0x123456789 would arrive as 0x23456789.
  EXPECT_EQ(sent.dwPrinter, static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(printer())));
  EXPECT_TRUE(release) << "an answer of 0 lets the caller release the library";
}

TEST_F(ComponentDialogTest, WithoutHelpFileTheHelpPathStaysEmpty) {
  // Compared with the list from SetUp, the string component is gone and the UI component is
  // present, so the full path and the bare name change places.
  SetDependentFiles({u"QVK6R507.DLL", u"QVKEV507.DLL", u"QVKUR507.DLL"});
  ComponentDialogRecord record = RecordWithOffsets();
  BOOL release = TRUE;
  common_.BDisplayComponentDialog(printer(), &record, event_, 1, &release);
  const std::vector<EventDialogCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  const ComponentDialogRecord& sent = RecordOf(calls[0]);
  EXPECT_EQ(std::u16string(sent.szStringComponent), u"QVKST507.DLL");
  EXPECT_EQ(std::u16string(sent.szUIComponent), InDriverFolder(u"QVKUR507.DLL"));
  const ComponentDialogRecord zero{};
  // Compares the whole buffer, not just its first unit, so nothing may be left behind the
  // terminator either.
  EXPECT_EQ(std::memcmp(sent.szHelpPath, zero.szHelpPath, sizeof zero.szHelpPath), 0);
}

TEST_F(ComponentDialogTest, OnlyAnAnswerOfOneKeepsTheLibrary) {
  // The answer is compared with 1 and not taken as a truth value: 2 and 0xFFFFFFFF are nonzero and
  // still let the library go.
  const struct {
    DWORD answer;
    BOOL release;
  } cases[] = {{1, FALSE}, {0, TRUE}, {2, TRUE}, {0xFFFFFFFF, TRUE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Answer(c.answer);
    ComponentDialogRecord record = RecordWithOffsets();
    // Set again in each round, as the FALSE from the first case would otherwise carry over.
    BOOL release = TRUE;
    common_.BDisplayComponentDialog(printer(), &record, event_, 1, &release);
    EXPECT_EQ(release, c.release);
  }
}

TEST_F(ComponentDialogTest, AnyUnsetSideOffsetShowsNothing) {
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ComponentDialogRecord record = RecordWithOffsets();
    // Two steps share a pair, x first and then y: i = 3 picks pair 1 and clears its y, which was
    // -21.
    POINTL& pair = record.sideOffsets.aptOffsets[i / 2];
    (i % 2 == 0 ? pair.x : pair.y) = 0;
    // Copied after the value is cleared, so the comparison covers only what the call itself does.
    const ComponentDialogRecord before = record;
    BOOL release = TRUE;
    common_.BDisplayComponentDialog(printer(), &record, event_, 1, &release);
    EXPECT_TRUE(release);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "the record is left alone";
  }
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ComponentDialogTest, AComponentWithoutTheExportLeavesReleaseAlone) {
  InstallEvent("nodialog");
  ComponentDialogRecord record = RecordWithOffsets();
  BOOL release = TRUE;
  common_.BDisplayComponentDialog(printer(), &record, event_, 1, &release);
  EXPECT_TRUE(release);
  EXPECT_TRUE(Calls().empty());
  // A null module is handled like a missing export: nothing is shown and release keeps its value.
  common_.BDisplayComponentDialog(printer(), &record, nullptr, 1, &release);
  EXPECT_TRUE(release);
}

// --- Device-status library ---------------------------------------------------

class StatusComponentTest : public ComponentScene {
 protected:
  void SetUp() override {
    ComponentScene::SetUp();
    SetDependentFiles({u"QVK6R507.DLL", u"QVUSBSN.DLL"});
    Install("qvusbsn", "scripted");
    // Held by the test so that its script lasts across the plug-in's load.
    status_ = LoadLibraryW(InDriverFolder(u"QVUSBSN.DLL").c_str());
    ASSERT_NE(status_, nullptr);
  }
  void TearDown() override {
    // Gives back the reference taken in SetUp; the plug-in's own loads have to be balanced by
    // then.
    FreeLibrary(status_);
    ComponentScene::TearDown();
  }
  // Sets how the library answers from now on. The setting lasts until the next call, so a test
  // that changes it does so before each question.
  void Script(StatusAnswerMode mode, const std::u16string& text) {
    GetProcAddressAs<PFN_StatusScript>(status_, kStatusScriptExport)(mode, text.c_str());
  }
  std::vector<StatusQueryCall> Queries() const {
    return RecordedCalls<StatusQueryCall>(status_, kStatusCallCountExport, kStatusCallAtExport);
  }
  std::u16string AskHere(const std::u16string& library,
                         const std::u16string& exportName = u"GetSerialNumber") {
    // The text is copied into the returned string within this expression, before the temporary
    // result is destroyed.
    return LoadStatusComponent(printer(), library.c_str(), exportName.c_str()).WideHalf();
  }

  HMODULE status_ = nullptr;
};

TEST_F(StatusComponentTest, ThePortIsAskedAndTheAnswerTaken) {
  EXPECT_EQ(AskHere(u"QVUSBSN.DLL"), u"SN-STANDIN");
  const std::vector<StatusQueryCall> queries = Queries();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(std::u16string(queries[0].query), componentscene::kPortName);
  EXPECT_EQ(queries[0].reserved, 0u);
  EXPECT_FALSE(queries[0].ewsAddress);
  // 512 bytes hold 256 UTF-16 units, that is 255 characters and a terminator.
  EXPECT_EQ(queries[0].answerBytes, 512u);
  EXPECT_TRUE(queries[0].answerPointerGiven);
  // The one reference left is the fixture's own.
  EXPECT_EQ(loader_testing::Stats(u"QVUSBSN.DLL").references, 1u) << "the plug-in freed its load";
}

TEST_F(StatusComponentTest, ALibraryNameWithoutExtensionMeansADll) {
  EXPECT_EQ(AskHere(u"QVUSBSN"), u"SN-STANDIN");
  // The missing extension is added and the match with the dependent file ignores case.
  EXPECT_EQ(AskHere(u"qvusbsn"), u"SN-STANDIN");
}

TEST_F(StatusComponentTest, OnlyALibraryOfTheDependentFilesIsLoaded) {
  // All of these name a file that exists in the driver folder or resolve
  // to one, but none is a dependent file by that path.
  root_.PlaceFile(root_.Host(InDriverFolder(u"qvusbsn.so")), InDriverFolder(u"sub\\qvusbsn.so"));
  root_.PlaceFile(root_.Host(InDriverFolder(u"qvusbsn.so")), InDriverFolder(u"QVOTHER.so"));
  // The fixture's own load is already counted, so the check below compares with this state and not
  // with zero.
  const loader_testing::ModuleStats before = loader_testing::Stats(u"QVUSBSN.DLL");
  // The listed file is named here through a subfolder, through .. steps and from another folder.
  // Even a path that would resolve to it is refused, and so is an empty name.
  for (const char16_t* library : {u"QVOTHER.DLL", u"sub\\QVUSBSN.DLL", u"..\\3\\QVUSBSN.DLL",
                                  u"C:\\Temp\\QVUSBSN.DLL", u"QVUSBSN.DLL\\..\\QVUSBSN.DLL", u""}) {
    SCOPED_TRACE(std::string(library, library + std::char_traits<char16_t>::length(library)));
    EXPECT_EQ(AskHere(library), u"");
  }
  EXPECT_EQ(loader_testing::Stats(u"QVUSBSN.DLL").loadAttempts, before.loadAttempts);
  EXPECT_EQ(loader_testing::Stats(u"QVOTHER.DLL").loadAttempts, 0u);
  EXPECT_TRUE(Queries().empty());
}

TEST_F(StatusComponentTest, AnswersAreReadWithinTheBlock) {
  // The library fills all 256 units, but only 255 are taken, which keeps the read inside the block
  // although no terminator was written.
  const std::u16string full(255, u'9');
  const struct {
    const char* name;
    StatusAnswerMode mode;
    std::u16string text;
    std::u16string answer;
  } cases[] = {
      {"text", StatusAnswerMode::kText, u"SN-1234", u"SN-1234"},
      {"whole block, no terminator", StatusAnswerMode::kFillBlock, u"", full},
      // The library points elsewhere: the text is taken there, and the
      // block freed is the one the plug-in took (the scene checks).
      {"own block", StatusAnswerMode::kOwnBlock, u"SN-OWN", u"SN-OWN"},
      {"null pointer", StatusAnswerMode::kNullPointer, u"SN-NULL", u""},
      {"no answer", StatusAnswerMode::kDecline, u"SN-DECLINED", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.mode, c.text);
    EXPECT_EQ(AskHere(u"QVUSBSN.DLL"), c.answer);
  }
  // Each answer block was zero-filled 512 bytes.
  size_t answerBlocks = 0;
  // Other allocations are made too, so only those of the answer's size are counted. Five cases
  // give five blocks, including the ones where the library declines or returns a null pointer.
  for (DWORD size : allocations().sizes) answerBlocks += size == kStatusAnswerBytes ? 1 : 0;
  EXPECT_EQ(answerBlocks, 5u);
}

TEST_F(StatusComponentTest, AMissingExportGivesNoAnswer) {
  EXPECT_EQ(AskHere(u"QVUSBSN.DLL", u"NoSuchExport"), u"");
  EXPECT_EQ(AskHere(u"QVUSBSN.DLL", u""), u"");
  EXPECT_TRUE(Queries().empty());
  // The library was loaded to look for the export, and that load has to be released on this path
  // as well.
  EXPECT_EQ(loader_testing::Stats(u"QVUSBSN.DLL").references, 1u);
}

TEST_F(StatusComponentTest, TheWebServerAddressReplacesThePortWhenItMayBeUsed) {
  // The value is an address, a comma and a flag. With flag 0 the part before the comma becomes the
  // query; with flag 2, or with no flag, the port name is asked for instead.
  const struct {
    const char16_t* value;
    BOOL ews;
    const char16_t* query;
  } cases[] = {
      {u"192.168.7.9,0", TRUE, u"192.168.7.9"},
      {u"192.168.7.9,2", FALSE, componentscene::kPortName},  // the flag forbids it
      {u"192.168.7.9", FALSE, componentscene::kPortName},    // no flag
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value)));
    spooler_testing::SetPrinterData(componentscene::kPrinterName, u"PrinterDriverData",
                                    u"QVEWSIPAddress", typedvalue::Text(c.value));
    AskHere(u"QVUSBSN.DLL");
    ASSERT_FALSE(Queries().empty());
    // The module stays loaded between rounds and its record grows, so the last entry is the one
    // for this round.
    EXPECT_EQ(Queries().back().ewsAddress, c.ews);
    EXPECT_EQ(std::u16string(Queries().back().query), c.query);
  }
}

TEST_F(StatusComponentTest, WithoutDriverFolderTheQueryThrows) {
  // An INI file alone gives no driver folder to load from, and that is an exception, not an empty
  // answer.
  SetDependentFiles({u"QVKCOMP.INI"});
  // Caught by hand because the error code is checked as well as the type.
  try {
    AskHere(u"QVUSBSN.DLL");
    FAIL() << "no exception";
  } catch (const CVelkoException& e) {
    EXPECT_EQ(e.GetErrorCode(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  spooler_testing::InjectFailure(
      {spooler_testing::Call::kGetPrinterDriver, ERROR_UNKNOWN_PRINTER_DRIVER});
  EXPECT_THROW(AskHere(u"QVUSBSN.DLL"), CVelkoException);
  EXPECT_TRUE(Queries().empty());
}

TEST_F(StatusComponentTest, APortThatCannotBeReadLeavesTheQueryEmpty) {
  // Unlike a failed driver query, a failed port query does not stop the call: the library is still
  // asked, with an empty name, and its answer is used.
  spooler_testing::InjectFailure(
      {spooler_testing::Call::kGetPrinter, ERROR_ACCESS_DENIED, componentscene::kPrinterName, 5});
  EXPECT_EQ(AskHere(u"QVUSBSN.DLL"), u"SN-STANDIN");
  ASSERT_EQ(Queries().size(), 1u);
  EXPECT_EQ(std::u16string(Queries()[0].query), u"");
}

}  // namespace
