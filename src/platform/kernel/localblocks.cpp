/*
 * Ties localblocks::Allocate and LocalFree to one shared registry, so that LocalFree accepts just
 * the blocks handed out there and not yet freed.
 */
#include "platform/kernel/localblocks.h"

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/kernel/blockregistry.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/kernel/localmem.h"

namespace {
blockregistry::BlockRegistry& Registry() {
  static blockregistry::BlockRegistry registry;
  return registry;
}
}  // namespace

namespace localblocks {
void* Allocate(size_t size) { return Registry().Allocate(size); }
}  // namespace localblocks

namespace kernel_testing {
size_t LiveLocalBlockCount() { return Registry().LiveCount(); }
}  // namespace kernel_testing

extern "C" HLOCAL LocalFree(HLOCAL hMem) {
  if (hMem == nullptr) return nullptr;
  // The registry only looks the address up before it refuses, so a foreign pointer is never
  // dereferenced.
  if (!Registry().Free(hMem)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  return nullptr;
}
