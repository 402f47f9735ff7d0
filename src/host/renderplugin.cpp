/*
 * Drives a COM-style render object that lives in a shared library. Load opens the library, finds
 * its two exports and obtains the object through a class factory; the forwarding methods then pass
 * their arguments to that object. Without an object they answer E_FAIL, or false from Implements.
 * The object's code is inside the library, so ReleaseObject has to come before Unload.
 */
#include "host/renderplugin.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/base/winerror.h"

namespace host {
namespace {

// Gives eight upper-case digits, so E_FAIL reads 0x80004005; the cast keeps a negative HRESULT
// from being formatted as a signed value.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

// The order matters: Release runs code in the module, which dlclose may unmap.
RenderPlugin::~RenderPlugin() {
  ReleaseObject();
  Unload();
}

bool RenderPlugin::Load(const std::string& modulePath, std::string* error) {
  // RTLD_NOW makes unresolved functions fail here and not in the middle of a job; RTLD_LOCAL keeps
  // the module's symbols from serving libraries loaded later.
  module_ = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) {
    // Reading dlerror clears it, so the text is fetched once and kept.
    const char* why = dlerror();
    *error = "cannot load the plug-in module " + modulePath + ": " + (why != nullptr ? why : "?");
    return false;
  }
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(dlsym(module_, "DllGetClassObject"));
  canUnloadNow_ = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllCanUnloadNow"));
  // From here on a failure leaves the module open; Unload or the destructor closes it.
  if (get == nullptr || canUnloadNow_ == nullptr) {
    *error = "the plug-in module " + modulePath + " lacks DllGetClassObject or DllCanUnloadNow";
    return false;
  }
  void* factory = nullptr;
  HRESULT hr = get(CLSID_OEMRENDER, IID_IClassFactory, &factory);
  if (FAILED(hr) || factory == nullptr) {
    *error = "the plug-in module does not serve the render class (DllGetClassObject " + Hex(hr) + ")";
    return false;
  }
  auto* cf = static_cast<IClassFactory*>(factory);
  void* object = nullptr;
  hr = cf->CreateInstance(nullptr, IID_IPrintOemUni2, &object);
  callback_ = static_cast<IPrintOemUni2*>(object);
  // The created object holds its own reference, so the factory is released before the result is
  // checked, on success and failure alike.
  cf->Release();
  if (FAILED(hr) || callback_ == nullptr) {
    callback_ = nullptr;
    *error = "the plug-in's class factory made no callback object (CreateInstance " + Hex(hr) + ")";
    return false;
  }
  return true;
}

HRESULT RenderPlugin::PublishDriverInterface(IUnknown* helper) {
  return callback_ ? callback_->PublishDriverInterface(helper) : E_FAIL;
}

bool RenderPlugin::Implements(const char* method) {
  // S_FALSE is a success code too, so a SUCCEEDED test would count it as a yes.
  return callback_ && callback_->GetImplementedMethod(const_cast<PSTR>(method)) == S_OK;
}

HRESULT RenderPlugin::GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
  return callback_ ? callback_->GetInfo(mode, buffer, size, needed) : E_FAIL;
}

HRESULT RenderPlugin::DevMode(DWORD mode, POEMDMPARAM param) {
  return callback_ ? callback_->DevMode(mode, param) : E_FAIL;
}

HRESULT RenderPlugin::EnableDriver(DWORD version, DWORD size, DRVENABLEDATA* ded) {
  return callback_ ? callback_->EnableDriver(version, size, ded) : E_FAIL;
}

HRESULT RenderPlugin::EnablePDEV(PDEVOBJ pdevobj, PWSTR printerName, ULONG cjGdiInfo,
                                 GDIINFO* gdiInfo, ULONG cjDevInfo, DEVINFO* devInfo,
                                 DRVENABLEDATA* unidrvFunctions, PDEVOEM* devOem) {
  // The 0 and nullptr are the count and array of pattern surfaces, of which this host passes none.
  return callback_ ? callback_->EnablePDEV(pdevobj, printerName, 0, nullptr, cjGdiInfo, gdiInfo,
                                           cjDevInfo, devInfo, unidrvFunctions, devOem)
                   : E_FAIL;
}

HRESULT RenderPlugin::DisablePDEV(PDEVOBJ pdevobj) {
  return callback_ ? callback_->DisablePDEV(pdevobj) : E_FAIL;
}

HRESULT RenderPlugin::DisableDriver() { return callback_ ? callback_->DisableDriver() : E_FAIL; }

HRESULT RenderPlugin::CommandCallback(PDEVOBJ pdevobj, DWORD id) {
  // The plug-in needs somewhere to store its result, but the caller gets the HRESULT only.
  INT result = 0;
  return callback_ ? callback_->CommandCallback(pdevobj, id, 0, nullptr, &result) : E_FAIL;
}

// The question is put after the release, so this reference no longer holds the module. A second
// call skips the release and just asks again; with no export known the answer is S_OK.
HRESULT RenderPlugin::ReleaseObject() {
  if (callback_ != nullptr) {
    callback_->Release();
    callback_ = nullptr;
  }
  return canUnloadNow_ != nullptr ? canUnloadNow_() : S_OK;
}

void RenderPlugin::Unload() {
  if (module_ != nullptr) {
    dlclose(module_);
    module_ = nullptr;
    // The pointer leads into the closed module, so it must not survive it.
    canUnloadNow_ = nullptr;
  }
}

}  // namespace host
