// COM apartments and object creation as the plug-in uses them.
//
// Each thread joins an apartment with CoInitialize / CoInitializeEx and
// leaves it with a matching CoUninitialize.  The first call on a thread
// answers S_OK, later calls of the same model S_FALSE (each counts and needs
// its own CoUninitialize), a call of the other model RPC_E_CHANGED_MODE
// (does not count).  There is no implicit multi-threaded apartment: a thread
// that has not joined one cannot create objects.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/windef.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

extern "C" {
// CoInitializeEx(reserved, COINIT_APARTMENTTHREADED).
QV_PLATFORM_API HRESULT CoInitialize(LPVOID reserved);
// A non-NULL reserved pointer or a flag other than the two models answers
// E_INVALIDARG.
QV_PLATFORM_API HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
// Leaves the apartment once; the last call tears it down.  Nothing happens
// on a thread that is in no apartment.
QV_PLATFORM_API void CoUninitialize();

// Creates an object of a class in the class table.  Answers E_INVALIDARG
// for a NULL out pointer, CO_E_NOTINITIALIZED on a thread in no apartment,
// REGDB_E_CLASSNOTREG for a class that is not in the table, else what the
// class's create function answers.  *ppv is NULL on every failure.
QV_PLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID iid,
                                         void** ppv);

// The COM task allocator, through which servers hand out blocks that the
// caller frees.  A request of 0 bytes answers a block of its own; NULL when
// memory is short.  CoTaskMemFree(NULL) does nothing.
QV_PLATFORM_API LPVOID CoTaskMemAlloc(SIZE_T size);
QV_PLATFORM_API void CoTaskMemFree(LPVOID block);
}
