#include "platform/adsi/adsi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/adsi/adsi_testing.h"
#include "platform/com/oleauto.h"

namespace {

class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adsi_testing::Reset();
    // Reset turns the log off, so recording has to be switched on after it.
    adsi_testing::RecordCalls(true);
  }
  void TearDown() override {
    // Counted ahead of Reset, while the state is still as the test left it.
    EXPECT_EQ(adsi_testing::LiveObjectCount(), 0);
    adsi_testing::Reset();
  }
  // The names of the user's groups as the enumerator gives them, non-group
  // members as "<other>".
  static std::vector<std::u16string> Members(IADsUser* user) {
    // Goes from the user to the collection, from there to an IUnknown, and by QueryInterface to
    // the enumerator. Each step yields its own reference, and the three are released at the end.
    std::vector<std::u16string> names;
    IADsMembers* members = nullptr;
    EXPECT_EQ(user->Groups(&members), S_OK);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(members->get__NewEnum(&unknown), S_OK);
    IEnumVARIANT* enumerator = nullptr;
    EXPECT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator)),
              S_OK);
    EXPECT_EQ(enumerator->Reset(), S_OK);
    for (;;) {
      VARIANT item;
      VariantInit(&item);
      ULONG fetched = 0;
      // The end of the list shows as a result other than S_OK with nothing fetched, so there is no
      // item to clear.
      if (enumerator->Next(1, &item, &fetched) != S_OK) {
        EXPECT_EQ(fetched, 0u);
        break;
      }
      EXPECT_EQ(item.vt, VT_DISPATCH);
      IADsGroup* group = nullptr;
      // Whether a member is a group is decided by asking for the group interface. Success adds a
      // reference besides the one in the VARIANT, so the group is released here and the item
      // cleared below.
      if (item.pdispVal->QueryInterface(IID_IADsGroup, reinterpret_cast<void**>(&group)) == S_OK) {
        BSTR name = nullptr;
        EXPECT_EQ(group->get_Name(&name), S_OK);
        names.emplace_back(name);
        // The caller owns the string; the vector has made its own copy by now.
        SysFreeString(name);
        group->Release();
      } else {
        names.emplace_back(u"<other>");
      }
      VariantClear(&item);
    }
    enumerator->Release();
    unknown->Release();
    members->Release();
    return names;
  }
};

TEST_F(DirectoryTest, UserOpenedByPathListsItsGroups) {
  // The false marks a member that is no group, which Members lists as "<other>" in its place.
  adsi_testing::SetUserGroups(u"CORP", u"alice", {{u"Sales"}, {u"mailbox", false}, {u"Print"}});
  IADsUser* user = nullptr;
  // The path differs in case from the user set up above and still matches. The name read back
  // keeps the spelling of the path, ALICE.
  ASSERT_EQ(ADsOpenObject(u"WinNT://corp/ALICE", nullptr, nullptr,
                          ADS_SECURE_AUTHENTICATION | ADS_READONLY_SERVER, IID_IADsUser,
                          reinterpret_cast<void**>(&user)),
            S_OK);
  const std::vector<std::u16string> expected = {u"Sales", u"<other>", u"Print"};
  EXPECT_EQ(Members(user), expected);
  EXPECT_EQ(Members(user), expected) << "every collection starts afresh";
  BSTR name = nullptr;
  EXPECT_EQ(user->get_Name(&name), S_OK);
  EXPECT_EQ(std::u16string(name), u"ALICE");
  SysFreeString(name);
  user->Release();

  const auto calls = adsi_testing::OpenCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, u"WinNT://corp/ALICE");
  // A null user name or password is logged as absent, not as an empty string.
  EXPECT_FALSE(calls[0].userName.has_value());
  EXPECT_FALSE(calls[0].password.has_value());
  // ADS_SECURE_AUTHENTICATION is 1 and ADS_READONLY_SERVER is 4.
  EXPECT_EQ(calls[0].flags, 5u);
}

TEST_F(DirectoryTest, UnknownPathsAndInterfaces) {
  // A user without groups is still a known user, unlike bob below.
  adsi_testing::SetUserGroups(u"CORP", u"alice", {});
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(ADsOpenObject(u"WinNT://CORP/bob", u"u", u"p", 0, IID_IADsUser, &object),
            E_ADS_UNKNOWN_OBJECT);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(ADsOpenObject(u"LDAP://CORP/alice", nullptr, nullptr, 0, IID_IADsUser, &object),
            E_ADS_UNKNOWN_OBJECT);
  EXPECT_EQ(ADsOpenObject(u"WinNT://CORP/alice", nullptr, nullptr, 0, IID_IADsGroup, &object),
            E_NOINTERFACE);
  EXPECT_EQ(ADsOpenObject(u"WinNT://CORP/alice", nullptr, nullptr, 0, IID_IADsUser, nullptr),
            E_POINTER);
  const auto calls = adsi_testing::OpenCalls();
  // Four opens were made: the one with a null result pointer is turned down before it is logged,
  // while the other failures are recorded.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].userName, std::optional<std::u16string>(u"u"));
  EXPECT_EQ(calls[0].password, std::optional<std::u16string>(u"p"));

  IADsUser* user = nullptr;
  ASSERT_EQ(ADsOpenObject(u"WinNT://CORP/alice", nullptr, nullptr, 0, IID_IADsUser,
                          reinterpret_cast<void**>(&user)),
            S_OK);
  EXPECT_TRUE(Members(user).empty());
  user->Release();
}

TEST_F(DirectoryTest, CallsAreRecordedOnlyWhileTheLogIsOn) {
  // Undoes the RecordCalls(true) of SetUp, so the test starts with the log off.
  adsi_testing::Reset();
  adsi_testing::SetUserGroups(u"CORP", u"alice", {{u"Sales"}});
  auto open = [] {
    IADsUser* user = nullptr;
    if (ADsOpenObject(u"WinNT://CORP/alice", nullptr, nullptr, 5, IID_IADsUser,
                      reinterpret_cast<void**>(&user)) == S_OK)
      user->Release();
  };
  for (int i = 0; i < 500; ++i) open();
  EXPECT_TRUE(adsi_testing::OpenCalls().empty()) << "off after Reset";
  adsi_testing::RecordCalls(true);
  open();
  EXPECT_EQ(adsi_testing::OpenCalls().size(), 1u);
  adsi_testing::RecordCalls(false);
  open();
  EXPECT_EQ(adsi_testing::OpenCalls().size(), 1u) << "turning it off keeps what it holds";
  adsi_testing::Reset();
  EXPECT_TRUE(adsi_testing::OpenCalls().empty());
}

}  // namespace
