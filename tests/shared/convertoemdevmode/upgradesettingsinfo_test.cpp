/*
 * Runs CUpgradeSettingsInfo against a simulated spooler through the two halves of a driver
 * upgrade. Saving moves the old driver's media and tray lists out of PrinterDriverData into the
 * Previous key. Remapping looks an old index up in Previous, finds the same name in Current and
 * answers with the index stored there. The SaveState value links the halves: a save that moves the
 * lists sets it to kUpgradeStateMoved, and the maps load only once it is kUpgradeStateFinished.
 * The tests write the Current lists and the finished state themselves before they remap.
 */
#include "shared/convertoemdevmode/upgradesettingsinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/loader/loader_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"
#include "shared/systemenvironment_testing.h"

namespace {

using systemenvironment_testing::RunAs;
using Bytes = std::vector<BYTE>;

constexpr char16_t kPrinter[] = u"QV Printer";
constexpr char16_t kSpooler[] = u"C:\\Windows\\System32\\spoolsv.exe";
constexpr char16_t kIsolationHost[] = u"C:\\Windows\\System32\\PrintIsolationHost.exe";
constexpr char16_t kApplication[] = u"C:\\Program Files\\App\\app.exe";

struct Item {
  std::u16string name;
  DWORD index;
};

// Low byte first, so 0x01020304 is appended as 4, 3, 2, 1, the order the save test expects back.
void AppendDword(Bytes& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// Appends no terminator; callers add their own, which lets a test build text that lacks one.
void AppendUnits(Bytes& b, const std::u16string& text) {
  for (char16_t c : text) {
    b.push_back(static_cast<BYTE>(c));
    b.push_back(static_cast<BYTE>(c >> 8));
  }
}

// The installer's list: each name, its terminator, one further byte, then
// the index.
TypedValue SourceList(const std::vector<Item>& items) {
  Bytes b;
  for (const Item& item : items) {
    AppendUnits(b, item.name);
    // Two of these zeros are the UTF-16 terminator and the third is the further byte. "Glossy"
    // thus takes 12 + 3 bytes and its index starts at offset 15, which is not aligned for a DWORD.
    b.insert(b.end(), {0, 0, 0});
    AppendDword(b, item.index);
  }
  return typedvalue::Binary(b);
}

TypedValue Indices(const std::vector<DWORD>& indices) {
  Bytes b;
  for (DWORD i : indices) AppendDword(b, i);
  return typedvalue::Binary(b);
}

// A multi-string of exactly these units (terminators included by the caller).
TypedValue RawNames(const std::u16string& units) {
  Bytes b;
  AppendUnits(b, units);
  return typedvalue::Binary(b, REG_MULTI_SZ);
}

// Gives each test one printer, a handle to it and the spooler as the running process. A test that
// switches the process with RunAs has to switch back itself before it expects a save to succeed.
class UpgradeSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spooler_testing::Reset();
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    spooler_testing::AddPrinter(p);
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, &defaults));
    RunAs(kSpooler);
  }
  void TearDown() override {
    // The handle is closed while its printer still exists; the reset after it drops the simulated
    // spooler's state.
    ClosePrinter(printer_);
    spooler_testing::Reset();
    systemenvironment_testing::ResetCaches();
    loader_testing::Reset();
  }
  static void SetData(const std::u16string& key, const std::u16string& name, const TypedValue& v) {
    spooler_testing::SetPrinterData(kPrinter, key, name, v);
  }
  static std::optional<TypedValue> Data(const std::u16string& key, const std::u16string& name) {
    return spooler_testing::PrinterData(kPrinter, key, name);
  }

  // One saved list under Previous or Current.
  static void SaveList(const char16_t* key, const char16_t* kind, const std::vector<Item>& items) {
    const std::u16string k = kind;
    std::u16string names;
    std::vector<DWORD> indices;
    for (const Item& item : items) {
      names += item.name;
      names += u'\0';
      indices.push_back(item.index);
    }
    // The second zero in a row closes the multi-string: two items give "Glossy\0Matte\0\0".
    names += u'\0';
    SetData(key, k + u"Count", typedvalue::Dword(static_cast<DWORD>(items.size())));
    SetData(key, k + u"Indices", Indices(indices));
    SetData(key, k + u"Names", RawNames(names));
  }

  // Previous media 3 Glossy, 4 Matte, 5 Thick; Current Glossy 7, Matte 15
  // (the default tray's number), Thick 70000.  Trays: 4 "Tray 2", 5
  // "Tray 3" become 5 and 6.
  static void SaveMaps() {
    // LoadMaps refuses any other state, so a test of refused loads overwrites this value after
    // calling SaveMaps.
    SetData(kUpgradeInfoKey, u"SaveState", typedvalue::Dword(kUpgradeStateFinished));
    SaveList(kUpgradePreviousKey, u"Media", {{u"Glossy", 3}, {u"Matte", 4}, {u"Thick", 5}});
    SaveList(kUpgradeCurrentKey, u"Media", {{u"Glossy", 7}, {u"Matte", 15}, {u"Thick", 70000}});
    // Old and new numbers overlap: 5 was "Tray 3" and is now "Tray 2". A number remapped twice
    // would therefore end at the wrong tray, 4 becoming 5 and then 6.
    SaveList(kUpgradePreviousKey, u"Tray", {{u"Tray 2", 4}, {u"Tray 3", 5}});
    SaveList(kUpgradeCurrentKey, u"Tray", {{u"Tray 2", 5}, {u"Tray 3", 6}});
  }

  // The old driver's source lists.
  static void SourceLists() {
    // Longer than the 64 units a saved media name may have, so the save has to cut it.
    const std::u16string longName(70, u'L');
    SetData(u"PrinterDriverData", u"QVMediaCount", typedvalue::Dword(2));
    SetData(u"PrinterDriverData", u"QVMEDIAINFOREGDATA",
            SourceList({{u"Glossy", 3}, {longName, 0x01020304}}));
    SetData(u"PrinterDriverData", u"QVTrayCount", typedvalue::Dword(1));
    SetData(u"PrinterDriverData", u"QVTRAYINFOREGDATA",
            SourceList({{u"Tray with a rather long name", 4}}));
  }

  HANDLE printer_ = nullptr;
  CUpgradeSettingsInfo info_{nullptr};
};

// --- remapping ---

TEST_F(UpgradeSettingsTest, RemapTable) {
  SaveMaps();
  ASSERT_TRUE(info_.LoadMaps(printer_));
  struct Source {
    LONG value;
    LONG def;
    LONG expected;
  };
  // A source of 1000 or more stands for a media index plus 1000: 1003 is media 3, "Glossy", now 7,
  // giving 1007. Smaller positive values are tray indices, such as 4 becoming 5. Zero stays zero,
  // while negative and unknown values give the default passed in. The 1004 row tells a real match
  // with media 15 from a failed lookup, since only the match yields 1015.
  const Source sources[] = {
      {1003, 15, 1007}, {1004, 15, 1015},  // the media index equals the default: kept
      {1099, 15, 15},   {1099, 1007, 1007}, {0, 15, 0},     {-5, 15, 15},      {4, 15, 5},
      {5, 15, 6},       {7, 15, 15},        {1000, 15, 15}, {1005, 15, 71000},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.value);
    EXPECT_EQ(info_.RemapSource(s.value, s.def), s.expected);
  }
  struct Index {
    int kind;
    LONG index;
    LONG expected;
  };
  // Kinds 0 and 2 use the media map, kinds 1 and 3 the tray map, and a kind outside that range
  // gives the fallback of 1. Index 0 stays 0 instead of taking the fallback.
  const Index indices[] = {
      {0, 3, 7}, {2, 4, 15}, {0, 99, 1}, {0, 0, 0}, {0, -3, 1},
      {1, 4, 5}, {3, 5, 6},  {1, 3, 1},  {4, 3, 1}, {-1, 3, 1},
  };
  for (const Index& i : indices) {
    SCOPED_TRACE(testing::Message() << i.kind << " " << i.index);
    EXPECT_EQ(info_.RemapIndex(i.kind, i.index, 1), i.expected);
  }
}

// Media 3 would become 7 if the maps were loaded, so the fallback of 1 shows that a refused load
// leaves nothing to look up.
TEST_F(UpgradeSettingsTest, NothingLoadsBeforeTheUpgradeIsFinished) {
  SaveMaps();
  for (DWORD state : {DWORD{0}, kUpgradeStateMoved, DWORD{0x10018}}) {
    SetData(kUpgradeInfoKey, u"SaveState", typedvalue::Dword(state));
    EXPECT_FALSE(info_.LoadMaps(printer_));
    EXPECT_EQ(info_.RemapIndex(kRemapMedia, 3, 1), 1);
  }
  SetData(kUpgradeInfoKey, u"SaveState", typedvalue::Dword(kUpgradeStateFinished));
  // Only the count of this one list changes. The media lists are still complete, yet media 3 must
  // not be remapped from them.
  SetData(kUpgradeCurrentKey, u"TrayCount", typedvalue::Dword(0));
  EXPECT_FALSE(info_.LoadMaps(printer_)) << "every list must load";
  EXPECT_EQ(info_.RemapIndex(kRemapMedia, 3, 1), 1) << "and none is kept";
  EXPECT_FALSE(info_.LoadMaps(nullptr));
}

// An empty name ends a list; a count beyond the indices or names present
// takes only what is there.
TEST_F(UpgradeSettingsTest, ListsAreReadWithinWhatTheyHold) {
  SaveMaps();
  SetData(kUpgradePreviousKey, u"MediaCount", typedvalue::Dword(3));
  // The length is passed because construction from a bare pointer would stop at the first zero.
  // The 15 units are 6 for "Glossy", 2 zeros, 5 for "Matte" and 2 zeros.
  SetData(kUpgradePreviousKey, u"MediaNames", RawNames(std::u16string(u"Glossy\0\0Matte\0\0", 15)));
  // At four bytes an index this count needs 0x100000000 bytes, which wraps to 0 in 32-bit
  // arithmetic. A size check done that way would let the count through.
  SetData(kUpgradePreviousKey, u"TrayCount", typedvalue::Dword(0x40000000));
  SetData(kUpgradePreviousKey, u"TrayIndices", Indices({4}));
  // These 13 units end right after "Tray 3", so the last name has no terminator and the reader has
  // to stop at the value's end.
  SetData(kUpgradePreviousKey, u"TrayNames", RawNames(std::u16string(u"Tray 2\0Tray 3", 13)));
  ASSERT_TRUE(info_.LoadMaps(printer_));
  EXPECT_EQ(info_.RemapIndex(kRemapMedia, 3, 1), 7);
  EXPECT_EQ(info_.RemapIndex(kRemapMedia, 4, 1), 1) << "after the empty name";
  EXPECT_EQ(info_.RemapIndex(kRemapTray, 4, 15), 5);
  EXPECT_EQ(info_.RemapIndex(kRemapTray, 5, 15), 15) << "no index for the second name";

  // Values of the wrong type are not taken.
  SetData(kUpgradeCurrentKey, u"MediaNames", typedvalue::Text(u"Glossy"));
  EXPECT_FALSE(info_.LoadMaps(printer_));
}

// kPdmSource1 and kPdmMedia1 are remapped first, to 5 and 7, and these results replace whatever
// cannot be remapped in the other fields. The table entries are remapped only where their
// kRemapFlag is set.
TEST_F(UpgradeSettingsTest, AdjustRemapsTheRecordAndThePublicDevmode) {
  SaveMaps();
  auto record = std::make_unique<PrivateDevmode>();
  // Entry 1's kRemapFlag is not set below and relies on this fill to read as zero.
  std::memset(record->ab, 0, sizeof record->ab);
  record->SetDword(kPdmSource1, 4);  // tray 4 -> 5: the default source
  record->SetDword(kPdmMedia1, 3);   // media 3 -> 7: the default media
  record->SetDword(kPdmSource2, 1003);
  record->SetDword(kPdmMedia2, 4);
  record->SetLong(kPdmSource3, -5);
  record->SetDword(kPdmMedia3, 99);
  record->SetDword(kPdmSource4, 0);
  record->SetDword(kPdmMedia4, 0);
  // Media 99 is in no list, so this takes the default source, 5.
  record->SetDword(kPdmNotedSource, 1099);
  // The same number goes into two fields to show which map each uses: 7588 is a source and becomes
  // tray 6, 7592 is a media index and becomes 70000.
  record->SetDword(PdmDword{7588}, 5);
  record->SetDword(PdmDword{7592}, 5);
  record->SetDword(PdmDword{7596}, 1003);  // not a remapped field
  record->SetDword(PdmEntryTable::Value(0, PdmEntryTable::kMediaType), 3);
  record->SetDword(PdmEntryTable::Value(0, PdmEntryTable::kSource), 1003);
  record->SetDword(PdmEntryTable::Value(0, PdmEntryTable::kRemapFlag), 1);
  // The same values as entry 0 but without the flag, so both must come back unchanged.
  record->SetDword(PdmEntryTable::Value(1, PdmEntryTable::kMediaType), 3);
  record->SetDword(PdmEntryTable::Value(1, PdmEntryTable::kSource), 1003);
  DEVMODEW pub{};
  pub.dmDefaultSource = 1003;
  pub.dmMediaType = 5;

  // No LoadMaps call comes before this one; AdjustSettings obtains the maps itself through the
  // printer handle.
  ASSERT_TRUE(info_.AdjustSettings(printer_, &pub, record.get()));
  EXPECT_EQ(pub.dmDefaultSource, 1007);
  EXPECT_EQ(pub.dmMediaType, 70000u);
  EXPECT_EQ(record->Dword(kPdmSource1), 4u) << "the default pair itself is not rewritten";
  EXPECT_EQ(record->Dword(kPdmSource2), 1007u);
  EXPECT_EQ(record->Dword(kPdmMedia2), 15u);
  EXPECT_EQ(record->Dword(kPdmSource3), 5u) << "negative: the default source";
  EXPECT_EQ(record->Dword(kPdmMedia3), 7u) << "unknown: the default media";
  EXPECT_EQ(record->Dword(kPdmSource4), 0u);
  EXPECT_EQ(record->Dword(kPdmMedia4), 0u);
  EXPECT_EQ(record->Dword(kPdmNotedSource), 5u);
  EXPECT_EQ(record->Dword(PdmDword{7588}), 6u);
  EXPECT_EQ(record->Dword(PdmDword{7592}), 70000u);
  EXPECT_EQ(record->Dword(PdmDword{7596}), 1003u);
  EXPECT_EQ(record->Dword(PdmEntryTable::Value(0, PdmEntryTable::kMediaType)), 7u);
  EXPECT_EQ(record->Dword(PdmEntryTable::Value(0, PdmEntryTable::kSource)), 1007u);
  EXPECT_EQ(record->Dword(PdmEntryTable::Value(1, PdmEntryTable::kMediaType)), 3u);
  EXPECT_EQ(record->Dword(PdmEntryTable::Value(1, PdmEntryTable::kSource)), 1003u);

  // A public source that the remapping takes past 0xFFFF becomes tray 15.
  pub.dmDefaultSource = 1005;
  // The record already holds new numbers from the first call and is remapped again here, so only
  // the public field is worth checking afterwards.
  ASSERT_TRUE(info_.AdjustSettings(printer_, &pub, record.get()));
  // dmDefaultSource has 16 bits. Media 5 gives 70000 + 1000 = 71000, which cut to 16 bits would
  // read 5464, a number that belongs to no source in the maps.
  EXPECT_EQ(pub.dmDefaultSource, 15);

  EXPECT_FALSE(info_.AdjustSettings(printer_, nullptr, record.get()));
  EXPECT_FALSE(info_.AdjustSettings(nullptr, &pub, record.get()));
  EXPECT_FALSE(info_.AdjustSettings(printer_, &pub, nullptr));
}

// --- saving ---

TEST_F(UpgradeSettingsTest, SaveMovesTheListsToPrevious) {
  for (const char16_t* host : {kSpooler, kIsolationHost}) {
    // The first host's save leaves the moved state behind. Without this reset the second host's
    // save would return TRUE without moving anything.
    spooler_testing::SetPrinterData(kPrinter, kUpgradeInfoKey, u"SaveState", typedvalue::Dword(0));
    RunAs(host);
    SourceLists();
    ASSERT_TRUE(info_.SaveSettingsMap(printer_, 0, 0x10016));
    // kUpgradeStateMoved as stored bytes, all bits set.
    EXPECT_EQ(Data(kUpgradeInfoKey, u"SaveState")->data, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Data(kUpgradePreviousKey, u"MediaCount")->data, (Bytes{2, 0, 0, 0}));
    EXPECT_EQ(Data(kUpgradePreviousKey, u"MediaIndices")->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(Data(kUpgradePreviousKey, u"MediaIndices")->data, (Bytes{3, 0, 0, 0, 4, 3, 2, 1}));
    const auto names = Data(kUpgradePreviousKey, u"MediaNames");
    EXPECT_EQ(names->type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(names->data, RawNames(u"Glossy" + std::u16string(1, u'\0') +
                                    std::u16string(64, u'L') + std::u16string(2, u'\0'))
                               .data)
        << "names cut to their 64-unit slots";
    // The 24 units include the space after "long", so the saved name ends in a blank.
    EXPECT_EQ(Data(kUpgradePreviousKey, u"TrayNames")->data,
              RawNames(u"Tray with a rather long " + std::u16string(2, u'\0')).data)
        << "tray names cut to 24 units";
    EXPECT_EQ(Data(kUpgradePreviousKey, u"TrayIndices")->data, (Bytes{4, 0, 0, 0}));
    for (const char16_t* value :
         {u"QVMediaCount", u"QVMEDIAINFOREGDATA", u"QVTrayCount", u"QVTRAYINFOREGDATA"}) {
      EXPECT_FALSE(Data(u"PrinterDriverData", value).has_value()) << "deleted";
    }
  }
}

TEST_F(UpgradeSettingsTest, SaveStateDecidesWhatIsMoved) {
  struct Case {
    const char* what;
    std::optional<DWORD> state;
    BOOL result;
    bool moved;
    DWORD stateAfter;
  };
  // A save moves the lists when the state is absent or differs from the version passed in, 0x10016
  // here. The moved and finished states count as success with nothing to do, while a state equal
  // to the version is a failure that leaves everything in place.
  const Case cases[] = {
      {"no state", std::nullopt, TRUE, true, kUpgradeStateMoved},
      {"another state", 0x10014, TRUE, true, kUpgradeStateMoved},
      {"moved before", kUpgradeStateMoved, TRUE, false, kUpgradeStateMoved},
      {"finished upgrade", kUpgradeStateFinished, TRUE, false, kUpgradeStateFinished},
      {"the same version", 0x10016, FALSE, false, 0x10016},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The presence of MediaCount is the evidence of a move, so what an earlier case saved has to
    // go first.
    for (const char16_t* value : {u"MediaCount", u"MediaIndices", u"MediaNames"}) {
      DeletePrinterDataExW(printer_, kUpgradePreviousKey, value);
    }
    DeletePrinterDataExW(printer_, kUpgradeInfoKey, u"SaveState");
    SourceLists();
    if (c.state) SetData(kUpgradeInfoKey, u"SaveState", typedvalue::Dword(*c.state));
    EXPECT_EQ(info_.SaveSettingsMap(printer_, 0, 0x10016), c.result);
    EXPECT_EQ(Data(kUpgradePreviousKey, u"MediaCount").has_value(), c.moved);
    EXPECT_EQ(Data(u"PrinterDriverData", u"QVMediaCount").has_value(), !c.moved);
    EXPECT_EQ(Data(kUpgradeInfoKey, u"SaveState")->data, typedvalue::Dword(c.stateAfter).data);
  }
}

// Lists that claim more items than their bytes hold are not moved, and the
// old lists are kept.
TEST_F(UpgradeSettingsTest, CraftedListsAreNotMoved) {
  SourceLists();
  // The value holds two items, so the walk runs out of bytes before the third. The tray list is
  // still valid.
  SetData(u"PrinterDriverData", u"QVMediaCount", typedvalue::Dword(3));
  EXPECT_FALSE(info_.SaveSettingsMap(printer_, 0, 0x10016));
  EXPECT_FALSE(Data(kUpgradePreviousKey, u"MediaCount").has_value());
  EXPECT_TRUE(Data(u"PrinterDriverData", u"QVMEDIAINFOREGDATA").has_value());

  // A name without its terminator ends the walk at the value's end.
  spooler_testing::SetPrinterData(kPrinter, kUpgradeInfoKey, u"SaveState", typedvalue::Dword(0));
  // With the state back at 0, the refusal has to come from the list itself.
  SetData(u"PrinterDriverData", u"QVMediaCount", typedvalue::Dword(1));
  Bytes unterminated;
  AppendUnits(unterminated, u"Glossy and more");
  SetData(u"PrinterDriverData", u"QVMEDIAINFOREGDATA", typedvalue::Binary(unterminated));
  EXPECT_FALSE(info_.SaveSettingsMap(printer_, 0, 0x10016));
  EXPECT_TRUE(Data(u"PrinterDriverData", u"QVTrayCount").has_value());

  // A list of the wrong type is not taken.
  spooler_testing::SetPrinterData(kPrinter, kUpgradeInfoKey, u"SaveState", typedvalue::Dword(0));
  // Restores the media list, leaving the tray list as the only bad one. The media count must
  // survive too, so one bad list stops the move of both.
  SourceLists();
  SetData(u"PrinterDriverData", u"QVTRAYINFOREGDATA", typedvalue::Text(u"Tray"));
  EXPECT_FALSE(info_.SaveSettingsMap(printer_, 0, 0x10016));
  EXPECT_TRUE(Data(u"PrinterDriverData", u"QVMediaCount").has_value());
}

TEST_F(UpgradeSettingsTest, SaveRunsOnlyInTheSpoolerHost) {
  SourceLists();
  RunAs(kApplication);
  EXPECT_FALSE(info_.SaveSettingsMap(printer_, 0, 0x10016));
  EXPECT_FALSE(Data(kUpgradeInfoKey, u"SaveState").has_value());
  // Back in the spooler, each refusal below has a single cause: no printer, then version 0, then a
  // mode other than 0.
  RunAs(kSpooler);
  EXPECT_FALSE(info_.SaveSettingsMap(nullptr, 0, 0x10016));
  EXPECT_FALSE(info_.SaveSettingsMap(printer_, 0, 0));
  EXPECT_FALSE(Data(kUpgradeInfoKey, u"SaveState").has_value());
  EXPECT_FALSE(info_.SaveSettingsMap(printer_, 1, 0x10016)) << "only mode 0 moves";
  EXPECT_TRUE(Data(u"PrinterDriverData", u"QVMediaCount").has_value());
}

// Saves of separate requests on several threads move the lists once.
TEST_F(UpgradeSettingsTest, SavesOfSeparateRequestsMoveOnce) {
  SourceLists();
  // BOOL is an integer type, so every element is a separate object and each thread can write its
  // own without a data race. A vector of bool would pack the results into shared words.
  std::vector<BOOL> results(8, FALSE);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([this, &results, i] {
      // Each thread has its own object, so whatever keeps the saves apart cannot be a member of
      // the instance. The printer handle is shared.
      CUpgradeSettingsInfo info(nullptr);
      results[i] = info.SaveSettingsMap(printer_, 0, 0x10016);
    });
  }
  for (std::thread& t : threads) t.join();
  // Threads that find the lists already moved succeed too, as in the "moved before" case.
  for (BOOL r : results) EXPECT_TRUE(r);
  EXPECT_EQ(Data(kUpgradePreviousKey, u"MediaCount")->data, (Bytes{2, 0, 0, 0}));
}

}  // namespace
