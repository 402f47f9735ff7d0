// A device object with a public DEVMODE, a per-device block with settings,
// and a spool sink, for the watermark tests.  Streams opened on it write to
// the sink; Decode reads back what arrived.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/pclxl/xlstream.h"
#include "core/xlrender/oempdev.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/unidrv/spoolsink.h"
#include "tests/support/pclxlreader.h"

namespace watermark_test {

class WatermarkScene : public ::testing::Test {
 public:
  void SetUp() override {
    gdi_testing::Reset();
    sink_.Clear();
    dm_ = DEVMODEW{};
    dm_.dmSize = sizeof(DEVMODEW);
    dm_.dmOrientation = DMORIENT_PORTRAIT;
    dm_.dmPrintQuality = 600;
    dm_.dmDuplex = DMDUP_SIMPLEX;
    devobj_.pPublicDM = &dm_;
    sink_.Attach(devobj_);
    block_ = std::make_unique<OEMPDEV>();
    block_->dwSignature = OEMPDEV_SIGNATURE;
    block_->pSettings = &block_->abSettings;
    block_->dwDeviceResolution = 600;
    block_->dwSpoolType = 1;
    devobj_.pdevOEM = block_.get();
    dcs_ = gdi_testing::LiveDCCount();
    fonts_ = gdi_testing::LiveFontCount();
  }
  void TearDown() override {
    gdi_testing::Reset();
    EXPECT_EQ(gdi_testing::LiveDCCount(), dcs_);
    EXPECT_EQ(gdi_testing::LiveFontCount(), fonts_);
  }

  XLStream* Open() {
    XLStream* s = XLStreamCreate(XLDefaultBufferSize(), XLFlushToSpool, nullptr);
    if (s != nullptr) s->user = &devobj_;
    return s;
  }

  pclxl::Job Decode() {
    auto r = pclxl::ReadStream(sink_.Bytes());
    EXPECT_TRUE(r.ok) << r.error;
    return r.job;
  }

  pclxl::FontReadResult Fonts() {
    auto r = pclxl::ReadFonts(Decode());
    EXPECT_TRUE(r.ok) << r.error;
    return r;
  }

  PrivateDevmode& settings() { return block_->abSettings; }

  DEVMODEW dm_{};
  DEVOBJ devobj_{};
  unidrv::SpoolSink sink_;
  std::unique_ptr<OEMPDEV> block_;
  size_t dcs_ = 0;
  size_t fonts_ = 0;
};

}  // namespace watermark_test
