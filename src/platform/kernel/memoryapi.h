// Virtual memory, the process heap and the machine's page size, over mmap,
// mprotect and munmap and the C library's heap.  Regions are committed and
// released whole; VirtualProtect changes whole pages inside a region.
#pragma once

#include "platform/base/windef.h"

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD MEM_FREE = 0x10000;
constexpr DWORD MEM_PRIVATE = 0x20000;
constexpr DWORD MEM_IMAGE = 0x1000000;

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

constexpr DWORD HEAP_ZERO_MEMORY = 0x08;

struct MEMORY_BASIC_INFORMATION {
  PVOID BaseAddress;
  PVOID AllocationBase;
  DWORD AllocationProtect;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};
using PMEMORY_BASIC_INFORMATION = MEMORY_BASIC_INFORMATION*;

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

extern "C" {
// A new region of whole pages (address must be NULL; MEM_COMMIT, with or
// without MEM_RESERVE), PAGE_NOACCESS or PAGE_READWRITE; zero-filled.
// NULL with ERROR_NOT_ENOUGH_MEMORY or ERROR_INVALID_PARAMETER.
QV_PLATFORM_API LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType,
                                    DWORD protect);
// Pages of a region made PAGE_NOACCESS, PAGE_READONLY or PAGE_READWRITE.
QV_PLATFORM_API BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect,
                                    PDWORD oldProtect);
// MEM_RELEASE of a whole region: size 0 and the region's base.
QV_PLATFORM_API BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
// The region that holds the address: a region of VirtualAlloc, a loaded
// module (its base is the module handle), or else the page itself.
QV_PLATFORM_API SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer,
                                    SIZE_T length);
QV_PLATFORM_API void GetSystemInfo(LPSYSTEM_INFO systemInfo);

QV_PLATFORM_API HANDLE GetProcessHeap();
// Blocks of the process heap (the C library's heap); HEAP_ZERO_MEMORY
// zero-fills.  Any other heap handle fails.
QV_PLATFORM_API LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
QV_PLATFORM_API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
}
