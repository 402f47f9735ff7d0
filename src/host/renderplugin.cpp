#include "host/renderplugin.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/base/winerror.h"

namespace host {
namespace {

// {6d6abf26-9f38-11d1-882a-00c04fb961ec}
constexpr CLSID kRenderClass = {
    0x6d6abf26, 0x9f38, 0x11d1, {0x88, 0x2a, 0x00, 0xc0, 0x4f, 0xb9, 0x61, 0xec}};
// {b91220ac-15cc-4e7a-a21e-9591f34d6f6c}
constexpr IID kCallbackInterface = {
    0xb91220ac, 0x15cc, 0x4e7a, {0xa2, 0x1e, 0x95, 0x91, 0xf3, 0x4d, 0x6f, 0x6c}};

// The callback object's methods in their slot order, as far as the host
// calls them.
struct Callback : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetInfo(DWORD, PVOID, DWORD, PDWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE DevMode(DWORD, POEMDMPARAM) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableDriver(DWORD, ULONG, DRVENABLEDATA*) = 0;
  virtual HRESULT STDMETHODCALLTYPE DisableDriver() = 0;
  virtual HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ, PWSTR, ULONG, HSURF*, ULONG, GDIINFO*,
                                               ULONG, DEVINFO*, DRVENABLEDATA*, PDEVOEM*) = 0;
  virtual HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ, PDEVOBJ) = 0;
  virtual HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE DriverDMS(PVOID, PVOID, DWORD, PDWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ, DWORD, DWORD, PDWORD, INT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE ImageProcessing() = 0;
  virtual HRESULT STDMETHODCALLTYPE FilterGraphics() = 0;
  virtual HRESULT STDMETHODCALLTYPE Compression() = 0;
  virtual HRESULT STDMETHODCALLTYPE HalftonePattern() = 0;
  virtual HRESULT STDMETHODCALLTYPE MemoryUsage() = 0;
  virtual HRESULT STDMETHODCALLTYPE TTYGetInfo() = 0;
  virtual HRESULT STDMETHODCALLTYPE DownloadFontHeader() = 0;
  virtual HRESULT STDMETHODCALLTYPE DownloadCharGlyph() = 0;
  virtual HRESULT STDMETHODCALLTYPE TTDownloadMethod() = 0;
  virtual HRESULT STDMETHODCALLTYPE OutputCharStr() = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFontCmd() = 0;
  virtual HRESULT STDMETHODCALLTYPE TextOutAsBitmap() = 0;
  virtual HRESULT STDMETHODCALLTYPE WritePrinter(PDEVOBJ, PVOID, DWORD, PDWORD) = 0;

 protected:
  ~Callback() = default;
};

Callback* Cb(void* p) { return static_cast<Callback*>(p); }

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

RenderPlugin::~RenderPlugin() {
  ReleaseObject();
  Unload();
}

bool RenderPlugin::Load(const std::string& modulePath, std::string* error) {
  module_ = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) {
    const char* why = dlerror();
    *error = "cannot load the plug-in module " + modulePath + ": " + (why != nullptr ? why : "?");
    return false;
  }
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(dlsym(module_, "DllGetClassObject"));
  canUnloadNow_ = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllCanUnloadNow"));
  if (get == nullptr || canUnloadNow_ == nullptr) {
    *error = "the plug-in module " + modulePath + " lacks DllGetClassObject or DllCanUnloadNow";
    return false;
  }
  void* factory = nullptr;
  HRESULT hr = get(kRenderClass, IID_IClassFactory, &factory);
  if (FAILED(hr) || factory == nullptr) {
    *error = "the plug-in module does not serve the render class (DllGetClassObject " + Hex(hr) + ")";
    return false;
  }
  auto* cf = static_cast<IClassFactory*>(factory);
  hr = cf->CreateInstance(nullptr, kCallbackInterface, &callback_);
  cf->Release();
  if (FAILED(hr) || callback_ == nullptr) {
    callback_ = nullptr;
    *error = "the plug-in's class factory made no callback object (CreateInstance " + Hex(hr) + ")";
    return false;
  }
  return true;
}

HRESULT RenderPlugin::PublishDriverInterface(IUnknown* helper) {
  return callback_ ? Cb(callback_)->PublishDriverInterface(helper) : E_FAIL;
}

bool RenderPlugin::Implements(const char* method) {
  return callback_ && Cb(callback_)->GetImplementedMethod(const_cast<PSTR>(method)) == S_OK;
}

HRESULT RenderPlugin::GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
  return callback_ ? Cb(callback_)->GetInfo(mode, buffer, size, needed) : E_FAIL;
}

HRESULT RenderPlugin::DevMode(DWORD mode, POEMDMPARAM param) {
  return callback_ ? Cb(callback_)->DevMode(mode, param) : E_FAIL;
}

HRESULT RenderPlugin::EnableDriver(DWORD version, DWORD size, DRVENABLEDATA* ded) {
  return callback_ ? Cb(callback_)->EnableDriver(version, size, ded) : E_FAIL;
}

HRESULT RenderPlugin::EnablePDEV(PDEVOBJ pdevobj, PWSTR printerName, ULONG cjGdiInfo,
                                 GDIINFO* gdiInfo, ULONG cjDevInfo, DEVINFO* devInfo,
                                 DRVENABLEDATA* unidrvFunctions, PDEVOEM* devOem) {
  return callback_ ? Cb(callback_)->EnablePDEV(pdevobj, printerName, 0, nullptr, cjGdiInfo, gdiInfo,
                                               cjDevInfo, devInfo, unidrvFunctions, devOem)
                   : E_FAIL;
}

HRESULT RenderPlugin::DisablePDEV(PDEVOBJ pdevobj) {
  return callback_ ? Cb(callback_)->DisablePDEV(pdevobj) : E_FAIL;
}

HRESULT RenderPlugin::DisableDriver() { return callback_ ? Cb(callback_)->DisableDriver() : E_FAIL; }

HRESULT RenderPlugin::CommandCallback(PDEVOBJ pdevobj, DWORD id) {
  INT result = 0;
  return callback_ ? Cb(callback_)->CommandCallback(pdevobj, id, 0, nullptr, &result) : E_FAIL;
}

HRESULT RenderPlugin::WritePrinter(PDEVOBJ pdevobj, PVOID buffer, DWORD size, PDWORD written) {
  return callback_ ? Cb(callback_)->WritePrinter(pdevobj, buffer, size, written) : E_FAIL;
}

HRESULT RenderPlugin::ReleaseObject() {
  if (callback_ != nullptr) {
    Cb(callback_)->Release();
    callback_ = nullptr;
  }
  return canUnloadNow_ != nullptr ? canUnloadNow_() : S_OK;
}

void RenderPlugin::Unload() {
  if (module_ != nullptr) {
    dlclose(module_);
    module_ = nullptr;
    canUnloadNow_ = nullptr;
  }
}

}  // namespace host
