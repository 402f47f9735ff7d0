// The host's part of Unidrv for one device context: the device object with
// its procedure table (spool writes go through the plug-in's WritePrinter,
// GPD settings and standard variables come from the helper interface),
// Unidrv's own drawing and document functions that the plug-in's hooks pass
// on to (the document and page functions send the GPD's commands; the
// drawing functions only count, as this host does not rasterise), and the
// dispatch of each entry point to the plug-in's hook or to Unidrv.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "host/jobdescription.h"
#include "host/printerdescription.h"
#include "platform/gdi/winddi.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/unidrv/printoem.h"

namespace host {

// Unidrv's helper interface as the host publishes it: GPD options and
// standard variables from the scene's helper, spool writes through the
// device's route (the same road as the procedure table's).
class UnidrvHelperInterface final : public IPrintOemDriverUni {
 public:
  explicit UnidrvHelperInterface(unidrv::DriverHelper& settings) : settings_(settings) {}
  UnidrvHelperInterface(const UnidrvHelperInterface&) = delete;
  UnidrvHelperInterface& operator=(const UnidrvHelperInterface&) = delete;
  ~UnidrvHelperInterface() = default;

  // References held by the plug-in (the host owns the object).
  LONG References() const { return refs_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pdriverobj, PCSTR feature, PVOID output,
                                                DWORD size, PDWORD needed, PDWORD options) override {
    return settings_.DrvGetDriverSetting(pdriverobj, feature, output, size, needed, options);
  }
  HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD size,
                                             DWORD* written) override;
  HRESULT STDMETHODCALLTYPE DrvXMoveTo(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvYMoveTo(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvGetStandardVariable(PDEVOBJ pdevobj, DWORD index, PVOID buffer,
                                                   DWORD size, PDWORD needed) override {
    return settings_.DrvGetStandardVariable(pdevobj, index, buffer, size, needed);
  }
  HRESULT STDMETHODCALLTYPE DrvGetGPDData(PDEVOBJ, DWORD, PVOID, PVOID, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvUniTextOut() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvWriteAbortBuf(PDEVOBJ, PVOID, DWORD, DWORD) override {
    return E_NOTIMPL;
  }

 private:
  unidrv::DriverHelper& settings_;
  std::atomic<LONG> refs_{0};
};

class UnidrvDevice {
 public:
  // How Unidrv's spool output reaches the plug-in (IPrintOemUni's
  // WritePrinter) and how a callback id reaches it (CommandCallback).
  using WriteRoute = std::function<DWORD(PDEVOBJ, const void*, DWORD)>;
  using CommandRoute = std::function<void(PDEVOBJ, DWORD id)>;

  UnidrvDevice(const PrinterDescription& printer, const JobDescription& job,
               unidrv::DriverHelper& helper, WriteRoute write, CommandRoute command);
  ~UnidrvDevice();
  UnidrvDevice(const UnidrvDevice&) = delete;
  UnidrvDevice& operator=(const UnidrvDevice&) = delete;

  DEVOBJ* Devobj() { return &record_.devobj; }
  // Unidrv's own functions, as EnablePDEV receives them.
  DRVENABLEDATA* UnidrvFunctions() { return &unidrvTable_; }
  // The plug-in's hooks from EnableDriver.
  void SetHooks(const DRVENABLEDATA& hooks);
  // The function that GDI calls for an entry point: the plug-in's hook, or
  // Unidrv's own when the plug-in does not hook it.
  PFN Entry(ULONG index) const;
  bool Hooks(ULONG index) const;

  // Unidrv writing bytes itself (literal GPD commands).
  void WriteLiteral(const std::vector<std::uint8_t>& bytes);
  // The GPD commands of one point of the job, in order.
  void SendCommands(CommandPoint at);

  // Drawing calls that reached Unidrv's own functions, by entry point.
  const std::map<std::string, std::uint32_t>& LeftToUnidrv() const { return leftToUnidrv_; }
  void CountLeftToUnidrv(const char* name) { ++leftToUnidrv_[name]; }

  static UnidrvDevice* FromDevobj(const void* devobj);

 private:
  friend struct UnidrvDeviceAccess;
  // The device object first, so that the plug-in's device handle leads
  // back to this object.
  struct Record {
    DEVOBJ devobj;
    UnidrvDevice* owner;
  };

  const PrinterDescription& printer_;
  const JobDescription& job_;
  unidrv::DriverHelper& helper_;
  WriteRoute write_;
  CommandRoute command_;
  Record record_{};
  DRVPROCS procs_{};
  std::vector<DRVFN> unidrvFunctions_;
  DRVENABLEDATA unidrvTable_{};
  std::map<ULONG, PFN> hooks_;
  std::map<std::string, std::uint32_t> leftToUnidrv_;
};

}  // namespace host
