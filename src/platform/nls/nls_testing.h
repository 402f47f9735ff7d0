// Scene-setting for the code-page conversions.
#pragma once

#include "platform/base/windef.h"

namespace nls_testing {

// Makes codePage the process's ANSI code page (GetACP, CP_ACP): 1252 until
// changed.  FALSE, and the ANSI code page unchanged, for CP_ACP or a code
// page that the conversions do not know.
QV_PLATFORM_API BOOL SetAnsiCodePage(UINT codePage);

}  // namespace nls_testing
