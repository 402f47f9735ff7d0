// Stand-in usage collector: every call is logged in order with its
// arguments; the record goes nowhere.
#include <atomic>
#include <mutex>

#include "platform/base/paths.h"
#include "platform/base/winerror.h"
#include "platform/com/com_testing.h"
#include "platform/com/refcountedobject.h"
#include "platform/usagecollector/usagecollector_testing.h"

namespace usagecollector_testing {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_log;
HRESULT g_createResult = S_OK;
// Atomic because Born and Gone change it without taking g_mutex.
std::atomic<long> g_liveObjects{0};
CallHook g_hook = nullptr;

void Born() { g_liveObjects.fetch_add(1); }
void Gone() { g_liveObjects.fetch_sub(1); }

// Appends one entry, then calls the hook. The hook is copied under the lock but called after its
// release, because a hook that calls CallLog or Reset would otherwise lock the same non-recursive
// mutex twice. If it throws, the entry is already in the log.
void Log(int slot, std::string arguments) {
  CallHook hook;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.push_back(std::to_string(slot) + "(" + arguments + ")");
    hook = g_hook;
  }
  if (hook != nullptr) hook(slot);
}

std::string Text(BSTR text) {
  if (text == nullptr) return "(null)";
  // The length comes from the BSTR itself, so a null character inside the text does not cut it
  // short.
  return paths::Utf8(std::u16string(text, SysStringLen(text)));
}

// The numbers given to Log are vtable positions counted from 0: IUnknown takes 0 to 2 and the
// Unused methods 3 to 6, so SetKeyText is 7.
class Collector final : public RefCountedObject<IQVUsageCollector, Born, Gone> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
    return AnswerInterface(iid, ppv, {&IID_IQVUsageCollector});
  }
  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetKeyText(LONG item, BSTR text) override {
    Log(7, std::to_string(item) + ", " + Text(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Submit() override {
    Log(8, "");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Complete(LONG* flags) override {
    // The value is only read; the caller's flags stay as they were.
    Log(9, flags != nullptr ? std::to_string(*flags) : std::string("null"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetItemText(LONG item, BSTR text) override {
    Log(10, std::to_string(item) + ", " + Text(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetItemValue(LONG item, LONG value) override {
    Log(11, std::to_string(item) + ", " + std::to_string(value));
    return S_OK;
  }

 private:
  ~Collector() override = default;
};

HRESULT Create(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Answered before an object exists, so a set failure never changes the live count.
    if (FAILED(g_createResult)) return g_createResult;
  }
  Collector* object = new Collector;
  const HRESULT hr = object->QueryInterface(iid, ppv);
  // Drops the creation reference. After a successful query the caller's own reference keeps the
  // object alive; after a failed one this frees it.
  object->Release();
  return hr;
}

}  // namespace

void RegisterUsageCollectorClass() { com_testing::RegisterClass(CLSID_QVUsageCollector, Create); }

std::vector<std::string> CallLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_log;
}

void SetCreateResult(HRESULT result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_createResult = result;
}

void SetCallHook(CallHook hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hook = hook;
}

void Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log.clear();
  g_hook = nullptr;
  // g_liveObjects is left alone, since objects still held will lower it when they go.
  g_createResult = S_OK;
}

long LiveObjectCount() { return g_liveObjects.load(); }

}  // namespace usagecollector_testing
