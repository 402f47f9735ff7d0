// Entry points of the loadable module: the class object of the render class
// and the answer whether the module may be unloaded.
#include "core/xlrender/classfactory.h"
#include "platform/base/guid.h"
#include "platform/base/winerror.h"

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                 void** ppv) {
  return GetRenderClassObject(rclsid, riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return CanUnloadRenderServer(); }
}
