// A printer opened by name for the length of a scope and closed when the
// owner goes.
#pragma once

#include <utility>

#include "platform/base/windef.h"
#include "platform/spooler/winspool.h"

class OpenedPrinter {
 public:
  // Access 0 opens with the spooler's default access.  An empty or NULL
  // name opens nothing.
  explicit OpenedPrinter(const WCHAR* name, ACCESS_MASK access = 0) {
    if (name == nullptr || name[0] == 0) return;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    if (!OpenPrinterW(const_cast<LPWSTR>(name), &handle_, access != 0 ? &defaults : nullptr)) {
      handle_ = nullptr;
    }
  }
  ~OpenedPrinter() { reset(); }
  OpenedPrinter(const OpenedPrinter&) = delete;
  OpenedPrinter& operator=(const OpenedPrinter&) = delete;
  OpenedPrinter(OpenedPrinter&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OpenedPrinter& operator=(OpenedPrinter&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void reset() {
    if (handle_ != nullptr) ClosePrinter(std::exchange(handle_, nullptr));
  }

  HANDLE handle_ = nullptr;
};
