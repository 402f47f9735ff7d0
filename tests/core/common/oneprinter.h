// Tests against one printer of the stand-in spooler, "QV Printer", opened
// for the test and closed after it.
#pragma once

#include <gtest/gtest.h>

#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"

namespace testsupport {

constexpr char16_t kOnePrinter[] = u"QV Printer";

class OnePrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spooler_testing::Reset();
    spooler_testing::PrinterDef p;
    p.name = kOnePrinter;
    spooler_testing::AddPrinter(p);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kOnePrinter), &printer_, nullptr));
  }
  void TearDown() override { ClosePrinter(printer_); }

  static void SetData(const char16_t* name, const TypedValue& value) {
    spooler_testing::SetPrinterData(kOnePrinter, u"PrinterDriverData", name, value);
  }

  HANDLE printer_ = nullptr;
};

}  // namespace testsupport
