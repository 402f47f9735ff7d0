/*
 * Checks from which store BidiCache takes a value and in what kind of block it hands the value
 * back. A lookup walks a chain: the printer's cache key, the current user's key built from the
 * printer's GUID value, the plain driver data, and last the default user's key. Tests fill some of
 * these stores, ask a BidiCache, and compare the text, size, type or block size. The allocation
 * recorder is installed for the whole life of the main fixture, so its teardown can check that
 * blocks, printer handles and registry keys were given back. A second fixture looks at the
 * profiler events instead.
 */
#include "core/common/bidicache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/registry/registry_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"
#include "tests/core/common/allocationrecorder.h"
#include "tests/support/profilerscene.h"

namespace {

const std::u16string kPrinter = u"QV Printer";
const std::u16string kCacheKey = u"PrinterDriverData\\BidiCache";
const std::u16string kGuid = u"{6F1D2C3B-0A9E-4B8C-9D7E-1F2A3B4C5D6E}";
// The GUID is one component of the path and the group name is the last one. Constants of one file
// are initialized from top to bottom, so kGuid has to stand before this line, and this line before
// kDefaultUserPath.
const std::u16string kUserPath = u"Software\\Quorvel-Tandris\\" + kGuid + u"\\QVBIDIInfo";
const std::u16string kDefaultUserPath = u".DEFAULT\\" + kUserPath;

// The size is in bytes. Halving it drops an odd last byte, so the copy never reads beyond the
// block: 10 bytes give 5 units, 3 bytes give 1. A terminator counted in the size stays in the
// result.
std::u16string TextOf(const BYTE* block, DWORD size) {
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), block, text.size() * 2);
  return text;
}

class BidiCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetScene(); }
  // The printer is closed first, because the handle count is expected to be zero right after it.
  void TearDown() override {
    ClosePrinter(printer_);
    EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 0u);
    EXPECT_EQ(registry_testing::OpenHandleCount(), 0u) << "a per-user key was left open";
    EXPECT_EQ(recorder_.LiveBlocks(), 0u) << "a block of a failed store leaked";
  }

  // An empty spooler and registry with one printer, opened.
  void ResetScene() {
    // Table tests call this once per case, so the handle of the previous case is closed while the
    // spooler state it belongs to still exists. On the first call, from SetUp, there is none.
    if (printer_ != nullptr) ClosePrinter(printer_);
    printer_ = nullptr;
    spooler_testing::Reset();
    registry_testing::Reset();
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    spooler_testing::AddPrinter(p);
    // OpenPrinterW takes a pointer to writable text, so it gets a local copy of the constant name.
    std::u16string name = kPrinter;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
  }

  void SetGuid(const TypedValue& guid) {
    spooler_testing::SetPrinterData(kPrinter, u"QVPresetRoot", u"QVRestrictedUserGuid", guid);
  }

  // The value that QueryValue answers for the model name, or nothing.
  std::optional<std::u16string> QueryModelName(const WCHAR* group = u"QVBIDIInfo") {
    BidiCache cache(printer_);
    BYTE* block = nullptr;
    DWORD size = 0;
    DWORD type = 0;
    // A failed lookup must leave the pointer as it was, here null. WithoutMemoryNoStoreAnswers
    // checks the same with a pointer that is not null.
    if (!cache.QueryValue(group, u"MODEL_NAME", &block, &size, &type)) {
      EXPECT_EQ(block, nullptr);
      return std::nullopt;
    }
    EXPECT_EQ(type, DWORD{REG_SZ});
    std::u16string text = TextOf(block, size);
    TrackedFree(block);
    // At most one terminator is removed, so callers can compare plain texts whether or not the
    // stored value ended in one.
    if (!text.empty() && text.back() == 0) text.pop_back();
    return text;
  }

  // Being a member, the recorder is installed before SetUp and removed after TearDown, so its
  // count still holds when TearDown reads it.
  allocationrecorder::Scope recorder_;
  HANDLE printer_ = nullptr;
};

// Where a test puts the model name before it asks for it.
struct Stores {
  // The cases fill this struct by position, so the order of the fields matters: {true, nullptr,
  // u"user"} sets the GUID and the user store only. A pointer left out stays null, and that store
  // then holds no model name.
  bool guid = true;
  const char16_t* cache = nullptr;
  const char16_t* user = nullptr;
  const char16_t* plain = nullptr;
  const char16_t* defaultUser = nullptr;
};

// Each store holds a different text, so the answer tells which store gave it. Without a GUID the
// chain ends after the cache: even the plain driver data, whose path contains no GUID, is not
// used.
TEST_F(BidiCacheTest, TheFirstStoreInTheChainAnswers) {
  struct Case {
    const char* name;
    Stores stores;
    std::optional<std::u16string> expected;
  };
  const std::vector<Case> cases = {
      {"cache only", {true, u"cache"}, u"cache"},
      {"cache before the user", {true, u"cache", u"user", u"plain", u"default"}, u"cache"},
      {"user before printer data", {true, nullptr, u"user", u"plain", u"default"}, u"user"},
      {"printer data before the default user",
       {true, nullptr, nullptr, u"plain", u"default"},
       u"plain"},
      {"default user last", {true, nullptr, nullptr, nullptr, u"default"}, u"default"},
      {"nowhere", {true}, std::nullopt},
      {"no guid: cache still answers", {false, u"cache", u"user", u"plain"}, u"cache"},
      {"no guid: nothing after the cache",
       {false, nullptr, u"user", u"plain", u"default"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scene for each case keeps the values of earlier cases from answering.
    ResetScene();
    if (c.stores.guid) SetGuid(typedvalue::Text(kGuid));
    if (c.stores.cache)
      spooler_testing::SetPrinterData(kPrinter, kCacheKey, u"MODEL_NAME",
                                      typedvalue::Text(c.stores.cache));
    if (c.stores.user)
      registry_testing::SetValue(HKEY_CURRENT_USER, kUserPath, u"MODEL_NAME",
                                 typedvalue::Text(c.stores.user));
    if (c.stores.plain)
      spooler_testing::SetPrinterData(kPrinter, u"PrinterDriverData", u"MODEL_NAME",
                                      typedvalue::Text(c.stores.plain));
    if (c.stores.defaultUser)
      registry_testing::SetValue(HKEY_USERS, kDefaultUserPath, u"MODEL_NAME",
                                 typedvalue::Text(c.stores.defaultUser));
    EXPECT_EQ(QueryModelName(), c.expected);
  }
}

// A null and an empty group both mean the GUID key itself. The group "Other" has no subkey, and no
// later store is filled, so nothing is found.
TEST_F(BidiCacheTest, TheGroupNamesThePerUserSubkey) {
  SetGuid(typedvalue::Text(kGuid));
  const std::u16string userKey = u"Software\\Quorvel-Tandris\\" + kGuid;
  registry_testing::SetValue(HKEY_CURRENT_USER, userKey, u"MODEL_NAME", typedvalue::Text(u"top"));
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserPath, u"MODEL_NAME",
                             typedvalue::Text(u"grouped"));
  EXPECT_EQ(QueryModelName(u"QVBIDIInfo"), u"grouped");
  EXPECT_EQ(QueryModelName(nullptr), u"top");
  EXPECT_EQ(QueryModelName(u""), u"top");
  EXPECT_EQ(QueryModelName(u"Other"), std::nullopt);
}

// The current user's hive is the only store filled, so an answer proves that the GUID text was
// accepted and used in the path. A refused GUID yields nothing even though a value waits at the
// path it would have formed.
TEST_F(BidiCacheTest, OnlyAGuidShapedTextBecomesPartOfAKeyPath) {
  // The user store holds the answer under every path a bad GUID could make.
  for (const std::u16string& path :
       {kUserPath, std::u16string(u"Software\\Quorvel-Tandris\\..\\QVBIDIInfo"),
        std::u16string(u"Software\\Quorvel-Tandris\\{12ab\\QVBIDIInfo"),
        std::u16string(u"Software\\Quorvel-Tandris\\12\\QVBIDIInfo"),
        std::u16string(u"Software\\Quorvel-Tandris\\a\\b\\QVBIDIInfo"),
        std::u16string(u"Software\\Quorvel-Tandris\\xyz\\QVBIDIInfo"),
        std::u16string(u"Software\\Quorvel-Tandris\\{}\\QVBIDIInfo"),
        std::u16string(u"Software\\Quorvel-Tandris\\QVBIDIInfo")}) {
    registry_testing::SetValue(HKEY_CURRENT_USER, path, u"MODEL_NAME", typedvalue::Text(u"user"));
  }
  registry_testing::SetValue(HKEY_CURRENT_USER, u"Software\\Quorvel-Tandris\\12ab-CD34\\QVBIDIInfo",
                             u"MODEL_NAME", typedvalue::Text(u"user"));
  struct Case {
    const char* name;
    TypedValue guid;
    bool used;
  };
  // The type counts as well as the shape. REG_EXPAND_SZ is accepted like a plain text, while the
  // binary value and the list of texts are refused although they hold hex digits for which a path
  // was filled above.
  const std::vector<Case> cases = {
      {"braced", typedvalue::Text(kGuid), true},
      {"bare hex and dashes", typedvalue::Text(u"12ab-CD34"), true},
      {"parent folder", typedvalue::Text(u".."), false},
      {"backslash", typedvalue::Text(u"a\\b"), false},
      {"not hex", typedvalue::Text(u"xyz"), false},
      {"empty braces", typedvalue::Text(u"{}"), false},
      {"empty", typedvalue::Text(u""), false},
      {"one brace", typedvalue::Text(u"{12ab"), false},
      {"not a text", typedvalue::Binary({'1', 0, '2', 0, 0, 0}), false},
      {"expandable text", typedvalue::Text(u"12ab-CD34", REG_EXPAND_SZ), true},
      {"several texts", typedvalue::MultiText({u"12ab-CD34"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the GUID changes between cases, so the scene is not reset and the user store keeps its
    // values.
    SetGuid(c.guid);
    EXPECT_EQ(QueryModelName().has_value(), c.used);
  }
}

TEST_F(BidiCacheTest, AGuidWithoutTerminatorIsReadWithinItsValue) {
  // 260 units with no terminator fill the whole read buffer.
  std::vector<BYTE> units;
  // Each pair is one UTF-16 unit, low byte first. The letter a is a hex digit, so the text is not
  // refused for its characters; what is tested is its length of 520 bytes.
  for (int i = 0; i < 260; ++i) units.insert(units.end(), {'a', 0});
  SetGuid(typedvalue::Binary(units, REG_SZ));
  spooler_testing::SetPrinterData(kPrinter, u"PrinterDriverData", u"MODEL_NAME",
                                  typedvalue::Text(u"plain"));
  // The user path no longer fits in a key path; the plain printer data
  // still answers.
  EXPECT_EQ(QueryModelName(), u"plain");
  // A longer one cannot be read at all.
  units.insert(units.end(), {'a', 0});
  // Now the value has 261 units, or 522 bytes, and the read fails. That counts as having no GUID,
  // so the chain ends after the cache and the plain data set above is not reached.
  SetGuid(typedvalue::Binary(units, REG_SZ));
  EXPECT_EQ(QueryModelName(), std::nullopt);
}

// Each of the first three stores fails in its own way: an empty value, a refused key and a failing
// read. None of these ends the search, so the default user's value is returned.
TEST_F(BidiCacheTest, AFailingStoreHandsOverToTheNext) {
  SetGuid(typedvalue::Text(kGuid));
  registry_testing::SetValue(HKEY_USERS, kDefaultUserPath, u"MODEL_NAME",
                             typedvalue::Text(u"default"));
  // An empty value counts as absent.
  spooler_testing::SetPrinterData(kPrinter, kCacheKey, u"MODEL_NAME", typedvalue::Binary({}));
  // The user's key refuses full access.
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserPath, u"MODEL_NAME",
                             typedvalue::Text(u"user"));
  // Only the right to set values is denied. That is enough to lose this store, although the lookup
  // needs no more than to read.
  registry_testing::DenyAccess(HKEY_CURRENT_USER, kUserPath, KEY_SET_VALUE);
  // The plain printer data is denied.
  spooler_testing::SetPrinterData(kPrinter, u"PrinterDriverData", u"MODEL_NAME",
                                  typedvalue::Text(u"plain"));
  // The failure is narrowed to one key and one value name. Otherwise it would also hit the reads
  // of the GUID and of the cache key, and the chain would end early.
  spooler_testing::Failure denied(spooler_testing::Call::kGetPrinterData, ERROR_ACCESS_DENIED,
                                  kPrinter);
  denied.key = u"PrinterDriverData";
  denied.value = u"MODEL_NAME";
  spooler_testing::InjectFailure(denied);
  EXPECT_EQ(QueryModelName(), u"default");
}

TEST_F(BidiCacheTest, ATextComesBackTerminatedInAZeroFilledBlock) {
  // Ten bytes, none of them a terminator.
  spooler_testing::SetPrinterData(
      kPrinter, kCacheKey, u"MODEL_NAME",
      typedvalue::Binary({'Q', 0, 'V', 0, ' ', 0, '4', 0, '0', 0}, REG_SZ));
  spooler_testing::SetPrinterData(kPrinter, kCacheKey, u"RAW", typedvalue::Binary({1, 2, 3}));
  BidiCache cache(printer_);
  BYTE* block = nullptr;
  DWORD size = 0;
  DWORD type = 0;
  ASSERT_TRUE(cache.QueryValue(nullptr, u"MODEL_NAME", &block, &size, &type));
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(type, DWORD{REG_SZ});
  // The block is the 10 stored bytes plus 2 for a terminator, while the reported size stays at the
  // stored 10. The recorder fills new blocks with 0xA5, so the comparison below fails if the
  // terminator is not written.
  EXPECT_EQ(recorder_.SizeOf(block), 12u);
  EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR*>(block)), u"QV 40");
  TrackedFree(block);

  // An odd byte count: the last byte is the low half of a unit, and the
  // terminator still lies whole inside the block.
  spooler_testing::SetPrinterData(kPrinter, kCacheKey, u"ODD",
                                  typedvalue::Binary({'Q', 0, 'V'}, REG_SZ));
  // Three bytes give a block of six: the fourth byte completes the unit of V with a zero high
  // half, and the last two are the terminator.
  ASSERT_TRUE(cache.QueryValue(nullptr, u"ODD", &block, &size, &type));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(recorder_.SizeOf(block), 6u);
  EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR*>(block)), u"QV");
  TrackedFree(block);

  // The type pointer may be null when the caller does not need the type.
  ASSERT_TRUE(cache.QueryValue(nullptr, u"RAW", &block, &size, nullptr));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(recorder_.SizeOf(block), 3u) << "only texts get the two extra bytes";
  TrackedFree(block);
}

TEST_F(BidiCacheTest, WithoutMemoryNoStoreAnswers) {
  SetGuid(typedvalue::Text(kGuid));
  spooler_testing::SetPrinterData(kPrinter, kCacheKey, u"MODEL_NAME", typedvalue::Text(u"cache"));
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserPath, u"MODEL_NAME",
                             typedvalue::Text(u"user"));
  recorder_.state().fail = true;
  // This address is only compared, never read. It differs from null, so the test can tell an
  // untouched output from a cleared one.
  BYTE* block = reinterpret_cast<BYTE*>(0x1);
  DWORD size = 0;
  EXPECT_FALSE(
      BidiCache(printer_).QueryValue(u"QVBIDIInfo", u"MODEL_NAME", &block, &size, nullptr));
  EXPECT_EQ(block, reinterpret_cast<BYTE*>(0x1));
  // The recorder notes a size before it refuses the request, so failed attempts are counted too.
  // The plain and default user stores hold nothing here and add no request.
  EXPECT_EQ(recorder_.state().sizes.size(), 2u) << "the cache and the user store each tried once";
}

TEST_F(BidiCacheTest, WithoutAPrinterNothingIsAsked) {
  // The cache holds a value, so the refusals below come from the missing printer and not from an
  // empty store.
  spooler_testing::SetPrinterData(kPrinter, kCacheKey, u"MODEL_NAME", typedvalue::Text(u"cache"));
  HANDLE none = nullptr;
  BidiCache cache(none);
  EXPECT_FALSE(cache.IsOpen());
  BYTE* block = nullptr;
  DWORD size = 0;
  EXPECT_FALSE(cache.QueryValue(nullptr, u"MODEL_NAME", &block, &size, nullptr));
  EXPECT_FALSE(cache.AreGroupNamesSupported());
  WCHAR* text = nullptr;
  EXPECT_FALSE(cache.GetModelName(&text));
  EXPECT_TRUE(BidiCache(printer_).IsOpen());
}

// The answer is whether the first four bytes, taken as a little-endian number, are not zero.
// 0x01000000 is stored as 0, 0, 0, 1, so a check of the first byte alone would miss it; the two
// bytes 0, 1 read as 0x0100, which also counts as set.
TEST_F(BidiCacheTest, GroupNameSupportFromTheValueRead) {
  struct Case {
    const char* name;
    std::optional<TypedValue> value;
    BOOL expected;
  };
  const std::vector<Case> cases = {
      {"one", typedvalue::Dword(1), TRUE},
      {"zero", typedvalue::Dword(0), FALSE},
      {"absent", std::nullopt, FALSE},
      {"high byte only", typedvalue::Dword(0x01000000), TRUE},
      // Shorter values are read zero-extended, never past their end.
      {"one byte set", typedvalue::Binary({1}, REG_DWORD), TRUE},
      {"one byte clear", typedvalue::Binary({0}, REG_DWORD), FALSE},
      {"two bytes", typedvalue::Binary({0, 1}, REG_DWORD), TRUE},
      // Bytes past the fourth do not count.
      {"long", typedvalue::Binary({0, 0, 0, 0, 1}, REG_BINARY), FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetScene();
    if (c.value)
      spooler_testing::SetPrinterData(kPrinter, kCacheKey, u"CAC-GROUP-NAME-SUPPORT", *c.value);
    EXPECT_EQ(BidiCache(printer_).AreGroupNamesSupported(), c.expected);
    // AreGroupNamesSupported returns no block, so whatever it read has to be freed by the time it
    // returns.
    EXPECT_EQ(recorder_.LiveBlocks(), 0u);
  }
}

TEST_F(BidiCacheTest, GroupNameSupportFromThePerUserGroup) {
  SetGuid(typedvalue::Text(kGuid));
  registry_testing::SetValue(HKEY_CURRENT_USER, kUserPath, u"CAC-GROUP-NAME-SUPPORT",
                             typedvalue::Dword(1));
  // No group is passed in: the method itself asks for QVBIDIInfo, the last component of kUserPath,
  // where the value was put.
  EXPECT_TRUE(BidiCache(printer_).AreGroupNamesSupported());
}

// The return value and the block are separate results. An existing value that is no usable name
// gives FALSE and still hands over a block, which the caller must free.
TEST_F(BidiCacheTest, ModelNameIsANonEmptyText) {
  struct Case {
    const char* name;
    std::optional<TypedValue> value;
    BOOL expected;
    const char16_t* text;  // what the block holds; NULL: no block
  };
  const std::vector<Case> cases = {
      {"text", typedvalue::Text(u"QV 4000"), TRUE, u"QV 4000"},
      {"empty text", typedvalue::Text(u""), FALSE, u""},
      {"absent", std::nullopt, FALSE, nullptr},
      // A one-byte binary value: its block is handed over, never read as a
      // two-byte character.
      {"one byte, not a text", typedvalue::Binary({'Q'}), FALSE, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetScene();
    if (c.value) spooler_testing::SetPrinterData(kPrinter, kCacheKey, u"MODEL_NAME", *c.value);
    WCHAR* text = nullptr;
    EXPECT_EQ(BidiCache(printer_).GetModelName(&text), c.expected);
    EXPECT_EQ(text != nullptr, c.value.has_value());
    // A null expected text means that the content is not compared. In the one-byte case a block
    // exists, but it is too short to be read as a UTF-16 text.
    if (c.text != nullptr) {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::u16string(text), c.text);
    }
    TrackedFree(text);
  }
  EXPECT_FALSE(BidiCache(printer_).GetModelName(nullptr));
}

// The scope that reports the value read, as the profiler library receives it.
class BidiCacheTraceTest : public testsupport::ProfilerScene {
 protected:
  // Unlike BidiCacheTest, this scene only adds the printer; the test opens and closes its own
  // handle.
  void SetUp() override {
    ProfilerScene::SetUp();
    InSpooler();
    Install("logging", testsupport::kSpoolerFolder);
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    spooler_testing::AddPrinter(p);
  }
};

TEST_F(BidiCacheTraceTest, GroupNameSupportIsTracedWithTheValueRead) {
  // With 7 the trace can show the number that was read; a 1 would look the same as the BOOL
  // result.
  spooler_testing::SetPrinterData(kPrinter, kCacheKey, u"CAC-GROUP-NAME-SUPPORT",
                                  typedvalue::Dword(7));
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  EXPECT_TRUE(BidiCache(printer).AreGroupNamesSupported());
  std::vector<std::string> scopes;
  for (const ProfilerEvent& e : EventsOf(ProfilerCall::ProfileScopeBegin)) scopes.push_back(e.text);
  // Exactly one scope is expected, and the blank after the number is part of its text.
  EXPECT_EQ(scopes, std::vector<std::string>{"BidiCache::AreGroupNamesSupported -- 7 "});
  ClosePrinter(printer);
}

}  // namespace
