// Scene-setting for the cryptographic provider.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

namespace crypt_testing {

enum class Call { AcquireContext, CreateHash, HashData, GetHashParam };

// The next call of that entry point answers FALSE with `error`.
QV_PLATFORM_API void FailNext(Call call, DWORD error);

// Contexts and hashes made and not yet released, for balance checks.
QV_PLATFORM_API size_t LiveContextCount();
QV_PLATFORM_API size_t LiveHashCount();

// Forgets scripted failures and every live context and hash.
QV_PLATFORM_API void Reset();

}  // namespace crypt_testing
