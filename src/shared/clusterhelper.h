// Cluster helper and spooler enumerations.
//
// A print server can run as a resource of a server cluster: its drivers then
// live on the cluster's shared disk and their settings under the cluster's
// registry hive ("Cluster\Resources\<resource>\...") instead of the
// spooler's own keys.  These functions tell whether a printer, the machine
// or a driver path belongs to such a cluster, find the printer-driver folder
// of a server, and cut the resource name out of a driver path.  Beside them
// stand two enumerations into a right-sized block.  Nothing here keeps
// state; nothing raises.
#pragma once

#include <string>

#include "platform/base/windef.h"
#include "shared/spoolerinfoblock.h"

namespace ClusterHelper {

// TRUE when the printer-data DWORD "ClusterPrinter" reads and is not zero.
BOOL IsClusterPrinter(HANDLE printer);

// TRUE when HKEY_LOCAL_MACHINE\Cluster can be opened.
BOOL IsClusterEnvironment();

// TRUE when the path does not lie under this machine's printer-driver
// folder (compared without regard to case); FALSE when the folder is not to
// be had.
BOOL IsClusterDriverPath(const std::u16string& path);

// The printer-driver folder of a server for the default environment: a
// name without leading backslashes gets "\\" put in front; NULL or empty is
// this machine.
BOOL GetPrinterDriverDirectoryPath(std::u16string& folder, const WCHAR* server);

// The resource name in a cluster driver path
// "<disk>\spool\drivers\<resource>\drivers\..." (or "...\print$\<resource>
// \drivers\..."), in the path's own case.  FALSE for a path under this
// machine's driver folder and for one of another shape.
BOOL GetClusterResourceFromPath(const std::u16string& path, std::u16string& resource);

}  // namespace ClusterHelper

// The printers of a server or enumeration name (NULL: this machine's local
// printers) at `level`, in a zero-filled GlobalAlloc block that the caller
// frees with GlobalFree; `count` entries.  NULL on failure, with the last
// error of the spooler.
BYTE* EnumPrintersBuffer(const WCHAR* name, DWORD level, DWORD* count);

// The ports of a server (NULL: this machine) at `level`, likewise.
BYTE* EnumPortsBuffer(const WCHAR* server, DWORD level, DWORD* count);

// The same two into a block whose texts are checked as they are read
// (shared/spoolerinfoblock.h); TRUE when the enumeration was read.
BOOL EnumPrintersBlock(const WCHAR* name, DWORD level, SpoolerInfoBlock& block);
BOOL EnumPortsBlock(const WCHAR* server, DWORD level, SpoolerInfoBlock& block);
