/*
 * Checks the default values written into a private devmode record, mostly by comparing the whole
 * record with an image built separately from fixed byte offsets, so a stray write fails as surely
 * as a missing one. The fixture supplies a zero-filled record, and the public devmode supplies the
 * values that vary. The region flag depends on a country code, which the tests feed through a fake
 * source, the locale table or no source at all. Tests that change the locale or the allocator
 * touch state outside the fixture and reset it themselves.
 */
#include "core/devmode/privatedevmodedefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/locale/locale_testing.h"
#include "shared/memory/memory_testing.h"

namespace {

// The record image that the defaults must give, built byte by byte.
class Image {
 public:
  Image() : bytes_(kPrivateDevmodeSize, 0) {}
  // Writes the low byte first whatever the host order: 5096 (0x13E8) becomes E8 13 00 00.
  void Dword(size_t offset, DWORD v) {
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<BYTE>(v >> (8 * i));
  }
  void Word(size_t offset, WORD v) {
    bytes_[offset] = static_cast<BYTE>(v);
    bytes_[offset + 1] = static_cast<BYTE>(v >> 8);
  }
  // Writes no terminator; the zero-filled image supplies it. " [none]" at 248 fills bytes 248 to
  // 261, and the zero word at 262 ends it.
  void Ascii16(size_t offset, const char* text) {
    for (size_t i = 0; text[i] != 0; ++i) Word(offset + 2 * i, static_cast<BYTE>(text[i]));
  }
  void Raw(size_t offset, std::vector<BYTE> raw) {
    std::memcpy(bytes_.data() + offset, raw.data(), raw.size());
  }
  const std::vector<BYTE>& bytes() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

// Fields not set here stay zero. Landscape is 2 and horizontal duplex is 3, which is where the 2
// and 3 passed to ExpectedDefaults come from.
DEVMODEW Public(SHORT color, SHORT source) {
  DEVMODEW pub{};
  pub.dmOrientation = DMORIENT_LANDSCAPE;
  pub.dmDuplex = DMDUP_HORIZONTAL;
  pub.dmPaperSize = 9;
  pub.dmPaperLength = 2970;
  pub.dmPaperWidth = 2100;
  pub.dmColor = color;
  pub.dmDefaultSource = source;
  pub.dmMediaType = 0x101;
  return pub;
}

// The parameters are the values that follow from the public devmode or the country; everything
// else is the same for any input. Offsets not written here must be zero in the record too.
Image ExpectedDefaults(DWORD source, DWORD media, DWORD grey, DWORD region, WORD orientation,
                       WORD duplex, WORD paper, WORD length, WORD width) {
  Image x;
  x.Dword(0, 5096);
  // Read as a little-endian DWORD these four bytes are 0x51564544, the signature of an expanded
  // record.
  x.Raw(4, {'D', 'E', 'V', 'Q'});
  x.Dword(8, 0x10019);
  x.Dword(24, 1);
  x.Word(48, orientation);
  x.Word(50, duplex);
  x.Word(52, 100);
  x.Word(108, paper);
  x.Word(110, length);
  x.Word(112, width);
  for (size_t o : {116, 120, 124}) x.Dword(o, 0xFFFFFFFF);
  x.Dword(128, 1);
  x.Dword(132, 6);
  x.Dword(184, grey);
  x.Dword(196, 1);
  x.Dword(200, 1);
  x.Dword(208, 1);
  x.Dword(240, 0xFFFFFFFE);
  x.Ascii16(248, " [none]");
  x.Ascii16(760, " [none]");
  x.Dword(1784, 52);
  x.Dword(1788, 80);
  x.Dword(1796, 1);
  x.Dword(1804, 0xC0C0C0);
  x.Dword(1812, 0xC0C0C0);
  // The paper size appears twice: as a 16-bit word at 108 and here widened with its sign, so 9
  // stays 9 but 0xFFFF would become 0xFFFFFFFF.
  x.Dword(1832, static_cast<DWORD>(static_cast<SHORT>(paper)));
  x.Dword(1836, 1);
  x.Dword(1840, 100);
  x.Raw(1856, {0x00, 0x00, 0x80, 0x3F});  // 1.0f
  x.Dword(1892, 1);
  x.Dword(1916, 1);
  x.Dword(3060, 1);
  x.Dword(3072, 1);
  // Nine places hold the same pair, the paper source and, four bytes later, the media type.
  for (size_t o : {3088, 3100, 3124, 3132, 4740, 7588, 7596, 7604, 7612}) {
    x.Dword(o, source);
    x.Dword(o + 4, media);
  }
  x.Dword(3112, 0xFFFFFFFF);
  x.Dword(3156, 2100);
  x.Dword(3160, 2100);
  x.Dword(4720, region);
  x.Dword(6172, 100);
  x.Dword(6176, 1);
  x.Dword(7464, 2);
  x.Dword(7468, 0xFFFFFFFF);
  // The end is inclusive: 25 DWORDs, the last at 7584, right before the source and media pair at
  // 7588.
  for (size_t o = 7488; o <= 7584; o += 4) x.Dword(o, 1);
  x.Raw(9732, {'I', 'P', 'A', 'C', 'D', 'R', 'W', 'D', 'S', 'G', 'A', 'T', 'C', 'A', 'P', 'I'});
  x.Raw(9748, {0x1B, 0x3B, 0xAB, 0x46, 0x87, 0x34, 0xE8, 0x45, 0x81, 0xD4, 0xDF, 0x38, 0x13, 0x51,
               0x3B, 0x4B});
  x.Raw(9780, {0x00, 0x69, 0x9A, 0xDD, 0x85, 0x26, 0xF8, 0x45, 0x89, 0x25, 0xEA, 0x39, 0xAA, 0x10,
               0x78, 0xC8});
  x.Raw(9796, {'P', 'P', 'B', 'H', 'A', 'E', 'R', 'P'});
  return x;
}

// Answers the country code the way the locale query does.
class FakeCountry : public UserCountrySource {
 public:
  explicit FakeCountry(std::u16string text) : text_(std::move(text)) {}
  int lengthAnswer = -1;  // -1: the text's length with its terminator
  bool failRead = false;
  mutable int calls = 0;

  // Follows the two-step query: zero units asks for the length, terminator included, and a second
  // call copies the text. "44" needs 3 units; a smaller buffer or failRead gives 0 and leaves the
  // buffer untouched. Both kinds of call are counted, so a test can tell how far the caller got.
  int GetUserCountry(WCHAR* buffer, int units) const override {
    ++calls;
    const int needed = static_cast<int>(text_.size()) + 1;
    if (units == 0) return lengthAnswer >= 0 ? lengthAnswer : needed;
    if (failRead || units < needed) return 0;
    std::memcpy(buffer, text_.c_str(), needed * sizeof(WCHAR));
    return needed;
  }

 private:
  std::u16string text_;
};

class DefaultsTest : public ::testing::Test {
 protected:
  // Some tests call this again inside a loop to start each case from a new zeroed record.
  void SetUp() override {
    record_ = std::make_unique<PrivateDevmode>();
    std::memset(record_.get(), 0, sizeof(PrivateDevmode));
  }
  std::vector<BYTE> Bytes() const { return {record_->ab, record_->ab + kPrivateDevmodeSize}; }

  // Leaving out the country passes an explicit null source, which gives region flag 0. That
  // differs from calling BSetPrivateDevmodeDefaults with two arguments, which consults the user
  // locale.
  BOOL Defaults(DEVMODEW* pub, const UserCountrySource* country = nullptr) {
    OEMDMPARAM param{};
    param.cbSize = sizeof param;
    param.pPublicDMIn = pub;
    return BSetPrivateDevmodeDefaults(&param, record_.get(), country);
  }

  std::unique_ptr<PrivateDevmode> record_;
};

TEST_F(DefaultsTest, ZeroFilledRecordGetsEveryDefaultAndNothingElse) {
  DEVMODEW pub = Public(DMCOLOR_COLOR, 7);
  const FakeCountry country(u"44");
  ASSERT_TRUE(Defaults(&pub, &country));
  const Image expected = ExpectedDefaults(7, 0x101, 0, 1, 2, 3, 9, 2970, 2100);
  const std::vector<BYTE> actual = Bytes();
  // Comparing byte by byte names the first offset that differs, which a whole-vector comparison
  // would not make as easy to find.
  for (size_t i = 0; i < kPrivateDevmodeSize; ++i) {
    ASSERT_EQ(actual[i], expected.bytes()[i]) << "offset " << i;
  }
}

// The source is a signed 16-bit field, so -1 must arrive as 0xFFFFFFFF; zero extension would give
// 0x0000FFFF.
TEST_F(DefaultsTest, NegativeSourceIsSignExtendedIntoEverySourceField) {
  DEVMODEW pub = Public(DMCOLOR_COLOR, -1);
  ASSERT_TRUE(Defaults(&pub));
  EXPECT_EQ(Bytes(), ExpectedDefaults(0xFFFFFFFF, 0x101, 0, 0, 2, 3, 9, 2970, 2100).bytes());
}

// The last case, 0, is neither colour constant and still counts as grey.
TEST_F(DefaultsTest, GreyOutputUnlessThePublicColourIsColour) {
  const std::pair<SHORT, DWORD> cases[] = {{DMCOLOR_COLOR, 0}, {DMCOLOR_MONOCHROME, 1}, {0, 1}};
  for (const auto& [color, grey] : cases) {
    SetUp();
    DEVMODEW pub = Public(color, 1);
    ASSERT_TRUE(Defaults(&pub));
    EXPECT_EQ(record_->Dword(kPdmGreyOutput), grey) << color;
  }
}

// The fixed defaults are still written; grey output is 1 because nothing asks for colour.
TEST_F(DefaultsTest, WithoutPublicDevmodeItsFieldsAreZero) {
  ASSERT_TRUE(Defaults(nullptr));
  EXPECT_EQ(Bytes(), ExpectedDefaults(0, 0, 1, 0, 0, 0, 0, 0, 0).bytes());
}

TEST_F(DefaultsTest, MissingParameterBlockOrRecordIsInvalidData) {
  OEMDMPARAM param{};
  // Clearing the last error first keeps a code left by an earlier call from satisfying the check.
  SetLastError(0);
  EXPECT_FALSE(BSetPrivateDevmodeDefaults(nullptr, record_.get(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  SetLastError(0);
  EXPECT_FALSE(BSetPrivateDevmodeDefaults(&param, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(Bytes(), std::vector<BYTE>(kPrivateDevmodeSize, 0));
}

// Among these codes the flag is 0 for 0 to 2, for those in 50 to 59 and 500 to 599, and for text
// that is not wholly a number; the others give 1. " 7" shows that a leading space is accepted.
// 4294967297 is 2^32 + 1: wrapped to 32 bits it would be 1 and give flag 0, so the expected 1
// rules out wrapping.
TEST_F(DefaultsTest, RegionFlagFromTheCountryCode) {
  struct Case {
    const char16_t* code;
    DWORD flag;
  } cases[] = {
      {u"0", 0},   {u"1", 0},   {u"2", 0},   {u"3", 1},          {u"44", 1},  {u"49", 1},
      {u"50", 0},  {u"52", 0},  {u"59", 0},  {u"60", 1},         {u"81", 1},  {u"499", 1},
      {u"500", 0}, {u"599", 0}, {u"600", 1}, {u"-1", 1},         {u"+55", 0}, {u" 7", 1},
      {u"abc", 0}, {u"1x", 0},  {u"", 0},    {u"4294967297", 1},
  };
  DEVMODEW pub = Public(DMCOLOR_COLOR, 1);
  for (const Case& c : cases) {
    const FakeCountry country(c.code);
    // 99 is neither answer, so the check passes only if the call really writes the flag.
    record_->SetDword(kPdmRegionFlag, 99);
    VSetPaperSourceDevmodeDefaults(record_.get(), &pub, &country);
    EXPECT_EQ(record_->Dword(kPdmRegionFlag), c.flag)
        << std::string(c.code, c.code + std::char_traits<char16_t>::length(c.code));
  }
}

TEST_F(DefaultsTest, UnreadableCountryCodeGivesRegionFlagZero) {
  DEVMODEW pub = Public(DMCOLOR_COLOR, 1);

  FakeCountry noLength(u"44");
  noLength.lengthAnswer = 0;
  VSetPaperSourceDevmodeDefaults(record_.get(), &pub, &noLength);
  EXPECT_EQ(record_->Dword(kPdmRegionFlag), 0u);
  // One call means that a zero length ends the query before any read is tried.
  EXPECT_EQ(noLength.calls, 1);

  // A failed read counts as country 1, which is flag 0 as well.
  FakeCountry noRead(u"44");
  noRead.failRead = true;
  record_->SetDword(kPdmRegionFlag, 99);
  VSetPaperSourceDevmodeDefaults(record_.get(), &pub, &noRead);
  EXPECT_EQ(record_->Dword(kPdmRegionFlag), 0u);
  // Here the length query succeeds and the second call, the read, fails.
  EXPECT_EQ(noRead.calls, 2);

  record_->SetDword(kPdmRegionFlag, 99);
  VSetPaperSourceDevmodeDefaults(record_.get(), &pub, nullptr);
  EXPECT_EQ(record_->Dword(kPdmRegionFlag), 0u);
}

// Without a source of their own the defaults read the user locale's
// country code.
TEST_F(DefaultsTest, RegionFlagFollowsTheUserLocale) {
  struct Case {
    LCID locale;
    const char16_t* country;  // NULL: as the locale table has it
    DWORD flag;
  } cases[] = {
      {0x0409, nullptr, 0},  // 1
      {0x0809, nullptr, 1},  // 44
      {0x0411, nullptr, 1},  // 81
      {0x0C0C, nullptr, 0},  // 2
      {0x0416, u"55", 0},    {0x0419, u"7", 1},
      {0x0401, nullptr, 0},  // an unknown locale: the length query fails
  };
  DEVMODEW pub = Public(DMCOLOR_COLOR, 1);
  for (const Case& c : cases) {
    // The locale table is shared, so each case starts from a reset one, then adds its own country
    // if it has one, and only then selects the locale. The reset after the loop keeps the last
    // locale from reaching other tests.
    locale_testing::Reset();
    if (c.country != nullptr) locale_testing::SetLocaleData(c.locale, {c.country, u"dd.MM.yyyy"});
    locale_testing::SetUserLocale(c.locale);
    SetUp();
    record_->SetDword(kPdmRegionFlag, 99);
    OEMDMPARAM param{};
    param.cbSize = sizeof param;
    param.pPublicDMIn = &pub;
    // Both this call and the direct one below omit the country argument, so each entry point is
    // checked for falling back to the locale.
    ASSERT_TRUE(BSetPrivateDevmodeDefaults(&param, record_.get()));
    EXPECT_EQ(record_->Dword(kPdmRegionFlag), c.flag) << std::hex << c.locale;
    record_->SetDword(kPdmRegionFlag, 99);
    VSetPaperSourceDevmodeDefaults(record_.get(), &pub);
    EXPECT_EQ(record_->Dword(kPdmRegionFlag), c.flag) << std::hex << c.locale;
  }
  locale_testing::Reset();
}

void* FailingAllocate(DWORD, DWORD, DWORD, DWORD, DWORD*) { return nullptr; }

TEST_F(DefaultsTest, RegionFlagIsZeroWhenItsBufferCannotBeHad) {
  DEVMODEW pub = Public(DMCOLOR_COLOR, 1);
  FakeCountry country(u"44");
  memory_testing::ResetForTesting({FailingAllocate, PlainFree});
  VSetPaperSourceDevmodeDefaults(record_.get(), &pub, &country);
  memory_testing::ResetForTesting();
  EXPECT_EQ(record_->Dword(kPdmRegionFlag), 0u);
  // Only the length query took place: the buffer is requested between the two calls, and without
  // it the read is not attempted.
  EXPECT_EQ(country.calls, 1);
}

}  // namespace
