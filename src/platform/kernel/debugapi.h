// Text for an attached debugger.  No debugger is ever attached here: the
// texts are kept for the tests (kernel_testing::DebugOutput) and go nowhere
// else.
#pragma once

#include "platform/base/windef.h"

extern "C" {
// Appends the text; NULL is ignored.  Never changes the last error.
QV_PLATFORM_API void OutputDebugStringA(LPCSTR text);
}
