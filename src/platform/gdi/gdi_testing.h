// Test view of the GDI engine stand-in: live surfaces and scripted
// failures of EngStretchBlt.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"

namespace gdi_testing {

// Engine surfaces made by EngCreateBitmap and not yet deleted.
QV_PLATFORM_API size_t LiveSurfaceCount();

// After `skip` more calls, the next `count` EngStretchBlt calls made on the
// calling thread fail with ERROR_INSUFFICIENT_BUFFER (a count of 0 stops
// failing).
QV_PLATFORM_API void FailStretchBlts(unsigned count, unsigned skip = 0);

}  // namespace gdi_testing
