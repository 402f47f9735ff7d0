/*
 * Exercises UUID creation, conversion to text and the release of the strings that conversion
 * allocates. The testing hooks script UUIDs and failures in state that outlives a single test, so
 * the fixture resets it on both sides and checks that no string is left over. NewUuidText runs the
 * whole sequence and turns a failed step into a marker text, which lets a test tell creation
 * failures from formatting failures.
 */
#include "platform/rpc/rpcuuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/base/wstr.h"
#include "platform/rpc/rpc_testing.h"

namespace {

class RpcTest : public ::testing::Test {
 protected:
  void SetUp() override { rpc_testing::Reset(); }
  void TearDown() override {
    // Counted before Reset, so that the reset cannot hide a string the test forgot to free.
    EXPECT_EQ(rpc_testing::LiveStringCount(), 0u);
    rpc_testing::Reset();
  }
};

constexpr UUID kRenderClass = {
    0x6d6abf26, 0x9f38, 0x11d1, {0x88, 0x2a, 0x00, 0xc0, 0x4f, 0xb9, 0x61, 0xec}};

// The job's UUID text: create, format, copy, free.
std::string NewUuidText(RPC_STATUS* createStatus = nullptr) {
  UUID uuid;
  const RPC_STATUS status = UuidCreate(&uuid);
  if (createStatus != nullptr) *createStatus = status;
  if (status != RPC_S_OK) return "<no uuid>";
  RPC_WSTR text = nullptr;
  if (UuidToStringW(&uuid, &text) != RPC_S_OK) return "<no text>";
  // The copy has to come before the free, which ends the life of the text and nulls the pointer.
  const std::string result = wstr::ToAscii(text);
  EXPECT_EQ(RpcStringFreeW(&text), RPC_S_OK);
  EXPECT_EQ(text, nullptr);
  return result;
}

TEST_F(RpcTest, FreshUuidsAreRandomVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    UUID u;
    ASSERT_EQ(UuidCreate(&u), RPC_S_OK);
    EXPECT_EQ(u.Data3 >> 12, 4);         // version nibble
    EXPECT_EQ(u.Data4[0] & 0xC0, 0x80);  // variant bits
    RPC_WSTR text = nullptr;
    ASSERT_EQ(UuidToStringW(&u, &text), RPC_S_OK);
    const std::string s = wstr::ToAscii(text);
    RpcStringFreeW(&text);
    ASSERT_EQ(s.size(), 36u);
    // Index 14 is the first digit of the third group: 8 digits, a dash, 4 digits, a dash.
    EXPECT_EQ(s[14], '4');
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(UuidCreate(nullptr), RPC_S_INVALID_ARG);
}

TEST_F(RpcTest, TextsAreLowerCaseAndTerminated) {
  RPC_WSTR text = nullptr;
  ASSERT_EQ(UuidToStringW(&kRenderClass, &text), RPC_S_OK);
  EXPECT_EQ(std::u16string(text), u"6d6abf26-9f38-11d1-882a-00c04fb961ec");
  EXPECT_EQ(rpc_testing::LiveStringCount(), 1u);
  RpcStringFreeW(&text);
  ASSERT_EQ(UuidToStringW(nullptr, &text), RPC_S_OK);
  EXPECT_EQ(std::u16string(text), u"00000000-0000-0000-0000-000000000000");
  RpcStringFreeW(&text);
  EXPECT_EQ(UuidToStringW(&kRenderClass, nullptr), RPC_S_INVALID_ARG);
}

TEST_F(RpcTest, ScriptedUuidsAndFailures) {
  rpc_testing::SetNextUuid(kRenderClass);
  rpc_testing::SetNextUuid(kRenderClass, RPC_S_UUID_LOCAL_ONLY);
  EXPECT_EQ(NewUuidText(), "6d6abf26-9f38-11d1-882a-00c04fb961ec");
  RPC_STATUS status = RPC_S_OK;
  EXPECT_EQ(NewUuidText(&status), "<no uuid>");  // only RPC_S_OK counts for the job
  EXPECT_EQ(status, RPC_S_UUID_LOCAL_ONLY);
  // Cannot fail by chance: a random UUID has version nibble 4, while 0x11d1 >> 12 is 1.
  EXPECT_NE(NewUuidText(), "6d6abf26-9f38-11d1-882a-00c04fb961ec");  // random again

  rpc_testing::FailNextToString(RPC_S_OUT_OF_MEMORY);
  EXPECT_EQ(NewUuidText(), "<no text>");
  EXPECT_EQ(NewUuidText().size(), 36u);
}

TEST_F(RpcTest, FreeingChecksTheText) {
  RPC_WSTR text = nullptr;
  EXPECT_EQ(RpcStringFreeW(&text), RPC_S_OK);  // nothing to free
  EXPECT_EQ(RpcStringFreeW(nullptr), RPC_S_INVALID_ARG);
  WCHAR foreign[4] = u"abc";
  text = foreign;
  EXPECT_EQ(RpcStringFreeW(&text), RPC_S_INVALID_ARG);
  EXPECT_EQ(text, foreign);

  ASSERT_EQ(UuidToStringW(&kRenderClass, &text), RPC_S_OK);
  // Freeing nulls the pointer passed in, so a second variable must keep the old address to try a
  // double free.
  RPC_WSTR copy = text;
  EXPECT_EQ(RpcStringFreeW(&text), RPC_S_OK);
  EXPECT_EQ(RpcStringFreeW(&copy), RPC_S_INVALID_ARG);  // freed already
}

}  // namespace
