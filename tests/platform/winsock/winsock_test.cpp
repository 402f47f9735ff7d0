/*
 * Exercises a Winsock layer end to end: version negotiation, the count of open start-ups, the
 * parsing of address texts, and reverse lookups in a host table that the tests fill themselves.
 * SetUp resets the state behind winsock_testing and TearDown expects no start-up left open, so a
 * test that starts the library has to balance it with WSACleanup. inet_addr and inet_pton are
 * called without a start-up, while WSAStringToAddressW and gethostbyaddr answer WSANOTINITIALISED
 * until there is one. Error codes are read directly after the call that failed, because a later
 * call may replace them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/kernel.h"
#include "platform/winsock/winsock2.h"
#include "platform/winsock/winsock_testing.h"

namespace {

class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override { winsock_testing::Reset(); }
  // Googletest runs TearDown even when an ASSERT has left the test early, so a test cut short
  // before its WSACleanup reports a second failure here.
  void TearDown() override { EXPECT_EQ(winsock_testing::OpenStartups(), 0); }

  // A fatal assertion returns only from this helper, so after a failed start-up the calling test
  // still goes on with its next statement.
  void Start() {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
};

// Copies raw memory with an explicit length, so zero bytes survive and addresses and ports compare
// in the order they lie in memory.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// --- start-up -----------------------------------------------------------------

TEST_F(WinsockTest, StartupNegotiatesTheVersion) {
  // MAKEWORD puts the major version in the low byte, so versions cannot be ranked as plain
  // numbers: 3.0 is 0x0003 and 2.2 is 0x0202, yet 3.0 is the higher request and is granted 2.2.
  struct Case {
    WORD asked;
    WORD highest;
    int result;
    WORD granted;
  } cases[] = {
      {MAKEWORD(2, 2), MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
      {MAKEWORD(1, 1), MAKEWORD(2, 2), 0, MAKEWORD(1, 1)},
      {MAKEWORD(3, 0), MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
      {MAKEWORD(2, 3), MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},  // minor counts below major
      {MAKEWORD(2, 2), MAKEWORD(2, 0), 0, MAKEWORD(2, 0)},  // an older stack grants less
      {MAKEWORD(0, 9), MAKEWORD(2, 2), WSAVERNOTSUPPORTED, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    // The highest version has to be set before WSAStartup, which negotiates against it.
    winsock_testing::SetHighestVersion(c.highest);
    WSADATA data{};
    ASSERT_EQ(WSAStartup(c.asked, &data), c.result);
    // A refused start-up opens nothing, so no WSACleanup is owed; if it did count, TearDown would
    // report it.
    if (c.result != 0) continue;
    EXPECT_EQ(data.wVersion, c.granted);
    EXPECT_EQ(data.wHighVersion, c.highest);
    EXPECT_STREQ(data.szSystemStatus, "Running");
    EXPECT_EQ(WSACleanup(), 0);
  }
}

// Two start-ups need two clean-ups; the third finds nothing open and fails.
TEST_F(WinsockTest, StartupsAreCountedAndCleanupNeedsOne) {
  Start();
  Start();
  EXPECT_EQ(winsock_testing::OpenStartups(), 2);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  // The number of calls is separate from the number of open start-ups: it still reads 2 after both
  // have been closed.
  EXPECT_EQ(winsock_testing::StartupCalls(), 2);

  WSADATA data;
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
  // WSAStartup hands its error back as the return value, so the injected code is compared directly
  // and not through WSAGetLastError.
  winsock_testing::FailStartup(WSASYSNOTREADY);
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), WSASYSNOTREADY);
  // Neither the null record nor the injected failure may leave a start-up counted.
  EXPECT_EQ(winsock_testing::OpenStartups(), 0);
}

// --- literals -----------------------------------------------------------------

TEST_F(WinsockTest, InetAddr) {
  // The short form works by arithmetic: in 10.1.515 the last part is 2 * 256 + 3, which gives the
  // octets 2 and 3 and so the same address as 10.1.2.3. The expected numbers hold for a
  // little-endian host.
  struct Case {
    const char* text;
    ULONG bytes;  // as they lie in memory, first octet lowest
  } cases[] = {
      {"10.1.2.3", 0x0302010A},
      {"255.255.255.254", 0xFEFFFFFF},
      {"10.1.515", 0x0302010A},    // a.b.c: the last part fills two octets
      {"0x0A.1.2.3", 0x0302010A},  // hexadecimal and octal parts
      {"012.1.2.3", 0x0302010A},
      {"1.2.3.256", INADDR_NONE},
      {"", INADDR_NONE},
      {"printsrv", INADDR_NONE},
      {"10.1.2.3 junk", INADDR_NONE},
      {"10.1.2.3\t", INADDR_NONE},
      {"fe80::1", INADDR_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(inet_addr(c.text), c.bytes) << c.text;
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
}

// Tells two kinds of failure apart: a text that does not parse gives 0, while an unsupported
// family or a null text gives -1 and sets an error.
TEST_F(WinsockTest, InetPtonUsesTheWindowsFamilies) {
  BYTE out[16] = {};
  EXPECT_EQ(inet_pton(AF_INET, "10.1.2.3", out), 1);
  EXPECT_EQ(Bytes(out, 4), std::string("\x0A\x01\x02\x03", 4));
  EXPECT_EQ(inet_pton(AF_INET, "10.1.515", out), 0);  // only the dotted form
  EXPECT_EQ(inet_pton(AF_INET6, "fe80::1", out), 1);
  // The length is passed because the literal holds zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(Bytes(out, 16), std::string("\xFE\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 16));
  EXPECT_EQ(inet_pton(AF_INET6, "printsrv", out), 0);
  EXPECT_EQ(inet_pton(10 /* the C library's number */, "fe80::1", out), -1);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  EXPECT_EQ(inet_pton(AF_INET, nullptr, out), -1);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(WinsockTest, StringToAddress) {
  Start();
  struct Case {
    const char16_t* text;
    int family;
    int result;  // 0 or the error
    USHORT port;
    ULONG scope;
  } cases[] = {
      {u"10.1.2.3", AF_INET, 0, 0, 0},
      {u"10.1.2.3:9100", AF_INET, 0, 9100, 0},
      {u"10.1.2.3:70000", AF_INET, WSAEINVAL, 0, 0},
      {u"printsrv", AF_INET, WSAEINVAL, 0, 0},
      {u"fe80::1", AF_INET, WSAEINVAL, 0, 0},
      {u"fe80::1", AF_INET6, 0, 0, 0},
      {u"fe80::1%4", AF_INET6, 0, 0, 4},
      {u"[fe80::1]:9101", AF_INET6, 0, 9101, 0},
      {u"[fe80::1]x", AF_INET6, WSAEINVAL, 0, 0},
      {u"10.1.2.3", AF_INET6, WSAEINVAL, 0, 0},
      {u"printsrv", AF_INET6, WSAEINVAL, 0, 0},
      {u"10.1.2.\u0663", AF_INET, WSAEINVAL, 0, 0},  // an Arabic-Indic digit
      {u"10.1.2.3", AF_NETBIOS, WSAEAFNOSUPPORT, 0, 0},
  };
  for (const auto& c : cases) {
    // The call takes a pointer to writable characters, so each row works on its own copy of the
    // literal.
    std::u16string text = c.text;
    SOCKADDR_STORAGE storage;
    // The filler makes sure that a zero port, a zero scope and the cleared sin_zero were written
    // by the call and were not there beforehand.
    std::memset(&storage, 0xCD, sizeof(storage));
    // The length goes in as the room available and comes back as the size used, so it is set anew
    // for each row.
    INT length = sizeof(storage);
    const INT r = WSAStringToAddressW(text.data(), c.family, nullptr,
                                      reinterpret_cast<LPSOCKADDR>(&storage), &length);
    if (c.result != 0) {
      EXPECT_EQ(r, SOCKET_ERROR);
      EXPECT_EQ(WSAGetLastError(), c.result);
      continue;
    }
    ASSERT_EQ(r, 0);
    // Ports are stored high byte first: 9100 is 0x238C and must appear as 0x23, 0x8C.
    const BYTE port[2] = {static_cast<BYTE>(c.port >> 8), static_cast<BYTE>(c.port)};
    if (c.family == AF_INET) {
      const auto& in = reinterpret_cast<const SOCKADDR_IN&>(storage);
      EXPECT_EQ(length, 16);
      EXPECT_EQ(in.sin_family, AF_INET);
      EXPECT_EQ(Bytes(&in.sin_port, 2), Bytes(port, 2));
      EXPECT_EQ(in.sin_addr.S_un.S_un_b.s_b4, 3);
      EXPECT_EQ(Bytes(in.sin_zero, 8), std::string(8, '\0'));
    } else {
      const auto& in6 = reinterpret_cast<const SOCKADDR_IN6&>(storage);
      EXPECT_EQ(length, 28);
      EXPECT_EQ(in6.sin6_family, AF_INET6);
      EXPECT_EQ(Bytes(&in6.sin6_port, 2), Bytes(port, 2));
      // Likewise, the IPv6 rows that succeed all hold fe80::1, whose last byte is 1.
      EXPECT_EQ(in6.sin6_addr.u.Byte[15], 1);
      EXPECT_EQ(in6.sin6_scope_id, c.scope);
    }
  }
  WSACleanup();
}

TEST_F(WinsockTest, StringToAddressBufferAndStartup) {
  std::u16string text = u"fe80::1";
  SOCKADDR_STORAGE storage;
  INT length = sizeof(storage);
  // The arguments are valid here, so the missing start-up is the only reason to fail.
  EXPECT_EQ(WSAStringToAddressW(text.data(), AF_INET6, nullptr,
                                reinterpret_cast<LPSOCKADDR>(&storage), &length),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  Start();
  SOCKADDR_IN small;
  // An IPv6 record needs 28 bytes and this one has 16, so the call fails and reports the size
  // needed through length.
  length = sizeof(small);
  EXPECT_EQ(WSAStringToAddressW(text.data(), AF_INET6, nullptr,
                                reinterpret_cast<LPSOCKADDR>(&small), &length),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(length, 28);
  EXPECT_EQ(
      WSAStringToAddressW(nullptr, AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(&small), &length),
      SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  WSACleanup();
}

// The family of an address text as the per-user accessors find it: start
// 2.2, try IPv4, then IPv6, into a 128-byte record; clean up.
int AddressFamily(const char16_t* text) {
  WSADATA data;
  // Nothing was opened on this path, so it returns without a clean-up.
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  int family = 0;
  // A stack that grants less than 2.2 skips the parsing but still reaches WSACleanup, because its
  // start-up did succeed.
  if (data.wVersion == MAKEWORD(2, 2)) {
    std::u16string t = text;
    for (int f : {AF_INET, AF_INET6}) {
      SOCKADDR_STORAGE storage;
      // Declared inside the loop, so the second try starts with the full size whatever the first
      // one wrote.
      INT length = sizeof(storage);
      if (WSAStringToAddressW(t.data(), f, nullptr, reinterpret_cast<LPSOCKADDR>(&storage),
                              &length) == 0) {
        family = storage.ss_family;
        break;
      }
    }
  }
  WSACleanup();
  return family;
}

TEST_F(WinsockTest, AddressFamilyOfAText) {
  EXPECT_EQ(AddressFamily(u"10.0.0.7"), AF_INET);
  EXPECT_EQ(AddressFamily(u"fe80::1"), AF_INET6);
  EXPECT_EQ(AddressFamily(u"printsrv"), 0);
  // The request for 2.2 is now granted as 2.1, so even a valid address gives 0.
  winsock_testing::SetHighestVersion(MAKEWORD(2, 1));
  EXPECT_EQ(AddressFamily(u"10.0.0.7"), 0);
}

// --- reverse lookups ----------------------------------------------------------

TEST_F(WinsockTest, HostsComeFromTheTablePerFamily) {
  ASSERT_TRUE(winsock_testing::AddHost(AF_INET, "10.1.2.3", "pc7.example", {"pc7"}));
  ASSERT_TRUE(winsock_testing::AddHost(AF_NETBIOS, "10.1.2.4", "PC8"));
  ASSERT_TRUE(winsock_testing::AddHost(AF_INET6, "fe80::7", "pc7-v6"));
  // The address has to be a literal of the given family; a host name is refused.
  EXPECT_FALSE(winsock_testing::AddHost(AF_INET, "pc9", "x"));
  Start();
  // inet_addr returns the octets in network order, so the variable's own memory serves as the
  // four-byte address.
  const ULONG a = inet_addr("10.1.2.3");
  HOSTENT* h = gethostbyaddr(reinterpret_cast<const char*>(&a), 4, AF_INET);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "pc7.example");
  // The alias and address lists end with a null pointer, which is why the entry after the last is
  // checked too.
  ASSERT_NE(h->h_aliases[0], nullptr);
  EXPECT_STREQ(h->h_aliases[0], "pc7");
  EXPECT_EQ(h->h_aliases[1], nullptr);
  EXPECT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(h->h_length, 4);
  EXPECT_EQ(Bytes(h->h_addr_list[0], 4), Bytes(&a, 4));
  EXPECT_EQ(h->h_addr_list[1], nullptr);

  // The same address in another family is another entry.
  SetLastError(WSAHOST_NOT_FOUND);
  EXPECT_EQ(gethostbyaddr(reinterpret_cast<const char*>(&a), 4, AF_NETBIOS), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
  const ULONG b = inet_addr("10.1.2.4");
  // The returned record belongs to the library and a later lookup may overwrite it, so each result
  // is checked before the next call.
  h = gethostbyaddr(reinterpret_cast<const char*>(&b), 4, AF_NETBIOS);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "PC8");
  // The failed lookup above left WSAHOST_NOT_FOUND pending, so a zero here shows that success
  // clears it.
  EXPECT_EQ(WSAGetLastError(), 0) << "a found entry leaves no error pending";

  BYTE v6[16];
  ASSERT_EQ(inet_pton(AF_INET6, "fe80::7", v6), 1);
  h = gethostbyaddr(reinterpret_cast<const char*>(v6), 16, AF_INET6);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "pc7-v6");
  EXPECT_EQ(h->h_length, 16);
  WSACleanup();
}

TEST_F(WinsockTest, LookupFailures) {
  const ULONG a = inet_addr("10.1.2.3");
  const char* addr = reinterpret_cast<const char*>(&a);
  EXPECT_EQ(gethostbyaddr(addr, 4, AF_INET), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  Start();
  // The length must fit the family: 4 bytes for AF_INET, 16 for AF_INET6. This test adds no host,
  // so the well-formed first row ends in WSAHOST_NOT_FOUND.
  struct Case {
    const char* addr;
    int len;
    int type;
    int error;
  } cases[] = {
      {addr, 4, AF_INET, WSAHOST_NOT_FOUND}, {addr, 16, AF_INET, WSAEFAULT},
      {addr, 4, AF_INET6, WSAEFAULT},        {nullptr, 4, AF_INET, WSAEFAULT},
      {addr, 4, 10, WSAEAFNOSUPPORT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gethostbyaddr(c.addr, c.len, c.type), nullptr);
    EXPECT_EQ(WSAGetLastError(), c.error);
  }
  WSACleanup();
}

}  // namespace
