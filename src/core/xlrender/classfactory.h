// The COM server of the render plug-in: the class factory of the render
// class and the process-wide counts that decide whether the module may be
// unloaded.  The module's exports DllGetClassObject and DllCanUnloadNow
// answer through GetRenderClassObject and CanUnloadRenderServer.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/windef.h"

class IQVZNR7RenderCF final : public IClassFactory {
 public:
  IQVZNR7RenderCF();
  virtual ~IQVZNR7RenderCF();
  IQVZNR7RenderCF(const IQVZNR7RenderCF&) = delete;
  IQVZNR7RenderCF& operator=(const IQVZNR7RenderCF&) = delete;

  // IUnknown and IClassFactory answer; anything else E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  // At zero the factory deletes itself.
  ULONG STDMETHODCALLTYPE Release() override;
  // A new callback object, queried for `riid`; CLASS_E_NOAGGREGATION with
  // an outer object, E_OUTOFMEMORY when it cannot be made.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  // TRUE raises, FALSE lowers the server lock count.  S_OK.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

 private:
  LONG m_cRef;
};

// The class object of CLSID_OEMRENDER queried for `riid`;
// CLASS_E_CLASSNOTAVAILABLE (and NULL) for any other class.
HRESULT GetRenderClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

// S_FALSE while a class factory or callback object lives or the server is
// locked; S_OK otherwise.
HRESULT CanUnloadRenderServer();

// The live-object count: every factory and callback object raises it when
// made and lowers it when destroyed.
void RenderServerObjectCreated();
void RenderServerObjectDestroyed();

namespace classfactory_testing {
LONG LiveObjects();
LONG ServerLocks();
}  // namespace classfactory_testing
