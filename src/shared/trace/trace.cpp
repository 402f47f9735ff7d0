// Placeholder until the profiler client lands: tracing is off.
#include "shared/trace/trace.h"

#include <cstring>

std::int64_t TraceArg::AsSigned() const {
  return kind_ == Kind::Unsigned ? static_cast<std::int64_t>(u_) : i_;
}
std::uint64_t TraceArg::AsUnsigned() const {
  return kind_ == Kind::Signed ? static_cast<std::uint64_t>(i_) : u_;
}
double TraceArg::AsReal() const { return kind_ == Kind::Real ? d_ : 0.0; }
const void* TraceArg::AsPointer() const { return kind_ == Kind::Pointer ? p_ : nullptr; }

size_t FormatTraceInto(char* buffer, size_t size, const char* format,
                       std::initializer_list<TraceArg>) {
  if (buffer == nullptr || size == 0) return 0;
  size_t n = format ? std::strlen(format) : 0;
  if (n >= size) n = size - 1;
  if (n) std::memcpy(buffer, format, n);
  buffer[n] = 0;
  return n;
}

std::string FormatTrace(const char* format, std::initializer_list<TraceArg> args) {
  char buf[CTraceScope::kMaxText];
  FormatTraceInto(buf, sizeof buf, format, args);
  return buf;
}

void TraceLog(const char*) {}
DWORD TraceScopeBegin(const char*) { return 0; }
void TraceScopeEnd(DWORD, const char*) {}

struct CTraceScope::Record {};
CTraceScope::CTraceScope(const char* text, const char* file, int line) : record_(nullptr) {
  Begin(text, file, line);
}
CTraceScope::~CTraceScope() {}
void CTraceScope::Begin(const char*, const char*, int) {}
