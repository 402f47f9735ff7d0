/*
 * Checks the version-information calls from size query to value lookup, against resources that the
 * tests register for made-up paths. A typical test describes a resource, registers it, reads the
 * block into a buffer of exactly the reported size, then looks up values by path inside that
 * block. Other tests build or damage the raw bytes directly, to pin down the layout and the length
 * checks. Registered resources are shared state, so the fixture clears them before and after each
 * test.
 */
#include "platform/version/verinfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/version/version_testing.h"
#include "tests/support/craftedversionblock.h"
#include "tests/support/tempwinroot.h"

namespace {

using version_testing::VersionResource;

constexpr char16_t kDriver[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVK6R507.DLL";
constexpr char16_t kApp[] = u"C:\\Program Files\\Office\\WINWORD.EXE";

class VersionTest : public ::testing::Test {
 protected:
  void SetUp() override { version_testing::Reset(); }
  void TearDown() override { version_testing::Reset(); }

  // The whole block of a file, read as the plug-in reads it.
  std::vector<BYTE> ReadBlock(const char16_t* path) {
    // Starts non-zero so that the check below proves the call writes 0 to it.
    DWORD handle = 77;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    EXPECT_EQ(handle, 0u);
    // A size of 0 means there is no version information; callers get an empty block and must check
    // for it before using data().
    if (size == 0) return {};
    std::vector<BYTE> block(size);  // exactly sized: an over-read shows under ASan
    EXPECT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    return block;
  }
};

VersionResource WordProcessor() {
  VersionResource r;
  r.fileVersion[0] = 16;
  r.fileVersion[1] = 0;
  r.fileVersion[2] = 17328;
  r.fileVersion[3] = 20162;
  // The code pages are decimal here but hexadecimal in the table names below: 1200 is 04B0 and
  // 1252 is 04E4. Each pair must match its table's name, or a lookup built from the translation
  // finds nothing.
  r.translations = {{0x0409, 1200}, {0x0407, 1252}};
  r.stringTables = {
      {u"040904B0",
       {{u"FileDescription", u"Word processor"}, {u"ProductVersion", u"16.0.17328.20162"}}},
      {u"040704E4", {{u"FileDescription", u"Textverarbeitung"}}},
  };
  return r;
}

// The driver version text: the four parts of the fixed file version.
TEST_F(VersionTest, FixedFileVersionSequence) {
  VersionResource r;
  r.fileVersion[0] = 5;
  r.fileVersion[1] = 2;
  r.fileVersion[2] = 6;
  r.fileVersion[3] = 1;
  ASSERT_TRUE(version_testing::SetVersionResource(kDriver, r));

  // The path differs from the registered one in case only, so finding the block shows that path
  // lookup ignores case.
  const std::vector<BYTE> block =
      ReadBlock(u"c:\\windows\\system32\\SPOOL\\drivers\\x64\\3\\qvk6r507.dll");
  ASSERT_FALSE(block.empty());
  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO info;
  // Copied out instead of cast, so reading the fields doesn't depend on how the byte buffer is
  // aligned.
  std::memcpy(&info, value, sizeof(info));
  EXPECT_EQ(info.dwSignature, VS_FFI_SIGNATURE);
  char text[64];
  // Each DWORD packs two parts, the earlier one in the high half: 5.2 is stored as 0x00050002 and
  // 6.1 as 0x00060001.
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", info.dwFileVersionMS >> 16,
                info.dwFileVersionMS & 0xFFFF, info.dwFileVersionLS >> 16,
                info.dwFileVersionLS & 0xFFFF);
  EXPECT_STREQ(text, "5.2.6.1");
}

// The application's description: the first translation, then its table.
TEST_F(VersionTest, FileDescriptionSequence) {
  ASSERT_TRUE(version_testing::SetVersionResource(kApp, WordProcessor()));
  const std::vector<BYTE> block = ReadBlock(kApp);
  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  // This length is in bytes: two translations of two WORDs each.
  ASSERT_EQ(length, 8u);
  WORD pair[2];
  std::memcpy(pair, value, 4);
  EXPECT_EQ(pair[0], 0x0409);
  EXPECT_EQ(pair[1], 1200);

  char16_t path[64];
  char narrow[64];
  // The language comes first, then the code page, each padded to four hex digits: 0x0409 and 1200
  // give "040904b0". Without the padding the name would lose its leading zero and miss the table.
  std::snprintf(narrow, sizeof(narrow), "\\StringFileInfo\\%04x%04x\\FileDescription", pair[0],
                pair[1]);
  // Widening char by char works because the path is plain ASCII; the <= copies the terminator as
  // well.
  for (size_t i = 0; i <= std::strlen(narrow); ++i) path[i] = static_cast<char16_t>(narrow[i]);
  // The table was stored as "040904B0"; the lower-case query finds it.
  ASSERT_TRUE(VerQueryValueW(block.data(), path, &value, &length));
  EXPECT_EQ(length, 15u);  // characters with the terminator
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"Word processor");

  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040704E4\\FileDescription", &value,
                             &length));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"Textverarbeitung");
  // Case is ignored at every level of the path, not just in the table name.
  ASSERT_TRUE(
      VerQueryValueW(block.data(), u"\\stringfileinfo\\040904b0\\productversion", &value, &length));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"16.0.17328.20162");
}

TEST_F(VersionTest, ValuesThatAreNotThere) {
  VersionResource r = WordProcessor();
  r.translations.clear();
  r.hasFixedInfo = false;
  ASSERT_TRUE(version_testing::SetVersionResource(kApp, r));
  const std::vector<BYTE> block = ReadBlock(kApp);
  // These fail at different depths: an empty root value, a missing translation, a wrong code page,
  // an absent string, a step below a string that has no children, and an unknown top-level name.
  const char16_t* missing[] = {
      u"\\",  // no fixed part
      u"\\VarFileInfo\\Translation",
      u"\\StringFileInfo\\040904E4\\FileDescription",
      u"\\StringFileInfo\\040904B0\\Comments",
      u"\\StringFileInfo\\040904B0\\FileDescription\\More",
      u"\\Nothing",
  };
  for (const char16_t* path : missing) {
    // A recognisable bad pointer shows that a failed query leaves the caller's value untouched.
    LPVOID value = reinterpret_cast<LPVOID>(0x1);
    UINT length = 99;
    EXPECT_FALSE(VerQueryValueW(block.data(), path, &value, &length));
    EXPECT_EQ(value, reinterpret_cast<LPVOID>(0x1));
  }
  LPVOID value = nullptr;
  UINT length = 0;
  // Without a fixed part or translations, the strings can still be reached by their full path.
  EXPECT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileDescription", &value,
                             &length));
}

TEST_F(VersionTest, BlockReadProtocol) {
  testsupport::TempWindowsRoot root;
  ASSERT_TRUE(version_testing::SetVersionResource(kApp, WordProcessor()));
  const DWORD size = GetFileVersionInfoSizeW(kApp, nullptr);
  ASSERT_GT(size, 0u);
  // One byte too few, filled with a pattern: the call must fail without writing even the first
  // byte.
  std::vector<BYTE> small(size - 1, 0xCC);
  SetLastError(0);
  EXPECT_FALSE(GetFileVersionInfoW(kApp, 0, size - 1, small.data()));  // never a cut block
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], 0xCC);
  EXPECT_FALSE(GetFileVersionInfoW(kApp, 0, size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // This file exists but carries no version resource, which gives a different error from the
  // absent file below.
  root.WriteFile(u"C:\\Windows\\plain.dll", "MZ");
  DWORD handle = 5;
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Windows\\plain.dll", &handle), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Windows\\absent.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);

  // Forward slashes and lower case name the same file, so this removes the resource registered
  // under kApp.
  version_testing::RemoveVersionResource(u"c:/program files/office/winword.exe");
  EXPECT_EQ(GetFileVersionInfoSizeW(kApp, nullptr), 0u);
}

TEST_F(VersionTest, BlockLayout) {
  const std::vector<BYTE> block = version_testing::BuildBlock(WordProcessor());
  // 92 is the 40 bytes before the fixed part plus its 52 bytes. Asserting it first keeps the fixed
  // offsets below within the block.
  ASSERT_GE(block.size(), 92u);
  // Reads a 16-bit value with the low byte first.
  const auto word = [&](size_t at) { return static_cast<WORD>(block[at] | (block[at + 1] << 8)); };
  EXPECT_EQ(word(0), block.size());              // wLength of the root
  EXPECT_EQ(word(2), sizeof(VS_FIXEDFILEINFO));  // wValueLength
  EXPECT_EQ(word(4), 0);                         // binary
  const char16_t key[] = u"VS_VERSION_INFO";
  // Sixteen units cover the 15 characters and the terminator. The key starts at 6 and ends at 38,
  // so two bytes of padding bring the value to 40.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(word(6 + 2 * i), key[i]);
  DWORD signature;
  std::memcpy(&signature, block.data() + 40, 4);  // the fixed part starts on 4 bytes
  EXPECT_EQ(signature, VS_FFI_SIGNATURE);
  // A node's key follows three WORDs, hence the 6 added to the child's start.
  EXPECT_EQ(word(92 + 6), u'S');  // first child: StringFileInfo

  for (const char16_t* path :
       {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\ProductVersion"}) {
    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), path, &value, &length));
    // Alignment is measured from the start of the block, not from the memory address.
    EXPECT_EQ((static_cast<const BYTE*>(value) - block.data()) % 4, 0);
  }
}

// Damaged blocks answer FALSE; the walk never leaves the lengths given.
TEST_F(VersionTest, DamagedBlocksAreRefused) {
  const std::vector<BYTE> good = version_testing::BuildBlock(WordProcessor());
  const size_t child = 92;  // StringFileInfo
  // Each case overwrites a few bytes at one offset, low byte first: {0xFF, 0x7F} claims a length
  // of 32767, and {4, 0} a root smaller than its own 6-byte header.
  struct Case {
    const char* what;
    size_t at;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"root shorter than a header", 0, {4, 0}},
      {"root key changed", 6, {'X', 0}},
      {"child longer than its parent", child, {0xFF, 0x7F}},
      {"child of length 0", child, {0, 0}},
      {"child value beyond the child", child + 2, {0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one kind of damage can't hide another.
    std::vector<BYTE> block = good;
    std::memcpy(block.data() + c.at, c.bytes.data(), c.bytes.size());
    LPVOID value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileDescription",
                                &value, &length))
        << c.what;
  }

  // A key that runs to the end of its node without a terminator.
  std::vector<BYTE> block = good;
  const WORD childLength = static_cast<WORD>(block[child] | (block[child + 1] << 8));
  // Fills everything from the child's key to its end with 'A' and leaves the lengths as they were.
  // With no zero unit left in the node, only its length can stop the key comparison.
  for (size_t i = child + 6; i < child + childLength; i += 2) {
    block[i] = 'A';
    block[i + 1] = 0;
  }
  LPVOID value = nullptr;
  UINT length = 0;
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileDescription", &value,
                              &length));
  EXPECT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));  // the root is still whole

  EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(VerQueryValueW(good.data(), nullptr, &value, &length));
}

TEST_F(VersionTest, OversizedResourceIsRefused) {
  VersionResource r;
  // 40000 characters take 80000 bytes, more than the 65535 that a node's 16-bit length can
  // express. The resource is refused whole and nothing is registered.
  r.stringTables = {{u"040904B0", {{u"Comments", std::u16string(40000, u'x')}}}};
  EXPECT_FALSE(version_testing::SetVersionResource(kApp, r));
  EXPECT_TRUE(version_testing::BuildBlock(r).empty());
  EXPECT_EQ(GetFileVersionInfoSizeW(kApp, nullptr), 0u);
}

}  // namespace

namespace {

// A string-table value typed as binary is no text: a text query refuses it
// rather than hand out its byte length as a length in characters.
TEST_F(VersionTest, TextQueryAnswersOnlyTextNodes) {
  VersionResource r;
  r.translations = {{0x0409, 1200}};
  r.stringTables = {{u"040904B0", {{u"ProductName", u"Office"}, {u"FileDescription", u"Word"}}}};
  std::vector<BYTE> block = version_testing::BuildBlock(r);
  ASSERT_TRUE(crafted_version::RetypeTextAsBinary(block, u"FileDescription"));
  ASSERT_TRUE(version_testing::SetVersionBlock(kApp, block));
  const std::vector<BYTE> read = ReadBlock(kApp);
  // A block registered as raw bytes must come back unchanged, or the retyped node wouldn't be what
  // the queries below see.
  ASSERT_EQ(read, block);

  LPVOID value = nullptr;
  UINT length = 0;
  // Cleared first, so the error checked below can only come from this query.
  SetLastError(0);
  EXPECT_FALSE(VerQueryValueW(read.data(), u"\\StringFileInfo\\040904B0\\FileDescription", &value,
                              &length));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  // Only one string was retyped; its neighbour in the same table must still answer.
  ASSERT_TRUE(
      VerQueryValueW(read.data(), u"\\StringFileInfo\\040904B0\\ProductName", &value, &length));
  EXPECT_EQ(length, 7u);  // characters with the terminator
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"Office");
  ASSERT_TRUE(VerQueryValueW(read.data(), u"\\VarFileInfo\\Translation", &value, &length));
  EXPECT_EQ(length, 4u);  // bytes
  ASSERT_TRUE(VerQueryValueW(read.data(), u"\\", &value, &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
}

TEST_F(VersionTest, CraftedBlockLongerThanItsBytesIsRefused) {
  std::vector<BYTE> block = version_testing::BuildBlock(WordProcessor());
  // The root's length field still states the old size, 4 bytes more than the buffer now holds.
  // Accepting such a block would let later lookups trust a length that runs past the data.
  block.resize(block.size() - 4);
  EXPECT_FALSE(version_testing::SetVersionBlock(kApp, block));
  EXPECT_EQ(GetFileVersionInfoSizeW(kApp, nullptr), 0u);
}

}  // namespace
