// Counts of the GDI stand-in's live device contexts and fonts, taken when a
// test starts, so that it can check that everything it took went back.
#pragma once

#include <gtest/gtest.h>

#include "platform/gdi/gdi_testing.h"

class GdiHandleBaseline {
 public:
  // Clears pending failures and the font-data override, then counts.
  void Take() {
    gdi_testing::Reset();
    dcs_ = gdi_testing::LiveDCCount();
    fonts_ = gdi_testing::LiveFontCount();
  }
  size_t dcs() const { return dcs_; }
  size_t fonts() const { return fonts_; }
  void ExpectUnchanged() const {
    EXPECT_EQ(gdi_testing::LiveDCCount(), dcs_);
    EXPECT_EQ(gdi_testing::LiveFontCount(), fonts_);
  }

 private:
  size_t dcs_ = 0;
  size_t fonts_ = 0;
};
