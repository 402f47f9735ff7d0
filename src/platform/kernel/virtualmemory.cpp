/*
 * Maps anonymous pages for virtual regions and serves heap blocks from the C library. Each mapping
 * is entered in an ordered map from base address to size and protection, and the calls that
 * protect, free or query memory look it up there. The map is read and changed only under g_mutex,
 * while the planned failures and the heap block count are atomics that need no lock. Refused calls
 * set the last error before they return.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <dlfcn.h>

#include "platform/base/winerror.h"
#include "platform/base/kernel.h"
#include "platform/kernel/kernel_testing.h"
#include "platform/kernel/memoryapi.h"

namespace {

struct Region {
  // Already rounded up to whole pages, so it is the exact length to unmap.
  SIZE_T size;
  DWORD allocationProtect;
};

std::mutex g_mutex;
std::atomic<unsigned> g_failVirtual{0};
std::atomic<size_t> g_liveHeapBlocks{0};

// Built on first use, so a call made during another file's static initialisation still finds a
// constructed map.
std::map<uintptr_t, Region>& Regions() {
  static std::map<uintptr_t, Region> regions;
  return regions;
}

SIZE_T PageSize() {
  static const SIZE_T size = static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE));
  return size;
}

// -1 marks a refused protection, because PROT_NONE is itself 0 on Linux and could not be told from
// a failure.
int ProtFlags(DWORD protect) {
  switch (protect) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
    default: return -1;
  }
}

// The region that holds [address, address + size); 0 when none does.
uintptr_t RegionOf(uintptr_t address, SIZE_T size, Region* out) {
  auto& regions = Regions();
  // upper_bound finds the first base above the address, so the entry before it is the only region
  // that can hold it.
  auto it = regions.upper_bound(address);
  if (it == regions.begin()) return 0;
  --it;
  // The offset is checked first, so the subtraction after it cannot wrap. Comparing sizes rather
  // than end addresses also keeps a huge size from overflowing.
  if (address - it->first >= it->second.size || size > it->second.size - (address - it->first))
    return 0;
  if (out != nullptr) *out = it->second;
  return it->first;
}

// A heap handle of its own, so that a foreign handle can be told apart.
int g_processHeapTag;

}  // namespace

extern "C" {

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  const int prot = ProtFlags(protect);
  // The upper limit on size keeps the rounding to whole pages below from wrapping.
  if (address != nullptr || size == 0 || (allocationType & MEM_COMMIT) == 0 || prot < 0 ||
      size > (SIZE_T{1} << 46)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Takes one planned failure, if any is left. A failed exchange reloads pending, so the loop ends
  // with a nonzero value only when this call took one, and two threads cannot take the same one.
  // Calls refused above use none up.
  unsigned pending = g_failVirtual.load();
  while (pending != 0 && !g_failVirtual.compare_exchange_weak(pending, pending - 1)) {
  }
  if (pending != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // With 4096-byte pages, a size of 5000 becomes 8192.
  const SIZE_T pages = (size + PageSize() - 1) / PageSize() * PageSize();
  void* mapped = ::mmap(nullptr, pages, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  Regions()[reinterpret_cast<uintptr_t>(mapped)] = Region{pages, protect};
  return mapped;
}

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect) {
  const int prot = ProtFlags(newProtect);
  // Widens the range to every page it touches. With 4096-byte pages, address 0x1FF0 and size 0x20
  // give start 0x1000 and length 0x2000, two pages.
  const auto start = reinterpret_cast<uintptr_t>(address) / PageSize() * PageSize();
  const SIZE_T length =
      (reinterpret_cast<uintptr_t>(address) + size - start + PageSize() - 1) / PageSize() *
      PageSize();
  // Held until mprotect is done, so that VirtualFree cannot unmap the region between the check and
  // the change.
  std::lock_guard<std::mutex> lock(g_mutex);
  Region region{};
  if (prot < 0 || size == 0 || oldProtect == nullptr || RegionOf(start, length, &region) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (::mprotect(reinterpret_cast<void*>(start), length, prot) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Pages are not tracked one by one: the region's first protection is
  // what a caller gets back.
  *oldProtect = region.allocationProtect;
  return TRUE;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& regions = Regions();
  // An exact lookup, so an address inside a region is refused.
  auto it = regions.find(reinterpret_cast<uintptr_t>(address));
  if (freeType != MEM_RELEASE || size != 0 || it == regions.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ::munmap(address, it->second.size);
  // Erased under the same lock as the unmapping. The system may give the address out again at
  // once, and a new region's entry must not be the one erased.
  regions.erase(it);
  return TRUE;
}

SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length) {
  if (buffer == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto a = reinterpret_cast<uintptr_t>(address);
  const uintptr_t page = a / PageSize() * PageSize();
  MEMORY_BASIC_INFORMATION info{};
  info.BaseAddress = reinterpret_cast<PVOID>(page);
  info.State = MEM_COMMIT;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Region region{};
    const uintptr_t base = RegionOf(a, 1, &region);
    if (base != 0) {
      info.AllocationBase = reinterpret_cast<PVOID>(base);
      info.AllocationProtect = region.allocationProtect;
      // Counts from the queried page to the region's end: base 0x10000, size 0x3000 and address
      // 0x11234 give 0x2000.
      info.RegionSize = base + region.size - page;
      info.Protect = region.allocationProtect;
      info.Type = MEM_PRIVATE;
      *buffer = info;
      return sizeof(info);
    }
  }
  Dl_info dl{};
  // dladdr finds the loaded module that contains the address, if there is one.
  if (address != nullptr && ::dladdr(address, &dl) != 0 && dl.dli_fbase != nullptr) {
    info.AllocationBase = dl.dli_fbase;
    info.Type = MEM_IMAGE;
  } else {
    info.AllocationBase = reinterpret_cast<PVOID>(page);
    info.Type = MEM_PRIVATE;
  }
  info.AllocationProtect = PAGE_READWRITE;
  info.Protect = PAGE_READWRITE;
  info.RegionSize = PageSize();
  *buffer = info;
  return sizeof(info);
}

void GetSystemInfo(LPSYSTEM_INFO systemInfo) {
  if (systemInfo == nullptr) return;
  std::memset(systemInfo, 0, sizeof(*systemInfo));
  systemInfo->wProcessorArchitecture = 9;  // x64
  systemInfo->dwPageSize = static_cast<DWORD>(PageSize());
  systemInfo->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  systemInfo->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf answers -1 when it cannot tell, which is reported as one processor.
  systemInfo->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  systemInfo->dwActiveProcessorMask = 1;
  systemInfo->dwAllocationGranularity = 0x10000;
}

HANDLE GetProcessHeap() { return &g_processHeapTag; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != GetProcessHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Asks for at least one byte, since the C library may answer NULL for zero bytes and that would
  // be taken for a lack of memory.
  void* block = (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, bytes == 0 ? 1 : bytes)
                                                 : std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr)
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  else
    g_liveHeapBlocks.fetch_add(1);
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, LPVOID block) {
  if (heap != GetProcessHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // NULL was never counted, so it must not lower the count, which would wrap below zero.
  if (block != nullptr) g_liveHeapBlocks.fetch_sub(1);
  std::free(block);
  return TRUE;
}

}  // extern "C"

namespace kernel_testing {

void FailVirtualAllocs(unsigned count) { g_failVirtual.store(count); }

size_t LiveHeapBlocks() { return g_liveHeapBlocks.load(); }

size_t LiveVirtualRegions() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Regions().size();
}

}  // namespace kernel_testing
