// Test seam of the allocation entry points: forget the resolved functions,
// make the resolvers answer given functions, and count resolutions.
#pragma once

#include "shared/memory/memory.h"

namespace memory_testing {

struct Resolvers {
  AllocateFunction allocate = nullptr;
  FreeFunction release = nullptr;
};

Resolvers& ResolverOverride();
void ResetForTesting(Resolvers resolvers = {});
unsigned ResolveAllocateCount();
unsigned ResolveFreeCount();

}  // namespace memory_testing
