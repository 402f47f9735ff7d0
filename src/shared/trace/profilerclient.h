// The process-wide client of the optional profiler library "QVProfiler.dll".
//
// The library is bound at the first trace of the process, once: taken when
// it is already loaded, else loaded by its full path only (beside this
// module inside the spooler process, from the "3" folder under the printer
// driver folder anywhere else).  It is used when it agrees to log and has
// every entry point; otherwise tracing stays off for the life of the
// process.  The library is never unloaded.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/base/windef.h"

namespace trace_testing {
void ResetProfilerClient();
}

class CProfilerClient {
 public:
  // Entry points of the library.
  using PFN_UseLogger = BOOL (*)();
  using PFN_LogTrace = void (*)(const char* text);
  using PFN_ProfileScopeBegin = DWORD (*)(const char* text);
  using PFN_ProfileScopeEnd = void (*)(DWORD scope, const char* text);
  using PFN_AttachLogger = BOOL (*)(HMODULE module);
  using PFN_DetachLogger = void (*)(HMODULE module);

  // Publishes the object as the process's client.
  CProfilerClient();
  // Detaches this module from the library when it attached; the client
  // pointer is cleared first, so later traces do nothing.
  virtual ~CProfilerClient();
  CProfilerClient(const CProfilerClient&) = delete;
  CProfilerClient& operator=(const CProfilerClient&) = delete;

  // Binds the library at the first call, on whichever thread comes first;
  // every call answers whether it is bound.
  virtual BOOL Load();

  // What TraceLog, TraceScopeBegin and TraceScopeEnd send, each only when
  // the library is bound.
  void SendLog(const char* text);
  DWORD SendScopeBegin(const char* text);
  void SendScopeEnd(DWORD scope, const char* text);

  // The process's client, or NULL before it is built and after it is gone.
  static CProfilerClient* Current();

 private:
  friend void trace_testing::ResetProfilerClient();

  BOOL Bind();
  HMODULE LoadFromInstallFolder();
  void Detach();
  void Clear();

  HMODULE m_library = nullptr;
  PFN_LogTrace m_logTrace = nullptr;
  PFN_ProfileScopeBegin m_profileScopeBegin = nullptr;
  PFN_ProfileScopeEnd m_profileScopeEnd = nullptr;
  PFN_DetachLogger m_detachLogger = nullptr;
  PFN_AttachLogger m_attachLogger = nullptr;
  std::atomic<BOOL> m_bound{FALSE};
  std::atomic<BOOL> m_attempted{FALSE};
  BOOL m_attachResult = FALSE;
  HMODULE m_ownModule = nullptr;
  WCHAR* m_ownFileName = nullptr;  // GlobalAlloc'd
  std::mutex m_bindLock;
};

// This module's full path (fullPath TRUE) or its file name after the last
// "\", in a zero-filled GlobalAlloc'd text that the caller frees with
// GlobalFree; NULL when the path cannot be read whole.
WCHAR* GetOwnModuleFileName(BOOL fullPath);
