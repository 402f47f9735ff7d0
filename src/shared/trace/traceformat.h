// Trace text formatting with the Windows meaning of the conversions.
//
// Arguments are typed (TraceArg), never read as raw machine words: %s is a
// narrow text and %S a UTF-16 text (also %hs, %ls, %ws, %hS), %c a char and
// %C / %lc a UTF-16 unit; d i u o x X take the width their size prefix gives
// them on Windows (none, l, I32: 32 bits; h: 16; hh: 8; ll, I64, I, z, j,
// t: 64), so "%X" of a handle prints its low 32 bits; %p prints all 16
// hexadecimal digits of a pointer; wide texts and characters print in the
// ANSI code page; f e g F E G print reals; %% a percent
// sign.  Flags '-', '0', '+', ' ', '#', width and precision (digits or '*')
// are honoured.  A text argument prints its own text whatever the letter
// says; any other argument for %s or %S prints "(null)".  A conversion
// that is unknown, or that has no argument left, is copied as written.
#pragma once

#include <cstddef>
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
  TraceArg(signed char v) : kind_(Kind::Signed), i_(v) {}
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
  // The value as an integer: integers as they are, reals without their
  // fraction (saturated), pointers and texts as their address.
  std::int64_t AsSigned() const;
  std::uint64_t AsUnsigned() const;
  double AsReal() const;
  const char* AsNarrow() const { return kind_ == Kind::Narrow ? s_ : nullptr; }
  const WCHAR* AsWide() const { return kind_ == Kind::Wide ? w_ : nullptr; }
  // Pointers and texts as their address, integers as an address.
  const void* AsPointer() const;
  bool IsText() const { return kind_ == Kind::Narrow || kind_ == Kind::Wide; }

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
size_t FormatTraceInto(char* buffer, size_t size, const char* format, const TraceArg* args,
                       size_t argCount);
size_t FormatTraceInto(char* buffer, size_t size, const char* format,
                       std::initializer_list<TraceArg> args);
// The same into a text of at most 999 chars.
std::string FormatTrace(const char* format, std::initializer_list<TraceArg> args);

// The narrow form of a UTF-16 text as trace lines carry it (the ANSI code
// page): writes at most `maxChars` chars of it to `out` (whole characters
// only, no terminator), or with `out` NULL only counts them.  Returns the
// count.  Every wide argument of a trace goes through here.
size_t TraceTextFromWide(const WCHAR* text, size_t maxChars, char* out);
