/*
 * Wraps the C library's address parsers behind plain byte arrays, so callers need none of the
 * system's socket types. Each parser answers false for a null text.
 */
#include "platform/winsock/addressliteral.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace addressliteral {

namespace {
bool HasBlank(const char* text) {
  for (; *text != 0; ++text) {
    if (*text == ' ' || (*text >= '\t' && *text <= '\r')) return true;
  }
  return false;
}
}  // namespace

bool ParseIPv4Any(const char* text, std::uint8_t out[4]) {
  // inet_aton stops at the first blank and accepts what came before it.
  if (text == nullptr || HasBlank(text)) return false;
  in_addr a{};
  if (inet_aton(text, &a) == 0) return false;
  // s_addr is already in network byte order, so copying its bytes keeps that order on any machine.
  std::memcpy(out, &a.s_addr, 4);
  return true;
}

bool ParseIPv4Dotted(const char* text, std::uint8_t out[4]) {
  return text != nullptr && ::inet_pton(AF_INET, text, out) == 1;
}

bool ParseIPv6(const char* text, std::uint8_t out[16]) {
  return text != nullptr && ::inet_pton(AF_INET6, text, out) == 1;
}

}  // namespace addressliteral
