// The text value of the feature code: a text held as a narrow (ANSI code
// page) string, a wide (UTF-16) string or both, converted lazily when an
// operation needs the half that is not valid.  A value built from a narrow
// literal stays narrow until its wide text is asked for, and the other way
// round.
//
// Nothing here throws on its own account: a conversion that fails answers
// FALSE and leaves the value as it was; accessors and searches then go on
// with the half as it stands.  A half that is not valid is kept empty, so
// it never shows a stale text.  An edit or an assignment leaves only the
// half it changed valid.  Only copying a text into a new value can raise
// std::bad_alloc, which has no result to carry it.
//
// Conversion is lazy also for shared constant values: two threads that ask
// one value for its other half at the same time must be kept apart by the
// caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/windef.h"

namespace Cantavel {

class MultiTypeString {
 public:
  // Which halves are valid (the state); also the sides that Ensure takes.
  static constexpr DWORD kNarrowSide = 1;
  static constexpr DWORD kWideSide = 2;
  static constexpr DWORD kBothSides = 3;
  // What the value was built or last assigned from (the origin).
  static constexpr DWORD kFromNarrow = 0;
  static constexpr DWORD kFromWide = 1;
  static constexpr DWORD kBuiltEmpty = 2;

  // "Not found", and the count that means "up to the end".  A constant, so
  // constant values of other files may use it while they are built.
  static constexpr size_t npos = static_cast<size_t>(-1);
  // The shared empty value, built from the empty narrow text with both
  // halves valid before the constant values of every other file, so that
  // they may copy it and any thread may read it.
  static const MultiTypeString empty;

  MultiTypeString() : origin_(kBuiltEmpty), state_(kBothSides) {}
  // A NULL text gives an empty value.
  MultiTypeString(const char* text);
  MultiTypeString(const WCHAR* text);
  MultiTypeString(const std::u16string& text);
  MultiTypeString(const MultiTypeString& other);
  MultiTypeString& operator=(const MultiTypeString& other);
  virtual ~MultiTypeString() = default;

  // Replace the text; NULL empties it.  FALSE, value unchanged, when the
  // text cannot be copied.
  BOOL AssignWide(const WCHAR* text);
  BOOL AssignNarrow(const char* text);

  // The text of the half, made valid first ("" when empty).
  const char* c_str() const;
  const WCHAR* c_wstr() const;

  DWORD Origin() const { return origin_; }
  DWORD State() const { return state_; }

  // Narrow-only: the narrow half; otherwise the wide half.
  virtual BOOL IsEmpty() const;
  // Ordinal, case-sensitive, on the half that both values share (this value
  // is synchronised when only the other has the half).
  virtual BOOL Equals(const MultiTypeString& other) const;
  // 0 when equal, 1 when the other is less, else -1.
  virtual INT Compare(const MultiTypeString& other) const;
  // Units of the wide half when only it is valid, else bytes of the narrow.
  virtual size_t Length() const;

  // The standard searches.  Narrow texts are searched in the narrow half,
  // wide texts in the wide half; a MultiTypeString pattern gives its wide
  // text when only that is valid, else its narrow text.  NULL: npos.
  virtual size_t find(const MultiTypeString& text, size_t pos = 0) const;
  virtual size_t find(const char* text, size_t pos = 0) const;
  virtual size_t find(const WCHAR* text, size_t pos = 0) const;
  virtual size_t rfind(const MultiTypeString& text, size_t pos = npos) const;
  virtual size_t rfind(const char* text, size_t pos = npos) const;
  virtual size_t rfind(const WCHAR* text, size_t pos = npos) const;
  virtual size_t find_first_of(const MultiTypeString& set, size_t pos = 0) const;
  virtual size_t find_first_of(const char* set, size_t pos = 0) const;
  virtual size_t find_first_of(const WCHAR* set, size_t pos = 0) const;
  virtual size_t find_last_of(const MultiTypeString& set, size_t pos = npos) const;
  virtual size_t find_last_of(const char* set, size_t pos = npos) const;
  virtual size_t find_last_of(const WCHAR* set, size_t pos = npos) const;

  // Makes both halves valid.
  virtual BOOL Sync() const;
  // Rebuild one half from the other through the ANSI code page.
  virtual BOOL WideToNarrow() const;
  virtual BOOL NarrowToWide() const;
  // Makes the given side valid (kNarrowSide, kWideSide, kBothSides).
  virtual BOOL Ensure(DWORD side) const;

  bool operator==(const MultiTypeString& other) const;
  bool operator!=(const MultiTypeString& other) const;
  bool operator<(const MultiTypeString& other) const;

  // NULL: FALSE.  Appends to the matching half.
  BOOL Append(const WCHAR* text);
  BOOL Append(const char* text);
  MultiTypeString& operator+=(const WCHAR* text);
  // The other's narrow text when only that is valid, else its wide text.
  MultiTypeString& operator+=(const MultiTypeString& other);
  MultiTypeString operator+(const WCHAR* text) const;
  MultiTypeString operator+(const MultiTypeString& other) const;

  // Inserts at pos of the matching half; npos or the length appends, a
  // position beyond the length changes nothing (FALSE).  A MultiTypeString
  // gives its wide text when only that is valid, else its narrow text.
  BOOL Insert(size_t pos, const char* text);
  BOOL Insert(size_t pos, const WCHAR* text);
  BOOL Insert(size_t pos, const MultiTypeString& text);

  // Empties both halves; TRUE when there was anything to remove.
  BOOL Clear();
  // Removes count units (npos: to the end) from the wide half when only it
  // is valid, else from the narrow half.  FALSE for an empty value, pos at
  // or past the length, or a count that reaches past the end.
  BOOL Erase(size_t pos, size_t count = npos);
  // Remove the first occurrence, searched in the half the text belongs to
  // and removed from that same half.
  BOOL RemoveFirst(const WCHAR* text);
  BOOL RemoveFirst(const char* text);
  BOOL RemoveFirst(const MultiTypeString& text);
  // Replaces the first occurrence of find with replacement, both in the
  // half that find's text belongs to.  FALSE, value unchanged, when find is
  // not there or the replacement has no text in that half.
  BOOL ReplaceFirst(const MultiTypeString& find, const MultiTypeString& replacement);

  // A value of the units [pos, pos + count) of the wide half when only it
  // is valid, else of the narrow half; empty for an empty value, pos npos
  // or past the end, or count 0.
  MultiTypeString Substring(size_t pos, size_t count = npos) const;

  // Appends the pieces between the delimiter characters to pieces:
  // consecutive delimiters give empty pieces, a trailing delimiter no empty
  // last piece; an empty delimiter set gives the whole value.  FALSE, and
  // nothing appended, for an empty value or a failed conversion.
  BOOL Split(const MultiTypeString& delimiters, std::vector<MultiTypeString>& pieces) const;

 private:
  enum class SearchKind { Find, ReverseFind, FirstOf, LastOf };

  template <typename Ch>
  std::basic_string<Ch>& Half() const;
  template <typename Ch>
  BOOL MakeValid() const;
  template <typename Ch>
  void Edited();
  template <typename Ch>
  size_t Search(SearchKind kind, std::basic_string_view<Ch> pattern, size_t pos) const;
  size_t Search(SearchKind kind, const MultiTypeString& pattern, size_t pos) const;
  template <typename Ch>
  size_t SearchText(SearchKind kind, const Ch* pattern, size_t pos) const;
  template <typename Ch>
  BOOL Assign(const Ch* text, DWORD origin);
  template <typename Ch>
  BOOL AppendIn(std::basic_string_view<Ch> text);
  template <typename Ch>
  BOOL InsertIn(size_t pos, std::basic_string_view<Ch> text);
  template <typename Ch>
  BOOL EraseIn(size_t pos, size_t count);
  template <typename Ch>
  BOOL RemoveFirstIn(std::basic_string_view<Ch> text);
  template <typename Ch>
  BOOL ReplaceFirstIn(std::basic_string_view<Ch> find, const MultiTypeString& replacement);
  template <typename Ch>
  BOOL SplitIn(std::basic_string_view<Ch> delimiters, std::vector<MultiTypeString>& pieces) const;
  template <typename Ch>
  static MultiTypeString FromHalf(std::basic_string_view<Ch> text);

  mutable std::string narrow_;
  mutable std::u16string wide_;
  DWORD origin_;
  mutable DWORD state_;
};

}  // namespace Cantavel
