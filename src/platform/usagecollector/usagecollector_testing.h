// Scene-setting for the stand-in usage collector: it records every call it
// receives, in order, and keeps nothing else.
#pragma once

#include <string>
#include <vector>

#include "platform/base/windef.h"
#include "platform/usagecollector/usagecollector.h"

namespace usagecollector_testing {

// Puts the collector class into the class table behind CoCreateInstance
// (com_testing::UnregisterClass takes it out again).
QV_PLATFORM_API void RegisterUsageCollectorClass();

// Every call in order, named by its slot: "7(0, 1234#Model)",
// "10(2, App)", "11(1, 5)", "9(0)" (the value *flags held, "9(null)" for
// a NULL pointer), "8()".  Texts are written in UTF-8, "(null)" for a NULL
// BSTR.
QV_PLATFORM_API std::vector<std::string> CallLog();

// S_OK lets creation work; a failure makes every creation answer it.
QV_PLATFORM_API void SetCreateResult(HRESULT result);

// Called with the slot number at every logged call, after logging it; a
// test may raise from it to see what the caller does with an exception.
using CallHook = void (*)(int slot);
QV_PLATFORM_API void SetCallHook(CallHook hook);

// Forgets the log and the hook and lets creation work again (live objects
// stay valid).
QV_PLATFORM_API void Reset();

// Collector objects alive.
QV_PLATFORM_API long LiveObjectCount();

}  // namespace usagecollector_testing
