// The port of a printer as a port kind and, where it can be learnt, the
// device's network address and port number.
//
// Built from a printer handle (or a port or printer name), the object
// classifies the port by its name (guessPortAddress); it also reads the
// address of a standard TCP/IP port from the port monitor's registry key
// (on this machine, on the print server through the remote registry, or
// under a server cluster's hive), an address that the managed-printing
// features keep in printer data, the port's SNMP community, and resolves a
// terminal-server or Citrix client port to the port that the client
// machine's printer really uses.  Spooler and registry failures make a step
// answer FALSE and the next source is tried; nothing raises.
//
// The SNMP community is a credential: it is never traced.
#pragma once

#include <string>

#include "platform/base/windef.h"
#include "platform/registry/winreg.h"

class SpoolerInfoBlock;

class PrinterPort {
 public:
  // Port kinds.
  static constexpr int kHostNamePort = 0;
  static constexpr int kIPAddressPort = 1;
  static constexpr int kIPXPort = 2;
  static constexpr int kNetworkSharePort = 3;
  static constexpr int kDot4Port = 4;
  static constexpr int kUSBPort = 5;
  static constexpr int kParallelPort = 6;
  static constexpr int kCitrixClientPort = 7;
  static constexpr int kTerminalServerPort = 8;
  static constexpr int kSerialPort = 9;
  static constexpr int kFilePort = 10;
  static constexpr int kWSDPort = 11;
  static constexpr int kUndeterminedPort = 12;

  static constexpr DWORD kRawPortNumber = 9100;
  static constexpr DWORD kIPXPortNumber = 16396;

  // Borrows the handle.  Without a name the display name is the held
  // printer's port.
  PrinterPort(HANDLE printer, const WCHAR* portOrPrinterName);
  explicit PrinterPort(const WCHAR* portOrPrinterName);
  virtual ~PrinterPort();
  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;

  // Forgets the port (and an owned handle, and the SNMP community read for
  // it) and takes the new name.
  virtual BOOL reset(const WCHAR* portOrPrinterName);
  virtual void setGuessHostAndPort(BOOL on);
  virtual void setResolveClientPorts(BOOL on);
  // The address that the managed-printing features keep in the printer
  // data of the named printer, or of `printer` (NULL: the held one).
  virtual BOOL isExternalPortConfig(std::u16string& address, const WCHAR* printerName);
  virtual BOOL isExternalPortConfig(std::u16string& address, HANDLE printer);
  // The device address from the port monitor's key, else from the name.
  virtual BOOL getPortAddress(std::u16string& address);
  // Classifies the display name; see the rule table in printerport.cpp.
  virtual BOOL guessPortAddress(BOOL resolveClientPorts);
  // TRUE for a registry-found port numbered 9101 to 9108.
  virtual BOOL isSecondaryRawPort();
  virtual const std::u16string& querySNMPCommunity();
  // The client machine ("\\name") of a terminal-server client port.
  virtual BOOL getClientMachineName(std::u16string& name);
  virtual BOOL getPortInfo();
  virtual BOOL lookupPortAddressInRegistry();
  // Opens the port's key under the port monitor's key; the caller closes it.
  virtual BOOL getRegKeyPathForPort(HKEY* portKey);
  virtual BOOL getTCPIPDeviceAddressFromPortKey(HKEY portKey);
  virtual BOOL getIPXDeviceAddressFromPortKey(HKEY portKey);
  virtual BOOL setPortName(const WCHAR* portOrPrinterName);
  virtual void openPrinter(const WCHAR* printerName);
  virtual BOOL isCitrixClientPort();
  virtual BOOL isTerminalServerPort();
  virtual BOOL getMonitorForPort();
  virtual void copyFrom(const PrinterPort& other);
  virtual BOOL resolveTerminalServerPort();
  virtual BOOL resolveCitrixPort();
  virtual BOOL resolveRemotePort(const std::u16string& serverText,
                                 const std::u16string& printerName);
  virtual const std::u16string& getSNMPCommunity();

  int getPortKind() const { return m_portKind; }
  DWORD getPortNumber() const { return m_portNumber; }
  const std::u16string& getDisplayName() const { return m_displayName; }
  const std::u16string& getDeviceAddress() const { return m_deviceAddress; }
  const std::u16string& getMonitor() const { return m_monitor; }
  const std::u16string& getMonitorKeyName() const { return m_monitorKeyName; }
  const std::u16string& getServerName() const { return m_serverName; }

  BOOL getPortDisplayNameFromPrinter(const WCHAR* printerName);
  // PRINTER_INFO of the held printer in a zero-filled GlobalAlloc block
  // that the caller frees with GlobalFree, or NULL.
  BYTE* getPrinterInfo(DWORD level);
  // The same into a block whose texts are checked as they are read.
  BOOL readPrinterInfo(DWORD level, SpoolerInfoBlock& block);
  static BOOL splitHostAndPort(const std::u16string& text, std::u16string& address,
                               DWORD& portNumber, int& kind);
  static BOOL isNumericHost(const std::u16string& text);
  BOOL getServerAndPrinterName(const std::u16string& printerName, std::u16string& server,
                               std::u16string& printer);
  std::u16string readPrintServerName();
  std::u16string readPrinterName();
  LSTATUS openMonitorKey(HKEY root, REGSAM access, const std::u16string& monitorsPath,
                         HKEY* monitorKey);
  BOOL findMonitorKeyByDriver(HKEY monitorsKey, HKEY* monitorKey);

 private:
  void closeOwnedPrinter();

  std::u16string m_displayName;
  std::u16string m_deviceAddress;
  std::u16string m_monitor;
  std::u16string m_monitorKeyName;
  std::u16string m_serverName;
  std::u16string m_snmpCommunity;
  int m_portKind = kUndeterminedPort;
  DWORD m_portNumber = 0;
  BOOL m_registryResult = FALSE;
  HANDLE m_printer = nullptr;
  BOOL m_ownsPrinter = FALSE;
  BOOL m_guessHostAndPort = TRUE;
  BOOL m_resolveClientPorts = TRUE;
};
