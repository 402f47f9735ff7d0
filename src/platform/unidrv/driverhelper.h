// Stand-in for Unidrv's helper interface and the device object's procedure
// table.  Both answer from the same GPD option map (feature name -> current
// option keyword) and standard-variable map, and both spool routes write to
// the spool sink attached to the device object, in order, or to the plug-in
// when the device object's spool output is routed to it (spoolroute.h).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/unidrv/printoem.h"
#include "platform/unidrv/spoolsink.h"

namespace unidrv {

class QV_PLATFORM_API DriverHelper final : public IPrintOemDriverUni {
 public:
  DriverHelper();
  ~DriverHelper();
  DriverHelper(const DriverHelper&) = delete;
  DriverHelper& operator=(const DriverHelper&) = delete;

  // Scene: the GPD's current options and Unidrv's standard variables.
  void SetOption(const std::string& feature, const std::string& keyword);
  void ClearOption(const std::string& feature);
  void SetStandardVariable(DWORD index, DWORD value);
  // The option answer fills the whole output buffer without a terminator,
  // as a misbehaving core driver might.
  void SetUnterminatedAnswers(bool on) { unterminated_ = on; }
  // How often DrvGetDriverSetting was asked, by either route.
  unsigned OptionReads() const { return optionReads_; }

  // Makes `devobj` use this helper's answers through its procedure table
  // (DrvGetDriverSetting, DrvGetStandardVariable) and writes through the
  // sink's DrvWriteSpoolBuf.
  void Attach(DEVOBJ& devobj, SpoolSink& sink);
  void Detach(DEVOBJ& devobj);
  static DriverHelper* Find(const void* devobj);

  // Reference count, for tests of who holds the interface.
  LONG References() const { return refs_; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IPrintOemDriverUni
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pdriverobj, PCSTR feature, PVOID output,
                                                DWORD size, PDWORD needed, PDWORD options) override;
  HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD size,
                                             DWORD* written) override;
  HRESULT STDMETHODCALLTYPE DrvXMoveTo(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvYMoveTo(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvGetStandardVariable(PDEVOBJ pdevobj, DWORD index, PVOID buffer,
                                                   DWORD size, PDWORD needed) override;
  HRESULT STDMETHODCALLTYPE DrvGetGPDData(PDEVOBJ, DWORD, PVOID, PVOID, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvUniTextOut() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvWriteAbortBuf(PDEVOBJ, PVOID, DWORD, DWORD) override {
    return E_NOTIMPL;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> options_;
  std::map<DWORD, DWORD> variables_;
  bool unterminated_ = false;
  std::atomic<unsigned> optionReads_{0};
  std::atomic<LONG> refs_{1};
};

}  // namespace unidrv
