/*
 * Turns a printer handle, a printer name or a port name into a port kind, a device address and a
 * port number. getPortAddress asks the registry first: getPortInfo finds the server,
 * getMonitorForPort the port's monitor, and the port's key under that monitor holds the address.
 * If that fails, guessPortAddress classifies the display name by its form and may follow a
 * redirected client port to the printer behind it, whose result copyFrom takes over. The members
 * carry results from step to step, so server and monitor must be known before the registry is
 * searched, and reset must clear them before another port is examined.
 */
#include "shared/printerport.h"

#include <exception>
#include <string_view>

#include "platform/base/winerror.h"
#include "platform/kernel/globalmem.h"
#include "platform/spooler/winspool.h"
#include "shared/clusterhelper.h"
#include "shared/memory/scopedblock.h"
#include "shared/printdriver.h"
#include "shared/printeraccess.h"
#include "shared/remoteportresolver.h"
#include "shared/storedtext.h"
#include "shared/trace/trace.h"
#include "shared/widetext.h"

namespace {

// A text field of the block's first record, empty when the record or the
// text does not lie inside the block.
template <typename Record>
std::u16string TextOf(const SpoolerInfoBlock& block, WCHAR* Record::*field) {
  const Record* record = block.Get<Record>();
  return record != nullptr ? widetext::FromPointer(block.Text(record->*field)) : std::u16string();
}


using widetext::Contains;
using widetext::StartsWith;

constexpr WCHAR kMonitorsPath[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
constexpr REGSAM kMonitorAccess = STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;
constexpr DWORD kMonitorNameUnits = 512;
constexpr DWORD kPortKeyTextBytes = 1024 * sizeof(WCHAR);
constexpr DWORD kExternalConfigTextBytes = 512 * sizeof(WCHAR);
constexpr WCHAR kClientNetworkPrinters[] = u"Client Network!\\\\Client";

// The decimal number that the text begins with; 0 without a digit, the
// largest DWORD when it does not fit.
DWORD LeadingNumber(std::u16string_view text) {
  DWORD value = 0;
  for (WCHAR c : text) {
    if (c < u'0' || c > u'9') break;
    const DWORD digit = static_cast<DWORD>(c - u'0');
    // Tested before multiplying, so the value cannot wrap. With 429496729 read so far, a digit 5
    // is within (4294967295 - 5) / 10 = 429496729 and gives 4294967295; a digit 6 lowers the limit
    // to 429496728 and the largest DWORD is returned.
    if (value > (0xFFFFFFFFu - digit) / 10) return 0xFFFFFFFFu;
    value = value * 10 + digit;
  }
  return value;
}

// A port or monitor key name is one registry key name: a backslash in it
// would open some other key.
bool IsSingleKeyName(const std::u16string& name) {
  return !name.empty() && name.find(u'\\') == std::u16string::npos;
}

// The key answered belongs to the caller. Null stands for a refused name as well as for a key that
// does not open; the status is not passed on.
HKEY OpenSubkey(HKEY parent, const std::u16string& name, REGSAM access) {
  HKEY key = nullptr;
  if (!IsSingleKeyName(name) ||
      RegOpenKeyExW(parent, name.c_str(), 0, access, &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

// The registry root of a server's HKEY_LOCAL_MACHINE; this machine's when
// there is no server or the connection fails in any way.
HKEY ConnectRoot(const std::u16string& server) {
  // This is a predefined handle, not an opened one, which is why the result must be closed through
  // CloseKey.
  if (server.empty()) return HKEY_LOCAL_MACHINE;
  HKEY remote = nullptr;
  try {
    if (RegConnectRegistryW(server.c_str(), HKEY_LOCAL_MACHINE, &remote) == ERROR_SUCCESS &&
        remote != nullptr) {
      return remote;
    }
  } catch (...) {
    // A remote call that faults leaves the local registry in use.
  }
  return HKEY_LOCAL_MACHINE;
}

// A text of the printer's plain printer data, of any size; empty when it
// does not read.
std::u16string ReadPlainText(HANDLE printer, const WCHAR* value) {
  std::u16string text;
  if (printer == nullptr ||
      ReadPrinterDataText(printer, nullptr, value, kStoredTextAnySize, text) != ERROR_SUCCESS) {
    text.clear();
  }
  return text;
}

// Takes the results of ConnectRoot and OpenSubkey as they come: null and the predefined local root
// are passed over, so callers need no tests of their own.
void CloseKey(HKEY key) {
  if (key != nullptr && key != HKEY_LOCAL_MACHINE) RegCloseKey(key);
}

}  // namespace

// With a name, the name decides; without one, the printer is asked for its port. A name that
// begins with a backslash also replaces the given handle with one opened for that printer, or with
// null when it does not open.
PrinterPort::PrinterPort(HANDLE printer, const WCHAR* portOrPrinterName) : m_printer(printer) {
  if (!setPortName(portOrPrinterName)) getPortDisplayNameFromPrinter(nullptr);
}

PrinterPort::PrinterPort(const WCHAR* portOrPrinterName) { setPortName(portOrPrinterName); }

PrinterPort::~PrinterPort() { closeOwnedPrinter(); }

// Closes only a handle that openPrinter obtained. A handle given by the caller stays in m_printer
// and stays open. Clearing the flag makes a second call harmless, as when reset is followed by the
// destructor.
void PrinterPort::closeOwnedPrinter() {
  if (m_ownsPrinter && m_printer != nullptr) {
    ClosePrinter(m_printer);
    m_printer = nullptr;
  }
  m_ownsPrinter = FALSE;
}

// Drops everything derived from the old name. Above all m_registryResult must go, or getPortInfo
// would answer at once for the old port. A handle given by the caller and the two switches are
// kept. With a null or empty name the object ends up without a name and the answer is FALSE.
BOOL PrinterPort::reset(const WCHAR* portOrPrinterName) {
  if (!m_displayName.empty()) {
    closeOwnedPrinter();
    m_displayName.clear();
    m_deviceAddress.clear();
    m_monitor.clear();
    m_monitorKeyName.clear();
    m_serverName.clear();
    m_portKind = kUndeterminedPort;
    m_portNumber = 0;
    m_registryResult = FALSE;
  }
  // The community belongs to the port it was read for.
  m_snmpCommunity.clear();
  return setPortName(portOrPrinterName);
}

// Decides the last rule of guessPortAddress. When off, a name that matches no other rule is not
// found instead of being taken for a host.
void PrinterPort::setGuessHostAndPort(BOOL on) { m_guessHostAndPort = on; }

// Read by getPortAddress only; direct callers of guessPortAddress pass their own choice.
void PrinterPort::setResolveClientPorts(BOOL on) { m_resolveClientPorts = on; }

// TRUE means only that a name was given. If a printer named here does not open or has no port
// name, the printer's name itself remains as the display name.
BOOL PrinterPort::setPortName(const WCHAR* portOrPrinterName) {
  if (portOrPrinterName == nullptr || portOrPrinterName[0] == 0) return FALSE;
  m_displayName = portOrPrinterName;
  // A name that begins with a backslash names a printer: its port counts.
  if (m_displayName[0] == u'\\') getPortDisplayNameFromPrinter(portOrPrinterName);
  return TRUE;
}

void PrinterPort::openPrinter(const WCHAR* printerName) {
  // No name keeps the current handle. getPortDisplayNameFromPrinter(nullptr) relies on this to
  // question the printer given to the constructor.
  if (printerName == nullptr || printerName[0] == 0) return;
  // The old handle goes before the new one is tried, so a failed open leaves no printer at all and
  // later reads answer FALSE instead of describing the previous printer.
  closeOwnedPrinter();
  m_printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  HANDLE printer = nullptr;
  if (OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, &defaults)) {
    m_printer = printer;
    m_ownsPrinter = TRUE;
  }
}

BOOL PrinterPort::readPrinterInfo(DWORD level, SpoolerInfoBlock& block) {
  if (m_printer == nullptr) return FALSE;
  // The lambda fits GetPrinterW to the reader's signature. The last argument, a record count, is
  // ignored because GetPrinterW returns a single record.
  return block.Read([&](BYTE* buffer, DWORD size, DWORD* needed, DWORD*) {
    return GetPrinterW(m_printer, level, buffer, size, needed);
  });
}

// Release detaches the block from the local owner, so the caller has to free it from the global
// heap. Null when the level does not read.
BYTE* PrinterPort::getPrinterInfo(DWORD level) {
  SpoolerInfoBlock block(SpoolerBlockHeap::kGlobal);
  return readPrinterInfo(level, block) ? block.Release() : nullptr;
}

BOOL PrinterPort::getPortDisplayNameFromPrinter(const WCHAR* printerName) {
  CTraceScope scope(__FILE__, __LINE__, "PrinterPort::getPortDisplayNameFromPrinter(%S)",
                    printerName);
  openPrinter(printerName);
  BOOL found = FALSE;
  std::u16string port;
  {
    SpoolerInfoBlock info5(SpoolerBlockHeap::kGlobal);
    // The text is copied into port before the block is freed at the end of this scope.
    if (readPrinterInfo(5, info5)) port = TextOf(info5, &PRINTER_INFO_5W::pPortName);
  }
  if (!port.empty()) {
    m_displayName = port;
    found = TRUE;
    if (port[0] == u'\\') {
      // A connection to a shared printer: that printer's own port counts.
      openPrinter(port.c_str());
      SpoolerInfoBlock info2(SpoolerBlockHeap::kGlobal);
      const std::u16string sharedPort =
          readPrinterInfo(2, info2) ? TextOf(info2, &PRINTER_INFO_2W::pPortName) : u"";
      // Without a port from the share, the "\\server\printer" name stays, guessPortAddress
      // classifies it as a network share, and the answer is still TRUE.
      if (!sharedPort.empty()) m_displayName = sharedPort;
    }
  }
  return found;
}

// Takes over what was learnt about a port but not the printer handle or its ownership, so that two
// objects do not close one handle. The switches and the SNMP community also stay as they are.
// m_registryResult comes along, so a registry answer of the other object counts as one of this
// object.
void PrinterPort::copyFrom(const PrinterPort& other) {
  if (&other == this) return;
  m_displayName = other.m_displayName;
  m_deviceAddress = other.m_deviceAddress;
  m_monitor = other.m_monitor;
  m_monitorKeyName = other.m_monitorKeyName;
  m_serverName = other.m_serverName;
  m_portKind = other.m_portKind;
  m_portNumber = other.m_portNumber;
  m_registryResult = other.m_registryResult;
}

// Rules tried in order on the display name; the first that matches decides.
// Prefixes are compared with case.
//   "\\..."  3 share, the name       | "HST_x"  0, x, 9100
//   "USBn"   5, the name, n          | "IP_x"   1, x, 9100
//   "DOT4_n" 4, the name, n          | "IPX_x"  2, x
//   "LPTn"   6, the name, n          | "x:raw"  1 numeric x, else 0; x, 9100
//   "FILE:"  10                      | "WSD-"   11, the name
//   "COM"    9                       | "TSn"    8, the name, n (then resolved)
//   Citrix client port 7, the name (then resolved)
//   else, with guess-host-and-port on: host[:port] (9100 without a port)
BOOL PrinterPort::guessPortAddress(BOOL resolveClientPorts) {
  CTraceScope scope(__FILE__, __LINE__, "PrinterPort::guessPortAddress(%d)", resolveClientPorts);
  if (m_displayName.empty()) return FALSE;
  const std::u16string name = m_displayName;
  // For names that are their own address: "USB001" gives the address "USB001" and the number 1.
  // Without digits after the prefix the number is 0.
  auto setKind = [this, &name](int kind, std::u16string_view prefix) {
    m_portKind = kind;
    m_deviceAddress = name;
    m_portNumber = LeadingNumber(std::u16string_view(name).substr(prefix.size()));
  };
  auto setNetwork = [this, &name](int kind, std::u16string_view prefix, bool rawNumber) {
    m_portKind = kind;
    m_deviceAddress = name.substr(prefix.size());
    if (rawNumber) m_portNumber = kRawPortNumber;
  };
  BOOL found = TRUE;
  size_t raw = std::u16string::npos;
  if (StartsWith(name, u"\\\\")) {
    m_portKind = kNetworkSharePort;
    m_deviceAddress = name;
  } else if (StartsWith(name, u"USB")) {
    setKind(kUSBPort, u"USB");
  } else if (StartsWith(name, u"DOT4_")) {
    setKind(kDot4Port, u"DOT4_");
  } else if (StartsWith(name, u"LPT")) {
    setKind(kParallelPort, u"LPT");
  } else if (StartsWith(name, u"FILE:")) {
    // File and serial ports set the kind alone. The port still counts as found, with
    // m_deviceAddress left as it was.
    m_portKind = kFilePort;
  } else if (StartsWith(name, u"COM")) {
    m_portKind = kSerialPort;
  } else if (StartsWith(name, u"HST_")) {
    setNetwork(kHostNamePort, u"HST_", true);
  } else if (StartsWith(name, u"IP_")) {
    setNetwork(kIPAddressPort, u"IP_", true);
  } else if (StartsWith(name, u"IPX_")) {
    setNetwork(kIPXPort, u"IPX_", false);
  } else if ((raw = name.find(u":raw")) != std::u16string::npos) {
    m_deviceAddress = name.substr(0, raw);
    m_portKind = isNumericHost(m_deviceAddress) ? kIPAddressPort : kHostNamePort;
    m_portNumber = kRawPortNumber;
  } else if (StartsWith(name, u"WSD-")) {
    m_portKind = kWSDPort;
    m_deviceAddress = name;
  } else if (isTerminalServerPort()) {
    // The kind must be set before resolving, because resolveTerminalServerPort refuses any other
    // kind. Its result is not used: a port that cannot be followed still counts as found under its
    // own name.
    setKind(kTerminalServerPort, u"TS");
    if (resolveClientPorts) resolveTerminalServerPort();
  } else if (isCitrixClientPort()) {
    m_portKind = kCitrixClientPort;
    m_deviceAddress = name;
    if (resolveClientPorts) resolveCitrixPort();
  } else if (m_guessHostAndPort) {
    found = splitHostAndPort(name, m_deviceAddress, m_portNumber, m_portKind);
  } else {
    found = FALSE;
  }
  TraceLogF("guessed portAddress(%S) from displayName(%S) gotAddr(%d)", m_deviceAddress.c_str(),
            m_displayName.c_str(), found);
  return found;
}

// "TS" with nothing but digits after it: "TS001" passes, and so does "TS" alone, while "TS-1" and
// "TSLAB" do not.
BOOL PrinterPort::isTerminalServerPort() {
  if (!StartsWith(m_displayName, u"TS")) return FALSE;
  if (m_displayName.find_first_of(u".:- ") != std::u16string::npos) return FALSE;
  for (size_t i = 2; i < m_displayName.size(); ++i) {
    if (m_displayName[i] < u'0' || m_displayName[i] > u'9') return FALSE;
  }
  return TRUE;
}

BOOL PrinterPort::isCitrixClientPort() {
  if (m_displayName.empty()) return FALSE;
  constexpr std::u16string_view kClientColon = u"client:";
  // "client:<session>:<printer>" with a session number above 0.
  if (m_displayName.size() > kClientColon.size() &&
      widetext::EqualNoCase(std::u16string_view(m_displayName).substr(0, kClientColon.size()),
                            kClientColon)) {
    // The search starts behind "client:", so this is the colon after the session. In
    // "client:3:Printer" it stands at 8, and the one character from position 7 is the session "3".
    // In "client::Printer" it stands at 7, the session is empty, and the name goes on to the
    // second form.
    const size_t second = m_displayName.find(u':', kClientColon.size());
    if (second != std::u16string::npos && second > kClientColon.size()) {
      const std::u16string_view session =
          std::u16string_view(m_displayName)
              .substr(kClientColon.size(), second - kClientColon.size());
      if (LeadingNumber(session) > 0) return TRUE;
    }
  }
  // "CLIENT...#\..." or "CLIENT...#/..." in any case.
  const std::u16string upper = widetext::UpperAscii(m_displayName);
  return StartsWith(upper, u"CLIENT") && (Contains(upper, u"#\\") || Contains(upper, u"#/"));
}

BOOL PrinterPort::splitHostAndPort(const std::u16string& text, std::u16string& address,
                                   DWORD& portNumber, int& kind) {
  if (text.empty()) return FALSE;
  const size_t colon = text.find(u':');
  if (colon != std::u16string::npos) {
    address = text.substr(0, colon);
    portNumber = LeadingNumber(std::u16string_view(text).substr(colon + 1));
  } else {
    address = text;
    portNumber = kRawPortNumber;
  }
  kind = isNumericHost(address) ? kIPAddressPort : kHostNamePort;
  return TRUE;
}

BOOL PrinterPort::isNumericHost(const std::u16string& text) {
  for (WCHAR c : text)
    if (c != u'.' && c > u'9') return FALSE;
  return TRUE;
}

BOOL PrinterPort::getPortAddress(std::u16string& address) {
  CTraceScope scope(__FILE__, __LINE__, "PrinterPort::getPortAddress() displayName(%S)",
                    m_displayName.c_str());
  // A registry answer without an address is not enough, so the name is examined as well. The
  // caller's address is written only when one of the two ways succeeds.
  BOOL found = getPortInfo() && !m_deviceAddress.empty();
  if (!found) found = guessPortAddress(m_resolveClientPorts);
  if (found) address = m_deviceAddress;
  TraceLogF("displayName(%S);portAddress(%S)gotAddr(%d)", m_displayName.c_str(),
            m_deviceAddress.c_str(), found);
  return found;
}

// Needs a registry answer: when getPortInfo fails, the name is not examined and the answer is
// FALSE. The default 9100 lies just below the range.
BOOL PrinterPort::isSecondaryRawPort() {
  return getPortInfo() && m_portNumber >= 9101 && m_portNumber <= 9108;
}

BOOL PrinterPort::getPortInfo() {
  CTraceScope scope("PrinterPort::getPortInfo()", __FILE__, __LINE__);
  // Only success is remembered. After a failure each call goes through the spooler and the
  // registry again.
  if (m_registryResult || m_displayName.empty()) return m_registryResult;
  {
    SpoolerInfoBlock info(SpoolerBlockHeap::kGlobal);
    const WCHAR* server = nullptr;
    // Level 2 is asked only when level 4 does not read. A record without a server leaves
    // m_serverName as it was, and an empty name means this machine.
    if (readPrinterInfo(4, info)) {
      if (const auto* record = info.Get<PRINTER_INFO_4W>()) server = info.Text(record->pServerName);
    } else if (readPrinterInfo(2, info)) {
      if (const auto* record = info.Get<PRINTER_INFO_2W>()) server = info.Text(record->pServerName);
    }
    // The pointer leads into the info block, so the name has to be copied before the block ends
    // with this scope.
    if (server != nullptr) m_serverName = server;
  }
  // The server name must be settled by now: getMonitorForPort lists that server's ports, and the
  // registry search connects to the same server.
  if (getMonitorForPort()) m_registryResult = lookupPortAddressInRegistry();
  return m_registryResult;
}

BOOL PrinterPort::getMonitorForPort() {
  SpoolerInfoBlock ports(SpoolerBlockHeap::kGlobal);
  // Level 2 is needed because its records hold the monitor and the description besides the port
  // name.
  if (!EnumPortsBlock(m_serverName.empty() ? nullptr : m_serverName.c_str(), 2, ports)) {
    return FALSE;
  }
  const auto* entries = ports.Get<PORT_INFO_2W>();
  const DWORD count = ports.FittingCount<PORT_INFO_2W>();
  for (DWORD i = 0; i < count; ++i) {
    const PORT_INFO_2W& entry = entries[i];
    const WCHAR* name = ports.Text(entry.pPortName);
    if (name == nullptr || !widetext::EqualNoCase(name, m_displayName)) continue;
    if (const WCHAR* monitor = ports.Text(entry.pMonitorName)) m_monitor = monitor;
    // The port description serves as a first guess at the monitor's key name;
    // findMonitorKeyByDriver replaces it when no such key opens. For client ports this text
    // carries the client's machine name, which the resolve methods cut out.
    if (const WCHAR* description = ports.Text(entry.pDescription)) m_monitorKeyName = description;
    return TRUE;
  }
  return FALSE;
}

BOOL PrinterPort::lookupPortAddressInRegistry() {
  CTraceScope scope("PrinterPort::lookupPortAddressInRegistry()", __FILE__, __LINE__);
  HKEY portKey = nullptr;
  if (!getRegKeyPathForPort(&portKey)) return FALSE;
  BOOL found = FALSE;
  // Tested only after the port key is open, because opening it may have replaced the description
  // in m_monitorKeyName with the real name of the monitor key.
  if (Contains(m_monitorKeyName, u"TCP/IP")) {
    found = getTCPIPDeviceAddressFromPortKey(portKey);
  } else if (Contains(m_monitorKeyName, u"IPX/SPX")) {
    found = getIPXDeviceAddressFromPortKey(portKey);
  }
  RegCloseKey(portKey);
  return found;
}

// Sets the number but reports no address, so getPortAddress goes on to the name. The "IPX_" rule
// there leaves the port number alone, and the value set here survives.
BOOL PrinterPort::getIPXDeviceAddressFromPortKey(HKEY /*portKey*/) {
  m_portNumber = kIPXPortNumber;
  return FALSE;
}

// Opens the registry key of the port named by m_displayName; on TRUE the caller closes it. It
// works from m_monitorKeyName or m_monitor, so one of them must have been filled before.
BOOL PrinterPort::getRegKeyPathForPort(HKEY* portKey) {
  CTraceScope scope("PrinterPort::getRegKeyPathForPort()", __FILE__, __LINE__);
  if (portKey == nullptr) return FALSE;
  *portKey = nullptr;
  std::u16string monitorsPath = kMonitorsPath;
  std::u16string driverPath;
  if (ClusterHelper::IsClusterEnvironment()) {
    PrintDriver driver(m_printer);
    driver.getDriverPath(driverPath);
  }
  if (driverPath.empty()) {
    // Also reached in a cluster when the driver gives no path. The directory is that of the port's
    // server, so the test for a cluster resource below is made even if this machine is in no
    // cluster.
    ClusterHelper::GetPrinterDriverDirectoryPath(
        driverPath, m_serverName.empty() ? nullptr : m_serverName.c_str());
  }
  std::u16string resource;
  if (ClusterHelper::GetClusterResourceFromPath(driverPath, resource)) {
    // A clustered spooler keeps its monitors under its own resource, so a resource "R1" gives
    // "Cluster\Resources\R1\Parameters\Monitors" instead of the usual path.
    monitorsPath = u"Cluster\\Resources\\" + resource + u"\\Parameters\\Monitors";
  }
  monitorsPath += u'\\';

  const HKEY root = ConnectRoot(m_serverName);
  HKEY monitorKey = nullptr;
  if (openMonitorKey(root, kMonitorAccess, monitorsPath, &monitorKey) == ERROR_SUCCESS) {
    // Some monitors keep their ports under a "Ports" key, others directly under their own key; the
    // missing "Ports" key selects the second layout.
    const HKEY portsKey = OpenSubkey(monitorKey, u"Ports", kMonitorAccess);
    *portKey =
        OpenSubkey(portsKey != nullptr ? portsKey : monitorKey, m_displayName, kMonitorAccess);
    // The port key stays valid after its parents are closed, since each registry handle stands by
    // itself. portsKey may be null here and root may be the predefined one, which CloseKey allows
    // for.
    CloseKey(portsKey);
    CloseKey(monitorKey);
  }
  CloseKey(root);
  return *portKey != nullptr;
}

LSTATUS PrinterPort::openMonitorKey(HKEY root, REGSAM access, const std::u16string& monitorsPath,
                                    HKEY* monitorKey) {
  *monitorKey = nullptr;
  HKEY monitors = nullptr;
  LSTATUS status = RegOpenKeyExW(root, monitorsPath.c_str(), 0, access, &monitors);
  if (status != ERROR_SUCCESS) return status;
  *monitorKey = OpenSubkey(monitors, m_monitorKeyName, access);
  // The key name is tried first because it takes a single open; searching all monitors by driver
  // is the fallback and also corrects m_monitorKeyName.
  if (*monitorKey == nullptr && !findMonitorKeyByDriver(monitors, monitorKey)) {
    status = static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  }
  RegCloseKey(monitors);
  return *monitorKey != nullptr ? ERROR_SUCCESS : status;
}

// Looks for the monitor whose "Driver" text equals m_monitor, without regard to case. On TRUE the
// open key passes to the caller and m_monitorKeyName holds its name. Without a monitor name there
// is nothing to compare.
BOOL PrinterPort::findMonitorKeyByDriver(HKEY monitorsKey, HKEY* monitorKey) {
  if (m_monitor.empty()) return FALSE;
  for (DWORD index = 0;; ++index) {
    WCHAR name[kMonitorNameUnits] = {};
    // RegEnumKeyExW overwrites the size with the length of the name, so it is set anew in each
    // round.
    DWORD units = kMonitorNameUnits;
    const LSTATUS status =
        RegEnumKeyExW(monitorsKey, index, name, &units, nullptr, nullptr, nullptr, nullptr);
    if (status == static_cast<LSTATUS>(ERROR_MORE_DATA)) continue;  // too long a name: skipped
    if (status != ERROR_SUCCESS) return FALSE;  // the end, or an enumeration that cannot go on
    const std::u16string keyName(name, wstr::Length(name, kMonitorNameUnits));
    const HKEY candidate = OpenSubkey(monitorsKey, keyName, KEY_READ);
    if (candidate == nullptr) continue;
    std::u16string driver;
    if (ReadRegistryText(candidate, u"Driver", kStoredTextAnySize, driver) == ERROR_SUCCESS &&
        !driver.empty() && widetext::EqualNoCase(driver, m_monitor)) {
      *monitorKey = candidate;
      m_monitorKeyName = keyName;
      return TRUE;
    }
    // Only the matching key leaves this method open; the others are closed before the next round.
    RegCloseKey(candidate);
  }
}

BOOL PrinterPort::getTCPIPDeviceAddressFromPortKey(HKEY portKey) {
  CTraceScope scope("PrinterPort::getTCPIPDeviceAddressFromPortKey()", __FILE__, __LINE__);
  std::u16string address;
  BOOL found = FALSE;
  if (ReadRegistryText(portKey, u"HostName", kPortKeyTextBytes, address) == ERROR_SUCCESS &&
      !address.empty()) {
    m_deviceAddress = address;
    m_portKind = GetIPAddressFamily(address.c_str()) != 0 ? kIPAddressPort : kHostNamePort;
    found = TRUE;
  } else if (ReadRegistryText(portKey, u"IPAddress", kPortKeyTextBytes, address) == ERROR_SUCCESS &&
             !address.empty()) {
    m_deviceAddress = address;
    m_portKind = kIPAddressPort;
    found = TRUE;
  }
  if (found) {
    // A shorter value is zero-extended; a longer one does not read.
    DWORD number = 0;
    // A missing number does not undo the address that was found; m_portNumber then keeps its
    // earlier value.
    if (ReadDwordValue(RegistryValue(portKey, u"PortNumber"), &number) == ERROR_SUCCESS) {
      m_portNumber = number;
    }
  }
  return found;
}

BOOL PrinterPort::isExternalPortConfig(std::u16string& address, const WCHAR* printerName) {
  HANDLE printer = nullptr;
  // A null name is refused here. Passed on as a null handle, it would make the other overload
  // question m_printer instead.
  if (printerName == nullptr || !OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) {
    return FALSE;
  }
  const BOOL found = isExternalPortConfig(address, printer);
  ClosePrinter(printer);
  return found;
}

BOOL PrinterPort::isExternalPortConfig(std::u16string& address, HANDLE printer) {
  CTraceScope scope("PrinterPort::isExternalPortConfig()", __FILE__, __LINE__);
  if (printer == nullptr) printer = m_printer;
  BOOL found = FALSE;
  if (printer != nullptr) {
    // The first value that reads and is not empty decides, and later ones are not looked at.
    for (const WCHAR* value :
         {u"CalvAutoCreatedClientPort", u"DeviceConfigAddress", u"NovellSNMPAddressAndPort"}) {
      std::u16string text;
      if (ReadPrinterDataText(printer, nullptr, value, kExternalConfigTextBytes, text) ==
              ERROR_SUCCESS &&
          !text.empty()) {
        found = splitHostAndPort(text, address, m_portNumber, m_portKind);
        break;
      }
    }
  }
  TraceLogF("portAddress(%S); isExtConfig(%d)", address.c_str(), found);
  return found;
}

const std::u16string& PrinterPort::querySNMPCommunity() { return getSNMPCommunity(); }

const std::u16string& PrinterPort::getSNMPCommunity() {
  HKEY portKey = nullptr;
  // A community once read is kept until reset; an empty one is looked up again on each call. The
  // lookup needs the monitor found by getPortInfo, without which no port key opens.
  if (m_snmpCommunity.empty() && getRegKeyPathForPort(&portKey)) {
    std::u16string community;
    if (ReadRegistryText(portKey, u"SNMP Community", kStoredTextAnySize, community) ==
        ERROR_SUCCESS) {
      m_snmpCommunity = community;
    }
    RegCloseKey(portKey);
  }
  return m_snmpCommunity;
}

BOOL PrinterPort::getClientMachineName(std::u16string& name) {
  if (m_portKind != kTerminalServerPort) return FALSE;
  // Both spacings are searched because neither contains the other. "CLIENT1: PRN2" has its colon
  // at 7, so the first 7 characters give "\\CLIENT1".
  size_t at = m_monitorKeyName.find(u":  PRN");
  if (at == std::u16string::npos) at = m_monitorKeyName.find(u": PRN");
  if (at == std::u16string::npos) return FALSE;
  name = u"\\\\" + m_monitorKeyName.substr(0, at);
  return TRUE;
}

BOOL PrinterPort::resolveTerminalServerPort() {
  CTraceScope scope("PrinterPort::resolveTerminalServerPort()", __FILE__, __LINE__);
  if (m_portKind != kTerminalServerPort) return FALSE;
  // The monitor is looked up only if no earlier step did so. Its description begins with the
  // client's name up to the first colon.
  if (m_monitorKeyName.empty() && !getMonitorForPort()) return FALSE;
  const size_t colon = m_monitorKeyName.find(u':');
  if (colon == std::u16string::npos) return FALSE;
  const std::u16string clientMachine = u"\\\\" + m_monitorKeyName.substr(0, colon);
  std::u16string printerName;
  {
    SpoolerInfoBlock info1(SpoolerBlockHeap::kGlobal);
    if (readPrinterInfo(1, info1)) printerName = TextOf(info1, &PRINTER_INFO_1W::pName);
  }
  return resolveRemotePort(clientMachine, printerName);
}

BOOL PrinterPort::resolveCitrixPort() {
  CTraceScope scope("PrinterPort::resolveCitrixPort()", __FILE__, __LINE__);
  if (m_portKind != kCitrixClientPort) return FALSE;
  if (m_monitorKeyName.empty() && !getMonitorForPort()) return FALSE;
  std::u16string printerName;
  std::u16string portName;
  {
    SpoolerInfoBlock info5(SpoolerBlockHeap::kGlobal);
    if (readPrinterInfo(5, info5)) {
      printerName = TextOf(info5, &PRINTER_INFO_5W::pPrinterName);
      portName = TextOf(info5, &PRINTER_INFO_5W::pPortName);
    }
  }
  // The client machine is the last word inside the name's last brackets:
  // "Printer (from CLIENT1)" -> "\\CLIENT1".
  std::u16string clientMachine;
  // In "Printer (from CLIENT1)" the bracket stands at 21 and the blank before the last word at 13,
  // so 21 - 13 - 1 = 7 characters are taken from 14. A bracket at position 0 is left out because
  // close - 1 would wrap.
  const size_t close = printerName.rfind(u')');
  if (close != std::u16string::npos && close > 0) {
    const size_t blank = printerName.rfind(u' ', close - 1);
    if (blank != std::u16string::npos) {
      clientMachine = u"\\\\" + printerName.substr(blank + 1, close - blank - 1);
    }
  }
  // "client:3:Printer" is also listed as "\\client\Printer".
  std::u16string secondForm;
  // The first colon ends the client part and the last one begins the printer part, so the session
  // number between them drops out.
  const size_t firstColon = portName.find(u':');
  if (firstColon != std::u16string::npos) {
    secondForm = u"\\\\" + portName.substr(0, firstColon) + u"\\" +
                 portName.substr(portName.rfind(u':') + 1);
  }
  std::u16string clientPort;
  {
    SpoolerInfoBlock printers(SpoolerBlockHeap::kGlobal);
    EnumPrintersBlock(kClientNetworkPrinters, 2, printers);
    const auto* entries = printers.Get<PRINTER_INFO_2W>();
    const DWORD count = printers.FittingCount<PRINTER_INFO_2W>();
    for (DWORD i = 0; i < count; ++i) {
      const WCHAR* name = printers.Text(entries[i].pPrinterName);
      if (name == nullptr) continue;
      const std::u16string_view listed(name);
      if (widetext::EqualNoCase(listed, portName) ||
          (!secondForm.empty() && widetext::EqualNoCase(listed, secondForm))) {
        // The text is copied because the list block ends with this scope, while clientPort is used
        // after it.
        clientPort = widetext::FromPointer(printers.Text(entries[i].pPortName));
        break;
      }
    }
  }
  if (clientPort.empty()) return FALSE;
  if (resolveRemotePort(clientMachine, printerName)) return TRUE;
  // The last resort is to classify the client's port by its name. FALSE keeps this from resolving
  // yet another client port, and the result is copied only if the name was recognised.
  PrinterPort client(clientPort.c_str());
  if (!client.guessPortAddress(FALSE)) return FALSE;
  copyFrom(client);
  return TRUE;
}

// Follows a redirected printer to its origin in two ways: first by opening the printer on its
// server and asking for its port, then through CRemotePortResolver with the printer's driver
// folder. This object takes over the port only from a way that gave an address.
BOOL PrinterPort::resolveRemotePort(const std::u16string& serverText,
                                    const std::u16string& printerName) {
  // A copy, because getServerAndPrinterName may put the print server in place of the client
  // machine. The resolver further down still needs the original text.
  std::u16string server = serverText;
  std::u16string remotePrinter;
  if (getServerAndPrinterName(printerName, server, remotePrinter)) {
    const std::u16string remoteName = server + u"\\" + remotePrinter;
    PrinterPort remote(remoteName.c_str());
    // Both switches go off so that an odd port name is not taken for a host, and a client port on
    // the other side is not followed in turn.
    remote.setGuessHostAndPort(FALSE);
    remote.setResolveClientPorts(FALSE);
    std::u16string address;
    // If the remote printer does not open, its own name stays as display name and is classified as
    // a share whose address equals remoteName. That says nothing new, so the second way is tried.
    if (remote.getPortAddress(address) && address != remoteName) {
      copyFrom(remote);
      return TRUE;
    }
  }
  std::u16string folder;
  PrintDriver driver(printerName.c_str());
  if (!driver.getPrintDriverDir(folder)) return FALSE;
  // remotePrinter is usable even if getServerAndPrinterName answered FALSE for want of a server,
  // since it fills the printer name in either case.
  CRemotePortResolver resolver(serverText, remotePrinter, folder);
  if (resolver.GetPortName().empty() || resolver.GetDeviceAddress().empty() ||
      resolver.GetPortMonitor().empty()) {
    return FALSE;
  }
  m_displayName = resolver.GetPortName();
  m_deviceAddress = resolver.GetDeviceAddress();
  m_monitor = resolver.GetPortMonitor();
  m_monitorKeyName = resolver.GetPortDescription();
  // Kind and number come from the new display name. FALSE matters here: the two resolve methods
  // lead to this call, and TRUE could enter them again.
  return guessPortAddress(FALSE);
}

BOOL PrinterPort::getServerAndPrinterName(const std::u16string& printerName, std::u16string& server,
                                          std::u16string& printer) {
  // "Printer (from CLIENT1)" -> "Printer": cut before the character that
  // precedes the last "(".  A name that begins with its last "(" stays whole.
  std::u16string cutName = printerName;
  const size_t bracket = printerName.rfind(u'(');
  if (bracket != std::u16string::npos && bracket > 0) cutName = printerName.substr(0, bracket - 1);
  const std::u16string printServer = readPrintServerName();
  // A stored "PrintServerName" wins over the server passed in: "SRV1" becomes "\\SRV1". Without
  // one the caller's client machine stays.
  if (!printServer.empty()) server = u"\\\\" + printServer;
  // The stored name of the printer is preferred; the shortened local name stands in when it is
  // missing or there is no printer handle.
  printer = readPrinterName();
  if (printer.empty()) printer = cutName;
  return !printer.empty() && !server.empty();
}

std::u16string PrinterPort::readPrintServerName() {
  return ReadPlainText(m_printer, u"PrintServerName");
}

std::u16string PrinterPort::readPrinterName() { return ReadPlainText(m_printer, u"PrinterName"); }
