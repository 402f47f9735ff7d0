// Kernel object handles as the plug-in closes them.
#pragma once

#include "platform/base/windef.h"

extern "C" {
// Closes a token or file handle.  An unknown, already closed or pseudo
// handle answers FALSE with ERROR_INVALID_HANDLE.
QV_PLATFORM_API BOOL CloseHandle(HANDLE hObject);
}
