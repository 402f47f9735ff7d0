// Blocks that stand-ins hand to the caller for LocalFree.  Internal to the
// platform library.
#pragma once

#include <cstddef>

namespace localblocks {

// A zero-filled block of `size` bytes (at least one), or NULL.
void* Allocate(size_t size);

}  // namespace localblocks
