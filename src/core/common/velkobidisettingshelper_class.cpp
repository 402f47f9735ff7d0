/*
 * Reads a fixed set of values from a printer through COM servers and keeps them as a linked list
 * of entries. QueryDeviceValues must run first: it stores the printer, checks that the needed
 * driver files are listed and queues the value names. FetchDeviceValues then starts the
 * mini-installer library, initializes COM and lets a DeviceFetch open the connection, read the
 * entries in batches and store the DEVICE_ID with the printer. Errors inside travel as
 * CVelkoException and become FALSE in FetchDeviceValues. The helper owns the entry list and the
 * loaded library until it is destroyed.
 */
#include "core/common/velkobidisettingshelper_class.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "core/common/cqvcommon.h"
#include "core/common/dependentfiles.h"
#include "core/common/printerhelper.h"
#include "platform/base/winerror.h"
#include "platform/base/wstr.h"
#include "platform/com/combase.h"
#include "platform/devicestatus/devicestatus.h"
#include "platform/loader/libloader.h"
#include "platform/registry/winreg.h"
#include "platform/spooler/winspool.h"
#include "shared/com/cominittracker.h"
#include "shared/com/comref.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"
#include "shared/strings/velkoexception.h"

namespace {

// The device value table: value name and object identifier, one byte per
// component.
struct DeviceValueRow {
  const WCHAR* name;
  BYTE components[20];
  // An explicit length is needed because 0 is a legal component, so a zero byte cannot mark the
  // end.
  BYTE count;
};

// Each count must match the components listed before it. QueryDeviceValues queues every row, and
// AddRequest drops names beyond kMaxRequests, so that limit has to grow with the table.
constexpr DeviceValueRow kDeviceValues[] = {
    {u"SERIAL_NUMBER", {1, 3, 6, 1, 4, 1, 219, 2, 3, 9, 4, 2, 1, 1, 3, 3, 0}, 17},
    {u"DEVICE_ID", {1, 3, 6, 1, 4, 1, 219, 2, 3, 9, 1, 1, 7, 0}, 14},
    {u"prtConsoleLocalization", {1, 3, 6, 1, 2, 1, 43, 5, 1, 1, 10, 1}, 12},
    {u"DalmorDVC", {1, 4, 1, 2, 40}, 5},
    {u"CLCLinTableVersion", {1, 1, 2, 109}, 4},
    {u"SPECIALITY_TRAY", {1, 3, 3, 1, 33}, 5},
};
constexpr INT kDeviceValueRows = sizeof(kDeviceValues) / sizeof(kDeviceValues[0]);

constexpr WCHAR kDeviceIdName[] = u"DEVICE_ID";
constexpr WCHAR kConsoleName[] = u"prtConsoleLocalization";
constexpr WCHAR kDeviceIdValue[] = u"QVSTSSTR";
constexpr WCHAR kMiniInstallerFile[] = u"qvbmini.dll";
constexpr BYTE kFirstConsoleLanguage = 1;

// The text returned by the longest identifier stays far below this; the
// text ends after the number that passes it.
constexpr size_t kOidTextLimit = 251;

using PFN_MiniInstaller = int (*)(HANDLE printer, DWORD reserved, DWORD mode);

[[noreturn]] void Raise(DWORD code) { throw CVelkoException(code); }

void RequireSuccess(HRESULT hr) {
  if (FAILED(hr)) Raise(ERROR_INVALID_DATA);
}

// Values handed out by the request object are freed with the COM task allocator, unlike the
// tracked blocks used elsewhere here.
inline void ReleaseTaskBlock(void* block) { CoTaskMemFree(block); }
using TaskBlock = ScopedBlock<ReleaseTaskBlock>;

void DeleteEntry(BidiValueEntry* entry) {
  FreeAndNull(&entry->identifierText);
  FreeAndNull(&entry->data);
  delete entry;
}

// The exchange moves head on to the next entry before the current one is deleted, so no freed
// entry is read.
void DeleteEntries(BidiValueEntry* head) {
  while (head != nullptr) DeleteEntry(std::exchange(head, head->next));
}

// Entries made while a list is built; freed unless handed on.
class PendingList {
 public:
  PendingList() = default;
  ~PendingList() { DeleteEntries(head_); }
  PendingList(const PendingList&) = delete;
  PendingList& operator=(const PendingList&) = delete;

  // A new entry at the front of the list.
  BidiValueEntry& PushFront() {
    auto* entry = new BidiValueEntry;
    if (entry == nullptr) Raise(ERROR_NOT_ENOUGH_MEMORY);
    // Linked in before the caller fills it, so an exception while filling still frees the entry.
    // Adding at the front reverses the order: A, B, C becomes C, B, A.
    entry->next = head_;
    head_ = entry;
    return *entry;
  }
  // Ownership passes to the caller, and the destructor then finds an empty list.
  BidiValueEntry* Release() { return std::exchange(head_, nullptr); }

 private:
  BidiValueEntry* head_ = nullptr;
};

// `count` bytes widened to one wide character each, with a terminator.
TrackedBlock WidenBytes(const BYTE* bytes, size_t count) {
  // The block starts zeroed, so the extra unit is already the terminator: 3 bytes need 4 units, or
  // 8 bytes.
  TrackedBlock text = ZeroedTrackedBlock((count + 1) * sizeof(WCHAR));
  if (!text) Raise(ERROR_NOT_ENOUGH_MEMORY);
  WCHAR* units = text.get<WCHAR>();
  for (size_t i = 0; i < count; ++i) units[i] = bytes[i];
  return text;
}

// UTF-16 text of `count` bytes whose last character is replaced by the
// terminator; empty when it holds fewer than two characters.
TrackedBlock Utf16WithoutLast(const BYTE* bytes, size_t count) {
  // An odd last byte is dropped by the division. 7 bytes hold 3 units, of which 2 are kept,
  // followed by the zero already in the block.
  const size_t units = count / sizeof(WCHAR);
  const size_t kept = units >= 2 ? units - 1 : 0;
  TrackedBlock text = ZeroedTrackedBlock((kept + 1) * sizeof(WCHAR));
  if (!text) Raise(ERROR_NOT_ENOUGH_MEMORY);
  std::memcpy(text.get(), bytes, kept * sizeof(WCHAR));
  return text;
}

bool StartsWith(const BYTE* data, DWORD size, BYTE first, BYTE second) {
  // The size test comes first so that the two bytes are not read from shorter data.
  return size >= 2 && data[0] == first && data[1] == second;
}

// One fetch of the device's values: the servers, the printer information
// and the console language, and their release on every way out.
class DeviceFetch {
 public:
  explicit DeviceFetch(CVelkoBidiSettingsHelper& helper) : helper_(helper) {}
  // Also runs after a successful Run, which has by then cleared the flags and references, so
  // nothing is sent twice.
  ~DeviceFetch() { Abandon(); }
  DeviceFetch(const DeviceFetch&) = delete;
  DeviceFetch& operator=(const DeviceFetch&) = delete;

  void Run();

 private:
  void Connect();
  void SwitchConsoleToFirstLanguage();
  void FetchEntries();
  void WriteConsoleLanguage(DWORD language);
  void Abandon() noexcept;

  CVelkoBidiSettingsHelper& helper_;
  // Needed as long as the console language may have to be written back, so Run frees it last.
  TrackedBlock consoleOid_;
  TrackedBlock printerInfo_;
  ComRef<IQVDeviceConnection> connection_;
  ComRef<IQVDeviceRequest> request_;
  // The two flags tell Abandon what is left to undo. Run clears each one just before it does that
  // step itself.
  bool opened_ = false;
  bool consoleChanged_ = false;
  DWORD consoleLanguage_ = kFirstConsoleLanguage;
};

// The order matters: the language switch needs an open connection, the values are read while the
// first language is active, and the old language is restored before the connection closes.
void DeviceFetch::Run() {
  consoleOid_.reset(helper_.GetOidText(kConsoleName));
  if (!consoleOid_) Raise(ERROR_INVALID_DATA);
  // Only 0 stops the fetch; the answers 1 and 2 both go on.
  if (helper_.ProbeDevice() == 0) Raise(ERROR_INVALID_DATA);
  Connect();
  SwitchConsoleToFirstLanguage();
  FetchEntries();
  if (consoleChanged_) {
    // Cleared before the write: if the write throws, Abandon does not try the same write again.
    consoleChanged_ = false;
    WriteConsoleLanguage(consoleLanguage_);
  }
  // Cleared first for the same reason, so that a failing Close is not repeated by the destructor.
  opened_ = false;
  RequireSuccess(connection_->Close());
  request_->Clear();
  request_.Reset();
  connection_.Reset();
  printerInfo_.reset();
  consoleOid_.reset();
  helper_.SetFetched(TRUE);
  // Its answer is ignored on purpose of the flow: the values count as fetched even when the
  // DEVICE_ID cannot be stored.
  helper_.StoreDeviceId();
}

void DeviceFetch::Connect() {
  RequireSuccess(CoCreateInstance(CLSID_QVDeviceConnection, nullptr, CLSCTX_ALL,
                                  IID_IQVDeviceConnection, connection_.OutVoid()));
  BYTE* info = nullptr;
  const BOOL read = helper_.GetPrinterInfo2(helper_.GetPrinter(), 0, 0, &info);
  // The holder takes the block before the test, so it is freed when the next line throws.
  printerInfo_.reset(info);
  if (!read || !printerInfo_) Raise(ERROR_INVALID_DATA);
  RequireSuccess(connection_->Open(printerInfo_.get<PRINTER_INFO_2W>()->pPrinterName));
  // Set only after Open succeeded, so Abandon closes nothing that was not opened.
  opened_ = true;
  connection_->Configure(0, 0, 1, -1, -1, -1, -1);
  RequireSuccess(CoCreateInstance(CLSID_QVDeviceRequest, nullptr, CLSCTX_ALL, IID_IQVDeviceRequest,
                                  request_.OutVoid()));
}

// The device answers in its first console language while the values are
// read; the language it had is set back afterwards.
void DeviceFetch::SwitchConsoleToFirstLanguage() {
  RequireSuccess(request_->Clear());
  RequireSuccess(request_->Add(0, consoleOid_.get<WCHAR>()));
  RequireSuccess(connection_->Get(request_.Get()));
  BYTE type = 0;
  BYTE* data = nullptr;
  DWORD size = 0;
  const HRESULT hr = request_->GetValue(0, &type, &data, &size);
  // Takes the data before the result is checked, so it is released even if RequireSuccess throws.
  const TaskBlock answer(data);
  RequireSuccess(hr);
  // An empty answer is treated as the first language: nothing is switched and nothing has to be
  // restored later. An answer of 3 is remembered as 3 and replaced by 1.
  const BYTE language = (data != nullptr && size >= 1) ? data[0] : kFirstConsoleLanguage;
  if (language == kFirstConsoleLanguage) return;
  // Remembered before the device is written. If Set reports a failure, the device may or may not
  // have changed, and Abandon writes the old language back either way.
  consoleLanguage_ = language;
  consoleChanged_ = true;
  const DWORD first = kFirstConsoleLanguage;
  RequireSuccess(request_->SetValue(0, kDeviceValueNumber, &first, sizeof first));
  RequireSuccess(connection_->Set(request_.Get()));
  HRESULT status = S_OK;
  RequireSuccess(request_->GetStatus(0, &status));
}

void DeviceFetch::WriteConsoleLanguage(DWORD language) {
  // The request object is shared with FetchEntries, which has filled it with other identifiers, so
  // the console identifier must be added again.
  RequireSuccess(request_->Clear());
  RequireSuccess(request_->Add(0, consoleOid_.get<WCHAR>()));
  RequireSuccess(request_->SetValue(0, kDeviceValueNumber, &language, sizeof language));
  RequireSuccess(connection_->Set(request_.Get()));
  HRESULT status = S_OK;
  RequireSuccess(request_->GetStatus(0, &status));
}

// Fills the helper's entries in place, one request per batch. An empty list is no failure: Run
// goes on to restore the language and close.
void DeviceFetch::FetchEntries() {
  if (!helper_.BuildEntryList()) return;
  BidiValueEntry* next = helper_.GetEntryList();
  while (next != nullptr) {
    BidiValueEntry* batch[CVelkoBidiSettingsHelper::kBatchSize];
    LONG count = 0;
    // The loop leaves next at the first entry not yet looked at, so the following batch continues
    // there. With a batch size of 4, seven usable entries would go out as 4 and then 3.
    for (; next != nullptr && count < CVelkoBidiSettingsHelper::kBatchSize; next = next->next) {
      // A name without a table row has no identifier to ask for.
      if (next->identifierText != nullptr) batch[count++] = next;
    }
    // Reached when the rest of the list holds only entries without an identifier.
    if (count == 0) break;
    RequireSuccess(request_->Clear());
    for (LONG i = 0; i < count; ++i) RequireSuccess(request_->Add(i, batch[i]->identifierText));
    RequireSuccess(connection_->Get(request_.Get()));
    for (LONG i = 0; i < count; ++i) {
      HRESULT status = E_FAIL;
      RequireSuccess(request_->GetStatus(i, &status));
      // A value the device does not supply leaves just its own entry without data; the rest of the
      // batch is still read.
      if (status != S_OK) continue;
      BYTE type = 0;
      BYTE* data = nullptr;
      DWORD size = 0;
      const HRESULT hr = request_->GetValue(i, &type, &data, &size);
      const TaskBlock answer(data);
      RequireSuccess(hr);
      // Index i is the same in the request and in batch, which ties each answer to its entry.
      // StoreValue copies the bytes, so the answer can be freed at the end of this pass.
      helper_.StoreValue(data, size, type, batch[i]);
    }
  }
}

// After a failure: the console language the device had is set back and the
// connection closed, as far as the servers still answer.
void DeviceFetch::Abandon() noexcept {
  // Runs during unwinding and must not throw, so the results are ignored instead of going through
  // RequireSuccess. An opened connection implies that connection_ is set.
  if (request_ && opened_ && consoleChanged_) {
    const DWORD language = consoleLanguage_;
    HRESULT status = S_OK;
    request_->Clear();
    request_->Add(0, consoleOid_.get<WCHAR>());
    request_->SetValue(0, kDeviceValueNumber, &language, sizeof language);
    connection_->Set(request_.Get());
    request_->GetStatus(0, &status);
  }
  consoleChanged_ = false;
  if (opened_) connection_->Close();
  opened_ = false;
  if (request_) request_->Clear();
  request_.Reset();
  connection_.Reset();
}

}  // namespace

CVelkoBidiSettingsHelper::CVelkoBidiSettingsHelper() = default;

CVelkoBidiSettingsHelper::~CVelkoBidiSettingsHelper() {
  // Has to come before the fields are reset, because stopping needs both the printer handle and
  // the module.
  if (m_miniInstallerStarted) {
    try {
      StopMiniInstaller();
    } catch (...) {
      // A library without its stop export is unloaded all the same.
    }
  }
  FreeEntryList();
  m_enabled = FALSE;
  m_printer = nullptr;
  m_miniInstaller = nullptr;
  m_requestCount = 0;
  m_tableRows = 0;
  m_fetched = FALSE;
  m_miniInstallerStarted = FALSE;
}

BOOL CVelkoBidiSettingsHelper::QueryDeviceValues(HANDLE printer) {
  if (printer == nullptr) Raise(ERROR_INVALID_PARAMETER);
  m_tableRows = kDeviceValueRows;
  // Must be stored before DetectStatusComponents, whose file listing raises an error without a
  // printer.
  m_printer = printer;
  if (m_enabled && DetectStatusComponents()) {
    for (const DeviceValueRow& row : kDeviceValues) AddRequest(CVelkoString(row.name));
    return TRUE;
  }
  // Detection failure switches the helper off, and FetchDeviceValues then answers FALSE until
  // SetEnabled turns it on again.
  m_enabled = FALSE;
  return FALSE;
}

BOOL CVelkoBidiSettingsHelper::FetchDeviceValues() {
  try {
    // A mini-installer that runs already keeps running.
    if (!m_miniInstallerStarted) m_miniInstallerStarted = StartMiniInstallerIfPresent();
  } catch (...) {
    return FALSE;
  }
  CThreadComInitStack& com = ComInitForCurrentThread(__FILE__, __LINE__);
  HRESULT hr = com.InitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Up to three attempts are made: apartment-threaded, the default Initialize, and multithreaded
  // when the thread already runs in another mode. Each abandoned attempt is followed by its own
  // Uninitialize, and the call at the end pairs with the last one.
  if (FAILED(hr)) {
    com.Uninitialize();
    hr = com.Initialize();
    if (hr == RPC_E_CHANGED_MODE) {
      com.Uninitialize();
      hr = com.InitializeEx(nullptr, COINIT_MULTITHREADED);
    }
  }
  BOOL answer = FALSE;
  if (SUCCEEDED(hr) && m_enabled && m_miniInstallerStarted) {
    try {
      // The temporary is destroyed at the end of this statement, so its COM references are gone
      // before Uninitialize below.
      DeviceFetch(*this).Run();
      answer = TRUE;
    } catch (...) {
      answer = FALSE;
    }
  }
  com.Uninitialize();
  return answer;
}

BOOL CVelkoBidiSettingsHelper::IsEnabled() { return m_enabled; }
BOOL CVelkoBidiSettingsHelper::IsFetched() { return m_fetched; }
HANDLE CVelkoBidiSettingsHelper::GetPrinter() { return m_printer; }
HMODULE CVelkoBidiSettingsHelper::GetMiniInstallerModule() { return m_miniInstaller; }
CVelkoString CVelkoBidiSettingsHelper::GetDriverFolder() { return m_driverFolder; }
// The helper keeps ownership. The pointer becomes stale when the list is rebuilt, copied over or
// freed.
BidiValueEntry* CVelkoBidiSettingsHelper::GetEntryList() { return m_entries; }

CVelkoString CVelkoBidiSettingsHelper::GetRequestName(INT index) {
  if (index < 0 || index >= m_requestCount) return CVelkoString();
  return m_requests[index];
}

void CVelkoBidiSettingsHelper::SetEnabled(BOOL enabled) { m_enabled = enabled; }
void CVelkoBidiSettingsHelper::SetFetched(BOOL fetched) { m_fetched = fetched; }
void CVelkoBidiSettingsHelper::SetPrinter(HANDLE printer) { m_printer = printer; }
// StopMiniInstaller later calls FreeLibrary on this module, so the helper must be given a
// reference it may release.
void CVelkoBidiSettingsHelper::SetMiniInstallerModule(HMODULE module) { m_miniInstaller = module; }
// The library name is appended directly to this text, so the folder must end with its path
// separator.
void CVelkoBidiSettingsHelper::SetDriverFolder(CVelkoString folder) { m_driverFolder = folder; }
// The list is later freed by DeleteEntry, so entries must come from new and their blocks from the
// tracked allocator.
void CVelkoBidiSettingsHelper::SetEntryList(BidiValueEntry* head) { m_entries = head; }

void CVelkoBidiSettingsHelper::AddRequest(CVelkoString name) {
  // An empty name is the command to clear all requests, not a request itself. Otherwise names are
  // appended, up to kMaxRequests; later ones are dropped.
  if (name.WideHalf().empty()) {
    for (CVelkoString& slot : m_requests) slot = CVelkoString();
    m_requestCount = 0;
    return;
  }
  if (m_requestCount >= kMaxRequests) return;
  m_requests[m_requestCount] = name;
  ++m_requestCount;
}

void CVelkoBidiSettingsHelper::CopyEntryList(const BidiValueEntry* other) {
  // The helper's own list goes first, so other must not be that list. If an allocation fails
  // afterwards, the helper is left with an empty list and the partial copy is freed.
  FreeEntryList();
  PendingList copy;
  for (const BidiValueEntry* source = other; source != nullptr; source = source->next) {
    // Adding at the front means the copy runs in the opposite order to the source.
    BidiValueEntry& entry = copy.PushFront();
    entry.name = source->name;
    entry.size = source->size;
    entry.kind = source->kind;
    if (source->identifierText != nullptr) {
      const size_t bytes = (wstr::Length(source->identifierText) + 1) * sizeof(WCHAR);
      entry.identifierText = static_cast<WCHAR*>(ZeroFillBlock(TrackedMalloc(bytes), bytes));
      if (entry.identifierText == nullptr) Raise(ERROR_NOT_ENOUGH_MEMORY);
      std::memcpy(entry.identifierText, source->identifierText, bytes);
    }
    if (source->data != nullptr && source->size > 0) {
      entry.data = static_cast<BYTE*>(TrackedMalloc(source->size));
      if (entry.data == nullptr) Raise(ERROR_NOT_ENOUGH_MEMORY);
      std::memcpy(entry.data, source->data, source->size);
    }
  }
  m_entries = copy.Release();
}

BOOL CVelkoBidiSettingsHelper::DetectStatusComponents() {
  CVelkoStringNoCase files[kMaxDependentFiles];
  INT count = 0;
  ListDependentFiles(files, &count);
  auto present = [&](const WCHAR* name) {
    // Searches for the name anywhere in an entry, so an entry with a folder in front of the file
    // name matches too.
    for (INT i = 0; i < count; ++i)
      if (files[i].Find(name) != CVelkoString::npos) return true;
    return false;
  };
  if (!present(u"qvbproPS.dll")) return FALSE;
  // Each server may be listed as a program or as a library, and one of the two forms is enough.
  // The three other files are required without an alternative.
  const bool server = present(u"qvbpro.exe") || present(u"qvbpro.dll");
  if (!present(u"qvbmiapi.dll") || !present(u"Qvboidps.dll")) return FALSE;
  const bool identifiers = present(u"Qvboid.exe") || present(u"Qvboid.dll");
  return server && identifiers ? TRUE : FALSE;
}

BOOL CVelkoBidiSettingsHelper::StartMiniInstallerIfPresent() {
  // The dependent-file test upper-cases the name it is given.
  WCHAR name[] = u"QVBMINI.DLL";
  // A driver that does not list the library gets FALSE here, and FetchDeviceValues then reads
  // nothing.
  if (!CQVCommon::BIsInDependentFiles(m_printer, name)) return FALSE;
  return StartMiniInstaller(m_driverFolder + kMiniInstallerFile);
}

namespace {

struct DependentFileCopy {
  CVelkoStringNoCase* files;
  INT* count;
  // Carries an exception past the enumeration, which calls CopyDependentFile through a plain
  // function pointer.
  std::exception_ptr failure;
};

BOOL CopyDependentFile(const WCHAR* entry, void* context) {
  auto* copy = static_cast<DependentFileCopy*>(context);
  // Tested before the write, so a list longer than kMaxDependentFiles cannot run past the array.
  if (*copy->count >= CVelkoBidiSettingsHelper::kMaxDependentFiles) return FALSE;
  try {
    copy->files[*copy->count] = entry;
  } catch (...) {
    copy->failure = std::current_exception();
    return FALSE;
  }
  // Counted only after the assignment succeeded, so the count covers complete entries only.
  ++*copy->count;
  return TRUE;
}

}  // namespace

BOOL CVelkoBidiSettingsHelper::ListDependentFiles(CVelkoStringNoCase* files, INT* count) {
  if (count == nullptr || files == nullptr) Raise(ERROR_INVALID_PARAMETER);
  *count = 0;
  if (m_printer == nullptr) Raise(ERROR_INVALID_PARAMETER);
  DependentFileCopy copy{files, count, nullptr};
  const BOOL read = ForEachDependentFile(m_printer, CopyDependentFile, &copy);
  // Rethrown here, once the enumeration has returned, so the caller sees the original error.
  if (copy.failure) std::rethrow_exception(copy.failure);
  return read;
}

BOOL CVelkoBidiSettingsHelper::GetDriverInfo3(HANDLE printer, DWORD, DWORD, BYTE** block) {
  if (printer == nullptr || block == nullptr) Raise(ERROR_INVALID_PARAMETER);
  return PrinterHelper::GetPrinterDriverInfo(printer, 3, block);
}

BOOL CVelkoBidiSettingsHelper::GetPrinterInfo2(HANDLE printer, DWORD, DWORD, BYTE** block) {
  if (printer == nullptr || block == nullptr) Raise(ERROR_INVALID_PARAMETER);
  BYTE* read = nullptr;
  // On success the holder owns the block until it is released to the caller, who must free it. On
  // failure any block left in read is freed below.
  TrackedBlock info(PrinterHelper::GetPrinterInfo(printer, 2, &read) ? read : nullptr);
  if (!info) {
    FreeAndNull(&read);
    *block = nullptr;
    return FALSE;
  }
  const WCHAR* name = info.get<PRINTER_INFO_2W>()->pPrinterName;
  // A side effect that StoreDeviceId depends on: it reopens the printer by this name when the
  // caller's handle lacks the rights.
  m_printerName = name != nullptr ? CVelkoString(name) : CVelkoString();
  *block = static_cast<BYTE*>(info.release());
  return TRUE;
}

BOOL CVelkoBidiSettingsHelper::StartMiniInstaller(CVelkoString libraryPath) {
  if (libraryPath.WideHalf().empty() || m_printer == nullptr) Raise(ERROR_INVALID_PARAMETER);
  HMODULE module = LoadLibraryW(libraryPath.GetWide());
  // A driver that lists the mini-installer but has none installed runs
  // without it.
  if (module == nullptr) return TRUE;
  // Stays null when the library could not be loaded, and StopMiniInstaller then has nothing to do
  // although the start counted as successful.
  m_miniInstaller = module;
  auto initialize = GetProcAddressAs<PFN_MiniInstaller>(module, "InitializeMiniInstaller");
  if (initialize != nullptr) {
    const int answer = initialize(m_printer, 0, 1);
    // Both 0 and 1 count as started and keep the library loaded. Any other answer, or a missing
    // export, unloads it and gives FALSE.
    if (answer == 0 || answer == 1) return TRUE;
  }
  FreeLibrary(module);
  m_miniInstaller = nullptr;
  return FALSE;
}

void CVelkoBidiSettingsHelper::StopMiniInstaller() {
  if (m_miniInstaller == nullptr) return;
  PFN_MiniInstaller kill = nullptr;
  if (m_printer != nullptr) {
    kill = GetProcAddressAs<PFN_MiniInstaller>(m_miniInstaller, "KillMiniInstaller");
    // Must run before FreeLibrary, since the function lives in that library.
    if (kill != nullptr) kill(m_printer, 0, 1);
  }
  FreeLibrary(m_miniInstaller);
  m_miniInstaller = nullptr;
  // Raised last, so the library is already unloaded and the field cleared when the caller learns
  // that the export was missing.
  if (m_printer != nullptr && kill == nullptr) Raise(ERROR_INVALID_PARAMETER);
}

// Answers 0 when the printer information or the probe object is unavailable, 1 when the probe
// fails or reports zero, and 2 when it reports another value. COM must already be initialized on
// this thread.
INT CVelkoBidiSettingsHelper::ProbeDevice() {
  BYTE* read = nullptr;
  if (!GetPrinterInfo2(m_printer, 0, 0, &read)) return 0;
  const TrackedBlock info(read);
  ComRef<IQVDeviceProbe> probe;
  if (FAILED(CoCreateInstance(CLSID_QVDeviceProbe, nullptr, CLSCTX_ALL, IID_IQVDeviceProbe,
                              probe.OutVoid()))) {
    return 0;
  }
  const auto* printer = info.get<PRINTER_INFO_2W>();
  LONG value = 0;
  LONG secondValue = 0;
  if (FAILED(probe->Probe(printer->pPrinterName, printer->pPortName, &value, &secondValue))) {
    return 1;
  }
  return value != 0 ? 2 : 1;
}

// Joins the components with dots: 1, 3, 6 becomes "1.3.6". The caller owns the returned block.
WCHAR* CVelkoBidiSettingsHelper::OidToText(const BYTE* components, INT count) {
  if (components == nullptr) Raise(ERROR_NOT_ENOUGH_MEMORY);
  TrackedBlock block = ZeroedTrackedBlock(kOidTextUnits * sizeof(WCHAR));
  if (!block) Raise(ERROR_NOT_ENOUGH_MEMORY);
  WCHAR* text = block.get<WCHAR>();
  size_t length = 0;
  // A pass adds at most four units, a dot and three digits. Starting at 251 it ends at 255 at the
  // latest, so with the terminator the buffer needs 256 units.
  for (INT i = 0; i < count && length <= kOidTextLimit; ++i) {
    if (i > 0) text[length++] = u'.';
    // A byte prints as 255 at most, so three digits and the terminator fit exactly.
    char digits[4];
    const int n = std::snprintf(digits, sizeof digits, "%u", components[i]);
    for (int d = 0; d < n; ++d) text[length++] = static_cast<WCHAR>(digits[d]);
  }
  return static_cast<WCHAR*>(block.release());
}

// Value types 0, 4 and 5 carry texts or bytes, 1, 2 and 8 numbers.  A
// DEVICE_ID keeps its raw bytes with one 0 byte added.  A text value may
// begin with a two-byte marker: 01 15 or 01 0B before printable bytes,
// 02 4E before UTF-16 text, FD E8 before printable bytes.
BOOL CVelkoBidiSettingsHelper::StoreValue(const BYTE* data, DWORD size, BYTE valueType,
                                          BidiValueEntry* entry) {
  if (entry == nullptr) Raise(ERROR_INVALID_DATA);
  // No data of no bytes is an empty value.
  if (data == nullptr && size != 0) Raise(ERROR_INVALID_DATA);
  // Leaves room for the added 0 byte and keeps the size within an INT.
  if (size > static_cast<DWORD>(INT_MAX) - 2) Raise(ERROR_INVALID_DATA);
  static constexpr BYTE kNothing = 0;
  // Gives an empty value a real address, because IsPrintableBytes raises an error on null.
  const BYTE* bytes = data != nullptr ? data : &kNothing;

  // The new value is built here and moved into the entry at the end, so an exception or an
  // unsupported type leaves the old value in place.
  TrackedBlock made;
  INT madeSize = 0;
  BYTE kind = kBidiValueNone;
  // Tested before the value type, so a DEVICE_ID stays bytes whatever type is reported. 5 bytes
  // give a size of 6.
  if (entry->name.WideHalf() == kDeviceIdName) {
    made = ZeroedTrackedBlock(size + 1);
    if (!made) Raise(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(made.get(), bytes, size);
    madeSize = static_cast<INT>(size) + 1;
    kind = kBidiValueBytes;
  } else if (valueType == 0 || valueType == 4 || valueType == 5) {
    kind = kBidiValueText;
    const BYTE* rest = bytes + (size >= 2 ? 2 : 0);
    const DWORD restSize = size >= 2 ? size - 2 : 0;
    if (size == 0) {
      made = WidenBytes(bytes, 0);
    } else if ((StartsWith(bytes, size, 0x01, 0x15) || StartsWith(bytes, size, 0x01, 0x0B)) &&
               IsPrintableBytes(rest, restSize)) {
      // For example 01 15 41 42 becomes "AB" with a size of 6 bytes.
      made = WidenBytes(rest, restSize);
    } else if (StartsWith(bytes, size, 0x02, 0x4E)) {
      // For example 02 4E 41 00 42 00 00 00 leaves three units after the marker; the last is
      // dropped and "AB" remains.
      made = Utf16WithoutLast(rest, restSize);
    } else if (StartsWith(bytes, size, 0xFD, 0xE8) && IsPrintableBytes(rest, restSize)) {
      made = WidenBytes(rest, restSize);
    } else if (IsPrintableBytes(bytes, size)) {
      made = WidenBytes(bytes, size);
    } else {
      // Anything else is kept as raw bytes, including a marker whose following bytes are not
      // printable. The marker bytes then stay in the data.
      made = ZeroedTrackedBlock(size);
      if (!made) Raise(ERROR_NOT_ENOUGH_MEMORY);
      std::memcpy(made.get(), bytes, size);
      madeSize = static_cast<INT>(size);
      kind = kBidiValueBytes;
    }
    // Measured up to the first zero unit, so a trailing 0 byte adds nothing: 41 42 00 and 41 42
    // both give 6.
    if (kind == kBidiValueText) madeSize = TextByteSize(made.get<WCHAR>());
  } else if (valueType == 1 || valueType == 2 || valueType == 8) {
    // A number must be exactly four bytes long; any other length leaves the entry unchanged.
    if (size != sizeof(DWORD)) return FALSE;
    made = ZeroedTrackedBlock(size);
    if (!made) Raise(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(made.get(), bytes, size);
    madeSize = static_cast<INT>(size);
    kind = kBidiValueNumber;
  } else {
    return FALSE;
  }
  FreeAndNull(&entry->data);
  entry->data = static_cast<BYTE*>(made.release());
  entry->size = madeSize;
  entry->kind = kind;
  return FALSE;
}

// The name must equal a table name exactly. An unknown name gives null, which FetchEntries later
// skips, while an empty name raises an error. The caller owns the text.
WCHAR* CVelkoBidiSettingsHelper::GetOidText(CVelkoString name) {
  if (name.WideHalf().empty()) Raise(ERROR_INVALID_DATA);
  for (const DeviceValueRow& row : kDeviceValues)
    if (name.WideHalf() == row.name) return OidToText(row.components, row.count);
  return nullptr;
}

BOOL CVelkoBidiSettingsHelper::IsPrintableBytes(const BYTE* bytes, DWORD count) {
  if (bytes == nullptr) Raise(ERROR_INVALID_DATA);
  for (DWORD i = 0; i < count; ++i) {
    // One 0 byte is accepted, but only in the last place. An empty run counts as printable.
    if (i + 1 == count && bytes[i] == 0) break;
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) return FALSE;
  }
  return TRUE;
}

BOOL CVelkoBidiSettingsHelper::BuildEntryList() {
  FreeEntryList();
  PendingList list;
  for (INT i = 0; i < m_requestCount; ++i) {
    if (m_requests[i].WideHalf().empty()) continue;
    BidiValueEntry& entry = list.PushFront();
    entry.name = m_requests[i];
    // Null for a name without a table row; the entry stays in the list but never receives a value.
    entry.identifierText = GetOidText(m_requests[i]);
  }
  // Handed over only when complete. An exception earlier leaves the helper with an empty list, as
  // the old one was freed at the start.
  m_entries = list.Release();
  return m_entries != nullptr ? TRUE : FALSE;
}

void CVelkoBidiSettingsHelper::FreeEntryList() {
  DeleteEntries(m_entries);
  m_entries = nullptr;
}

INT CVelkoBidiSettingsHelper::TextByteSize(const WCHAR* text) {
  if (text == nullptr) Raise(ERROR_INVALID_DATA);
  // The terminator is included, so "AB" gives 6 and an empty text gives 2.
  return static_cast<INT>(wstr::Length(text) * sizeof(WCHAR) + sizeof(WCHAR));
}

BOOL CVelkoBidiSettingsHelper::StoreDeviceId() {
  if (m_printer == nullptr) return FALSE;
  const BidiValueEntry* entry = m_entries;
  while (entry != nullptr && entry->name.WideHalf() != kDeviceIdName) entry = entry->next;
  // An unanswered DEVICE_ID leaves the stored one as it is.
  if (entry == nullptr || entry->data == nullptr || entry->size <= 0) return FALSE;
  auto* valueName = const_cast<LPWSTR>(kDeviceIdValue);
  const DWORD size = static_cast<DWORD>(entry->size);
  // Tried first with the caller's handle. The data includes the 0 byte that StoreValue added.
  DWORD status = SetPrinterDataW(m_printer, valueName, REG_BINARY, entry->data, size);
  if (status == ERROR_ACCESS_DENIED) {
    // The user may still be allowed to open the printer with full access.
    const std::u16string& name = m_printerName.WideHalf();
    // The name was remembered by the last GetPrinterInfo2 call; without it the printer cannot be
    // opened a second time.
    if (name.empty() || name.size() > MAX_PATH) return FALSE;
    // OpenPrinterW takes a non-const name, so it gets a private copy.
    std::u16string writable = name;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE full = nullptr;
    if (!OpenPrinterW(writable.data(), &full, &defaults)) return FALSE;
    status = SetPrinterDataW(full, valueName, REG_BINARY, entry->data, size);
    // Closes only the handle opened here; m_printer stays open for its owner.
    ClosePrinter(full);
  }
  return status == ERROR_SUCCESS ? TRUE : FALSE;
}
