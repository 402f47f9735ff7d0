// Scene-setting for UUIDs.
#pragma once

#include <cstddef>

#include "platform/rpc/rpcuuid.h"

namespace rpc_testing {

// The next UuidCreate answers this UUID with this status (scripted results
// queue up in order).
QV_PLATFORM_API void SetNextUuid(const UUID& uuid, RPC_STATUS status = RPC_S_OK);
// The next UuidToStringW answers this status without a text.
QV_PLATFORM_API void FailNextToString(RPC_STATUS status);

// Texts of UuidToStringW not yet freed.
QV_PLATFORM_API size_t LiveStringCount();

QV_PLATFORM_API void Reset();

}  // namespace rpc_testing
