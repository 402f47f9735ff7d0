// Scene-setting for the kernel stand-ins: failing global allocations.
#pragma once

#include "platform/base/windef.h"

namespace kernel_testing {

// After `skip` more successful calls, the next `count` GlobalAlloc calls
// made on the calling thread fail with ERROR_NOT_ENOUGH_MEMORY (a count of 0
// stops failing).
QV_PLATFORM_API void FailGlobalAllocs(unsigned count, unsigned skip = 0);

// Global blocks allocated and not yet freed in this process.
QV_PLATFORM_API long LiveGlobalBlocks();

}  // namespace kernel_testing
