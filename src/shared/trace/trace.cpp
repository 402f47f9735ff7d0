#include "shared/trace/trace.h"

#include <cstring>

#include "platform/kernel/globalmem.h"
#include "shared/trace/profilerclient.h"

void TraceLog(const char* text) {
  if (CProfilerClient* client = CProfilerClient::Current()) client->SendLog(text);
}

DWORD TraceScopeBegin(const char* text) {
  CProfilerClient* client = CProfilerClient::Current();
  return client != nullptr ? client->SendScopeBegin(text) : 0;
}

void TraceScopeEnd(DWORD handle, const char* text) {
  if (CProfilerClient* client = CProfilerClient::Current()) client->SendScopeEnd(handle, text);
}

// The scope's own copy of its text and where it was opened.  Records and
// copies come from GlobalAlloc so that traces never reach the allocation
// tracker.  The file and line are kept for debugging; they are sent nowhere.
struct CTraceScope::Record {
  char* text;
  const char* file;
  int line;
  DWORD handle;
};

CTraceScope::CTraceScope(const char* text, const char* file, int line) : record_(nullptr) {
  Begin(text, file, line);
}

CTraceScope::~CTraceScope() {
  if (record_ == nullptr) return;
  TraceScopeEnd(record_->handle, record_->text);
  GlobalFree(record_->text);
  GlobalFree(record_);
  record_ = nullptr;
}

void CTraceScope::Begin(const char* text, const char* file, int line) {
  // A scope without a name says nothing to the library, neither now nor at
  // its end.
  if (record_ != nullptr || text == nullptr || text[0] == 0) return;
  auto* record = static_cast<Record*>(GlobalAlloc(GPTR, sizeof(Record)));
  if (record == nullptr) return;
  const size_t length = std::strlen(text);
  record->text = static_cast<char*>(GlobalAlloc(GMEM_FIXED, length + 1));
  if (record->text == nullptr) {
    GlobalFree(record);
    return;
  }
  std::memcpy(record->text, text, length + 1);
  record->file = file;
  record->line = line;
  record->handle = TraceScopeBegin(record->text);
  record_ = record;
}
