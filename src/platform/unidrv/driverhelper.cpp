/*
 * Serves a plug-in's questions about driver options and standard variables from values set
 * beforehand, and passes its spool output on to WriteSpool. A plug-in can arrive by two ways: the
 * COM interface, or the function table that Attach puts into the device object. The table's
 * setting and variable functions find the helper through the device pointer and call the same
 * methods as the interface, turning an HRESULT into a BOOL. Attach must come before use of the
 * table.
 */
#include "platform/unidrv/driverhelper.h"

#include <cstring>

#include "platform/base/winerror.h"
#include "platform/unidrv/devicetable.h"
#include "platform/unidrv/spoolroute.h"

namespace unidrv {
namespace {

DeviceTable<DriverHelper>& Table() {
  static DeviceTable<DriverHelper> t;
  return t;
}

DWORD ProcWriteSpoolBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD size) {
  return WriteSpool(pdevobj, buffer, size);
}

BOOL ProcGetDriverSetting(PVOID pdriverobj, PCSTR feature, PVOID output, DWORD size, PDWORD needed,
                          PDWORD options) {
  // The table's functions carry no context argument, so the device pointer is the key to the
  // helper.
  DriverHelper* helper = DriverHelper::Find(pdriverobj);
  if (helper == nullptr) return FALSE;
  return SUCCEEDED(helper->DrvGetDriverSetting(pdriverobj, feature, output, size, needed, options))
             ? TRUE
             : FALSE;
}

BOOL ProcGetStandardVariable(PDEVOBJ pdevobj, DWORD index, PVOID buffer, DWORD size,
                             PDWORD needed) {
  DriverHelper* helper = DriverHelper::Find(pdevobj);
  if (helper == nullptr) return FALSE;
  return SUCCEEDED(helper->DrvGetStandardVariable(pdevobj, index, buffer, size, needed)) ? TRUE
                                                                                         : FALSE;
}

// One table serves all device objects; entries not assigned here stay zero.
DRVPROCS g_helperProcs = [] {
  DRVPROCS p{};
  p.DrvWriteSpoolBuf = ProcWriteSpoolBuf;
  p.DrvGetDriverSetting = ProcGetDriverSetting;
  p.DrvGetStandardVariable = ProcGetStandardVariable;
  return p;
}();

}  // namespace

DriverHelper::DriverHelper() = default;

DriverHelper::~DriverHelper() { Table().EraseValue(this); }

void DriverHelper::SetOption(const std::string& feature, const std::string& keyword) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_[feature] = keyword;
}

void DriverHelper::ClearOption(const std::string& feature) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.erase(feature);
}

void DriverHelper::SetStandardVariable(DWORD index, DWORD value) {
  std::lock_guard<std::mutex> lock(mutex_);
  variables_[index] = value;
}

void DriverHelper::Attach(DEVOBJ& devobj, SpoolSink& sink) {
  // The sink is attached first, so the device object has its spool target before the helper can be
  // found through it.
  sink.Attach(devobj);
  devobj.pDrvProcs = &g_helperProcs;
  Table().Set(&devobj, this);
}

// Ends the pairing but leaves `pDrvProcs` set; the table's setting and variable functions then
// answer FALSE.
void DriverHelper::Detach(DEVOBJ& devobj) { Table().Erase(&devobj, this); }

DriverHelper* DriverHelper::Find(const void* devobj) { return Table().Find(devobj); }

HRESULT DriverHelper::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverUni)) {
    *ppv = static_cast<IPrintOemDriverUni*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The helper's lifetime belongs to whoever made it (the host or a test);
// the count only records who holds it.
ULONG DriverHelper::AddRef() { return static_cast<ULONG>(++refs_); }
ULONG DriverHelper::Release() { return static_cast<ULONG>(--refs_); }

HRESULT DriverHelper::DrvGetDriverSetting(PVOID /*pdriverobj*/, PCSTR feature, PVOID output,
                                          DWORD size, PDWORD needed, PDWORD options) {
  // Counts attempts, including those that fail below.
  ++optionReads_;
  if (feature == nullptr) return E_INVALIDARG;
  // Copied under the lock, so the caller's buffers are written after it is released.
  std::string keyword;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = options_.find(feature);
    if (it == options_.end()) return E_FAIL;
    keyword = it->second;
  }
  // Includes the terminator: "A4" needs 3 bytes.
  const DWORD required = static_cast<DWORD>(keyword.size() + 1);
  if (needed != nullptr) *needed = required;
  if (options != nullptr) *options = 1;
  // A size query: it fails, but `needed` and `options` are already filled in.
  if (output == nullptr) return E_FAIL;
  auto* out = static_cast<char*>(output);
  // With "A4" and a size of 5 the output is "A4XXX"; with a size of 1 it is "A". Both succeed.
  if (unterminated_) {
    // Fill every byte the caller offered, with no terminator.
    for (DWORD i = 0; i < size; ++i) out[i] = i < keyword.size() ? keyword[i] : 'X';
    return S_OK;
  }
  if (size < required) return E_FAIL;
  std::memcpy(out, keyword.c_str(), required);
  return S_OK;
}

HRESULT DriverHelper::DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD size, DWORD* written) {
  const DWORD n = WriteSpool(pdevobj, buffer, size);
  if (written != nullptr) *written = n;
  // A short write fails, while `written` still tells how much went through.
  return n == size ? S_OK : E_FAIL;
}

HRESULT DriverHelper::DrvGetStandardVariable(PDEVOBJ /*pdevobj*/, DWORD index, PVOID buffer,
                                             DWORD size, PDWORD needed) {
  DWORD value = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = variables_.find(index);
    if (it == variables_.end()) return E_FAIL;
    value = it->second;
  }
  // Reported before the size check, so a caller with too small a buffer learns the size.
  if (needed != nullptr) *needed = sizeof(DWORD);
  if (buffer == nullptr || size < sizeof(DWORD)) return E_FAIL;
  std::memcpy(buffer, &value, sizeof(DWORD));
  return S_OK;
}

}  // namespace unidrv
