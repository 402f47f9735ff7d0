// Owner of one BSTR, freed when the owner goes away or takes another.
#pragma once

#include <utility>

#include "platform/com/oleauto.h"

class BstrText {
 public:
  BstrText() = default;
  // A new BSTR holding a copy of `text`; Get() answers NULL when it could
  // not be allocated.
  explicit BstrText(const WCHAR* text) : s_(SysAllocString(text)) {}
  // Takes over a BSTR that the caller owned.
  static BstrText Adopt(BSTR owned) {
    BstrText text;
    text.s_ = owned;
    return text;
  }
  BstrText(BstrText&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  BstrText& operator=(BstrText&& other) noexcept {
    if (this != &other) {
      SysFreeString(s_);
      s_ = std::exchange(other.s_, nullptr);
    }
    return *this;
  }
  BstrText(const BstrText&) = delete;
  BstrText& operator=(const BstrText&) = delete;
  ~BstrText() { SysFreeString(s_); }

  // The out pointer of a call that hands out a BSTR; the old one is freed
  // first.
  BSTR* Out() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  BSTR Get() const { return s_; }
  // True for a NULL BSTR and for one of no characters.
  bool IsEmpty() const { return s_ == nullptr || s_[0] == 0; }

 private:
  BSTR s_ = nullptr;
};
