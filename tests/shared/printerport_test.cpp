#include "shared/printerport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/winerror.h"
#include "platform/loader/loader_testing.h"
#include "tests/shared/printerscene.h"

namespace {

using testsupport::kMonitorsKey;
using testsupport::kTcpMonitor;
using testsupport::Narrow;
using testsupport::PrinterScene;

constexpr char16_t kPrinter[] = u"QV Printer";

// --- Classification by name -------------------------------------------

struct GuessCase {
  // One port name with the option it is guessed under and the state expected afterwards. The kind
  // is the plain number of the PrinterPort kind: the rows show 0 for a host name, 1 for an IP
  // address, 3 for a share, 7 for a Citrix client port, 8 for a terminal-server port and 12 while
  // nothing is determined.
  const char16_t* name;
  BOOL guessHostAndPort;
  BOOL found;
  int kind;
  const char16_t* address;
  DWORD port;
};

const GuessCase kGuessCases[] = {
    {u"\\\\srv\\share", TRUE, TRUE, 3, u"\\\\srv\\share", 0},
    {u"USB002", TRUE, TRUE, 5, u"USB002", 2},
    {u"USB", TRUE, TRUE, 5, u"USB", 0},
    {u"USB99999999999", TRUE, TRUE, 5, u"USB99999999999", 0xFFFFFFFF},
    {u"usb002", TRUE, TRUE, 0, u"usb002", 9100},
    {u"DOT4_003", TRUE, TRUE, 4, u"DOT4_003", 3},
    {u"LPT1:", TRUE, TRUE, 6, u"LPT1:", 1},
    {u"FILE:", TRUE, TRUE, 10, u"", 0},
    {u"COM2:", TRUE, TRUE, 9, u"", 0},
    {u"HST_printsrv", TRUE, TRUE, 0, u"printsrv", 9100},
    {u"IP_10.1.2.3", TRUE, TRUE, 1, u"10.1.2.3", 9100},
    {u"IPX_00000001", TRUE, TRUE, 2, u"00000001", 0},
    {u"10.1.2.3:raw", TRUE, TRUE, 1, u"10.1.2.3", 9100},
    {u"printer.local:raw", TRUE, TRUE, 0, u"printer.local", 9100},
    {u"WSD-1f2e-3d4c", TRUE, TRUE, 11, u"WSD-1f2e-3d4c", 0},
    {u"TS003", TRUE, TRUE, 8, u"TS003", 3},
    {u"TS", TRUE, TRUE, 8, u"TS", 0},
    {u"TS1.2", TRUE, TRUE, 0, u"TS1.2", 9100},
    {u"TS12a", TRUE, TRUE, 0, u"TS12a", 9100},
    {u"Client:3:Printer", TRUE, TRUE, 7, u"Client:3:Printer", 0},
    {u"client:12x:Printer", TRUE, TRUE, 7, u"client:12x:Printer", 0},
    {u"CLIENT/#/printer", TRUE, TRUE, 7, u"CLIENT/#/printer", 0},
    {u"client\\#\\printer", TRUE, TRUE, 7, u"client\\#\\printer", 0},
    {u"client:0:Printer", TRUE, TRUE, 0, u"client", 0},
    {u"client::x", TRUE, TRUE, 0, u"client", 0},
    {u"client:", TRUE, TRUE, 0, u"client", 0},
    {u"host1:9101", TRUE, TRUE, 0, u"host1", 9101},
    {u"10.0.0.7", TRUE, TRUE, 1, u"10.0.0.7", 9100},
    {u"host1:9101", FALSE, FALSE, 12, u"", 0},
    {u"10.0.0.7", FALSE, FALSE, 12, u"", 0},
    {u"IP_10.1.2.3", FALSE, TRUE, 1, u"10.1.2.3", 9100},
};

// Each row runs as a test of its own, so the scene is set up and torn down around it and no row
// sees the state of another.
class GuessTest : public PrinterScene, public ::testing::WithParamInterface<GuessCase> {};

TEST_P(GuessTest, KindAddressAndPortFromTheName) {
  const GuessCase& c = GetParam();
  PrinterPort port(c.name);
  port.setGuessHostAndPort(c.guessHostAndPort);
  // This call has to come before the three getters, which report what it stored in the port. The
  // narrowed name in each message tells which row failed.
  EXPECT_EQ(port.guessPortAddress(FALSE), c.found) << Narrow(c.name);
  EXPECT_EQ(port.getPortKind(), c.kind) << Narrow(c.name);
  EXPECT_EQ(port.getDeviceAddress(), c.address) << Narrow(c.name);
  EXPECT_EQ(port.getPortNumber(), c.port) << Narrow(c.name);
}

INSTANTIATE_TEST_SUITE_P(Names, GuessTest, ::testing::ValuesIn(kGuessCases));

class PrinterPortTest : public PrinterScene {};

TEST_F(PrinterPortTest, NoNameNoGuess) {
  // The cast states that the null is a port name, which picks the constructor taking a name. A
  // null name is accepted here and leaves the kind undetermined.
  PrinterPort port(static_cast<const WCHAR*>(nullptr));
  EXPECT_FALSE(port.guessPortAddress(TRUE));
  EXPECT_EQ(port.getPortKind(), PrinterPort::kUndeterminedPort);
  PrinterPort empty(u"");
  std::u16string address;
  EXPECT_FALSE(empty.getPortAddress(address));
}

TEST_F(PrinterPortTest, SplitAndNumericHost) {
  std::u16string address;
  DWORD number = 1;
  // Number and kind start at values that a successful split of the text below would not give. A
  // refused empty text must leave the kind at 5, and the later split must overwrite both with 0.
  int kind = 5;
  EXPECT_FALSE(PrinterPort::splitHostAndPort(u"", address, number, kind));
  EXPECT_EQ(kind, 5);
  // The split happens at the first colon, so an IPv6 address is cut: "fe80::1" becomes host
  // "fe80", and the remaining ":1" does not start with a digit and gives port 0. Text that may
  // hold an IPv6 address therefore must not pass through here if it is to stay whole.
  ASSERT_TRUE(PrinterPort::splitHostAndPort(u"fe80::1", address, number, kind));
  EXPECT_EQ(address, u"fe80");
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(kind, 0);
  // An empty text counts as numeric because it holds no character that speaks against it. Callers
  // that need a real address have to check for emptiness themselves.
  EXPECT_TRUE(PrinterPort::isNumericHost(u""));
  EXPECT_TRUE(PrinterPort::isNumericHost(u"10.0.0.1"));
  EXPECT_FALSE(PrinterPort::isNumericHost(u"10.0.0.a"));
}

// The trace is compared as a whole list, so a line added, dropped, reworded or moved in these
// PrinterPort methods fails here. The list also shows the order of the lookup: display name,
// registry, then the guess from the name.
TEST_F(PrinterPortTest, TraceLinesOfTheAddressQuestions) {
  StartTracing();
  // No registry key is set up for this port, so the registry step yields nothing and the address
  // has to come from the name. The printer data below holds a different host, which keeps the two
  // answers apart.
  AddPrinter(kPrinter, u"IP_10.1.2.3");
  SetData(kPrinter, u"DeviceConfigAddress", typedvalue::Text(u"devhost"));
  PrinterPort port(Open(kPrinter), nullptr);
  std::u16string address;
  ASSERT_TRUE(port.getPortAddress(address));
  ASSERT_TRUE(port.isExternalPortConfig(address, static_cast<HANDLE>(nullptr)));
  const std::vector<std::string> expected = {
      "PrinterPort::getPortDisplayNameFromPrinter((null))",
      "PrinterPort::getPortAddress() displayName(IP_10.1.2.3)",
      "PrinterPort::getPortInfo()",
      "PrinterPort::guessPortAddress(1)",
      "guessed portAddress(10.1.2.3) from displayName(IP_10.1.2.3) gotAddr(1)",
      "displayName(IP_10.1.2.3);portAddress(10.1.2.3)gotAddr(1)",
      "PrinterPort::isExternalPortConfig()",
      "portAddress(devhost); isExtConfig(1)",
  };
  EXPECT_EQ(TraceTexts(), expected);
}

// --- The display name from the printer ----------------------------------

TEST_F(PrinterPortTest, DisplayNameIsThePrintersPort) {
  AddPrinter(kPrinter, u"IP_10.9.8.7");
  PrinterPort port(Open(kPrinter), nullptr);
  EXPECT_EQ(port.getDisplayName(), u"IP_10.9.8.7");
  PrinterPort named(Open(kPrinter), u"USB001");
  EXPECT_EQ(named.getDisplayName(), u"USB001");
}

// A port name that is itself a share is followed to the shared printer, whose port becomes the
// display name. This holds whether the port starts from the local printer's handle or from the
// share name alone.
TEST_F(PrinterPortTest, ConnectionTakesTheSharedPrintersPort) {
  spooler_testing::RecordCalls(true);
  AddPrinter(u"\\\\srv\\QV Shared", u"IP_10.9.8.7", u"\\\\srv");
  AddPrinter(kPrinter, u"\\\\srv\\QV Shared");
  PrinterPort byHandle(Open(kPrinter), nullptr);
  EXPECT_EQ(byHandle.getDisplayName(), u"IP_10.9.8.7");
  PrinterPort byName(u"\\\\srv\\QV Shared");
  EXPECT_EQ(byName.getDisplayName(), u"IP_10.9.8.7");
  // A share that cannot be opened stays a share.
  PrinterPort unknown(u"\\\\srv\\Unknown");
  EXPECT_EQ(unknown.getDisplayName(), u"\\\\srv\\Unknown");
  EXPECT_TRUE(unknown.guessPortAddress(FALSE));
  EXPECT_EQ(unknown.getPortKind(), PrinterPort::kNetworkSharePort);
  const auto log = spooler_testing::OpenLog();
  EXPECT_FALSE(log.empty());
  for (const auto& open : log) {
    // The local printer was opened by the scene, so its access rights say nothing about
    // PrinterPort. The other opens must ask for no more than use access, which a user without
    // administrative rights can get on a share.
    if (open.printer != kPrinter) {
      EXPECT_EQ(open.access, PRINTER_ACCESS_USE);
    }
  }
}

TEST_F(PrinterPortTest, ResetForgetsThePortAndClosesAnOwnedHandle) {
  AddPrinter(u"\\\\srv\\QV Shared", u"IP_10.9.8.7", u"\\\\srv");
  PrinterPort port(u"\\\\srv\\QV Shared");
  ASSERT_TRUE(port.guessPortAddress(FALSE));
  // Following the share made the port open that printer itself, and it keeps the handle. As the
  // scene opened nothing in this test, the count shows just the owned handle, and reset has to
  // bring it back to zero.
  EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 1u);
  EXPECT_TRUE(port.reset(u"LPT2:"));
  EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 0u);
  EXPECT_EQ(port.getPortKind(), PrinterPort::kUndeterminedPort);
  EXPECT_EQ(port.getDeviceAddress(), u"");
  EXPECT_EQ(port.getPortNumber(), 0u);
  EXPECT_EQ(port.getDisplayName(), u"LPT2:");
  // A null name makes reset return FALSE, but the old name is cleared all the same. The return
  // value tells whether there is a new port, not whether the object was changed.
  EXPECT_FALSE(port.reset(nullptr));
  EXPECT_EQ(port.getDisplayName(), u"");
}

TEST_F(PrinterPortTest, CopyFromTakesThePortButNotTheHandle) {
  PrinterPort source(u"IP_10.1.1.1");
  source.guessPortAddress(FALSE);
  AddPrinter(kPrinter, u"LPT1:");
  const HANDLE printer = Open(kPrinter);
  PrinterPort target(printer, nullptr);
  // Set before the copy, and different from the setting the source is left with, so that the copy
  // would be seen to overwrite it.
  target.setGuessHostAndPort(FALSE);
  target.copyFrom(source);
  // Copying a port onto itself must keep its values; a copy that clears the target before reading
  // the source would lose the name and address checked next.
  target.copyFrom(target);
  EXPECT_EQ(target.getDisplayName(), u"IP_10.1.1.1");
  EXPECT_EQ(target.getDeviceAddress(), u"10.1.1.1");
  EXPECT_EQ(target.getPortKind(), PrinterPort::kIPAddressPort);
  EXPECT_EQ(target.getPortNumber(), 9100u);
  // The options stayed: the name alone no longer guesses host and port.
  target.reset(u"host9");
  EXPECT_FALSE(target.guessPortAddress(FALSE));
}

// --- The address from the port monitor's key ------------------------------

class RegistryPortTest : public PrinterScene {
 protected:
  void SetUp() override {
    PrinterScene::SetUp();
    AddPrinter(kPrinter, u"MyPort");
    AddPort(u"MyPort", kTcpMonitor, kTcpMonitor);
  }
};

TEST_F(RegistryPortTest, TcpPortKeyTable) {
  // A host name is preferred to an IP address, and an empty or non-text host name falls back to
  // it. The registry text is not split at colons, so "fe80::1" stays whole here. A missing port
  // number stays 0 instead of becoming 9100. The two bytes 0x8D, 0x23 are read low byte first as
  // 0x238D, which is 9101, while an eight-byte value is not taken. The last column is true for
  // 9101 and 9108 but false for 9100 and 9109.
  const struct {
    const char* what;
    std::vector<std::pair<std::u16string, TypedValue>> values;
    BOOL found;
    int kind;
    const char16_t* address;
    DWORD port;
    BOOL secondary;
  } cases[] = {
      {"host name",
       {{u"HostName", typedvalue::Text(u"printsrv")}, {u"PortNumber", typedvalue::Dword(9101)}},
       TRUE,
       0,
       u"printsrv",
       9101,
       TRUE},
      {"IPv6 host name",
       {{u"HostName", typedvalue::Text(u"fe80::1")}},
       TRUE,
       1,
       u"fe80::1",
       0,
       FALSE},
      {"IPv4 host name",
       {{u"HostName", typedvalue::Text(u"10.1.1.1")}, {u"PortNumber", typedvalue::Dword(9108)}},
       TRUE,
       1,
       u"10.1.1.1",
       9108,
       TRUE},
      {"only an IP address",
       {{u"IPAddress", typedvalue::Text(u"10.2.2.2")}, {u"PortNumber", typedvalue::Dword(9100)}},
       TRUE,
       1,
       u"10.2.2.2",
       9100,
       FALSE},
      {"empty host name falls back",
       {{u"HostName", typedvalue::Text(u"")}, {u"IPAddress", typedvalue::Text(u"10.2.2.2")}},
       TRUE,
       1,
       u"10.2.2.2",
       0,
       FALSE},
      {"host name that is no text",
       {{u"HostName", typedvalue::Dword(7)}, {u"IPAddress", typedvalue::Text(u"10.2.2.3")}},
       TRUE,
       1,
       u"10.2.2.3",
       0,
       FALSE},
      {"port 9109",
       {{u"HostName", typedvalue::Text(u"h")}, {u"PortNumber", typedvalue::Dword(9109)}},
       TRUE,
       0,
       u"h",
       9109,
       FALSE},
      {"short port number",
       {{u"HostName", typedvalue::Text(u"h")}, {u"PortNumber", typedvalue::Binary({0x8D, 0x23})}},
       TRUE,
       0,
       u"h",
       9101,
       TRUE},
      {"long port number",
       {{u"HostName", typedvalue::Text(u"h")}, {u"PortNumber", typedvalue::Qword(9101)}},
       TRUE,
       0,
       u"h",
       0,
       FALSE},
      {"host name over 1024 characters",
       {{u"HostName", typedvalue::Text(std::u16string(1024, u'h'))}},
       FALSE,
       12,
       u"",
       0,
       FALSE},
      {"no address", {{u"PortNumber", typedvalue::Dword(9101)}}, FALSE, 12, u"", 0, FALSE},
  };
  for (const auto& c : cases) {
    registry_testing::Reset();
    AddTcpPortKey(u"MyPort", c.values);
    PrinterPort port(Open(kPrinter), nullptr);
    EXPECT_EQ(port.getPortInfo(), c.found) << c.what;
    EXPECT_EQ(port.getPortKind(), c.kind) << c.what;
    EXPECT_EQ(port.getDeviceAddress(), c.address) << c.what;
    EXPECT_EQ(port.getPortNumber(), c.port) << c.what;
    EXPECT_EQ(port.isSecondaryRawPort(), c.secondary) << c.what;
  }
}

TEST_F(RegistryPortTest, AddressFromTheRegistryWinsOverTheName) {
  AddTcpPortKey(u"MyPort", {{u"HostName", typedvalue::Text(u"printsrv")}});
  PrinterPort port(Open(kPrinter), nullptr);
  std::u16string address;
  ASSERT_TRUE(port.getPortAddress(address));
  EXPECT_EQ(address, u"printsrv");
  EXPECT_EQ(port.getMonitor(), kTcpMonitor);
  // Once found it is not looked up again.
  registry_testing::Reset();
  EXPECT_TRUE(port.getPortInfo());
}

// The monitor is known but has no key for this port. getPortInfo then gives no address, and
// getPortAddress goes on to the name, which is taken whole as a host name.
TEST_F(RegistryPortTest, WithoutARegistryAddressTheNameDecides) {
  PrinterPort port(Open(kPrinter), nullptr);
  std::u16string address;
  ASSERT_TRUE(port.getPortAddress(address));
  EXPECT_EQ(address, u"MyPort");
  EXPECT_EQ(port.getPortKind(), PrinterPort::kHostNamePort);
}

TEST_F(RegistryPortTest, PortKeyDirectlyUnderTheMonitorKey) {
  // This path leaves out the "Ports" level that AddTcpPortKey puts between the monitor and the
  // port. Both layouts have to be found.
  const std::u16string key = std::u16string(kMonitorsKey) + u"\\" + kTcpMonitor + u"\\MyPort";
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, key, u"IPAddress", typedvalue::Text(u"10.3.3.3"));
  PrinterPort port(Open(kPrinter), nullptr);
  EXPECT_TRUE(port.getPortInfo());
  EXPECT_EQ(port.getDeviceAddress(), u"10.3.3.3");
}

TEST_F(RegistryPortTest, MonitorKeyFoundThroughItsDriver) {
  // Neither the monitor nor the description given here is the name of a key under the monitors
  // key, so a direct lookup fails. The key has to be found by comparing the Driver value of the
  // subkeys with "tcpmon.dll".
  AddPort(u"MyPort", u"tcpmon.dll", u"Renamed port monitor");
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, std::u16string(kMonitorsKey) + u"\\Local Port",
                             u"Driver", typedvalue::Text(u"localspl.dll"));
  // A key whose name does not fit the name buffer is passed over.
  registry_testing::SetValue(HKEY_LOCAL_MACHINE,
                             std::u16string(kMonitorsKey) + u"\\" + std::u16string(600, u'A'),
                             u"Driver", typedvalue::Text(u"tcpmon.dll"));
  // The driver name differs in case from the one the spooler reports, so the comparison must
  // ignore case. The local port key above has another driver and must not match.
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, std::u16string(kMonitorsKey) + u"\\" + kTcpMonitor,
                             u"Driver", typedvalue::Text(u"TCPMON.DLL"));
  AddTcpPortKey(u"MyPort", {{u"HostName", typedvalue::Text(u"printsrv")}});
  PrinterPort port(Open(kPrinter), nullptr);
  EXPECT_TRUE(port.getPortInfo());
  EXPECT_EQ(port.getMonitorKeyName(), kTcpMonitor);
  EXPECT_EQ(port.getDeviceAddress(), u"printsrv");
}

TEST_F(RegistryPortTest, IpxMonitorGivesItsPortNumberOnly) {
  AddPort(u"MyPort", u"ipxmon.dll", u"IPX/SPX Port Monitor");
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE,
                              std::u16string(kMonitorsKey) + u"\\IPX/SPX Port Monitor\\MyPort");
  PrinterPort port(Open(kPrinter), nullptr);
  // FALSE means that no address was found, yet the port number has been set. Code after a failed
  // getPortInfo cannot assume that the object is unchanged.
  EXPECT_FALSE(port.getPortInfo());
  EXPECT_EQ(port.getPortNumber(), PrinterPort::kIPXPortNumber);
}

TEST_F(RegistryPortTest, PortNameIsOneKeyName) {
  AddPrinter(kPrinter, u"My\\Port");
  AddPort(u"My\\Port", kTcpMonitor, kTcpMonitor);
  // The helper's backslash makes two nested keys, "My" and "Port" below it. Reading the port name
  // as a path would find "elsewhere"; as the name of a single key it matches nothing.
  AddTcpPortKey(u"My\\Port", {{u"HostName", typedvalue::Text(u"elsewhere")}});
  PrinterPort port(Open(kPrinter), nullptr);
  EXPECT_FALSE(port.getPortInfo());
}

TEST_F(RegistryPortTest, PrintServerPortThroughTheRemoteRegistry) {
  AddPrinter(u"\\\\srv\\QV Remote", u"MyPort", u"\\\\srv");
  AddPort(u"MyPort", kTcpMonitor, kTcpMonitor, u"\\\\srv");
  spooler_testing::SetPrinterDriverDirectory(u"\\\\srv", u"",
                                             u"C:\\Windows\\System32\\spool\\drivers\\x64");
  // The same key exists on both machines with different hosts, so the address tells which registry
  // was read. The spooler knows the server as "\\srv", the registry as "srv" without the
  // backslashes.
  AddTcpPortKey(u"MyPort", {{u"HostName", typedvalue::Text(u"local-host")}});
  AddTcpPortKey(u"MyPort", {{u"HostName", typedvalue::Text(u"remote-host")}}, kMonitorsKey, u"srv");
  {
    // The braces end the port's life before the connection is made to behave differently, so each
    // block starts with a new object and looks the address up again.
    PrinterPort port(Open(u"\\\\srv\\QV Remote"), nullptr);
    EXPECT_TRUE(port.getPortInfo());
    EXPECT_EQ(port.getServerName(), u"\\\\srv");
    EXPECT_EQ(port.getDeviceAddress(), u"remote-host");
  }
  // A connection that fails, or faults, leaves this machine's registry.
  registry_testing::FailConnect(u"srv", static_cast<LSTATUS>(ERROR_BAD_NETPATH));
  {
    PrinterPort port(Open(u"\\\\srv\\QV Remote"), nullptr);
    EXPECT_TRUE(port.getPortInfo());
    EXPECT_EQ(port.getDeviceAddress(), u"local-host");
  }
  // The exception must stay inside getPortInfo. If it came out, the test would fail here instead
  // of reading this machine's key.
  registry_testing::ThrowOnConnect(u"srv");
  {
    PrinterPort port(Open(u"\\\\srv\\QV Remote"), nullptr);
    EXPECT_TRUE(port.getPortInfo());
    EXPECT_EQ(port.getDeviceAddress(), u"local-host");
  }
}

// Two things lead to the cluster key: the "Cluster" key exists, and the driver path holds the
// resource name, "ResA" in "X:\spool\drivers\ResA\drivers\x64\3". The port is then looked up under
// that resource's monitors key. The ordinary key is present too, which shows that the cluster one
// is preferred.
TEST_F(RegistryPortTest, ClusterPortUnderTheResourcesMonitorsKey) {
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, u"Cluster");
  spooler_testing::DriverDef driver;
  // The printer uses the scene's driver by this name, so the definition has to carry the same name
  // for its path to reach the port.
  driver.name = testsupport::kDriverName;
  driver.driverPath = u"X:\\spool\\drivers\\ResA\\drivers\\x64\\3\\qvk6r507.dll";
  spooler_testing::AddDriver(driver);
  AddTcpPortKey(u"MyPort", {{u"HostName", typedvalue::Text(u"plain-host")}});
  AddTcpPortKey(u"MyPort", {{u"HostName", typedvalue::Text(u"cluster-host")}},
                u"Cluster\\Resources\\ResA\\Parameters\\Monitors");
  PrinterPort port(Open(kPrinter), nullptr);
  EXPECT_TRUE(port.getPortInfo());
  EXPECT_EQ(port.getDeviceAddress(), u"cluster-host");
}

// --- The SNMP community -----------------------------------------------------

TEST_F(RegistryPortTest, CommunityIsReadOnceAndBelongsToItsPort) {
  AddTcpPortKey(u"MyPort", {{u"HostName", typedvalue::Text(u"printsrv")},
                            {u"SNMP Community", typedvalue::Text(u"s3cr3t-community")}});
  AddPrinter(u"Second", u"OtherPort");
  AddPort(u"OtherPort", kTcpMonitor, kTcpMonitor);
  AddTcpPortKey(u"OtherPort", {{u"HostName", typedvalue::Text(u"other")}});
  StartTracing();
  PrinterPort port(Open(kPrinter), nullptr);
  std::u16string address;
  ASSERT_TRUE(port.getPortAddress(address));
  EXPECT_EQ(port.getSNMPCommunity(), u"s3cr3t-community");
  // Changes the value behind the port's back, so that a second read of the registry would be
  // noticed.
  registry_testing::SetValue(
      HKEY_LOCAL_MACHINE, std::u16string(kMonitorsKey) + u"\\" + kTcpMonitor + u"\\Ports\\MyPort",
      u"SNMP Community", typedvalue::Text(u"changed"));
  EXPECT_EQ(port.querySNMPCommunity(), u"s3cr3t-community") << "kept once read";
  // After a reset to a port without a community nothing of the old one
  // remains.
  ASSERT_TRUE(port.reset(u"\\\\Second"));
  // The second reset moves to a port whose key has an address but no community. An old value
  // carried over would show up as a non-empty text below.
  port.reset(u"OtherPort");
  EXPECT_EQ(port.getSNMPCommunity(), u"");
  for (const std::string& text : TraceTexts()) {
    // The community works as a password and must not reach the trace. Looking for just its
    // beginning also catches a line that holds it cut short.
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
  }
  // Without this check the loop above would pass on an empty trace and prove nothing.
  EXPECT_FALSE(TraceTexts().empty());
}

// The value has the right name but the wrong type. Its bytes would pass for a short text if the
// type were not looked at.
TEST_F(RegistryPortTest, CommunityThatIsNoTextIsNotTaken) {
  AddTcpPortKey(u"MyPort", {{u"SNMP Community", typedvalue::Dword(0x70)}});
  PrinterPort port(Open(kPrinter), nullptr);
  port.getPortInfo();
  EXPECT_EQ(port.getSNMPCommunity(), u"");
}

// --- Addresses kept in printer data -----------------------------------------

TEST_F(PrinterPortTest, ExternalPortConfigurationTable) {
  // The values are tried in a fixed order: in the first row the client port wins although a device
  // address is there too. Empty, non-text and overlong values are passed over instead of ending
  // the search; 512 characters are already too long. A text is split into host and port, so
  // "nw:161" gives port 161, and one without a colon gets 9100.
  const struct {
    const char* what;
    std::vector<std::pair<std::u16string, TypedValue>> data;
    BOOL found;
    const char16_t* address;
    DWORD port;
    int kind;
  } cases[] = {
      {"client port with a port",
       {{u"CalvAutoCreatedClientPort", typedvalue::Text(u"10.1.1.1:9101")},
        {u"DeviceConfigAddress", typedvalue::Text(u"second")}},
       TRUE,
       u"10.1.1.1",
       9101,
       1},
      {"device address",
       {{u"DeviceConfigAddress", typedvalue::Text(u"devhost")}},
       TRUE,
       u"devhost",
       9100,
       0},
      {"empty first value is skipped",
       {{u"CalvAutoCreatedClientPort", typedvalue::Text(u"")},
        {u"NovellSNMPAddressAndPort", typedvalue::Text(u"nw:161")}},
       TRUE,
       u"nw",
       161,
       0},
      {"a value that is no text is skipped",
       {{u"DeviceConfigAddress", typedvalue::Dword(1)},
        {u"NovellSNMPAddressAndPort", typedvalue::Text(u"10.0.0.2")}},
       TRUE,
       u"10.0.0.2",
       9100,
       1},
      {"over 512 characters is skipped",
       {{u"CalvAutoCreatedClientPort", typedvalue::Text(std::u16string(512, u'x'))}},
       FALSE,
       u"",
       0,
       12},
      {"none", {}, FALSE, u"", 0, 12},
  };
  for (const auto& c : cases) {
    // Removes the printer with the data of the row before, which is why the printer is added again
    // in each round.
    spooler_testing::Reset();
    AddPrinter(kPrinter, u"LPT1:");
    for (const auto& [name, value] : c.data) SetData(kPrinter, name, value);
    PrinterPort port(u"LPT1:");
    std::u16string address;
    // The port was built from a name and holds no printer, so the printer is opened by the name
    // passed here. It must be closed again before the method returns, which the handle count
    // checks.
    EXPECT_EQ(port.isExternalPortConfig(address, kPrinter), c.found) << c.what;
    EXPECT_EQ(address, c.address) << c.what;
    EXPECT_EQ(port.getPortNumber(), c.port) << c.what;
    EXPECT_EQ(port.getPortKind(), c.kind) << c.what;
    EXPECT_EQ(spooler_testing::OpenPrinterHandleCount(), 0u) << "the named printer is closed";
  }
  PrinterPort port(u"LPT1:");
  std::u16string address;
  EXPECT_FALSE(port.isExternalPortConfig(address, u"No Such Printer"));
  // The cast picks the overload taking a handle. A null handle means the printer the port already
  // holds; this port holds none, so there is nothing to read.
  EXPECT_FALSE(port.isExternalPortConfig(address, static_cast<HANDLE>(nullptr)));
}

TEST_F(PrinterPortTest, ExternalPortConfigurationOfTheHeldPrinter) {
  AddPrinter(kPrinter, u"LPT1:");
  SetData(kPrinter, u"DeviceConfigAddress", typedvalue::Text(u"held:9102"));
  PrinterPort port(Open(kPrinter), nullptr);
  std::u16string address;
  ASSERT_TRUE(port.isExternalPortConfig(address, static_cast<HANDLE>(nullptr)));
  EXPECT_EQ(address, u"held");
  EXPECT_EQ(port.getPortNumber(), 9102u);
}

// --- Server and printer names -----------------------------------------------

TEST_F(PrinterPortTest, ServerAndPrinterNameTable) {
  // The last remark in parentheses is cut from the printer name, so "HP (a) (b)" gives "HP (a)". A
  // name that is nothing but a remark is kept, since cutting it would leave no name. The answer is
  // FALSE when the server or the printer name is empty.
  const struct {
    const char16_t* printerName;
    const char16_t* server;  // in
    BOOL answer;
    const char16_t* printer;
  } cases[] = {
      {u"HP LaserJet (from CLIENT1)", u"\\\\CLIENT1", TRUE, u"HP LaserJet"},
      {u"HP (a) (b)", u"\\\\C", TRUE, u"HP (a)"},
      {u"HP LaserJet", u"\\\\C", TRUE, u"HP LaserJet"},
      {u"(only remark)", u"\\\\C", TRUE, u"(only remark)"},
      {u"HP LaserJet", u"", FALSE, u"HP LaserJet"},
      {u"", u"\\\\C", FALSE, u""},
  };
  PrinterPort port(u"TS001");
  for (const auto& c : cases) {
    std::u16string server = c.server;
    // The filler shows that the printer name is written even when the answer is FALSE, as in the
    // row with the empty server.
    std::u16string printer = u"unchanged";
    EXPECT_EQ(port.getServerAndPrinterName(c.printerName, server, printer), c.answer)
        << Narrow(c.printerName);
    EXPECT_EQ(printer, c.printer) << Narrow(c.printerName);
    EXPECT_EQ(server, c.server);
  }
}

TEST_F(PrinterPortTest, ServerAndPrinterNameFromPrinterData) {
  AddPrinter(kPrinter, u"TS001");
  SetData(kPrinter, u"PrintServerName", typedvalue::Text(u"PRINTSRV"));
  // Four bytes spell "QV" in UTF-16 with no terminating zero. A registry-style text may be stored
  // like this, so the reader has to go by the size and not search for an end.
  SetData(kPrinter, u"PrinterName", TypedValue{REG_SZ, {'Q', 0, 'V', 0}});
  PrinterPort port(Open(kPrinter), nullptr);
  std::u16string server = u"\\\\CLIENT1";
  std::u16string printer;
  ASSERT_TRUE(port.getServerAndPrinterName(u"Local (from CLIENT1)", server, printer));
  // The stored server name replaces the one passed in and gets the two leading backslashes it
  // lacks. Both names come from printer data here, not from the "(from CLIENT1)" remark.
  EXPECT_EQ(server, u"\\\\PRINTSRV");
  EXPECT_EQ(printer, u"QV");
}

// --- Terminal-server and Citrix client ports --------------------------------

constexpr char16_t kSessionPrinter[] = u"HP LaserJet (from CLIENT1)";

class ClientPortTest : public PrinterScene {
 protected:
  // The library goes in after the base has set up the scene. Tests that need an answer from it
  // script one; the others show what happens without one.
  void SetUp() override {
    PrinterScene::SetUp();
    InstallSysObj();
  }
};

// The client machine is the text before the colon in the port's description, so "CLIENT1:  PRN3"
// gives "\\CLIENT1" whatever the number of spaces after the colon. The port has to be classified
// and its monitor data fetched first; before that, the question is answered with FALSE.
TEST_F(ClientPortTest, TerminalServerClientMachine) {
  AddPrinter(kSessionPrinter, u"TS003");
  AddPort(u"TS003", u"Dynamic Print Monitor", u"CLIENT1:  PRN3");
  PrinterPort port(Open(kSessionPrinter), nullptr);
  std::u16string name = u"unchanged";
  EXPECT_FALSE(port.getClientMachineName(name)) << "not classified yet";
  ASSERT_TRUE(port.guessPortAddress(FALSE));
  ASSERT_TRUE(port.getMonitorForPort());
  ASSERT_TRUE(port.getClientMachineName(name));
  EXPECT_EQ(name, u"\\\\CLIENT1");
  AddPort(u"TS003", u"Dynamic Print Monitor", u"CLIENT2: PRN3");
  PrinterPort single(Open(kSessionPrinter), nullptr);
  single.guessPortAddress(FALSE);
  single.getMonitorForPort();
  ASSERT_TRUE(single.getClientMachineName(name));
  EXPECT_EQ(name, u"\\\\CLIENT2");
}

TEST_F(ClientPortTest, TerminalServerPortResolvedThroughTheClientsSpooler) {
  AddPrinter(kSessionPrinter, u"TS003");
  AddPort(u"TS003", u"Dynamic Print Monitor", u"CLIENT1:  PRN3");
  // The name under which the client's printer is looked for is put together from the description
  // ("CLIENT1") and the session printer's name without its remark ("HP LaserJet"). Its port then
  // replaces "TS003" in the object, along with kind and display name.
  AddPrinter(u"\\\\CLIENT1\\HP LaserJet", u"IP_10.0.0.9", u"\\\\CLIENT1");
  PrinterPort port(Open(kSessionPrinter), nullptr);
  std::u16string address;
  ASSERT_TRUE(port.getPortAddress(address));
  EXPECT_EQ(address, u"10.0.0.9");
  EXPECT_EQ(port.getPortKind(), PrinterPort::kIPAddressPort);
  EXPECT_EQ(port.getDisplayName(), u"IP_10.0.0.9");
  EXPECT_TRUE(SysObjCalls().empty()) << "the library is not needed";
}

TEST_F(ClientPortTest, TerminalServerPortResolvedThroughTheLibrary) {
  AddPrinter(kSessionPrinter, u"TS003");
  AddPort(u"TS003", u"Dynamic Print Monitor", u"CLIENT1:  PRN3");
  // The client's spooler has no such printer in this test, so the library is the next source. It
  // is given the machine name without backslashes.
  ScriptRemotePort(u"CLIENT1", u"HP LaserJet", u"IP_10.0.0.5", u"10.0.0.5", kTcpMonitor,
                   kTcpMonitor);
  PrinterPort port(Open(kSessionPrinter), nullptr);
  std::u16string address;
  ASSERT_TRUE(port.getPortAddress(address));
  EXPECT_EQ(address, u"10.0.0.5");
  EXPECT_EQ(port.getPortKind(), PrinterPort::kIPAddressPort);
  EXPECT_EQ(port.getMonitor(), kTcpMonitor);
  EXPECT_EQ(port.getMonitorKeyName(), kTcpMonitor);
  const auto calls = SysObjCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(testsupport::Text(calls[0].server), u"CLIENT1");
  EXPECT_EQ(testsupport::Text(calls[0].first), u"HP LaserJet");
}

TEST_F(ClientPortTest, UnresolvedTerminalServerPortStaysWhatItsNameSays) {
  AddPrinter(kSessionPrinter, u"TS003");
  // Without a colon no client machine can be read, so there is nobody to ask. getPortAddress still
  // succeeds with the port name as the address, so callers must look at the kind before they treat
  // the address as a host.
  AddPort(u"TS003", u"Dynamic Print Monitor", u"no colon here");
  PrinterPort port(Open(kSessionPrinter), nullptr);
  std::u16string address;
  ASSERT_TRUE(port.getPortAddress(address));
  EXPECT_EQ(port.getPortKind(), PrinterPort::kTerminalServerPort);
  EXPECT_EQ(address, u"TS003");
  EXPECT_EQ(port.getPortNumber(), 3u);
  EXPECT_FALSE(port.resolveTerminalServerPort());
}

constexpr char16_t kCitrixPrinter[] = u"HP LaserJet (from CLIENT1) in session 3";
constexpr char16_t kCitrixPort[] = u"Client:3:HP LaserJet";

class CitrixPortTest : public ClientPortTest {
 protected:
  void SetUp() override {
    ClientPortTest::SetUp();
    AddPrinter(kCitrixPrinter, kCitrixPort);
    AddPort(kCitrixPort, u"Client Printer Port", u"Citrix client port");
  }
  // The client's printers are listed under this special server name, not under the client
  // machine's own name.
  static void AddClientNetworkPrinter(const std::u16string& name, const std::u16string& port) {
    AddPrinter(name, port, u"Client Network!\\\\Client");
  }
};

TEST_F(CitrixPortTest, ClientPortOfTheSessionPrinter) {
  // Listed under the second form of the port name.
  AddClientNetworkPrinter(u"\\\\Client\\HP LaserJet", u"IP_10.0.0.8");
  PrinterPort port(Open(kCitrixPrinter), nullptr);
  std::u16string address;
  ASSERT_TRUE(port.getPortAddress(address));
  EXPECT_EQ(address, u"10.0.0.8");
  EXPECT_EQ(port.getPortKind(), PrinterPort::kIPAddressPort);
  // The library was asked first, for the client machine of the name.
  const auto calls = SysObjCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(testsupport::Text(calls[0].server), u"CLIENT1");
}

// Both sources have an answer, and the library's is taken. For terminal-server ports the order is
// the reverse: there the client's spooler is tried first.
TEST_F(CitrixPortTest, LibraryAnswerWinsOverTheClientPort) {
  AddClientNetworkPrinter(kCitrixPort, u"IP_10.0.0.8");
  ScriptRemotePort(u"CLIENT1", u"HP LaserJet", u"IP_10.0.0.6", u"10.0.0.6", kTcpMonitor,
                   kTcpMonitor);
  PrinterPort port(Open(kCitrixPrinter), nullptr);
  std::u16string address;
  ASSERT_TRUE(port.getPortAddress(address));
  EXPECT_EQ(address, u"10.0.0.6");
}

TEST_F(CitrixPortTest, NoClientPrinterNoResolution) {
  // This printer belongs to another session and has another name, so it matches neither form of
  // the port name and must not lend its address.
  AddClientNetworkPrinter(u"Client:4:Other", u"IP_10.0.0.8");
  PrinterPort port(Open(kCitrixPrinter), nullptr);
  std::u16string address;
  ASSERT_TRUE(port.getPortAddress(address));
  EXPECT_EQ(port.getPortKind(), PrinterPort::kCitrixClientPort);
  EXPECT_EQ(address, kCitrixPort);
  EXPECT_FALSE(port.resolveCitrixPort());
}

TEST_F(CitrixPortTest, NotResolvedWhenNotAsked) {
  AddClientNetworkPrinter(kCitrixPort, u"IP_10.0.0.8");
  PrinterPort port(Open(kCitrixPrinter), nullptr);
  // Has to be set before the address is asked for, as that is when client ports are resolved. The
  // matching client printer above could be resolved, so the unchanged kind is due to this option.
  port.setResolveClientPorts(FALSE);
  std::u16string address;
  ASSERT_TRUE(port.getPortAddress(address));
  EXPECT_EQ(port.getPortKind(), PrinterPort::kCitrixClientPort);
  EXPECT_EQ(loader_testing::Stats(u"QVSysObj.dll").loads, 1u) << "only the scene's load";
}

}  // namespace
