// Test view of the kernel object table.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

namespace kernel_testing {

// Handles opened and not yet closed (tokens and files).
QV_PLATFORM_API size_t OpenHandleCount();

// Blocks handed out for LocalFree and not yet freed.
QV_PLATFORM_API size_t LiveLocalBlockCount();

}  // namespace kernel_testing
