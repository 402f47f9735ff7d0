// Address literals parsed by the C library's own parsers.  Kept apart from
// winsock2.h: the system's socket headers and the Windows records cannot
// share a file.
#pragma once

#include <cstdint>

namespace addressliteral {

// "a.b.c.d" and its shorter, octal and hexadecimal forms; `out` in network
// byte order.  A text with blanks in it is none.
bool ParseIPv4Any(const char* text, std::uint8_t out[4]);
// Exactly four decimal parts.
bool ParseIPv4Dotted(const char* text, std::uint8_t out[4]);
bool ParseIPv6(const char* text, std::uint8_t out[16]);

}  // namespace addressliteral
