/*
 * Checks that private records of five earlier layouts are converted to the current one. BuildOld
 * makes an old record from a table of field offsets, Defaults makes the new record that the
 * conversion starts from, and Expected applies the same table to a copy of those defaults. The
 * converter's result must equal Expected byte for byte, so a field copied to a wrong place and a
 * default overwritten by mistake both show. The factory picks a converter from the first 12 bytes
 * of the old record; the conversion itself checks the record again.
 */
#include "shared/convertoemdevmode/privatedevmodeconverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/devmode/privatedevmodedefaults.h"
#include "core/devmode/privatedevmodepacker.h"

namespace {

// Index relies on these being consecutive, as it uses the distance from the first as a column
// number.
constexpr DWORD kVersions[] = {0x10014, 0x10015, 0x10016, 0x10017, 0x10018};
// Marks a field that a layout did not have; such a row is skipped and the default stays.
constexpr size_t kNone = SIZE_MAX;

// Where each field of the current layout lay in the earlier ones, written
// out here apart from the converter's own table.  Width is bytes for
// blocks, DWORDs and WORDs, units for texts, bytes for the ANSI text.
enum class Kind { Block, Dword, Word, Text, Ansi };
// `to` is the offset in the current layout, and `from` has one offset for each earlier version.
struct Row {
  size_t to;
  Kind kind;
  size_t width;
  size_t from[5];  // versions 0x10014 to 0x10018
};

// The rows are not sorted by offset, and some overlap: the WORD at 50 lies inside the block at 48.
// The path at 7644 is one unit shorter in 0x10014, so the text after it starts at 7644 + 520 =
// 8164 there, and at 7644 + 522 = 8166 in 0x10015.
const Row kRows[] = {
    {48, Kind::Block, 68, {48, 48, 48, 48, 48}},
    {128, Kind::Block, 112, {128, 128, 128, 128, 128}},
    {248, Kind::Block, 1616, {240, 240, 240, 244, 244}},
    {1868, Kind::Block, 60, {1856, 1856, 1856, 1864, 1864}},
    {7488, Kind::Block, 100, {7476, 7476, 7476, 7484, 7484}},
    {1928, Kind::Block, 1160, {1916, 1916, 1916, 1924, 1924}},
    {4732, Kind::Block, 880, {4720, 4720, 4720, 4728, 4728}},
    {7368, Kind::Block, 96, {7356, 7356, 7356, 7364, 7364}},
    {5612, Kind::Block, 568, {5600, 5600, 5600, 5608, 5608}},
    {9732, Kind::Block, 64, {9716, 9720, 9720, 9728, 9728}},
    {9796, Kind::Block, 16, {9780, 9784, 9784, 9792, 9792}},
    {9812, Kind::Block, 36, {9796, 9800, 9800, 9808, 9808}},
    {9848, Kind::Block, 3480, {9832, 9836, 9836, 9844, 9844}},
    {13448, Kind::Block, 12, {13312, 13316, 13316, 13324, 13324}},
    {9204, Kind::Dword, 4, {9188, 9192, 9192, 9200, 9200}},
    {7648, Kind::Dword, 4, {7636, 7636, 7636, 7644, 7644}},
    {9210, Kind::Word, 2, {9194, 9198, 9198, 9206, 9206}},
    {3088, Kind::Block, 1644, {3076, 3076, 3076, 3084, 3084}},
    {7588, Kind::Block, 48, {7576, 7576, 7576, 7584, 7584}},
    {50, Kind::Word, 2, {50, 50, 50, 50, 50}},
    {9220, Kind::Text, 256, {9204, 9208, 9208, 9216, 9216}},
    {6180, Kind::Block, 512, {6168, 6168, 6168, 6176, 6176}},
    {8178, Kind::Text, 256, {8164, 8166, 8166, 8174, 8174}},
    {8690, Kind::Text, 256, {8676, 8678, 8678, 8686, 8686}},
    {12, Kind::Dword, 4, {12, 12, 12, 12, 12}},
    {16, Kind::Dword, 4, {16, 16, 16, 16, 16}},
    {24, Kind::Dword, 4, {24, 24, 24, 24, 24}},
    {28, Kind::Dword, 4, {28, 28, 28, 28, 28}},
    {32, Kind::Dword, 4, {32, 32, 32, 32, 32}},
    {36, Kind::Dword, 4, {36, 36, 36, 36, 36}},
    {40, Kind::Dword, 4, {40, 40, 40, 40, 40}},
    {44, Kind::Dword, 4, {44, 44, 44, 44, 44}},
    {7464, Kind::Dword, 4, {7452, 7452, 7452, 7460, 7460}},
    {7204, Kind::Text, 82, {7192, 7192, 7192, 7200, 7200}},
    {7468, Kind::Dword, 4, {7456, 7456, 7456, 7464, 7464}},
    {7472, Kind::Ansi, 15, {7460, 7460, 7460, 7468, 7468}},
    {7656, Kind::Text, 261, {7644, 7644, 7644, 7652, 7652}},  // 260 units in 0x10014
    {7644, Kind::Dword, 4, {7632, 7632, 7632, 7640, 7640}},
    {116, Kind::Dword, 4, {116, 116, 116, 116, 116}},
    {120, Kind::Dword, 4, {120, 120, 120, 120, 120}},
    {124, Kind::Dword, 4, {124, 124, 124, 124, 124}},
    {7652, Kind::Dword, 4, {7640, 7640, 7640, 7648, 7648}},
    {13460, Kind::Dword, 4, {13324, 13328, 13328, 13336, 13336}},
    {13464, Kind::Text, 256, {13328, 13332, 13332, 13340, 13340}},
    {9212, Kind::Dword, 4, {9196, 9200, 9200, 9208, 9208}},
    {9216, Kind::Dword, 4, {9200, 9204, 9204, 9212, 9212}},
    {13976, Kind::Dword, 4, {kNone, 13844, 13844, 13852, 13852}},
    {13980, Kind::Dword, 4, {kNone, kNone, 13844, 13852, 13852}},
};

// Gives 0 for 0x10014 up to 4 for 0x10018; other versions would index outside `from`.
size_t Index(DWORD version) { return version - 0x10014; }

// The current offset 7656 identifies the path, the one text whose length differs between layouts.
size_t TextUnits(const Row& r, DWORD version) {
  return r.to == 7656 && version == 0x10014 ? 260 : r.width;
}

// Texts are measured in UTF-16 units of two bytes: the 261 units of the path are 522 bytes.
size_t OldBytes(const Row& r, DWORD version) {
  return r.kind == Kind::Text ? 2 * TextUnits(r, version) : r.width;
}

// The extent of a layout: the end of its last field.
size_t OldSize(DWORD version) {
  // Takes the largest end because the last row is not in all layouts. For 0x10014 the text at
  // 13328 ends it at 13328 + 512 = 13840; for 0x10015 the DWORD at 13844 ends it at 13848.
  size_t end = 0;
  for (const Row& r : kRows) {
    const size_t from = r.from[Index(version)];
    if (from != kNone) end = std::max(end, from + OldBytes(r, version));
  }
  return end;
}

void PutText(BYTE* at, const std::u16string& text) {
  // The terminator is copied too. The rest of the field keeps the background, so a conversion that
  // copies beyond the terminator is noticed.
  std::memcpy(at, text.c_str(), 2 * (text.size() + 1));
}

// An old record of `version`, built field by field: a varied background,
// the header, and a distinct value or text in every field that moves.
std::vector<BYTE> BuildOld(DWORD version) {
  std::vector<BYTE> old(OldSize(version));
  // As 13 is odd, 256 neighbouring bytes all differ (7, 20, 33 and so on), so a block read from a
  // slightly wrong offset does not match.
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<BYTE>((i * 13 + 7) & 0xFF);
  // The size field holds 5096 in all five versions, although the layouts are longer, 13840 bytes
  // for 0x10014. The converter checks this field, the signature and the version.
  StoreRecordDword(old.data(), 0, 5096);
  StoreRecordDword(old.data(), 4, 0x51564544);
  StoreRecordDword(old.data(), 8, version);
  StoreRecordDword(old.data(), 20, 4);  // the PDL type is not taken over
  for (const Row& r : kRows) {
    const size_t from = r.from[Index(version)];
    if (from == kNone) continue;
    switch (r.kind) {
      case Kind::Dword:
        // The value names its destination: 9204 is 0x23F4, so that field holds 0xA00023F4. Where
        // the last two rows share a source, the later row's value remains, and Expected reads it
        // for both.
        StoreRecordDword(old.data(), from, 0xA0000000u + static_cast<DWORD>(r.to));
        break;
      case Kind::Word:
        // The low byte comes from the destination offset and the high byte is fixed: 9210 is
        // 0x23FA, which gives 0x50FA.
        old[from] = static_cast<BYTE>(r.to);
        old[from + 1] = 0x50;
        break;
      case Kind::Text: {
        // The text names its destination as well, such as T8690 for the field at 8690.
        const std::string digits = std::to_string(r.to);
        PutText(old.data() + from, u"T" + std::u16string(digits.begin(), digits.end()));
        break;
      }
      case Kind::Ansi:
        // Eight characters and the terminator.
        std::memcpy(old.data() + from, "prog.exe", 9);
        break;
      case Kind::Block:
        // Writing here could overwrite a smaller field that lies inside the block.
        break;  // the background
    }
  }
  return old;
}

std::unique_ptr<PrivateDevmode> Defaults(DEVMODEW* pub) {
  auto r = std::make_unique<PrivateDevmode>();
  // Zeroed first, so that bytes the defaults do not set are the same in each run and can be
  // compared.
  std::memset(r.get(), 0, sizeof(PrivateDevmode));
  OEMDMPARAM param{};
  param.pPublicDMIn = pub;
  EXPECT_TRUE(BSetPrivateDevmodeDefaults(&param, r.get(), nullptr));
  return r;
}

// What the conversion must give: the defaults with every row copied over.
std::vector<BYTE> Expected(const std::vector<BYTE>& old, DWORD version,
                           const PrivateDevmode& defaults) {
  std::vector<BYTE> x(defaults.ab, defaults.ab + kPrivateDevmodeSize);
  for (const Row& r : kRows) {
    const size_t from = r.from[Index(version)];
    if (from == kNone) continue;
    if (r.kind == Kind::Text || r.kind == Kind::Ansi) {
      const size_t unit = r.kind == Kind::Text ? 2 : 1;
      // Leaves one unit for the terminator and uses the shorter of the two field lengths: the
      // 0x10014 path may give min(260, 261) - 1 = 259 units.
      const size_t limit =
          (r.kind == Kind::Text ? std::min(TextUnits(r, version), r.width) : r.width) - 1;
      size_t n = 0;
      for (; n < limit; ++n) {
        // A UTF-16 unit ends the text only if both of its bytes are zero; an ANSI character has
        // just the one.
        if (old[from + unit * n] == 0 && (unit == 1 || old[from + unit * n + 1] == 0)) break;
      }
      std::memcpy(x.data() + r.to, old.data() + from, unit * n);
      // Writes a single terminator and leaves the rest of the field as the defaults had it.
      std::memset(x.data() + r.to + unit * n, 0, unit);
    } else {
      std::memcpy(x.data() + r.to, old.data() + from, r.width);
    }
  }
  return x;
}

// Holds the first `size` bytes of `v` in a heap block of exactly that length, so that a memory
// checker can report a read beyond the end. `size` must not exceed the length of `v`, or the copy
// itself would read too far.
struct Exact {
  explicit Exact(const std::vector<BYTE>& v, size_t size) : bytes(new BYTE[size]), n(size) {
    std::memcpy(bytes.get(), v.data(), size);
  }
  std::unique_ptr<BYTE[]> bytes;
  size_t n;
};

class ConverterTest : public ::testing::TestWithParam<DWORD> {
 protected:
  // Zeroed public part; the same one goes to Defaults and to Convert.
  DEVMODEW pub_{};
};

TEST_P(ConverterTest, EveryFieldLandsAtItsNewOffsetAndTheRestKeepsTheDefaults) {
  const DWORD version = GetParam();
  const std::vector<BYTE> old = BuildOld(version);
  // The extent worked out from the table here must agree with the one the production code reports.
  EXPECT_EQ(old.size(), PrivateDevmodeExtent(version));
  // Exactly the layout's size on the heap: a read past it is caught.
  Exact area(old, old.size());

  std::unique_ptr<CPrivateDevmodeConverter> converter(
      CreatePrivateDevmodeConverter(area.bytes.get(), area.n));
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(converter->GetSourceVersion(), version);
  std::unique_ptr<PrivateDevmode> record = Defaults(&pub_);
  // Has to be built before Convert, which writes into `record` and so replaces the defaults that
  // Expected starts from.
  const std::vector<BYTE> expected = Expected(old, version, *record);
  ASSERT_TRUE(converter->Convert(area.bytes.get(), area.n, &pub_, record.get()));

  for (size_t i = 0; i < kPrivateDevmodeSize; ++i) {
    // Stops at the first difference, since one shifted field would otherwise report a failure for
    // each of its bytes.
    ASSERT_EQ(record->ab[i], expected[i])
        << std::hex << "version 0x" << version << std::dec << ", first difference at offset " << i;
  }
  // The header is not taken over: the result keeps the current version, and its PDL type is the
  // default 0, not the 4 stored in the old record. The checks that follow cover fields without a
  // row, which keep their defaults.
  EXPECT_EQ(record->Dword(kPdmVersion), 0x10019u);
  EXPECT_EQ(record->Dword(kPdmPDLType), 0u);
  EXPECT_EQ(record->Long(kPdmTonalisOverride), -2);
  EXPECT_EQ(record->Dword(kPdmWatermarkUserName), 0u);
  EXPECT_EQ(record->Text(PdmEntryTable::Text(29))[0], 0);
  EXPECT_EQ(record->Dword(PdmEntryTable::Value(29, 0)), 0u);
  EXPECT_EQ(std::u16string(record->Text(kPdmUserDomain)), u"T8690");
  EXPECT_EQ(std::string(record->AnsiText(kPdmAppName)), "prog.exe");
}

TEST_P(ConverterTest, LayoutOneByteShortIsRefusedWithoutReadingPastIt) {
  const DWORD version = GetParam();
  const std::vector<BYTE> old = BuildOld(version);
  // Cuts the last byte of the last field, which leaves 13839 bytes for 0x10014. The header is
  // intact, so the factory still makes a converter, and the refusal has to come from Convert.
  Exact area(old, old.size() - 1);
  std::unique_ptr<CPrivateDevmodeConverter> converter(
      CreatePrivateDevmodeConverter(area.bytes.get(), area.n));
  ASSERT_NE(converter, nullptr);
  std::unique_ptr<PrivateDevmode> record = Defaults(&pub_);
  EXPECT_FALSE(converter->Convert(area.bytes.get(), area.n, &pub_, record.get()));
}

TEST_P(ConverterTest, StoredPackedTheRecordStillConverts) {
  const DWORD version = GetParam();
  const std::vector<BYTE> old = BuildOld(version);
  CPrivateDevmodePacker packer;
  // The packed form has to fit in 5096 bytes, though the layouts take up to 13856.
  std::vector<BYTE> stored(5096);
  ASSERT_TRUE(packer.PackInto(stored.data(), stored.size(), old.data(), old.size()));
  DWORD size = 0;
  // `expanded` comes from the packer, which therefore stays in scope until the conversion is done.
  const BYTE* expanded = packer.Unpack(stored.data(), stored.size(), nullptr, &size);
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(size, old.size());
  std::unique_ptr<CPrivateDevmodeConverter> converter(
      CreatePrivateDevmodeConverter(expanded, size));
  ASSERT_NE(converter, nullptr);
  std::unique_ptr<PrivateDevmode> record = Defaults(&pub_);
  const std::vector<BYTE> expected = Expected(old, version, *record);
  ASSERT_TRUE(converter->Convert(expanded, size, &pub_, record.get()));
  EXPECT_EQ(std::vector<BYTE>(record->ab, record->ab + kPrivateDevmodeSize), expected);
}

INSTANTIATE_TEST_SUITE_P(EarlierLayouts, ConverterTest, ::testing::ValuesIn(kVersions),
                         [](const auto& info) {
                           char name[16];
                           // Gives names such as v10014; test name suffixes may hold only letters,
                           // digits and underscores.
                           std::snprintf(name, sizeof name, "v%X", info.param);
                           return std::string(name);
                         });

TEST(Converter, LateFieldsComeOnlyFromTheLayoutsThatHadThem) {
  DEVMODEW pub{};
  for (DWORD version : kVersions) {
    std::vector<BYTE> old = BuildOld(version);
    // For 0x10015 this is 13848 - 4 = 13844, the offset of its last DWORD. In 0x10014 the last
    // four bytes belong to a text, so they are left alone below.
    const size_t tail = old.size() - 4;  // the last DWORD of 0x10015 and later
    if (version >= 0x10015) StoreRecordDword(old.data(), tail, 7);
    std::unique_ptr<CPrivateDevmodeConverter> converter(
        CreatePrivateDevmodeConverter(old.data(), old.size()));
    std::unique_ptr<PrivateDevmode> record = Defaults(&pub);
    ASSERT_TRUE(converter->Convert(old.data(), old.size(), &pub, record.get()));
    // The old DWORD feeds this field from 0x10015 on. From 0x10016 on it feeds the hybrid path
    // field as well, so both read 7.
    EXPECT_EQ(record->Dword(kPdmForceOwnPrintProcessor), version >= 0x10015 ? 7u : 0u)
        << std::hex << version;
    EXPECT_EQ(record->Dword(kPdmHybridPath), version >= 0x10016 ? 7u : 0u) << std::hex << version;
  }
}

TEST(Converter, UnterminatedTextsAreCutToTheirField) {
  DEVMODEW pub{};
  // The offsets repeat the table's: in both layouts the path ends exactly where the user name
  // begins, 7644 + 520 = 8164 and 7652 + 522 = 8174. A scan that ran past the path would pick up
  // the letters of the user name.
  struct Case {
    DWORD version;
    size_t pathFrom;
    size_t pathUnits;
    size_t userFrom;
  } cases[] = {{0x10014, 7644, 260, 8164}, {0x10017, 7652, 261, 8174}};
  for (const Case& c : cases) {
    std::vector<BYTE> old = BuildOld(c.version);
    for (size_t i = 0; i < c.pathUnits; ++i) {
      old[c.pathFrom + 2 * i] = 'p';
      old[c.pathFrom + 2 * i + 1] = 0;
    }
    for (size_t i = 0; i < 256; ++i) {
      old[c.userFrom + 2 * i] = 'u';
      old[c.userFrom + 2 * i + 1] = 0;
    }
    Exact area(old, old.size());
    std::unique_ptr<CPrivateDevmodeConverter> converter(
        CreatePrivateDevmodeConverter(area.bytes.get(), area.n));
    std::unique_ptr<PrivateDevmode> record = Defaults(&pub);
    ASSERT_TRUE(converter->Convert(area.bytes.get(), area.n, &pub, record.get()));
    // The last unit gives way to the terminator: 259 letters for 0x10014 and 260 for 0x10017.
    EXPECT_EQ(std::u16string(record->Text(kPdmAppPath)), std::u16string(c.pathUnits - 1, u'p'));
    EXPECT_EQ(std::u16string(record->Text(kPdmUserName)), std::u16string(255, u'u'));
    // The domain follows the user name directly in the new record, at 8178 + 512 = 8690, so a
    // terminator written one unit too far would empty it.
    EXPECT_EQ(std::u16string(record->Text(kPdmUserDomain)), u"T8690");
  }
}

// Twelve bytes of header are enough and eleven are not. The versions just below and just above the
// range, another size field and another signature are each refused.
TEST(Converter, FactoryServesTheEarlierLayoutsOnly) {
  struct Case {
    DWORD signature;
    DWORD sizeField;
    DWORD version;
    size_t bytes;
    bool made;
  } cases[] = {
      {0x51564544, 5096, 0x10014, 12, true},  {0x51564544, 5096, 0x10016, 12, true},
      {0x51564544, 5096, 0x10018, 12, true},  {0x51564544, 5096, 0x10013, 12, false},
      {0x51564544, 5096, 0x10019, 12, false}, {0x51564544, 13984, 0x10016, 12, false},
      {0x51565549, 5096, 0x10016, 12, false}, {0x51564544, 5096, 0x10016, 11, false},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> header(12);
    StoreRecordDword(header.data(), 0, c.sizeField);
    StoreRecordDword(header.data(), 4, c.signature);
    StoreRecordDword(header.data(), 8, c.version);
    Exact area(header, c.bytes);
    std::unique_ptr<CPrivateDevmodeConverter> converter(
        CreatePrivateDevmodeConverter(area.bytes.get(), area.n));
    EXPECT_EQ(converter != nullptr, c.made) << std::hex << c.version << " " << c.bytes;
    if (converter != nullptr) {
      EXPECT_EQ(converter->GetSourceVersion(), c.version);
      EXPECT_EQ(converter->GetVersion(), c.version);
    }
  }
  EXPECT_EQ(CreatePrivateDevmodeConverter(nullptr, 13984), nullptr);

  std::vector<BYTE> header(12);
  StoreRecordDword(header.data(), 0, 5096);
  StoreRecordDword(header.data(), 4, 0x51564544);
  // A dynamic_cast also succeeds for a class derived from its target, so the tests for 0x10014 and
  // 0x10017 rule out the next version's class as well.
  const std::pair<DWORD, bool (*)(CPrivateDevmodeConverter*)> classes[] = {
      {0x10014,
       [](CPrivateDevmodeConverter* p) {
         return dynamic_cast<CPrivateDevmodeConverter10015*>(p) == nullptr &&
                dynamic_cast<CPrivateDevmodeConverter10014*>(p) != nullptr;
       }},
      {0x10017,
       [](CPrivateDevmodeConverter* p) {
         return dynamic_cast<CPrivateDevmodeConverter10018*>(p) == nullptr &&
                dynamic_cast<CPrivateDevmodeConverter10017*>(p) != nullptr;
       }},
      {0x10018,
       [](CPrivateDevmodeConverter* p) {
         return dynamic_cast<CPrivateDevmodeConverter10018*>(p) != nullptr;
       }},
  };
  for (const auto& [version, isClass] : classes) {
    StoreRecordDword(header.data(), 8, version);
    std::unique_ptr<CPrivateDevmodeConverter> converter(
        CreatePrivateDevmodeConverter(header.data(), header.size()));
    ASSERT_NE(converter, nullptr);
    EXPECT_TRUE(isClass(converter.get())) << std::hex << version;
  }
}

TEST(Converter, RefusesRecordsItIsNotFor) {
  DEVMODEW pub{};
  const std::vector<BYTE> v17 = BuildOld(0x10017);
  const std::vector<BYTE> v18 = BuildOld(0x10018);
  std::unique_ptr<PrivateDevmode> record = Defaults(&pub);

  // The layouts of 0x10017 and 0x10018 have the same offsets and length in the table, so the
  // version number alone makes this record unfit.
  CPrivateDevmodeConverter10017 converter(0x10017);
  EXPECT_FALSE(converter.Convert(v18.data(), v18.size(), &pub, record.get()));
  // The source version given here matches the record, yet this class does not accept it.
  CPrivateDevmodeConverter10017 wrongSource(0x10018);
  EXPECT_FALSE(wrongSource.Convert(v18.data(), v18.size(), &pub, record.get()));

  EXPECT_FALSE(converter.Convert(nullptr, v17.size(), &pub, record.get()));
  EXPECT_FALSE(converter.Convert(v17.data(), v17.size(), nullptr, record.get()));
  EXPECT_FALSE(converter.Convert(v17.data(), v17.size(), &pub, nullptr));

  std::vector<BYTE> badSignature = v17;
  // Read as a little-endian DWORD these letters are 0x51565549, the signature that the factory
  // refuses as well.
  std::memcpy(badSignature.data() + 4, "IUVQ", 4);
  EXPECT_FALSE(converter.Convert(badSignature.data(), badSignature.size(), &pub, record.get()));
  std::vector<BYTE> badSize = v17;
  // 13856 is the true length of this layout, but the size field has to be 5096.
  StoreRecordDword(badSize.data(), 0, 13856);
  EXPECT_FALSE(converter.Convert(badSize.data(), badSize.size(), &pub, record.get()));

  // The new record must hold the current defaults first.
  const std::vector<BYTE> before(record->ab, record->ab + kPrivateDevmodeSize);
  auto blank = std::make_unique<PrivateDevmode>();
  std::memset(blank.get(), 0, sizeof(PrivateDevmode));
  EXPECT_FALSE(converter.Convert(v17.data(), v17.size(), &pub, blank.get()));
  EXPECT_EQ(std::vector<BYTE>(record->ab, record->ab + kPrivateDevmodeSize), before);

  // The same converter still accepts a good record after all the refusals, so they leave nothing
  // behind in it.
  EXPECT_TRUE(converter.Convert(v17.data(), v17.size(), &pub, record.get()));
}

}  // namespace
