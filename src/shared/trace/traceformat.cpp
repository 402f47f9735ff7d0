/*
 * Turns a printf-like format and typed arguments into bounded narrow text. FormatTraceInto copies
 * plain characters and, at each '%', has ParseDirective read the flags, width, precision, size and
 * letter, then hands the next argument to the formatter for that letter. Both steps draw from one
 * Args cursor, so a '*' takes its argument ahead of the value it applies to. The formatters write
 * through one Sink, which drops what does not fit and keeps a place for the terminator. Wide text
 * passes through TraceTextFromWide, once to count and once to write.
 */
#include "shared/trace/traceformat.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/base/wstr.h"
#include "platform/nls/winnls.h"

namespace {

// Casting a double outside the int64 range is undefined in C++, so NaN and both ends are settled
// before the cast. The bounds are 2^63 and -2^63, which a double holds exactly.
std::int64_t RealToInteger(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

}  // namespace

std::int64_t TraceArg::AsSigned() const {
  switch (kind_) {
    case Kind::Signed:
      return i_;
    case Kind::Unsigned:
      return static_cast<std::int64_t>(u_);
    case Kind::Real:
      return RealToInteger(d_);
    default:
      // AsSigned and AsPointer call each other without looping: only pointer and text kinds come
      // here, and AsPointer returns those directly.
      return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(AsPointer()));
  }
}

// A negative value wraps to its 64-bit two's complement, so -1 becomes all ones; FormatInteger
// then masks it down to the directive's size.
std::uint64_t TraceArg::AsUnsigned() const {
  return kind_ == Kind::Unsigned ? u_ : static_cast<std::uint64_t>(AsSigned());
}

double TraceArg::AsReal() const {
  switch (kind_) {
    case Kind::Real:
      return d_;
    case Kind::Signed:
      return static_cast<double>(i_);
    case Kind::Unsigned:
      return static_cast<double>(u_);
    default:
      return 0.0;
  }
}

const void* TraceArg::AsPointer() const {
  switch (kind_) {
    case Kind::Pointer:
      return p_;
    case Kind::Narrow:
      return s_;
    case Kind::Wide:
      return w_;
    default:
      return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(AsUnsigned()));
  }
}

namespace {

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c < 0xE000; }

}  // namespace

// Narrow text of wide arguments: the ANSI code page, as Windows formats
// them; a character that the code page cannot carry becomes '?'.  A text
// that fits is converted in one go; one that must be cut is converted
// character by character, so that no character is split.
size_t TraceTextFromWide(const WCHAR* text, size_t maxChars, char* out) {
  if (text == nullptr || text[0] == 0 || maxChars == 0) return 0;
  const size_t units = wstr::Length(text);
  if (units <= static_cast<size_t>(INT_MAX)) {
    const int count = static_cast<int>(units);
    // With no output buffer the call only measures. A text that does not fit maxChars, or that
    // fails to convert, falls through to the loop below.
    const int whole = WideCharToMultiByte(CP_ACP, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (whole > 0 && static_cast<size_t>(whole) <= maxChars) {
      if (out == nullptr) return static_cast<size_t>(whole);
      if (WideCharToMultiByte(CP_ACP, 0, text, count, out, whole, nullptr, nullptr) == whole)
        return static_cast<size_t>(whole);
    }
  }
  size_t n = 0;
  for (size_t i = 0; i < units;) {
    // Reading text[i + 1] stays in bounds: at the last unit it is the terminator, which is no low
    // surrogate. A lone surrogate is converted as a single unit.
    const int step = IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]) ? 2 : 1;
    char bytes[8];
    int length = WideCharToMultiByte(CP_ACP, 0, text + i, step, bytes,
                                     static_cast<int>(sizeof bytes), nullptr, nullptr);
    if (length <= 0) {
      bytes[0] = '?';
      length = 1;
    }
    // Stops at the first character that does not fit whole, even if a later, shorter one would.
    // Since n never passes maxChars, the subtraction cannot wrap.
    if (static_cast<size_t>(length) > maxChars - n) break;
    if (out != nullptr) std::memcpy(out + n, bytes, static_cast<size_t>(length));
    n += static_cast<size_t>(length);
    i += static_cast<size_t>(step);
  }
  return n;
}

namespace {

// The output buffer: everything past its room is dropped.
class Sink {
 public:
  // One char is held back for the terminator, so size must be at least 1; FormatTraceInto returns
  // early on 0. Because used_ never exceeds capacity_, Room() cannot wrap.
  Sink(char* buffer, size_t size) : buffer_(buffer), capacity_(size - 1) {}
  void Put(char c) {
    if (used_ < capacity_) buffer_[used_++] = c;
  }
  void Put(const char* text, size_t length) {
    const size_t n = length < Room() ? length : Room();
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
  }
  void Repeat(char c, size_t count) {
    const size_t n = count < Room() ? count : Room();
    std::memset(buffer_ + used_, c, n);
    used_ += n;
  }
  size_t Room() const { return capacity_ - used_; }
  char* Cursor() { return buffer_ + used_; }
  // Unchecked, unlike Put and Repeat: the caller must already have written n chars at Cursor(),
  // with n no larger than Room().
  void Advance(size_t n) { used_ += n; }
  size_t Finish() {
    buffer_[used_] = 0;
    return used_;
  }

 private:
  char* buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

// Wide, from the 'w' prefix, matters only to characters; for integers it counts as 32 bits.
enum class SizePrefix { None, Char, Short, Long, Wide, Int32, Int64 };

struct Directive {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  size_t width = 0;
  int precision = -1;  // none
  SizePrefix size = SizePrefix::None;
  char conversion = 0;
};

// The arguments still to be formatted.
class Args {
 public:
  Args(const TraceArg* args, size_t count) : args_(args), count_(count) {}
  // Gives each argument out once, in order, then NULL, which makes the directive asking for it be
  // copied as written.
  const TraceArg* Next() { return next_ < count_ ? &args_[next_++] : nullptr; }

 private:
  const TraceArg* args_;
  size_t count_;
  size_t next_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A width or precision: digits, or '*' for the next argument (an int).
// FALSE when '*' has no argument left.  Digits beyond any buffer size are
// kept within reason.
bool ReadNumber(const char*& p, Args& args, long long* value) {
  *value = 0;
  if (*p == '*') {
    ++p;
    const TraceArg* a = args.Next();
    if (a == nullptr) return false;
    *value = static_cast<int>(a->AsSigned());
    return true;
  }
  while (IsDigit(*p)) {
    // Stops growing once the value reaches 100000 but still consumes the digits, so it never
    // exceeds 999999: "1234567" is read as 123456.
    if (*value < 100000) *value = *value * 10 + (*p - '0');
    ++p;
  }
  return true;
}

// Parses the directive after '%'; FALSE when it is not complete.
bool ParseDirective(const char*& p, Args& args, Directive* d) {
  // Flags may come in any order and repeat. A leading '0' is taken here, so "%08X" gives the zero
  // flag and then width 8.
  for (;; ++p) {
    if (*p == '-')
      d->left = true;
    else if (*p == '0')
      d->zero = true;
    else if (*p == '+')
      d->plus = true;
    else if (*p == ' ')
      d->space = true;
    else if (*p == '#')
      d->alternate = true;
    else
      break;
  }
  long long width = 0;
  if (!ReadNumber(p, args, &width)) return false;
  if (width < 0) {  // a negative '*' width left-justifies
    d->left = true;
    // Negated as a long long, so even the smallest int given for '*' does not overflow.
    width = -width;
  }
  d->width = static_cast<size_t>(width);
  if (*p == '.') {
    ++p;
    long long precision = 0;
    if (!ReadNumber(p, args, &precision)) return false;
    // '.' alone means 0; a negative '*' precision means none.
    d->precision = precision < 0 ? -1 : static_cast<int>(precision);
  }
  // Longer prefixes are tested before their shorter beginnings; otherwise "hh" would be read as
  // 'h' with conversion 'h', and "I64" as a lone 'I' with conversion '6'.
  if (p[0] == 'h' && p[1] == 'h') {
    d->size = SizePrefix::Char;
    p += 2;
  } else if (p[0] == 'l' && p[1] == 'l') {
    d->size = SizePrefix::Int64;
    p += 2;
  } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
    d->size = SizePrefix::Int64;
    p += 3;
  } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
    d->size = SizePrefix::Int32;
    p += 3;
  } else if (*p == 'I' || *p == 'z' || *p == 'j' || *p == 't') {
    d->size = SizePrefix::Int64;
    ++p;
  } else if (*p == 'h') {
    d->size = SizePrefix::Short;
    ++p;
  } else if (*p == 'l') {
    d->size = SizePrefix::Long;
    ++p;
  } else if (*p == 'w') {
    d->size = SizePrefix::Wide;
    ++p;
  } else if (*p == 'L') {
    // 'L' is accepted and changes nothing, as a real argument is held as a double anyway.
    ++p;
  }
  // The format ended inside the directive. p stays on the terminator, so the caller copies the
  // fragment and its loop ends.
  if (*p == 0) return false;
  d->conversion = *p++;
  return true;
}

// Writes `body` of `length` chars within the field width, blank-padded.
void PutPadded(Sink& out, const Directive& d, const char* body, size_t length) {
  const size_t pad = d.width > length ? d.width - length : 0;
  if (!d.left) out.Repeat(' ', pad);
  out.Put(body, length);
  if (d.left) out.Repeat(' ', pad);
}

unsigned IntegerBits(SizePrefix size) {
  switch (size) {
    case SizePrefix::Char:
      return 8;
    case SizePrefix::Short:
      return 16;
    case SizePrefix::Int64:
      return 64;
    default:
      return 32;  // int and long are 32 bits on Windows
  }
}

void FormatInteger(Sink& out, const Directive& d, const TraceArg& arg) {
  const unsigned bits = IntegerBits(d.size);
  // Shifting a 64-bit value by 64 is undefined, so the full mask is a case of its own.
  const std::uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
  const std::uint64_t raw = arg.AsUnsigned() & mask;
  const bool isSigned = d.conversion == 'd' || d.conversion == 'i';
  bool negative = false;
  std::uint64_t magnitude = raw;
  if (isSigned && bits < 64 && (raw >> (bits - 1)) != 0) {
    negative = true;
    // Undoes two's complement within the chosen width. "%hhd" of 200 has raw 0xC8 with bit 7 set;
    // inverted and masked that is 55, plus 1 is 56, printed as "-56".
    magnitude = ((~raw) & mask) + 1;
  } else if (isSigned && bits == 64 && static_cast<std::int64_t>(raw) < 0) {
    negative = true;
    // Unsigned subtraction also covers the smallest int64, whose magnitude 2^63 has no signed
    // form.
    magnitude = 0 - raw;
  }
  const unsigned base = d.conversion == 'o'                            ? 8
                        : (d.conversion == 'x' || d.conversion == 'X') ? 16
                                                                       : 10;
  const char* digitSet = d.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[32];
  size_t length = 0;
  // Digits are gathered lowest first and written out backwards below. The longest case, 64 bits in
  // octal, takes 22 of the 32 places.
  for (std::uint64_t v = magnitude; v != 0; v /= base) digits[length++] = digitSet[v % base];
  // The loop yields nothing for zero, so its single '0' is added here, except under an explicit
  // precision of 0, which prints no digit.
  if (length == 0 && d.precision != 0) digits[length++] = '0';
  // Precision is a minimum digit count: "%.5d" of 42 has 2 digits and gets 3 zeros, "00042".
  size_t zeros = d.precision > 0 && static_cast<size_t>(d.precision) > length
                     ? static_cast<size_t>(d.precision) - length
                     : 0;
  // Two chars suffice: a sign goes only with 'd' and 'i', and "0x" only with base 16.
  char prefix[2];
  size_t prefixLength = 0;
  if (isSigned && negative)
    prefix[prefixLength++] = '-';
  else if (isSigned && d.plus)
    prefix[prefixLength++] = '+';
  else if (isSigned && d.space)
    prefix[prefixLength++] = ' ';
  if (d.alternate && base == 16 && magnitude != 0) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = d.conversion;
  }
  // '#' in octal ensures a leading zero: 8 prints as "010". Zeros already added by the precision
  // satisfy it.
  if (d.alternate && base == 8 && zeros == 0 && (length == 0 || digits[length - 1] != '0'))
    zeros = 1;
  const size_t body = prefixLength + zeros + length;
  // Zero fill goes between prefix and digits, and gives way to '-' or a precision. "%+06d" of 42
  // has a body of 3, so 3 zeros give "+00042". The blank pad is worked out afterwards and is then
  // 0.
  if (d.zero && !d.left && d.precision < 0 && d.width > body) zeros += d.width - body;
  const size_t pad =
      d.width > prefixLength + zeros + length ? d.width - (prefixLength + zeros + length) : 0;
  if (!d.left) out.Repeat(' ', pad);
  out.Put(prefix, prefixLength);
  out.Repeat('0', zeros);
  while (length > 0) out.Put(digits[--length]);
  if (d.left) out.Repeat(' ', pad);
}

void FormatPointer(Sink& out, const Directive& d, const TraceArg& arg) {
  auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(arg.AsPointer()));
  // Filled from the right at a fixed length, so leading zeros stay; only width and '-' have an
  // effect here.
  char digits[2 * sizeof(void*)];
  for (size_t i = sizeof digits; i > 0; --i, value >>= 4)
    digits[i - 1] = "0123456789ABCDEF"[value & 0xF];
  PutPadded(out, d, digits, sizeof digits);
}

// The C library does the digits from a rebuilt format. Width, '-' and '0' are left out of that
// format and applied here, so a large width never has to fit in the local buffer.
void FormatReal(Sink& out, const Directive& d, const TraceArg& arg) {
  char cFormat[16];
  size_t n = 0;
  cFormat[n++] = '%';
  if (d.plus) cFormat[n++] = '+';
  if (d.space) cFormat[n++] = ' ';
  if (d.alternate) cFormat[n++] = '#';
  cFormat[n++] = '.';
  cFormat[n++] = '*';
  cFormat[n++] = d.conversion;
  cFormat[n] = 0;
  // With 100 decimals at most, the longest "%f" result is a sign, 309 digits, a point and 100
  // decimals: 411 chars, within text.
  const int precision = d.precision < 0 ? 6 : (d.precision > 100 ? 100 : d.precision);
  const double value = arg.AsReal();
  char text[512];
  int written = std::snprintf(text, sizeof text, cFormat, precision, value);
  if (written < 0) written = 0;
  size_t length =
      static_cast<size_t>(written) < sizeof text ? static_cast<size_t>(written) : sizeof text - 1;
  // Zeros go after the sign: "%08.2f" of -3.5 gives "-3.50", 5 chars, so 3 zeros make "-0003.50".
  // Infinity and NaN are padded with blanks instead.
  if (d.zero && !d.left && std::isfinite(value) && d.width > length) {
    const size_t sign = (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
    out.Put(text, sign);
    out.Repeat('0', d.width - length);
    out.Put(text + sign, length - sign);
    return;
  }
  PutPadded(out, d, text, length);
}

void FormatChar(Sink& out, const Directive& d, const TraceArg& arg) {
  // 'C' is wide unless prefixed by 'h'; 'c' is narrow unless prefixed by 'l' or 'w'.
  const bool wide = d.conversion == 'C'
                        ? d.size != SizePrefix::Short
                        : (d.size == SizePrefix::Long || d.size == SizePrefix::Wide);
  char text[4];
  size_t length = 1;
  if (wide) {
    const WCHAR unit[2] = {static_cast<WCHAR>(arg.AsUnsigned()), 0};
    length = TraceTextFromWide(unit, sizeof text, text);
    // TraceTextFromWide returns 0 for a zero unit, so the one NUL char is set here, matching the
    // narrow branch.
    if (unit[0] == 0) {
      text[0] = 0;
      length = 1;
    }
  } else {
    text[0] = static_cast<char>(arg.AsUnsigned());
  }
  PutPadded(out, d, text, length);
}

void FormatText(Sink& out, const Directive& d, const TraceArg& arg) {
  // Only a typed text is read as text: an untyped pointer may point at
  // anything, with no terminator in reach.
  const char* narrow = arg.AsNarrow();
  // The argument's own kind picks the reading; neither the letter nor the size prefix is
  // consulted.
  const WCHAR* wide = arg.AsWide();
  if (narrow == nullptr && wide == nullptr) narrow = "(null)";
  // Measure only as far as the field width or the room needs.
  size_t limit = d.width > out.Room() ? d.width : out.Room();
  // The precision caps output chars, not UTF-16 units. "%10.3s" of "abcdef" keeps 3 chars and pads
  // with 7 blanks.
  if (d.precision >= 0 && static_cast<size_t>(d.precision) < limit)
    limit = static_cast<size_t>(d.precision);
  const size_t length =
      narrow != nullptr ? strnlen(narrow, limit) : TraceTextFromWide(wide, limit, nullptr);
  const size_t pad = d.width > length ? d.width - length : 0;
  if (!d.left) out.Repeat(' ', pad);
  if (narrow != nullptr) {
    out.Put(narrow, length);
  } else {
    // Converts straight into the output. The padding may have used up room since the count, so the
    // limit is taken again; a wide character that no longer fits is left out whole.
    out.Advance(TraceTextFromWide(wide, length < out.Room() ? length : out.Room(), out.Cursor()));
  }
  if (d.left) out.Repeat(' ', pad);
}

}  // namespace

size_t FormatTraceInto(char* buffer, size_t size, const char* format, const TraceArg* args,
                       size_t argCount) {
  if (buffer == nullptr || size == 0) return 0;
  Sink out(buffer, size);
  Args remaining(args, argCount);
  const char* p = format != nullptr ? format : "";
  // Ends as soon as the buffer is full, leaving later directives unparsed and their arguments
  // unread.
  while (*p != 0 && out.Room() > 0) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    // Marks the '%' so that a directive that cannot be carried out can be copied whole.
    const char* start = p++;
    if (*p == '%') {
      out.Put('%');
      ++p;
      continue;
    }
    Directive d;
    const TraceArg* arg = nullptr;
    bool handled = false;
    if (ParseDirective(p, remaining, &d)) {
      switch (d.conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
          if ((arg = remaining.Next()) != nullptr) FormatInteger(out, d, *arg);
          break;
        case 'p':
          if ((arg = remaining.Next()) != nullptr) FormatPointer(out, d, *arg);
          break;
        case 'c':
        case 'C':
          if ((arg = remaining.Next()) != nullptr) FormatChar(out, d, *arg);
          break;
        case 's':
        case 'S':
          if ((arg = remaining.Next()) != nullptr) FormatText(out, d, *arg);
          break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
          if ((arg = remaining.Next()) != nullptr) FormatReal(out, d, *arg);
          break;
        default:
          break;
      }
      // arg stays NULL for an unknown letter, which therefore takes no value argument; one already
      // taken by '*' is not given back.
      handled = arg != nullptr;
    }
    if (!handled) {
      // Unknown, incomplete, or no argument left: copied as written.
      out.Put(start, static_cast<size_t>(p - start));
    }
  }
  return out.Finish();
}

size_t FormatTraceInto(char* buffer, size_t size, const char* format,
                       std::initializer_list<TraceArg> args) {
  return FormatTraceInto(buffer, size, format, args.begin(), args.size());
}

std::string FormatTrace(const char* format, std::initializer_list<TraceArg> args) {
  char text[1000];
  FormatTraceInto(text, sizeof text, format, args);
  return text;
}
