// Windows sockets over the C library's literal parsers and a host table.
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/kernel.h"
#include "platform/winsock/addressliteral.h"
#include "platform/winsock/winsock2.h"
#include "platform/winsock/winsock_testing.h"

namespace {

constexpr WORD kHighestVersion = 0x0202;  // 2.2

struct Host {
  std::string name;
  std::vector<std::string> aliases;
};

// The mutex guards every other field; the functions below hold it whenever they touch them.
struct State {
  std::mutex mutex;
  // Falls again with WSACleanup, whereas startupCalls goes back only through Reset.
  int openStartups = 0;
  int startupCalls = 0;
  WORD highestVersion = kHighestVersion;
  int startupError = 0;
  // By family and address bytes.
  std::map<std::pair<int, std::string>, Host> hosts;
};

State& TheState() {
  static State* state = new State;  // outlives every module's static destructors
  return *state;
}

// Takes the mutex itself, so code already holding it must read openStartups directly, as
// gethostbyaddr does.
bool Started() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.openStartups > 0;
}

// Major in the low byte, minor in the high byte: compare major first.
int VersionOrder(WORD v) { return LOBYTE(v) * 256 + HIBYTE(v); }

// Sets the last error and passes the answer through, so a failure is a single return statement.
// Callers returning a pointer name T, because nullptr alone would deduce the wrong type.
template <typename T>
T Fail(int error, T answer) {
  SetLastError(static_cast<DWORD>(error));
  return answer;
}

// The calling thread's host entry and the storage it points into.
struct HostAnswer {
  std::string name;
  std::vector<std::string> aliases;
  // Points into the strings of `aliases` and ends with a null, so it must be rebuilt whenever they
  // change.
  std::vector<char*> aliasList;
  std::array<char, 16> address{};
  // The second entry stays null and ends the list.
  char* addressList[2] = {nullptr, nullptr};
  HOSTENT entry{};
};

// An ASCII copy of a wide literal; false for any other character.
bool AsciiLiteral(const WCHAR* text, std::string* out) {
  out->clear();
  for (; *text != 0; ++text) {
    if (*text >= 0x80) return false;
    out->push_back(static_cast<char>(*text));
  }
  return true;
}

// A decimal number up to `max`, the whole text.
bool ParseNumber(const std::string& text, ULONG max, ULONG* value) {
  // Ten digits are enough for the largest ULONG, 4294967295, and keep the 64-bit sum from
  // overflowing before it is compared with `max`. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  ULONGLONG v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<ULONGLONG>(c - '0');
  }
  if (v > max) return false;
  *value = static_cast<ULONG>(v);
  return true;
}

// Lays the high byte first in memory whatever the machine's own order: port 80 (0x0050) becomes
// the bytes 00 50.
USHORT NetworkOrder(USHORT v) {
  const BYTE bytes[2] = {static_cast<BYTE>(v >> 8), static_cast<BYTE>(v & 0xFF)};
  USHORT out;
  std::memcpy(&out, bytes, 2);
  return out;
}

bool ParseIPv4Address(const std::string& text, SOCKADDR_IN* out) {
  std::string host = text;
  ULONG port = 0;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    if (!ParseNumber(text.substr(colon + 1), 0xFFFF, &port)) return false;
  }
  std::uint8_t address[4];
  if (!addressliteral::ParseIPv4Any(host.c_str(), address)) return false;
  *out = SOCKADDR_IN{};
  out->sin_family = AF_INET;
  out->sin_port = NetworkOrder(static_cast<USHORT>(port));
  std::memcpy(&out->sin_addr, address, sizeof(address));
  return true;
}

bool ParseIPv6Address(const std::string& text, SOCKADDR_IN6* out) {
  std::string host = text;
  ULONG port = 0;
  // A port needs the brackets, because colons are part of the address itself. "[::1]:80" has its
  // bracket at 4, giving the host "::1" and the rest ":80"; anything else after the bracket is
  // refused.
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || !ParseNumber(rest.substr(1), 0xFFFF, &port))) {
      return false;
    }
  }
  ULONG scope = 0;
  const size_t percent = host.find('%');
  // "fe80::1%3" gives scope 3 and leaves "fe80::1" for the address parser. The scope must be a
  // decimal number, and unlike the port it is stored in the machine's own byte order.
  if (percent != std::string::npos) {
    if (!ParseNumber(host.substr(percent + 1), 0xFFFFFFFF, &scope)) return false;
    host.resize(percent);
  }
  *out = SOCKADDR_IN6{};
  out->sin6_family = static_cast<ADDRESS_FAMILY>(AF_INET6);
  out->sin6_port = NetworkOrder(static_cast<USHORT>(port));
  out->sin6_scope_id = scope;
  // The record is already filled in by now, so on false its contents must be ignored.
  return addressliteral::ParseIPv6(host.c_str(), out->sin6_addr.u.Byte);
}

}  // namespace

extern "C" {

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  // Failures here are returned as the error code itself and do not go through the last error,
  // unlike those of the other calls.
  if (lpWSAData == nullptr) return WSAEFAULT;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A failure set by FailStartup comes before the version check, and neither failure touches the
  // caller's record or the counts.
  if (s.startupError != 0) return s.startupError;
  if (LOBYTE(wVersionRequested) == 0) return WSAVERNOTSUPPORTED;
  *lpWSAData = WSADATA{};
  lpWSAData->wHighVersion = s.highestVersion;
  // The major version sits in the low byte, so the raw words cannot be compared. A request for 3.0
  // is 0x0003, below 0x0202 as a number, but VersionOrder makes it 768 against 514 and 2.2 is
  // granted.
  lpWSAData->wVersion = VersionOrder(wVersionRequested) < VersionOrder(s.highestVersion)
                            ? wVersionRequested
                            : s.highestVersion;
  std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  ++s.openStartups;
  ++s.startupCalls;
  return 0;
}

int WSACleanup() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Keeps the count from going below zero.
  if (s.openStartups == 0) return Fail(WSANOTINITIALISED, SOCKET_ERROR);
  --s.openStartups;
  return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

INT WSAStringToAddressW(LPWSTR AddressString, INT AddressFamily,
                        WSAPROTOCOL_INFOW* /*lpProtocolInfo*/, LPSOCKADDR lpAddress,
                        LPINT lpAddressLength) {
  if (!Started()) return Fail(WSANOTINITIALISED, SOCKET_ERROR);
  if (AddressString == nullptr || lpAddress == nullptr || lpAddressLength == nullptr) {
    return Fail(WSAEFAULT, SOCKET_ERROR);
  }
  std::string text;
  if (!AsciiLiteral(AddressString, &text)) return Fail(WSAEINVAL, SOCKET_ERROR);
  // Parsing goes into local records, so the caller's buffer is written only after the literal and
  // the size have both passed.
  SOCKADDR_IN in4;
  SOCKADDR_IN6 in6;
  const void* record;
  INT size;
  if (AddressFamily == AF_INET) {
    if (!ParseIPv4Address(text, &in4)) return Fail(WSAEINVAL, SOCKET_ERROR);
    record = &in4;
    size = sizeof(in4);
  } else if (AddressFamily == AF_INET6) {
    if (!ParseIPv6Address(text, &in6)) return Fail(WSAEINVAL, SOCKET_ERROR);
    record = &in6;
    size = sizeof(in6);
  } else {
    return Fail(WSAEAFNOSUPPORT, SOCKET_ERROR);
  }
  // Checked after parsing, so a bad literal answers WSAEINVAL even when the buffer is also too
  // small. The size needed is 16 for IPv4 and 28 for IPv6.
  if (*lpAddressLength < size) {
    *lpAddressLength = size;
    return Fail(WSAEFAULT, SOCKET_ERROR);
  }
  std::memcpy(lpAddress, record, static_cast<size_t>(size));
  *lpAddressLength = size;
  return 0;
}

}  // extern "C"

ULONG inet_addr(const char* cp) {
  ULONG address;
  if (!addressliteral::ParseIPv4Any(cp, reinterpret_cast<std::uint8_t*>(&address))) {
    return INADDR_NONE;
  }
  return address;
}

INT inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf) {
  if (pszAddrString == nullptr || pAddrBuf == nullptr) return Fail(WSAEFAULT, -1);
  auto* out = static_cast<std::uint8_t*>(pAddrBuf);
  // Takes four decimal parts only, so a short form such as "127.1", which inet_addr accepts,
  // answers 0 here. That answer leaves the last error as it was.
  if (Family == AF_INET) return addressliteral::ParseIPv4Dotted(pszAddrString, out) ? 1 : 0;
  if (Family == AF_INET6) return addressliteral::ParseIPv6(pszAddrString, out) ? 1 : 0;
  return Fail(WSAEAFNOSUPPORT, -1);
}

HOSTENT* gethostbyaddr(const char* addr, int len, int type) {
  // One answer per thread, so the returned pointers stay usable after the mutex is released. The
  // next successful lookup on the thread overwrites it; a failed one returns before changing it.
  static thread_local HostAnswer answer;
  if (type != AF_INET && type != AF_NETBIOS && type != AF_INET6) {
    return Fail<HOSTENT*>(WSAEAFNOSUPPORT, nullptr);
  }
  if (addr == nullptr || len != (type == AF_INET6 ? 16 : 4)) {
    return Fail<HOSTENT*>(WSAEFAULT, nullptr);
  }
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.openStartups == 0) return Fail<HOSTENT*>(WSANOTINITIALISED, nullptr);
  auto it = s.hosts.find({type, std::string(addr, static_cast<size_t>(len))});
  if (it == s.hosts.end()) return Fail<HOSTENT*>(WSAHOST_NOT_FOUND, nullptr);
  // The texts are copied out of the table, so a later AddHost or Reset cannot change an entry
  // already handed out.
  answer.name = it->second.name;
  answer.aliases = it->second.aliases;
  answer.aliasList.clear();
  // The pointers are taken after the strings are assigned, since assigning can move their storage.
  for (auto& a : answer.aliases) answer.aliasList.push_back(a.data());
  answer.aliasList.push_back(nullptr);
  std::memcpy(answer.address.data(), addr, static_cast<size_t>(len));
  answer.addressList[0] = answer.address.data();
  answer.entry.h_name = answer.name.data();
  answer.entry.h_aliases = answer.aliasList.data();
  answer.entry.h_addrtype = static_cast<short>(type);
  answer.entry.h_length = static_cast<short>(len);
  answer.entry.h_addr_list = answer.addressList;
  SetLastError(0);
  return &answer.entry;
}

namespace winsock_testing {

// Host entries already returned by gethostbyaddr survive this, as they live in their threads' own
// storage.
void Reset() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.openStartups = 0;
  s.startupCalls = 0;
  s.highestVersion = kHighestVersion;
  s.startupError = 0;
  s.hosts.clear();
}

void SetHighestVersion(WORD version) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.highestVersion = version;
}

void FailStartup(int error) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Stays in force for each later start-up until it is set to 0 or Reset is called.
  s.startupError = error;
}

bool AddHost(int family, const std::string& address, const std::string& hostName,
             const std::vector<std::string>& aliases) {
  std::uint8_t bytes[16];
  // Both IPv4-style families use 4 bytes, the length gethostbyaddr demands for them; only AF_INET6
  // raises it to 16.
  size_t len = 4;
  if (family == AF_INET || family == AF_NETBIOS) {
    if (!addressliteral::ParseIPv4Dotted(address.c_str(), bytes)) return false;
  } else if (family == AF_INET6) {
    if (!addressliteral::ParseIPv6(address.c_str(), bytes)) return false;
    len = 16;
  } else {
    return false;
  }
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Adding the same family and address again replaces the earlier host, aliases included.
  s.hosts[{family, std::string(reinterpret_cast<const char*>(bytes), len)}] =
      Host{hostName, aliases};
  return true;
}

int OpenStartups() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.openStartups;
}

// WSACleanup does not lower this count, and start-ups that failed are not in it.
int StartupCalls() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.startupCalls;
}

}  // namespace winsock_testing
