// The plug-in's printer-environment code reads the spooler and the registry
// in fixed sequences; these tests play such sequences against the
// stand-ins, so that a stand-in that cannot serve one shows up here first.
#include <vector>

#include "platform/registry/registry_testing.h"
#include "platform/registry/winreg.h"
#include "tests/platform/spooler/spoolerfixture.h"

namespace {

const std::u16string kPrinter = u"QV Printer";
const std::u16string kGuid = u"{5F1C0B6E-2D2A-4C59-9C3B-6F0E8A1D7A11}";

// Gives each test one local printer that carries the restricted-user GUID in its printer data, on
// top of an empty test registry. BidiModelName needs that GUID to get beyond its first store.
// After a test no registry key may still be open.
class CallSequencesTest : public spoolertest::SpoolerTest {
 protected:
  void SetUp() override {
    SpoolerTest::SetUp();
    registry_testing::Reset();
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    p.port = u"IP_10.1.2.3";
    spooler_testing::AddPrinter(p);
    spooler_testing::SetPrinterData(kPrinter, u"QVPresetRoot", u"QVRestrictedUserGuid",
                                    typedvalue::Text(kGuid));
  }
  void TearDown() override {
    SpoolerTest::TearDown();
    EXPECT_EQ(registry_testing::OpenHandleCount(), 0u);
  }
};

// A printer-data value read as the plug-in reads one: the size first (it
// must answer ERROR_MORE_DATA), then a zero-filled block of that size.
bool ReadPrinterData(HANDLE h, const char16_t* key, const char16_t* value, std::vector<BYTE>* out) {
  // The size call has to answer ERROR_MORE_DATA with a size above zero; a missing or empty value
  // therefore counts as not found, and out is left as it was.
  DWORD needed = 0, type = 0;
  if (GetPrinterDataExW(h, key, value, &type, nullptr, 0, &needed) != ERROR_MORE_DATA ||
      needed == 0) {
    return false;
  }
  out->assign(needed, 0);
  return GetPrinterDataExW(h, key, value, &type, out->data(), needed, &needed) == ERROR_SUCCESS;
}

// A registry value read the same way: size and type, then the bytes.
bool ReadRegistryValue(HKEY root, const std::u16string& path, REGSAM access, const char16_t* value,
                       std::vector<BYTE>* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0, type = 0;
  // Here the size query succeeds with a null buffer, where the printer-data call answers
  // ERROR_MORE_DATA. An empty value again counts as not found, so that a caller moves on to its
  // next store.
  bool ok =
      RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size != 0;
  if (ok) {
    out->assign(size, 0);
    ok = RegQueryValueExW(key, value, nullptr, &type, out->data(), &size) == ERROR_SUCCESS;
  }
  // Reached whether or not the value could be read, so a failed query does not leave the key open.
  RegCloseKey(key);
  return ok;
}

// The bidi value cache's chain of stores: the printer-data cache key, the
// per-user key (full access), plain printer data, the default user's key.
std::u16string BidiModelName(HANDLE h) {
  std::vector<BYTE> bytes;
  const std::u16string userKey = u"Software\\Quorvel-Tandris\\";
  std::vector<BYTE> guid;
  const bool found =
      ReadPrinterData(h, u"PrinterDriverData\\BidiCache", u"MODEL_NAME", &bytes) ||
      (ReadPrinterData(h, u"QVPresetRoot", u"QVRestrictedUserGuid", &guid) &&
       (ReadRegistryValue(HKEY_CURRENT_USER,
                          userKey + reinterpret_cast<const WCHAR*>(guid.data()) + u"\\QVBIDIInfo",
                          KEY_ALL_ACCESS, u"MODEL_NAME", &bytes) ||
        ReadPrinterData(h, u"PrinterDriverData", u"MODEL_NAME", &bytes) ||
        ReadRegistryValue(
            HKEY_USERS,
            u".DEFAULT\\" + userKey + reinterpret_cast<const WCHAR*>(guid.data()) + u"\\QVBIDIInfo",
            KEY_READ, u"MODEL_NAME", &bytes)));
  if (!found) return u"<none>";
  // Two zero bytes make one UTF-16 terminator, so the cast below finds an end even if the value
  // was stored without one.
  bytes.push_back(0);
  bytes.push_back(0);
  return reinterpret_cast<const WCHAR*>(bytes.data());
}

TEST_F(CallSequencesTest, BidiCacheChainFallsThroughEachStore) {
  // The stores are filled from the last in the chain to the first, so each new value must hide the
  // one expected before it. The same printer handle stays open throughout and has to see values
  // written after it was opened.
  const std::u16string perUser = u"Software\\Quorvel-Tandris\\" + kGuid + u"\\QVBIDIInfo";
  registry_testing::SetValue(HKEY_USERS, u".DEFAULT\\" + perUser, u"MODEL_NAME",
                             typedvalue::Text(u"from default user"));
  HANDLE h = Open(kPrinter);
  EXPECT_EQ(BidiModelName(h), u"from default user");

  spooler_testing::SetPrinterData(kPrinter, u"PrinterDriverData", u"MODEL_NAME",
                                  typedvalue::Text(u"from printer data"));
  EXPECT_EQ(BidiModelName(h), u"from printer data");

  // The per-user key is opened with full access; refused, the chain goes on.
  registry_testing::SetValue(HKEY_CURRENT_USER, perUser, u"MODEL_NAME",
                             typedvalue::Text(u"from the user"));
  EXPECT_EQ(BidiModelName(h), u"from the user");
  // KEY_ALL_ACCESS includes KEY_SET_VALUE, so denying that one right makes the open fail although
  // the value is still there. The chain must then go on to the printer data instead of ending.
  registry_testing::DenyAccess(HKEY_CURRENT_USER, perUser, KEY_SET_VALUE);
  EXPECT_EQ(BidiModelName(h), u"from printer data");

  spooler_testing::SetPrinterData(kPrinter, u"PrinterDriverData\\BidiCache", u"MODEL_NAME",
                                  typedvalue::Text(u"from the cache"));
  EXPECT_EQ(BidiModelName(h), u"from the cache");
  ClosePrinter(h);
}

// The printer helper's port: PRINTER_INFO_5, or PRINTER_INFO_2 for a
// connection or when level 5 cannot be read.
std::u16string PrinterPort(HANDLE h) {
  // Asks for the size first and ignores that call's result, since it is expected to fail; a size
  // still at zero means the level cannot be read.
  auto read = [h](DWORD level, std::vector<BYTE>* block) {
    DWORD needed = 0;
    GetPrinterW(h, level, nullptr, 0, &needed);
    if (needed == 0) return false;
    block->assign(needed, 0);
    return GetPrinterW(h, level, block->data(), needed, &needed) != FALSE;
  };
  std::vector<BYTE> block;
  std::u16string port;
  bool connection = false;
  if (read(5, &block)) {
    const auto& i5 = *reinterpret_cast<const PRINTER_INFO_5W*>(block.data());
    // The port is copied into a string here because the strings of the structure lie in block,
    // which a level 2 read overwrites.
    port = i5.pPortName;
    connection = i5.pPrinterName[0] == u'\\';
  }
  // If level 2 cannot be read, the port from level 5 stays, even for a connection. The "2:" prefix
  // is there to let the test see which level answered.
  if ((connection || port.empty()) && read(2, &block)) {
    port =
        u"2:" + std::u16string(reinterpret_cast<const PRINTER_INFO_2W*>(block.data())->pPortName);
  }
  return port;
}

TEST_F(CallSequencesTest, PrinterPortTakesLevel2ForConnectionsAndUnreadableLevel5) {
  spooler_testing::PrinterDef connection;
  connection.name = u"\\\\srv\\QV Shared";
  connection.server = u"\\\\srv";
  connection.port = u"QVNet";
  spooler_testing::AddPrinter(connection);

  HANDLE local = Open(kPrinter);
  HANDLE remote = Open(connection.name);
  EXPECT_EQ(PrinterPort(local), u"IP_10.1.2.3");
  EXPECT_EQ(PrinterPort(remote), u"2:QVNet");
  // Only level 5 of the local printer is made to fail. The port stays empty after the first read,
  // so level 2 supplies the same port with its prefix.
  spooler_testing::InjectFailure(
      {spooler_testing::Call::kGetPrinter, ERROR_ACCESS_DENIED, kPrinter, 5});
  EXPECT_EQ(PrinterPort(local), u"2:IP_10.1.2.3");
  ClosePrinter(local);
  ClosePrinter(remote);
}

// The printer port's address from the port monitor's key, on the print
// server through its remote registry, or on this machine when that fails.
std::u16string MonitorHostName(const char16_t* server, const char16_t* monitorKey,
                               const char16_t* port) {
  HKEY root = HKEY_LOCAL_MACHINE;
  HKEY remote = nullptr;
  if (server != nullptr) {
    try {
      // The root changes only after a successful connect, so a refusal or an exception leaves the
      // local machine as the place to look. The handler nulls remote so that the cleanup loop does
      // not close it.
      if (RegConnectRegistryW(server, HKEY_LOCAL_MACHINE, &remote) == ERROR_SUCCESS) root = remote;
    } catch (...) {
      remote = nullptr;
    }
  }
  const REGSAM access = STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;
  std::u16string answer = u"<none>";
  HKEY monitors = nullptr, monitor = nullptr, ports = nullptr, portKey = nullptr;
  if (RegOpenKeyExW(root, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\", 0, access,
                    &monitors) == ERROR_SUCCESS &&
      RegOpenKeyExW(monitors, monitorKey, 0, access, &monitor) == ERROR_SUCCESS) {
    const bool hasPorts = RegOpenKeyExW(monitor, u"Ports", 0, access, &ports) == ERROR_SUCCESS;
    // A monitor without a Ports key is searched for the port directly. If Ports exists but lacks
    // the port, the monitor key itself is not tried.
    if (RegOpenKeyExW(hasPorts ? ports : monitor, port, 0, access, &portKey) == ERROR_SUCCESS) {
      WCHAR text[1024] = {};
      // One character less than the array holds: 2046 of 2048 bytes. As the array starts zeroed,
      // its last character stays a terminator whatever the value contains.
      DWORD size = sizeof(text) - sizeof(WCHAR);
      if (RegQueryValueExW(portKey, u"HostName", nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                           &size) == ERROR_SUCCESS) {
        answer = text;
      }
    }
  }
  // Keys are closed from the innermost outwards, with the remote root last. Those never opened are
  // still null and are skipped, and the predefined local root is not in the list.
  for (HKEY k : {portKey, ports, monitor, monitors, remote}) {
    if (k != nullptr) RegCloseKey(k);
  }
  return answer;
}

TEST_F(CallSequencesTest, MonitorKeyOnTheServerOrHere) {
  const std::u16string ports =
      u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  // The same path gets two values, one in the registry of srv and one in the local registry, so
  // the answer shows which machine was read.
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, ports + u"QVNet", u"HostName",
                             typedvalue::Text(u"printer.remote"), u"srv");
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, ports + u"QVNet", u"HostName",
                             typedvalue::Text(u"printer.local"));
  EXPECT_EQ(MonitorHostName(u"\\\\srv", u"Standard TCP/IP Port", u"QVNet"), u"printer.remote");
  // With no server the connect step is skipped. The lower-case names check that key lookup ignores
  // case.
  EXPECT_EQ(MonitorHostName(nullptr, u"standard tcp/ip port", u"qvnet"), u"printer.local");
  registry_testing::FailConnect(u"srv", ERROR_ACCESS_DENIED);
  EXPECT_EQ(MonitorHostName(u"\\\\srv", u"Standard TCP/IP Port", u"QVNet"), u"printer.local");
  // An exception from the connect must have the same effect as an error code: the lookup goes on
  // in the local registry.
  registry_testing::ThrowOnConnect(u"faulty");
  EXPECT_EQ(MonitorHostName(u"\\\\faulty", u"Standard TCP/IP Port", u"QVNet"), u"printer.local");
}

// Finding a monitor's key by its Driver value: subkeys in order, each opened
// for reading, name buffers of 512 characters.
std::u16string MonitorKeyByDriver(const std::u16string& driver) {
  HKEY monitors = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors", 0,
                    KEY_READ, &monitors) != ERROR_SUCCESS) {
    return u"<none>";
  }
  std::u16string found = u"<none>";
  for (DWORD i = 0;; ++i) {
    WCHAR name[512];
    // Set again on each pass, because the enumeration replaces the capacity with the length of the
    // name it returned.
    DWORD cch = 512;
    const LSTATUS status =
        RegEnumKeyExW(monitors, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    HKEY key = nullptr;
    if (RegOpenKeyExW(monitors, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    WCHAR value[260] = {};
    DWORD size = sizeof(value) - sizeof(WCHAR), type = 0;
    // The value counts only as a non-empty REG_SZ that equals the driver name, ignoring case. The
    // first match in enumeration order wins, and the key is closed before the result is acted on.
    const bool match = RegQueryValueExW(key, u"Driver", nullptr, &type,
                                        reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
                       type == REG_SZ && value[0] != 0 &&
                       wstr::CompareNoCaseAscii(value, driver.c_str()) == 0;
    RegCloseKey(key);
    if (match) {
      found = name;
      break;
    }
  }
  RegCloseKey(monitors);
  return found;
}

TEST_F(CallSequencesTest, MonitorKeyFoundThroughItsDriverValue) {
  const std::u16string monitors = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, monitors + u"Local Port", u"Driver",
                             typedvalue::Text(u"localspl.dll"));
  // Read as UTF-16 these bytes spell "tc", so the search for "tc" below would find this monitor if
  // the value's type were not checked.
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, monitors + u"QV TCP Monitor", u"Driver",
                             typedvalue::Binary({'t', 0, 'c', 0, 0, 0}));  // not a REG_SZ
  registry_testing::SetValue(HKEY_LOCAL_MACHINE, monitors + u"Standard TCP/IP Port", u"Driver",
                             typedvalue::Text(u"tcpmon.dll"));
  registry_testing::CreateKey(HKEY_LOCAL_MACHINE, monitors + u"Locked");
  registry_testing::DenyAccess(HKEY_LOCAL_MACHINE, monitors + u"Locked");
  EXPECT_EQ(MonitorKeyByDriver(u"TCPMON.DLL"), u"Standard TCP/IP Port");
  // With no match the search passes over every subkey, so it also meets the locked one and has to
  // step past it without failing.
  EXPECT_EQ(MonitorKeyByDriver(u"tc"), u"<none>");
}

}  // namespace
