// A device object with a public DEVMODE, a per-device block with settings,
// and a spool sink, for the watermark tests.  Streams opened on it write to
// the sink; Decode reads back what arrived.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/xlrender/oempdev.h"
#include "tests/support/gdihandles.h"
#include "tests/support/pclxlreader.h"
#include "tests/support/spoolstream.h"

namespace watermark_test {

class WatermarkScene : public SpoolStreamTest {
 public:
  void SetUp() override {
    SpoolStreamTest::SetUp();
    handles_.Take();
    dm_ = DEVMODEW{};
    dm_.dmSize = sizeof(DEVMODEW);
    dm_.dmOrientation = DMORIENT_PORTRAIT;
    dm_.dmPrintQuality = 600;
    dm_.dmDuplex = DMDUP_SIMPLEX;
    devobj_.pPublicDM = &dm_;
    block_ = std::make_unique<OEMPDEV>();
    block_->dwSignature = OEMPDEV_SIGNATURE;
    block_->pSettings = &block_->abSettings;
    block_->dwDeviceResolution = 600;
    block_->dwSpoolType = 1;
    devobj_.pdevOEM = block_.get();
  }
  void TearDown() override {
    handles_.ExpectUnchanged();
    gdi_testing::Reset();
  }

  pclxl::FontReadResult Fonts() {
    auto r = pclxl::ReadFonts(Decode());
    EXPECT_TRUE(r.ok) << r.error;
    return r;
  }

  PrivateDevmode& settings() { return block_->abSettings; }

  DEVMODEW dm_{};
  std::unique_ptr<OEMPDEV> block_;
  GdiHandleBaseline handles_;
};

}  // namespace watermark_test
