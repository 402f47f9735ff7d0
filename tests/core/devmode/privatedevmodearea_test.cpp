#include "core/devmode/privatedevmodearea.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/devmode/privatedevmodepacker.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/unidrv/printoem.h"
#include "tests/support/profilerscene.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr DWORD kPacked = 0x51565549;    // 'QVUI'
constexpr DWORD kExpanded = 0x51564544;  // 'QVED'

void PutDword(Bytes& b, size_t offset, DWORD v) { std::memcpy(b.data() + offset, &v, 4); }
void PutText(Bytes& b, size_t offset, const std::u16string& text) {
  std::memcpy(b.data() + offset, text.c_str(), 2 * (text.size() + 1));
}

// The area exactly as large as its bytes, on the heap: a read past its end
// is caught by the address sanitizer.
class Area {
 public:
  explicit Area(const Bytes& bytes)
      : data_(new BYTE[bytes.empty() ? 1 : bytes.size()]), size_(bytes.size()) {
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
  }
  const BYTE* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<BYTE[]> data_;
  size_t size_;
};

// A record header followed by zeros, `size` bytes in all.
Bytes Expanded(DWORD version, size_t size) {
  Bytes r(size < 12 ? 12 : size, 0);
  PutDword(r, 0, 5096);
  PutDword(r, 4, kExpanded);
  PutDword(r, 8, version);
  r.resize(size);
  return r;
}

// The packed form of `content`, built with zlib directly.
Bytes PackedOf(const Bytes& content, DWORD version) {
  Bytes block(5096, 0);
  PutDword(block, 0, 5096);
  PutDword(block, 4, kPacked);
  PutDword(block, 8, version);
  uLongf written = 5084;
  EXPECT_EQ(compress(block.data() + 12, &written, content.data(), content.size()), Z_OK);
  return block;
}

// A current record with recognisable fields, built field by field.
Bytes CurrentRecord(DWORD version = 0x10019) {
  Bytes r = Expanded(version, kPrivateDevmodeSize);
  PutDword(r, 7644, 0x9C000200);       // application flags
  PutDword(r, 36, 3);                  // spool mode
  PutText(r, 8690, u"STORED DOMAIN");  // user domain
  r[7472] = 'w';                       // application name
  return r;
}

// Where the user domain and the application flags lay in the earlier
// layouts, and how long each was.
struct OldLayout {
  DWORD version;
  size_t size;
  size_t domain;
  size_t appFlags;
};
constexpr OldLayout kOldLayouts[] = {
    {0x10014, 13840, 8676, 7632}, {0x10015, 13848, 8678, 7632}, {0x10016, 13848, 8678, 7632},
    {0x10017, 13856, 8686, 7640}, {0x10018, 13856, 8686, 7640},
};

Bytes OldRecord(const OldLayout& layout) {
  Bytes r = Expanded(layout.version, layout.size);
  PutText(r, layout.domain, u"OLD DOMAIN");
  PutDword(r, layout.appFlags, 0x10021);
  return r;
}

class DevmodeAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pub_.dmSize = sizeof pub_;
    pub_.dmOrientation = DMORIENT_LANDSCAPE;
    pub_.dmPaperSize = 9;
    pub_.dmColor = DMCOLOR_COLOR;
    OEMDMPARAM param{};
    param.pPublicDMIn = &pub_;
    std::memset(&defaults_, 0, sizeof defaults_);
    ASSERT_TRUE(BSetPrivateDevmodeDefaults(&param, &defaults_, nullptr));
  }

  PrivateDevmodeReading Read(const Bytes& bytes) {
    Area area(bytes);
    std::memset(&out_, 0xA5, sizeof out_);
    PrivateDevmodeReading reading;
    reading.sourceVersion = 0xDEAD;
    EXPECT_TRUE(BReadPrivateDevmodeArea(area.data(), area.size(), &pub_, nullptr, &out_, &reading));
    return reading;
  }
  bool OutIsDefaults() const {
    return std::memcmp(out_.ab, defaults_.ab, kPrivateDevmodeSize) == 0;
  }

  DEVMODEW pub_{};
  PrivateDevmode defaults_;
  PrivateDevmode out_;
};

// Short, truncated, damaged and foreign areas all give the defaults, and
// none is read past its end.
TEST_F(DevmodeAreaTest, UnusableAreasGiveTheDefaults) {
  const Bytes packed = PackedOf(CurrentRecord(), 0x10019);
  uLongf streamBytes = 5084;
  {
    Bytes scratch(5084);
    const Bytes content = CurrentRecord();
    ASSERT_EQ(compress(scratch.data(), &streamBytes, content.data(), content.size()), Z_OK);
  }
  // The stream's first half, then zeros: it ends without its trailer.
  Bytes truncatedStream = packed;
  std::fill(truncatedStream.begin() + 12 + streamBytes / 2, truncatedStream.end(), 0);
  Bytes damagedStream = packed;
  for (size_t i = 12 + streamBytes / 3; i < 12 + streamBytes / 3 + 8; ++i) damagedStream[i] ^= 0x5A;
  Bytes damagedTrailer = packed;
  damagedTrailer[12 + streamBytes - 1] ^= 0x01;  // Adler-32 no longer matches
  Bytes foreign = packed;
  PutDword(foreign, 4, 0x12345678);
  const Bytes current = CurrentRecord();
  Bytes longer = current;
  longer.resize(kPrivateDevmodeSize + 16);
  const Bytes old16 = OldRecord(kOldLayouts[2]);
  const Bytes old18 = OldRecord(kOldLayouts[4]);

  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty area", {}},
      {"signature cut", Bytes(packed.begin(), packed.begin() + 6)},
      {"header only", Bytes(packed.begin(), packed.begin() + 12)},
      {"packed form one byte short", Bytes(packed.begin(), packed.end() - 1)},
      {"stream cut in the middle", truncatedStream},
      {"stream damaged", damagedStream},
      {"trailer damaged", damagedTrailer},
      {"stream of fewer bytes than the record", PackedOf(Expanded(0x10019, 100), 0x10019)},
      {"stream of a record without its header", PackedOf(Bytes(8, 0), 0x10019)},
      {"stream of more bytes than the record", PackedOf(longer, 0x10019)},
      {"foreign signature", foreign},
      {"expanded record of the current layout", current},
      {"expanded record one byte short", Bytes(current.begin(), current.end() - 1)},
      {"expanded header only", Expanded(0x10019, 12)},
      {"earlier layout one byte short", Bytes(old16.begin(), old16.end() - 1)},
      {"packed earlier layout one byte short",
       PackedOf(Bytes(old18.begin(), old18.end() - 1), 0x10018)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PrivateDevmodeReading reading = Read(c.bytes);
    EXPECT_EQ(reading.origin, PrivateDevmodeOrigin::Defaults);
    EXPECT_EQ(reading.sourceVersion, 0u);
    EXPECT_TRUE(OutIsDefaults());
  }
}

TEST_F(DevmodeAreaTest, NoAreaGivesTheDefaults) {
  std::memset(&out_, 0xA5, sizeof out_);
  PrivateDevmodeReading reading;
  EXPECT_TRUE(BReadPrivateDevmodeArea(nullptr, 5096, &pub_, nullptr, &out_, &reading));
  EXPECT_EQ(reading.origin, PrivateDevmodeOrigin::Defaults);
  EXPECT_TRUE(OutIsDefaults());
}

TEST_F(DevmodeAreaTest, NoOutputIsRefused) {
  const Bytes packed = PackedOf(CurrentRecord(), 0x10019);
  SetLastError(0);
  EXPECT_FALSE(
      BReadPrivateDevmodeArea(packed.data(), packed.size(), &pub_, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

// A stored record is used whole; a packed area larger than the form is
// read within its first 5,096 bytes.
TEST_F(DevmodeAreaTest, StoredRecordIsUsedAsItIs) {
  const Bytes record = CurrentRecord();
  Bytes packed = PackedOf(record, 0x10019);
  for (const Bytes& bytes : {packed, [&] {
                               Bytes larger = packed;
                               larger.resize(6000, 0xEE);
                               return larger;
                             }()}) {
    const PrivateDevmodeReading reading = Read(bytes);
    EXPECT_EQ(reading.origin, PrivateDevmodeOrigin::Stored);
    EXPECT_EQ(reading.sourceVersion, 0u);
    EXPECT_EQ(std::memcmp(out_.ab, record.data(), kPrivateDevmodeSize), 0);
  }
  EXPECT_EQ(out_.Dword(kPdmAppFlags), 0x9C000200u);
  EXPECT_EQ(std::u16string(out_.Text(kPdmUserDomain)), u"STORED DOMAIN");
}

// The packer's own output reads back the same, signature and all.
TEST_F(DevmodeAreaTest, PackedDefaultsReadBack) {
  CPrivateDevmodePacker packer;
  Bytes area(5096);
  ASSERT_TRUE(packer.PackInto(area.data(), area.size(), defaults_.ab, kPrivateDevmodeSize));
  EXPECT_EQ(Read(area).origin, PrivateDevmodeOrigin::Stored);
  EXPECT_TRUE(OutIsDefaults());
}

// A newer layout that inflates to the current size is used too; its
// sections are for the merge to judge.
TEST_F(DevmodeAreaTest, NewerVersionOfTheCurrentSizeIsUsed) {
  const Bytes record = CurrentRecord(0x1001A);
  const PrivateDevmodeReading reading = Read(PackedOf(record, 0x1001A));
  EXPECT_EQ(reading.origin, PrivateDevmodeOrigin::Stored);
  EXPECT_EQ(out_.Dword(kPdmVersion), 0x1001Au);
  EXPECT_EQ(std::memcmp(out_.ab, record.data(), kPrivateDevmodeSize), 0);
}

// Records of the earlier layouts, packed or expanded, are converted over
// the defaults.
TEST_F(DevmodeAreaTest, EarlierLayoutsAreConverted) {
  for (const OldLayout& layout : kOldLayouts) {
    SCOPED_TRACE(layout.version);
    const Bytes old = OldRecord(layout);
    for (const Bytes& bytes : {PackedOf(old, layout.version), old}) {
      const PrivateDevmodeReading reading = Read(bytes);
      EXPECT_EQ(reading.origin, PrivateDevmodeOrigin::Converted);
      EXPECT_EQ(reading.sourceVersion, layout.version);
      EXPECT_EQ(out_.Dword(kPdmSignature), kExpanded);
      EXPECT_EQ(out_.Dword(kPdmVersion), 0x10019u);
      EXPECT_EQ(std::u16string(out_.Text(kPdmUserDomain)), u"OLD DOMAIN");
      EXPECT_EQ(out_.Dword(kPdmAppFlags), 0x10021u);
      // A field the earlier layouts lack keeps its default.
      EXPECT_EQ(out_.Long(kPdmTonalisOverride), defaults_.Long(kPdmTonalisOverride));
    }
  }
}

// The packed header's version does not choose the converter: the record's
// own header does.
TEST_F(DevmodeAreaTest, ConverterFollowsTheRecordItself) {
  const Bytes old = OldRecord(kOldLayouts[0]);
  const PrivateDevmodeReading reading = Read(PackedOf(old, 0x10019));
  EXPECT_EQ(reading.origin, PrivateDevmodeOrigin::Converted);
  EXPECT_EQ(reading.sourceVersion, 0x10014u);
}

// An earlier record whose size field is not the packed form's size is no
// record this driver wrote.
TEST_F(DevmodeAreaTest, EarlierRecordWithAnotherSizeFieldGivesTheDefaults) {
  Bytes old = OldRecord(kOldLayouts[3]);
  PutDword(old, 0, 13856);
  EXPECT_EQ(Read(PackedOf(old, 0x10017)).origin, PrivateDevmodeOrigin::Defaults);
  EXPECT_TRUE(OutIsDefaults());
}

// The reader's trace lines, as the profiler library receives them.
class DevmodeAreaTraceTest : public testsupport::ProfilerScene {
 protected:
  void SetUp() override {
    ProfilerScene::SetUp();
    InSpooler();
    Install("logging", testsupport::kSpoolerFolder);
  }

  std::vector<std::string> TracesOf(const Bytes& bytes) {
    const size_t before = EventsOf(ProfilerCall::LogTrace).size();
    Area area(bytes);
    auto out = std::make_unique<PrivateDevmode>();
    DEVMODEW pub{};
    EXPECT_TRUE(
        BReadPrivateDevmodeArea(area.data(), area.size(), &pub, nullptr, out.get(), nullptr));
    std::vector<std::string> lines;
    const std::vector<ProfilerEvent> events = EventsOf(ProfilerCall::LogTrace);
    for (size_t i = before; i < events.size(); ++i) lines.push_back(events[i].text);
    return lines;
  }
};

TEST_F(DevmodeAreaTraceTest, DefaultsAndConversionsAreTraced) {
  const std::vector<std::string> stored = TracesOf(PackedOf(CurrentRecord(), 0x10019));
  EXPECT_TRUE(stored.empty());

  const std::vector<std::string> converted = TracesOf(OldRecord(kOldLayouts[2]));
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted[0], "BConvertMergePrivateDevmode before MergeAll version 0x10016");

  const std::vector<std::string> foreign = TracesOf(Bytes(5096, 0x33));
  ASSERT_EQ(foreign.size(), 1u);
  EXPECT_EQ(foreign[0], "BConvertMergePrivateDevmode Use default oem devmode");

  // A damaged stream: the packer says why, then the reader.
  Bytes damaged = PackedOf(CurrentRecord(), 0x10019);
  damaged[12] ^= 0xFF;
  const std::vector<std::string> lines = TracesOf(damaged);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "BConvertMergePrivateDevmode Use default oem devmode");
}

}  // namespace
