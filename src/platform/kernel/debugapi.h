// Text for an attached debugger, and the debugger itself.  No debugger is
// ever attached here: the texts are kept for the tests
// (kernel_testing::DebugOutput), and a test may pretend that a debugger is
// present, in which case DebugBreak is counted instead of stopping.
#pragma once

#include "platform/base/windef.h"

extern "C" {
// Appends the text; NULL is ignored.  Never changes the last error.
QV_PLATFORM_API void OutputDebugStringA(LPCSTR text);
// FALSE unless a test said otherwise.
QV_PLATFORM_API BOOL IsDebuggerPresent();
// Counted (kernel_testing::DebugBreakCount); never stops the process.
QV_PLATFORM_API void DebugBreak();
}
