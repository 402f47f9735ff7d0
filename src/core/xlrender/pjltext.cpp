/*
 * Turns a UTF-16 value into UTF-8 text that can stand between the quotes of a PJL line. The
 * encoding's keyword selects a rule, the rule judges each UTF-16 unit, and units it refuses become
 * tildes in a private copy. Only then is the copy converted and cut, because the rules work on
 * UTF-16 units while the length limit counts UTF-8 bytes.
 */
#include "core/xlrender/pjltext.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/common/codepageconversion.h"
#include "core/xlrender/oempdev.h"
#include "platform/base/wstr.h"
#include "shared/memory/memory.h"
#include "shared/utf8text.h"

namespace {

constexpr WCHAR kTilde = u'~';
constexpr UINT kUtf8CodePage = 65001;

struct Range {
  WCHAR first;
  WCHAR last;
};

// Blocks that the printer's UTF-8 repertoire does not hold at all.
constexpr Range kUtf8RejectedBlocks[] = {
    {0x007F, 0x009F}, {0x0218, 0x02FF}, {0x0346, 0x035F}, {0x0362, 0x0400}, {0x04FA, 0x0EDB},
    {0x0EDE, 0x10FF}, {0x11FA, 0x1DFF}, {0x1EFA, 0x1FFF}, {0x2047, 0x209F}, {0x20AD, 0x20CF},
    {0x20E2, 0x245F}, {0x24EB, 0x2FFF}, {0x31A0, 0x31FF}, {0x3244, 0x325F}, {0x32B1, 0x32BF},
    {0x33FF, 0x4DFF}, {0xA000, 0xABFF}, {0xD7A4, 0xF8FF}, {0xFA2E, 0xFF00}, {0xFFEF, 0xFFFF},
};

// Single gaps inside the blocks it holds, sorted for a bisection.
constexpr Range kUtf8Exclusions[] = {
    {0x0022, 0x0022}, {0x002F, 0x002F}, {0x01F6, 0x01F9}, {0x040D, 0x040D}, {0x0450, 0x0450},
    {0x045D, 0x045D}, {0x0487, 0x048F}, {0x04C5, 0x04C6}, {0x04C9, 0x04CA}, {0x04CD, 0x04CF},
    {0x04EC, 0x04ED}, {0x04F6, 0x04F7}, {0x115A, 0x1160}, {0x11A3, 0x11A7}, {0x1E9C, 0x1E9F},
    {0x200B, 0x200F}, {0x2028, 0x202F}, {0x3038, 0x303E}, {0x3040, 0x3040}, {0x3095, 0x3098},
    {0x309F, 0x30A0}, {0x30FF, 0x3104}, {0x312D, 0x3130}, {0x3165, 0x3165}, {0x318F, 0x318F},
    {0x321D, 0x321F}, {0x327C, 0x327E}, {0x32CC, 0x32CF}, {0x32FF, 0x32FF}, {0x3377, 0x337A},
    {0x33DE, 0x33DF}, {0xFF5F, 0xFF60}, {0xFFBF, 0xFFC1}, {0xFFC8, 0xFFC9}, {0xFFD0, 0xFFD1},
    {0xFFD8, 0xFFD9}, {0xFFDD, 0xFFDF}, {0xFFE7, 0xFFE7},
};

bool InRanges(const Range* begin, const Range* end, WCHAR c) {
  // The ranges are sorted and disjoint, so the first one that does not end below c is the only
  // candidate. In the exclusions 0x2F finds 0x002F-0x002F and is inside; 0x30 finds 0x01F6-0x01F9,
  // which starts above it, and is not.
  const Range* it =
      std::lower_bound(begin, end, c, [](const Range& r, WCHAR v) { return r.last < v; });
  return it != end && it->first <= c;
}

enum class Rule { kSevenBit, kEightBit, kUtf8 };

Rule RuleOf(const char* encoding) {
  if (encoding == nullptr) return Rule::kSevenBit;
  // The comparison is exact: a keyword in another case, such as "utf8", falls through to the
  // seven-bit rule, the strictest one.
  if (std::strcmp(encoding, "UTF8") == 0) return Rule::kUtf8;
  if (std::strcmp(encoding, "8bitEncoding") == 0) return Rule::kEightBit;
  return Rule::kSevenBit;
}

bool Rejects(Rule rule, WCHAR c) {
  if (c < 0x20 || c == 0x22) return true;
  switch (rule) {
    case Rule::kSevenBit:
      return c > 0x7E;
    case Rule::kEightBit:
      return c > 0xFF;
    case Rule::kUtf8:
      // Surrogates lie in the block 0xD7A4-0xF8FF, so a character stored as a pair becomes two
      // tildes.
      return InRanges(std::begin(kUtf8RejectedBlocks), std::end(kUtf8RejectedBlocks), c) ||
             InRanges(std::begin(kUtf8Exclusions), std::end(kUtf8Exclusions), c);
  }
  return true;
}

}  // namespace

const char* PJLEncodingKeyword(const OEMPDEV* block) {
  if (block == nullptr) return nullptr;
  const DWORD index = block->dwPJLEncoding;
  return index < std::size(kPJLEncodingKeywords) ? kPJLEncodingKeywords[index]
                                                 : kPJLEncodingKeywords[0];
}

BOOL SanitizePJLString(WCHAR* text, const char* encoding) {
  if (text == nullptr) return FALSE;
  const Rule rule = RuleOf(encoding);
  bool replaced = false;
  bool onlyTildes = true;
  WCHAR* c = text;
  for (; *c != 0; ++c) {
    if (Rejects(rule, *c)) {
      *c = kTilde;
      replaced = true;
    }
    if (*c != kTilde) onlyTildes = false;
  }
  // Under the seven-bit rule two Japanese characters become "~~" and then an empty text, since
  // nothing readable is left. A text that was "~~" from the start had no replacement and stays.
  if (replaced && onlyTildes) text[0] = 0;
  return replaced ? TRUE : FALSE;
}

void CutUtf8AtBoundary(std::string& text, size_t maxBytes) {
  text.resize(utf8text::BytesCutAtCharacter(text.data(), text.size(), maxBytes));
}

BOOL MakePJLQuotedValue(const WCHAR* value, const char* encoding, size_t maxBytes,
                        std::string& out, BOOL* replaced, size_t maxUnits) {
  out.clear();
  if (replaced != nullptr) *replaced = FALSE;
  if (value == nullptr) return FALSE;
  // The cleaning writes in place, so it gets a copy; its loop stops at the terminator added next.
  std::vector<WCHAR> copy(value, value + wstr::Length(value, maxUnits));
  copy.push_back(0);
  const BOOL didReplace = SanitizePJLString(copy.data(), encoding);
  // Set before the conversion, so it can be TRUE even when the function then answers FALSE.
  if (replaced != nullptr) *replaced = didReplace;
  char* utf8 = nullptr;
  if (!ToNarrowString(copy.data(), &utf8, kUtf8CodePage)) {
    FreeAndNull(&utf8);
    return FALSE;
  }
  out = utf8;
  FreeAndNull(&utf8);
  // The limit counts bytes: two "é" take four bytes, and a limit of 3 leaves one of them, two
  // bytes long.
  CutUtf8AtBoundary(out, maxBytes);
  return TRUE;
}
