/*
 * Keeps an error's function and file texts in fixed arrays, so that copying them allocates
 * nothing. fileName_ points into file_ of the same object; FindFileName therefore has to run after
 * a change of file_, and a copy recomputes the pointer.
 */
#include "shared/strings/velkoexception.h"

#include <cstring>

namespace {

constexpr char kUnset[] = "NULL";

// Copies at most CVelkoDebugInfo::kTextSize - 1 characters and terminates.
void CopyText(char (&dest)[CVelkoDebugInfo::kTextSize], const char* src) {
  // The bound keeps n at 259 or less, which leaves room for the terminator.
  const size_t n = strnlen(src, CVelkoDebugInfo::kTextSize - 1);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

}  // namespace

CVelkoDebugInfo::CVelkoDebugInfo() : fileName_(file_), line_(0) {
  CopyText(function_, kUnset);
  CopyText(file_, kUnset);
  FindFileName();
}

CVelkoDebugInfo::CVelkoDebugInfo(const CVelkoDebugInfo& other)
    : fileName_(file_), line_(other.line_) {
  CopyText(function_, other.function_);
  CopyText(file_, other.file_);
  FindFileName();
}

CVelkoDebugInfo& CVelkoDebugInfo::operator=(const CVelkoDebugInfo& other) {
  if (this == &other) return *this;
  CopyText(function_, other.function_);
  CopyText(file_, other.file_);
  line_ = other.line_;
  FindFileName();
  return *this;
}

void CVelkoDebugInfo::SetFunction(const char* text) {
  if (text != nullptr) CopyText(function_, text);
}

void CVelkoDebugInfo::SetFile(const char* text) {
  if (text != nullptr) CopyText(file_, text);
  FindFileName();
}

void CVelkoDebugInfo::FindFileName() {
  const char* slash = std::strrchr(file_, '\\');
  // "a\b.cpp" gives "b.cpp"; "a\" has nothing after the slash and stays whole.
  fileName_ = (slash != nullptr && slash[1] != '\0') ? slash + 1 : file_;
}
