/*
 * Exercises the XLRender entry points that Unidrv calls: handing out the hook table, enabling,
 * resetting and disabling a device, and answering image support queries. The fixture builds one
 * fake device from a printer, a DEVMODE with its private area, GDI records and helper options. Its
 * tests change some of these inputs, enable the device, then read the resulting OEMPDEV block or
 * the records written back. A block lives from a successful enable to its disable, so tests that
 * enable repeatedly disable in between. The reset tests add a second device sharing the first
 * one's printer and DEVMODE.
 */
#include "core/xlrender/enable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/common/cqvcommon.h"
#include "core/devmode/privatedevmodearea.h"
#include "core/devmode/privatedevmodepacker.h"
#include "core/imaging/cmdstore.h"
#include "core/imaging/tonalispcl6.h"
#include "core/xlrender/copycapture.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/files/files_testing.h"
#include "platform/registry/registry_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "platform/unidrv/drawingrecorder.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/spoolsink.h"
#include "shared/memory/memory.h"
#include "shared/systemenvironment_testing.h"
#include "tests/core/common/loggingprofiler.h"
#include "tests/libs/imaging/codecfixtures.h"
#include "tests/support/tempwinroot.h"

namespace {

constexpr char16_t kPrinter[] = u"QV Printer";
// Key under HKEY_LOCAL_MACHINE whose value names are form names. The tests mark a form as
// borderless by storing the DWORD 1 under its name.
constexpr char16_t kBorderlessKey[] = u"Software\\Quorvel-Tandris\\QV Unidrv\\Borderless Forms";

// The public DEVMODE with Unidrv's private area behind it, as Unidrv
// hands them to the plug-in.
struct DevmodeWithArea {
  DEVMODEW pub;
  // A BYTE array needs no alignment padding, so the area begins directly behind the public part,
  // at offset dmSize. Its length is what dmDriverExtra announces in SetUp.
  BYTE area[kPackedPrivateDevmodeSize];
};

// Owns one enabled or not yet enabled device. devobj_ only points into devmode_, printer_ and
// whatever block the enable stores, so those must stay valid until TearDown has finished with it.
class EnableTest : public ::testing::Test {
 protected:
  // The fake spooler, registry, system information and files outlive a single test, so they are
  // reset before the printer is added; resetting afterwards would remove that printer again.
  void SetUp() override {
    spooler_testing::Reset();
    registry_testing::Reset();
    sysinfo_testing::Reset();
    files_testing::Reset();
    systemenvironment_testing::ResetCaches();
    AddPrinter(kPrinter);

    devmode_ = std::make_unique<DevmodeWithArea>();
    // An all-zero area holds no packed settings, so an enable starts from the defaults unless a
    // test calls StoreSettings first.
    std::memset(devmode_.get(), 0, sizeof *devmode_);
    devmode_->pub.dmSize = sizeof(DEVMODEW);
    devmode_->pub.dmDriverExtra = kPackedPrivateDevmodeSize;
    devmode_->pub.dmDuplex = DMDUP_SIMPLEX;
    devmode_->pub.dmOrientation = 1;
    // DEVMODE sizes are in tenths of a millimetre: 215.9 by 279.4 mm, US Letter.
    devmode_->pub.dmPaperWidth = 2159;
    devmode_->pub.dmPaperLength = 2794;

    helper_.Attach(devobj_, sink_);
    devobj_.hPrinter = printer_;
    devobj_.pPublicDM = &devmode_->pub;
    devobj_.pOEMDM = devmode_->area;

    // The far margins follow from these numbers: 510 - 10 - 485 = 15 on the right and 660 - 12 -
    // 636 = 12 at the bottom. The sheet is therefore uneven horizontally (10 against 15) and even
    // vertically (12 against 12), which the margin tests rely on.
    gdi_.ptlPhysOffset = POINTL{10, 12};
    gdi_.szlPhysSize = SIZEL{510, 660};
    gdi_.ulHorzRes = 485;
    gdi_.ulVertRes = 636;
    gdi_.ulLogPixelsX = 600;
    gdi_.ulLogPixelsY = 600;
    gdi_.cBitsPixel = 24;
    gdi_.ulNumColors = 2;

    recorder_.Attach(devobj_);
  }

  void TearDown() override {
    // Runs while the helper, recorder and printer handle are still attached. Tests that have
    // already disabled the device left pdevOEM null and are skipped here; a test that puts its own
    // pointer there must clear or restore it before it ends.
    if (devobj_.pdevOEM != nullptr) XLRender::OEMDisablePDEV(&devobj_);
    recorder_.Detach(devobj_);
    helper_.Detach(devobj_);
    ClosePrinter(printer_);
    systemenvironment_testing::ResetCaches();
  }

  // Can be called again to replace the printer from SetUp: the old handle is closed first, and
  // devobj_ and printerName_ are updated together so that the next enable sees a matching handle
  // and name. A failed ASSERT leaves only this function, not the calling test.
  void AddPrinter(const std::u16string& name) {
    if (printer_ != nullptr) ClosePrinter(printer_);
    spooler_testing::PrinterDef p;
    p.name = name;
    p.port = u"IP_10.1.2.3";
    spooler_testing::AddPrinter(p);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &printer_, nullptr));
    devobj_.hPrinter = printer_;
    printerName_ = name;
  }

  void SetPrinterDword(const char16_t* name, DWORD value) {
    spooler_testing::SetPrinterData(printerName_, u"PrinterDriverData", name,
                                    typedvalue::Dword(value));
  }

  // Unidrv's private area holding the packed form of the defaults as
  // changed by `change`.
  template <typename Change>
  void StoreSettings(Change change) {
    // Reading with a null area yields the defaults, so each call starts afresh and changes from an
    // earlier call do not add up. The public DEVMODE is still passed in, which means dmDuplex and
    // similar fields should be set before storing.
    auto record = std::make_unique<PrivateDevmode>();
    ASSERT_TRUE(BReadPrivateDevmodeArea(nullptr, 0, &devmode_->pub, nullptr, record.get(), nullptr));
    change(*record);
    CPrivateDevmodePacker packer;
    ASSERT_TRUE(packer.PackInto(devmode_->area, sizeof devmode_->area, record.get(), sizeof *record));
  }
  // Spool mode 3: the driver's own print processor, forced.
  void StoreRenderSideSpoolMode() {
    StoreSettings([](PrivateDevmode& r) { r.SetDword(kPdmForceOwnPrintProcessor, 1); });
  }

  HRESULT Enable() { return EnableOn(devobj_, gdi_, devinfo_); }
  // Enables any device object with the fixture's printer name, helper and Unidrv table, so the
  // reset tests can use it for their second device. The block is handed out twice, through the
  // answer and in pdevOEM, and both must be the same pointer.
  HRESULT EnableOn(DEVOBJ& devobj, GDIINFO& gdi, DEVINFO& devinfo) {
    PDEVOEM answer = nullptr;
    const HRESULT hr =
        XLRender::EnablePDEV(&devobj, const_cast<PWSTR>(printerName_.c_str()), 0, nullptr,
                             sizeof gdi, &gdi, sizeof devinfo, &devinfo, recorder_.EnableData(), &answer,
                             &helper_);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(answer, devobj.pdevOEM);
    }
    return hr;
  }
  // Valid only after a successful enable and while pdevOEM points at the real block. With a
  // wrapper installed the cast would read the wrapper's bytes as a block.
  OEMPDEV& block() { return *static_cast<OEMPDEV*>(devobj_.pdevOEM); }

  // Declared first, hence destroyed last: the temporary Windows directory outlives the other
  // members.
  testsupport::TempWindowsRoot root_;
  HANDLE printer_ = nullptr;
  std::u16string printerName_;
  std::unique_ptr<DevmodeWithArea> devmode_;
  DEVOBJ devobj_{};
  // The helper is attached with this sink, so it is declared before helper_ and destroyed after
  // it.
  unidrv::SpoolSink sink_;
  unidrv::DriverHelper helper_;
  GDIINFO gdi_{};
  DEVINFO devinfo_{};
  unidrv::DrawingRecorder recorder_;  // Unidrv's own functions
};

// --- EnableDriver -------------------------------------------------------------

TEST(EnableDriverTest, AnswersTheHookTableInTheOrderOfTheBlocksSlots) {
  DRVENABLEDATA ded{};
  ASSERT_TRUE(XLRender::OEMEnableDriver(kOEMDriverVersion, sizeof ded, &ded));
  EXPECT_EQ(ded.iDriverVersion, kOEMDriverVersion);
  ASSERT_EQ(ded.c, kHookCount);
  ASSERT_NE(ded.pdrvfn, nullptr);
  for (size_t i = 0; i < kHookCount; ++i) {
    EXPECT_EQ(ded.pdrvfn[i].iFunc, kHookDdiIndex[i]) << "row " << i;
    ASSERT_NE(ded.pdrvfn[i].pfn, nullptr) << "row " << i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(ded.pdrvfn[i].pfn, ded.pdrvfn[j].pfn);
  }
  // Going through void (*)() keeps compilers from warning about a cast between unrelated function
  // types; the value of the pointer does not change.
  EXPECT_EQ(ded.pdrvfn[kHookQueryDeviceSupport].pfn,
            reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&XLRender::OEMQueryDeviceSupport)));
}

TEST(EnableDriverTest, RefusesAWrongVersionAShortRecordAndNoRecord) {
  struct Case {
    DWORD version;
    DWORD size;
    bool record;
  };
  const Case cases[] = {
      {kOEMDriverVersion, sizeof(DRVENABLEDATA) - 1, true},
      {kOEMDriverVersion, 0, true},
      {0x20000, sizeof(DRVENABLEDATA), true},
      {0, sizeof(DRVENABLEDATA), true},
      {kOEMDriverVersion, sizeof(DRVENABLEDATA), false},
  };
  for (const Case& c : cases) {
    // The 7 and 9 are markers. A refused call has to leave the record exactly as it was, so a
    // partly filled table would show up as a changed field.
    DRVENABLEDATA ded{7, 9, nullptr};
    EXPECT_FALSE(XLRender::OEMEnableDriver(c.version, c.size, c.record ? &ded : nullptr))
        << c.version << " " << c.size;
    EXPECT_EQ(ded.iDriverVersion, 7u);
    EXPECT_EQ(ded.c, 9u);
    EXPECT_EQ(ded.pdrvfn, nullptr);
  }
}

// --- EnablePDEV: the block and Unidrv's functions ----------------------------

TEST_F(EnableTest, MakesASignedBlockWithUnidrvsFunctionsAndItsSettings) {
  // Nothing is stored in the private area here, so the settings checked below come from the
  // defaults.
  ASSERT_EQ(Enable(), S_OK);
  EXPECT_EQ(block().dwSignature, OEMPDEV_SIGNATURE);
  EXPECT_EQ(block().pOEMHelp, &helper_);
  for (size_t slot = 0; slot < kHookCount; ++slot) {
    EXPECT_EQ(block().pfnUnidrv[slot], unidrv::RecordingFunction(unidrv::DrvCall(slot)))
        << unidrv::DrvCallName(unidrv::DrvCall(slot));
  }
  // pSettings points into the block itself. Copying a whole OEMPDEV byte for byte would leave the
  // copy's pointer aimed at the original block.
  EXPECT_EQ(block().pSettings, &block().abSettings);
  EXPECT_EQ(block().pSettings->Dword(kPdmSignature), kPrivateDevmodeSignature);
  EXPECT_NE(block().pcTonalis, nullptr);
  EXPECT_NE(block().pQVCommon, nullptr);
  // Taken from the 600 by 600 dpi that SetUp puts into the GDI record.
  EXPECT_EQ(block().dwDeviceResolution, 600u);
  EXPECT_TRUE(block().bManualDuplexSettingsRead);
  // Enabling does not create the band store; that happens later, in EnsureBandStore.
  EXPECT_EQ(block().pBandStore, nullptr);
}

TEST_F(EnableTest, TheHooksOfTheTableReachUnidrvsFunctionsThroughTheBlock) {
  ASSERT_EQ(Enable(), S_OK);
  DRVENABLEDATA ded{};
  ASSERT_TRUE(XLRender::OEMEnableDriver(kOEMDriverVersion, sizeof ded, &ded));
  SURFOBJ surface{};
  // A hook is given only a surface, and it finds the device object, and through it the block, from
  // dhpdev. Without this link it could not reach Unidrv's function.
  surface.dhpdev = &devobj_;
  auto escape = reinterpret_cast<PFN_DrvEscape>(
      reinterpret_cast<void (*)()>(ded.pdrvfn[kHookEscape].pfn));
  // 77 is an arbitrary answer. Getting it back shows that the hook forwarded an escape it does not
  // handle itself and returned Unidrv's result unchanged.
  recorder_.SetAnswer(unidrv::DrvCall::Escape, 77);
  EXPECT_EQ(escape(&surface, 0x7777, 0, nullptr, 0, nullptr), 77u);
  auto startPage = reinterpret_cast<PFN_DrvStartPage>(
      reinterpret_cast<void (*)()>(ded.pdrvfn[kHookStartPage].pfn));
  EXPECT_TRUE(startPage(&surface));
  EXPECT_EQ(recorder_.Sequence(), "DrvEscape DrvStartPage");
}

// A function missing from Unidrv's table is no reason to refuse the device. Its slot stays null
// while the neighbouring slots are still filled, so code that forwards through a slot must expect
// null.
TEST_F(EnableTest, AnEntryPointThatUnidrvLacksLeavesItsSlotEmpty) {
  recorder_.Withhold(unidrv::DrvCall::PlgBlt);
  ASSERT_EQ(Enable(), S_OK);
  EXPECT_EQ(block().pfnUnidrv[kHookPlgBlt], nullptr);
  EXPECT_NE(block().pfnUnidrv[kHookBitBlt], nullptr);
  EXPECT_NE(block().pfnUnidrv[kHookRealizeBrush], nullptr);
}

TEST_F(EnableTest, OnlyTheEntriesThatUnidrvAnnouncesAreSearched) {
  DRVENABLEDATA* unidrv = recorder_.EnableData();
  ASSERT_GT(unidrv->c, 0u);
  // The row stays in memory and only the count shrinks by one. An enable that searched beyond c
  // would still find this function and fill the slot that is expected to be empty.
  const ULONG last = unidrv->pdrvfn[unidrv->c - 1].iFunc;
  unidrv->c -= 1;
  ASSERT_EQ(Enable(), S_OK);
  // The table belongs to the recorder, so the count is put back before the checks.
  unidrv->c += 1;
  for (size_t slot = 0; slot < kHookCount; ++slot) {
    // Exactly the slot whose DDI index was cut off may be null. Comparing the two conditions
    // checks both directions: no other slot is empty, and that one is.
    EXPECT_EQ(block().pfnUnidrv[slot] == nullptr, kHookDdiIndex[slot] == last) << slot;
  }
}

TEST_F(EnableTest, RefusesADeviceWithoutTheHelperInterfaceOrPublicDevmode) {
  // An invalid marker pointer that is never dereferenced. It shows that a refused enable does not
  // write the answer, not even null.
  PDEVOEM answer = reinterpret_cast<PDEVOEM>(0x1);
  SetLastError(0);
  EXPECT_EQ(XLRender::EnablePDEV(&devobj_, nullptr, 0, nullptr, sizeof gdi_, &gdi_,
                                 sizeof devinfo_, &devinfo_, recorder_.EnableData(), &answer, nullptr),
            E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(devobj_.pdevOEM, nullptr);
  EXPECT_EQ(answer, reinterpret_cast<PDEVOEM>(0x1));

  // The device object is otherwise complete, so this refusal depends on the public DEVMODE alone.
  devobj_.pPublicDM = nullptr;
  SetLastError(0);
  EXPECT_EQ(Enable(), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(devobj_.pdevOEM, nullptr);

  EXPECT_EQ(XLRender::EnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gdi_, &gdi_,
                                 sizeof devinfo_, &devinfo_, recorder_.EnableData(), &answer, &helper_),
            E_FAIL);
}

// One byte too few is enough for a refusal. The two records are shortened in turn, so each size
// check is tested with the other size correct.
TEST_F(EnableTest, RefusesGdiRecordsShorterThanTheirLayout) {
  PDEVOEM answer = nullptr;
  EXPECT_EQ(XLRender::EnablePDEV(&devobj_, nullptr, 0, nullptr, sizeof gdi_ - 1, &gdi_,
                                 sizeof devinfo_, &devinfo_, recorder_.EnableData(), &answer, &helper_),
            E_FAIL);
  EXPECT_EQ(devobj_.pdevOEM, nullptr);
  EXPECT_EQ(XLRender::EnablePDEV(&devobj_, nullptr, 0, nullptr, sizeof gdi_, &gdi_,
                                 sizeof devinfo_ - 1, &devinfo_, recorder_.EnableData(), &answer, &helper_),
            E_FAIL);
  EXPECT_EQ(devobj_.pdevOEM, nullptr);
}

// --- EnablePDEV: the private DEVMODE -----------------------------------------

TEST_F(EnableTest, AnUnusableAreaGivesTheDefaultsAndIsPackedBackWithTheChanges) {
  // Filling the area with 0xA5 makes it unreadable as a packed record, yet the enable succeeds
  // with defaults. The printer data value 0 then turns the hybrid path setting to 1, which gives
  // the packed area a visible change to carry.
  std::memset(devmode_->area, 0xA5, sizeof devmode_->area);
  SetPrinterDword(u"HybridPathSupported", 0);
  ASSERT_EQ(Enable(), S_OK);
  EXPECT_EQ(block().pSettings->Dword(kPdmHybridPath), 1u);

  ASSERT_TRUE(CPrivateDevmodePacker::IsPacked(devmode_->area, sizeof devmode_->area));
  auto stored = std::make_unique<PrivateDevmode>();
  PrivateDevmodeReading reading;
  ASSERT_TRUE(BReadPrivateDevmodeArea(devmode_->area, sizeof devmode_->area, &devmode_->pub,
                                      nullptr, stored.get(), &reading));
  // Stored, and not a default origin, proves that the area really was rewritten and that the 1
  // below was read from it.
  EXPECT_EQ(reading.origin, PrivateDevmodeOrigin::Stored);
  EXPECT_EQ(stored->Dword(kPdmHybridPath), 1u);
}

TEST_F(EnableTest, AnAreaOutsideTheDriverExtraBytesIsNotReadNorWritten) {
  // pOEMDM still points at the bytes, but dmDriverExtra says that none belong to the DEVMODE. The
  // length decides: the 0x5A pattern must survive the enable, and the settings come from the
  // defaults.
  devmode_->pub.dmDriverExtra = 0;
  std::memset(devmode_->area, 0x5A, sizeof devmode_->area);
  ASSERT_EQ(Enable(), S_OK);
  for (BYTE b : devmode_->area) ASSERT_EQ(b, 0x5A);
  EXPECT_EQ(block().pSettings->Dword(kPdmSignature), kPrivateDevmodeSignature);
}

// --- EnablePDEV: device name, margins, ranges ---------------------------------

TEST_F(EnableTest, ALongPrinterNameIsCutToTheDevmodesDeviceName) {
  const std::u16string name = u"QV Printer with a name of forty letters!";
  ASSERT_EQ(name.size(), 40u);
  AddPrinter(name);
  ASSERT_EQ(Enable(), S_OK);
  // dmDeviceName has 32 units, so 31 characters of the 40 fit in front of the terminator.
  EXPECT_EQ(std::u16string(devmode_->pub.dmDeviceName), name.substr(0, 31));
}

// Inputs first, then the expected results in two places: the margins and printable size kept in
// the block, and the offset and resolution written back into the GDI record. The two can differ,
// as with emulated margins.
struct MarginCase {
  const char* name;
  bool emulate;  // QVEmulateVarnaprintMargins "TRUE", else auto-duplex scaling
  POINTL offset;
  SIZEL paper;
  ULONG horzRes;
  ULONG vertRes;
  LONG marginX, marginY, printableWidth, printableHeight;
  POINTL gdiOffset;
  ULONG gdiHorzRes, gdiVertRes;
};

// The margin on each axis is the larger of the offset and the far side's remainder, and the
// printable size is the paper less twice that margin. First case: the right side leaves 510 - 10 -
// 485 = 15, so the width is 510 - 30 = 480. Second case: 500 - 10 - 495 = -5, so 10 is kept and
// the width is again 480.
TEST_F(EnableTest, SymmetricMargins) {
  const MarginCase cases[] = {
      // The far side leaves more than the offset: that margin on both sides.
      {"auto-duplex scaling", false, {10, 12}, {510, 660}, 485, 636, 15, 12, 480, 636, {10, 12},
       485, 636},
      // A printable area reaching past the paper's far side keeps the offset.
      {"area past the paper", false, {10, 12}, {500, 660}, 495, 640, 10, 12, 480, 636, {10, 12},
       495, 640},
      // Emulated margins without an XML file: the offset goes, the margins
      // stay, and GDI gets the whole paper.
      {"emulated margins", true, {10, 12}, {510, 660}, 485, 636, 15, 12, 480, 636, {0, 0}, 510,
       660},
  };
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Any value other than simplex would not be reached by SetUp, and with simplex the scaling
    // stays off and the margins are left at zero.
    devmode_->pub.dmDuplex = 2;
    helper_.ClearOption("QVEmulateVarnaprintMargins");
    helper_.SetOption("QVAutoDuplexScaling", "TRUE");
    // Written in lower case on purpose of the check: the option is accepted whatever the case. It
    // also wins over auto-duplex scaling, which is on in every case, and gives 2 where scaling
    // alone gives 1.
    if (c.emulate) helper_.SetOption("QVEmulateVarnaprintMargins", "true");
    // An enable may rewrite the GDI record, as the emulated case does, so every field it depends
    // on is set again for each round.
    gdi_.ptlPhysOffset = c.offset;
    gdi_.szlPhysSize = c.paper;
    gdi_.ulHorzRes = c.horzRes;
    gdi_.ulVertRes = c.vertRes;
    ASSERT_EQ(Enable(), S_OK);
    EXPECT_EQ(block().dwAutoDuplexScaling, c.emulate ? 2u : 1u);
    EXPECT_EQ(block().lMarginX, c.marginX);
    EXPECT_EQ(block().lMarginY, c.marginY);
    EXPECT_EQ(block().lPrintableWidth, c.printableWidth);
    EXPECT_EQ(block().lPrintableHeight, c.printableHeight);
    // The block keeps the original offset even when the GDI record is changed to zero.
    EXPECT_EQ(block().lPhysOffsetX, c.offset.x);
    EXPECT_EQ(block().lPhysOffsetY, c.offset.y);
    EXPECT_EQ(gdi_.ptlPhysOffset.x, c.gdiOffset.x);
    EXPECT_EQ(gdi_.ptlPhysOffset.y, c.gdiOffset.y);
    EXPECT_EQ(gdi_.ulHorzRes, c.gdiHorzRes);
    EXPECT_EQ(gdi_.ulVertRes, c.gdiVertRes);
    XLRender::OEMDisablePDEV(&devobj_);
  }
}

// The symmetric margins request is recorded in the block, but on a simplex job it has no effect on
// the geometry: the scaling stays 0, the margins 0, and the printable size equals the GDI
// resolution of 485 by 636.
TEST_F(EnableTest, SimplexAsksForSymmetricMarginsAndLeavesTheMarginsAlone) {
  helper_.SetOption("QVSymmetricMargins", "TRUE");
  helper_.SetOption("QVAutoDuplexScaling", "TRUE");
  ASSERT_EQ(Enable(), S_OK);
  EXPECT_TRUE(block().bSymmetricMargins);
  EXPECT_EQ(block().dwAutoDuplexScaling, 0u);
  EXPECT_EQ(block().lMarginX, 0);
  EXPECT_EQ(block().lPrintableWidth, 485);
  EXPECT_EQ(block().lPrintableHeight, 636);
  EXPECT_TRUE(block().bSimplexWithoutManualDuplex);
}

// The keyword is split at the underscore into width and length. A missing part counts as 0, and a
// number too large for a LONG stops at 0x7FFFFFFF instead of wrapping around.
TEST_F(EnableTest, ActualCustomRange) {
  struct Case {
    const char* keyword;
    LONG width;
    LONG length;
  };
  const Case cases[] = {
      {"431800_558800", 431800, 558800},
      {"431800", 431800, 0},
      {"_558800", 0, 558800},
      {"99999999999_1", 0x7FFFFFFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    helper_.SetOption("ActualCustomRange", c.keyword);
    ASSERT_EQ(Enable(), S_OK);
    EXPECT_EQ(block().lCustomWidthLimit, c.width);
    EXPECT_EQ(block().lCustomLengthLimit, c.length);
    // Disabling in each round frees the block before the next enable stores a new pointer over it.
    XLRender::OEMDisablePDEV(&devobj_);
  }
}

TEST_F(EnableTest, ABorderlessFormTakesTheWholePaperEvenWithAFullFormNameField) {
  // A form name that fills its field without a terminator.
  const std::u16string form = u"Borderless Photo 4x6 in (full)!!";
  ASSERT_EQ(form.size(), CCHFORMNAME);
  // All 32 units are copied and no terminator fits. A lookup that read on until a null would take
  // in dmLogPixels, look for a 33-character name and miss the registry value.
  std::memcpy(devmode_->pub.dmFormName, form.data(), sizeof devmode_->pub.dmFormName);
  devmode_->pub.dmLogPixels = 0xFFFF;  // the field after the name
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, kBorderlessKey, form, typedvalue::Dword(1));

  helper_.SetOption("QVBorderLessPhoto", "On");
  ASSERT_EQ(Enable(), S_OK);
  // The borderless form gets the full 510 by 660 paper in place of the printable 485 by 636, with
  // the offset moved to the paper's corner.
  EXPECT_EQ(gdi_.ulHorzRes, 510u);
  EXPECT_EQ(gdi_.ulVertRes, 660u);
  EXPECT_EQ(gdi_.ptlPhysOffset.x, 0);
  EXPECT_EQ(gdi_.ptlPhysOffset.y, 0);
}

TEST_F(EnableTest, AFormThatIsNotBorderlessKeepsThePrintableArea) {
  // Seven units: the six letters and the terminator. Only A6 is registered as borderless, so the
  // option by itself must not widen the area.
  std::memcpy(devmode_->pub.dmFormName, u"Letter", 7 * sizeof(WCHAR));
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, kBorderlessKey, u"A6", typedvalue::Dword(1));
  helper_.SetOption("QVBorderLessPhoto", "On");
  ASSERT_EQ(Enable(), S_OK);
  EXPECT_EQ(gdi_.ulHorzRes, 485u);
  EXPECT_EQ(gdi_.ptlPhysOffset.x, 10);
}

// --- EnablePDEV: GPD switches ---------------------------------------------------

TEST_F(EnableTest, DynamicRenderGivesTheDeviceRenderType) {
  struct Case {
    const char* keyword;
    LONG type;
  };
  const Case cases[] = {
      {"AUTODEVICE", 2},
      {"COLORDEVICE", 1},
      {"MONODEVICE", 0},
      {"SOMEDEVICE", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    helper_.SetOption("DynamicRender", c.keyword);
    ASSERT_EQ(Enable(), S_OK);
    EXPECT_EQ(block().iDeviceRenderType, c.type);
    XLRender::OEMDisablePDEV(&devobj_);
  }
}

// The recording pass follows the option alone, while the spool type becomes 1 only when
// pre-analysis is on and the spool mode is 3. With the option on and another mode the device still
// records, but with spool type 0.
TEST_F(EnableTest, PreAnalysisStartsInTheRecordingPass) {
  struct Case {
    const char* option;  // nullptr: absent
    bool renderSideSpoolMode;
    BOOL on;
    DWORD spoolType;
  };
  const Case cases[] = {
      {"On", true, TRUE, 1},
      {"On", false, TRUE, 0},
      {"Off", true, FALSE, 0},
      {nullptr, true, FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.option ? c.option : "absent") << " "
                                    << c.renderSideSpoolMode);
    if (c.option != nullptr)
      helper_.SetOption("QVPreAnalysis", c.option);
    else
      helper_.ClearOption("QVPreAnalysis");
    if (c.renderSideSpoolMode)
      StoreRenderSideSpoolMode();
    else
      std::memset(devmode_->area, 0, sizeof devmode_->area);
    ASSERT_EQ(Enable(), S_OK);
    // Checks the precondition of the case itself, so that a wrong spool mode is not mistaken for a
    // wrong pre-analysis result.
    EXPECT_EQ(block().pSettings->Dword(kPdmSpoolMode) == 3, c.renderSideSpoolMode);
    EXPECT_EQ(block().bPreAnalysisOn, c.on);
    EXPECT_EQ(block().bRecordingPass, c.on);
    EXPECT_EQ(block().dwSpoolType, c.spoolType);
    EXPECT_EQ(block().pBandStore, nullptr);
    XLRender::OEMDisablePDEV(&devobj_);
  }
}

// The option is TRUE throughout. The letterhead also needs spool mode 3 and a DuplexUnit that is
// not reported as missing, so either NOTINSTALLED or False turns it off.
TEST_F(EnableTest, AlternateLetterhead) {
  struct Case {
    const char* duplexUnit;  // nullptr: absent
    bool renderSideSpoolMode;
    BOOL on;
  };
  const Case cases[] = {
      // Without a DuplexUnit feature the letterhead stays on: the check at
      // the settings read runs before the block knows of it.
      {nullptr, true, TRUE},
      {"INSTALLED", true, TRUE},
      {"NOTINSTALLED", true, FALSE},
      {"False", true, FALSE},
      {"INSTALLED", false, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.duplexUnit ? c.duplexUnit : "absent") << " "
                                    << c.renderSideSpoolMode);
    helper_.SetOption("AlternateLetterHead", "TRUE");
    if (c.duplexUnit != nullptr)
      helper_.SetOption("DuplexUnit", c.duplexUnit);
    else
      helper_.ClearOption("DuplexUnit");
    if (c.renderSideSpoolMode)
      StoreRenderSideSpoolMode();
    else
      std::memset(devmode_->area, 0, sizeof devmode_->area);
    ASSERT_EQ(Enable(), S_OK);
    EXPECT_EQ(block().bAlternateLetterhead, c.on);
    XLRender::OEMDisablePDEV(&devobj_);
  }
}

TEST_F(EnableTest, ManualDuplexOptionsOfAnUnmanagedPrinter) {
  helper_.SetOption("QVMapManualFeedToTray1", "TRUE");
  helper_.SetOption("QVManualDuplexDialogModel", "Modal");
  helper_.SetOption("QVManualDuplexPageOrder", "OddPagesFirst");
  helper_.SetOption("QVOrientRotate180", "TRUE");
  ASSERT_EQ(Enable(), S_OK);
  EXPECT_TRUE(block().bMapManualFeedToTray1);
  EXPECT_TRUE(block().bManualDuplexDialogModal);
  EXPECT_EQ(block().dwManualDuplexPageOrder, 0u);
  EXPECT_FALSE(block().bManualDuplexUserRotate);
  EXPECT_EQ(block().wManualDuplexOrientation, 1);
  XLRender::OEMDisablePDEV(&devobj_);

  // The other options stay set in the helper, so this second enable differs only in the two that
  // are cleared. Without a page order the value is 1, where OddPagesFirst gave 0, and without the
  // 180 degree option the user has to rotate the stack.
  helper_.ClearOption("QVOrientRotate180");
  helper_.ClearOption("QVManualDuplexPageOrder");
  ASSERT_EQ(Enable(), S_OK);
  EXPECT_EQ(block().dwManualDuplexPageOrder, 1u);
  EXPECT_TRUE(block().bManualDuplexUserRotate);
  XLRender::OEMDisablePDEV(&devobj_);

  // NoRotate switches the user rotation off by itself, with QVOrientRotate180 still absent.
  helper_.SetOption("QVManualDuplexPageRotate", "NoRotate");
  ASSERT_EQ(Enable(), S_OK);
  EXPECT_FALSE(block().bManualDuplexUserRotate);
}

// With flag 0x1000 the colour count is kept between 256 and 0xFFFF: 2 is raised to 256, 0x10000 is
// lowered to 0xFFFF and 300 stays. With 0x80000 the depth drops to 8 bits, but only together with
// grey output; grey output without the flag leaves 24.
TEST_F(EnableTest, ApplicationFlagsRaiseColoursAndBitsPerPixel) {
  struct Case {
    DWORD flags;
    DWORD greyOutput;
    ULONG colours;
    ULONG wantColours;
    ULONG wantBits;
  };
  const Case cases[] = {
      {0x1000, 0, 2, 256, 24},
      {0x1000, 0, 0x10000, 0xFFFF, 24},
      {0x1000, 0, 300, 300, 24},
      {0x80000, 1, 2, 2, 8},
      {0x80000, 0, 2, 2, 24},
      {0, 1, 2, 2, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.colours);
    StoreSettings([&](PrivateDevmode& r) {
      r.SetDword(kPdmAppFlags, c.flags);
      r.SetDword(kPdmGreyOutput, c.greyOutput);
      r.SetDword(kPdmColorModeIndex, 2);
    });
    // Set again in each round, because the enable writes its results into the same record.
    gdi_.ulNumColors = c.colours;
    gdi_.cBitsPixel = 24;
    ASSERT_EQ(Enable(), S_OK);
    EXPECT_EQ(gdi_.ulNumColors, c.wantColours);
    EXPECT_EQ(gdi_.cBitsPixel, c.wantBits);
    XLRender::OEMDisablePDEV(&devobj_);
  }
}

// Only QVEnableRAWSpooling set to TRUE lets the enable touch GCAPS_DONTJOURNAL. It is then set
// when the raw flag is 1 and pre-analysis is off, and otherwise cleared, even if it was set
// before. With FALSE or no feature the bit keeps its earlier value.
TEST_F(EnableTest, RawSpoolingDecidesWhetherTheEngineJournals) {
  struct Case {
    const char* feature;  // QVEnableRAWSpooling; nullptr: absent
    DWORD rawFlag;
    const char* preAnalysis;
    FLONG before;
    FLONG after;
  };
  const Case cases[] = {
      {"TRUE", 1, "Off", 0, GCAPS_DONTJOURNAL},
      {"TRUE", 1, "On", GCAPS_DONTJOURNAL, 0},
      {"TRUE", 0, "Off", GCAPS_DONTJOURNAL, 0},
      {"FALSE", 1, "Off", GCAPS_DONTJOURNAL, GCAPS_DONTJOURNAL},
      {nullptr, 1, "Off", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.feature ? c.feature : "absent") << " " << c.rawFlag
                                    << " " << c.preAnalysis);
    if (c.feature != nullptr)
      helper_.SetOption("QVEnableRAWSpooling", c.feature);
    else
      helper_.ClearOption("QVEnableRAWSpooling");
    helper_.SetOption("QVPreAnalysis", c.preAnalysis);
    helper_.SetOption("ActualCustomRange", "431800_558800");  // the paper lies inside
    StoreSettings([&](PrivateDevmode& r) { r.SetDword(kPdmRawSpoolingFlag, c.rawFlag); });
    // The extra 0x1 is an unrelated capability bit that must survive both setting and clearing.
    devinfo_.flGraphicsCaps = c.before | 0x1;
    ASSERT_EQ(Enable(), S_OK);
    EXPECT_EQ(devinfo_.flGraphicsCaps, c.after | 0x1);
    XLRender::OEMDisablePDEV(&devobj_);
  }
}

// Both the printer value and MONODEVICE are present for the first enable. The second one keeps the
// printer value and changes only the render type, which shows that the printer value alone does
// not force monochrome.
TEST_F(EnableTest, AManagedPrinterForcedToMonochromeReportsAMonochromeDevice) {
  SetPrinterDword(u"CalvoriaPrinter", 1);
  helper_.SetOption("DynamicRender", "MONODEVICE");
  ASSERT_EQ(Enable(), S_OK);
  EXPECT_TRUE(block().bForcedMonochrome);
  EXPECT_EQ(gdi_.ulHTOutputFormat, 4u);
  EXPECT_EQ(gdi_.cBitsPixel, 3u);
  EXPECT_EQ(gdi_.ulNumColors, 2u);
  EXPECT_EQ(gdi_.ulPrimaryOrder, 4u);
  EXPECT_EQ(block().pSettings->Dword(kPdmGreyOutput), 1u);
  EXPECT_EQ(block().pSettings->Word(kPdmColor), 1u);
  XLRender::OEMDisablePDEV(&devobj_);

  helper_.SetOption("DynamicRender", "COLORDEVICE");
  // The first enable left 3 here, so the depth is restored; otherwise the last check could not
  // tell an untouched record from a forced one.
  gdi_.cBitsPixel = 24;
  ASSERT_EQ(Enable(), S_OK);
  EXPECT_FALSE(block().bForcedMonochrome);
  EXPECT_EQ(gdi_.cBitsPixel, 24u);
}

// --- DisablePDEV ------------------------------------------------------------------

TEST_F(EnableTest, DisableDeletesWhatTheBlockOwnsAndFreesIt) {
  helper_.SetOption("QVPreAnalysis", "On");
  ASSERT_EQ(Enable(), S_OK);
  // The enable alone makes no band store, so one is created here to give the disable something
  // further to delete.
  ASSERT_TRUE(EnsureBandStore(&devobj_, &block()));
  XLRender::OEMDisablePDEV(&devobj_);
  EXPECT_EQ(devobj_.pdevOEM, nullptr);  // the leak check sees the rest
}

TEST_F(EnableTest, DisableEndsARunningCopyCaptureAndRemovesItsFile) {
  ASSERT_EQ(Enable(), S_OK);
  ASSERT_TRUE(BStartCopyCapture(&block()));
  // The capture lives in a file in the Windows temp directory, so the entry count shows whether
  // the disable removed it.
  ASSERT_TRUE(BAppendToCopyCapture(&block(), "job", 3));
  ASSERT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 1u);
  XLRender::OEMDisablePDEV(&devobj_);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
}

TEST_F(EnableTest, DisableWithoutADeviceObjectSetsTheLastError) {
  SetLastError(0);
  XLRender::OEMDisablePDEV(nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(EnableTest, DisableLeavesABlockWithoutTheSignatureAlone) {
  // Lives on the stack, like the CQVCommon below. If the disable ignored the signature it would
  // try to free memory that never came from the heap.
  OEMPDEV stranger{};
  stranger.dwSignature = 0x12345678;
  CQVCommon common;
  stranger.pQVCommon = &common;  // not the disable's to delete
  devobj_.pdevOEM = &stranger;
  XLRender::OEMDisablePDEV(&devobj_);
  EXPECT_EQ(devobj_.pdevOEM, &stranger);
  EXPECT_EQ(stranger.pQVCommon, &common);
  // TearDown disables whatever pdevOEM points at, and by then the local block is gone.
  devobj_.pdevOEM = nullptr;
}

TEST_F(EnableTest, DisableThroughAWrapperFreesTheRealBlock) {
  ASSERT_EQ(Enable(), S_OK);
  // The address of the real block is taken before pdevOEM is overwritten; afterwards block() would
  // return the wrapper.
  OEMPDEV_WRAPPER wrapper{OEMPDEV_WRAPPER_SIGNATURE, 5, &block()};
  devobj_.pdevOEM = &wrapper;
  XLRender::OEMDisablePDEV(&devobj_);
  // The real block is freed and the wrapper's pointer to it cleared, so no stale address remains.
  // The wrapper itself belongs to its creator, which is why pdevOEM still points at it.
  EXPECT_EQ(wrapper.pReal, nullptr);
  EXPECT_EQ(devobj_.pdevOEM, &wrapper);
  devobj_.pdevOEM = nullptr;
}

// --- ResetPDEV ------------------------------------------------------------------

class ResetTest : public EnableTest {
 protected:
  void SetUp() override {
    EnableTest::SetUp();
    helper_.SetOption("QVPreAnalysis", "On");
    StoreRenderSideSpoolMode();
    helper_.Attach(newDevobj_, sink_);
    newDevobj_.hPrinter = printer_;
    newDevobj_.pPublicDM = &devmode_->pub;
    newDevobj_.pOEMDM = devmode_->area;
    // Copied before any enable, so the second device starts from the same unmodified geometry as
    // the first.
    newGdi_ = gdi_;
  }
  void TearDown() override {
    if (newDevobj_.pdevOEM != nullptr) XLRender::OEMDisablePDEV(&newDevobj_);
    helper_.Detach(newDevobj_);
    EnableTest::TearDown();
  }
  OEMPDEV& newBlock() { return *static_cast<OEMPDEV*>(newDevobj_.pdevOEM); }

  DEVOBJ newDevobj_{};
  GDIINFO newGdi_{};
  DEVINFO newDevinfo_{};
};

TEST_F(ResetTest, MidDocumentTheNewBlockTakesOverTheBandStoreAndTheJobState) {
  // The values below are set by hand to differ from a fresh enable. bRecordingPass is the telling
  // one: with pre-analysis on a new block starts with TRUE, so a FALSE after the reset can only
  // come from the old block.
  ASSERT_EQ(Enable(), S_OK);
  // The document has begun and two pages went out.
  ASSERT_TRUE(EnsureBandStore(&devobj_, &block()));
  CCmdStore* store = block().pBandStore;
  CTonalisPCL6* tonalis = block().pcTonalis;
  block().dwPageCount = 2;
  block().dwJobId = 41;
  block().bRecordingPass = FALSE;
  block().bJobStorageLinesSent = TRUE;
  wstr::Copy(block().wszDocName, kDocNameUnits, u"Quarterly report");
  // Each cache entry gets its own angle and orientation, so a copy that stops early or mixes up
  // entries is noticed. The high indexes used below for glyphs and logical pages serve the same
  // purpose.
  for (size_t i = 0; i < kBitmapFontCacheCount; ++i)
    block().bitmapFonts[i] = BitmapFontCacheEntry{float(i) * 15.0f, WORD(i), TRUE};
  block().dwBitmapFontFound = 1;
  block().dwBitmapFontIndex = 15;
  wstr::Copy(block().wszReversedWatermarkText, kWatermarkTextUnits, u"TFARD");
  block().adwGlyphsSent[255] = 0xFFFF;
  block().logicalPages[15].dwPageFlag = 1;
  ASSERT_TRUE(BStartCopyCapture(&block()));
  ASSERT_TRUE(BAppendToCopyCapture(&block(), "page 1 page 2", 13));
  // Copied into a string because the reset empties the old block's path.
  const std::string capturePath = block().szCapturePath;
  block().lContrast = 99;
  block().bTonalis = 1;

  ASSERT_EQ(EnableOn(newDevobj_, newGdi_, newDevinfo_), S_OK);
  // Remembered before the reset, which exchanges the two pcTonalis objects.
  CTonalisPCL6* newTonalis = newBlock().pcTonalis;
  ASSERT_TRUE(XLRender::OEMResetPDEV(&devobj_, &newDevobj_));

  EXPECT_EQ(newBlock().pBandStore, store);
  EXPECT_EQ(block().pBandStore, nullptr);
  // The store keeps pointers back to its block and device object. Moving it without updating them
  // would leave them aimed at a block that is freed when the old device is disabled.
  EXPECT_EQ(store->Block(), &newBlock());
  EXPECT_EQ(store->DeviceObject(), &newDevobj_);
  EXPECT_EQ(newBlock().pcTonalis, tonalis);
  // An exchange, not a copy: each block still owns exactly one object, so the two disables delete
  // each of them once.
  EXPECT_EQ(block().pcTonalis, newTonalis);

  EXPECT_EQ(newBlock().dwPageCount, 2u);
  EXPECT_EQ(newBlock().dwJobId, 41u);
  EXPECT_FALSE(newBlock().bRecordingPass);
  EXPECT_TRUE(newBlock().bPreAnalysisOn);
  EXPECT_TRUE(newBlock().bJobStorageLinesSent);
  EXPECT_EQ(std::u16string(newBlock().wszDocName), u"Quarterly report");
  for (size_t i = 0; i < kBitmapFontCacheCount; ++i) {
    EXPECT_EQ(newBlock().bitmapFonts[i].fAngle, float(i) * 15.0f) << i;
    EXPECT_EQ(newBlock().bitmapFonts[i].wOrientation, i) << i;
  }
  EXPECT_EQ(newBlock().dwBitmapFontIndex, 15u);
  EXPECT_EQ(std::u16string(newBlock().wszReversedWatermarkText), u"TFARD");
  EXPECT_EQ(newBlock().adwGlyphsSent[255], 0xFFFFu);
  EXPECT_EQ(newBlock().logicalPages[15].dwPageFlag, 1u);
  EXPECT_TRUE(newBlock().bCopyCaptureOn);
  EXPECT_EQ(newBlock().szCapturePath, capturePath);
  // The capture now belongs to the new block alone.
  EXPECT_FALSE(block().bCopyCaptureOn);
  EXPECT_STREQ(block().szCapturePath, "");
  EXPECT_EQ(newBlock().lContrast, 99);
  EXPECT_EQ(newBlock().bTonalis, 1u);

  // Unidrv disables the old device; the store keeps working in the new one
  // and is deleted once, with it (the sanitizers see a second delete).
  XLRender::OEMDisablePDEV(&devobj_);
  store->ResetPage();
  store->EndAnalysisPass();
  EXPECT_EQ(store->PassState(), 0u);
  ASSERT_TRUE(BAppendToCopyCapture(&newBlock(), " page 3", 7));
  // Widening character by character is enough here, since the path holds only ASCII.
  std::u16string windowsPath(capturePath.begin(), capturePath.end());
  EXPECT_EQ(root_.ReadFile(windowsPath), "page 1 page 2 page 3");
  XLRender::OEMDisablePDEV(&newDevobj_);
  EXPECT_EQ(newDevobj_.pdevOEM, nullptr);
  EXPECT_EQ(root_.EntryCount(u"C:\\Windows\\Temp"), 0u);
}

// The reset reports TRUE even when it can do nothing, so a caller cannot learn from the result
// whether state was carried over. A missing old device shows only in the last error.
TEST_F(ResetTest, DoesNothingWithoutTwoSignedBlocks) {
  ASSERT_EQ(Enable(), S_OK);
  block().dwPageCount = 3;

  SetLastError(0);
  EXPECT_TRUE(XLRender::OEMResetPDEV(nullptr, &newDevobj_));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);

  // A new device object whose block is no block of ours.
  OEMPDEV stranger{};
  // The stranger's signature is zero. Neither the page count of 3 nor the pcTonalis object may
  // reach it, and pdevOEM is cleared below before TearDown could pass it to the disable.
  newDevobj_.pdevOEM = &stranger;
  EXPECT_TRUE(XLRender::OEMResetPDEV(&devobj_, &newDevobj_));
  EXPECT_EQ(stranger.dwPageCount, 0u);
  EXPECT_EQ(stranger.pcTonalis, nullptr);
  newDevobj_.pdevOEM = nullptr;
  EXPECT_TRUE(XLRender::OEMResetPDEV(&devobj_, nullptr));
  EXPECT_NE(block().pcTonalis, nullptr);
}

TEST_F(ResetTest, AWrappedOldBlockCarriesOverToTheNewWrappedBlock) {
  ASSERT_EQ(Enable(), S_OK);
  ASSERT_EQ(EnableOn(newDevobj_, newGdi_, newDevinfo_), S_OK);
  OEMPDEV* oldReal = &block();
  OEMPDEV* newReal = &newBlock();
  oldReal->dwPageCount = 4;
  OEMPDEV_WRAPPER oldWrapper{OEMPDEV_WRAPPER_SIGNATURE, 1, oldReal};
  OEMPDEV_WRAPPER newWrapper{OEMPDEV_WRAPPER_SIGNATURE, 2, newReal};
  devobj_.pdevOEM = &oldWrapper;
  newDevobj_.pdevOEM = &newWrapper;
  // The job state moves between the real blocks behind the wrappers, and the old wrapper receives
  // the new one's second value, 2 in place of 1.
  EXPECT_TRUE(XLRender::OEMResetPDEV(&devobj_, &newDevobj_));
  EXPECT_EQ(newReal->dwPageCount, 4u);
  EXPECT_EQ(oldWrapper.dwSecond, 2u);
  // The wrappers are local, so the real blocks are put back for TearDown to free.
  devobj_.pdevOEM = oldReal;
  newDevobj_.pdevOEM = newReal;
}

// --- QueryDeviceSupport ---------------------------------------------------------

TEST(QueryDeviceSupportTest, AnswersTheJpegAndPngChecks) {
  using namespace codec_fixtures;
  Bytes jpeg = WriteJpeg(TwoBands(16, 16));
  // Four rows of 16 bytes: 4 pixels with 4 channels each, the fourth being alpha.
  std::vector<Bytes> rows(4, Bytes(16, 0x80));
  PngOptions rgba;
  rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  Bytes png = WritePng(4, 4, rows, rgba);
  const auto query = [](ULONG type, Bytes& data, size_t length) {
    return XLRender::OEMQueryDeviceSupport(nullptr, nullptr, nullptr, type, ULONG(length),
                                           data.data(), 0, nullptr);
  };
  EXPECT_TRUE(query(0, jpeg, jpeg.size()));
  EXPECT_FALSE(query(0, jpeg, 20));
  EXPECT_FALSE(query(0, png, png.size()));
  EXPECT_TRUE(query(1, png, png.size())) << "alpha is allowed";
  EXPECT_FALSE(query(1, png, 10));
  EXPECT_FALSE(query(1, jpeg, jpeg.size()));
  EXPECT_FALSE(query(2, jpeg, jpeg.size()));
  EXPECT_FALSE(XLRender::OEMQueryDeviceSupport(nullptr, nullptr, nullptr, 0, 100, nullptr, 0,
                                               nullptr));
}

// --- Traces ----------------------------------------------------------------------

using EnableTraceTest = testsupport::LoggingProfilerTest;

// Most of these calls are refused for lack of a device, yet each must open its scope, so the scope
// has to come before the argument checks. The order of the calls is the order of the expected
// list.
TEST_F(EnableTraceTest, EachEntryPointOpensItsScope) {
  DRVENABLEDATA ded{};
  XLRender::OEMEnableDriver(kOEMDriverVersion, sizeof ded, &ded);
  PDEVOEM answer = nullptr;
  GDIINFO gdi{};
  DEVINFO devinfo{};
  XLRender::EnablePDEV(nullptr, const_cast<PWSTR>(u"QV Printer"), 0, nullptr, sizeof gdi, &gdi,
                       sizeof devinfo, &devinfo, &ded, &answer, nullptr);
  XLRender::QVEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gdi, &gdi, sizeof devinfo,
                         &devinfo, &ded, nullptr);
  XLRender::OEMResetPDEV(nullptr, nullptr);
  XLRender::OEMDisablePDEV(nullptr);
  XLRender::OEMQueryDeviceSupport(nullptr, nullptr, nullptr, 5, 0, nullptr, 0, nullptr);
  const std::vector<std::string> wanted = {
      "XLRender::OEMEnableDriver()",
      "XLRender::EnablePDEV(0x0, QV Printer, ...)",
      "XLRender::QVEnablePDEV()",
      "XLRender::OEMResetPDEV()",
      "XLRender::OEMDisablePDEV()",
      "XLRender::OEMQueryDeviceSupport()",
  };
  std::vector<std::string> scopes;
  for (const std::string& text : Texts(ProfilerCall::ProfileScopeBegin)) {
    // rfind with position 0 matches only at the start of the text, which leaves out scopes opened
    // by other code.
    if (text.rfind("XLRender::", 0) == 0) scopes.push_back(text);
  }
  EXPECT_EQ(scopes, wanted);
}

}  // namespace
