#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/registry/registry_testing.h"
#include "platform/registry/winreg.h"

namespace {

using registry_testing::OpenLog;

// Held as a string object and not as an array so that tests can append subkeys with "+".
const std::u16string kSoftware = u"Software\\Quorvel-Tandris";

// Resetting in SetUp clears whatever the test before left behind, even if it stopped halfway. The
// handle count in TearDown makes closing part of each test: a forgotten RegCloseKey fails the test
// that forgot it.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { registry_testing::Reset(); }
  void TearDown() override { EXPECT_EQ(registry_testing::OpenHandleCount(), 0u); }

  // Opens a key that is expected to exist; the caller must close the handle. It uses EXPECT and
  // not ASSERT because ASSERT returns without a value and so works only in void functions. After a
  // failed open the test goes on with whatever handle came back.
  HKEY Open(HKEY root, const char16_t* path, REGSAM access = KEY_READ) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(root, path, 0, access, &key), ERROR_SUCCESS);
    return key;
  }
};

// --- open, create, close ---------------------------------------------------

TEST_F(RegistryTest, CreateMakesEveryMissingKeyAndReportsTheDisposition) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quorvel-Tandris\\{guid}\\BCM", 0,
                            nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_SET_VALUE, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // Several keys were made on the way, but only the last one of the path gets a handle.
  EXPECT_EQ(registry_testing::OpenHandleCount(), 1u);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_TRUE(registry_testing::KeyExists(HKEY_CURRENT_USER, u"Software\\Quorvel-Tandris\\{guid}"));

  // The same path in other letters must lead to the existing keys; the disposition tells whether
  // the call made the last key or found it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\quorvel-tandris\\{GUID}\\bcm", 0,
                            nullptr, 0, KEY_READ, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, OpenFindsKeysWithoutRegardToCaseAndMissingOnesAreNotFound) {
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT");
  HKEY key = Open(HKEY_LOCAL_MACHINE, u"software\\MICROSOFT\\windows nt");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // A non-null start value makes it visible that a failed open sets the handle to null.
  key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  // The hives are apart: the same path under another root is not there.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, PathSyntax) {
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\Monitors");
  struct Case {
    const char16_t* path;
    LSTATUS status;
  } cases[] = {
      {u"SYSTEM\\Monitors\\", ERROR_SUCCESS},  // one trailing backslash is fine
      {u"SYSTEM\\Monitors", ERROR_SUCCESS},        {u"\\SYSTEM\\Monitors", ERROR_BAD_PATHNAME},
      {u"SYSTEM\\\\Monitors", ERROR_BAD_PATHNAME}, {u"SYSTEM\\Monitors\\\\", ERROR_BAD_PATHNAME},
  };
  // Empty path parts are refused, at the start, in the middle or as a second backslash at the end.
  // A refused path leaves the handle null, so there is something to close only after a success.
  for (const auto& c : cases) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, KEY_READ, &key), c.status)
        << wstr::ToAscii(c.path);
    if (key != nullptr) RegCloseKey(key);
  }
}

TEST_F(RegistryTest, OpeningWithoutSubkeyGivesASecondHandleToTheSameKey) {
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, u"A", u"v", typedvalue::Dword(7));
  HKEY a = Open(HKEY_LOCAL_MACHINE, u"A");
  // A null subkey opens the key behind the handle again, and the new handle carries the access
  // asked for here, not that of the first one.
  HKEY b = Open(a, nullptr, KEY_QUERY_VALUE);
  EXPECT_NE(a, b);
  DWORD v = 0, size = sizeof(v);
  EXPECT_EQ(RegQueryValueExW(b, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(v, 7u);
  // Each handle is closed for itself; closing the first does not close the second.
  EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ClosingTwiceOrAnUnknownHandleIsInvalidAndRootsAlwaysClose) {
  registry_testing::CreateKey(HKEY_USERS, u".DEFAULT");
  HKEY key = Open(HKEY_USERS, u".DEFAULT");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle must be refused from then on, both by a second close and by the query at the
  // end.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
  // The predefined roots are constants and not opened handles. Closing one succeeds and changes
  // nothing in the handle count.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ResetInvalidatesOpenHandles) {
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, u"A");
  HKEY key = Open(HKEY_LOCAL_MACHINE, u"A");
  // Reset drops the open handles together with the keys, so the old value must be refused and must
  // not reach a key made later. It also means that a test which resets in the middle hides its own
  // unclosed handles from TearDown.
  registry_testing::Reset();
  EXPECT_EQ(registry_testing::OpenHandleCount(), 0u);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

// --- volatile keys ---------------------------------------------------------

TEST_F(RegistryTest, VolatileKeysAndTheirChildren) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // A non-volatile parent first, then the volatile per-user key below it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSoftware.c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Two keys are missing here, "{guid}" and "BCM", and the volatile option applies to both of
  // them, not just to the last one. The parent made above stays non-volatile.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kSoftware + u"\\{guid}\\BCM").c_str(), 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_READ, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_FALSE(registry_testing::IsVolatileKey(HKEY_CURRENT_USER, kSoftware));
  EXPECT_TRUE(registry_testing::IsVolatileKey(HKEY_CURRENT_USER, kSoftware + u"\\{guid}"));
  EXPECT_TRUE(registry_testing::IsVolatileKey(HKEY_CURRENT_USER, kSoftware + u"\\{guid}\\BCM"));

  // No stored key may live below a volatile one; nothing is half-made.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kSoftware + u"\\{guid}\\Stored\\Deeper").c_str(), 0,
                            nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  // "Stored" would have been the first of two keys to be made. The kind has to be checked before
  // anything is created, or the failed call would leave it behind.
  EXPECT_FALSE(registry_testing::KeyExists(HKEY_CURRENT_USER, kSoftware + u"\\{guid}\\Stored"));

  // An existing key keeps its kind whatever the option.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSoftware.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_READ, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_FALSE(registry_testing::IsVolatileKey(HKEY_CURRENT_USER, kSoftware));
}

// --- values ------------------------------------------------------------------

TEST_F(RegistryTest, ValuesKeepTheirTypeAndRawBytes) {
  // The registry stores bytes and a type number and does not check one against the other. The last
  // entry shows it: 4 bytes marked REG_SZ without a terminator must come back as 4 bytes. An empty
  // value is valid as well.
  const TypedValue values[] = {
      typedvalue::Text(u"Disabled"),
      typedvalue::Text(u"%TEMP%\\x", REG_EXPAND_SZ),
      typedvalue::MultiText({u"one", u"two"}),
      typedvalue::Dword(0x10019),
      typedvalue::Qword(0x1122334455667788ull),
      typedvalue::Binary({1, 2, 3}),
      typedvalue::Binary({}),
      typedvalue::Binary({'a', 0, 'b', 0}, REG_SZ),  // a text without its terminator
  };
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"V", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // The same value is written over and over, so each round also checks that the type and length of
  // the one before are fully replaced.
  for (const auto& v : values) {
    SCOPED_TRACE(v.type);
    ASSERT_EQ(
        RegSetValueExW(key, u"value", 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size())),
        ERROR_SUCCESS);
    // The buffer is 4 bytes larger than the data and filled with a marker. For the 4-byte text
    // size goes in as 8 and comes back as 4, and buffer[4] must still be 0xCD: a reader may not
    // count on a terminator that was not stored.
    std::vector<BYTE> buffer(v.data.size() + 4, 0xCD);
    DWORD type = 0, size = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(RegQueryValueExW(key, u"VALUE", nullptr, &type, buffer.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, v.type);
    ASSERT_EQ(size, v.data.size());
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + size), v.data);
    EXPECT_EQ(buffer[size], 0xCD) << "nothing is added behind the stored bytes";
  }
  RegCloseKey(key);
  // The last entry written is the one that stays. Key and value are asked for in other letters
  // than they were created with.
  EXPECT_EQ(registry_testing::GetValue(HKEY_CURRENT_USER, u"v", u"value"), values[7]);
}

TEST_F(RegistryTest, QueryFollowsTheSizeProtocol) {
  // 8 letters and the terminator make 9 units of 2 bytes.
  const TypedValue stored = typedvalue::Text(u"printsrv");  // 18 bytes
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, u"K", u"HostName", stored);
  HKEY key = Open(HKEY_LOCAL_MACHINE, u"K");
  struct Case {
    bool withBuffer;
    DWORD bufferSize;
    LSTATUS status;
    DWORD sizeAfter;
    bool copied;
  } cases[] = {
      {false, 0, ERROR_SUCCESS, 18, false},   // size query
      {false, 99, ERROR_SUCCESS, 18, false},  // size query with a stale size
      {true, 0, ERROR_MORE_DATA, 18, false},
      {true, 17, ERROR_MORE_DATA, 18, false},  // one byte short
      {true, 18, ERROR_SUCCESS, 18, true},
      {true, 64, ERROR_SUCCESS, 18, true},
  };
  // Whatever the outcome, size ends as the 18 bytes needed and the type is filled in, so a caller
  // can allocate and ask again. Without a buffer the size passed in does not matter. With one, a
  // size of 17 copies nothing at all, not even the part that would fit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bufferSize);
    std::vector<BYTE> buffer(64, 0xCD);
    DWORD size = c.bufferSize, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"hostname", nullptr, &type,
                               c.withBuffer ? buffer.data() : nullptr, &size),
              c.status);
    EXPECT_EQ(size, c.sizeAfter);
    EXPECT_EQ(type, REG_SZ);
    // The first byte tells whether data was copied: 'p' is the low byte of the first UTF-16 unit.
    EXPECT_EQ(buffer[0], c.copied ? BYTE('p') : BYTE(0xCD));
  }
  // Existence only, and the parameter rules.
  EXPECT_EQ(RegQueryValueExW(key, u"HostName", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  BYTE b[4];
  EXPECT_EQ(RegQueryValueExW(key, u"HostName", nullptr, nullptr, b, nullptr),
            ERROR_INVALID_PARAMETER);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"IPAddress", nullptr, nullptr, b, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, NullOrEmptyNameIsTheDefaultValue) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"D", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // Set through a null name, read through an empty one: both must lead to the same value. The
  // deletions at the end repeat this, as the second finds nothing left to delete.
  const DWORD v = 5;
  EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
            ERROR_SUCCESS);
  DWORD out = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, nullptr, reinterpret_cast<BYTE*>(&out), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(out, 5u);
  EXPECT_EQ(RegDeleteValueW(key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, u""), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteValueAndKey) {
  // Setting the value also makes the keys P, BCM and Ins1 on the way to it.
  registry_testing::SetValue(HKEY_CURRENT_USER, u"P\\BCM\\Ins1", u"PJLLocation",
                             typedvalue::Text(u"C:\\x.pjl"));
  HKEY bcm = Open(HKEY_CURRENT_USER, u"P\\BCM", KEY_ALL_ACCESS);
  HKEY ins = Open(bcm, u"Ins1", KEY_ALL_ACCESS);
  EXPECT_EQ(RegDeleteValueW(ins, u"pjllocation"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(ins, u"PJLLocation"), ERROR_FILE_NOT_FOUND);

  // A key with subkeys stays; a leaf goes, and its open handles see that.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"P"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(bcm, u"INS1"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(bcm, u"Ins1"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(registry_testing::KeyExists(HKEY_CURRENT_USER, u"P\\BCM\\Ins1"));
  const DWORD v = 1;
  // ins was opened before its key was deleted. Such a handle stays known but its key is gone, so
  // its use gives ERROR_KEY_DELETED and not ERROR_INVALID_HANDLE, and it still has to be closed.
  EXPECT_EQ(RegSetValueExW(ins, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
            ERROR_KEY_DELETED);
  HKEY again = nullptr;
  EXPECT_EQ(RegOpenKeyExW(ins, nullptr, 0, KEY_READ, &again), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(ins), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(bcm), ERROR_SUCCESS);
}

// --- enumeration -----------------------------------------------------------

TEST_F(RegistryTest, EnumKeysInUpperCasedNameOrder) {
  // Created in an order that differs from the expected one, so the result cannot come from the
  // order of creation.
  for (const char16_t* name : {u"Standard TCP/IP Port", u"_Local", u"local Port", u"USB Monitor"}) {
    registry_testing::CreateKey(HKEY_LOCAL_MACHINE, std::u16string(u"Monitors\\") + name);
  }
  HKEY key = Open(HKEY_LOCAL_MACHINE, u"Monitors");
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[512];
    // cch is the capacity going in and the name length coming out, so it must be set again in each
    // round. Left at 10 after "local Port", it would be too small for the 20 units of "Standard
    // TCP/IP Port".
    DWORD cch = 512;
    const LSTATUS status = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    // Running past the last index is the normal end of the loop. Any other error stops the test at
    // the assertion below, which keeps the loop from running on.
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(cch, std::char_traits<char16_t>::length(name));
    names.emplace_back(name, cch);
  }
  // "_" sorts after the letters once they are upper-cased.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"local Port", u"Standard TCP/IP Port",
                                                u"USB Monitor", u"_Local"}));
  RegCloseKey(key);
}

TEST_F(RegistryTest, EnumNameBufferMustHoldNameAndTerminator) {
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, u"M\\abcd");
  HKEY key = Open(HKEY_LOCAL_MACHINE, u"M");
  WCHAR name[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  // "abcd" needs 5 units with its terminator. A capacity of 4 must fail and leave the buffer
  // untouched, not hand out a name without an end.
  DWORD cch = 4;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(name[0], u'x');
  cch = 5;
  // The class and time are optional outputs. The class buffer starts with a letter, so an empty
  // class has to be written there and is not just assumed.
  WCHAR cls[4] = {u'c'};
  DWORD cchClass = 4;
  FILETIME ft{1, 1};
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, cls, &cchClass, &ft), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"abcd");
  // In as 5 with the terminator, out as 4 without it.
  EXPECT_EQ(cch, 4u);
  EXPECT_EQ(cls[0], 0);
  EXPECT_EQ(cchClass, 0u);
  EXPECT_EQ(RegEnumKeyExW(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, EnumValuesInTheOrderTheyWereSet) {
  // "Zeta" is set before "Alpha", so sorting by name would swap the two. Values keep the order in
  // which they were set, whereas subkeys are enumerated by name.
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, u"E", u"Zeta", typedvalue::Dword(1));
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, u"E", u"Alpha", typedvalue::Text(u"ab"));
  HKEY key = Open(HKEY_LOCAL_MACHINE, u"E");
  WCHAR name[16];
  DWORD cch = 16, type = 0, size = 0;
  // A null data pointer with a size asks for the length alone, as in RegQueryValueExW.
  ASSERT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Zeta");
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);

  BYTE data[6];
  // The call before left cch at the length of "Zeta", so the capacity is set anew. The data is
  // "ab" with its terminator, 6 bytes, and does not fit into the 2 allowed; the size needed comes
  // back.
  cch = 16;
  size = 2;
  EXPECT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  cch = 5;  // "Alpha" needs 6 with its terminator
  // size is still 6 from the failed call, so the data would fit now and the name is the only thing
  // too short.
  EXPECT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
  cch = 6;
  EXPECT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(cch, 5u);
  EXPECT_EQ(std::u16string(name), u"Alpha");
  EXPECT_EQ(data[0], 'a');
  cch = 16;
  EXPECT_EQ(RegEnumValueW(key, 2, name, &cch, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

// --- access rights -----------------------------------------------------------

TEST_F(RegistryTest, EachCallNeedsItsRightOnTheHandle) {
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, u"R\\Sub", u"v", typedvalue::Dword(1));
  // Access is granted when the key is opened and checked on the handle at each later call. A row
  // gives the rights of the handle and the answers expected from the four calls.
  struct Case {
    REGSAM access;
    LSTATUS query, set, enumKeys, createSub;
  } cases[] = {
      {KEY_QUERY_VALUE, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
       ERROR_ACCESS_DENIED},
      {KEY_SET_VALUE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {KEY_READ, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
      {KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS,
       ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access);
    HKEY key = Open(HKEY_LOCAL_MACHINE, u"R", c.access);
    DWORD size = 0;
    // The value asked for does not exist. With the right to query the answer is "not found",
    // without it "access denied", so the right has to be checked before the name is looked up.
    EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, nullptr, nullptr, &size),
              c.query == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : c.query);
    const DWORD v = 2;
    EXPECT_EQ(RegSetValueExW(key, u"w", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), c.set);
    WCHAR name[8];
    DWORD cch = 8;
    // Finds "Sub", the one subkey at this point; "New" is created only after this call.
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), c.enumKeys);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key, u"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
              c.createSub);
    if (sub != nullptr) RegCloseKey(sub);
    RegCloseKey(key);
    // The handles are closed first, because Reset would make them invalid. The starting key is
    // then put back, as Reset removes it too.
    registry_testing::Reset();  // "New" must not exist for the next case
    registry_testing::SetValue(HKEY_LOCAL_MACHINE, u"R\\Sub", u"v", typedvalue::Dword(1));
  }
}

TEST_F(RegistryTest, DeniedKeysRefuseTheRightsNamed) {
  registry_testing::CreateKey(HKEY_CURRENT_USER, kSoftware + u"\\{guid}");
  // The rule covers the rights of KEY_ALL_ACCESS that KEY_READ does not contain. It is given with
  // "{GUID}" and must still apply to "{guid}".
  registry_testing::DenyAccess(HKEY_CURRENT_USER, kSoftware + u"\\{GUID}",
                               KEY_ALL_ACCESS & ~KEY_READ);
  HKEY key = nullptr;
  // An open that asks for a denied right fails as a whole; the handle is not handed out with fewer
  // rights. Asking for KEY_READ alone works, as none of its bits are in the rule.
  EXPECT_EQ(
      RegOpenKeyExW(HKEY_CURRENT_USER, (kSoftware + u"\\{guid}").c_str(), 0, KEY_ALL_ACCESS, &key),
      ERROR_ACCESS_DENIED);
  EXPECT_EQ(key, nullptr);
  key = Open(HKEY_CURRENT_USER, (kSoftware + u"\\{guid}").c_str(), KEY_READ);
  RegCloseKey(key);

  // KEY_CREATE_SUB_KEY in the rule also stops new keys below it, even
  // through a parent handle that has every right.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kSoftware + u"\\{guid}\\New").c_str(), 0, nullptr,
                            0, KEY_READ, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  // The refusal must come before the key is made, so nothing may be left of it.
  EXPECT_FALSE(registry_testing::KeyExists(HKEY_CURRENT_USER, kSoftware + u"\\{guid}\\New"));

  // A rule on a key that does not exist yet stops its creation.
  registry_testing::DenyAccess(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked");
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked", 0, nullptr, 0, KEY_READ,
                            nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_FALSE(registry_testing::KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked"));
}

TEST_F(RegistryTest, OpenLogRecordsPathAccessAndOutcome) {
  registry_testing::RecordCalls(true);
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\Monitors");
  HKEY key = Open(HKEY_LOCAL_MACHINE, u"SYSTEM\\Monitors",
                  STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS);
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExW(key, u"Ports", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"X", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_READ | KEY_WOW64_64KEY, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(key);
  const auto log = OpenLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].path, u"HKEY_LOCAL_MACHINE\\SYSTEM\\Monitors");
  EXPECT_EQ(log[0].access, STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS);
  EXPECT_EQ(log[1].path, u"HKEY_LOCAL_MACHINE\\SYSTEM\\Monitors\\Ports");
  EXPECT_EQ(log[1].status, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(log[2].create);
  EXPECT_EQ(log[2].options, REG_OPTION_VOLATILE);
  EXPECT_EQ(log[2].access, KEY_READ);  // the view bits are not access rights
}

TEST_F(RegistryTest, OpensAreLoggedOnlyWhileTheLogIsOn) {
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\Monitors");
  auto openAndClose = [] {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Monitors", 0, KEY_READ, &key) ==
        ERROR_SUCCESS)
      RegCloseKey(key);
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Missing", 0, KEY_READ, &key);
  };
  for (int i = 0; i < 1000; ++i) openAndClose();
  EXPECT_TRUE(OpenLog().empty()) << "off at the start of a scene";
  registry_testing::RecordCalls(true);
  openAndClose();
  EXPECT_EQ(OpenLog().size(), 2u);
  registry_testing::RecordCalls(false);
  openAndClose();
  EXPECT_EQ(OpenLog().size(), 2u);
  registry_testing::Reset();
  EXPECT_TRUE(OpenLog().empty());
  openAndClose();
  EXPECT_TRUE(OpenLog().empty()) << "Reset turns the log off";
}

TEST_F(RegistryTest, ThreadsShareOneRegistry) {
  // The plug-in and the host call in from several threads at once.
  registry_testing::RecordCalls(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const std::u16string path = u"T\\" + std::u16string(1, char16_t(u'a' + t));
      for (DWORD i = 0; i < 200; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS) {
          return;
        }
        RegSetValueExW(key, u"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
        RegCloseKey(key);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (char16_t c : std::u16string(u"abcd")) {
    EXPECT_EQ(registry_testing::GetValue(HKEY_CURRENT_USER, u"T\\" + std::u16string(1, c), u"n"),
              typedvalue::Dword(199));
  }
  EXPECT_EQ(OpenLog().size(), 800u);
}

// --- remote registries -----------------------------------------------------

TEST_F(RegistryTest, ConnectReachesTheNamedMachinesOwnHives) {
  const std::u16string path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
  // The same path and value name are set on both machines with different texts, so reading the
  // wrong hive shows up as "local".
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, path, u"where", typedvalue::Text(u"remote"),
                             u"\\\\PrintSrv");
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, path, u"where", typedvalue::Text(u"local"));
  // The machine was set up as "\\PrintSrv". Its name must match in any case, with or without the
  // two leading backslashes.
  for (const char16_t* name : {u"\\\\printsrv", u"PRINTSRV"}) {
    HKEY root = nullptr;
    ASSERT_EQ(RegConnectRegistryW(name, HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
    HKEY key = Open(root, path.c_str());
    WCHAR text[16];
    // The size is in bytes, 32 for 16 units, not in units.
    DWORD size = sizeof(text);
    EXPECT_EQ(
        RegQueryValueExW(key, u"where", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"remote");
    // The connected root counts as an open handle of its own beside the key. Unlike the predefined
    // HKEY_LOCAL_MACHINE it has to be closed, or TearDown fails.
    EXPECT_EQ(registry_testing::OpenHandleCount(), 2u);
    RegCloseKey(key);
    EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
  }
  // No name: this machine, through a handle that must be closed too.
  HKEY root = nullptr;
  ASSERT_EQ(RegConnectRegistryW(nullptr, HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
  HKEY key = Open(root, path.c_str());
  WCHAR text[16];
  DWORD size = sizeof(text);
  RegQueryValueExW(key, u"where", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  EXPECT_EQ(std::u16string(text), u"local");
  RegCloseKey(key);
  RegCloseKey(root);
}

TEST_F(RegistryTest, ConnectFailures) {
  // Three ways to fail are set up: a known machine with a fixed error code, one whose connection
  // throws, and further down one that can be reached but is asked for the wrong root.
  registry_testing::AddMachine(u"busy");
  registry_testing::FailConnect(u"busy", RPC_S_SERVER_UNAVAILABLE);
  registry_testing::ThrowOnConnect(u"faulty");
  HKEY root = reinterpret_cast<HKEY>(1);
  // No machine of this name was added. The handle, pre-set to a non-null value, must be null
  // afterwards.
  EXPECT_EQ(RegConnectRegistryW(u"\\\\nowhere", HKEY_LOCAL_MACHINE, &root), ERROR_BAD_NETPATH);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(RegConnectRegistryW(u"busy", HKEY_LOCAL_MACHINE, &root), RPC_S_SERVER_UNAVAILABLE);
  // The exception passes through RegConnectRegistryW to the caller and is not turned into a status
  // code.
  EXPECT_THROW(RegConnectRegistryW(u"\\\\faulty", HKEY_LOCAL_MACHINE, &root), std::runtime_error);
  registry_testing::AddMachine(u"srv");
  // The machine exists, so the refusal is due to the root: HKEY_CURRENT_USER cannot be reached
  // through a connection.
  EXPECT_EQ(RegConnectRegistryW(u"srv", HKEY_CURRENT_USER, &root), ERROR_INVALID_HANDLE);
  EXPECT_EQ(root, nullptr);
  // None of the failed connections, the throwing one included, may leave a handle behind.
  EXPECT_EQ(registry_testing::OpenHandleCount(), 0u);
}

}  // namespace
