// Local memory as the plug-in frees it: blocks that the system hands out
// (SIDs and SID texts) go back through LocalFree.
#pragma once

#include "platform/base/windef.h"

using HLOCAL = HANDLE;

extern "C" {
// Frees a block that a stand-in handed out; NULL on success.  NULL in gives
// NULL out; an unknown block answers itself with ERROR_INVALID_HANDLE and
// is left alone.
QV_PLATFORM_API HLOCAL LocalFree(HLOCAL hMem);
}
