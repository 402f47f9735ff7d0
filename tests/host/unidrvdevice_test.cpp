// The host's part of Unidrv: GPD commands in their order, entry points
// dispatched to the plug-in's hooks or to Unidrv, and the procedure table.
#include "host/unidrvdevice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

host::PrinterDescription Printer() {
  host::PrinterDescription p;
  using host::CommandPoint;
  p.commands = {
      {CommandPoint::kStartDoc, "UEL", std::nullopt, {0x1B, 'E'}, false, "", ""},
      {CommandPoint::kStartDoc, "Start", 1u, {}, false, "", ""},
      {CommandPoint::kStartPage, "Orientation", 2u, {}, false, "", ""},
      {CommandPoint::kStartPage, "BeginPage", std::nullopt, {}, true, "", ""},
      {CommandPoint::kEndDoc, "End", std::nullopt, {0x42}, false, "", ""},
  };
  return p;
}


class UnidrvDeviceTest : public ::testing::Test {
 protected:
  UnidrvDeviceTest()
      : printer_(Printer()),
        device_(printer_, job_, helper_, nullptr, [this](PDEVOBJ, DWORD id) {
          events_.push_back("callback " + std::to_string(id) + " after " +
                            std::to_string(device_.Sink().WriteCount()) + " writes");
        }) {
    job_.paper = "Letter";
  }

  host::PrinterDescription printer_;
  host::JobDescription job_;
  unidrv::DriverHelper helper_;
  std::vector<std::string> events_;
  host::UnidrvDevice device_;
};

TEST_F(UnidrvDeviceTest, CommandsGoOutInTheirOrder) {
  device_.SendCommands(host::CommandPoint::kStartDoc);
  device_.SendCommands(host::CommandPoint::kStartPage);
  device_.SendCommands(host::CommandPoint::kEndDoc);
  EXPECT_EQ(events_, (std::vector<std::string>{"callback 1 after 1 writes", "callback 2 after 1 writes"}));
  EXPECT_EQ(device_.Sink().WriteCount(), 3u);
  // Letter is media size 0; BeginPage follows the media attributes.
  EXPECT_EQ(device_.Sink().Bytes(), (std::vector<std::uint8_t>{0x1B, 'E', 0xC0, 0x00, 0xF8, 0x25, 0xC0,
                                                              0x00, 0xF8, 0x26, 0x43, 0x42}));
}

// The colour mode's own command goes out only for a monochrome job, and of
// the resolution commands only the one of the job's resolution.
struct OptionCommandsCase {
  bool color;
  std::optional<std::uint32_t> resolution;
  std::vector<std::string> callbacks;
};

class OptionCommands : public ::testing::TestWithParam<OptionCommandsCase> {};

TEST_P(OptionCommands, FollowTheJob) {
  host::PrinterDescription printer;
  printer.resolution = 600;
  using host::CommandPoint;
  printer.features = {{"ColorMode", "Color"}};
  printer.commands = {
      {CommandPoint::kStartDoc, "ColorMode", 12u, {}, false, "ColorMode", "Mono"},
      {CommandPoint::kStartDoc, "Resolution", 34u, {}, false, "", ""},
      {CommandPoint::kStartDoc, "Resolution", 35u, {}, false, "", ""},
      {CommandPoint::kStartDoc, "Resolution", 36u, {}, false, "", ""},
      {CommandPoint::kStartDoc, "Start", 1u, {}, false, "", ""},
  };
  host::JobDescription job;
  job.color = GetParam().color;
  job.resolution = GetParam().resolution;
  unidrv::DriverHelper helper;
  std::vector<std::string> sent;
  host::UnidrvDevice device(printer, job, helper, nullptr,
                            [&](PDEVOBJ, DWORD id) { sent.push_back(std::to_string(id)); });
  device.SendCommands(CommandPoint::kStartDoc);
  EXPECT_EQ(sent, GetParam().callbacks);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, OptionCommands,
    ::testing::Values(OptionCommandsCase{true, std::nullopt, {"35", "1"}},
                      OptionCommandsCase{true, 300u, {"34", "1"}},
                      OptionCommandsCase{true, 1200u, {"36", "1"}},
                      OptionCommandsCase{false, std::nullopt, {"12", "35", "1"}},
                      OptionCommandsCase{false, 300u, {"12", "34", "1"}}));

BOOL HookedLineTo(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX) { return FALSE; }

TEST_F(UnidrvDeviceTest, EntriesGoToHooksOrToUnidrv) {
  DRVFN fn{INDEX_DrvLineTo, ToPfn(HookedLineTo)};
  DRVENABLEDATA hooks{0x10000, 1, &fn};
  device_.SetHooks(hooks);
  EXPECT_TRUE(device_.Hooks(INDEX_DrvLineTo));
  EXPECT_EQ(device_.Entry(INDEX_DrvLineTo), fn.pfn);
  EXPECT_FALSE(device_.Hooks(INDEX_DrvPaint));
  SURFOBJ page{};
  page.dhpdev = device_.Devobj();
  auto paint = FromPfn<PFN_DrvPaint>(device_.Entry(INDEX_DrvPaint));
  ASSERT_NE(paint, nullptr);
  EXPECT_TRUE(paint(&page, nullptr, nullptr, nullptr, 0));
  EXPECT_TRUE(paint(&page, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(device_.LeftToUnidrv().at("DrvPaint"), 2u);
  // Unidrv's own table announces every entry point it has.
  EXPECT_EQ(device_.UnidrvFunctions()->c, 23u);
}

int g_hookedStretches = 0;
RECTL g_stretchDestination{};
BOOL HookedStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                      RECTL* dst, RECTL*, POINTL*, ULONG) {
  ++g_hookedStretches;
  g_stretchDestination = *dst;
  return TRUE;
}

// Unidrv's parallelogram blit comes back into the driver's StretchBlt with
// the parallelogram's bounding box.
TEST_F(UnidrvDeviceTest, ParallelogramBlitReentersTheStretchHook) {
  DRVFN fn{INDEX_DrvStretchBlt, ToPfn(HookedStretchBlt)};
  device_.SetHooks(DRVENABLEDATA{0x10000, 1, &fn});
  SURFOBJ page{}, src{};
  page.dhpdev = device_.Devobj();
  src.sizlBitmap = SIZEL{10, 10};
  POINTFIX corners[3] = {{100 * 16, 50 * 16}, {300 * 16, 50 * 16}, {100 * 16, 250 * 16}};
  auto plg = FromPfn<PFN_DrvPlgBlt>(device_.Entry(INDEX_DrvPlgBlt));
  g_hookedStretches = 0;
  EXPECT_TRUE(plg(&page, &src, nullptr, nullptr, nullptr, nullptr, nullptr, corners, nullptr, nullptr, 3));
  EXPECT_EQ(g_hookedStretches, 1);
  EXPECT_EQ(g_stretchDestination.left, 100);
  EXPECT_EQ(g_stretchDestination.top, 50);
  EXPECT_EQ(g_stretchDestination.right, 300);
  EXPECT_EQ(g_stretchDestination.bottom, 250);
  EXPECT_EQ(device_.LeftToUnidrv().at("DrvPlgBlt"), 1u);
}

TEST_F(UnidrvDeviceTest, ProcedureTableReachesTheDevice) {
  helper_.SetOption("ColorMode", "Mono");
  helper_.SetStandardVariable(SVI_NUMCOPIES, 3);
  DEVOBJ* devobj = device_.Devobj();
  ASSERT_EQ(host::UnidrvDevice::FromDevobj(devobj), &device_);
  char option[32] = {};
  DWORD needed = 0, options = 0;
  EXPECT_TRUE(devobj->pDrvProcs->DrvGetDriverSetting(devobj, "ColorMode", option, sizeof option,
                                                     &needed, &options));
  EXPECT_STREQ(option, "Mono");
  DWORD copies = 0;
  EXPECT_TRUE(devobj->pDrvProcs->DrvGetStandardVariable(devobj, SVI_NUMCOPIES, &copies,
                                                        sizeof copies, &needed));
  EXPECT_EQ(copies, 3u);
  char data[] = "abc";
  EXPECT_EQ(devobj->pDrvProcs->DrvWriteSpoolBuf(devobj, data, 3), 3u);
  EXPECT_EQ(device_.Sink().Bytes(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

}  // namespace
