// Scene-setting for the stand-in COM runtime: the class table behind
// CoCreateInstance and the apartment counters.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/windef.h"

namespace com_testing {

// Makes an object of a registered class.  It answers like
// IClassFactory::CreateInstance: S_OK with *ppv set, or a failure with *ppv
// NULL.
using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** ppv);

// Registers (or replaces) the create function of a class.
QV_PLATFORM_API void RegisterClass(REFCLSID clsid, CreateFunction create);
QV_PLATFORM_API void UnregisterClass(REFCLSID clsid);
// Successful CoCreateInstance calls of a class since it was registered.
QV_PLATFORM_API unsigned CreateCount(REFCLSID clsid);

enum class Apartment { None, SingleThreaded, MultiThreaded };

// The calling thread's apartment and its counters.
struct ThreadState {
  Apartment apartment = Apartment::None;
  unsigned depth = 0;                        // initialisations not yet left
  unsigned initializeCalls = 0;              // CoInitialize / CoInitializeEx calls
  unsigned uninitializeCalls = 0;            // CoUninitialize calls, balanced or not
  unsigned unbalancedUninitializeCalls = 0;  // CoUninitialize in no apartment
};
QV_PLATFORM_API ThreadState CurrentThreadState();

// Process-wide counters.
struct ProcessState {
  unsigned liveApartments = 0;  // apartments joined and not yet left
  unsigned initializeCalls = 0;
  unsigned uninitializeCalls = 0;
  unsigned unbalancedUninitializeCalls = 0;
};
QV_PLATFORM_API ProcessState CurrentProcessState();

// Blocks of the COM task allocator not yet freed in this process.
QV_PLATFORM_API long LiveTaskBlockCount();

// Clears the class table and the process-wide call counters (not the live
// apartments, which belong to the threads that hold them).
QV_PLATFORM_API void Reset();

}  // namespace com_testing
