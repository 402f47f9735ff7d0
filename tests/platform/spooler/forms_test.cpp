/*
 * Tests that EnumFormsW lists the forms of the server a printer belongs to. Two form lists are
 * scripted, one for this machine and one for a remote server, with one printer on each. Opening
 * either printer and enumerating must give that server's list alone, in the scripted order.
 */
#include "tests/platform/spooler/spoolerfixture.h"

namespace {

using spoolertest::Block;
using spoolertest::ReadBlock;
using spoolertest::TextInside;

class FormsTest : public spoolertest::SpoolerTest {
 protected:
  Block Forms(HANDLE h) {
    return ReadBlock([&](LPBYTE buf, DWORD size, LPDWORD needed, LPDWORD returned) {
      return EnumFormsW(h, 1, buf, size, needed, returned);
    });
  }
};

TEST_F(FormsTest, FormsComeFromThePrintersServer) {
  // An empty server name means this machine. Sizes are in thousandths of a millimetre: 210000 is
  // 210 mm.
  spooler_testing::SetForms(u"",
                            {{u"Letter", FORM_BUILTIN, {215900, 279400}, {0, 0, 215900, 279400}},
                             {u"A4", FORM_BUILTIN, {210000, 297000}, {0, 0, 210000, 297000}},
                             {u"My Form", FORM_USER, {100000, 150000}, {}}});
  spooler_testing::SetForms(u"\\\\srv", {{u"A3", FORM_PRINTER, {297000, 420000}, {}}});
  spooler_testing::PrinterDef local, remote;
  local.name = u"Local";
  remote.name = u"\\\\srv\\Remote";
  // This field assigns the printer to the server whose form list it reports.
  remote.server = u"\\\\srv";
  spooler_testing::AddPrinter(local);
  spooler_testing::AddPrinter(remote);

  HANDLE h = Open(u"Local");
  const Block b = Forms(h);
  ASSERT_EQ(b.returned, 3u);
  const auto& a4 = b.At<FORM_INFO_1W>(1);
  EXPECT_EQ(TextInside(b, a4.pName), u"A4");
  EXPECT_EQ(a4.Flags, FORM_BUILTIN);
  EXPECT_EQ(a4.Size.cx, 210000);
  EXPECT_EQ(a4.Size.cy, 297000);
  EXPECT_EQ(a4.ImageableArea.bottom, 297000);
  EXPECT_EQ(b.At<FORM_INFO_1W>(2).Flags, FORM_USER);
  ClosePrinter(h);

  h = Open(u"\\\\srv\\Remote");
  // One entry, A3: none of the three local forms shows through.
  const Block r = Forms(h);
  ASSERT_EQ(r.returned, 1u);
  EXPECT_EQ(TextInside(r, r.At<FORM_INFO_1W>().pName), u"A3");
  DWORD needed = 0, returned = 0;
  EXPECT_FALSE(EnumFormsW(h, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  ClosePrinter(h);
}

}  // namespace
