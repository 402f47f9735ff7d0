// Trace and profiler client: scopes and one-line traces that reach the
// optional profiler library when it is installed and agrees to log.  With
// the library absent a trace costs its formatting and one test.
//
// Texts are formatted from typed arguments with the Windows meaning of the
// conversions (see traceformat.h): %s is a narrow text, %S a UTF-16 text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/base/windef.h"
#include "shared/trace/traceformat.h"

// Sends one line when the profiler library is bound.
void TraceLog(const char* text);

// Formats a one-line trace into 512 chars and sends it.
template <typename... Args>
void TraceLogF(const char* format, const Args&... args) {
  char line[512];
  FormatTraceInto(line, sizeof line, format, {TraceArg(args)...});
  TraceLog(line);
}

// Scope handles of the profiler library: 0 when it is not bound.
DWORD TraceScopeBegin(const char* text);
void TraceScopeEnd(DWORD handle, const char* text);

// A traced operation: opens a profiler scope named by its text, closed by
// the destructor.  A NULL or empty text, or one whose copy cannot be
// allocated, opens no scope at all.
class CTraceScope {
 public:
  static constexpr size_t kMaxText = 1000;

  // Takes the text unchanged.
  CTraceScope(const char* text, const char* file, int line);
  // Formats the text into at most kMaxText - 1 chars.
  template <typename... Args>
  CTraceScope(const char* file, int line, const char* format, const Args&... args)
      : record_(nullptr) {
    char text[kMaxText];
    FormatTraceInto(text, sizeof text, format, {TraceArg(args)...});
    Begin(text, file, line);
  }
  virtual ~CTraceScope();
  CTraceScope(const CTraceScope&) = delete;
  CTraceScope& operator=(const CTraceScope&) = delete;

  virtual void Begin(const char* text, const char* file, int line);

 private:
  struct Record;
  Record* record_;
};
