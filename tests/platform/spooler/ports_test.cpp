/*
 * Tests EnumPortsW for this machine and for a named server. Four ports are scripted, one of them
 * redefining an earlier one, and the Ports helper reads the list for a server at a given level.
 * The test then checks names, types and which server each port belongs to, and ends with a refused
 * level and a failure scripted for one server.
 */
#include "tests/platform/spooler/spoolerfixture.h"

namespace {

using spoolertest::Block;
using spoolertest::ReadBlock;
using spoolertest::SpoolerTest;
using spoolertest::TextInside;

// A null server asks for this machine's ports and is passed on as null; a given name is copied
// because the call takes a writable string.
Block Ports(const char16_t* server, DWORD level) {
  std::u16string s = server != nullptr ? server : u"";
  return ReadBlock([&](LPBYTE buf, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumPortsW(server != nullptr ? s.data() : nullptr, level, buf, size, needed, returned);
  });
}

TEST_F(SpoolerTest, PortsOfThisMachineAndOfAServer) {
  // No type is given here, and the port reports PORT_TYPE_WRITE.
  spooler_testing::AddPort({u"", u"IP_10.1.2.3", u"Standard TCP/IP Port", u"Standard TCP/IP Port"});
  spooler_testing::AddPort({u"", u"TS003", u"Dynamic Print Monitor", u"PC7:  PRN3", 0x5});
  spooler_testing::AddPort({u"\\\\srv", u"QVNet", u"Standard TCP/IP Port", u"TCP"});
  // Same server and same name apart from case, so this replaces TS003 and keeps its place: the
  // local list has two ports, not three.
  spooler_testing::AddPort({u"", u"ts003", u"Dynamic Print Monitor", u"PC8:  PRN1", 0x5});

  const Block local = Ports(nullptr, 2);
  ASSERT_EQ(local.returned, 2u);
  const auto& ip = local.At<PORT_INFO_2W>(0);
  EXPECT_EQ(TextInside(local, ip.pPortName), u"IP_10.1.2.3");
  EXPECT_EQ(TextInside(local, ip.pMonitorName), u"Standard TCP/IP Port");
  EXPECT_EQ(ip.fPortType, PORT_TYPE_WRITE);
  const auto& ts = local.At<PORT_INFO_2W>(1);
  EXPECT_EQ(TextInside(local, ts.pPortName), u"ts003");  // replaced by the later definition
  EXPECT_EQ(TextInside(local, ts.pDescription), u"PC8:  PRN1");
  EXPECT_EQ(ts.fPortType, PORT_TYPE_WRITE | PORT_TYPE_REDIRECTED);

  const Block remote = Ports(u"\\\\SRV", 1);
  ASSERT_EQ(remote.returned, 1u);
  EXPECT_EQ(TextInside(remote, remote.At<PORT_INFO_1W>().pName), u"QVNet");

  DWORD needed = 0, returned = 0;
  EXPECT_FALSE(EnumPortsW(nullptr, 3, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  // The third field limits the failure to calls for this server.
  spooler_testing::InjectFailure(
      {spooler_testing::Call::kEnumPorts, RPC_S_SERVER_UNAVAILABLE, u"\\\\srv"});
  std::u16string srv = u"\\\\srv";
  EXPECT_FALSE(EnumPortsW(srv.data(), 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
}

}  // namespace
