// Test view of the process's COM initialisation tracker.
#pragma once

#include "platform/base/windef.h"

namespace cominittracker_testing {

// Threads that hold a record in the process's tracker now (0 without one).
UINT ProcessThreadCount();

}  // namespace cominittracker_testing
