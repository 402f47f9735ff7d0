// Scene-setting for the stand-in Windows sockets: the reverse-lookup table,
// the version on offer, start-up failures and the start-up count.
#pragma once

#include <string>
#include <vector>

#include "platform/winsock/winsock2.h"

namespace winsock_testing {

// No start-up open, highest version 2.2, start-ups succeed, no hosts.
QV_PLATFORM_API void Reset();

// The highest version WSAStartup grants (MAKEWORD(major, minor)).
QV_PLATFORM_API void SetHighestVersion(WORD version);
// WSAStartup answers `error` (0: succeeds again).
QV_PLATFORM_API void FailStartup(int error);

// gethostbyaddr of this address answers the name.  `family` is AF_INET or
// AF_NETBIOS with a dotted IPv4 literal, or AF_INET6 with an IPv6 literal;
// false for a literal that does not parse.
QV_PLATFORM_API bool AddHost(int family, const std::string& address, const std::string& hostName,
                             const std::vector<std::string>& aliases = {});

// Successful WSAStartup calls not yet matched by WSACleanup.
QV_PLATFORM_API int OpenStartups();
QV_PLATFORM_API int StartupCalls();  // successful ones

}  // namespace winsock_testing
