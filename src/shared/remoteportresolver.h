// The port that a printer really uses on another machine (a print server, or
// the client machine of a terminal-server or Citrix session), asked of the
// system-object library "QVSysObj.dll" in the driver's folder.
//
// All the work happens in the constructor: the library is loaded by its
// full path, asked for the remote printer's port name and then for that
// port's device address, monitor and description, and every text it
// answered is given back to it.  A missing or relative folder, a library
// that does not load, a missing entry point or a failing call leave the
// answers empty.  The library stays loaded for the object's life only.
#pragma once

#include <string>

#include "platform/base/windef.h"

class CRemotePortResolver {
 public:
  // Entry points of the library; 0 is success.  Texts that the first two
  // answer belong to the library and go back through FreeQVString, which
  // also takes NULL.
  using PFN_GetRemotePortName = DWORD (*)(LPCWSTR printerName, LPCWSTR serverName,
                                          LPWSTR* portName);
  using PFN_GetRemotePortInformation = DWORD (*)(LPCWSTR portName, LPCWSTR serverName,
                                                 LPWSTR* deviceAddress, LPWSTR* portMonitor,
                                                 LPWSTR* portDescription);
  using PFN_FreeQVString = void (*)(LPWSTR text);

  // A server name given with two leading backslashes loses them.
  CRemotePortResolver(const std::u16string& serverName, const std::u16string& printerName,
                      const std::u16string& driverFolder);
  virtual ~CRemotePortResolver();
  CRemotePortResolver(const CRemotePortResolver&) = delete;
  CRemotePortResolver& operator=(const CRemotePortResolver&) = delete;

  const std::u16string& GetPortName() const { return m_portName; }
  const std::u16string& GetDeviceAddress() const { return m_deviceAddress; }
  const std::u16string& GetPortDescription() const { return m_portDescription; }
  const std::u16string& GetPortMonitor() const { return m_portMonitor; }

 private:
  BOOL Resolve();

  std::u16string m_printerName;
  std::u16string m_serverName;
  std::u16string m_portName;
  std::u16string m_deviceAddress;
  std::u16string m_portDescription;
  std::u16string m_portMonitor;
  std::u16string m_libraryPath;
  std::u16string m_driverFolder;
  BOOL m_loaded = FALSE;
  HMODULE m_library = nullptr;
};
