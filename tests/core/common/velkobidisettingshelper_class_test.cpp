#include "core/common/velkobidisettingshelper_class.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/com/com_testing.h"
#include "platform/com/combase.h"
#include "platform/devicestatus/devicestatus_testing.h"
#include "platform/loader/libloader.h"
#include "platform/loader/loader_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/standins/qvbmini/qvbmini_standin.h"
#include "shared/strings/velkoexception.h"
#include "tests/core/common/componentscene.h"

namespace {

using componentscene::ComponentScene;
using componentscene::InDriverFolder;
using componentscene::kPrinterName;
using devicestatus_testing::DeviceValue;

// The identifiers the helper gives for its value names. The fetch tests use the same texts to set
// the device's answers and to build the expected call logs.
constexpr char16_t kSerialOid[] = u"1.3.6.1.4.1.219.2.3.9.4.2.1.1.3.3.0";
constexpr char16_t kDeviceIdOid[] = u"1.3.6.1.4.1.219.2.3.9.1.1.7.0";
constexpr char16_t kConsoleOid[] = u"1.3.6.1.2.1.43.5.1.1.10.1";
constexpr char16_t kDalmorOid[] = u"1.4.1.2.40";
constexpr char16_t kLinTableOid[] = u"1.1.2.109";
constexpr char16_t kTrayOid[] = u"1.3.3.1.33";

// Converts unit by unit, which suits the plain ASCII names and identifiers used here.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::vector<BYTE> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Fails the test when the body throws nothing or throws another code. An exception of another type
// is not caught here and passes on to the test framework.
template <typename F>
void ExpectError(DWORD code, F&& body) {
  try {
    body();
    ADD_FAILURE() << "no exception";
  } catch (const CVelkoException& e) {
    EXPECT_EQ(e.GetErrorCode(), code);
  }
}

// Reads the block as zero-terminated wide text, so it is meant for entries of kind kBidiValueText.
// An entry without data reads as an empty text.
std::u16string TextOf(const BidiValueEntry& entry) {
  return entry.data != nullptr ? std::u16string(reinterpret_cast<const WCHAR*>(entry.data))
                               : std::u16string();
}

// Returns the first entry of that exact name. Where a name was requested more than once, the later
// ones must be reached by walking the list.
const BidiValueEntry* FindEntry(const BidiValueEntry* head, const char16_t* name) {
  for (; head != nullptr; head = head->next)
    if (head->name.WideHalf() == name) return head;
  return nullptr;
}

// --- Value storing ------------------------------------------------------------

struct StoreCase {
  const char* label;
  const char16_t* name;
  // Decides how DalmorDVC data is kept: types 1, 2 and 8 give a number when four bytes are there,
  // and type 0 gives raw bytes. Three bytes of type 2, or data of type 3, leave the entry without
  // a value.
  BYTE type;
  std::vector<BYTE> data;  // given in a block of exactly this size; empty: NULL
  BYTE kind;
  // Bytes held by the entry. A text counts its two-byte terminator, so AB1 has a size of 8 and an
  // empty text a size of 2.
  INT size;
  // After the marker 02 4E the data is read as two-byte characters, low byte first, and the last
  // character is dropped. Eight bytes leave six after the marker, which are H, i and !, so Hi is
  // stored with size 6. With seven bytes the odd one is ignored and i is the dropped character,
  // leaving H with size 4.
  std::u16string text;       // kBidiValueText
  // DEVICE_ID data is kept as it came, marker included, with a zero byte added: four bytes are
  // stored as five, and no data as a single zero.
  std::vector<BYTE> stored;  // other kinds
};

class StoreValueTest : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreValueTest, StoresTheValueAsItsKind) {
  const StoreCase& c = GetParam();
  CVelkoBidiSettingsHelper helper;
  BidiValueEntry entry;
  entry.name = c.name;
  // An exact-size heap block, so that a read past its end shows.
  std::unique_ptr<BYTE[]> block;
  if (!c.data.empty()) {
    block = std::make_unique<BYTE[]>(c.data.size());
    std::memcpy(block.get(), c.data.data(), c.data.size());
  }
  // StoreValue answers FALSE for these rows even when it stores something, so the outcome has to
  // be read from the entry.
  EXPECT_FALSE(helper.StoreValue(block.get(), static_cast<DWORD>(c.data.size()), c.type, &entry));
  EXPECT_EQ(entry.kind, c.kind);
  EXPECT_EQ(entry.size, c.size);
  if (c.kind == kBidiValueText) {
    EXPECT_EQ(TextOf(entry), c.text);
  } else if (c.kind == kBidiValueNone) {
    EXPECT_EQ(entry.data, nullptr);
  } else {
    ASSERT_NE(entry.data, nullptr);
    EXPECT_EQ(std::vector<BYTE>(entry.data, entry.data + entry.size), c.stored);
  }
  // This entry stands alone and is in no helper's list, so the test frees the block itself.
  FreeAndNull(&entry.data);
}

// For SERIAL_NUMBER the markers 01 15, 01 0B and FD E8 are removed when the bytes after them are
// printable. If one of those is not, the whole data is kept as bytes with the marker: 01 15 41 07
// stays four bytes long. A single trailing zero is accepted and does not become part of the text.
const StoreCase kStoreCases[] = {
    {"Marker0115",
     u"SERIAL_NUMBER",
     4,
     {0x01, 0x15, 0x41, 0x42, 0x31},
     kBidiValueText,
     8,
     u"AB1",
     {}},
    {"Marker010B", u"SERIAL_NUMBER", 0, {0x01, 0x0B, 0x58}, kBidiValueText, 4, u"X", {}},
    {"MarkerAndTrailingZero",
     u"SERIAL_NUMBER",
     5,
     {0x01, 0x15, 0x41, 0x42, 0x00},
     kBidiValueText,
     6,
     u"AB",
     {}},
    {"MarkerAlone", u"SERIAL_NUMBER", 4, {0x01, 0x15}, kBidiValueText, 2, u"", {}},
    {"MarkerBeforeUnprintable",
     u"SERIAL_NUMBER",
     4,
     {0x01, 0x15, 0x41, 0x07},
     kBidiValueBytes,
     4,
     u"",
     {0x01, 0x15, 0x41, 0x07}},
    {"Utf16LastDropped",
     u"SERIAL_NUMBER",
     4,
     {0x02, 0x4E, 'H', 0, 'i', 0, '!', 0},
     kBidiValueText,
     6,
     u"Hi",
     {}},
    {"Utf16OneCharacter", u"SERIAL_NUMBER", 4, {0x02, 0x4E, 'H', 0}, kBidiValueText, 2, u"", {}},
    {"Utf16OddLength",
     u"SERIAL_NUMBER",
     4,
     {0x02, 0x4E, 'H', 0, 'i', 0, 'x'},
     kBidiValueText,
     4,
     u"H",
     {}},
    {"Utf16MarkerAlone", u"SERIAL_NUMBER", 4, {0x02, 0x4E}, kBidiValueText, 2, u"", {}},
    {"MarkerFDE8", u"SERIAL_NUMBER", 0, {0xFD, 0xE8, 'Z', '9'}, kBidiValueText, 6, u"Z9", {}},
    {"MarkerFDE8BeforeUnprintable",
     u"SERIAL_NUMBER",
     0,
     {0xFD, 0xE8, 0x01},
     kBidiValueBytes,
     3,
     u"",
     {0xFD, 0xE8, 0x01}},
    {"PlainText", u"SERIAL_NUMBER", 5, {'Q', '1'}, kBidiValueText, 6, u"Q1", {}},
    {"OneUnprintableByte", u"SERIAL_NUMBER", 4, {0x01}, kBidiValueBytes, 1, u"", {0x01}},
    {"OnePrintableByte", u"SERIAL_NUMBER", 4, {0x41}, kBidiValueText, 4, u"A", {}},
    {"NoData", u"SERIAL_NUMBER", 4, {}, kBidiValueText, 2, u"", {}},
    {"RawBytes", u"DalmorDVC", 0, {0x80, 0x81, 0x82}, kBidiValueBytes, 3, u"", {0x80, 0x81, 0x82}},
    {"NumberType1", u"DalmorDVC", 1, {1, 2, 3, 4}, kBidiValueNumber, 4, u"", {1, 2, 3, 4}},
    {"NumberType2", u"DalmorDVC", 2, {5, 0, 0, 0}, kBidiValueNumber, 4, u"", {5, 0, 0, 0}},
    {"NumberType8", u"DalmorDVC", 8, {0, 0, 0, 9}, kBidiValueNumber, 4, u"", {0, 0, 0, 9}},
    {"NumberOfThreeBytes", u"DalmorDVC", 2, {1, 2, 3}, kBidiValueNone, 0, u"", {}},
    {"OtherType", u"DalmorDVC", 3, {'A', 'B'}, kBidiValueNone, 0, u"", {}},
    {"DeviceIdKeepsItsBytes",
     u"DEVICE_ID",
     4,
     {0x01, 0x15, 'M', ';'},
     kBidiValueBytes,
     5,
     u"",
     {0x01, 0x15, 'M', ';', 0}},
    {"DeviceIdOfNoBytes", u"DEVICE_ID", 4, {}, kBidiValueBytes, 1, u"", {0}},
};

INSTANTIATE_TEST_SUITE_P(Rules, StoreValueTest, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.label); });

class HelperScene : public ComponentScene {};

// Null data is refused only together with a length: three bytes at a null pointer throw, while the
// NoData row above passes null with length 0 and gets an empty text.
TEST_F(HelperScene, StoreValueRefusesMissingEntryOrData) {
  CVelkoBidiSettingsHelper helper;
  const BYTE byte = 'A';
  ExpectError(ERROR_INVALID_DATA, [&] { helper.StoreValue(&byte, 1, 4, nullptr); });
  BidiValueEntry entry;
  entry.name = u"SERIAL_NUMBER";
  ExpectError(ERROR_INVALID_DATA, [&] { helper.StoreValue(nullptr, 3, 4, &entry); });
  EXPECT_EQ(entry.kind, kBidiValueNone);
}

TEST_F(HelperScene, AFailedAllocationLeavesTheEntryUnanswered) {
  CVelkoBidiSettingsHelper helper;
  BidiValueEntry entry;
  entry.name = u"SERIAL_NUMBER";
  const BYTE data[] = {'S', 'N'};
  allocations().fail = true;
  ExpectError(ERROR_NOT_ENOUGH_MEMORY, [&] { helper.StoreValue(data, 2, 4, &entry); });
  // Allocation is switched on again before the checks, so that neither they nor the teardown run
  // with failing allocations.
  allocations().fail = false;
  EXPECT_EQ(entry.data, nullptr);
  EXPECT_EQ(entry.size, 0);
  EXPECT_EQ(entry.kind, kBidiValueNone);
}

TEST_F(HelperScene, AStoredValueReplacesTheOneBefore) {
  CVelkoBidiSettingsHelper helper;
  BidiValueEntry entry;
  entry.name = u"SERIAL_NUMBER";
  const BYTE first[] = {'A'};
  // Longer than the first value, so the size must be worked out again: A takes 4 bytes as text, BC
  // takes 6.
  const BYTE second[] = {'B', 'C'};
  helper.StoreValue(first, 1, 4, &entry);
  helper.StoreValue(second, 2, 4, &entry);
  EXPECT_EQ(TextOf(entry), u"BC");
  FreeAndNull(&entry.data);
}

// --- Identifiers, texts and requests --------------------------------------------

TEST_F(HelperScene, IdentifierTexts) {
  // The texts returned here belong to the caller, who frees each one. Zero components still give
  // an allocated empty text, not a null pointer.
  CVelkoBidiSettingsHelper helper;
  const BYTE components[] = {1, 3, 255, 0};
  WCHAR* text = helper.OidToText(components, 4);
  EXPECT_EQ(std::u16string(text), u"1.3.255.0");
  FreeAndNull(&text);
  text = helper.OidToText(components, 0);
  EXPECT_EQ(std::u16string(text), u"");
  FreeAndNull(&text);
  ExpectError(ERROR_NOT_ENOUGH_MEMORY, [&] { helper.OidToText(nullptr, 2); });

  const std::pair<const char16_t*, const char16_t*> rows[] = {
      {u"SERIAL_NUMBER", kSerialOid},           {u"DEVICE_ID", kDeviceIdOid},
      {u"prtConsoleLocalization", kConsoleOid}, {u"DalmorDVC", kDalmorOid},
      {u"CLCLinTableVersion", kLinTableOid},    {u"SPECIALITY_TRAY", kTrayOid}};
  for (const auto& [name, oid] : rows) {
    text = helper.GetOidText(name);
    ASSERT_NE(text, nullptr) << Narrow(name);
    EXPECT_EQ(std::u16string(text), oid);
    FreeAndNull(&text);
  }
  // Names must match the table in case as well. An unknown name gives null, but an empty one is an
  // error and throws.
  EXPECT_EQ(helper.GetOidText(u"serial_number"), nullptr);
  ExpectError(ERROR_INVALID_DATA, [&] { helper.GetOidText(CVelkoString()); });
}

TEST_F(HelperScene, PrintableBytesAndTextSizes) {
  CVelkoBidiSettingsHelper helper;
  // Holds both ends of the printable range, the space and the tilde, and a zero in last place. A
  // zero is accepted only there, and 0x7F is already outside.
  const BYTE printable[] = {' ', 'a', '~', 0};
  EXPECT_TRUE(helper.IsPrintableBytes(printable, 4));
  EXPECT_TRUE(helper.IsPrintableBytes(printable, 0));
  const BYTE innerZero[] = {'a', 0, 'b'};
  EXPECT_FALSE(helper.IsPrintableBytes(innerZero, 3));
  const BYTE high[] = {'a', 0x7F};
  EXPECT_FALSE(helper.IsPrintableBytes(high, 2));
  ExpectError(ERROR_INVALID_DATA, [&] { helper.IsPrintableBytes(nullptr, 1); });
  EXPECT_EQ(helper.TextByteSize(u"AB1"), 8);
  EXPECT_EQ(helper.TextByteSize(u""), 2);
  ExpectError(ERROR_INVALID_DATA, [&] { helper.TextByteSize(nullptr); });
}

TEST_F(HelperScene, RequestsHoldAtMost115NamesAndAnEmptyNameClearsThem) {
  CVelkoBidiSettingsHelper helper;
  // Five more than fit. The surplus is dropped silently, so index 114 holds the last name, and an
  // index outside the range gives an empty name instead of an error.
  for (int i = 0; i < 120; ++i) helper.AddRequest(CVelkoString(u"DalmorDVC"));
  EXPECT_EQ(helper.GetRequestName(114).WideHalf(), u"DalmorDVC");
  EXPECT_TRUE(helper.GetRequestName(115).WideHalf().empty());
  EXPECT_TRUE(helper.GetRequestName(-1).WideHalf().empty());
  // An empty name is the way to clear the requests. The next name added then goes to index 0.
  helper.AddRequest(CVelkoString());
  EXPECT_TRUE(helper.GetRequestName(0).WideHalf().empty());
  helper.AddRequest(CVelkoString(u"DEVICE_ID"));
  EXPECT_EQ(helper.GetRequestName(0).WideHalf(), u"DEVICE_ID");
}

// Building puts each request in front of the one before, so SERIAL_NUMBER, NoSuchValue, DEVICE_ID
// becomes a list that starts with DEVICE_ID. A copy is built the same way and comes out in request
// order again. A name without a table row stays in the list with a null identifier, so the list
// still matches the requests one for one.
TEST_F(HelperScene, TheListHoldsTheRequestsInReverseAndACopyReversesAgain) {
  CVelkoBidiSettingsHelper helper;
  helper.AddRequest(CVelkoString(u"SERIAL_NUMBER"));
  helper.AddRequest(CVelkoString(u"NoSuchValue"));
  helper.AddRequest(CVelkoString(u"DEVICE_ID"));
  ASSERT_TRUE(helper.BuildEntryList());
  BidiValueEntry* list = helper.GetEntryList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->name.WideHalf(), u"DEVICE_ID");
  EXPECT_EQ(std::u16string(list->identifierText), kDeviceIdOid);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->identifierText, nullptr);  // no table row
  ASSERT_NE(list->next->next, nullptr);
  EXPECT_EQ(list->next->next->name.WideHalf(), u"SERIAL_NUMBER");
  EXPECT_EQ(list->next->next->kind, kBidiValueNone);
  const BYTE serial[] = {'S', '7'};
  // Stored in the last entry of the list, which the copy must bring to its front together with its
  // value.
  helper.StoreValue(serial, 2, 4, list->next->next);

  CVelkoBidiSettingsHelper copy;
  copy.CopyEntryList(list);
  const BidiValueEntry* first = copy.GetEntryList();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name.WideHalf(), u"SERIAL_NUMBER");
  // The copy must own a data block of its own, so that either helper can free its list without
  // touching the other's.
  EXPECT_NE(first->data, list->next->next->data);
  EXPECT_EQ(TextOf(*first), u"S7");
  EXPECT_EQ(first->size, 6);
  EXPECT_EQ(std::u16string(first->identifierText), kSerialOid);
  ASSERT_NE(first->next, nullptr);
  ASSERT_NE(first->next->next, nullptr);
  EXPECT_EQ(first->next->next->name.WideHalf(), u"DEVICE_ID");
  EXPECT_EQ(first->next->next->next, nullptr);
}

TEST_F(HelperScene, ACopyThatRunsOutOfMemoryLeavesNoList) {
  CVelkoBidiSettingsHelper helper;
  helper.AddRequest(CVelkoString(u"SERIAL_NUMBER"));
  helper.AddRequest(CVelkoString(u"DEVICE_ID"));
  ASSERT_TRUE(helper.BuildEntryList());
  CVelkoBidiSettingsHelper copy;
  // Gives the copy a list of its own first. After the failure neither that list nor a half-copied
  // one may remain.
  copy.AddRequest(CVelkoString(u"DalmorDVC"));
  ASSERT_TRUE(copy.BuildEntryList());
  allocations().fail = true;
  ExpectError(ERROR_NOT_ENOUGH_MEMORY, [&] { copy.CopyEntryList(helper.GetEntryList()); });
  allocations().fail = false;
  EXPECT_EQ(copy.GetEntryList(), nullptr);
}

TEST_F(HelperScene, SpoolerReadsNeedAPrinterAndFreeTheirBlockOnFailure) {
  CVelkoBidiSettingsHelper helper;
  BYTE* block = nullptr;
  ExpectError(ERROR_INVALID_PARAMETER, [&] { helper.GetPrinterInfo2(nullptr, 0, 0, &block); });
  ExpectError(ERROR_INVALID_PARAMETER, [&] { helper.GetDriverInfo3(nullptr, 0, 0, &block); });
  ASSERT_TRUE(helper.GetPrinterInfo2(printer(), 0, 0, &block));
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(block)->pPrinterName), kPrinterName);
  // A block from a successful read belongs to the caller, and the same pointer is then used for
  // the next read.
  FreeAndNull(&block);
  ASSERT_TRUE(helper.GetDriverInfo3(printer(), 0, 0, &block));
  FreeAndNull(&block);
  // Injected only after the good reads. On failure the calls return FALSE and leave the block
  // pointer null, so the caller has nothing to free.
  spooler_testing::InjectFailure({spooler_testing::Call::kGetPrinter, ERROR_INVALID_HANDLE});
  spooler_testing::InjectFailure({spooler_testing::Call::kGetPrinterDriver, ERROR_INVALID_HANDLE});
  EXPECT_FALSE(helper.GetPrinterInfo2(printer(), 0, 0, &block));
  EXPECT_EQ(block, nullptr);
  EXPECT_FALSE(helper.GetDriverInfo3(printer(), 0, 0, &block));
  EXPECT_EQ(block, nullptr);
}

// With no requests the build answers FALSE and the list stays null, so callers must allow for a
// null list.
TEST_F(HelperScene, AnEmptyRequestListBuildsNoList) {
  CVelkoBidiSettingsHelper helper;
  EXPECT_FALSE(helper.BuildEntryList());
  EXPECT_EQ(helper.GetEntryList(), nullptr);
}

// --- Components among the dependent files ---------------------------------------

struct ComponentCase {
  const char* label;
  std::vector<std::u16string> files;
  bool present;
};

class DetectComponents : public ComponentScene,
                         public ::testing::WithParamInterface<ComponentCase> {};

// Three files are required: qvbproPS.dll, qvbmiapi.dll and Qvboidps.dll. One of qvbpro.dll and
// qvbpro.exe is needed as well, and one of Qvboid.dll and Qvboid.exe. File names are matched
// without regard to case.
TEST_P(DetectComponents, NeedsEachRequiredComponentAndOneOfEachPair) {
  const ComponentCase& c = GetParam();
  SetDependentFiles(c.files);
  CVelkoBidiSettingsHelper helper;
  helper.SetPrinter(printer());
  EXPECT_EQ(helper.DetectStatusComponents() != FALSE, c.present);
}

// Apart from the last row, each negative row lacks one requirement and meets the others, so a
// failure points at a single rule. WithoutServer, for instance, has neither qvbpro.dll nor
// qvbpro.exe but does have Qvboid.dll.
const ComponentCase kComponentCases[] = {
    {"AllWithOneOfEachPair",
     {u"qvbproPS.dll", u"qvbmiapi.dll", u"QvboidPS.DLL", u"qvbpro.dll", u"Qvboid.exe"},
     true},
    {"ExecutablesOnly",
     {u"QVBPROPS.DLL", u"QVBMIAPI.DLL", u"QVBOIDPS.DLL", u"QVBPRO.EXE", u"QVBOID.EXE"},
     true},
    {"WithoutMiniApi", {u"qvbproPS.dll", u"Qvboidps.dll", u"qvbpro.dll", u"Qvboid.exe"}, false},
    {"WithoutProxy", {u"qvbmiapi.dll", u"Qvboidps.dll", u"qvbpro.dll", u"Qvboid.exe"}, false},
    {"WithoutIdentifierProxy",
     {u"qvbproPS.dll", u"qvbmiapi.dll", u"qvbpro.dll", u"Qvboid.exe"},
     false},
    {"WithoutServer", {u"qvbproPS.dll", u"qvbmiapi.dll", u"Qvboidps.dll", u"Qvboid.dll"}, false},
    {"WithoutIdentifierServer",
     {u"qvbproPS.dll", u"qvbmiapi.dll", u"Qvboidps.dll", u"qvbpro.exe"},
     false},
    {"None", {u"QVK6R507.DLL"}, false},
};

INSTANTIATE_TEST_SUITE_P(Files, DetectComponents, ::testing::ValuesIn(kComponentCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(HelperScene, AtMostSixtyDependentFilesAreListed) {
  std::vector<std::u16string> files;
  for (int i = 0; i < 70; ++i)
    files.push_back(u"FILE" + std::u16string(1, u'A' + i % 26) + u".DLL");
  // The 71st file, beyond the limit, so the listing must stop before it is reached.
  files.push_back(u"qvbproPS.dll");
  SetDependentFiles(files);
  CVelkoBidiSettingsHelper helper;
  helper.SetPrinter(printer());
  // ListDependentFiles is given no array size, so the caller must provide room for
  // kMaxDependentFiles names.
  std::vector<CVelkoStringNoCase> listed(CVelkoBidiSettingsHelper::kMaxDependentFiles);
  INT count = -1;
  EXPECT_TRUE(helper.ListDependentFiles(listed.data(), &count));
  EXPECT_EQ(count, 60);
  // The last name that fits. Names are returned as full paths in the driver folder, not as bare
  // file names.
  EXPECT_EQ(listed[59].WideHalf(), InDriverFolder(files[59]));
  ExpectError(ERROR_INVALID_PARAMETER, [&] { helper.ListDependentFiles(listed.data(), nullptr); });
}

// --- The fetch against the device-status servers --------------------------------

const std::vector<std::u16string> kInstalledFiles = {
    u"QVK6R507.DLL", u"qvbproPS.dll", u"qvbpro.exe", u"qvbmiapi.dll",
    u"Qvboidps.dll", u"Qvboid.dll",   u"QVBMINI.DLL"};

// Gives each test a device with three answered values, the installed components and a
// mini-installer that records its calls. A test changes device_ first, then lets Fetch or Prepare
// hand it over and drive the helper.
class BidiFetchTest : public ComponentScene {
 protected:
  void SetUp() override {
    ComponentScene::SetUp();
    SetDependentFiles(kInstalledFiles);
    devicestatus_testing::Reset();
    devicestatus_testing::RegisterDeviceStatusClasses();
    // Three of the six table values get an answer. The other three identifiers stay unanswered, so
    // an ordinary fetch meets both outcomes.
    device_.values[kSerialOid] = DeviceValue{4, {0x01, 0x15, 'S', 'N', '1'}};
    device_.values[kDeviceIdOid] = DeviceValue{4, Bytes("MFG:QV;MDL:Office;")};
    device_.values[kConsoleOid] = DeviceValue{2, {1, 0, 0, 0}};
    // Taken as the baseline that TearDown compares with, so blocks that were alive before the test
    // are not counted against it.
    taskBlocks_ = com_testing::LiveTaskBlockCount();
    InstallMiniInstaller("scripted");
  }
  // Runs once the test body has ended and its helpers are destroyed, so value blocks, server
  // objects and the COM apartment must all be back to their starting state. The checks come before
  // Reset, which would otherwise clear the state they look at.
  void TearDown() override {
    if (mini_ != nullptr) FreeLibrary(mini_);
    EXPECT_EQ(com_testing::LiveTaskBlockCount(), taskBlocks_) << "a value block was not freed";
    EXPECT_EQ(devicestatus_testing::LiveObjectCount(), 0) << "a server was not released";
    EXPECT_EQ(com_testing::CurrentThreadState().apartment, com_testing::Apartment::None);
    devicestatus_testing::Reset();
    ComponentScene::TearDown();
  }

  void InstallMiniInstaller(const char* variant) {
    // The test's own reference to the previous module is dropped before another variant is
    // installed. The new module is then loaded so that the test can set its answer and read its
    // calls.
    if (mini_ != nullptr) FreeLibrary(mini_);
    Install("qvbmini", variant);
    mini_ = LoadLibraryW(InDriverFolder(u"qvbmini.dll").c_str());
    ASSERT_NE(mini_, nullptr);
  }
  void SetInitializeAnswer(int answer) {
    auto set = GetProcAddressAs<PFN_MiniInstallerSetAnswer>(mini_, kMiniInstallerSetAnswerExport);
    ASSERT_NE(set, nullptr);
    set(answer);
  }
  // Reads the calls recorded inside the loaded module. This works after a helper has released the
  // module only because mini_ still holds a reference. If either export is missing the list is
  // empty.
  std::vector<MiniInstallerCall> MiniInstallerCalls() const {
    std::vector<MiniInstallerCall> calls;
    auto count = GetProcAddressAs<PFN_MiniInstallerCallCount>(mini_, kMiniInstallerCallCountExport);
    auto at = GetProcAddressAs<PFN_MiniInstallerCallAt>(mini_, kMiniInstallerCallAtExport);
    for (int i = 0; count != nullptr && at != nullptr && i < count(); ++i) {
      calls.emplace_back();
      at(i, &calls.back());
    }
    return calls;
  }

  // The helper as the core's serial-number query drives it.
  void Prepare(CVelkoBidiSettingsHelper& helper) {
    // The device is handed over here, so a test must make its changes to device_ before it calls
    // Prepare or Fetch.
    devicestatus_testing::SetDevice(kPrinterName, device_);
    helper.SetEnabled(TRUE);
    // The folder is passed with a trailing backslash.
    helper.SetDriverFolder(
        CVelkoString((std::u16string(componentscene::kDriverFolder) + u"\\").c_str()));
    // The answer is not checked. With a component missing the query turns the helper off, and the
    // fetch that follows then reports FALSE.
    helper.QueryDeviceValues(printer());
  }
  BOOL Fetch(CVelkoBidiSettingsHelper& helper) {
    Prepare(helper);
    return helper.FetchDeviceValues();
  }

  // The log lines expected for one batch: a Clear, one Add for each identifier numbered from 0,
  // and a single Get.
  static std::vector<std::string> BatchLog(const std::vector<std::u16string>& oids) {
    std::vector<std::string> log = {"Clear"};
    for (size_t i = 0; i < oids.size(); ++i)
      log.push_back("Add(" + std::to_string(i) + ", " + Narrow(oids[i]) + ")");
    log.push_back("Get");
    return log;
  }

  devicestatus_testing::Device device_;
  // The test's own reference to the mini-installer. Tests that count references expect 1 for it
  // alone and 2 while a helper holds the module too.
  HMODULE mini_ = nullptr;
  long taskBlocks_ = 0;
};

// The console language is read first in a batch of its own. It is already 1, so nothing is
// switched, and the six table values follow in a second batch. The call log is compared as a
// whole, so one extra, missing or reordered call fails the test.
TEST_F(BidiFetchTest, FetchesTheTableInOneBatchAndStoresTheDeviceId) {
  {
    CVelkoBidiSettingsHelper helper;
    ASSERT_TRUE(Fetch(helper));
    EXPECT_TRUE(helper.IsFetched());
    const BidiValueEntry* serial = FindEntry(helper.GetEntryList(), u"SERIAL_NUMBER");
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->kind, kBidiValueText);
    EXPECT_EQ(TextOf(*serial), u"SN1");
    const BidiValueEntry* tray = FindEntry(helper.GetEntryList(), u"SPECIALITY_TRAY");
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->kind, kBidiValueNone);  // not answered by the device
    EXPECT_EQ(tray->data, nullptr);
  }
  // The list holds the entries in the reverse order of the table.
  std::vector<std::string> expected = {"Probe(QV Office, IP_10.1.2.3)",
                                       "Open(QV Office)",
                                       "Configure(0, 0, 1, -1, -1, -1, -1)",
                                       "Clear",
                                       "Add(0, " + Narrow(kConsoleOid) + ")",
                                       "Get",
                                       "GetValue(0)"};
  for (const std::string& line :
       BatchLog({kTrayOid, kLinTableOid, kDalmorOid, kConsoleOid, kDeviceIdOid, kSerialOid}))
    expected.push_back(line);
  // A status is asked for each of the six items, but a value only where the device answered. In
  // the reversed table those are items 3, 4 and 5: the console language, the device ID and the
  // serial number.
  for (const char* line :
       {"GetStatus(0)", "GetStatus(1)", "GetStatus(2)", "GetStatus(3)", "GetValue(3)",
        "GetStatus(4)", "GetValue(4)", "GetStatus(5)", "GetValue(5)", "Close", "Clear"})
    expected.push_back(line);
  EXPECT_EQ(devicestatus_testing::CallLog(), expected);
  // The printer data must hold the device's bytes with a terminating zero added, as binary data.
  std::vector<BYTE> deviceId = Bytes("MFG:QV;MDL:Office;");
  deviceId.push_back(0);
  EXPECT_EQ(spooler_testing::PrinterData(kPrinterName, u"PrinterDriverData", u"QVSTSSTR"),
            TypedValue({REG_BINARY, deviceId}));
}

TEST_F(BidiFetchTest, TheConsoleAnswersInItsFirstLanguageWhileTheValuesAreRead) {
  // The device starts in language 3. The helper must switch it to 1 before reading the values and
  // set 3 again afterwards.
  device_.values[kConsoleOid] = DeviceValue{2, {3, 0, 0, 0}};
  {
    CVelkoBidiSettingsHelper helper;
    ASSERT_TRUE(Fetch(helper));
  }
  // The languages in force while the values were read: 1 and nothing else, although the device
  // ends in 3 as it began.
  EXPECT_EQ(devicestatus_testing::LanguagesSeen(kPrinterName), std::vector<BYTE>{1});
  EXPECT_EQ(devicestatus_testing::ValueOf(kPrinterName, kConsoleOid)->data,
            (std::vector<BYTE>{3, 0, 0, 0}));
  const std::vector<std::string> log = devicestatus_testing::CallLog();
  const std::string console = "Add(0, " + Narrow(kConsoleOid) + ")";
  const std::vector<std::string> switched = {"GetValue(0)", "SetValue(0, 2, 01 00 00 00)", "Set",
                                             "GetStatus(0)", "Clear"};
  // Guards the slices below. The first six lines are Probe, Open, Configure, Clear, Add and Get,
  // so the switch takes the five lines from index 6 to 10.
  ASSERT_GE(log.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 6, log.begin() + 11), switched);
  const std::vector<std::string> restored = {
      "Clear", console, "SetValue(0, 2, 03 00 00 00)", "Set", "GetStatus(0)", "Close", "Clear"};
  EXPECT_EQ(std::vector<std::string>(log.end() - 7, log.end()), restored);
}

TEST_F(BidiFetchTest, AFailedReadSetsTheConsoleBackAndClosesTheConnection) {
  device_.values[kConsoleOid] = DeviceValue{2, {3, 0, 0, 0}};
  // The first Get, which reads the console language, succeeds. The second one, for the values,
  // fails at a moment when the language is already switched.
  device_.failures.push_back({"Get", E_FAIL, 1, 1});  // the read of the values
  const com_testing::ThreadState before = com_testing::CurrentThreadState();
  {
    CVelkoBidiSettingsHelper helper;
    EXPECT_FALSE(Fetch(helper));
    EXPECT_FALSE(helper.IsFetched());
  }
  const com_testing::ThreadState after = com_testing::CurrentThreadState();
  // The counters run on for the thread, so the test compares differences: one initialisation for
  // the fetch, and one matching call to undo it.
  EXPECT_EQ(after.initializeCalls - before.initializeCalls, 1u);
  EXPECT_EQ(after.uninitializeCalls - before.uninitializeCalls, 1u);
  EXPECT_EQ(devicestatus_testing::ValueOf(kPrinterName, kConsoleOid)->data,
            (std::vector<BYTE>{3, 0, 0, 0}));
  const std::vector<std::string> log = devicestatus_testing::CallLog();
  // After the failed read the language is still written back and the connection closed, in that
  // order, since the write needs the open connection.
  const std::vector<std::string> tail = {"Get failed",
                                         "Clear",
                                         "Add(0, " + Narrow(kConsoleOid) + ")",
                                         "SetValue(0, 2, 03 00 00 00)",
                                         "Set",
                                         "GetStatus(0)",
                                         "Close",
                                         "Clear"};
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(log.end() - tail.size(), log.end()), tail);
  EXPECT_FALSE(spooler_testing::PrinterData(kPrinterName, u"PrinterDriverData", u"QVSTSSTR"));
}

TEST_F(BidiFetchTest, EachFailingStepEndsTheFetchWithCOMBalanced) {
  for (const char* method : {"Open", "Get", "GetValue", "GetStatus", "Clear", "Add", "Close"}) {
    SCOPED_TRACE(method);
    // Clears the log left by the previous method, so that the opens and closes counted below
    // belong to one fetch.
    devicestatus_testing::Reset();
    // The device fails one method at a time. Whichever step fails, Close included, the fetch as a
    // whole must answer FALSE.
    device_.failures = {{method, E_FAIL}};
    const com_testing::ThreadState before = com_testing::CurrentThreadState();
    {
      CVelkoBidiSettingsHelper helper;
      EXPECT_FALSE(Fetch(helper));
    }
    const com_testing::ThreadState after = com_testing::CurrentThreadState();
    EXPECT_EQ(after.uninitializeCalls - before.uninitializeCalls,
              after.initializeCalls - before.initializeCalls);
    EXPECT_EQ(after.depth, 0u);
    EXPECT_EQ(devicestatus_testing::LiveObjectCount(), 0);
    const std::vector<std::string> log = devicestatus_testing::CallLog();
    const size_t opens = std::count(log.begin(), log.end(), std::string("Open(QV Office)"));
    // A Close that fails still counts, since the helper did attempt it. Each logged open must have
    // one such attempt.
    const size_t closes = std::count(log.begin(), log.end(), std::string("Close")) +
                          std::count(log.begin(), log.end(), std::string("Close failed"));
    EXPECT_EQ(closes, opens);
  }
}

TEST_F(BidiFetchTest, MissingServersOrProbeEndTheFetch) {
  {
    // Without the probe class the fetch ends before any server call, so the log stays empty.
    com_testing::UnregisterClass(CLSID_QVDeviceProbe);
    CVelkoBidiSettingsHelper helper;
    EXPECT_FALSE(Fetch(helper));
    EXPECT_TRUE(devicestatus_testing::CallLog().empty());
  }
  devicestatus_testing::RegisterDeviceStatusClasses();
  {
    // A device that does not answer device queries is still asked.
    device_.probeValue = 0;
    CVelkoBidiSettingsHelper helper;
    EXPECT_TRUE(Fetch(helper));
  }
  {
    com_testing::UnregisterClass(CLSID_QVDeviceRequest);
    // Clears the log of the successful fetch above. In this block the connection is opened before
    // the missing request class is noticed, so the last line must be a Close.
    devicestatus_testing::Reset();
    CVelkoBidiSettingsHelper helper;
    EXPECT_FALSE(Fetch(helper));
    const std::vector<std::string> log = devicestatus_testing::CallLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Close");
  }
  devicestatus_testing::RegisterDeviceStatusClasses();
}

TEST_F(BidiFetchTest, ATwentyFirstEntryIsFetchedInASecondGet) {
  CVelkoBidiSettingsHelper helper;
  Prepare(helper);
  // Added after the six table names, which makes 21 entries. A batch holds 20, so there are three
  // Gets in all: one for the console language, one for 20 entries and one for the last.
  for (int i = 0; i < 15; ++i) helper.AddRequest(CVelkoString(u"SERIAL_NUMBER"));
  ASSERT_TRUE(helper.FetchDeviceValues());
  const std::vector<std::string> log = devicestatus_testing::CallLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Get")), 3);
  // The list: the 15 added names, then the table in reverse.
  EXPECT_EQ(
      std::count(log.begin(), log.end(), std::string("Add(19, " + Narrow(kDeviceIdOid) + ")")), 1);
  // Items are numbered 0 to 19 within a batch. The added names take 0 to 14 and the reversed table
  // starts at 15, which puts DEVICE_ID at 19 and leaves SERIAL_NUMBER for the next batch.
  EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                           [](const std::string& line) { return line.rfind("Add(20,", 0) == 0; }));
  // The last batch holds the first request alone.
  auto lastGet = std::find(log.rbegin(), log.rend(), std::string("Get"));
  ASSERT_NE(lastGet, log.rend());
  // The iterator runs backwards, so adding 1 gives the line logged before the last Get, and adding
  // 2 the line before that.
  EXPECT_EQ(*(lastGet + 1), "Add(0, " + Narrow(kSerialOid) + ")");
  EXPECT_EQ(*(lastGet + 2), "Clear");
  int answered = 0;
  for (const BidiValueEntry* e = helper.GetEntryList(); e != nullptr; e = e->next)
    if (e->name.WideHalf() == u"SERIAL_NUMBER" && TextOf(*e) == u"SN1") ++answered;
  // The 15 added names and the one from the table each get an answer of their own, although they
  // share one identifier.
  EXPECT_EQ(answered, 16);
}

TEST_F(BidiFetchTest, ALongDeviceIdIsStoredWithItsTerminatingByte) {
  // A hundred bytes, filled with letters that run on from A to Z so that a shifted or cut copy
  // would show. The entry and the stored data both hold 101 bytes, the last one zero.
  std::vector<BYTE> id(100);
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<BYTE>('A' + i % 26);
  device_.values[kDeviceIdOid] = DeviceValue{4, id};
  CVelkoBidiSettingsHelper helper;
  ASSERT_TRUE(Fetch(helper));
  const BidiValueEntry* entry = FindEntry(helper.GetEntryList(), u"DEVICE_ID");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->size, 101);
  auto stored = spooler_testing::PrinterData(kPrinterName, u"PrinterDriverData", u"QVSTSSTR");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->data.size(), 101u);
  EXPECT_EQ(stored->data[100], 0);
  EXPECT_TRUE(std::equal(id.begin(), id.end(), stored->data.begin()));
}

TEST_F(BidiFetchTest, AUserWhoMayNotWritePrinterDataWritesThroughAFullAccessHandle) {
  // The scene's handle is opened for use only: its write is refused.
  spooler_testing::RecordCalls(true);
  const size_t handles = spooler_testing::OpenPrinterHandleCount();
  {
    CVelkoBidiSettingsHelper helper;
    ASSERT_TRUE(Fetch(helper));
  }
  EXPECT_TRUE(spooler_testing::PrinterData(kPrinterName, u"PrinterDriverData", u"QVSTSSTR"));
  const auto opens = spooler_testing::OpenLog();
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens.back().access, PRINTER_ALL_ACCESS);
  EXPECT_EQ(opens.back().printer, kPrinterName);
  EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), handles);
}

TEST_F(BidiFetchTest, AUserWhoMayNotOpenThePrinterWithFullAccessWritesNothing) {
  // Takes away the second way to write as well. The fetch still succeeds, because storing the
  // device ID is not a condition for it, and only StoreDeviceId reports the failure.
  spooler_testing::DenyAccess(kPrinterName, PRINTER_ALL_ACCESS);
  CVelkoBidiSettingsHelper helper;
  ASSERT_TRUE(Fetch(helper));
  EXPECT_FALSE(helper.StoreDeviceId());
  EXPECT_FALSE(spooler_testing::PrinterData(kPrinterName, u"PrinterDriverData", u"QVSTSSTR"));
}

TEST_F(BidiFetchTest, AnUnansweredDeviceIdLeavesTheStoredOneAsItWas) {
  device_.values.erase(kDeviceIdOid);
  // An older stored ID. With no answer from the device there is nothing to store, and the old
  // bytes must stay instead of being replaced by an empty value.
  const TypedValue old{REG_BINARY, {'o', 'l', 'd', 0}};
  spooler_testing::SetPrinterData(kPrinterName, u"PrinterDriverData", u"QVSTSSTR", old);
  CVelkoBidiSettingsHelper helper;
  ASSERT_TRUE(Fetch(helper));
  const BidiValueEntry* entry = FindEntry(helper.GetEntryList(), u"DEVICE_ID");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, kBidiValueNone);
  EXPECT_FALSE(helper.StoreDeviceId());
  EXPECT_EQ(spooler_testing::PrinterData(kPrinterName, u"PrinterDriverData", u"QVSTSSTR"), old);
}

TEST_F(BidiFetchTest, AThreadInTheMultithreadedApartmentStaysInIt) {
  BOOL fetched = FALSE;
  com_testing::ThreadState after;
  // Runs on a thread of its own because the apartment belongs to the thread, and TearDown expects
  // the test's main thread to be in none.
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
      CVelkoBidiSettingsHelper helper;
      fetched = Fetch(helper);
    }
    // Read after the helper is gone but before the test's own CoUninitialize. A depth of 1 is then
    // the test's own initialisation, which the helper must not have undone.
    after = com_testing::CurrentThreadState();
    CoUninitialize();
  }).join();
  EXPECT_TRUE(fetched);
  EXPECT_EQ(after.apartment, com_testing::Apartment::MultiThreaded);
  EXPECT_EQ(after.depth, 1u);
  EXPECT_EQ(after.unbalancedUninitializeCalls, 0u);
}

// --- Enabling and the mini-installer ---------------------------------------------

TEST_F(BidiFetchTest, QueryingNeedsAPrinterAndTheComponents) {
  CVelkoBidiSettingsHelper helper;
  ExpectError(ERROR_INVALID_PARAMETER, [&] { helper.QueryDeviceValues(nullptr); });
  // The helper starts disabled, and the query then answers FALSE. A null printer, by contrast,
  // throws whether it is enabled or not.
  EXPECT_FALSE(helper.QueryDeviceValues(printer()));  // not enabled
  helper.SetEnabled(TRUE);
  ASSERT_TRUE(helper.QueryDeviceValues(printer()));
  const char16_t* names[] = {u"SERIAL_NUMBER", u"DEVICE_ID",          u"prtConsoleLocalization",
                             u"DalmorDVC",     u"CLCLinTableVersion", u"SPECIALITY_TRAY"};
  // The query fills the requests in table order. The reversal seen in the call logs comes later,
  // when the list is built.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(helper.GetRequestName(i).WideHalf(), names[i]);
  EXPECT_TRUE(helper.GetRequestName(6).WideHalf().empty());

  // The same files without qvbmiapi.dll. The query fails and also turns the helper off, so a later
  // fetch on it would not run.
  SetDependentFiles(
      {u"QVK6R507.DLL", u"qvbproPS.dll", u"qvbpro.exe", u"Qvboidps.dll", u"Qvboid.dll"});
  CVelkoBidiSettingsHelper other;
  other.SetEnabled(TRUE);
  EXPECT_FALSE(other.QueryDeviceValues(printer()));
  EXPECT_FALSE(other.IsEnabled());
}

TEST_F(BidiFetchTest, TheMiniInstallerRunsFromTheFetchUntilTheHelperGoes) {
  {
    CVelkoBidiSettingsHelper helper;
    ASSERT_TRUE(Fetch(helper));
    EXPECT_EQ(helper.GetMiniInstallerModule(), mini_);
    // Only the initialise call has been made while the helper lives. The kill call comes from its
    // destruction at the end of this block.
    ASSERT_EQ(MiniInstallerCalls().size(), 1u);
  }
  const std::vector<MiniInstallerCall> calls = MiniInstallerCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, MiniInstallerCallKind::kInitialize);
  EXPECT_EQ(calls[1].kind, MiniInstallerCallKind::kKill);
  for (const MiniInstallerCall& call : calls) {
    // Both calls must carry the same printer and the same arguments, so that the stop matches the
    // start.
    EXPECT_EQ(call.printer, printer());
    EXPECT_EQ(call.reserved, 0u);
    EXPECT_EQ(call.mode, 1u);
  }
  EXPECT_EQ(loader_testing::Stats(u"qvbmini.dll").references, 1u);  // the test's own
}

TEST_F(BidiFetchTest, AMiniInstallerThatAnswersTwoIsUnloadedAndNothingIsFetched) {
  // The answer is set inside the already loaded module, which the helper then shares, so it must
  // be set before the fetch.
  SetInitializeAnswer(2);
  {
    CVelkoBidiSettingsHelper helper;
    EXPECT_FALSE(Fetch(helper));
    EXPECT_EQ(helper.GetMiniInstallerModule(), nullptr);
    // Checked while the helper still exists: the module is released as soon as it answers 2, not
    // only on destruction. As it counts as not started, no stop call follows later.
    EXPECT_EQ(loader_testing::Stats(u"qvbmini.dll").references, 1u);
  }
  EXPECT_TRUE(devicestatus_testing::CallLog().empty());
  EXPECT_EQ(MiniInstallerCalls().size(), 1u);  // no stop call
}

TEST_F(BidiFetchTest, AMiniInstallerWithoutItsStopExportIsUnloadedWithoutACall) {
  InstallMiniInstaller("nokill");
  {
    CVelkoBidiSettingsHelper helper;
    ASSERT_TRUE(Fetch(helper));
    // One reference for the test and one for the helper, which keeps the module loaded although
    // the stop export is missing.
    EXPECT_EQ(loader_testing::Stats(u"qvbmini.dll").references, 2u);
  }
  EXPECT_EQ(MiniInstallerCalls().size(), 1u);
  EXPECT_EQ(loader_testing::Stats(u"qvbmini.dll").references, 1u);

  CVelkoBidiSettingsHelper helper;
  Prepare(helper);
  // Stopping by hand throws when the export is missing, whereas the destructor above ended without
  // an exception. In both cases the module is released.
  ASSERT_TRUE(helper.FetchDeviceValues());
  ExpectError(ERROR_INVALID_PARAMETER, [&] { helper.StopMiniInstaller(); });
  EXPECT_EQ(helper.GetMiniInstallerModule(), nullptr);
}

TEST_F(BidiFetchTest, NoMiniInstallerAmongTheDependentFilesMeansNoFetch) {
  // The other components are all present, so the query succeeds. It is the missing QVBMINI.DLL in
  // this list that keeps the fetch from making any server call.
  SetDependentFiles({u"QVK6R507.DLL", u"qvbproPS.dll", u"qvbpro.exe", u"qvbmiapi.dll",
                     u"Qvboidps.dll", u"Qvboid.dll"});
  CVelkoBidiSettingsHelper helper;
  EXPECT_FALSE(Fetch(helper));
  EXPECT_TRUE(devicestatus_testing::CallLog().empty());
  EXPECT_TRUE(MiniInstallerCalls().empty());
}

TEST_F(BidiFetchTest, AListedMiniInstallerThatIsNotInstalledLetsTheFetchRun) {
  // The test's reference is dropped before the file is removed, and mini_ is cleared so that
  // TearDown does not free the module a second time. The file is still listed among the dependent
  // files, and in that case its absence on disk does not stop the fetch.
  FreeLibrary(mini_);
  mini_ = nullptr;
  std::filesystem::remove(root_.Host(InDriverFolder(u"qvbmini.so")));
  CVelkoBidiSettingsHelper helper;
  EXPECT_TRUE(Fetch(helper));
  EXPECT_EQ(helper.GetMiniInstallerModule(), nullptr);
}

TEST_F(BidiFetchTest, ADisabledHelperFetchesNothingAndLeavesCOMAsItWas) {
  CVelkoBidiSettingsHelper helper;
  Prepare(helper);
  // Comes after Prepare, which enables the helper. The fetch then still initialises COM once and
  // undoes it once, but reaches no server.
  helper.SetEnabled(FALSE);
  const com_testing::ThreadState before = com_testing::CurrentThreadState();
  EXPECT_FALSE(helper.FetchDeviceValues());
  const com_testing::ThreadState after = com_testing::CurrentThreadState();
  EXPECT_EQ(after.initializeCalls - before.initializeCalls, 1u);
  EXPECT_EQ(after.uninitializeCalls - before.uninitializeCalls, 1u);
  EXPECT_TRUE(devicestatus_testing::CallLog().empty());
}

}  // namespace
