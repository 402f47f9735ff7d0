// The render plug-in module as Unidrv sees it: loaded with dlopen, its class
// factory taken through DllGetClassObject, one callback object created, and
// the callback object's methods called in Unidrv's order.  Unloading
// releases the callback object, asks DllCanUnloadNow and closes the module.
#pragma once

#include <string>

#include "platform/base/guid.h"
#include "platform/gdi/winddi.h"
#include "platform/unidrv/printoem.h"
#include "platform/unidrv/printoemuni.h"

namespace host {

class RenderPlugin {
 public:
  RenderPlugin() = default;
  ~RenderPlugin();
  RenderPlugin(const RenderPlugin&) = delete;
  RenderPlugin& operator=(const RenderPlugin&) = delete;

  // False, with the reason, when the module cannot be loaded, lacks an
  // export, or will not make the render class's callback object.
  bool Load(const std::string& modulePath, std::string* error);

  // The callback object, for Unidrv's spool route; NULL before Load.
  IPrintOemUni2* Interface() const { return callback_; }
  // The module's handle, as Unidrv hands it over with DEVMODE requests.
  HANDLE ModuleHandle() const { return module_; }

  HRESULT PublishDriverInterface(IUnknown* helper);
  // GetImplementedMethod answered S_OK.
  bool Implements(const char* method);
  HRESULT GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed);
  HRESULT DevMode(DWORD mode, POEMDMPARAM param);
  HRESULT EnableDriver(DWORD version, DWORD size, DRVENABLEDATA* ded);
  HRESULT EnablePDEV(PDEVOBJ pdevobj, PWSTR printerName, ULONG cjGdiInfo, GDIINFO* gdiInfo,
                     ULONG cjDevInfo, DEVINFO* devInfo, DRVENABLEDATA* unidrvFunctions,
                     PDEVOEM* devOem);
  HRESULT DisablePDEV(PDEVOBJ pdevobj);
  HRESULT DisableDriver();
  HRESULT CommandCallback(PDEVOBJ pdevobj, DWORD id);

  // Releases the callback object and answers what DllCanUnloadNow says
  // then; the module stays mapped until Unload or destruction.
  HRESULT ReleaseObject();
  void Unload();

 private:
  void* module_ = nullptr;
  IPrintOemUni2* callback_ = nullptr;
  HRESULT (*canUnloadNow_)() = nullptr;
};

}  // namespace host
