/*
 * Finds the host name of a client given as a numeric address, by a reverse lookup through Windows
 * sockets. ResolveClientHostName takes wide text, tries IPv6 when it holds a colon and IPv4
 * otherwise, and keeps the given text as the fallback. LookupHostNameByAddress handles IPv4 only
 * and fills a caller's buffer. Both keep sockets started just for the call.
 */
#include "core/xlrender/clienthostname.h"

#include <cstring>

#include "core/common/codepageconversion.h"
#include "platform/loader/libloader.h"
#include "platform/winsock/winsock2.h"
#include "shared/memory/memory.h"
#include "shared/systemenvironment.h"

namespace {

constexpr WORD kSocketsVersion = MAKEWORD(2, 2);
constexpr DWORD kFirstVersionWithIPv6Lookup = 6;

using PFN_inet_pton = INT (*)(INT family, PCSTR text, PVOID address);

// One start-up of Windows sockets, cleaned up with the scope.
class SocketsScope {
 public:
  SocketsScope() {
    WSADATA data;
    started_ = WSAStartup(kSocketsVersion, &data) == 0;
  }
  ~SocketsScope() {
    if (started_) WSACleanup();
  }
  SocketsScope(const SocketsScope&) = delete;
  SocketsScope& operator=(const SocketsScope&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

// "\\name" is looked up as "name".
const char* WithoutLeadingBackslashes(const char* text) {
  // Testing the second character for 0 keeps text + 2 from passing the terminator.
  return text[0] == '\\' && text[1] != 0 ? text + 2 : text;
}

bool CanLookUpIPv6() {
  CSystemEnvironment* environment = CSystemEnvironment::Current();
  const OSVERSIONINFOW* version = environment != nullptr ? environment->GetOSVersionInfo() : nullptr;
  return version != nullptr && version->dwMajorVersion >= kFirstVersionWithIPv6Lookup;
}

HOSTENT* LookUpIPv6(const char* text) {
  // Windows before version 6 does not export inet_pton, so a static import would stop the module
  // from loading there.
  HMODULE sockets = LoadLibraryW(u"Ws2_32.dll");
  if (sockets == nullptr) return nullptr;
  HOSTENT* host = nullptr;
  auto pton = GetProcAddressAs<PFN_inet_pton>(sockets, "inet_pton");
  IN6_ADDR address{};
  if (pton != nullptr && pton(AF_INET6, text, &address) == 1)
    host = gethostbyaddr(reinterpret_cast<const char*>(&address), sizeof(address), AF_INET6);
  FreeLibrary(sockets);
  return host;
}

HOSTENT* LookUpIPv4(const char* text) {
  const ULONG address = inet_addr(text);
  // Text that is no IPv4 address ends here: \\PC7 is cut to PC7, no lookup is made, and the
  // caller's hostName stays \\PC7.
  if (address == INADDR_NONE) return nullptr;
  const char* bytes = reinterpret_cast<const char*>(&address);
  HOSTENT* host = gethostbyaddr(bytes, sizeof(address), AF_NETBIOS);
  if (host == nullptr) host = gethostbyaddr(bytes, sizeof(address), AF_INET);
  return host;
}

}  // namespace

BOOL ResolveClientHostName(const WCHAR* machineName, std::u16string& hostName) {
  hostName = machineName != nullptr ? machineName : u"";
  char* ansi = nullptr;
  if (machineName == nullptr || !ToNarrowString(machineName, &ansi, 0)) {
    FreeAndNull(&ansi);
    return FALSE;
  }
  BOOL found = FALSE;
  {
    // The HOSTENT belongs to Windows sockets, so its name must be copied into hostName before this
    // scope ends and WSACleanup runs.
    SocketsScope sockets;
    if (sockets.started()) {
      const char* text = WithoutLeadingBackslashes(ansi);
      HOSTENT* host = nullptr;
      if (std::strchr(text, ':') != nullptr) {
        if (CanLookUpIPv6()) host = LookUpIPv6(text);
      } else {
        host = LookUpIPv4(text);
      }
      WCHAR* wide = nullptr;
      if (host != nullptr && host->h_name != nullptr && ToWideString(&wide, host->h_name, 0)) {
        hostName = wide;
        found = TRUE;
      }
      FreeAndNull(&wide);
    }
  }
  FreeAndNull(&ansi);
  return found;
}

BOOL LookupHostNameByAddress(const char* address, char* out, size_t size) {
  if (out == nullptr || size == 0) return FALSE;
  // Cleared first, so that the failures below leave an empty string.
  std::memset(out, 0, size);
  if (address == nullptr) return FALSE;
  const char* text = WithoutLeadingBackslashes(address);
  SocketsScope sockets;
  if (!sockets.started()) return FALSE;
  const ULONG ip = inet_addr(text);
  if (ip == INADDR_NONE) return FALSE;
  HOSTENT* host = gethostbyaddr(reinterpret_cast<const char*>(&ip), sizeof(ip), AF_INET);
  if (WSAGetLastError() != 0 || host == nullptr || host->h_name == nullptr) return FALSE;
  // strncpy writes no terminator when the name fills the count, hence the explicit 0. A longer
  // name is cut and still returns TRUE: with size 8, printhost becomes printho.
  std::strncpy(out, host->h_name, size - 1);
  out[size - 1] = 0;
  return TRUE;
}
