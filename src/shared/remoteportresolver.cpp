/*
 * Loads a helper library from the driver's folder and puts two chained questions to it: which port
 * a printer on another machine uses, then what is known of that port. The constructor runs the
 * whole exchange, so the getters only hand back stored copies, and a failure shows only as empty
 * strings.
 */
#include "shared/remoteportresolver.h"

#include "platform/loader/libloader.h"
#include "shared/widetext.h"

namespace {

constexpr WCHAR kLibraryName[] = u"QVSysObj.dll";

// A folder that names its drive ("C:\...") or its server ("\\srv\...");
// anything else would let the loader search for the library.
bool IsFullFolder(const std::u16string& folder) {
  // The backslash after the colon matters: "C:drv" is refused because it depends on the drive's
  // current directory.
  const bool drive =
      folder.size() >= 3 && folder[1] == u':' && folder[2] == u'\\' &&
      ((folder[0] >= u'A' && folder[0] <= u'Z') || (folder[0] >= u'a' && folder[0] <= u'z'));
  const bool unc = folder.size() > 2 && folder[0] == u'\\' && folder[1] == u'\\';
  return drive || unc;
}

}  // namespace

CRemotePortResolver::CRemotePortResolver(const std::u16string& serverName,
                                         const std::u16string& printerName,
                                         const std::u16string& driverFolder)
    : m_printerName(printerName), m_serverName(serverName), m_driverFolder(driverFolder) {
  if (widetext::StartsWith(m_serverName, u"\\\\")) m_serverName.erase(0, 2);
  if (!m_driverFolder.empty()) {
    m_libraryPath = m_driverFolder;
    // Both "C:\drv" and "C:\drv\" give "C:\drv\QVSysObj.dll".
    if (m_libraryPath.back() != u'\\') m_libraryPath += u'\\';
    m_libraryPath += kLibraryName;
    if (IsFullFolder(m_driverFolder)) {
      m_library = LoadLibraryW(m_libraryPath.c_str());
      m_loaded = m_library != nullptr ? TRUE : FALSE;
    }
  }
  Resolve();
}

CRemotePortResolver::~CRemotePortResolver() {
  if (m_loaded) FreeLibrary(m_library);
}

BOOL CRemotePortResolver::Resolve() {
  if (!m_loaded) return FALSE;
  auto getName = GetProcAddressAs<PFN_GetRemotePortName>(m_library, "GetRemotePortName");
  auto getInformation =
      GetProcAddressAs<PFN_GetRemotePortInformation>(m_library, "GetRemotePortInformation");
  auto freeText = GetProcAddressAs<PFN_FreeQVString>(m_library, "FreeQVString");
  // All three are required up front, since without the freeing function the texts could not be
  // given back.
  if (getName == nullptr || getInformation == nullptr || freeText == nullptr) return FALSE;

  LPWSTR portName = nullptr;
  LPWSTR deviceAddress = nullptr;
  LPWSTR portMonitor = nullptr;
  LPWSTR portDescription = nullptr;
  BOOL resolved = FALSE;
  // The order is fixed: the port name from the first call is the second call's input, and a
  // failing first call skips the second.
  if (getName(m_printerName.c_str(), m_serverName.c_str(), &portName) == 0 &&
      getInformation(portName, m_serverName.c_str(), &deviceAddress, &portMonitor,
                     &portDescription) == 0) {
    m_portName = widetext::FromPointer(portName);
    m_deviceAddress = widetext::FromPointer(deviceAddress);
    m_portMonitor = widetext::FromPointer(portMonitor);
    m_portDescription = widetext::FromPointer(portDescription);
    resolved = TRUE;
  }
  // Runs on success and failure alike, after the copies above; pointers that were never filled are
  // still NULL.
  freeText(portName);
  freeText(portMonitor);
  freeText(deviceAddress);
  freeText(portDescription);
  return resolved;
}
