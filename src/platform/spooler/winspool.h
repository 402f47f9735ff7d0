// The spooler's calls as the plug-in makes them.
#pragma once

#include "platform/base/windef.h"

extern "C" {
// The printer-driver folder of a server (NULL: this machine) for an
// environment (NULL: this machine's).  Level 1 only.  With a buffer too
// small for the text and its terminator it answers FALSE with
// ERROR_INSUFFICIENT_BUFFER and the bytes needed.
QV_PLATFORM_API BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                                LPBYTE pDriverDirectory, DWORD cbBuf,
                                                LPDWORD pcbNeeded);
}
