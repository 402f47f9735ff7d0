/*
 * Hands out COM objects for the render class and keeps two process-wide counts that hold the
 * module in memory. GetRenderClassObject makes a factory, whose CreateInstance makes callback
 * objects. The factory's constructor and destructor move the live count, LockServer moves the lock
 * count, and CanUnloadRenderServer needs both at zero.
 */
#include "core/xlrender/classfactory.h"

#include <new>

#include "core/xlrender/oemuni.h"
#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "platform/unidrv/printoemuni.h"

namespace {

// Changed only by interlocked increments and decrements.
volatile LONG g_cServerLocks = 0;
volatile LONG g_cLiveObjects = 0;

// Exchanges 0 for 0, so the value is read atomically and left unchanged.
LONG Read(volatile LONG* value) { return InterlockedCompareExchange(value, 0, 0); }

}  // namespace

void RenderServerObjectCreated() { InterlockedIncrement(&g_cLiveObjects); }
void RenderServerObjectDestroyed() { InterlockedDecrement(&g_cLiveObjects); }

IQVZNR7RenderCF::IQVZNR7RenderCF() : m_cRef(1) { RenderServerObjectCreated(); }

IQVZNR7RenderCF::~IQVZNR7RenderCF() { RenderServerObjectDestroyed(); }

HRESULT IQVZNR7RenderCF::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG IQVZNR7RenderCF::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG IQVZNR7RenderCF::Release() {
  const LONG remaining = InterlockedDecrement(&m_cRef);
  // Decides on the decremented result, not on m_cRef, which another thread may have changed or
  // freed by now.
  if (remaining == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(remaining);
}

HRESULT IQVZNR7RenderCF::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  IQVZNR7RenderCB* callback = new (std::nothrow) IQVZNR7RenderCB();
  if (callback == nullptr) return E_OUTOFMEMORY;
  // The query's reference is the only one that survives.
  const HRESULT hr = callback->QueryInterface(riid, ppv);
  callback->Release();
  return hr;
}

HRESULT IQVZNR7RenderCF::LockServer(BOOL fLock) {
  if (fLock) {
    InterlockedIncrement(&g_cServerLocks);
  } else {
    // Each FALSE must pair with an earlier TRUE: the count has no floor, and a negative value also
    // blocks unloading.
    InterlockedDecrement(&g_cServerLocks);
  }
  return S_OK;
}

HRESULT GetRenderClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, CLSID_OEMRENDER)) return CLASS_E_CLASSNOTAVAILABLE;
  IQVZNR7RenderCF* factory = new (std::nothrow) IQVZNR7RenderCF();
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  // Drops the creator's reference. After a successful query the count goes from 2 to 1 and the
  // caller owns the factory; after E_NOINTERFACE it goes from 1 to 0 and the factory deletes
  // itself.
  factory->Release();
  return hr;
}

HRESULT CanUnloadRenderServer() {
  return (Read(&g_cLiveObjects) != 0 || Read(&g_cServerLocks) != 0) ? S_FALSE : S_OK;
}

namespace classfactory_testing {
LONG LiveObjects() { return Read(&g_cLiveObjects); }
LONG ServerLocks() { return Read(&g_cServerLocks); }
}  // namespace classfactory_testing
