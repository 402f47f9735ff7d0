/*
 * Tests the answers of DeviceCapabilitiesW for a printer whose lists are scripted through
 * spooler_testing before each test. A call with a null output asks for a count, and a call with a
 * buffer fills in the entries and returns their number. The tests compare both answers with the
 * scripted lists, then script counts and failures to see which calls those touch. Definitions and
 * failures live in state shared behind spooler_testing, so the order of adding, injecting and
 * asking matters.
 */
#include <cstring>

#include "tests/platform/spooler/spoolerfixture.h"

namespace {

using spooler_testing::Call;

const char16_t kPrinter[] = u"QV Printer";

class DeviceCapabilitiesTest : public spoolertest::SpoolerTest {
 protected:
  void SetUp() override {
    SpoolerTest::SetUp();
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    // The third name has 64 characters, as many as a CCHPAPERNAME slot holds, so it leaves no room
    // for a terminator and must come back cut.
    p.caps.paperNames = {u"Letter", u"A4",
                         u"A paper name of exactly sixty-four characters, filling its slot!"};
    p.caps.papers = {1, 9, 256};
    // Tenths of a millimetre: 2100 by 2970 is A4, 210 by 297 mm.
    p.caps.paperSizes = {{2159, 2794}, {2100, 2970}, {1000, 1500}};
    p.caps.mediaTypeNames = {u"Plain", u"Glossy"};
    p.caps.mediaTypes = {1, 0x101};
    p.caps.bins = {15, 258};
    p.caps.binNames = {u"Automatically Select", u"Tray 2 with a longer name"};
    spooler_testing::AddPrinter(p);
  }

  static int Ask(WORD capability, void* output) {
    return DeviceCapabilitiesW(kPrinter, u"LPT1:", capability, static_cast<LPWSTR>(output),
                               nullptr);
  }

  // Asks for the count first, then reads into n slots of the given width in characters. The '#'
  // fill makes a missing terminator visible, because no slot starts out holding a zero.
  static std::vector<std::u16string> Names(WORD capability, size_t slot) {
    const int n = Ask(capability, nullptr);
    std::vector<WCHAR> buffer(static_cast<size_t>(n) * slot, u'#');
    EXPECT_EQ(Ask(capability, buffer.data()), n);
    std::vector<std::u16string> names;
    for (int i = 0; i < n; ++i) {
      const WCHAR* at = buffer.data() + i * slot;
      const size_t len = wstr::Length(at, slot);
      EXPECT_LT(len, slot) << "every slot is terminated within its width";
      names.emplace_back(at, len);
    }
    return names;
  }
};

TEST_F(DeviceCapabilitiesTest, CountsAndArrays) {
  EXPECT_EQ(Ask(DC_PAPERS, nullptr), 3);
  // The output pointer carries no type, so each array must have the element type its capability
  // writes: WORD for papers and bins, POINTL for sizes, DWORD for media types.
  WORD papers[3];
  EXPECT_EQ(Ask(DC_PAPERS, papers), 3);
  EXPECT_EQ(papers[2], 256);
  POINTL sizes[3];
  EXPECT_EQ(Ask(DC_PAPERSIZE, sizes), 3);
  EXPECT_EQ(sizes[1].x, 2100);
  EXPECT_EQ(sizes[1].y, 2970);
  DWORD media[2];
  EXPECT_EQ(Ask(DC_MEDIATYPES, media), 2);
  EXPECT_EQ(media[1], 0x101u);
  WORD bins[2];
  EXPECT_EQ(Ask(DC_BINS, bins), 2);
  EXPECT_EQ(bins[1], 258);
}

TEST_F(DeviceCapabilitiesTest, NamesInTerminatedSlots) {
  // The 64-character name loses its final '!' so that 63 characters and the terminator fit.
  EXPECT_EQ(
      Names(DC_PAPERNAMES, CCHPAPERNAME),
      (std::vector<std::u16string>{
          u"Letter", u"A4", u"A paper name of exactly sixty-four characters, filling its slot"}));
  EXPECT_EQ(Names(DC_MEDIATYPENAMES, CCHPAPERNAME),
            (std::vector<std::u16string>{u"Plain", u"Glossy"}));
  // The second name has 25 characters and a bin slot 24, so 23 remain beside the terminator.
  EXPECT_EQ(Names(DC_BINNAMES, CCHBINNAME),
            (std::vector<std::u16string>{u"Automatically Select", u"Tray 2 with a longer na"}));
}

TEST_F(DeviceCapabilitiesTest, Failures) {
  EXPECT_EQ(DeviceCapabilitiesW(u"Unknown", u"LPT1:", DC_PAPERS, nullptr, nullptr), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  // Both failures return -1; only the last error tells them apart.
  EXPECT_EQ(Ask(1 /* DC_FIELDS */, nullptr), -1);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

  // Two failing answers for the paper names, as a busy spooler gives them;
  // the other questions are not affected and the third ask succeeds.
  spooler_testing::Failure f{Call::kDeviceCapabilities, RPC_S_SERVER_UNAVAILABLE, kPrinter,
                             DC_PAPERNAMES};
  f.times = 2;
  spooler_testing::InjectFailure(f);
  EXPECT_EQ(Ask(DC_PAPERS, nullptr), 3);
  WCHAR names[3 * CCHPAPERNAME];
  // The marker shows that a failed call leaves the output alone.
  names[0] = u'#';
  EXPECT_EQ(Ask(DC_PAPERNAMES, names), -1);
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(names[0], u'#');
  // A count query uses up a failure just as a read does.
  EXPECT_EQ(Ask(DC_PAPERNAMES, nullptr), -1);
  EXPECT_EQ(Ask(DC_PAPERNAMES, names), 3);
}

// A scripted count stands in for the list's size only when no output is
// given: the entries written are still the list's.
TEST_F(DeviceCapabilitiesTest, ScriptedCountOfACountQuery) {
  // Adding a printer under the same name replaces the one from SetUp, which is why the media types
  // now count 0.
  spooler_testing::PrinterDef p;
  p.name = kPrinter;
  p.caps.papers = {1, 9};
  p.caps.countAnswers[DC_PAPERS] = 0x7FFFFFFF;
  spooler_testing::AddPrinter(p);
  EXPECT_EQ(Ask(DC_PAPERS, nullptr), 0x7FFFFFFF);
  EXPECT_EQ(Ask(DC_MEDIATYPES, nullptr), 0);
  // The last element lies past the two listed papers and must keep its value despite the huge
  // scripted count.
  WORD papers[3] = {0, 0, 0xEEEE};
  EXPECT_EQ(Ask(DC_PAPERS, papers), 2);
  EXPECT_EQ(papers[1], 9);
  EXPECT_EQ(papers[2], 0xEEEE);
}

// A failure may begin after some matching calls have passed: the count
// query of a list goes through, the read of the entries fails.
TEST_F(DeviceCapabilitiesTest, FailuresAfterSkippedCalls) {
  spooler_testing::Failure f{Call::kDeviceCapabilities, RPC_S_SERVER_UNAVAILABLE, kPrinter,
                             DC_PAPERS};
  // Of the matching calls the first passes, the second fails and the third passes again.
  f.skip = 1;
  f.times = 1;
  spooler_testing::InjectFailure(f);
  EXPECT_EQ(Ask(DC_MEDIATYPES, nullptr), 2) << "another question is not counted";
  EXPECT_EQ(Ask(DC_PAPERS, nullptr), 3);
  WORD papers[3];
  EXPECT_EQ(Ask(DC_PAPERS, papers), -1);
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(Ask(DC_PAPERS, papers), 3);
}

}  // namespace
