// Test view of the kernel stand-ins: the object table, local and global
// blocks, the debugger output.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/windef.h"

namespace kernel_testing {

// Handles opened and not yet closed (tokens and files).
QV_PLATFORM_API size_t OpenHandleCount();

// Blocks handed out for LocalFree and not yet freed.
QV_PLATFORM_API size_t LiveLocalBlockCount();

// After `skip` more successful calls, the next `count` GlobalAlloc calls
// made on the calling thread fail with ERROR_NOT_ENOUGH_MEMORY (a count of 0
// stops failing).
QV_PLATFORM_API void FailGlobalAllocs(unsigned count, unsigned skip = 0);
// Global blocks allocated and not yet freed in this process.
QV_PLATFORM_API size_t LiveGlobalBlocks();

// Everything OutputDebugStringA received since the last clear (at most
// 1 MiB is kept).
QV_PLATFORM_API std::string DebugOutput();
QV_PLATFORM_API void ClearDebugOutput();
// From now on every text is also appended to this host file (created when
// missing); false when it cannot be opened.
QV_PLATFORM_API bool MirrorDebugOutputToFile(const char* hostPath);

// What IsDebuggerPresent answers (false at start), and the DebugBreak calls
// made so far.
QV_PLATFORM_API void SetDebuggerPresent(bool present);
QV_PLATFORM_API unsigned DebugBreakCount();

// The next `count` VirtualAlloc calls fail with ERROR_NOT_ENOUGH_MEMORY.
QV_PLATFORM_API void FailVirtualAllocs(unsigned count);
// Regions of VirtualAlloc not yet released.
QV_PLATFORM_API size_t LiveVirtualRegions();

// Blocks of the process heap (HeapAlloc) not yet freed.
QV_PLATFORM_API size_t LiveHeapBlocks();

}  // namespace kernel_testing
