#include "shared/trace/profilerclient.h"

#include "platform/base/wstr.h"
#include "platform/kernel/globalmem.h"
#include "platform/loader/libloader.h"
#include "platform/spooler/winspool.h"
#include "shared/staticorder.h"
#include "shared/trace/profilerclient_testing.h"

namespace {

constexpr WCHAR kLibraryName[] = u"QVProfiler.dll";
constexpr WCHAR kSpoolerImage[] = u"spoolsv.exe";
constexpr DWORD kImagePathChars = 520;
constexpr DWORD kOwnPathChars = 512;  // at most 511 characters and the terminator
constexpr DWORD kDriverFolderBytes = 1040;
constexpr size_t kLibraryPathChars = 1024;

std::atomic<CProfilerClient*> g_client{nullptr};

// Whether the process image path, without regard to ASCII case, holds the
// spooler's file name anywhere: a looser test than the system environment's
// IsSpoolerProcess, which compares the executable's file name exactly.  A
// path that cannot be read whole does not.
bool ImagePathNamesSpooler() {
  WCHAR image[kImagePathChars] = {};
  const DWORD length = GetModuleFileNameW(nullptr, image, kImagePathChars);
  if (length == 0 || length >= kImagePathChars) return false;
  const size_t nameLength = wstr::Length(kSpoolerImage);
  for (DWORD i = 0; i + nameLength <= length; ++i)
    if (wstr::CompareNoCaseAsciiN(image + i, kSpoolerImage, nameLength) == 0) return true;
  return false;
}

}  // namespace

CProfilerClient::CProfilerClient() { g_client.store(this, std::memory_order_release); }

CProfilerClient::~CProfilerClient() {
  CProfilerClient* self = this;
  g_client.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  Detach();
  GlobalFree(m_ownFileName);
  m_ownFileName = nullptr;
}

CProfilerClient* CProfilerClient::Current() { return g_client.load(std::memory_order_acquire); }

BOOL CProfilerClient::Load() {
  if (m_attempted.load(std::memory_order_acquire)) return m_bound.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(m_bindLock);
  if (!m_attempted.load(std::memory_order_relaxed)) {
    m_bound.store(Bind(), std::memory_order_relaxed);
    m_attempted.store(TRUE, std::memory_order_release);
  }
  return m_bound.load(std::memory_order_relaxed);
}

void CProfilerClient::SendLog(const char* text) {
  if (Load()) m_logTrace(text);
}

DWORD CProfilerClient::SendScopeBegin(const char* text) {
  return Load() ? m_profileScopeBegin(text) : 0;
}

void CProfilerClient::SendScopeEnd(DWORD scope, const char* text) {
  if (Load()) m_profileScopeEnd(scope, text);
}

BOOL CProfilerClient::Bind() {
  // A library that is already loaded gets a reference of the client's own,
  // so that it stays while the client holds its entry points.
  HMODULE library = nullptr;
  if (!GetModuleHandleExW(0, kLibraryName, &library)) library = LoadFromInstallFolder();
  if (library == nullptr) return FALSE;
  m_library = library;

  auto useLogger = GetProcAddressAs<PFN_UseLogger>(library, "UseLogger");
  if (useLogger == nullptr || !useLogger()) return FALSE;
  auto logTrace = GetProcAddressAs<PFN_LogTrace>(library, "LogTrace");
  auto scopeBegin = GetProcAddressAs<PFN_ProfileScopeBegin>(library, "ProfileScopeBegin");
  auto scopeEnd = GetProcAddressAs<PFN_ProfileScopeEnd>(library, "ProfileScopeEnd");
  auto attach = GetProcAddressAs<PFN_AttachLogger>(library, "AttachLogger");
  auto detach = GetProcAddressAs<PFN_DetachLogger>(library, "DetachLogger");
  if (logTrace == nullptr || scopeBegin == nullptr || scopeEnd == nullptr || attach == nullptr ||
      detach == nullptr)
    return FALSE;
  m_logTrace = logTrace;
  m_profileScopeBegin = scopeBegin;
  m_profileScopeEnd = scopeEnd;
  m_attachLogger = attach;
  m_detachLogger = detach;

  m_ownFileName = GetOwnModuleFileName(FALSE);
  if (m_ownFileName != nullptr) m_ownModule = GetModuleHandleW(m_ownFileName);
  if (m_ownFileName != nullptr && m_ownModule != nullptr)
    m_attachResult = m_attachLogger(m_ownModule);
  return TRUE;
}

// The library by its full path, never by a bare name through a search
// order: beside this module inside the spooler, else in the "3" folder
// under this machine's printer-driver folder.  A path that does not fit is
// not tried.
HMODULE CProfilerClient::LoadFromInstallFolder() {
  WCHAR path[kLibraryPathChars] = {};
  if (ImagePathNamesSpooler()) {
    WCHAR* own = GetOwnModuleFileName(TRUE);
    if (own == nullptr) return nullptr;
    const size_t folder = wstr::FileNameOffset(own);
    if (folder > 0 && folder < kLibraryPathChars) wstr::Copy(path, folder + 1, own);
    GlobalFree(own);
    if (folder == 0) return nullptr;
  } else {
    alignas(WCHAR) BYTE folder[kDriverFolderBytes] = {};
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, folder, kDriverFolderBytes, &needed))
      return nullptr;
    const auto* text = reinterpret_cast<const WCHAR*>(folder);
    const size_t length = wstr::Length(text, kDriverFolderBytes / sizeof(WCHAR));
    if (length == 0 || length >= kDriverFolderBytes / sizeof(WCHAR)) return nullptr;
    wstr::Copy(path, kLibraryPathChars, text, length);
    if (text[length - 1] != u'\\' && !wstr::Append(path, kLibraryPathChars, u"\\")) return nullptr;
    if (!wstr::Append(path, kLibraryPathChars, u"3\\")) return nullptr;
  }
  if (path[0] == 0 || !wstr::Append(path, kLibraryPathChars, kLibraryName)) return nullptr;
  return LoadLibraryW(path);
}

void CProfilerClient::Detach() {
  if (m_library != nullptr && m_attachResult && m_detachLogger != nullptr)
    m_detachLogger(m_ownModule);
  m_attachResult = FALSE;
}

void CProfilerClient::Clear() {
  m_library = nullptr;
  m_logTrace = nullptr;
  m_profileScopeBegin = nullptr;
  m_profileScopeEnd = nullptr;
  m_detachLogger = nullptr;
  m_attachLogger = nullptr;
  m_ownModule = nullptr;
  GlobalFree(m_ownFileName);
  m_ownFileName = nullptr;
  m_bound.store(FALSE);
  m_attempted.store(FALSE);
}

WCHAR* GetOwnModuleFileName(BOOL fullPath) {
  // The handle of the module that holds this function, without a
  // reference.  Without GetModuleHandleExW the process image stands in.
  HMODULE own = nullptr;
  if (HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll")) {
    auto getModuleHandleEx =
        GetProcAddressAs<PFN_GetModuleHandleExW>(kernel32, "GetModuleHandleExW");
    if (getModuleHandleEx != nullptr &&
        !getModuleHandleEx(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&GetOwnModuleFileName), &own))
      own = nullptr;
  }
  WCHAR path[kOwnPathChars] = {};
  const DWORD length = GetModuleFileNameW(own, path, kOwnPathChars);
  if (length == 0 || length >= kOwnPathChars) return nullptr;
  const WCHAR* part = fullPath ? path : path + wstr::FileNameOffset(path);
  const size_t partLength = wstr::Length(part);
  auto* copy = static_cast<WCHAR*>(GlobalAlloc(GPTR, (partLength + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return nullptr;
  wstr::Copy(copy, partLength + 1, part);
  return copy;
}

// The process's client, built before the module's other static objects and
// right after the system-environment object.
namespace {
__attribute__((init_priority(QV_STATIC_ORDER_PROFILER_CLIENT))) CProfilerClient g_profilerClient;
}  // namespace

namespace trace_testing {

void ResetProfilerClient() {
  CProfilerClient* client = CProfilerClient::Current();
  if (client == nullptr) return;
  std::lock_guard<std::mutex> lock(client->m_bindLock);
  client->Detach();
  if (client->m_library != nullptr) FreeLibrary(client->m_library);
  client->Clear();
}

}  // namespace trace_testing
