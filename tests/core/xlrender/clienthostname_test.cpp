/*
 * Checks how a client address, with or without leading backslashes, is turned into a host name.
 * Each test registers hosts through the Winsock test hooks, runs a lookup, then compares both the
 * return value and the output. Some also check that startups and library references are back to
 * zero.
 */
#include "core/xlrender/clienthostname.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/loader/loader_testing.h"
#include "platform/sysinfo/sysinfo_testing.h"
#include "platform/winsock/winsock_testing.h"
#include "shared/systemenvironment_testing.h"
#include "tests/core/xlrender/pjlscene.h"

namespace {

class ClientHostNameTest : public pjlscene::PJLScene {
 protected:
  void SetMajorVersion(DWORD major) {
    sysinfo_testing::OsVersion v = sysinfo_testing::GetOsVersion();
    v.major = major;
    sysinfo_testing::SetOsVersion(v);
    // Drops values cached under the earlier version, since one test switches from 6 to 5 midway.
    systemenvironment_testing::ResetCaches();
  }
};

TEST_F(ClientHostNameTest, IPv4LooksUpNetBiosFirstThenInternet) {
  winsock_testing::AddHost(AF_INET, "10.1.2.3", "inet-name");
  std::u16string host;
  EXPECT_TRUE(ResolveClientHostName(u"\\\\10.1.2.3", host));
  EXPECT_EQ(host, u"inet-name");
  // Both families now hold this address, so the changed result proves the NetBIOS entry wins over
  // the Internet one.
  winsock_testing::AddHost(AF_NETBIOS, "10.1.2.3", "NETBIOS-NAME");
  EXPECT_TRUE(ResolveClientHostName(u"10.1.2.3", host));
  EXPECT_EQ(host, u"NETBIOS-NAME");
  EXPECT_EQ(winsock_testing::OpenStartups(), 0);
}

TEST_F(ClientHostNameTest, UnknownNamesComeBackUnchanged) {
  std::u16string host;
  for (const char16_t* name : {u"\\\\WS01", u"10.9.9.9", u"", u"\\"}) {
    EXPECT_FALSE(ResolveClientHostName(name, host));
    // On failure the output is the input itself, backslashes included.
    EXPECT_EQ(host, name);
  }
  winsock_testing::AddHost(AF_INET, "10.1.2.3", "inet-name");
  // The host is registered, so only the failed startup can cause this miss.
  winsock_testing::FailStartup(10091);
  EXPECT_FALSE(ResolveClientHostName(u"10.1.2.3", host));
  EXPECT_EQ(host, u"10.1.2.3");
}

TEST_F(ClientHostNameTest, IPv6OnlyFromMajorVersionSixThroughTheSocketsLibrary) {
  winsock_testing::AddHost(AF_INET6, "fe80::1", "v6-host");
  SetMajorVersion(6);
  std::u16string host;
  EXPECT_TRUE(ResolveClientHostName(u"\\\\fe80::1", host));
  EXPECT_EQ(host, u"v6-host");
  EXPECT_EQ(loader_testing::Stats(u"ws2_32.dll").loads, 1u);
  EXPECT_EQ(loader_testing::Stats(u"ws2_32.dll").references, 0u);
  SetMajorVersion(5);
  EXPECT_FALSE(ResolveClientHostName(u"fe80::1", host));
  EXPECT_EQ(host, u"fe80::1");
  // The count stays at 1 because version 5 fails without loading the library again.
  EXPECT_EQ(loader_testing::Stats(u"ws2_32.dll").loads, 1u);
}

TEST_F(ClientHostNameTest, LookupByAddressIsBounded) {
  winsock_testing::AddHost(AF_INET, "10.1.2.3", "printer-gateway");
  // Room for seven characters plus the terminator, so "printer-gateway" is cut to "printer" and
  // still counts as success.
  char out[8];
  EXPECT_TRUE(LookupHostNameByAddress("\\\\10.1.2.3", out, sizeof out));
  EXPECT_STREQ(out, "printer");
  char full[64];
  EXPECT_TRUE(LookupHostNameByAddress("10.1.2.3", full, sizeof full));
  EXPECT_STREQ(full, "printer-gateway");
  EXPECT_FALSE(LookupHostNameByAddress("10.1.2.4", full, sizeof full));
  // A miss clears the name left by the previous call.
  EXPECT_STREQ(full, "");
  EXPECT_FALSE(LookupHostNameByAddress("not an address", full, sizeof full));
  EXPECT_EQ(winsock_testing::OpenStartups(), 0);
}

}  // namespace
