/*
 * Checks which render type CDeviceRenderTypeHandler settles on and what it hands back later.
 * Tables of cases feed model names, PDL numbers, UI settings and printer data into the
 * SetRenderType overloads or the configuration, then read the outcome through GetRenderType.
 * Printers and their data outlive a handler, so the tests that vary them per row reset that state
 * first and open a new handle. In the expected values 1 goes with colour, 0 with mono, and -1
 * stands where nothing gave an answer.
 */
#include "shared/devicerendertypehandler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/wstr.h"
#include "platform/registry/registry_testing.h"
#include "tests/shared/printerscene.h"

namespace {

constexpr char16_t kPrinter[] = u"QV Printer";
constexpr char16_t kGuid[] = u"{6B1C2D3E-0F4A-4B5C-8D9E-A1B2C3D4E5F6}";
// Ends in the same text as kGuid. The handler finds this key through the GUID stored with the
// printer, so the two constants must change together.
constexpr char16_t kUserKey[] =
    u"Software\\Quorvel-Tandris\\{6B1C2D3E-0F4A-4B5C-8D9E-A1B2C3D4E5F6}";

// The quotes let a failure message tell an empty name, shown as "", from a null one, shown as
// <null>.
std::string Shown(const char16_t* text) {
  return text != nullptr ? "\"" + wstr::ToAscii(text) + "\"" : "<null>";
}

class RenderTypeTest : public testsupport::PrinterScene {
 protected:
  void SetUp() override {
    PrinterScene::SetUp();
    AddPrinter(kPrinter, u"IP_10.1.2.3");
    printer_ = Open(kPrinter);
  }

  static void SetPCL5Version(const char16_t* version) {
    if (version != nullptr) SetData(kPrinter, u"PDL-PCL5", typedvalue::Text(version));
  }

  // For tests that keep the printer added in SetUp. Those that call spooler_testing::Reset open a
  // handle of their own afterwards.
  HANDLE printer_ = nullptr;
};

TEST_F(RenderTypeTest, EnablePathDecision) {
  struct Case {
    const char* name;
    const char16_t* model;
    // The "PDL-PCL5" text counts with 3 and not with 4: "QV Color 500" with "5.00E" and setting 2
    // gives type 0 for 3, but 1 for 4.
    int pdl;
    // 1 gives colour whatever the model or PCL 5 version, 0 and 5 give mono, while 2 and -1 go by
    // the model name.
    int ui;
    const char16_t* pcl5;  // printer data "PDL-PCL5", NULL: none
    int type;
    BOOL forceMono;
  } cases[] = {
      {"colour setting, mono model", u"QV 4000", 4, 1, nullptr, 1, FALSE},
      {"colour setting, no model", nullptr, 4, 1, nullptr, 1, FALSE},
      {"colour setting, PCL 5e", u"QV 4000", 3, 1, u"5.00E", 1, FALSE},
      {"mono setting, colour model", u"QV Color 500", 4, 0, nullptr, 0, TRUE},
      {"other setting, colour model", u"QV Color 500", 4, 5, nullptr, 0, TRUE},
      {"auto, colour model", u"QV Color 500", 4, 2, nullptr, 1, FALSE},
      {"auto, capitals", u"QV COLOR LASER", 4, 2, nullptr, 1, FALSE},
      {"auto, mono model", u"QV 4000", 4, 2, nullptr, 0, TRUE},
      {"auto, empty model", u"", 4, 2, nullptr, 0, TRUE},
      {"auto, no model", nullptr, 4, 2, nullptr, 0, TRUE},
      {"unknown keyword, colour model", u"Brevora 20", 4, -1, nullptr, 1, FALSE},
      {"unknown keyword, mono model", u"QV 4000", 4, -1, nullptr, 0, TRUE},
      {"PCL 5e, colour model", u"QV Color 500", 3, 2, u"5.00E", 0, TRUE},
      {"PCL 5e within a longer text", u"QV Color 500", 3, 2, u"PCL 5.00E2", 0, TRUE},
      {"PCL 5e, lower-case e", u"QV Color 500", 3, 2, u"5.00e", 1, FALSE},
      {"PCL 5e, empty model", u"", 3, 2, u"5.00E", 0, TRUE},
      {"PCL 5, no version", u"QV Color 500", 3, 2, nullptr, 1, FALSE},
      {"PCL XL ignores the PCL 5 version", u"QV Color 500", 4, 2, u"5.00E", 1, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset a version would carry over, as SetPCL5Version writes nothing for null: the
    // "5.00E" of "PCL 5e, empty model" would turn the next row's expected 1 into 0.
    spooler_testing::Reset();
    AddPrinter(kPrinter, u"IP_10.1.2.3");
    SetPCL5Version(c.pcl5);
    HANDLE h = Open(kPrinter);
    CDeviceRenderTypeHandler handler(h);
    // Neither TRUE nor FALSE, so a call that leaves the field unwritten fails the comparison.
    BOOL forceMono = 77;
    EXPECT_EQ(handler.SetRenderType(&forceMono, c.model, c.pdl, c.ui), c.type);
    EXPECT_EQ(forceMono, c.forceMono);
    EXPECT_EQ(handler.GetRenderType(FALSE), c.type) << "the decision is stored";
  }
}

TEST_F(RenderTypeTest, WithoutAnAnswerFieldNothingIsDecided) {
  CDeviceRenderTypeHandler handler(printer_);
  EXPECT_EQ(handler.SetRenderType(nullptr, u"QV Color 500", 4, 1), kRenderTypeUndecided);
  // The opposite of the 1 that the call above would have decided, so a decision stored by mistake
  // would show.
  SetData(kPrinter, u"CalvIsColorDevice", typedvalue::Dword(0));
  EXPECT_EQ(handler.GetRenderType(FALSE), 0) << "nothing stored: the configured type is read";
}

TEST_F(RenderTypeTest, ColourModelNames) {
  struct Case {
    // Case is ignored and a piece inside the name is enough: "qv 3810C" matches, "QV 3810" lacks
    // the last letter, and in "QV Colour 5" the extra u breaks up "color".
    const char16_t* model;
    BOOL colour;
  } cases[] = {
      {u"QV Colorwave 7", TRUE},
      {u"QV Tessalin 9", TRUE},
      {u"qv 3810C", TRUE},
      {u"InkJet 5", TRUE},
      {u"BREVORA", TRUE},
      {u"Varnaprint C500", TRUE},
      {u"VEX C2", TRUE},
      {u"QV Colour 5", FALSE},
      {u"Varnaprint500", FALSE},
      {u"VexC", FALSE},
      {u"QV 3810", FALSE},
      {u"Ink jet", FALSE},
      {u"", FALSE},
      {nullptr, FALSE},
  };
  CDeviceRenderTypeHandler handler(printer_);
  for (const Case& c : cases) {
    EXPECT_EQ(handler.IsColorModelName(c.model), c.colour) << Shown(c.model);
    // IsColorModelName answers FALSE both for a missing name and for one without a match; this
    // method keeps them apart as -1 and 0.
    const int fromName = c.colour ? 1 : (c.model == nullptr || c.model[0] == 0 ? -1 : 0);
    EXPECT_EQ(handler.GetRenderTypeFromModelName(c.model), fromName) << Shown(c.model);
  }
}

TEST_F(RenderTypeTest, DecisionFromADeviceColourFlag) {
  struct Case {
    // -1 leaves the choice to the model name, and an empty name then gives 0. 0 means colour
    // unless PDL 3 meets version "5.00E"; 1 and 7 both mean mono.
    int flag;
    const char16_t* model;
    int pdl;
    // A non-empty version wins over the printer data: "6.00" against a stored "5.00E" gives 1,
    // while "" falls back to the stored text and gives 0.
    const char16_t* version;
    const char16_t* pcl5;  // printer data "PDL-PCL5", NULL: none
    int type;
  } cases[] = {
      {-1, u"QV Color 500", 4, nullptr, nullptr, 1},
      {-1, u"QV 4000", 4, nullptr, nullptr, 0},
      {-1, u"", 4, nullptr, nullptr, 0},
      {-1, u"QV Color 500", 3, u"5.00E", nullptr, 0},
      {0, u"QV 4000", 3, u"5.00E", nullptr, 0},
      {0, u"QV 4000", 3, u"6.00", nullptr, 1},
      {0, u"QV 4000", 4, u"5.00E", nullptr, 1},
      {0, u"QV 4000", 3, u"", u"5.00E", 0},
      {0, u"QV 4000", 3, u"6.00", u"5.00E", 1},
      {1, u"QV Color 500", 4, nullptr, nullptr, 0},
      {7, u"QV Color 500", 4, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    spooler_testing::Reset();
    AddPrinter(kPrinter, u"IP_10.1.2.3");
    SetPCL5Version(c.pcl5);
    HANDLE h = Open(kPrinter);
    CDeviceRenderTypeHandler handler(h);
    EXPECT_EQ(handler.SetRenderType(c.flag, c.model, c.pdl, c.version), c.type)
        << c.flag << " " << Shown(c.model) << " " << c.pdl << " " << Shown(c.version);
    EXPECT_EQ(handler.GetRenderType(FALSE), c.type);
  }
}

TEST_F(RenderTypeTest, StoredTypeIsAnsweredWithoutReadingUnlessForced) {
  SetData(kPrinter, u"CalvOverrideColor", typedvalue::Dword(0));
  CDeviceRenderTypeHandler handler(printer_);
  EXPECT_TRUE(handler.SetRenderType(1));
  registry_testing::RecordCalls(true);
  // Taken after the decision is stored, so opens made by the constructor or SetRenderType don't
  // count against GetRenderType.
  const size_t opens = registry_testing::OpenLog().size();
  EXPECT_EQ(handler.GetRenderType(FALSE), 1);
  EXPECT_EQ(registry_testing::OpenLog().size(), opens) << "no registry read";
  EXPECT_EQ(handler.GetRenderType(TRUE), 0);
  EXPECT_EQ(handler.GetRenderType(FALSE), 1) << "a configured answer is not stored";
}

TEST_F(RenderTypeTest, ConfiguredTypeFromTheFirstSourceThatAnswers) {
  struct Case {
    const char* name;
    bool userKey;
    std::vector<DWORD> user, printerOverride, isColor;  // none or one each
    int type;
  } cases[] = {
      {"user override first", true, {0}, {1}, {1}, 0},
      {"user key without the value", true, {}, {}, {1}, 1},
      {"printer override before the device fact", false, {}, {1}, {0}, 1},
      {"device fact", false, {}, {}, {1}, 1},
      {"value passed on unchanged", true, {7}, {}, {}, 7},
      {"nothing", true, {}, {}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spooler_testing::Reset();
    // The user key lies outside the spooler's data and needs its own reset; the 0 from the first
    // row would otherwise answer for the later rows that have the key.
    registry_testing::Reset();
    AddPrinter(kPrinter, u"IP_10.1.2.3");
    // Ties the printer to kUserKey. It is set in every row, so a row with userKey false tests a
    // GUID whose key doesn't exist.
    SetData(kPrinter, u"QVRestrictedUserGuid", typedvalue::Text(kGuid), u"QVPresetRoot");
    if (c.userKey) registry_testing::CreateKey(HKEY_CURRENT_USER, kUserKey);
    for (DWORD v : c.user)
      registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"CalvOverrideColor",
                                 typedvalue::Dword(v));
    for (DWORD v : c.printerOverride) SetData(kPrinter, u"CalvOverrideColor", typedvalue::Dword(v));
    for (DWORD v : c.isColor) SetData(kPrinter, u"CalvIsColorDevice", typedvalue::Dword(v));
    CDeviceRenderTypeHandler handler(Open(kPrinter));
    EXPECT_EQ(handler.GetRenderType(FALSE), c.type);
  }
}

TEST_F(RenderTypeTest, DecisionsAreTraced) {
  StartTracing();
  CDeviceRenderTypeHandler handler(printer_);
  BOOL forceMono = FALSE;
  handler.SetRenderType(&forceMono, u"QV 3810C", 4, 2);
  handler.GetRenderType(TRUE);
  char scope[160];
  // The trace shows the pointer's low 32 bits, so the expected text is cut the same way:
  // 0x7FFC12345678 appears as 0x12345678.
  std::snprintf(scope, sizeof scope,
                "SetRenderType - pForceMono(0x%X), modelName(QV 3810C), ePDLType(4), "
                "eUIRenderTypeSetting(2)\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(&forceMono)));
  const std::vector<std::string> expected = {
      scope,
      "CDeviceRenderTypeHandler::IsColorModelName - matched color device, modelName(QV 3810C), "
      "sub-string(3810c)",
      "CDeviceRenderTypeHandler::SetRenderType() - set render type(1)",
      "CDeviceRenderTypeHandler::GetRenderType() - result(-1)",
  };
  EXPECT_EQ(TraceTexts(), expected);
}

}  // namespace
