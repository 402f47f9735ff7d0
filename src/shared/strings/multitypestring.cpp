/*
 * Keeps one text in up to two encodings and converts when a half is needed. state_ says which of
 * narrow_ and wide_ may be read; Ensure, and MakeValid in the templates, go through Sync, which
 * fills the other half and then marks both valid. Editing templates work on a valid half, change
 * it, then call Edited to drop the other. A MultiTypeString operand selects the half by its own
 * state. Halves and state are mutable, so const calls such as c_str or find may convert.
 */
#include "shared/strings/multitypestring.h"

#include <new>
#include <type_traits>

#include "shared/strings/ansiconversion.h"

namespace Cantavel {

// The first priority that programs may use: ahead of every constructor of
// a static value without one.  Built from the empty narrow text with both
// halves valid (a NULL text), so that no read of either half ever converts,
// and so writes, the shared value.
const MultiTypeString MultiTypeString::empty __attribute__((init_priority(101)))(
    static_cast<const char*>(nullptr));

namespace {

template <typename Ch>
constexpr DWORD kSideOf =
    std::is_same_v<Ch, char> ? MultiTypeString::kNarrowSide : MultiTypeString::kWideSide;

}  // namespace

// Gives a writable half even from a const value, as the members are mutable. It checks nothing:
// call MakeValid first where the old text matters.
template <>
std::string& MultiTypeString::Half<char>() const {
  return narrow_;
}

template <>
std::u16string& MultiTypeString::Half<WCHAR>() const {
  return wide_;
}

template <typename Ch>
BOOL MultiTypeString::MakeValid() const {
  return Ensure(kSideOf<Ch>);
}

// After a change of the half of Ch only that half is valid; the other is
// emptied at once so that no stale text stays behind.
template <typename Ch>
void MultiTypeString::Edited() {
  state_ = kSideOf<Ch>;
  if constexpr (std::is_same_v<Ch, char>)
    wide_.clear();
  else
    narrow_.clear();
}

// ---- Construction and assignment ----

MultiTypeString::MultiTypeString(const char* text)
    : narrow_(text != nullptr ? text : ""),
      origin_(kFromNarrow),
      state_(text != nullptr ? kNarrowSide : kBothSides) {}

// NULL counts as both sides valid, since two empty halves agree. A non-NULL empty text starts as
// wide only.
MultiTypeString::MultiTypeString(const WCHAR* text)
    : wide_(text != nullptr ? text : u""),
      origin_(kFromWide),
      state_(text != nullptr ? kWideSide : kBothSides) {}

MultiTypeString::MultiTypeString(const std::u16string& text)
    : wide_(text), origin_(kFromWide), state_(kWideSide) {}

MultiTypeString::MultiTypeString(const MultiTypeString& other)
    : narrow_(other.narrow_), wide_(other.wide_), origin_(other.origin_), state_(other.state_) {}

MultiTypeString& MultiTypeString::operator=(const MultiTypeString& other) {
  if (this == &other) return *this;
  // Both copies are made first: a std::bad_alloc here leaves this value whole, and the swaps that
  // follow do not throw.
  std::string narrow = other.narrow_;
  std::u16string wide = other.wide_;
  narrow_.swap(narrow);
  wide_.swap(wide);
  origin_ = other.origin_;
  state_ = other.state_;
  return *this;
}

template <typename Ch>
BOOL MultiTypeString::Assign(const Ch* text, DWORD origin) {
  // A failed copy leaves the string as it was, so origin_ and state_ change after it. NULL becomes
  // an empty view because a view cannot be built from a null pointer.
  try {
    Half<Ch>() = text != nullptr ? std::basic_string_view<Ch>(text) : std::basic_string_view<Ch>();
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  origin_ = origin;
  Edited<Ch>();
  return TRUE;
}

BOOL MultiTypeString::AssignWide(const WCHAR* text) { return Assign(text, kFromWide); }

BOOL MultiTypeString::AssignNarrow(const char* text) { return Assign(text, kFromNarrow); }

const char* MultiTypeString::c_str() const {
  // The result is not tested: after a failure the half is returned as it stands. Edits of the wide
  // half also invalidate the pointer, as they clear narrow_.
  Ensure(kNarrowSide);
  return narrow_.c_str();
}

const WCHAR* MultiTypeString::c_wstr() const {
  Ensure(kWideSide);
  return wide_.c_str();
}

// ---- Queries and comparisons ----

BOOL MultiTypeString::IsEmpty() const {
  return state_ == kNarrowSide ? narrow_.empty() : wide_.empty();
}

// The answer can change without an edit. In a double-byte code page, a wide-only text of one such
// character gives 1; once c_str() has made both halves valid, it gives 2, its bytes.
size_t MultiTypeString::Length() const {
  return state_ == kWideSide ? wide_.size() : narrow_.size();
}

BOOL MultiTypeString::Equals(const MultiTypeString& other) const {
  // Picks a half that is valid in the other value and converts this one if it lacks it; the other
  // is not converted. Example: state_ 1 against 2 calls Sync, state_ becomes 3 and the wide halves
  // are compared.
  bool wide = false;
  if (state_ == other.state_) {
    wide = state_ == kWideSide;
  } else if (other.state_ == kWideSide) {
    if (state_ == kNarrowSide && !Sync()) return FALSE;
    wide = true;
  } else if (other.state_ == kNarrowSide) {
    if (state_ == kWideSide && !Sync()) return FALSE;
  } else {
    wide = state_ == kWideSide;
  }
  return (wide ? wide_ == other.wide_ : narrow_ == other.narrow_) ? TRUE : FALSE;
}

INT MultiTypeString::Compare(const MultiTypeString& other) const {
  if (Equals(other)) return 0;
  // Repeats the choice made in Equals, which has converted this value where needed. Narrow halves
  // order by bytes, wide ones by UTF-16 units, so the order can depend on the half used.
  const bool wide =
      other.state_ == kWideSide || (other.state_ == kBothSides && state_ == kWideSide);
  const bool otherLess = wide ? other.wide_ < wide_ : other.narrow_ < narrow_;
  return otherLess ? 1 : -1;
}

bool MultiTypeString::operator==(const MultiTypeString& other) const {
  return this == &other || Equals(other);
}

bool MultiTypeString::operator!=(const MultiTypeString& other) const {
  return this != &other && !Equals(other);
}

// Tests for exactly -1, so an override of Compare must keep to the values 0, 1 and -1.
bool MultiTypeString::operator<(const MultiTypeString& other) const { return Compare(other) == -1; }

// ---- Searches ----
//
// A MultiTypeString operand gives the half that is valid in it, so making
// this value's matching half valid changes nothing when the operand is this
// value itself; the standard strings cope with their own text as operand.

template <typename Ch>
size_t MultiTypeString::Search(SearchKind kind, std::basic_string_view<Ch> pattern,
                               size_t pos) const {
  MakeValid<Ch>();  // a failed conversion searches the half as it stands
  // Taken after MakeValid, because a conversion rewrites the half and could leave an earlier view
  // dangling.
  const std::basic_string_view<Ch> text = Half<Ch>();
  switch (kind) {
    case SearchKind::Find:
      return text.find(pattern, pos);
    case SearchKind::ReverseFind:
      return text.rfind(pattern, pos);
    case SearchKind::FirstOf:
      return text.find_first_of(pattern, pos);
    case SearchKind::LastOf:
      return text.find_last_of(pattern, pos);
  }
  return npos;
}

// The position found counts units of the half searched: WCHARs when the pattern is wide only, else
// bytes. With double-byte text before the match the two differ.
size_t MultiTypeString::Search(SearchKind kind, const MultiTypeString& pattern, size_t pos) const {
  if (pattern.state_ == kWideSide) return Search<WCHAR>(kind, pattern.wide_, pos);
  return Search<char>(kind, pattern.narrow_, pos);
}

template <typename Ch>
size_t MultiTypeString::SearchText(SearchKind kind, const Ch* pattern, size_t pos) const {
  if (pattern == nullptr) return npos;
  return Search<Ch>(kind, std::basic_string_view<Ch>(pattern), pos);
}

size_t MultiTypeString::find(const MultiTypeString& text, size_t pos) const {
  return Search(SearchKind::Find, text, pos);
}
size_t MultiTypeString::find(const char* text, size_t pos) const {
  return SearchText(SearchKind::Find, text, pos);
}
size_t MultiTypeString::find(const WCHAR* text, size_t pos) const {
  return SearchText(SearchKind::Find, text, pos);
}
size_t MultiTypeString::rfind(const MultiTypeString& text, size_t pos) const {
  return Search(SearchKind::ReverseFind, text, pos);
}
size_t MultiTypeString::rfind(const char* text, size_t pos) const {
  return SearchText(SearchKind::ReverseFind, text, pos);
}
size_t MultiTypeString::rfind(const WCHAR* text, size_t pos) const {
  return SearchText(SearchKind::ReverseFind, text, pos);
}
// A narrow set is matched byte by byte, so a double-byte character in it counts as two separate
// members.
size_t MultiTypeString::find_first_of(const MultiTypeString& set, size_t pos) const {
  return Search(SearchKind::FirstOf, set, pos);
}
size_t MultiTypeString::find_first_of(const char* set, size_t pos) const {
  return SearchText(SearchKind::FirstOf, set, pos);
}
size_t MultiTypeString::find_first_of(const WCHAR* set, size_t pos) const {
  return SearchText(SearchKind::FirstOf, set, pos);
}
size_t MultiTypeString::find_last_of(const MultiTypeString& set, size_t pos) const {
  return Search(SearchKind::LastOf, set, pos);
}
size_t MultiTypeString::find_last_of(const char* set, size_t pos) const {
  return SearchText(SearchKind::LastOf, set, pos);
}
size_t MultiTypeString::find_last_of(const WCHAR* set, size_t pos) const {
  return SearchText(SearchKind::LastOf, set, pos);
}

// ---- Conversion ----

BOOL MultiTypeString::Sync() const {
  BOOL converted = FALSE;
  switch (state_) {
    case kNarrowSide:
      converted = NarrowToWide();
      break;
    case kWideSide:
      converted = WideToNarrow();
      break;
    case kBothSides:
      return TRUE;
    default:
      return FALSE;
  }
  // Raised only after success: a failed conversion leaves state_ on the half that still holds the
  // text.
  if (converted) state_ = kBothSides;
  return converted;
}

// Does not touch state_; Sync records the success. Running out of memory becomes FALSE like other
// failures.
BOOL MultiTypeString::WideToNarrow() const {
  try {
    return WideToAnsi(wide_, narrow_);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

BOOL MultiTypeString::NarrowToWide() const {
  try {
    return AnsiToWide(narrow_, wide_);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

BOOL MultiTypeString::Ensure(DWORD side) const {
  // kBothSides equals neither one-sided state, so state_ 1 with side 2 or 3 goes on to Sync, while
  // side 1 returns at once.
  if (state_ == kBothSides || state_ == side) return TRUE;
  return Sync();
}

// ---- Editing ----

template <typename Ch>
BOOL MultiTypeString::AppendIn(std::basic_string_view<Ch> text) {
  // The old text must be in this half before the append, because Edited drops the other. Example:
  // wide-only "ab" plus narrow "c" is converted, grows to "abc" and ends with state_ 1 and wide_
  // empty.
  if (!MakeValid<Ch>()) return FALSE;
  try {
    Half<Ch>().append(text);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  Edited<Ch>();
  return TRUE;
}

BOOL MultiTypeString::Append(const WCHAR* text) {
  return text != nullptr && AppendIn(std::u16string_view(text));
}

BOOL MultiTypeString::Append(const char* text) {
  return text != nullptr && AppendIn(std::string_view(text));
}

// The result of Append is dropped, so NULL or a failure leaves the text unchanged without notice.
MultiTypeString& MultiTypeString::operator+=(const WCHAR* text) {
  Append(text);
  return *this;
}

MultiTypeString& MultiTypeString::operator+=(const MultiTypeString& other) {
  if (other.state_ == kNarrowSide)
    AppendIn<char>(other.narrow_);
  else
    AppendIn<WCHAR>(other.wide_);
  return *this;
}

MultiTypeString MultiTypeString::operator+(const WCHAR* text) const {
  MultiTypeString result(*this);
  result += text;
  return result;
}

MultiTypeString MultiTypeString::operator+(const MultiTypeString& other) const {
  MultiTypeString result(*this);
  result += other;
  return result;
}

template <typename Ch>
BOOL MultiTypeString::InsertIn(size_t pos, std::basic_string_view<Ch> text) {
  if (!MakeValid<Ch>()) return FALSE;
  std::basic_string<Ch>& half = Half<Ch>();
  // Tested after the conversion, when the length of this half is known. Past the end, insert would
  // throw std::out_of_range, which the catch below does not take. For "abc", position 3 appends
  // and 4 gives FALSE.
  if (pos != npos && pos > half.size()) return FALSE;
  try {
    half.insert(pos == npos ? half.size() : pos, text);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  Edited<Ch>();
  return TRUE;
}

BOOL MultiTypeString::Insert(size_t pos, const char* text) {
  return text != nullptr && InsertIn(pos, std::string_view(text));
}

BOOL MultiTypeString::Insert(size_t pos, const WCHAR* text) {
  return text != nullptr && InsertIn(pos, std::u16string_view(text));
}

BOOL MultiTypeString::Insert(size_t pos, const MultiTypeString& text) {
  if (text.state_ == kWideSide) return InsertIn<WCHAR>(pos, text.wide_);
  return InsertIn<char>(pos, text.narrow_);
}

BOOL MultiTypeString::Clear() {
  // Read before the halves are emptied. origin_ is kept, so a cleared value still tells what it
  // was last assigned from.
  const BOOL hadText = !IsEmpty();
  narrow_.clear();
  wide_.clear();
  state_ = kBothSides;
  return hadText;
}

// Needs this half valid already: Erase picks it by state and RemoveFirstIn converts first.
template <typename Ch>
BOOL MultiTypeString::EraseIn(size_t pos, size_t count) {
  std::basic_string<Ch>& half = Half<Ch>();
  if (half.empty() || pos >= half.size()) return FALSE;
  // pos is below the size here, so the subtraction cannot wrap, as pos + count could. Example:
  // length 5 and pos 3 accept count 2 and refuse 3.
  if (count != npos && count > half.size() - pos) return FALSE;
  half.erase(pos, count);
  Edited<Ch>();
  return TRUE;
}

BOOL MultiTypeString::Erase(size_t pos, size_t count) {
  if (IsEmpty()) return FALSE;
  return state_ == kWideSide ? EraseIn<WCHAR>(pos, count) : EraseIn<char>(pos, count);
}

template <typename Ch>
BOOL MultiTypeString::RemoveFirstIn(std::basic_string_view<Ch> text) {
  if (IsEmpty() || !MakeValid<Ch>()) return FALSE;
  // An empty text is found at 0 and EraseIn then takes out 0 units: TRUE with the text unchanged.
  const size_t at = std::basic_string_view<Ch>(Half<Ch>()).find(text);
  if (at == npos) return FALSE;
  return EraseIn<Ch>(at, text.size());
}

BOOL MultiTypeString::RemoveFirst(const WCHAR* text) {
  return text != nullptr && RemoveFirstIn(std::u16string_view(text));
}

BOOL MultiTypeString::RemoveFirst(const char* text) {
  return text != nullptr && RemoveFirstIn(std::string_view(text));
}

BOOL MultiTypeString::RemoveFirst(const MultiTypeString& text) {
  if (text.state_ == kWideSide) return RemoveFirstIn<WCHAR>(text.wide_);
  return RemoveFirstIn<char>(text.narrow_);
}

template <typename Ch>
BOOL MultiTypeString::ReplaceFirstIn(std::basic_string_view<Ch> find,
                                     const MultiTypeString& replacement) {
  // Both conversions come before the edit, so a failure leaves the text unchanged. The view find
  // stays good even if it belongs to this value or to replacement, because its half is already
  // valid there.
  if (!MakeValid<Ch>() || !replacement.MakeValid<Ch>()) return FALSE;
  std::basic_string<Ch>& half = Half<Ch>();
  const size_t at = half.find(find);
  if (at == npos) return FALSE;
  try {
    half.replace(at, find.size(), replacement.Half<Ch>());
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  Edited<Ch>();
  return TRUE;
}

BOOL MultiTypeString::ReplaceFirst(const MultiTypeString& find,
                                   const MultiTypeString& replacement) {
  if (IsEmpty()) return FALSE;
  if (find.state_ == kWideSide) return ReplaceFirstIn<WCHAR>(find.wide_, replacement);
  return ReplaceFirstIn<char>(find.narrow_, replacement);
}

// ---- Pieces ----

template <typename Ch>
MultiTypeString MultiTypeString::FromHalf(std::basic_string_view<Ch> text) {
  MultiTypeString value;
  if (text.empty()) return value;
  value.Half<Ch>() = text;
  value.origin_ = std::is_same_v<Ch, char> ? kFromNarrow : kFromWide;
  value.state_ = kSideOf<Ch>;
  return value;
}

MultiTypeString MultiTypeString::Substring(size_t pos, size_t count) const {
  // The position test keeps substr from throwing std::out_of_range. A count past the end is cut,
  // unlike in Erase: "abcde" from 3 with count 9 gives "de".
  if (IsEmpty() || pos == npos || pos >= Length() || count == 0) return MultiTypeString();
  if (state_ == kWideSide) return FromHalf(std::u16string_view(wide_).substr(pos, count));
  return FromHalf(std::string_view(narrow_).substr(pos, count));
}

template <typename Ch>
BOOL MultiTypeString::SplitIn(std::basic_string_view<Ch> delimiters,
                              std::vector<MultiTypeString>& pieces) const {
  if (!MakeValid<Ch>()) return FALSE;
  try {
    // Collected apart from pieces, so running out of memory during the scan leaves pieces as it
    // was.
    std::vector<MultiTypeString> found;
    // Every round takes at least the delimiter off the rest, so the loop
    // ends.
    std::basic_string_view<Ch> rest = Half<Ch>();
    while (!rest.empty()) {
      const size_t at = rest.find_first_of(delimiters);
      if (at == npos) {
        found.push_back(FromHalf(rest));
        break;
      }
      // Example with ',' as delimiter: "a,,b," gives "a", an empty piece, then "b"; the rest is
      // then empty and the loop ends without a last piece.
      found.push_back(FromHalf(rest.substr(0, at)));
      rest.remove_prefix(at + 1);
    }
    pieces.insert(pieces.end(), found.begin(), found.end());
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  return TRUE;
}

BOOL MultiTypeString::Split(const MultiTypeString& delimiters,
                            std::vector<MultiTypeString>& pieces) const {
  try {
    // Tested before this value's own emptiness: an empty value with an empty delimiter set appends
    // one empty piece and answers TRUE.
    if (delimiters.IsEmpty()) {
      pieces.push_back(*this);
      return TRUE;
    }
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  if (IsEmpty()) return FALSE;
  if (delimiters.state_ == kWideSide) return SplitIn<WCHAR>(delimiters.wide_, pieces);
  return SplitIn<char>(delimiters.narrow_, pieces);
}

}  // namespace Cantavel
