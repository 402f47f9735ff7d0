// UUID creation and UUID texts.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/windef.h"

using UUID = GUID;
using RPC_STATUS = LONG;
using RPC_WSTR = WCHAR*;

constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;
constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;
constexpr RPC_STATUS RPC_S_UUID_NO_ADDRESS = 1739;
constexpr RPC_STATUS RPC_S_UUID_LOCAL_ONLY = 1824;

extern "C" {

// A fresh random UUID.
QV_PLATFORM_API RPC_STATUS UuidCreate(UUID* Uuid);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case (NULL: the nil
// UUID); the text is freed with RpcStringFreeW.
QV_PLATFORM_API RPC_STATUS UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid);

// Frees a text of UuidToStringW and clears the pointer; a NULL text is
// fine, a text from elsewhere answers RPC_S_INVALID_ARG.
QV_PLATFORM_API RPC_STATUS RpcStringFreeW(RPC_WSTR* String);
}
