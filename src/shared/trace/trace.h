// Trace and profiler client: scopes and one-line traces that reach the
// optional profiler library when it is installed and agrees to log.  With
// the library absent a trace costs its formatting and one test.
//
// Texts are formatted from typed arguments with the Windows meaning of the
// conversions: %s is a narrow text, %S a UTF-16 text (also %ls / %hs), %d %i
// %u %x %X %c %p and %% as usual; width, precision, '-', '0' and 'l'/'h'/'I64'
// size prefixes are accepted.  Pointers and handles are passed as pointers
// and print with their full width.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/base/windef.h"

// One formatting argument, taken by value from the caller's typed value.
class TraceArg {
 public:
  enum class Kind { Signed, Unsigned, Real, Narrow, Wide, Pointer };

  TraceArg(int v) : kind_(Kind::Signed), i_(v) {}
  TraceArg(long v) : kind_(Kind::Signed), i_(v) {}
  TraceArg(long long v) : kind_(Kind::Signed), i_(v) {}
  TraceArg(unsigned v) : kind_(Kind::Unsigned), u_(v) {}
  TraceArg(unsigned long v) : kind_(Kind::Unsigned), u_(v) {}
  TraceArg(unsigned long long v) : kind_(Kind::Unsigned), u_(v) {}
  TraceArg(short v) : kind_(Kind::Signed), i_(v) {}
  TraceArg(unsigned short v) : kind_(Kind::Unsigned), u_(v) {}
  TraceArg(char v) : kind_(Kind::Signed), i_(v) {}
  TraceArg(unsigned char v) : kind_(Kind::Unsigned), u_(v) {}
  TraceArg(bool v) : kind_(Kind::Signed), i_(v ? 1 : 0) {}
  TraceArg(double v) : kind_(Kind::Real), d_(v) {}
  TraceArg(const char* v) : kind_(Kind::Narrow), s_(v) {}
  TraceArg(char* v) : kind_(Kind::Narrow), s_(v) {}
  TraceArg(const WCHAR* v) : kind_(Kind::Wide), w_(v) {}
  TraceArg(WCHAR* v) : kind_(Kind::Wide), w_(v) {}
  TraceArg(const void* v) : kind_(Kind::Pointer), p_(v) {}
  TraceArg(void* v) : kind_(Kind::Pointer), p_(v) {}
  TraceArg(std::nullptr_t) : kind_(Kind::Pointer), p_(nullptr) {}

  Kind kind() const { return kind_; }
  std::int64_t AsSigned() const;
  std::uint64_t AsUnsigned() const;
  double AsReal() const;
  const char* AsNarrow() const { return kind_ == Kind::Narrow ? s_ : nullptr; }
  const WCHAR* AsWide() const { return kind_ == Kind::Wide ? w_ : nullptr; }
  const void* AsPointer() const;

 private:
  Kind kind_;
  union {
    std::int64_t i_;
    std::uint64_t u_;
    double d_;
    const char* s_;
    const WCHAR* w_;
    const void* p_;
  };
};

// Formats into `buffer` of `size` chars, always terminated when size > 0;
// a longer text is cut.  Returns the number of chars written.
size_t FormatTraceInto(char* buffer, size_t size, const char* format,
                       std::initializer_list<TraceArg> args);
std::string FormatTrace(const char* format, std::initializer_list<TraceArg> args);

// Sends one line when the profiler library is bound.
void TraceLog(const char* text);

// Formats a one-line trace into 512 chars and sends it.
template <typename... Args>
void TraceLogF(const char* format, const Args&... args) {
  char line[512];
  FormatTraceInto(line, sizeof line, format, {TraceArg(args)...});
  TraceLog(line);
}

// Scope handles of the profiler library.
DWORD TraceScopeBegin(const char* text);
void TraceScopeEnd(DWORD handle, const char* text);

// A traced operation: opens a profiler scope named by its text, closed by
// the destructor.
class CTraceScope {
 public:
  static constexpr size_t kMaxText = 1000;

  CTraceScope(const char* text, const char* file, int line);
  template <typename... Args>
  CTraceScope(const char* file, int line, const char* format, const Args&... args) : record_(nullptr) {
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
