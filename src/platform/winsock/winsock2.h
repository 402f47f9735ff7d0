// Windows sockets 2.2 as the plug-in uses them: start-up, address literals
// and reverse host lookups.  Address families and address records have the
// Windows numbers and layouts (AF_INET6 is 23 here), so this header and the
// system's socket headers never meet in one file.  Host names come from a
// table that tests and the host fill; nothing here touches the network.
// Errors are the thread's last error, read with WSAGetLastError.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int AF_NETBIOS = 17;
constexpr int AF_INET6 = 23;

constexpr int SOCKET_ERROR = -1;
constexpr ULONG INADDR_NONE = 0xFFFFFFFF;

constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;

constexpr size_t WSADESCRIPTION_LEN = 256;
constexpr size_t WSASYS_STATUS_LEN = 128;

// The 64-bit layout: the three obsolete fields come before the texts.
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  USHORT iMaxSockets;
  USHORT iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA*;
static_assert(sizeof(WSADATA) == 408);
static_assert(offsetof(WSADATA, lpVendorInfo) == 8);
static_assert(offsetof(WSADATA, szDescription) == 16);
static_assert(offsetof(WSADATA, szSystemStatus) == 273);

using ADDRESS_FAMILY = USHORT;

// An IPv4 address in network byte order.
struct IN_ADDR {
  union {
    struct {
      UCHAR s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    ULONG S_addr;
  } S_un;
};
static_assert(sizeof(IN_ADDR) == 4);

struct IN6_ADDR {
  union {
    UCHAR Byte[16];
    USHORT Word[8];
  } u;
};
static_assert(sizeof(IN6_ADDR) == 16);

struct SOCKADDR {
  ADDRESS_FAMILY sa_family;
  CHAR sa_data[14];
};
using LPSOCKADDR = SOCKADDR*;
static_assert(sizeof(SOCKADDR) == 16);

struct SOCKADDR_IN {
  ADDRESS_FAMILY sin_family;
  USHORT sin_port;  // network byte order
  IN_ADDR sin_addr;
  CHAR sin_zero[8];
};
static_assert(sizeof(SOCKADDR_IN) == 16);
static_assert(offsetof(SOCKADDR_IN, sin_addr) == 4);

struct SOCKADDR_IN6 {
  ADDRESS_FAMILY sin6_family;
  USHORT sin6_port;  // network byte order
  ULONG sin6_flowinfo;
  IN6_ADDR sin6_addr;
  ULONG sin6_scope_id;
};
static_assert(sizeof(SOCKADDR_IN6) == 28);
static_assert(offsetof(SOCKADDR_IN6, sin6_addr) == 8);
static_assert(offsetof(SOCKADDR_IN6, sin6_scope_id) == 24);

// Room for any address.
struct SOCKADDR_STORAGE {
  ADDRESS_FAMILY ss_family;
  CHAR ss_pad1[6];
  LONGLONG ss_align;
  CHAR ss_pad2[112];
};
static_assert(sizeof(SOCKADDR_STORAGE) == 128);

// A host entry; it belongs to the calling thread and stays valid until the
// thread's next lookup.
struct HOSTENT {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
static_assert(sizeof(HOSTENT) == 32);
static_assert(offsetof(HOSTENT, h_addrtype) == 16);
static_assert(offsetof(HOSTENT, h_addr_list) == 24);

struct WSAPROTOCOL_INFOW;
using LPINT = INT*;

extern "C" {
// Grants the version asked for, or the highest one (2.2) when more is
// asked; below 1.0, WSAVERNOTSUPPORTED.  Each success is paired with one
// WSACleanup.
QV_PLATFORM_API int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
// SOCKET_ERROR with WSANOTINITIALISED when no start-up is open.
QV_PLATFORM_API int WSACleanup();
QV_PLATFORM_API int WSAGetLastError();

// Parses an address literal of the family (AF_INET: "a.b.c.d" and its
// shorter forms, with an optional ":port"; AF_INET6: "addr", "addr%scope",
// "[addr]:port") into a SOCKADDR_IN or SOCKADDR_IN6.  *lpAddressLength gives
// the buffer's size and answers the record's; a buffer too small answers
// WSAEFAULT with the size needed.  A text that is no literal (a host name)
// answers WSAEINVAL.  Needs an open start-up.
QV_PLATFORM_API INT WSAStringToAddressW(LPWSTR AddressString, INT AddressFamily,
                                        WSAPROTOCOL_INFOW* lpProtocolInfo, LPSOCKADDR lpAddress,
                                        LPINT lpAddressLength);
}

// The three calls below have C++ linkage: the C library exports the same
// names with other address-family numbers and records.  A run-time lookup
// of them by name must be given these functions' addresses.

// "a.b.c.d" and its shorter and octal or hexadecimal forms as a network
// byte order address; INADDR_NONE for anything else (also a text with
// blanks in it).
QV_PLATFORM_API ULONG inet_addr(const char* cp);

// A dotted IPv4 (AF_INET, 4 bytes out) or an IPv6 (AF_INET6, 16 bytes out)
// literal: 1, 0 for a text that is none, -1 with WSAEAFNOSUPPORT for
// another family.
QV_PLATFORM_API INT inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf);

// The host entry of an address: AF_INET and AF_NETBIOS take 4 bytes,
// AF_INET6 16.  NULL with WSAHOST_NOT_FOUND when the table has none; on
// success the last error is cleared.  Needs an open start-up.
QV_PLATFORM_API HOSTENT* gethostbyaddr(const char* addr, int len, int type);
