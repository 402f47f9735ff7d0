/*
 * Checks the listing of a print processor's datatypes: processors are registered per server, found
 * without regard to case, and an unknown processor or level is refused.
 */
#include "tests/platform/spooler/spoolerfixture.h"

namespace {

using spoolertest::ReadBlock;
using spoolertest::SpoolerTest;
using spoolertest::TextInside;

TEST_F(SpoolerTest, DatatypesOfAPrintProcessor) {
  spooler_testing::SetPrintProcessorDatatypes(u"", u"winprint", {u"RAW", u"NT EMF 1.008", u"TEXT"});
  spooler_testing::SetPrintProcessorDatatypes(u"", u"QVKPP507", {u"NT EMF 1.008"});
  std::u16string name = u"WinPrint";
  // The processor was registered as "winprint" and is asked for as "WinPrint". Its three datatypes
  // come back in the order given, and those of QVKPP507 must not mix in.
  const auto b = ReadBlock([&](LPBYTE buf, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumPrintProcessorDatatypesW(nullptr, name.data(), 1, buf, size, needed, returned);
  });
  ASSERT_EQ(b.returned, 3u);
  EXPECT_EQ(TextInside(b, b.At<DATATYPES_INFO_1W>(0).pName), u"RAW");
  EXPECT_EQ(TextInside(b, b.At<DATATYPES_INFO_1W>(2).pName), u"TEXT");

  DWORD needed = 0, returned = 0;
  std::u16string other = u"Other";
  EXPECT_FALSE(
      EnumPrintProcessorDatatypesW(nullptr, other.data(), 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTPROCESSOR);
  std::u16string srv = u"\\\\srv";
  EXPECT_FALSE(
      EnumPrintProcessorDatatypesW(srv.data(), name.data(), 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTPROCESSOR);  // known on this machine only
  // Processor and server are valid in this call, so the level alone causes the failure.
  EXPECT_FALSE(
      EnumPrintProcessorDatatypesW(nullptr, name.data(), 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

}  // namespace
