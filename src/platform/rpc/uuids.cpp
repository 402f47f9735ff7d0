// UUIDs from libuuid, with scripted answers for tests.
#include <uuid/uuid.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/kernel/blockregistry.h"
#include "platform/rpc/rpc_testing.h"
#include "platform/rpc/rpcuuid.h"

namespace {

// Makes random UUIDs and their lower-case texts, with outcomes a test can script beforehand.
// UuidCreate takes the oldest queued answer before it turns to libuuid, and UuidToStringW uses up
// a pending failure before it formats anything. Both read the shared state under g_mutex; the
// texts handed out are tracked in a separate block registry, through which RpcStringFreeW releases
// them.
struct State {
  std::deque<std::pair<UUID, RPC_STATUS>> next;
  RPC_STATUS failToString = RPC_S_OK;
};

std::mutex g_mutex;

State& TheState() {
  static State s;
  return s;
}

blockregistry::BlockRegistry& Strings() {
  static blockregistry::BlockRegistry strings;
  return strings;
}

// libuuid's 16 bytes are in field order, most significant byte first.
UUID FromBytes(const unsigned char b[16]) {
  UUID u;
  // Shifting gives the same number on a host of either byte order: bytes 12 34 56 78 (hex) become
  // Data1 0x12345678.
  u.Data1 = (DWORD{b[0]} << 24) | (DWORD{b[1]} << 16) | (DWORD{b[2]} << 8) | b[3];
  u.Data2 = static_cast<WORD>((b[4] << 8) | b[5]);
  u.Data3 = static_cast<WORD>((b[6] << 8) | b[7]);
  std::memcpy(u.Data4, b + 8, 8);
  return u;
}

}  // namespace

namespace rpc_testing {
void SetNextUuid(const UUID& uuid, RPC_STATUS status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().next.emplace_back(uuid, status);
}
void FailNextToString(RPC_STATUS status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TheState().failToString = status;
}
size_t LiveStringCount() { return Strings().LiveCount(); }
void Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Drops the queue and the pending failure; the registry of texts is a separate object and is not
  // touched.
  TheState() = State{};
}
}  // namespace rpc_testing

extern "C" {

RPC_STATUS UuidCreate(UUID* uuid) {
  if (uuid == nullptr) return RPC_S_INVALID_ARG;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& next = TheState().next;
    if (!next.empty()) {
      *uuid = next.front().first;
      // The UUID is delivered even when the scripted status is a failure.
      const RPC_STATUS status = next.front().second;
      next.pop_front();
      return status;
    }
  }
  uuid_t bytes;
  uuid_generate_random(bytes);
  *uuid = FromBytes(bytes);
  return RPC_S_OK;
}

RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* text) {
  if (text == nullptr) return RPC_S_INVALID_ARG;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Reading the failure also clears it, so it strikes one call; RPC_S_OK is zero and falls
    // through to formatting.
    if (const RPC_STATUS failure = std::exchange(TheState().failToString, RPC_S_OK)) {
      *text = nullptr;
      return failure;
    }
  }
  const UUID u = uuid != nullptr ? *uuid : GUID_NULL;
  char narrow[40];
  std::snprintf(narrow, sizeof(narrow), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", u.Data1,
                u.Data2, u.Data3, u.Data4[0], u.Data4[1], u.Data4[2], u.Data4[3], u.Data4[4],
                u.Data4[5], u.Data4[6], u.Data4[7]);
  // 36 characters plus the terminator make 37 units, which fit narrow's 40 bytes; the loop below
  // copies the terminator too.
  const size_t units = std::strlen(narrow) + 1;
  auto* out = static_cast<WCHAR*>(Strings().Allocate(units * sizeof(WCHAR)));
  if (out == nullptr) return RPC_S_OUT_OF_MEMORY;
  for (size_t i = 0; i < units; ++i) out[i] = static_cast<WCHAR>(narrow[i]);
  *text = out;
  return RPC_S_OK;
}

RPC_STATUS RpcStringFreeW(RPC_WSTR* text) {
  if (text == nullptr) return RPC_S_INVALID_ARG;
  if (*text == nullptr) return RPC_S_OK;
  if (!Strings().Free(*text)) return RPC_S_INVALID_ARG;
  *text = nullptr;
  return RPC_S_OK;
}
}
