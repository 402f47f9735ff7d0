// Test seam of the profiler client.
#pragma once

#include "shared/trace/profilerclient.h"

namespace trace_testing {

// Returns the client to its state at module load: detaches from the library
// as unload would, drops the client's reference on it and forgets the
// binding, so that the next trace binds again.  Only while no other thread
// traces.
void ResetProfilerClient();

}  // namespace trace_testing
