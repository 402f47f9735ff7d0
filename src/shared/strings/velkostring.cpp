/*
 * Holds a text as a narrow and a wide half, both filled when the value is built, so that searches
 * and comparisons need no conversion. Assigning or appending a raw text first builds a temporary
 * CVelkoString, then makes new halves and swaps them in, which keeps the old value on failure.
 * Searches and comparisons are templates over character traits: CVelkoString passes the standard
 * ones, CVelkoStringNoCase the folding ones. With a CVelkoString operand both halves must agree.
 */
#include "shared/strings/velkostring.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cwctype>

#include "platform/base/kernel.h"
#include "platform/base/winerror.h"
#include "shared/strings/ansiconversion.h"
#include "shared/strings/velkoexception.h"

namespace {

[[noreturn]] void ThrowInvalidData() { throw CVelkoException(ERROR_INVALID_DATA); }

// Runs one operation; whatever it throws leaves as CVelkoException(13).
template <typename Operation>
auto Guarded(Operation&& operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (...) {
    // Codes thrown further in are replaced too: the GetLastError value from SetWideFromNarrow
    // reaches a constructor's caller as ERROR_INVALID_DATA.
    ThrowInvalidData();
  }
}

template <typename T>
const T* Checked(const T* text) {
  if (text == nullptr) ThrowInvalidData();
  return text;
}

// The cast is needed because toupper is undefined for negative values other than EOF, and bytes
// from 0x80 up are negative where char is signed.
int Upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }
std::uint32_t Upper(WCHAR c) {
  return static_cast<std::uint32_t>(std::towupper(static_cast<wint_t>(c))) & 0xFFFFu;
}

template <typename Traits, typename Ch>
std::basic_string_view<Ch, Traits> View(const std::basic_string<Ch>& half) {
  return {half.data(), half.size()};
}

// A signed position as a standard one: negative positions are npos.
size_t FromPosition(INT pos) { return pos < 0 ? std::string::npos : static_cast<size_t>(pos); }

// npos lies above INT_MAX, so this one test turns both a miss and a position too large for INT
// into -1.
INT ToPosition(size_t at) { return at > static_cast<size_t>(INT_MAX) ? -1 : static_cast<INT>(at); }

template <typename Traits, typename Ch>
INT SearchHalf(const std::basic_string<Ch>& half, std::basic_string_view<Ch, Traits> pattern,
               INT pos, bool reverse) {
  // A negative pos becomes npos: a reverse search then starts at the end, a forward search finds
  // nothing.
  const auto text = View<Traits>(half);
  return ToPosition(reverse ? text.rfind(pattern, FromPosition(pos))
                            : text.find(pattern, FromPosition(pos)));
}

template <typename Traits, typename Ch>
INT SearchText(const std::basic_string<Ch>& half, const Ch* pattern, INT pos, bool reverse) {
  return Guarded([&] {
    return SearchHalf<Traits>(half, std::basic_string_view<Ch, Traits>(Checked(pattern)), pos,
                              reverse);
  });
}

// The other value's halves searched in the matching halves; found only
// where both searches agree.
template <typename NarrowTraits, typename WideTraits>
INT SearchBoth(const CVelkoString& self, const CVelkoString& pattern, INT pos, bool reverse) {
  return Guarded([&] {
    const INT narrow = SearchHalf<NarrowTraits>(
        self.NarrowHalf(), View<NarrowTraits>(pattern.NarrowHalf()), pos, reverse);
    const INT wide =
        SearchHalf<WideTraits>(self.WideHalf(), View<WideTraits>(pattern.WideHalf()), pos, reverse);
    // Two misses are both -1 and pass as a miss. Narrow 3 against wide 2, as one double-byte
    // character before the match gives, is answered with npos.
    return narrow == wide ? narrow : CVelkoString::npos;
  });
}

template <typename NarrowTraits, typename WideTraits>
bool BothEqual(const CVelkoString& a, const CVelkoString& b) {
  return View<NarrowTraits>(a.NarrowHalf()) == View<NarrowTraits>(b.NarrowHalf()) &&
         View<WideTraits>(a.WideHalf()) == View<WideTraits>(b.WideHalf());
}

// Less in both halves is required. Where the halves order two texts differently, neither is less
// than the other, although they are not equal.
template <typename NarrowTraits, typename WideTraits>
bool BothLess(const CVelkoString& a, const CVelkoString& b) {
  return View<NarrowTraits>(a.NarrowHalf()) < View<NarrowTraits>(b.NarrowHalf()) &&
         View<WideTraits>(a.WideHalf()) < View<WideTraits>(b.WideHalf());
}

using CaseNarrow = std::char_traits<char>;
using CaseWide = std::char_traits<WCHAR>;

}  // namespace

// ---- Case-insensitive traits ----

template <typename Ch>
int NoCaseTraits<Ch>::Compare(const Ch* a, const Ch* b, size_t count) {
  if (a == nullptr || b == nullptr) return 0;
  for (size_t i = 0; i < count; ++i) {
    // Units are compared after folding: "abC" against "ABd" is equal twice, then C is below D and
    // gives -1.
    const auto ua = Upper(a[i]);
    const auto ub = Upper(b[i]);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  return 0;
}

template <typename Ch>
const Ch* NoCaseTraits<Ch>::Find(const Ch* text, size_t count, Ch ch) {
  if (text == nullptr) return nullptr;
  const auto wanted = Upper(ch);
  for (size_t i = 0; i < count; ++i)
    if (Upper(text[i]) == wanted) return text + i;
  return nullptr;
}

// Has to fold just as Compare and Find do, since string views may use any of them in one search.
template <typename Ch>
bool NoCaseTraits<Ch>::eq(Ch a, Ch b) {
  return Upper(a) == Upper(b);
}

template <typename Ch>
bool NoCaseTraits<Ch>::lt(Ch a, Ch b) {
  return Upper(a) < Upper(b);
}

// The members are defined here, so these two instantiations supply them to other files that use
// the traits.
template struct NoCaseTraits<char>;
template struct NoCaseTraits<WCHAR>;

// ---- CVelkoString ----

CVelkoString::CVelkoString(const char* text) {
  Guarded([&] {
    // Stored first, because the conversion reads the member and not the argument.
    narrow_ = Checked(text);
    SetWideFromNarrow();
  });
}

CVelkoString::CVelkoString(const WCHAR* text) {
  Guarded([&] {
    wide_ = Checked(text);
    SetNarrowFromWide();
  });
}

CVelkoString::CVelkoString(WCHAR ch) {
  Guarded([&] {
    wide_.assign(1, ch);
    SetNarrowFromWide();
  });
}

CVelkoString::CVelkoString(const CVelkoString& other) {
  Guarded([&] { AssignBoth(other); });
}

// Needs no test for self-assignment, because AssignBoth copies before it swaps.
CVelkoString& CVelkoString::operator=(const CVelkoString& other) {
  Guarded([&] { AssignBoth(other); });
  return *this;
}

// The temporary holds the converted text before this value changes, so text may point into one of
// this value's own halves.
CVelkoString& CVelkoString::operator=(const char* text) {
  Guarded([&] { AssignBoth(CVelkoString(text)); });
  return *this;
}

CVelkoString& CVelkoString::operator=(const WCHAR* text) {
  Guarded([&] { AssignBoth(CVelkoString(text)); });
  return *this;
}

CVelkoString& CVelkoString::operator+=(const CVelkoString& other) {
  Guarded([&] { AppendBoth(other); });
  return *this;
}

CVelkoString& CVelkoString::operator+=(const WCHAR* text) {
  Guarded([&] { AppendBoth(CVelkoString(text)); });
  return *this;
}

CVelkoString& CVelkoString::operator+=(WCHAR ch) {
  Guarded([&] { AppendBoth(CVelkoString(ch)); });
  return *this;
}

bool CVelkoString::operator==(const CVelkoString& other) const {
  return BothEqual<CaseNarrow, CaseWide>(*this, other);
}

bool CVelkoString::operator<(const CVelkoString& other) const {
  return BothLess<CaseNarrow, CaseWide>(*this, other);
}

bool CVelkoString::operator>(const CVelkoString& other) const {
  return BothLess<CaseNarrow, CaseWide>(other, *this);
}

INT CVelkoString::Length() const {
  // Halves out of step have no single length. One double-byte character built from wide text has 2
  // bytes and 1 unit, which gives -1.
  if (narrow_.size() != wide_.size()) return -1;
  return ToPosition(narrow_.size());
}

INT CVelkoString::Find(const WCHAR* text, INT pos) const {
  return SearchText<CaseWide>(wide_, text, pos, false);
}

INT CVelkoString::Find(const char* text, INT pos) const {
  return SearchText<CaseNarrow>(narrow_, text, pos, false);
}

INT CVelkoString::Find(const CVelkoString& text, INT pos) const {
  return SearchBoth<CaseNarrow, CaseWide>(*this, text, pos, false);
}

INT CVelkoString::ReverseFind(const WCHAR* text, INT pos) const {
  return SearchText<CaseWide>(wide_, text, pos, true);
}

INT CVelkoString::ReverseFind(const char* text, INT pos) const {
  return SearchText<CaseNarrow>(narrow_, text, pos, true);
}

INT CVelkoString::ReverseFind(const CVelkoString& text, INT pos) const {
  return SearchBoth<CaseNarrow, CaseWide>(*this, text, pos, true);
}

WCHAR CVelkoString::CharAt(INT index) const {
  // An empty text answers 0 for any index, even a negative one; otherwise an index outside the
  // text throws.
  if (wide_.empty()) return 0;
  if (index < 0 || static_cast<size_t>(index) >= wide_.size()) ThrowInvalidData();
  return wide_[static_cast<size_t>(index)];
}

void CVelkoString::AssignBoth(const CVelkoString& other) {
  // Both copies are made before either half changes.
  std::string narrow = other.narrow_;
  std::u16string wide = other.wide_;
  narrow_.swap(narrow);
  wide_.swap(wide);
}

void CVelkoString::AppendBoth(const CVelkoString& other) {
  // Both sums are complete before the first swap, so running out of memory cannot leave one half
  // longer than the other, and a value can be appended to itself.
  std::string narrow = narrow_ + other.narrow_;
  std::u16string wide = wide_ + other.wide_;
  narrow_.swap(narrow);
  wide_.swap(wide);
}

void CVelkoString::SetWideFromNarrow() {
  std::u16string wide;
  if (!AnsiToWide(narrow_, wide)) throw CVelkoException(GetLastError());
  // A narrow text whose wide form has fewer characters (double-byte
  // characters) cannot keep both halves in step.
  if (wide.size() != narrow_.size()) ThrowInvalidData();
  wide_.swap(wide);
}

// Makes no length check, unlike SetWideFromNarrow: a wide text with double-byte characters is
// accepted with halves of unequal size.
void CVelkoString::SetNarrowFromWide() {
  std::string narrow;
  if (!WideToAnsi(wide_, narrow)) throw CVelkoException(GetLastError());
  narrow_.swap(narrow);
}

// The result is a plain CVelkoString and compares with case, also when left is a
// CVelkoStringNoCase.
CVelkoString operator+(const CVelkoString& left, const CVelkoString& right) {
  CVelkoString result(left);
  result += right;
  return result;
}

CVelkoString operator+(const CVelkoString& left, const WCHAR* right) {
  CVelkoString result(left);
  result += right;
  return result;
}

// ---- CVelkoStringNoCase ----

bool CVelkoStringNoCase::operator==(const CVelkoString& other) const {
  return BothEqual<NoCaseCharTraits, NoCaseWCharTraits>(*this, other);
}

bool CVelkoStringNoCase::operator<(const CVelkoString& other) const {
  return BothLess<NoCaseCharTraits, NoCaseWCharTraits>(*this, other);
}

bool CVelkoStringNoCase::operator>(const CVelkoString& other) const {
  return BothLess<NoCaseCharTraits, NoCaseWCharTraits>(other, *this);
}

INT CVelkoStringNoCase::Find(const WCHAR* text, INT pos) const {
  return SearchText<NoCaseWCharTraits>(WideHalf(), text, pos, false);
}

INT CVelkoStringNoCase::Find(const char* text, INT pos) const {
  return SearchText<NoCaseCharTraits>(NarrowHalf(), text, pos, false);
}

// Folding works per byte in the narrow half and per UTF-16 unit in the wide one, so with
// double-byte characters the halves can disagree, and the answer is then npos.
INT CVelkoStringNoCase::Find(const CVelkoString& text, INT pos) const {
  return SearchBoth<NoCaseCharTraits, NoCaseWCharTraits>(*this, text, pos, false);
}

INT CVelkoStringNoCase::ReverseFind(const WCHAR* text, INT pos) const {
  return SearchText<NoCaseWCharTraits>(WideHalf(), text, pos, true);
}

INT CVelkoStringNoCase::ReverseFind(const char* text, INT pos) const {
  return SearchText<NoCaseCharTraits>(NarrowHalf(), text, pos, true);
}

INT CVelkoStringNoCase::ReverseFind(const CVelkoString& text, INT pos) const {
  return SearchBoth<NoCaseCharTraits, NoCaseWCharTraits>(*this, text, pos, true);
}
