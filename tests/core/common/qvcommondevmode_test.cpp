/*
 * Drives CQVCommon::OEMDevMode through its size, default, merge and convert requests and checks
 * the answers at fixed byte offsets of the private record. Free helpers build the input, either an
 * expanded record or a zlib-packed 5096-byte block. The fixture places it behind a public DEVMODE,
 * fills the parameter block and makes the call, and the packed output is inflated again for the
 * checks. Printer data, per-user registry values and the process image are simulated state that
 * lasts from call to call within a test. A test that needs defaults as its starting record must
 * get them before it calls Prepare, because getting them runs a request of its own and replaces
 * the input block.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/common/cqvcommon.h"
#include "core/devmode/privatedevmode.h"
#include "core/devmode/privatedevmodepacker.h"
#include "platform/base/winerror.h"
#include "platform/loader/loader_testing.h"
#include "platform/locale/locale_testing.h"
#include "platform/registry/registry_testing.h"
#include "platform/security/security_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "shared/convertoemdevmode/upgradesettingsinfo.h"
#include "shared/memory/memory_testing.h"
#include "shared/storedtext.h"
#include "shared/systemenvironment_testing.h"
#include "tests/support/profilerscene.h"

namespace {

using systemenvironment_testing::RunAs;
using Bytes = std::vector<BYTE>;

constexpr char16_t kPrinter[] = u"QV Printer";
constexpr char16_t kGuid[] = u"{6B1C2D3E-0F4A-4B5C-8D9E-A1B2C3D4E5F6}";
// The last segment repeats kGuid. GiveUserKey stores that GUID with the printer, so the two texts
// must change together or the per-user tests look under the wrong key.
constexpr char16_t kUserKey[] =
    u"Software\\Quorvel-Tandris\\{6B1C2D3E-0F4A-4B5C-8D9E-A1B2C3D4E5F6}";
constexpr char16_t kOutlookImage[] = u"C:\\Program Files\\Office\\OUTLOOK.EXE";
constexpr DWORD kExpanded = 0x51564544;  // 'QVED'

// Neither writer checks bounds: the vector must already hold offset + 4 bytes here, and 2 *
// (length + 1) bytes for PutText, which also copies the terminator.
void PutDword(Bytes& b, size_t offset, DWORD v) { std::memcpy(b.data() + offset, &v, 4); }
void PutText(Bytes& b, size_t offset, const std::u16string& text) {
  std::memcpy(b.data() + offset, text.c_str(), 2 * (text.size() + 1));
}

// An expanded record header and zeros.
Bytes Expanded(DWORD version, size_t size) {
  // The first DWORD is 5096 whatever the real size of the record, so the length of an expanded
  // record can't be read from its header.
  Bytes r(size, 0);
  PutDword(r, 0, 5096);
  PutDword(r, 4, kExpanded);
  PutDword(r, 8, version);
  return r;
}

// The packed form of `content`, built with zlib directly.
Bytes PackedOf(const Bytes& content, DWORD version) {
  Bytes block(5096, 0);
  PutDword(block, 0, 5096);
  PutDword(block, 4, 0x51565549);
  PutDword(block, 8, version);
  // The stream gets what the 12-byte header leaves of the block: 5096 - 12 = 5084. Content that
  // deflates to more makes compress fail, which is reported as a test failure while the block is
  // still returned.
  uLongf written = 5084;
  EXPECT_EQ(compress(block.data() + 12, &written, content.data(), content.size()), Z_OK);
  return block;
}

// The record that a packed area holds; empty when it does not inflate.
Bytes Inflate(const BYTE* area) {
  // The 64 spare bytes let a record that is too long inflate and show its real size, so that a
  // size check can catch it instead of zlib reporting a full buffer.
  Bytes r(kPrivateDevmodeSize + 64);
  uLongf size = r.size();
  // The whole 5084 bytes are offered although the stream is usually shorter; zlib stops at the end
  // of the stream and ignores the padding. The area must have 5096 readable bytes.
  if (uncompress(r.data(), &size, area + 12, 5084) != Z_OK) return {};
  r.resize(size);
  return r;
}

// An offset beyond the record reads as 0, and so does any field of an empty record. A check that
// expects 0 therefore proves something only once the size of the record is known.
DWORD DwordAt(const Bytes& b, size_t offset) {
  DWORD v = 0;
  if (offset + 4 <= b.size()) std::memcpy(&v, b.data() + offset, 4);
  return v;
}
// Stops at a zero unit or at the end of the bytes, so a text without a terminator is still read
// within the vector.
std::u16string TextAt(const Bytes& b, size_t offset) {
  std::u16string t;
  for (size_t i = offset; i + 1 < b.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
    if (c == 0) break;
    t += c;
  }
  return t;
}

// Where the earlier layouts kept a few fields, to build their records field
// by field.
struct OldLayout {
  DWORD version;
  size_t size;
  size_t paperSource;  // first source, then its media
  size_t watermark;    // the settings text; the dot pattern lies 1548 bytes on
  size_t jobStorage;   // the job name lies 530 bytes on
  size_t entryTable;
};
// Tests pick rows by index, so the order matters: row 2 is 0x10016 and row 4 is 0x10018. Versions
// 0x10015 and 0x10016 share one layout and 0x10017 and 0x10018 another, so within these pairs only
// the version number differs.
constexpr OldLayout kOldLayouts[] = {
    {0x10014, 13840, 3076, 240, 1916, 9832}, {0x10015, 13848, 3076, 240, 1916, 9836},
    {0x10016, 13848, 3076, 240, 1916, 9836}, {0x10017, 13856, 3084, 244, 1924, 9844},
    {0x10018, 13856, 3084, 244, 1924, 9844},
};

// Fills a few recognisable values whose new places the conversion test checks. With the 0x10014
// row, the source goes to 3076 and is expected at 3088 afterwards, the dot pattern goes from 240 +
// 1548 = 1788 to 1796, and the job name from 1916 + 530 = 2446 to 2458. Source 1003 goes with
// media 3: sources of 1000 and more stand for a media number plus 1000 in these tests.
Bytes OldRecord(const OldLayout& l) {
  Bytes r = Expanded(l.version, l.size);
  PutDword(r, l.paperSource, 1003);
  PutDword(r, l.paperSource + 4, 3);
  PutDword(r, l.watermark + 1548, 7);
  PutText(r, l.jobStorage + 530, u"OLD JOB");
  PutDword(r, l.entryTable + 100, 3);     // media of entry 0
  PutDword(r, l.entryTable + 104, 1003);  // its source
  PutDword(r, l.entryTable + 108, 1);     // entry 0 holds a source and a media type
  return r;
}

// A DEVMODE whose driver-extra bytes are exactly the private area, on the
// heap: a read past it is caught by the address sanitizer.
class DevmodeBlock {
 public:
  explicit DevmodeBlock(const Bytes& area)
      : bytes_(sizeof(DEVMODEW) + area.size()), block_(new BYTE[bytes_]) {
    std::memset(block_.get(), 0, bytes_);
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!area.empty()) std::memcpy(block_.get() + sizeof(DEVMODEW), area.data(), area.size());
    pub()->dmSize = sizeof(DEVMODEW);
    // dmDriverExtra is a WORD, so an area must stay below 65,536 bytes. The records here are
    // around 14,000 bytes at most.
    pub()->dmDriverExtra = static_cast<WORD>(area.size());
  }
  DEVMODEW* pub() { return reinterpret_cast<DEVMODEW*>(block_.get()); }
  BYTE* area() { return block_.get() + sizeof(DEVMODEW); }

 private:
  // Must stay declared before block_: members are initialised in declaration order, and the
  // allocation uses this size.
  size_t bytes_;
  std::unique_ptr<BYTE[]> block_;
};

// Gives the input and the output DEVMODE the same start. The tests rely on several of these
// numbers: 3 copies, source 7 and media 2 reappear in the private record, and 600 is the
// resolution before any clamping.
void FillPublic(DEVMODEW* pub) {
  pub->dmOrientation = DMORIENT_PORTRAIT;
  pub->dmPaperSize = 9;
  pub->dmPaperLength = 2970;
  pub->dmPaperWidth = 2100;
  pub->dmCopies = 3;
  pub->dmCollate = 1;
  pub->dmColor = DMCOLOR_COLOR;
  pub->dmDuplex = DMDUP_VERTICAL;
  pub->dmTTOption = DMTT_DOWNLOAD;
  pub->dmDefaultSource = 7;
  pub->dmMediaType = 2;
  pub->dmPrintQuality = 600;
  pub->dmYResolution = 600;
}

class DevModeProtocolTest : public testsupport::ProfilerScene {
 protected:
  void SetUp() override {
    ProfilerScene::SetUp();
    registry_testing::Reset();
    sysinfo_testing::Reset();
    security_testing::Reset();
    locale_testing::Reset();
    systemenvironment_testing::ResetCaches();
    // Later code in a test may switch the process image with RunAs; each test starts out as an
    // ordinary application.
    InApplication();
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    // The printer has to exist before it can be opened. If opening fails, the fatal assertion in
    // SetUp keeps the test body from running.
    spooler_testing::AddPrinter(p);
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, &defaults));
    FillPublic(&pubOut_);
    // A recognisable fill, so that a refused request can be shown to have left the output area
    // alone.
    outArea_.assign(5096, 0xA5);
  }
  void TearDown() override {
    ClosePrinter(printer_);
    // Counted before the reset below, which would hide a registry key that the code under test, or
    // the test itself, left open.
    EXPECT_EQ(registry_testing::OpenHandleCount(), 0u);
    registry_testing::Reset();
    sysinfo_testing::Reset();
    security_testing::Reset();
    systemenvironment_testing::ResetCaches();
    // Puts back the normal allocator even when a test ended before undoing its own hook.
    memory_testing::ResetForTesting();
    ProfilerScene::TearDown();
  }

  // Stores the GUID that leads to kUserKey. Without it a test has no reason to expect values under
  // that key.
  static void GiveUserKey() {
    spooler_testing::SetPrinterData(kPrinter, u"QVPresetRoot", u"QVRestrictedUserGuid",
                                    typedvalue::Text(kGuid));
  }
  // The name comes before the key here, while SetPrinterData takes the key first.
  static void SetData(const std::u16string& name, const TypedValue& value,
                      const std::u16string& key = u"PrinterDriverData") {
    spooler_testing::SetPrinterData(kPrinter, key, name, value);
  }

  // A parameter block over an input DEVMODE that carries `area`.
  OEMDMPARAM& Prepare(const Bytes& area) {
    // Frees the previous input block, so pointers taken from in_ earlier are dead after this call.
    // The output DEVMODE is not refilled: values set in pubOut_ before or after Prepare survive
    // it, and so do results of an earlier request.
    in_ = std::make_unique<DevmodeBlock>(area);
    FillPublic(in_->pub());
    param_ = OEMDMPARAM{};
    param_.cbSize = sizeof param_;
    param_.hPrinter = printer_;
    // Any non-null value will do for these requests; a null module is one of the refused cases.
    param_.hModule = reinterpret_cast<HANDLE>(0x1000);
    param_.pPublicDMIn = in_->pub();
    param_.pPublicDMOut = &pubOut_;
    // With no area the input pointer is null, as for a default request, rather than an address
    // just past the DEVMODE.
    param_.pOEMDMIn = area.empty() ? nullptr : in_->area();
    param_.pOEMDMOut = outArea_.data();
    param_.cbBufSize = static_cast<DWORD>(outArea_.size());
    return param_;
  }

  // For requests that need no change to the prepared input. A test that adjusts the input DEVMODE
  // calls Prepare and OEMDevMode itself, because Run would rebuild the input and lose the
  // adjustment.
  BOOL Run(DWORD mode, const Bytes& area) {
    Prepare(area);
    CQVCommon common;
    return common.OEMDevMode(mode, &param_, 0);
  }
  // Gives an empty record when the area still holds its 0xA5 fill, since those bytes are no zlib
  // stream.
  Bytes Output() const { return Inflate(outArea_.data()); }

  // The record that OEMDM_DEFAULT writes for the same public DEVMODE.
  Bytes Defaults() {
    // The output area and output DEVMODE are put back afterwards, so a test can ask for defaults
    // without disturbing what it compares. The input block and param_ are not put back. The result
    // depends on the current process image and printer data, so RunAs and SetData belong before
    // this call.
    std::vector<BYTE> saved = outArea_;
    DEVMODEW savedOut = pubOut_;
    EXPECT_TRUE(Run(OEMDM_DEFAULT, {}));
    Bytes r = Output();
    outArea_ = saved;
    pubOut_ = savedOut;
    return r;
  }

  // The packed form of the defaults with a few fields changed.
  Bytes PackedDefaults(void (*change)(Bytes&) = nullptr) {
    // As an argument of Run or Prepare this is evaluated before their bodies start, so the nested
    // default request is over by the time the real input is built.
    Bytes r = Defaults();
    if (change != nullptr) change(r);
    return PackedOf(r, 0x10019);
  }

  HANDLE printer_ = nullptr;
  std::unique_ptr<DevmodeBlock> in_;
  DEVMODEW pubOut_{};
  Bytes outArea_;
  // Holds raw pointers into in_, pubOut_ and outArea_. Replacing the input block or resizing the
  // output area makes them stale until the next Prepare.
  OEMDMPARAM param_{};
};

// --- parameter block and sizes ---

TEST_F(DevModeProtocolTest, SizeNeedsNoArea) {
  Prepare({});
  // A caller asking for the size has no buffer yet, so zero bytes and a null output must be
  // accepted, and the answer comes back in cbBufSize.
  param_.cbBufSize = 0;
  param_.pOEMDMOut = nullptr;
  CQVCommon common;
  EXPECT_TRUE(common.OEMDevMode(OEMDM_SIZE, &param_, 0));
  EXPECT_EQ(param_.cbBufSize, 5096u);
}

TEST_F(DevModeProtocolTest, BadParameterBlocksAreRefused) {
  struct Case {
    const char* what;
    DWORD mode;
    void (*change)(OEMDMPARAM&);
  };
  // Each change is applied to a block that is otherwise valid, so a refusal can be put down to
  // that change. The last two rows change nothing and leave the mode as the sole reason.
  const Case cases[] = {
      {"cbSize one short", OEMDM_SIZE, [](OEMDMPARAM& p) { p.cbSize = sizeof p - 1; }},
      {"cbSize 36", OEMDM_DEFAULT, [](OEMDMPARAM& p) { p.cbSize = 36; }},
      {"no printer", OEMDM_SIZE, [](OEMDMPARAM& p) { p.hPrinter = nullptr; }},
      {"no module", OEMDM_DEFAULT, [](OEMDMPARAM& p) { p.hModule = nullptr; }},
      {"size without output", OEMDM_DEFAULT, [](OEMDMPARAM& p) { p.pOEMDMOut = nullptr; }},
      {"merge without input", OEMDM_MERGE, [](OEMDMPARAM& p) { p.pOEMDMIn = nullptr; }},
      {"output one byte short", OEMDM_DEFAULT, [](OEMDMPARAM& p) { p.cbBufSize = 5095; }},
      {"convert output short", OEMDM_CONVERT, [](OEMDMPARAM& p) { p.cbBufSize = 100; }},
      {"unknown mode", 5, [](OEMDMPARAM&) {}},
      {"mode 0", 0, [](OEMDMPARAM&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outArea_.assign(5096, 0xA5);
    // The default request made inside PackedDefaults restores the 0xA5 fill, so the comparison
    // below speaks about the refused call alone.
    Prepare(PackedDefaults());
    c.change(param_);
    CQVCommon common;
    EXPECT_FALSE(common.OEMDevMode(c.mode, &param_, 0));
    EXPECT_EQ(outArea_, Bytes(5096, 0xA5)) << "the output area is untouched";
  }
  CQVCommon common;
  EXPECT_FALSE(common.OEMDevMode(OEMDM_SIZE, nullptr, 0));
  EXPECT_FALSE(common.BValidateOEMDMParam(OEMDM_MERGE, nullptr));
}

// --- defaults ---

TEST_F(DevModeProtocolTest, DefaultWritesThePackedDefaults) {
  ASSERT_TRUE(Run(OEMDM_DEFAULT, {}));
  const Bytes head(outArea_.begin(), outArea_.begin() + 14);
  // The 12-byte header in little-endian order: 0x13E8 is 5096, then the packed signature, then
  // version 0x10019. 78 9C is the start of a zlib stream made at the default compression level.
  EXPECT_EQ(head, (Bytes{0xE8, 0x13, 0x00, 0x00, 0x49, 0x55, 0x56, 0x51, 0x19, 0x00, 0x01, 0x00,
                         0x78, 0x9C}));
  const Bytes r = Output();
  ASSERT_EQ(r.size(), kPrivateDevmodeSize);
  EXPECT_EQ(DwordAt(r, 4), kExpanded);
  EXPECT_EQ(DwordAt(r, 3088), 7u) << "the source of the public DEVMODE";
  EXPECT_EQ(DwordAt(r, 3092), 2u);
  EXPECT_EQ(DwordAt(r, 184), 0u) << "colour";
  EXPECT_EQ(TextAt(r, 760), u" [none]");
}

// A fresh record that cannot be had fails the request.
TEST_F(DevModeProtocolTest, NoFreshRecordAnswersFalse) {
  // Fails just the allocations that have exactly the size of a private record and passes others
  // on, so the request gets as far as asking for the fresh record.
  memory_testing::ResetForTesting(
      {[](DWORD size, DWORD family, DWORD low, DWORD high, DWORD* id) -> void* {
         if (size == kPrivateDevmodeSize) return nullptr;
         return PlainAllocate(size, family, low, high, id);
       },
       nullptr});
  EXPECT_FALSE(Run(OEMDM_DEFAULT, {}));
  EXPECT_EQ(outArea_, Bytes(5096, 0xA5));
  memory_testing::ResetForTesting();
}

// --- merge ---

TEST_F(DevModeProtocolTest, MergeOfTheDefaultsKeepsTheRecord) {
  for (bool spooler : {false, true}) {
    SCOPED_TRACE(spooler ? "spooler" : "application");
    RunAs(spooler ? testsupport::kSpoolerImage : testsupport::kApplicationImage);
    // Taken after RunAs, so that the older record and the merge come from the same process. Each
    // edit that follows marks a field that must either survive the merge or be dropped by it.
    Bytes older = Defaults();
    PutDword(older, 1784, 33);  // watermark angle, copied
    PutDword(older, 1844, 9);   // not carried
    PutDword(older, 3000, 9);   // not carried
    PutDword(older, 13980, 1);  // hybrid path, not carried
    PutDword(older, 7648, 0);   // no clamp
    PutText(older, 2458, u"KEPT JOB");
    ASSERT_TRUE(Run(OEMDM_MERGE, PackedOf(older, 0x10019)));
    Bytes r = Output();
    ASSERT_EQ(r.size(), kPrivateDevmodeSize);
    EXPECT_EQ(DwordAt(r, 1784), 33u);
    EXPECT_EQ(DwordAt(r, 1844), 0u);
    EXPECT_EQ(DwordAt(r, 3000), 0u);
    EXPECT_EQ(DwordAt(r, 13980), 0u);
    EXPECT_EQ(DwordAt(r, 196), 0u) << "not carried";
    EXPECT_EQ(TextAt(r, 2458), u"KEPT JOB");
    EXPECT_EQ(r[54], 3) << "copies from the public DEVMODE";
    EXPECT_EQ(TextAt(r, 8178), u"qvuser") << "the printing user";
    // Outside the spooler host the job-storage names follow the user.
    EXPECT_EQ(TextAt(r, 1944), spooler ? u"" : u"QVUSER");
    EXPECT_EQ(TextAt(r, 4748), spooler ? u"" : u"qvuser");
    EXPECT_EQ(TextAt(r, 8690), spooler ? u"" : u"QVDOMAIN");
    // Everything else but the post-merge fields is the older record.
    Bytes expected = older;
    for (size_t o : {size_t{54}, size_t{56}, size_t{58}, size_t{60}, size_t{196}, size_t{1844},
                     size_t{3000}, size_t{13980}}) {
      std::memset(expected.data() + o, 0, o < 64 ? 2 : 4);
      std::memset(r.data() + o, 0, o < 64 ? 2 : 4);
    }
    for (size_t o :
         {size_t{1944}, size_t{4748}, size_t{8178}, size_t{8690}, size_t{7656}, size_t{6180}}) {
      // These are texts of 256 units. The one at 1944 ends at 1944 + 512 = 2456, just short of the
      // job name at 2458, which therefore still takes part in the comparison.
      std::memset(expected.data() + o, 0, 512);
      std::memset(r.data() + o, 0, 512);
    }
    for (size_t o : {size_t{7472}, size_t{7644}, size_t{3080}, size_t{3084}}) {
      std::memset(expected.data() + o, 0, o == 7472 ? 15 : 4);
      std::memset(r.data() + o, 0, o == 7472 ? 15 : 4);
    }
    EXPECT_EQ(r, expected);
  }
}

TEST_F(DevModeProtocolTest, MergeOfAnExpandedCurrentRecordGivesTheDefaults) {
  Bytes older = Defaults();
  PutDword(older, 1784, 33);
  // An expanded record is accepted for the earlier versions but not for 0x10019, which has to
  // arrive packed. The angle of 33 must therefore not come through.
  ASSERT_TRUE(Run(OEMDM_MERGE, older));
  const Bytes r = Output();
  EXPECT_EQ(DwordAt(r, 1784), 52u) << "the default angle, not a copy";
}

// Crafted areas inside the DEVMODE's driver-extra bytes give the defaults
// and are never read past.
TEST_F(DevModeProtocolTest, CraftedAreasGiveTheDefaults) {
  // Carries angle 33, so a variant that was wrongly accepted would show 33 instead of the default
  // 52.
  const Bytes good = PackedDefaults([](Bytes& r) { PutDword(r, 1784, 33); });
  Bytes foreign = good;
  PutDword(foreign, 4, 0x12345678);
  Bytes damaged = good;
  // Bytes 40 to 59 lie inside the compressed stream, past the 12-byte header and the 2 zlib bytes,
  // so the header still looks right and the fault shows up only on inflating.
  for (size_t i = 40; i < 60; ++i) damaged[i] ^= 0x5A;
  const Bytes old = OldRecord(kOldLayouts[2]);
  // Lengths are chosen around the limits: a header without a stream, a packed block one byte
  // short, an old record one byte short, and an old record cut to the length of a packed block.
  // 13983 ends one byte before the DWORD at 13980 does, and 3 bytes cannot hold even the first
  // header field.
  const Bytes cases[] = {
      Bytes(good.begin(), good.begin() + 12),
      Bytes(good.begin(), good.end() - 1),
      foreign,
      damaged,
      Bytes(old.begin(), old.end() - 1),
      Bytes(old.begin(), old.begin() + 5096),
      Expanded(0x10019, 13983),
      Bytes(3, 0x51),
  };
  for (const Bytes& area : cases) {
    SCOPED_TRACE(area.size());
    ASSERT_TRUE(Run(OEMDM_MERGE, area));
    EXPECT_EQ(DwordAt(Output(), 1784), 52u);
  }
}

// --- convert ---

// Records of every earlier version, expanded and packed, are converted by
// both requests in both processes; only a convert in the spooler host starts
// the upgrade.
TEST_F(DevModeProtocolTest, ConvertAndMergeOfEveryEarlierVersion) {
  for (DWORD mode : {OEMDM_CONVERT, OEMDM_MERGE}) {
    for (bool spooler : {false, true}) {
      for (const OldLayout& l : kOldLayouts) {
        SCOPED_TRACE(testing::Message() << std::hex << l.version << " mode " << mode
                                        << (spooler ? " spooler" : " app"));
        // Printer data outlives an iteration. Without these deletions, values written by a spooler
        // convert would make the checks for absence fail in a later round.
        DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"UpgradeOEMDevModeComplete"));
        DeletePrinterDataExW(printer_, kUpgradeInfoKey, u"SaveState");
        RunAs(spooler ? testsupport::kSpoolerImage : testsupport::kApplicationImage);
        // Both forms must give the same result. The upgrade values are read after the two
        // requests, so they reflect the pair together.
        for (const Bytes& area : {OldRecord(l), PackedOf(OldRecord(l), l.version)}) {
          ASSERT_TRUE(Run(mode, area));
          const Bytes r = Output();
          ASSERT_EQ(r.size(), kPrivateDevmodeSize);
          EXPECT_EQ(DwordAt(r, 8), 0x10019u);
          EXPECT_EQ(DwordAt(r, 3088), 1003u);
          EXPECT_EQ(DwordAt(r, 3092), 3u);
          EXPECT_EQ(DwordAt(r, 1796), 7u);
          EXPECT_EQ(TextAt(r, 2458), u"OLD JOB");
          EXPECT_EQ(DwordAt(r, 9948), 3u);
        }
        const auto complete = spooler_testing::PrinterData(kPrinter, u"PrinterDriverData",
                                                           u"UpgradeOEMDevModeComplete");
        const auto state = spooler_testing::PrinterData(kPrinter, kUpgradeInfoKey, u"SaveState");
        if (spooler && mode == OEMDM_CONVERT) {
          ASSERT_TRUE(complete.has_value());
          EXPECT_EQ(complete->type, static_cast<DWORD>(REG_DWORD));
          // Version 0x10019 as a little-endian DWORD.
          EXPECT_EQ(complete->data, (Bytes{0x19, 0x00, 0x01, 0x00}));
          ASSERT_TRUE(state.has_value());
          EXPECT_EQ(state->data, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
        } else {
          EXPECT_FALSE(complete.has_value());
          EXPECT_FALSE(state.has_value());
        }
      }
    }
  }
}

// After a finished upgrade a converted record is remapped through the saved
// lists, and converting again does not undo the upgrade.
TEST_F(DevModeProtocolTest, ConvertRemapsThroughTheSavedListsAndKeepsThem) {
  RunAs(testsupport::kSpoolerImage);
  SetData(u"SaveState", typedvalue::Dword(kUpgradeStateFinished), kUpgradeInfoKey);
  for (const char16_t* key : {kUpgradePreviousKey, kUpgradeCurrentKey}) {
    // Compares the addresses of the key names, not their text, which works because the loop takes
    // its values from these same two constants.
    const bool previous = key == kUpgradePreviousKey;
    SetData(u"MediaCount", typedvalue::Dword(1), key);
    // A name ties the old index to the new one: Glossy moves from media 3 to 7, and Tray 2 from
    // tray 4 to 5. The index lists are binary, with four little-endian bytes per entry.
    SetData(u"MediaIndices", typedvalue::Binary({static_cast<BYTE>(previous ? 3 : 7), 0, 0, 0}),
            key);
    SetData(u"MediaNames", typedvalue::MultiText({u"Glossy"}), key);
    SetData(u"TrayCount", typedvalue::Dword(1), key);
    SetData(u"TrayIndices", typedvalue::Binary({static_cast<BYTE>(previous ? 4 : 5), 0, 0, 0}),
            key);
    SetData(u"TrayNames", typedvalue::MultiText({u"Tray 2"}), key);
  }
  Prepare(OldRecord(kOldLayouts[4]));
  in_->pub()->dmDefaultSource = 1003;
  // Both values are indices from the previous lists, so the convert must turn tray 4 into 5 and
  // media 3 into 7. The record's first entry holds media 3 and source 1003, and the source follows
  // its media: 1003 - 1000 = 3, 3 becomes 7, giving 1007.
  pubOut_.dmDefaultSource = 4;
  pubOut_.dmMediaType = 3;
  CQVCommon common;
  ASSERT_TRUE(common.OEMDevMode(OEMDM_CONVERT, &param_, 0));
  const Bytes r = Output();
  EXPECT_EQ(pubOut_.dmDefaultSource, 5);
  EXPECT_EQ(pubOut_.dmMediaType, 7u);
  EXPECT_EQ(DwordAt(r, 9948), 7u) << "entry media";
  EXPECT_EQ(DwordAt(r, 9952), 1007u) << "entry source";
  const auto state = spooler_testing::PrinterData(kPrinter, kUpgradeInfoKey, u"SaveState");
  ASSERT_TRUE(state.has_value());
  // The finished state is stored as 0x10019. Four FF bytes here would mean that the convert had
  // started the upgrade again.
  EXPECT_EQ(state->data, (Bytes{0x19, 0x00, 0x01, 0x00})) << "the finished upgrade stays";
}

// --- public duplex ---

TEST_F(DevModeProtocolTest, ConvertDerivesThePublicDuplex) {
  struct Case {
    DWORD spoolMode;
    DWORD booklet;
    DWORD flip;
    DWORD code;
    SHORT orientation;
    SHORT duplexIn;
    SHORT expected;
  };
  // In Windows terms 1 is simplex, 2 vertical and 3 horizontal. The rows without booklet in spool
  // mode 1 follow a parity: code 2 or 4, landscape, and flip 1 each swap 2 and 3, starting from 2.
  // Landscape with flip 1 and code 1 swaps twice and stays 2; code 2 adds a third swap and gives
  // 3. Flip 2 counts like flip 0. In the duplex rows of spool mode 1 the input differs from the
  // expected value, so a setting left alone would fail.
  const Case cases[] = {
      {2, 1, 0, 1, DMORIENT_PORTRAIT, 2, 2},  // spool mode 2: untouched
      {1, 1, 0, 1, DMORIENT_PORTRAIT, 2, 3},  // booklet
      {1, 0, 0, 1, DMORIENT_PORTRAIT, 3, 2},
      {1, 0, 0, 2, DMORIENT_PORTRAIT, 2, 3},
      {1, 0, 0, 4, DMORIENT_PORTRAIT, 2, 3},
      {1, 0, 0, 3, DMORIENT_PORTRAIT, 3, 2},
      {1, 0, 0, 1, DMORIENT_LANDSCAPE, 2, 3},
      {1, 0, 1, 1, DMORIENT_LANDSCAPE, 3, 2},
      {1, 0, 1, 2, DMORIENT_LANDSCAPE, 2, 3},
      {1, 0, 2, 1, DMORIENT_LANDSCAPE, 2, 3},
      {1, 0, 1, 1, DMORIENT_PORTRAIT, 2, 3},
      {1, 1, 0, 1, DMORIENT_PORTRAIT, 1, 1},  // simplex stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spoolMode << " " << c.booklet << " " << c.flip << " "
                                    << c.code << " " << c.orientation << " " << c.duplexIn);
    Bytes older = Defaults();
    PutDword(older, 36, c.spoolMode);
    PutDword(older, 1888, c.booklet);
    PutDword(older, 1900, c.flip);
    PutDword(older, 1892, c.code);
    Prepare(PackedOf(older, 0x10019));
    in_->pub()->dmDuplex = c.duplexIn;
    in_->pub()->dmOrientation = c.orientation;
    // 9 is no duplex value, so in spool mode 1 the output passes only when the convert writes it,
    // for simplex as well. Spool mode 2 starts with the expected value because nothing is to be
    // written.
    pubOut_.dmDuplex = c.spoolMode == 1 ? 9 : c.duplexIn;
    CQVCommon common;
    ASSERT_TRUE(common.OEMDevMode(OEMDM_CONVERT, &param_, 0));
    EXPECT_EQ(in_->pub()->dmDuplex, c.expected);
    EXPECT_EQ(pubOut_.dmDuplex, c.expected);
  }
}

// --- resolution clamp ---

TEST_F(DevModeProtocolTest, ResolutionClampTable) {
  struct Case {
    DWORD clamp;
    DWORD appFlags;
    SHORT quality;
    SHORT yResolution;
    SHORT width;
    SHORT length;
    SHORT expectedQuality;
    SHORT expectedY;
  };
  // Paper is measured in tenths of a millimetre, 254 to the inch. 10000 at 1200 dpi is about
  // 47,244 pixels, more than 0x7FFF, so the resolution is halved to 600, about 23,622 pixels. 4318
  // is 17 inches, 20,400 pixels at 1200, and stays. Clamp 1 turns the check on, 0 leaves it to
  // flag 0x10000, and 2 keeps it off even with that flag. A zero width gives no page to measure
  // and changes nothing.
  const Case cases[] = {
      {1, 0, 1200, 1200, 4318, 2794, 1200, 1200},
      {1, 0, 1200, 1200, 10000, 10000, 600, 600},
      {1, 0, 300, 300, 30000, 30000, 150, 150},  // still too large at 150
      {1, 0, 400, 400, 30000, 30000, 200, 200},
      {1, 0, 1200, 600, 4318, 2794, 1200, 600},  // unchanged: the pair stays
      {1, 0, -4, 600, 10000, 10000, -4, 600},    // a quality code
      {0, 0x10000, 1200, 1200, 10000, 10000, 600, 600},
      {0, 0, 1200, 1200, 10000, 10000, 1200, 1200},  // clamp off
      {2, 0x10000, 1200, 1200, 10000, 10000, 1200, 1200},
      {1, 0, 1200, 1200, 0, 10000, 1200, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clamp << " " << c.quality << " " << c.width);
    Bytes older = Defaults();
    PutDword(older, 7648, c.clamp);
    PutDword(older, 7644, c.appFlags);
    Prepare(PackedOf(older, 0x10019));
    DEVMODEW* in = in_->pub();
    // Replaces the A4 number from FillPublic, so that the width and length of the row decide the
    // page size.
    in->dmPaperSize = 0;
    in->dmPaperWidth = c.width;
    in->dmPaperLength = c.length;
    in->dmPrintQuality = c.quality;
    in->dmYResolution = c.yResolution;
    // The output starts from the same pair as the input. The request has to change both DEVMODEs
    // alike, or neither.
    pubOut_.dmPrintQuality = c.quality;
    pubOut_.dmYResolution = c.yResolution;
    CQVCommon common;
    ASSERT_TRUE(common.OEMDevMode(OEMDM_MERGE, &param_, 0));
    EXPECT_EQ(in->dmPrintQuality, c.expectedQuality);
    EXPECT_EQ(in->dmYResolution, c.expectedY);
    EXPECT_EQ(pubOut_.dmPrintQuality, c.expectedQuality);
    EXPECT_EQ(pubOut_.dmYResolution, c.expectedY);
  }
}

// The paper size of a form of the printer: at 200 dots per inch a page of
// 5 metres needs more than 0x7FFF pixels, and the halving stops at 100.
TEST_F(DevModeProtocolTest, ResolutionClampTakesTheFormSize) {
  spooler_testing::FormDef form;
  form.name = u"Banner";
  // Form sizes are in thousandths of a millimetre, so 5,000,000 is 5 metres, about 196.85 inches.
  // At 300 dpi that is about 59,055 pixels, and at 150 about 29,527, which fits.
  form.size = {5000000, 5000000};
  spooler_testing::SetForms(u"", {form});
  for (SHORT quality : {200, 300}) {
    Bytes older = Defaults();
    PutDword(older, 7648, 1);
    Prepare(PackedOf(older, 0x10019));
    // Selects the form. The width and length left by FillPublic are those of A4, about 3,508
    // pixels on the long side at 300 dpi, so a halved result shows that the form's size was used.
    in_->pub()->dmPaperSize = 1;
    in_->pub()->dmPrintQuality = quality;
    CQVCommon common;
    ASSERT_TRUE(common.OEMDevMode(OEMDM_MERGE, &param_, 0));
    EXPECT_EQ(in_->pub()->dmPrintQuality, quality / 2);
    // The vertical resolution went in as 600, so half the print quality here means that the clamp
    // sets both directions to one value instead of halving each.
    EXPECT_EQ(pubOut_.dmYResolution, quality / 2);
  }
}

// --- per-user values ---

// The job count is written as "1", its terminator and one more zero byte,
// and reads back as the text "1".
TEST_F(DevModeProtocolTest, JobCountIsWrittenOnce) {
  GiveUserKey();
  ASSERT_TRUE(Run(OEMDM_MERGE, PackedDefaults()));
  const auto value = registry_testing::GetValue(HKEY_CURRENT_USER, kUserKey, u"iJobCount");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value->data, (Bytes{0x31, 0x00, 0x00, 0x00, 0x00}));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kUserKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  std::u16string text;
  EXPECT_EQ(ReadRegistryText(key, u"iJobCount", kStoredTextAnySize, text), ERROR_SUCCESS);
  // The key has to be closed here because TearDown expects no open registry handles.
  RegCloseKey(key);
  EXPECT_EQ(text, u"1");
  EXPECT_EQ(DwordAt(Output(), 3080), 1u);

  // The value exists now: it is left alone and the flag is not set again.
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"iJobCount", typedvalue::Text(u"4"));
  ASSERT_TRUE(Run(OEMDM_MERGE, PackedDefaults()));
  EXPECT_EQ(registry_testing::GetValue(HKEY_CURRENT_USER, kUserKey, u"iJobCount")->data,
            typedvalue::Text(u"4").data);
  EXPECT_EQ(DwordAt(Output(), 3080), 0u);
  EXPECT_EQ(DwordAt(Output(), 3084), 0u) << "a local printer";
}

// An application whose flags keep its name stores it for the spooler, which
// takes it back into a record that has none.
TEST_F(DevModeProtocolTest, ApplicationNameTravelsThroughThePerUserKey) {
  GiveUserKey();
  RunAs(kOutlookImage);
  ASSERT_TRUE(Run(OEMDM_MERGE, PackedDefaults()));
  Bytes r = Output();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 7472)), "OUTLOOK.EXE");
  // The flag value belongs to the process making the request: the same stored name later yields
  // other flags in the spooler.
  EXPECT_EQ(DwordAt(r, 7644), 0x40000000u);
  EXPECT_EQ(TextAt(r, 7656), kOutlookImage);
  const auto stored = registry_testing::GetValue(HKEY_CURRENT_USER, kUserKey, u"AppName");
  ASSERT_TRUE(stored.has_value());
  // The length of 12 takes in the terminator. The name is stored as single bytes, not as UTF-16
  // text.
  EXPECT_EQ(std::string(stored->data.begin(), stored->data.end()), std::string("OUTLOOK.EXE", 12));

  RunAs(testsupport::kSpoolerImage);
  // The record is built afresh and does not come from the first merge, so the name can reach it
  // only through the per-user key.
  ASSERT_TRUE(Run(OEMDM_MERGE, PackedDefaults()));
  r = Output();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 7472)), "OUTLOOK.EXE");
  EXPECT_EQ(DwordAt(r, 7644), 0x20004000u) << "the spooler's own flags";
}

// A stored name without a terminator is read within its bytes.
TEST_F(DevModeProtocolTest, UnterminatedStoredNameIsBounded) {
  GiveUserKey();
  RunAs(testsupport::kSpoolerImage);
  registry_testing::CreateKey(HKEY_CURRENT_USER, kUserKey);
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserKey, u"AppName",
                             typedvalue::Binary({'O', 'U', 'T', 'L', 'O', 'O', 'K'}));
  ASSERT_TRUE(Run(OEMDM_MERGE, PackedDefaults()));
  const Bytes r = Output();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 7472)), "OUTLOOK");
}

// The name at 7472 is cut at a character boundary, and a cut name is not
// stored.
TEST_F(DevModeProtocolTest, LongApplicationNameIsCutWhole) {
  GiveUserKey();
  RunAs(u"C:\\Program Files\\App\\\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.exe");
  ASSERT_TRUE(Run(OEMDM_MERGE, PackedDefaults()));
  const Bytes r = Output();
  // Seven two-byte letters and ".exe" are 18 bytes; 14 fit, the last letter
  // ends at byte 14, so the cut keeps seven letters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 7472)),
            "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
  // The leading letter shifts the two-byte letters by one. The seventh would take bytes 14 and 15,
  // but only 14 bytes fit, so the cut falls back to 13 bytes: the "a" and six letters.
  RunAs(u"C:\\Program Files\\App\\a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.exe");
  ASSERT_TRUE(Run(OEMDM_MERGE, PackedDefaults()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Output().data() + 7472)),
            "a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
  EXPECT_FALSE(registry_testing::GetValue(HKEY_CURRENT_USER, kUserKey, u"AppName").has_value());
}

// --- media coupling ---

TEST_F(DevModeProtocolTest, MediaCouplingTable) {
  struct Case {
    const char* what;
    bool spooler;
    SHORT sourceIn;
    SHORT sourceOut;
    DWORD mediaOut;
    DWORD rawFlag;
    SHORT expectedSourceOut;
    DWORD expectedMediaOut;
    SHORT expectedSourceIn;
    DWORD noted;
  };
  // The older record: source 7, media 2 (3088/3092), 3132/3136 = 7/5.
  const Case cases[] = {
      {"media source", false, 1004, 1004, 0, 0, 1004, 4, 1004, 0},
      {"media source, coupled flag", false, 1004, 1004, 0, 1, 7, 4, 1004, 0},
      {"other source noted", false, 7, 8, 5, 0, 8, 5, 7, 8},
      {"same source coupled", false, 7, 7, 5, 0, 1005, 5, 1005, 0},
      {"same source in the spooler", true, 7, 7, 5, 0, 7, 5, 7, 0},
      {"media as in 3092", false, 7, 7, 2, 0, 7, 2, 7, 0},
      {"coupling would overflow", false, 7, 7, 40000, 0, 7, 40000, 7, 0},
  };
  SetData(u"CombinedMediaStatus", typedvalue::Dword(1));
  SetData(u"QVMediaCount", typedvalue::Dword(4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunAs(c.spooler ? testsupport::kSpoolerImage : testsupport::kApplicationImage);
    const DWORD mediaOut = c.mediaOut;
    const DWORD rawFlag = c.rawFlag;
    Bytes older = Defaults();
    PutDword(older, 3132, 7);
    // Keeps the media at 3136 equal to the output media in the overflow row too, so that the row
    // differs from the coupled one by the size of the number and not by a mismatch.
    PutDword(older, 3136, mediaOut == 40000 ? 40000 : 5);
    PutDword(older, 7652, rawFlag);
    Prepare(PackedOf(older, 0x10019));
    in_->pub()->dmDefaultSource = c.sourceIn;
    pubOut_.dmDefaultSource = c.sourceOut;
    pubOut_.dmMediaType = c.mediaOut;
    CQVCommon common;
    ASSERT_TRUE(common.OEMDevMode(OEMDM_MERGE, &param_, 0));
    EXPECT_EQ(pubOut_.dmDefaultSource, c.expectedSourceOut);
    EXPECT_EQ(pubOut_.dmMediaType, c.expectedMediaOut);
    EXPECT_EQ(in_->pub()->dmDefaultSource, c.expectedSourceIn);
    EXPECT_EQ(DwordAt(Output(), 3144), c.noted);
  }
}

// --- trace lines ---

TEST_F(DevModeProtocolTest, TraceLinesSayWhatHappenedAndNeverShowThePin) {
  Install("logging", testsupport::kDriverFolder3);
  Bytes older = Defaults();
  PutDword(older, 1936, 1);
  PutDword(older, 1940, 4321);  // the PIN
  // The three requests take different paths: an accepted packed record, an area that falls back to
  // the defaults, and an old record whose version, 0x10016, must appear in a trace line.
  ASSERT_TRUE(Run(OEMDM_MERGE, PackedOf(older, 0x10019)));
  ASSERT_TRUE(Run(OEMDM_MERGE, Bytes(100, 0x5A)));
  ASSERT_TRUE(Run(OEMDM_CONVERT, OldRecord(kOldLayouts[2])));
  std::vector<std::string> texts;
  for (const ProfilerEvent& e : Events()) {
    if (e.call == ProfilerCall::LogTrace || e.call == ProfilerCall::ProfileScopeBegin)
      texts.push_back(e.text);
  }
  auto has = [&texts](const std::string& line) {
    return std::find(texts.begin(), texts.end(), line) != texts.end();
  };
  EXPECT_TRUE(has("Entering VOEMDevModeUpdateAppData for getting App data including GROUP NAMES."));
  EXPECT_TRUE(has("BConvertMergePrivateDevmode Use default oem devmode"));
  EXPECT_TRUE(has("BConvertMergePrivateDevmode before MergeAll version 0x10016"));
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("4321"), std::string::npos) << text;
    // 0x10E1 is 4321, so the PIN is looked for in hexadecimal as well as in decimal.
    EXPECT_EQ(text.find("10E1"), std::string::npos) << text;
  }
}

// --- packing ---

// A merged record that does not pack into the area leaves the packed
// defaults there, never the old bytes.
TEST_F(DevModeProtocolTest, UnpackableResultLeavesTheDefaults) {
  Bytes old = OldRecord(kOldLayouts[4]);
  // Texts of pseudo-random units do not deflate into 5,084 bytes.
  DWORD seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    // Units run from 0x100 to 0xD0FF. None is zero, which would end a text early, and none is a
    // surrogate. The fixed seed gives the same texts on each run.
    return static_cast<char16_t>(0x100 + (seed >> 16) % 0xD000);
  };
  // The unit count includes the terminator, so 256 units produce 255 random ones and fill exactly
  // 512 bytes.
  auto fill = [&](size_t offset, size_t units) {
    std::u16string t;
    for (size_t i = 0; i + 1 < units; ++i) t += next();
    PutText(old, offset, t);
  };
  fill(244, 256);
  fill(244 + 512, 256);
  fill(244 + 1024, 256);
  fill(1924 + 16, 257);
  fill(1924 + 530, 257);
  fill(4728 + 16, 256);
  fill(5608 + 4, 256);
  // Entries are 120 bytes apart. 50 units take the first 100 bytes and stop right before the media
  // at offset 100, so the entry's own fields stay intact. Together the fills put 3,967 random
  // units, nearly 8,000 bytes, into the record, well over the 5,084 that a stream may take.
  for (size_t k = 0; k < 29; ++k) fill(9844 + 120 * k, 50);
  fill(3168, 256);
  for (size_t k = 0; k < 8; ++k) fill(3692 + 128 * k, 64);
  ASSERT_TRUE(Run(OEMDM_CONVERT, old));
  const Bytes r = Output();
  ASSERT_EQ(r.size(), kPrivateDevmodeSize);
  // Comparing the whole record rules out a partial result: the texts and the source 1003 of the
  // old record must not show up anywhere.
  EXPECT_EQ(r, Defaults());
}

}  // namespace
