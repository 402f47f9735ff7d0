// Stand-in device-status servers: every printer's device is a table of
// values by object identifier that Get reads and Set writes, with the
// failures a test scripted; every call is logged in order.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/base/paths.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/com/com_testing.h"
#include "platform/com/combase.h"
#include "platform/devicestatus/devicestatus_testing.h"

namespace devicestatus_testing {
namespace {

// Plays the printer side of the probe, connection and request interfaces on one shared table of
// these records, one per scripted printer. Each server call takes the global lock, finds its
// record by name and passes through Enter, which counts and logs it and may fail it from the
// script. A request only collects items; values move when a connection that was opened hands the
// request to Get or Set, so the order is Open, Add, perhaps SetValue, then the transfer, and
// GetStatus or GetValue last. Servers keep the printer's name and look the record up again on
// every call.
struct DeviceState {
  std::u16string printer;
  Device device;
  std::map<std::string, unsigned> calls;  // per method, for the failure script
  std::vector<BYTE> languagesSeen;
};

// Guards the log, the device table and the fields of requests and connections. FindDevice, Enter,
// ReadFrom and WriteTo take no lock themselves, so their callers must hold it.
std::recursive_mutex g_mutex;
std::vector<std::string> g_log;
std::atomic<long> g_liveObjects{0};

std::vector<DeviceState>& Devices() {
  static std::vector<DeviceState> devices;
  return devices;
}

// The pointer goes into a vector that SetDevice can grow and Reset empties, so use it only while
// the lock is held. An empty name finds nothing: a request that has not yet gone through a
// connection is logged but has no failure script.
DeviceState* FindDevice(const std::u16string& printer) {
  if (printer.empty()) return nullptr;
  for (DeviceState& d : Devices())
    if (wstr::CompareNoCaseAscii(d.printer.c_str(), printer.c_str()) == 0) return &d;
  return nullptr;
}

// Logs the call and answers the scripted failure of this call, or S_OK.
HRESULT Enter(DeviceState* device, const char* method, const std::string& text) {
  HRESULT result = S_OK;
  if (device != nullptr) {
    // Calls are counted per method name and device, whether they succeed or fail. The names in a
    // script must therefore match the strings passed here exactly.
    const unsigned n = ++device->calls[method];
    for (const MethodFailure& f : device->device.failures) {
      // With skip 2 and times 1, calls 1 and 2 pass, call 3 fails (3 - 2 = 1) and call 4 passes (4
      // - 2 = 2). Subtracting skip, rather than adding it to times, keeps the default UINT_MAX
      // from overflowing.
      if (f.method == method && n > f.skip && n - f.skip <= f.times) {
        result = f.result;
        break;
      }
    }
  }
  // Only a scripted failure gets the suffix. Errors that the servers find later, such as a null
  // pointer or an unknown index, leave a plain entry, because the call is logged before its
  // arguments are checked.
  g_log.push_back(FAILED(result) ? text + " failed" : text);
  return result;
}

std::string Text(const WCHAR* text) { return text != nullptr ? paths::Utf8(text) : "(null)"; }

std::string Hex(const BYTE* bytes, DWORD size) {
  std::string out;
  // Room for a space, two digits and the terminator; the bytes 01 and 00 give "01 00".
  char digits[4];
  for (DWORD i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += digits;
  }
  return out;
}

BYTE ConsoleLanguage(const DeviceState& device) {
  auto it = device.device.values.find(kConsoleLocalization);
  if (it == device.device.values.end() || it->second.data.empty()) return 1;
  return it->second.data[0];
}

// {d3b1c2e0-6a41-4f7e-9c55-1f0a7e3d2b90}: answers the stand-in request
// object behind an interface pointer.
constexpr IID IID_StandinRequest = {
    0xd3b1c2e0, 0x6a41, 0x4f7e, {0x9c, 0x55, 0x1f, 0x0a, 0x7e, 0x3d, 0x2b, 0x90}};

// Reference counting and interface lookup shared by the three servers. An object starts with one
// reference that belongs to its creator and deletes itself when the last one is released.
template <class Interface>
class StandinObject : public Interface {
 public:
  StandinObject() { g_liveObjects.fetch_add(1); }
  // Must be virtual: Release deletes through this base, and the derived class's members have to be
  // destroyed too.
  virtual ~StandinObject() { g_liveObjects.fetch_sub(1); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != OwnIid()) return E_NOINTERFACE;
    *ppv = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object, and refs_ with it, may be gone by the
    // return.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual const IID& OwnIid() const = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

class ProbeServer final : public StandinObject<IQVDeviceProbe> {
 public:
  HRESULT STDMETHODCALLTYPE Probe(LPCWSTR printerName, LPCWSTR portName, LONG* value,
                                  LONG* secondValue) override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    DeviceState* device = FindDevice(printerName != nullptr ? printerName : u"");
    const HRESULT hr =
        Enter(device, "Probe", "Probe(" + Text(printerName) + ", " + Text(portName) + ")");
    // A scripted failure leaves both outputs untouched, whereas a failing probeResult is returned
    // after the two values have been written.
    if (FAILED(hr)) return hr;
    if (value == nullptr || secondValue == nullptr) return E_POINTER;
    if (device == nullptr) return E_FAIL;
    *value = device->device.probeValue;
    *secondValue = device->device.probeSecondValue;
    return device->device.probeResult;
  }

 protected:
  const IID& OwnIid() const override { return IID_IQVDeviceProbe; }
};

// Holds items by index, each with an optional value to write and the answer of the last Get.
// Nothing here reaches the device until a connection calls ReadFrom or WriteTo.
class Request final : public StandinObject<IQVDeviceRequest> {
 public:
  struct Item {
    std::u16string identifier;
    // Kept apart from the value itself, so that an empty value set on purpose is still written.
    bool hasSetValue = false;
    DeviceValue setValue;
    bool answered = false;
    DeviceValue answer;
  };

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
    // Hands out the concrete class instead of an interface, which lets Transfer get at ReadFrom
    // and WriteTo. It takes a reference like any other query, so the caller must release it.
    if (ppv != nullptr && iid == IID_StandinRequest) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return StandinObject<IQVDeviceRequest>::QueryInterface(iid, ppv);
  }

  HRESULT STDMETHODCALLTYPE Unused3() override { return Unused("Unused3"); }
  HRESULT STDMETHODCALLTYPE Unused4() override { return Unused("Unused4"); }
  HRESULT STDMETHODCALLTYPE Unused5() override { return Unused("Unused5"); }
  HRESULT STDMETHODCALLTYPE Unused7() override { return Unused("Unused7"); }
  HRESULT STDMETHODCALLTYPE Unused9() override { return Unused("Unused9"); }
  HRESULT STDMETHODCALLTYPE Unused10() override { return Unused("Unused10"); }
  HRESULT STDMETHODCALLTYPE Unused11() override { return Unused("Unused11"); }
  HRESULT STDMETHODCALLTYPE Unused12() override { return Unused("Unused12"); }
  HRESULT STDMETHODCALLTYPE Unused15() override { return Unused("Unused15"); }
  HRESULT STDMETHODCALLTYPE Unused16() override { return Unused("Unused16"); }
  HRESULT STDMETHODCALLTYPE Unused17() override { return Unused("Unused17"); }

  HRESULT STDMETHODCALLTYPE Add(LONG index, LPCWSTR identifier) override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const HRESULT hr = Enter(FindDevice(printer_), "Add",
                             "Add(" + std::to_string(index) + ", " + Text(identifier) + ")");
    if (FAILED(hr)) return hr;
    if (identifier == nullptr) return E_POINTER;
    Item item;
    item.identifier = identifier;
    // Adding at an index already in use replaces the whole item, including its pending value and
    // its earlier answer.
    items_[index] = std::move(item);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clear() override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const HRESULT hr = Enter(FindDevice(printer_), "Clear", "Clear");
    if (FAILED(hr)) return hr;
    // printer_ stays, so later calls on the emptied request still count against the same device's
    // script.
    items_.clear();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetValue(LONG index, BYTE type, const void* value,
                                     DWORD size) override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const auto* bytes = static_cast<const BYTE*>(value);
    const HRESULT hr =
        Enter(FindDevice(printer_), "SetValue",
              "SetValue(" + std::to_string(index) + ", " + std::to_string(type) + ", " +
                  (bytes != nullptr ? Hex(bytes, size) : std::string("(null)")) + ")");
    if (FAILED(hr)) return hr;
    if (bytes == nullptr && size != 0) return E_POINTER;
    auto it = items_.find(index);
    // A value can only be attached to an item that Add has already put at this index.
    if (it == items_.end()) return E_INVALIDARG;
    it->second.hasSetValue = true;
    it->second.setValue = DeviceValue{type, std::vector<BYTE>(bytes, bytes + size)};
    return S_OK;
  }

  // The data buffer comes from CoTaskMemAlloc and becomes the caller's, to be freed with
  // CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE GetValue(LONG index, BYTE* type, BYTE** data, DWORD* size) override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const HRESULT hr =
        Enter(FindDevice(printer_), "GetValue", "GetValue(" + std::to_string(index) + ")");
    if (FAILED(hr)) return hr;
    if (type == nullptr || data == nullptr || size == nullptr) return E_POINTER;
    *type = 0;
    *data = nullptr;
    *size = 0;
    auto it = items_.find(index);
    if (it == items_.end()) return E_INVALIDARG;
    // An unanswered item is no error here: the call succeeds with type 0, a null pointer and size
    // 0. GetStatus is what tells it from an answered item with empty data.
    if (!it->second.answered) return S_OK;
    const DeviceValue& answer = it->second.answer;
    *type = answer.type;
    if (!answer.data.empty()) {
      *data = static_cast<BYTE*>(CoTaskMemAlloc(answer.data.size()));
      if (*data == nullptr) return E_OUTOFMEMORY;
      std::memcpy(*data, answer.data.data(), answer.data.size());
      *size = static_cast<DWORD>(answer.data.size());
    }
    return S_OK;
  }

  // The return value speaks for the call and *status for the item. For an identifier the device
  // lacks, the call gives S_OK and the status E_FAIL, as it also does before the first Get.
  HRESULT STDMETHODCALLTYPE GetStatus(LONG index, HRESULT* status) override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const HRESULT hr =
        Enter(FindDevice(printer_), "GetStatus", "GetStatus(" + std::to_string(index) + ")");
    if (FAILED(hr)) return hr;
    if (status == nullptr) return E_POINTER;
    auto it = items_.find(index);
    if (it == items_.end()) return E_INVALIDARG;
    *status = it->second.answered ? S_OK : E_FAIL;
    return S_OK;
  }

  // Called by a connection with the global lock held.
  void ReadFrom(DeviceState& device) {
    printer_ = device.printer;
    bool otherItem = false;
    for (auto& [index, item] : items_) {
      auto it = device.device.values.find(item.identifier);
      item.answered = it != device.device.values.end();
      // The answer is a copy, so a later Set does not change what GetValue returns until the next
      // Get. An identifier that has since vanished loses its old answer.
      item.answer = item.answered ? it->second : DeviceValue{};
      if (item.identifier != kConsoleLocalization) otherItem = true;
    }
    // Adds one entry per Get, however many items it read. A Get that asks only for the console
    // localization adds none, so reading the language does not show up as work done in it.
    if (otherItem) device.languagesSeen.push_back(ConsoleLanguage(device));
  }
  // Writing may add identifiers the device did not have, which it then answers. The pending values
  // stay in the request, so a second Set writes them again, and the items' answers are not
  // refreshed.
  void WriteTo(DeviceState& device) {
    printer_ = device.printer;
    for (auto& [index, item] : items_)
      if (item.hasSetValue) device.device.values[item.identifier] = item.setValue;
  }

 protected:
  const IID& OwnIid() const override { return IID_IQVDeviceRequest; }

 private:
  // Logs the bare name and bypasses Enter, so these methods are neither counted nor open to
  // scripted failures.
  HRESULT Unused(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_log.push_back(name);
    return E_NOTIMPL;
  }

  std::map<LONG, Item> items_;
  std::u16string printer_;  // of the connection it last went through
};

// Remembers which printer it was opened for and whether it is open; Get and Set share Transfer and
// differ only in the request method they run.
class Connection final : public StandinObject<IQVDeviceConnection> {
 public:
  HRESULT STDMETHODCALLTYPE Open(LPCWSTR printerName) override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    DeviceState* device = FindDevice(printerName != nullptr ? printerName : u"");
    const HRESULT hr = Enter(device, "Open", "Open(" + Text(printerName) + ")");
    if (FAILED(hr)) return hr;
    if (device == nullptr) return E_FAIL;
    // Set only on success, so a failed Open leaves an earlier printer and open state as they were.
    printer_ = device->printer;
    open_ = true;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Unused4() override { return Unused("Unused4"); }
  HRESULT STDMETHODCALLTYPE Unused6() override { return Unused("Unused6"); }

  HRESULT STDMETHODCALLTYPE Get(IQVDeviceRequest* request) override {
    return Transfer(request, "Get", &Request::ReadFrom);
  }
  HRESULT STDMETHODCALLTYPE Set(IQVDeviceRequest* request) override {
    return Transfer(request, "Set", &Request::WriteTo);
  }

  HRESULT STDMETHODCALLTYPE Close() override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const HRESULT hr = Enter(FindDevice(printer_), "Close", "Close");
    if (FAILED(hr)) return hr;
    if (!open_) return E_UNEXPECTED;
    // The printer name is kept, so calls after Close still find the device and its script, but Get
    // and Set are refused.
    open_ = false;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Configure(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f,
                                      LONG g) override {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::string text = "Configure(";
    const LONG values[] = {a, b, c, d, e, f, g};
    for (size_t i = 0; i < 7; ++i) text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
    // The seven numbers are only logged. The connection need not be open, and the result is
    // whatever the script says.
    return Enter(FindDevice(printer_), "Configure", text + ")");
  }

 protected:
  const IID& OwnIid() const override { return IID_IQVDeviceConnection; }

 private:
  // Runs `work` on the request under the lock. The script is consulted first, so a scripted
  // failure wins over a closed connection or a bad request.
  HRESULT Transfer(IQVDeviceRequest* request, const char* method,
                   void (Request::*work)(DeviceState&)) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    DeviceState* device = FindDevice(printer_);
    const HRESULT hr = Enter(device, method, method);
    if (FAILED(hr)) return hr;
    // The device can be missing on an open connection when Reset has emptied the table since Open.
    if (!open_ || device == nullptr) return E_UNEXPECTED;
    Request* standin = nullptr;
    if (request == nullptr ||
        FAILED(request->QueryInterface(IID_StandinRequest, reinterpret_cast<void**>(&standin)))) {
      return E_INVALIDARG;
    }
    (standin->*work)(*device);
    // Gives back the reference that the query for IID_StandinRequest took.
    standin->Release();
    return S_OK;
  }

  HRESULT Unused(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_log.push_back(name);
    return E_NOTIMPL;
  }

  std::u16string printer_;
  bool open_ = false;
};

template <class T>
HRESULT Create(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // The new object holds one reference. A successful query makes it two and the Release below
  // leaves the caller's one; after a failed query that Release destroys the object.
  T* object = new T;
  const HRESULT hr = object->QueryInterface(iid, ppv);
  object->Release();
  return hr;
}

}  // namespace

void RegisterDeviceStatusClasses() {
  com_testing::RegisterClass(CLSID_QVDeviceProbe, Create<ProbeServer>);
  com_testing::RegisterClass(CLSID_QVDeviceConnection, Create<Connection>);
  com_testing::RegisterClass(CLSID_QVDeviceRequest, Create<Request>);
}

// Does not touch the live object count. Objects that survive keep their printer name and find the
// device again once it has been scripted anew.
void Reset() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Devices().clear();
  g_log.clear();
}

void SetDevice(const std::u16string& printer, const Device& device) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (DeviceState* d = FindDevice(printer)) {
    // Replaces values and failures but keeps the call counts and the languages seen. After three
    // Gets, a new failure with skip 3 hits the very next Get.
    d->device = device;
    return;
  }
  Devices().push_back(DeviceState{printer, device, {}, {}});
}

std::optional<DeviceValue> ValueOf(const std::u16string& printer,
                                   const std::u16string& identifier) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  const DeviceState* d = FindDevice(printer);
  if (d == nullptr) return std::nullopt;
  auto it = d->device.values.find(identifier);
  if (it == d->device.values.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> CallLog() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_log;
}

std::vector<BYTE> LanguagesSeen(const std::u16string& printer) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  const DeviceState* d = FindDevice(printer);
  return d != nullptr ? d->languagesSeen : std::vector<BYTE>{};
}

long LiveObjectCount() { return g_liveObjects.load(); }

}  // namespace devicestatus_testing
