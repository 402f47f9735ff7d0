/*
 * Checks that the forms of a printer are read into one global memory block together with their
 * count, and that a failure on the way gives a null block and a count of zero. The fixture
 * compares the number of live global blocks before and after a test, which catches a block lost
 * inside the function as well as one the test forgot to free. A small rounding helper is tested at
 * the end.
 */
#include "core/common/formlist.h"

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "tests/core/common/oneprinter.h"

namespace {

using spooler_testing::Call;
using spooler_testing::Failure;

class EnumFormsListTest : public testsupport::OnePrinterTest {
 protected:
  void SetUp() override {
    // The base SetUp resets the spooler, so the forms have to be set after it.
    OnePrinterTest::SetUp();
    spooler_testing::SetForms(u"", {{u"Letter", FORM_BUILTIN, {215900, 279400}, {}},
                                    {u"My form", FORM_USER, {100000, 150000}, {}}});
    liveBlocks_ = kernel_testing::LiveGlobalBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(kernel_testing::LiveGlobalBlocks(), liveBlocks_);
    OnePrinterTest::TearDown();
  }

  size_t liveBlocks_ = 0;
};

TEST_F(EnumFormsListTest, WholeListInAGlobalBlock) {
  DWORD count = 0;
  BYTE* block = EnumFormsList(printer_, 1, &count);
  ASSERT_NE(block, nullptr);
  // This has to stop the test on failure, because the lines below index the second record.
  ASSERT_EQ(count, 2u);
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(block);
  EXPECT_EQ(std::u16string(forms[1].pName), u"My form");
  EXPECT_EQ(forms[1].Flags, FORM_USER);
  EXPECT_EQ(forms[0].Size.cy, 279400);
  GlobalFree(block);
}

TEST_F(EnumFormsListTest, NoFormsNoList) {
  spooler_testing::SetForms(u"", {});
  // Starting from 7 shows that the zero is written by the call.
  DWORD count = 7;
  EXPECT_EQ(EnumFormsList(printer_, 1, &count), nullptr);
  EXPECT_EQ(count, 0u);
}

struct FailureCase {
  const char* what;
  DWORD error;
  // With 0, no spooler failure is injected and the row relies on the failing global allocation
  // instead.
  unsigned times;
  unsigned globalFailures;
};

class EnumFormsListFailureTest : public EnumFormsListTest,
                                 public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EnumFormsListFailureTest, AnswersNull) {
  const FailureCase& c = GetParam();
  if (c.times > 0) {
    Failure f{Call::kEnumForms, c.error, testsupport::kOnePrinter};
    f.times = c.times;
    spooler_testing::InjectFailure(f);
  }
  kernel_testing::FailGlobalAllocs(c.globalFailures);
  DWORD count = 7;
  EXPECT_EQ(EnumFormsList(printer_, 1, &count), nullptr);
  EXPECT_EQ(count, 0u);
  kernel_testing::FailGlobalAllocs(0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, EnumFormsListFailureTest,
    ::testing::Values(FailureCase{"size_request_denied", ERROR_ACCESS_DENIED, 1, 0},
                      // The size request must answer ERROR_INSUFFICIENT_BUFFER;
                      // a second failure hits the read itself.
                      FailureCase{"read_fails", ERROR_INSUFFICIENT_BUFFER, 2, 0},
                      FailureCase{"no_global_block", 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(EnumFormsListTest, InvalidHandleAndNoCount) {
  DWORD count = 7;
  EXPECT_EQ(EnumFormsList(nullptr, 1, &count), nullptr);
  EXPECT_EQ(count, 0u);
  // A missing count is refused even though the printer is valid and has forms.
  EXPECT_EQ(EnumFormsList(printer_, 1, nullptr), nullptr);
}

TEST(CeilFloatTest, Ceiling) {
  EXPECT_EQ(CeilFloat(2100.0f), 2100.0f);
  EXPECT_EQ(CeilFloat(2159.01f), 2160.0f);
  // Rounding goes toward positive infinity, so a negative value moves closer to zero.
  EXPECT_EQ(CeilFloat(-1.5f), -1.0f);
}

}  // namespace
