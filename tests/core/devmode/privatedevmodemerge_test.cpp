/*
 * Checks, byte by byte, how VMergePrivateDevmode builds a 13,984-byte record from an older record
 * and a public DEVMODE. KeepResetTable describes the expected result as consecutive stretches,
 * each with a rule; the first test proves that the stretches join up and then checks the merge
 * against them. The fixture fills the older record with non-zero bytes and zeroes the output, so
 * that a copied byte and a dropped one look different. The other tests cover an older record of
 * another version, and a null older record, output or public DEVMODE.
 */
#include "core/devmode/privatedevmodemerge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/unidrv/printoem.h"

namespace {

// What the merge does with a stretch of the record when the older record
// has the current version.
enum class Rule {
  Header,  // rewritten: size, signature, version
  Copy,    // taken from the older record
  Zero,    // not carried or reserved
  Public,  // refreshed from the public DEVMODE
  Text,    // a bounded copy: at most bound - 1 units, then zeros
  Ansi,    // the same for the 15-byte application name
};

// The offset and the length are in bytes, the bound in 2-byte units. A Text stretch needs a bound
// of at least 1, because the test computes bound - 1 in unsigned arithmetic.
struct Stretch {
  size_t offset;
  size_t bytes;
  Rule rule;
  size_t bound = 0;  // units, for Text
};

// Each stretch must start where the one before it ends. A Text bound may be smaller than its
// array: the stretch at 7656 has 522 bytes, or 261 units, but a bound of 256, so 510 bytes are
// kept and the last 12 are zero.
std::vector<Stretch> KeepResetTable() {
  std::vector<Stretch> t = {
      {0, 12, Rule::Header},       {12, 42, Rule::Copy},         {54, 8, Rule::Public},
      {62, 2, Rule::Zero},         {64, 40, Rule::Public},       {104, 10, Rule::Copy},
      {114, 2, Rule::Zero},        {116, 80, Rule::Copy},        {196, 4, Rule::Zero},
      {200, 44, Rule::Copy},       {244, 4, Rule::Zero},         {248, 512, Rule::Text, 256},
      {760, 512, Rule::Text, 256}, {1272, 512, Rule::Text, 256}, {1784, 32, Rule::Copy},
      {1816, 4, Rule::Zero},       {1820, 24, Rule::Copy},       {1844, 8, Rule::Zero},
      {1852, 92, Rule::Copy},      {1944, 514, Rule::Text, 257}, {2458, 514, Rule::Text, 257},
      {2972, 28, Rule::Copy},      {3000, 4, Rule::Zero},        {3004, 20, Rule::Copy},
      {3024, 4, Rule::Zero},       {3028, 144, Rule::Copy},      {3172, 512, Rule::Text, 256},
      {3684, 4, Rule::Zero},       {3688, 8, Rule::Copy},
  };
  // Eight texts of 64 units: the last starts at 3696 + 128 * 7 = 4592 and ends at 4720, where the
  // next list goes on.
  for (size_t k = 0; k < 8; ++k) t.push_back({3696 + 128 * k, 128, Rule::Text, 64});
  const std::vector<Stretch> more = {
      {4720, 28, Rule::Copy},       {4748, 512, Rule::Text, 256}, {5260, 70, Rule::Text, 35},
      {5330, 70, Rule::Text, 35},   {5400, 70, Rule::Text, 35},   {5470, 70, Rule::Text, 35},
      {5540, 70, Rule::Text, 35},   {5610, 2, Rule::Zero},        {5612, 4, Rule::Copy},
      {5616, 512, Rule::Text, 256}, {6128, 52, Rule::Copy},       {6180, 64, Rule::Text, 32},
      {6244, 64, Rule::Text, 32},   {6308, 64, Rule::Text, 32},   {6372, 160, Rule::Text, 80},
      {6532, 160, Rule::Text, 80},  {6692, 512, Rule::Zero},      {7204, 164, Rule::Text, 82},
      {7368, 104, Rule::Copy},      {7472, 15, Rule::Ansi},       {7487, 1, Rule::Zero},
      {7488, 148, Rule::Copy},      {7636, 8, Rule::Zero},        {7644, 12, Rule::Copy},
      {7656, 522, Rule::Text, 256}, {8178, 512, Rule::Text, 256}, {8690, 512, Rule::Text, 256},
      {9202, 2, Rule::Zero},        {9204, 4, Rule::Copy},        {9208, 2, Rule::Zero},
      {9210, 10, Rule::Copy},       {9220, 512, Rule::Text, 256}, {9732, 116, Rule::Copy},
  };
  t.insert(t.end(), more.begin(), more.end());
  // Thirty entries of 120 bytes, a 50-unit text and then 20 copied bytes. The last starts at 9848
  // + 120 * 29 = 13328 and ends at 13448, the first offset of the tail.
  for (size_t k = 0; k < 30; ++k) {
    t.push_back({9848 + 120 * k, 100, Rule::Text, 50});
    t.push_back({9848 + 120 * k + 100, 20, Rule::Copy});
  }
  const std::vector<Stretch> tail = {{13448, 16, Rule::Copy},
                                     {13464, 512, Rule::Text, 256},
                                     {13976, 4, Rule::Copy},
                                     {13980, 4, Rule::Zero}};
  t.insert(t.end(), tail.begin(), tail.end());
  return t;
}

// The fields that the merge refreshes get distinct multi-byte values, so that a swapped or
// half-copied field shows. The paper size given here must not reach the merged record, which takes
// it from the older one.
DEVMODEW Public() {
  DEVMODEW pub{};
  pub.dmOrientation = DMORIENT_LANDSCAPE;
  pub.dmDuplex = DMDUP_HORIZONTAL;
  pub.dmPaperSize = 9;
  pub.dmPaperLength = 2970;
  pub.dmPaperWidth = 2100;
  pub.dmCopies = 0x0203;
  pub.dmCollate = 0x0405;
  pub.dmTTOption = 0x0607;
  pub.dmColor = 0x0809;
  pub.dmICMMethod = 0x0A0B0C0D;
  pub.dmICMIntent = 0x01020304;
  // No unit is zero, so a copy that put a terminator inside the compared bytes would be noticed.
  for (size_t i = 0; i < CCHFORMNAME; ++i) pub.dmFormName[i] = static_cast<WCHAR>(0x4100 + i);
  pub.dmDefaultSource = 7;
  pub.dmMediaType = 2;
  return pub;
}

class DevmodeMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    older_ = std::make_unique<PrivateDevmode>();
    out_ = std::make_unique<PrivateDevmode>();
    // Every byte of the older record non-zero, and different from its
    // neighbours; texts without terminators.
    for (size_t i = 0; i < kPrivateDevmodeSize; ++i) {
      // Gives values from 1 to 251: i = 35 gives 245 + 1 = 246, and i = 36 wraps to 252 % 251 + 1
      // = 2.
      older_->ab[i] = static_cast<BYTE>(((i * 7) % 251) + 1);
    }
    std::memset(out_->ab, 0, kPrivateDevmodeSize);
  }
  // Overwrites the fill pattern in the version field, which decides what the merge takes. The size
  // and signature of the older record keep the pattern.
  void SetOlderVersion(DWORD version) { older_->SetDword(kPdmVersion, version); }

  std::unique_ptr<PrivateDevmode> older_;
  std::unique_ptr<PrivateDevmode> out_;
  DEVMODEW pub_ = Public();
};

TEST_F(DevmodeMergeTest, KeepResetTableOfTheCurrentVersion) {
  SetOlderVersion(kPrivateDevmodeVersion);
  VMergePrivateDevmode(out_.get(), &pub_, older_.get(), nullptr);

  const std::vector<Stretch> table = KeepResetTable();
  size_t next = 0;
  // A gap or an overlap in the table ends the test here, before a wrong offset can produce
  // misleading differences below.
  for (const Stretch& s : table) {
    ASSERT_EQ(s.offset, next) << "the table covers the record";
    next = s.offset + s.bytes;
  }
  ASSERT_EQ(next, kPrivateDevmodeSize);

  for (const Stretch& s : table) {
    SCOPED_TRACE(testing::Message() << "offset " << s.offset);
    const BYTE* got = out_->ab + s.offset;
    const BYTE* old = older_->ab + s.offset;
    switch (s.rule) {
      case Rule::Header:
        // The size field holds the stored size of 5,096, not the 13,984 bytes that the expanded
        // record takes up.
        EXPECT_EQ(out_->Dword(kPdmSize), 5096u);
        EXPECT_EQ(out_->Dword(kPdmSignature), kPrivateDevmodeSignature);
        EXPECT_EQ(out_->Dword(kPdmVersion), kPrivateDevmodeVersion);
        break;
      case Rule::Copy:
        EXPECT_EQ(std::memcmp(got, old, s.bytes), 0);
        break;
      case Rule::Zero:
        // The output began as zeros, so this holds for bytes the merge clears as well as for bytes
        // it does not write.
        EXPECT_EQ(std::vector<BYTE>(got, got + s.bytes), std::vector<BYTE>(s.bytes, 0));
        break;
      case Rule::Public:
        break;  // below
      case Rule::Text: {
        // For 512 bytes with a bound of 256 this is 2 * (256 - 1) = 510, which leaves one zero
        // unit. The older texts have no terminator, so the copy must run right up to its bound.
        const size_t kept = 2 * (std::min(s.bound, s.bytes / 2) - 1);
        EXPECT_EQ(std::memcmp(got, old, kept), 0);
        EXPECT_EQ(std::vector<BYTE>(got + kept, got + s.bytes),
                  std::vector<BYTE>(s.bytes - kept, 0));
        break;
      }
      case Rule::Ansi:
        EXPECT_EQ(std::memcmp(got, old, 14), 0);
        EXPECT_EQ(got[14], 0);
        break;
    }
  }
  EXPECT_EQ(out_->Word(kPdmCopies), 0x0203);
  EXPECT_EQ(out_->Word(kPdmCollate), 0x0405);
  EXPECT_EQ(out_->Word(kPdmTTOption), 0x0607);
  EXPECT_EQ(out_->Word(kPdmColor), 0x0809);
  EXPECT_EQ(out_->Dword(kPdmICMMethod), 0x0A0B0C0Du);
  EXPECT_EQ(out_->Dword(kPdmICMIntent), 0x01020304u);
  EXPECT_EQ(std::memcmp(out_->Bytes(kPdmFormName), pub_.dmFormName, 32), 0);
}

// A record of another version is usable but only the fields that the
// merges take whatever the version come from it; its header group stays 0.
TEST_F(DevmodeMergeTest, AnotherVersionTakesTheDefaults) {
  // One version above and one below the current 0x10019: a newer record is treated like an older
  // one.
  for (DWORD version : {DWORD{0x1001A}, DWORD{0x10018}}) {
    SCOPED_TRACE(version);
    SetOlderVersion(version);
    // Clears what the previous pass merged; the header group is expected to be 0 because the merge
    // does not fill it.
    std::memset(out_->ab, 0, kPrivateDevmodeSize);
    VMergePrivateDevmode(out_.get(), &pub_, older_.get(), nullptr);

    auto expected = std::make_unique<PrivateDevmode>();
    std::memset(expected->ab, 0, kPrivateDevmodeSize);
    OEMDMPARAM param{};
    param.pPublicDMIn = &pub_;
    // The expected record starts from the same defaults routine and is then adjusted to what the
    // merge does differently.
    ASSERT_TRUE(BSetPrivateDevmodeDefaults(&param, expected.get(), nullptr));
    const struct {
      size_t offset, bytes;
    } headerGroup[] = {{12, 36},  {116, 12},   {7204, 164}, {7464, 24},
                       {7644, 4}, {7652, 526}, {9212, 8},   {13460, 524}};
    // Must follow the defaults, which would otherwise leave their own values in these ranges.
    for (const auto& h : headerGroup) std::memset(expected->ab + h.offset, 0, h.bytes);
    expected->SetWord(kPdmCopies, 0x0203);
    expected->SetWord(kPdmCollate, 0x0405);
    expected->SetWord(kPdmTTOption, 0x0607);
    expected->SetWord(kPdmColor, 0x0809);
    expected->SetDword(kPdmICMMethod, 0x0A0B0C0D);
    expected->SetDword(kPdmICMIntent, 0x01020304);
    std::memcpy(expected->Bytes(kPdmFormName), pub_.dmFormName, 32);
    // These two copies are the fields taken from the older record whatever its version; they
    // replace the defaults derived from the public DEVMODE.
    std::memcpy(expected->ab + 108, older_->ab + 108, 6);  // paper size, length, width
    std::memcpy(expected->ab + 50, older_->ab + 50, 2);    // duplex word
    // Stops at the first difference, so that one shifted field does not report thousands of
    // failures.
    for (size_t i = 0; i < kPrivateDevmodeSize; ++i) {
      if (out_->ab[i] != expected->ab[i]) {
        ADD_FAILURE() << "first difference at offset " << i;
        break;
      }
    }
  }
}

TEST_F(DevmodeMergeTest, NoOlderRecordChangesNothingButTheHeader) {
  VMergePrivateDevmode(out_.get(), &pub_, nullptr, nullptr);
  EXPECT_EQ(out_->Dword(kPdmVersion), kPrivateDevmodeVersion);
  // The public DEVMODE is passed and holds non-zero values, so this also shows that its fields are
  // not refreshed without an older record.
  for (size_t i = 12; i < kPrivateDevmodeSize; ++i) ASSERT_EQ(out_->ab[i], 0) << i;
  VMergePrivateDevmode(nullptr, &pub_, older_.get(), nullptr);  // no output: nothing to do
}

// Without a public DEVMODE the refreshed fields are 0.
TEST_F(DevmodeMergeTest, NoPublicDevmodeRefreshesZeros) {
  SetOlderVersion(kPrivateDevmodeVersion);
  VMergePrivateDevmode(out_.get(), nullptr, older_.get(), nullptr);
  EXPECT_EQ(out_->Word(kPdmCopies), 0);
  EXPECT_EQ(out_->Dword(kPdmICMIntent), 0u);
  // The paper size still comes from the older record, so a missing public DEVMODE does not stop
  // the rest of the merge.
  EXPECT_EQ(out_->Word(kPdmPaperSize), older_->Word(kPdmPaperSize));
}

}  // namespace
