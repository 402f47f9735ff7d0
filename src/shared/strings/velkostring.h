// Text values that keep one text twice, as a narrow string in the ANSI code
// page and as a wide (UTF-16) string, for code that talks to narrow
// interfaces (PJL, INI files) and wide ones (the spooler, COM) at once.
//
// Both halves are rebuilt together: the half that was not given is
// converted from the other at once.  A value copied or appended from
// another value takes each half from the other's same half, without
// conversion.  The halves differ in length only when a wide text needs more
// bytes than units in the ANSI code page (a double-byte code page, UTF-8);
// Length then answers -1.
//
// Every failure inside these classes (a NULL text, an index past the end, a
// failed conversion, a failed allocation) leaves as CVelkoException with
// code ERROR_INVALID_DATA (13); the value is then unchanged.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/windef.h"

// Character traits that compare and search without regard to case: each
// character is upper-cased (toupper of its unsigned value, towupper for
// UTF-16 units) and the upper-cased values are compared as unsigned numbers.
template <typename Ch>
struct NoCaseTraits : std::char_traits<Ch> {
  // 0 when either text is NULL; else -1 or 1 at the first difference of the
  // first count characters, 0 when they are all equal.
  static int Compare(const Ch* a, const Ch* b, size_t count);
  // The first of count characters equal to ch, or NULL (also for NULL text).
  static const Ch* Find(const Ch* text, size_t count, Ch ch);

  static bool eq(Ch a, Ch b);
  static bool lt(Ch a, Ch b);
  static int compare(const Ch* a, const Ch* b, size_t count) { return Compare(a, b, count); }
  static const Ch* find(const Ch* text, size_t count, const Ch& ch) {
    return Find(text, count, ch);
  }
};

using NoCaseCharTraits = NoCaseTraits<char>;
using NoCaseWCharTraits = NoCaseTraits<WCHAR>;

class CVelkoString {
 public:
  // Positions and lengths are signed; npos means "not found".
  static constexpr INT npos = -1;

  CVelkoString() = default;
  CVelkoString(const char* text);
  CVelkoString(const WCHAR* text);
  CVelkoString(WCHAR ch);
  CVelkoString(const CVelkoString& other);
  virtual ~CVelkoString() = default;

  CVelkoString& operator=(const CVelkoString& other);
  CVelkoString& operator=(const char* text);
  CVelkoString& operator=(const WCHAR* text);
  CVelkoString& operator+=(const CVelkoString& other);
  CVelkoString& operator+=(const WCHAR* text);
  CVelkoString& operator+=(WCHAR ch);

  // Both halves equal; both halves less (ordinal); the other's halves both
  // less than this one's.
  virtual bool operator==(const CVelkoString& other) const;
  virtual bool operator<(const CVelkoString& other) const;
  virtual bool operator>(const CVelkoString& other) const;

  // The narrow length when it equals the wide length, else -1.
  virtual INT Length() const;

  // First position at or after pos of the text in the matching half, or -1.
  // A CVelkoString is searched in both halves (narrow in narrow, wide in
  // wide) and found only where both searches agree.
  virtual INT Find(const WCHAR* text, INT pos = 0) const;
  virtual INT Find(const char* text, INT pos = 0) const;
  virtual INT Find(const CVelkoString& text, INT pos = 0) const;
  // The same for the last occurrence that starts at or before pos; -1 (or
  // any negative pos) searches the whole text.
  virtual INT ReverseFind(const WCHAR* text, INT pos = -1) const;
  virtual INT ReverseFind(const char* text, INT pos = -1) const;
  virtual INT ReverseFind(const CVelkoString& text, INT pos = -1) const;

  // The wide character at index; 0 when the wide half is empty.
  WCHAR CharAt(INT index) const;
  const WCHAR* GetWide() const { return wide_.c_str(); }
  const std::string& NarrowHalf() const { return narrow_; }
  const std::u16string& WideHalf() const { return wide_; }

  // Copy or append each half from the other's same half.
  void AssignBoth(const CVelkoString& other);
  void AppendBoth(const CVelkoString& other);

 private:
  void SetWideFromNarrow();
  void SetNarrowFromWide();

  std::string narrow_;
  std::u16string wide_;
};

CVelkoString operator+(const CVelkoString& left, const CVelkoString& right);
CVelkoString operator+(const CVelkoString& left, const WCHAR* right);

// The same value with comparisons and searches that ignore case.
class CVelkoStringNoCase : public CVelkoString {
 public:
  CVelkoStringNoCase() = default;
  CVelkoStringNoCase(const char* text) : CVelkoString(text) {}
  CVelkoStringNoCase(const WCHAR* text) : CVelkoString(text) {}

  bool operator==(const CVelkoString& other) const override;
  bool operator<(const CVelkoString& other) const override;
  bool operator>(const CVelkoString& other) const override;

  INT Find(const WCHAR* text, INT pos = 0) const override;
  INT Find(const char* text, INT pos = 0) const override;
  INT Find(const CVelkoString& text, INT pos = 0) const override;
  INT ReverseFind(const WCHAR* text, INT pos = -1) const override;
  INT ReverseFind(const char* text, INT pos = -1) const override;
  INT ReverseFind(const CVelkoString& text, INT pos = -1) const override;
};
