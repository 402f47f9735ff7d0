// A test fixture with a device object whose spool writes land in a sink, PCL
// XL streams opened on it, and the decoded stream of what arrived.
#pragma once

#include <gtest/gtest.h>

#include "core/pclxl/xlstream.h"
#include "platform/unidrv/spoolsink.h"
#include "tests/support/pclxlreader.h"

class SpoolStreamTest : public ::testing::Test {
 public:
  void SetUp() override {
    devobj_ = DEVOBJ{};
    sink_.Clear();
    sink_.Attach(devobj_);
  }

  XLStream* Open(DWORD capacity = XLDefaultBufferSize()) {
    XLStream* s = XLStreamCreate(capacity, XLFlushToSpool, nullptr);
    if (s != nullptr) s->user = &devobj_;
    return s;
  }

  pclxl::Job Decode() {
    auto r = pclxl::ReadStream(sink_.Bytes());
    EXPECT_TRUE(r.ok) << r.error;
    return r.job;
  }

  DEVOBJ devobj_{};
  unidrv::SpoolSink sink_;
};
