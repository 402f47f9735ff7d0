// Entry points of the loadable module.  The render class is not served yet:
// every class id answers CLASS_E_CLASSNOTAVAILABLE and the module may always
// be unloaded.
#include "platform/base/guid.h"
#include "platform/base/winerror.h"

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID /*clsid*/, REFIID /*iid*/,
                                                                 void** ppv) {
  if (ppv != nullptr) *ppv = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_OK; }
}
