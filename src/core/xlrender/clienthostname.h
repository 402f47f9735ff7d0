// Reverse lookups of the machine that submitted a job: its host name from
// the address the spooler names it by.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/windef.h"

// The host name of the machine name (an address, optionally after "\\"):
// an IPv6 literal (only on systems of major version 6 and up, through
// inet_pton of Ws2_32.dll), else an IPv4 address looked up as a NetBIOS and
// then an Internet address.  TRUE with the name in `hostName`; FALSE with
// `hostName` the machine name unchanged.
BOOL ResolveClientHostName(const WCHAR* machineName, std::u16string& hostName);

// The host name of a dotted IPv4 address (optionally after "\\") into
// `out` (terminated, at most size - 1 bytes).  FALSE, `out` empty, when
// none is found.
BOOL LookupHostNameByAddress(const char* address, char* out, size_t size);
