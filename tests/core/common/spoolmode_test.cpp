/*
 * Checks how a print processor is classed, how the spool mode is decided from printer facts, and
 * how the spool type follows from the printer's datatype. Facts describes a printer, Fill turns it
 * into a PPStatusRecord, and Decide runs DecideSpoolMode on that record and reads the kind and
 * mode back from the settings. The outcome also rests on shared state set beforehand: the INI file
 * written by UseIni and the datatypes registered with the spooler.
 */
#include "core/common/spoolmode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/common/cqvcommon.h"
#include "core/devmode/privatedevmode.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/spooler/spooler_testing.h"
#include "tests/core/common/componentscene.h"

namespace {

using componentscene::ComponentScene;

// The INI states a case can run under: no file, a file without a Component_F_B entry, one that
// names a processor there, and one whose name there is too long to be used.
enum class Ini { kNone, kDefault, kOwnName, kCutOwnName };

class SpoolModeTest : public ComponentScene {
 protected:
  // The dependent files are set back to the driver alone before an INI file is written, so a case
  // does not build on the list left by the case before it.
  void UseIni(Ini ini) {
    SetDependentFiles({u"QVK6R507.DLL"});
    switch (ini) {
      case Ini::kNone:
        break;
      case Ini::kDefault:
        WriteIni({"[ComponentFiles]", "Component_F_E=QVKEV507.DLL"});
        break;
      case Ini::kOwnName:
        WriteIni({"[ComponentFiles]", "Component_F_B=qvxpp600.dll"});
        break;
      case Ini::kCutOwnName:
        // A name of 29 characters counts as cut. The driver then falls back to QVKPP507.DLL
        // instead of working with a shortened name.
        WriteIni({"[ComponentFiles]", "Component_F_B=" + std::string(29, 'Q')});
        break;
    }
  }
  CQVCommon common_;
};

TEST_F(SpoolModeTest, PrintProcessorKinds) {
  struct Case {
    const char* name;
    Ini ini;
    std::u16string processor;
    PrintProcessorKind kind;
    // The buffer's content after the call: BIsOwnPrintProcessor rewrites the name in place as well
    // as classing it.
    std::u16string after;
  };
  // Names are compared without regard to case and come back in capitals. A name that contains the
  // letters qv counts as own and is replaced by the configured name: under kOwnName, QVKPP507.DLL
  // becomes QVXPP600.DLL, and under kDefault, aqvb.dll becomes QVKPP507.DLL. Other names keep
  // their text apart from the capitals.
  const Case cases[] = {
      {"own, default name", Ini::kDefault, u"qvkpp507.dll", PrintProcessorKind::kOwn,
       u"QVKPP507.DLL"},
      {"standard", Ini::kDefault, u"winprint.dll", PrintProcessorKind::kStandard, u"WINPRINT.DLL"},
      {"other", Ini::kDefault, u"vendorpp.dll", PrintProcessorKind::kOther, u"VENDORPP.DLL"},
      {"own by the INI name", Ini::kOwnName, u"QVXPP600.DLL", PrintProcessorKind::kOwn,
       u"QVXPP600.DLL"},
      // Another of the family is taken for the configured one.
      {"family, default name", Ini::kDefault, u"qvxpp600.dll", PrintProcessorKind::kOwn,
       u"QVKPP507.DLL"},
      {"family, INI name", Ini::kOwnName, u"QVKPP507.DLL", PrintProcessorKind::kOwn,
       u"QVXPP600.DLL"},
      {"family anywhere in the name", Ini::kDefault, u"aqvb.dll", PrintProcessorKind::kOwn,
       u"QVKPP507.DLL"},
      {"cut INI name gives the default", Ini::kCutOwnName, u"QVKPP507.DLL",
       PrintProcessorKind::kOwn, u"QVKPP507.DLL"},
      // Without an INI file the driver has no own name.
      {"no INI, family", Ini::kNone, u"QVKPP507.DLL", PrintProcessorKind::kOwn, u"QVKPP507.DLL"},
      {"no INI, standard", Ini::kNone, u"WinPrint.dll", PrintProcessorKind::kStandard,
       u"WINPRINT.DLL"},
      {"no INI, empty", Ini::kNone, u"", PrintProcessorKind::kOther, u""},
      {"empty", Ini::kDefault, u"", PrintProcessorKind::kOther, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseIni(c.ini);
    // Has the full record size because the call can write back a longer name than it was given:
    // aqvb.dll has 8 characters, its replacement QVKPP507.DLL has 12.
    WCHAR name[kPPStatusTextUnits] = {};
    wstr::Copy(name, kPPStatusTextUnits, c.processor.c_str());
    EXPECT_EQ(BIsOwnPrintProcessor(printer(), name), c.kind);
    EXPECT_EQ(std::u16string(name), c.after);
  }
}

// The server name selects the list: winprint has three datatypes locally and one on \\srv. A null
// server counts as the local one, while an unknown, empty or null processor counts 0.
TEST_F(SpoolModeTest, DatatypeCounts) {
  spooler_testing::SetPrintProcessorDatatypes(u"", u"winprint", {u"RAW", u"NT EMF 1.008", u"TEXT"});
  spooler_testing::SetPrintProcessorDatatypes(u"\\\\srv", u"winprint", {u"RAW"});
  EXPECT_EQ(common_.CountPrintProcessorDatatypes(u"", u"winprint"), 3u);
  EXPECT_EQ(common_.CountPrintProcessorDatatypes(nullptr, u"winprint"), 3u);
  EXPECT_EQ(common_.CountPrintProcessorDatatypes(u"\\\\srv", u"winprint"), 1u);
  EXPECT_EQ(common_.CountPrintProcessorDatatypes(u"", u"unknown"), 0u);
  EXPECT_EQ(common_.CountPrintProcessorDatatypes(u"", u""), 0u);
  EXPECT_EQ(common_.CountPrintProcessorDatatypes(u"", nullptr), 0u);
  spooler_testing::Failure failure{spooler_testing::Call::kEnumPrintProcessorDatatypes,
                                   ERROR_NOT_ENOUGH_MEMORY};
  // Only one call fails. The next one gives 3 again, which shows that the 0 from the failure is
  // not remembered.
  failure.times = 1;
  spooler_testing::InjectFailure(failure);
  EXPECT_EQ(common_.CountPrintProcessorDatatypes(u"", u"winprint"), 0u);
  EXPECT_EQ(common_.CountPrintProcessorDatatypes(u"", u"winprint"), 3u);
}

// Describes a printer by what differs from an ordinary one: the defaults are a network port with
// winprint, no attributes and no server. The setters return *this so that a table row can chain
// them on a temporary, which is copied into the row before the temporary ends.
struct Facts {
  Facts& Port(const std::u16string& v) {
    port = v;
    return *this;
  }
  Facts& Processor(const std::u16string& v) {
    processor = v;
    return *this;
  }
  Facts& Attributes(DWORD v) {
    attributes = v;
    return *this;
  }
  Facts& Server(const std::u16string& v) {
    server = v;
    return *this;
  }
  Facts& AppFlags(DWORD v) {
    appFlags = v;
    return *this;
  }
  Facts& Force(DWORD v) {
    force = v;
    return *this;
  }

  std::u16string port = u"IP_10.1.2.3";
  std::u16string processor = u"winprint";
  DWORD attributes = 0;
  std::u16string server;
  DWORD appFlags = 0;
  DWORD force = 0;
};

struct Decision {
  PrintProcessorKind kind;
  SpoolMode mode;
};

class SpoolModeDecisionTest : public SpoolModeTest {
 protected:
  void SetUp() override {
    SpoolModeTest::SetUp();
    UseIni(Ini::kDefault);
    for (const char16_t* processor : {u"winprint", u"QVKPP507", u"vendorpp"})
      spooler_testing::SetPrintProcessorDatatypes(u"", processor, {u"RAW", u"NT EMF 1.008"});
    // QVRAWPP is classed as own by its letters but offers one datatype, and winprint offers two
    // locally and one on \\srv. Cases can thus change the datatype count without changing the
    // kind.
    spooler_testing::SetPrintProcessorDatatypes(u"", u"QVRAWPP", {u"RAW"});
    spooler_testing::SetPrintProcessorDatatypes(u"\\\\srv", u"winprint", {u"RAW"});
  }
  static void Fill(PPStatusRecord* record, const Facts& f) {
    InitPPStatusRecord(record);
    wstr::Copy(record->szPortName, kPPStatusTextUnits, f.port.c_str());
    // An empty processor leaves both name fields as InitPPStatusRecord set them. Otherwise the
    // file name is the plain name with .dll added, and it is the file name that DecideSpoolMode
    // later normalises.
    if (!f.processor.empty()) {
      wstr::Copy(record->szPrintProcessor, kPPStatusTextUnits, f.processor.c_str());
      wstr::Copy(record->szPrintProcessorFile, kPPStatusTextUnits, (f.processor + u".dll").c_str());
    }
    record->dwAttributes = f.attributes;
    wstr::Copy(record->szServerName, kPPStatusTextUnits, f.server.c_str());
  }
  Decision Decide(const Facts& f) {
    auto record = std::make_unique<PPStatusRecord>();
    Fill(record.get(), f);
    auto settings = std::make_unique<PrivateDevmode>();
    settings->SetDword(kPdmAppFlags, f.appFlags);
    settings->SetDword(kPdmForceOwnPrintProcessor, f.force);
    // 0xEE is no expected result, so a kind or mode that DecideSpoolMode fails to write shows up
    // as a mismatch.
    settings->SetDword(kPdmPrintProcessorKind, 0xEE);
    settings->SetDword(kPdmSpoolMode, 0xEE);
    common_.DecideSpoolMode(printer(), record.get(), settings.get());
    return {static_cast<PrintProcessorKind>(settings->Dword(kPdmPrintProcessorKind)),
            static_cast<SpoolMode>(settings->Dword(kPdmSpoolMode))};
  }
};

// A count of exactly one datatype forces plain spooling. QVKPP600 has no registered list, so its
// count is 0, and it still gets the own-processor mode.
TEST_F(SpoolModeDecisionTest, ModesFromPrinterFacts) {
  using K = PrintProcessorKind;
  using M = SpoolMode;
  struct Case {
    const char* name;
    Facts facts;
    Decision decision;
  };
  // A FILE: port, the application flag 0x20, the direct or raw-only attribute and a single
  // datatype each lead to plain spooling but leave the kind as it was. Flags 0x10 and 0x100 and
  // attributes 0x4 and 0x40 change nothing. A force value of exactly 1 wins over both the FILE:
  // port and a foreign processor and sets the kind to own as well; a value of 2 has no effect.
  const Case cases[] = {
      {"standard processor", Facts(), {K::kStandard, M::kStandardProcessor}},
      {"own processor", Facts().Processor(u"QVKPP507"), {K::kOwn, M::kOwnProcessor}},
      {"other processor", Facts().Processor(u"vendorpp"), {K::kOther, M::kPlain}},
      {"file port", Facts().Port(u"FILE:").Processor(u"QVKPP507"), {K::kOwn, M::kPlain}},
      {"file port in any case", Facts().Port(u"file:"), {K::kStandard, M::kPlain}},
      {"plain-spooling application",
       Facts().Processor(u"QVKPP507").AppFlags(0x20),
       {K::kOwn, M::kPlain}},
      {"other application flags",
       Facts().Processor(u"QVKPP507").AppFlags(0x10 | 0x100),
       {K::kOwn, M::kOwnProcessor}},
      {"direct printing",
       Facts().Processor(u"QVKPP507").Attributes(PRINTER_ATTRIBUTE_DIRECT),
       {K::kOwn, M::kPlain}},
      {"raw only", Facts().Attributes(PRINTER_ATTRIBUTE_RAW_ONLY), {K::kStandard, M::kPlain}},
      {"other attributes", Facts().Attributes(0x4 | 0x40), {K::kStandard, M::kStandardProcessor}},
      {"one datatype", Facts().Processor(u"QVRAWPP"), {K::kOwn, M::kPlain}},
      {"one datatype on the server", Facts().Server(u"\\\\srv"), {K::kStandard, M::kPlain}},
      {"unknown to the spooler", Facts().Processor(u"QVKPP600"), {K::kOwn, M::kOwnProcessor}},
      {"forced own processor",
       Facts().Port(u"FILE:").Processor(u"vendorpp").Force(1),
       {K::kOwn, M::kOwnProcessor}},
      {"force flag of another value", Facts().Port(u"FILE:").Force(2), {K::kStandard, M::kPlain}},
      {"no printer facts", Facts().Port(u"").Processor(u""), {K::kOther, M::kPlain}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decision d = Decide(c.facts);
    EXPECT_EQ(d.kind, c.decision.kind);
    EXPECT_EQ(d.mode, c.decision.mode);
  }
}

// Without an INI file there is no own name and the processor name is empty too. Two empty names
// must not be taken for a match.
TEST_F(SpoolModeDecisionTest, WithoutIniFileEmptyFactsAreNotTheOwnProcessor) {
  UseIni(Ini::kNone);
  const Decision d = Decide(Facts().Port(u"").Processor(u""));
  EXPECT_EQ(d.kind, PrintProcessorKind::kOther);
  EXPECT_EQ(d.mode, SpoolMode::kPlain);
}

TEST_F(SpoolModeDecisionTest, TheRecordIsNormalisedInPlace) {
  PPStatusRecord record;
  // qvother.dll belongs to the family, so the file name is replaced by the configured one, while
  // the port is only put in capitals.
  Fill(&record, Facts().Port(u"usb001").Processor(u"qvother"));
  PrivateDevmode settings{};
  common_.DecideSpoolMode(printer(), &record, &settings);
  EXPECT_EQ(std::u16string(record.szPortName), u"USB001");
  EXPECT_EQ(std::u16string(record.szPrintProcessorFile), u"QVKPP507.DLL");
  EXPECT_EQ(std::u16string(record.szPrintProcessor), u"qvother") << "the plain name stays";
}

// A missing argument stops the call before the record is normalised: the port keeps its small
// letters, and the settings keep their zero mode.
TEST_F(SpoolModeDecisionTest, NothingIsWrittenWithoutSettings) {
  PPStatusRecord record;
  Fill(&record, Facts().Port(u"file:"));
  common_.DecideSpoolMode(printer(), &record, nullptr);
  EXPECT_EQ(std::u16string(record.szPortName), u"file:");
  PrivateDevmode settings{};
  common_.DecideSpoolMode(printer(), nullptr, &settings);
  EXPECT_EQ(settings.Dword(kPdmSpoolMode), 0u);
}

TEST_F(SpoolModeTest, SpoolTypeFromThePrinterDatatype) {
  // Only the whole text RAW, in any case, gives the raw type. A longer text that merely begins
  // with RAW counts as EMF, and so does an empty one.
  const struct {
    const char16_t* datatype;
    SpoolType type;
  } cases[] = {
      {u"RAW", SpoolType::kRaw},
      {u"raw", SpoolType::kRaw},
      {u"NT EMF 1.008", SpoolType::kEmf},
      {u"RAW [FF appended]", SpoolType::kEmf},
      {u"", SpoolType::kEmf},  // no datatype
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(
        std::string(c.datatype, c.datatype + std::char_traits<char16_t>::length(c.datatype)));
    // The printer is replaced for each row, and printer() is called again afterwards so that the
    // read goes to the new one.
    ReplacePrinter(componentscene::kPortName, u"winprint", c.datatype, 0);
    OEMPDEV block{};
    EXPECT_TRUE(SetSpoolTypeFromDatatype(&block, printer()));
    EXPECT_EQ(static_cast<SpoolType>(block.dwSpoolType), c.type);
  }
}

TEST_F(SpoolModeTest, AFailedPrinterReadLeavesTheSpoolType) {
  spooler_testing::InjectFailure({spooler_testing::Call::kGetPrinter, ERROR_ACCESS_DENIED});
  OEMPDEV block{};
  // Preset to raw, since the failed read must leave the old type standing instead of falling back
  // to EMF.
  block.dwSpoolType = static_cast<DWORD>(SpoolType::kRaw);
  EXPECT_FALSE(SetSpoolTypeFromDatatype(&block, printer()));
  EXPECT_EQ(static_cast<SpoolType>(block.dwSpoolType), SpoolType::kRaw);
  EXPECT_FALSE(SetSpoolTypeFromDatatype(nullptr, printer()));
}

}  // namespace
