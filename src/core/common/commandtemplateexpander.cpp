/*
 * Expands a command template into printer bytes by walking its tokens from left to right and
 * appending each result to one growing CommandText. BExpandXmlCommand gets the template from the
 * parser and starts the walk. Option tokens feed their value back into the same walk, while
 * expression tokens become a postfix list that is then evaluated. Both expression steps work on
 * stacks kept in the services object and put back the depths they found. A failure for memory or
 * limits sticks, ends the walk and yields no command.
 */
#include "core/common/commandtemplateexpander.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/common/cqvcommon.h"
#include "core/common/dependentfiles.h"
#include "core/xmlparsercomm.h"
#include "platform/base/wstr.h"
#include "platform/nls/winnls.h"
#include "shared/memory/memory.h"
#include "shared/memory/scopedblock.h"

namespace {

// Units of the buffer for a stored command, terminator included.
constexpr int kStoredCommandUnits = 512;
// The longest standard-variable name that is looked up; a longer run of
// letters names none of them.
constexpr size_t kVariableNameBytes = 32;

bool IsPrefix(char c) { return c == '=' || c == '%' || c == '"' || c == '<'; }
bool IsBlank(char c) { return c == ' '; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The low byte of each unit, up to the first unit whose low byte is 0,
// into `narrow` (room for `units` bytes with the terminator).
void NarrowByLowBytes(const WCHAR* wide, char* narrow, size_t units) {
  size_t i = 0;
  // Only low bytes count: U+0141 becomes "A" (0x41), and U+0100 ends the text although it is not a
  // NUL unit.
  for (; i + 1 < units && (wide[i] & 0xFF) != 0; ++i) narrow[i] = static_cast<char>(wide[i] & 0xFF);
  narrow[i] = 0;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

INT Saturate(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<INT>(value);
}

INT Apply(char op, INT left, INT right) {
  // In 64 bits neither a product nor INT32_MIN / -1 can overflow. Saturate then cuts the result,
  // so 2147483647 + 1 stays 2147483647.
  const int64_t a = left;
  const int64_t b = right;
  switch (op) {
    case '+':
      return Saturate(a + b);
    case '-':
      return Saturate(a - b);
    case '*':
      return Saturate(a * b);
    case '/':
      return b == 0 ? 0 : Saturate(a / b);
    default:
      return 0;
  }
}

// A run of decimal digits, held at INT_MAX when it is larger.
INT ParseDigits(const char* digits, size_t count) {
  int64_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    value = value * 10 + (digits[i] - '0');
    // Leaving as soon as the limit is passed keeps the 64-bit value from overflowing, however long
    // the run of digits is.
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<INT>(value);
}

// One of the evaluator's stacks: a push beyond its depth is ignored, a pop
// of the stack down to `base` answers 0.
template <typename T>
void PushOnStack(T* stack, INT& depth, T value) {
  // `depth` is the index of the next free slot, so a negative or full depth is refused before it
  // can index the array.
  if (depth < 0 || depth >= kExprStackDepth) return;
  stack[depth++] = value;
}

template <typename T>
T PopOffStack(T* stack, INT& depth, INT base = 0) {
  // With a `base` above 0, the entries beneath it stay untouched for whoever pushed them.
  if (depth <= base || depth <= 0 || depth > kExprStackDepth) return T{};
  return stack[--depth];
}

// Restores both stack depths of the services object when an expression is
// done, whatever it left on them.
class StackDepths {
 public:
  // Only the depths are saved, not the entries. That is enough because the evaluator does not pop
  // below the depth it started from.
  explicit StackDepths(CQVCommon& common)
      : common_(common),
        operators_(common.ExpressionOperatorDepth()),
        values_(common.ExpressionValueDepth()) {}
  ~StackDepths() {
    common_.ExpressionOperatorDepth() = operators_;
    common_.ExpressionValueDepth() = values_;
  }
  StackDepths(const StackDepths&) = delete;
  StackDepths& operator=(const StackDepths&) = delete;

 private:
  CQVCommon& common_;
  INT operators_;
  INT values_;
};

// Pops operators into the list until the stack is down to `base` (where
// the expression found it) or its top is one of `stops`; with `keepStop`
// that one stays on the stack, else it is dropped.
void PopOperatorsUntil(CQVCommon& common, INT base, const char* stops, bool keepStop,
                       PostfixToken* list, size_t* count) {
  while (common.ExpressionOperatorDepth() > base) {
    const char op = PopExprOperator(common);
    // A zero operator must be turned away before the search, because strchr would match it with
    // the terminator of `stops`.
    if (op == 0) return;
    if (std::strchr(stops, op) != nullptr) {
      // The top can only be looked at by popping it, so a stop that is to stay is pushed back.
      if (keepStop) PushExprOperator(common, op);
      return;
    }
    list[(*count)++] = PostfixToken{op, 0};
  }
}

// The value in the format of the letter.
bool WriteValue(char format, INT value, CommandText* out) {
  if (format == 's') {
    // The longest text is "-2147483648" with 11 characters, so the conversion cannot run out of
    // room.
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return out->Append(text, static_cast<size_t>(result.ptr - text));
  }
  // The unsigned copy lets the shift below reach zero for negative values too: -1 gives four FF
  // bytes and ends.
  const auto bits = static_cast<uint32_t>(value);
  // With format "l" the value 5 gives the byte 05 and a "$" for its zero high byte; other letters
  // except "s" give 05 alone.
  if (bits <= 0xFF) {
    if (!out->AppendPrinterByte(static_cast<BYTE>(bits))) return false;
    return format != 'l' || out->AppendPrinterByte(0);
  }
  // 0x1234 gives 34 12, and 0x10005 gives 05, "$", 01: a zero byte in the middle is kept as "$",
  // since dropping it would shift the higher bytes.
  for (uint32_t rest = bits; rest != 0; rest >>= 8) {
    if (!out->AppendPrinterByte(static_cast<BYTE>(rest & 0xFF))) return false;
  }
  return true;
}

}  // namespace

// --- CommandText -----------------------------------------------------------

CommandText::CommandText(size_t capacity) { Reserve(capacity > 0 ? capacity - 1 : 0); }

CommandText::~CommandText() { FreeAndNull(&data_); }

bool CommandText::Reserve(size_t count) {
  if (failed_) return false;
  // The strict comparison keeps one byte for the terminator: with a capacity of 16 and 10 bytes
  // held, 5 more fit and 6 make the block grow.
  if (data_ != nullptr && count < capacity_ - length_) return true;
  // Holding the total within half the size_t range keeps the doubling below from wrapping around.
  if (count > SIZE_MAX / 2 - length_) {
    failed_ = true;
    return false;
  }
  size_t capacity = capacity_ > 0 ? capacity_ : 16;
  while (capacity - length_ <= count) capacity *= 2;
  // The old block is freed only after the new one exists and is filled, so a failed allocation
  // leaves the earlier bytes in place.
  auto* grown = static_cast<char*>(TrackedMalloc(capacity));
  if (grown == nullptr) {
    failed_ = true;
    return false;
  }
  if (length_ > 0) std::memcpy(grown, data_, length_);
  grown[length_] = 0;
  FreeAndNull(&data_);
  data_ = grown;
  capacity_ = capacity;
  return true;
}

bool CommandText::Append(const char* bytes, size_t count) {
  if (!Reserve(count)) return false;
  if (count > 0) std::memcpy(data_ + length_, bytes, count);
  length_ += count;
  data_[length_] = 0;
  return true;
}

bool CommandText::AppendByte(BYTE value) {
  const char c = static_cast<char>(value);
  return Append(&c, 1);
}

bool CommandText::AppendPrinterByte(BYTE value) { return AppendByte(value == 0 ? '$' : value); }

// The object is empty afterwards and its destructor frees nothing. Length() is reset as well, so
// it has to be read before this call.
char* CommandText::Release() {
  char* data = data_;
  data_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  return data;
}

// --- The operator and value stacks -----------------------------------------

void PushExprOperator(CQVCommon& common, char op) {
  PushOnStack(common.ExpressionOperators(), common.ExpressionOperatorDepth(), op);
}

char PopExprOperator(CQVCommon& common) {
  return PopOffStack(common.ExpressionOperators(), common.ExpressionOperatorDepth());
}

INT EvaluatePostfixTokens(CQVCommon& common, const PostfixToken* list, size_t count) {
  if (count == 0) return 1;
  const StackDepths depths(common);
  const INT base = common.ExpressionValueDepth();
  INT lastValue = 0;
  INT lastResult = 0;
  bool operated = false;
  for (size_t i = 0; i < count; ++i) {
    if (list[i].op == 0) {
      PushOnStack(common.ExpressionValues(), common.ExpressionValueDepth(), list[i].value);
      lastValue = list[i].value;
      continue;
    }
    // The right operand was pushed last and comes off first: the list 8 2 / gives 8 / 2 = 4. A
    // missing left operand pops as 0, which makes a leading minus work: "-5" becomes the list 5 -
    // and gives 0 - 5 = -5.
    const INT right = PopOffStack(common.ExpressionValues(), common.ExpressionValueDepth(), base);
    const INT left = PopOffStack(common.ExpressionValues(), common.ExpressionValueDepth(), base);
    lastResult = Apply(list[i].op, left, right);
    operated = true;
    PushOnStack(common.ExpressionValues(), common.ExpressionValueDepth(), lastResult);
  }
  // Without any operator the last value is the answer, also of a single one.
  return operated ? lastResult : lastValue;
}

// --- Expressions -----------------------------------------------------------

BOOL EvaluateCommandExpression(CQVCommon& common, PDEVOBJ pdevobj, OEMPDEV* block,
                               const char* token, size_t length, CommandText* out) {
  if (token == nullptr || length == 0) return TRUE;
  // Every character gives at most one entry.
  TrackedBlock storage(TrackedMalloc((length + 1) * sizeof(PostfixToken)));
  auto* list = storage.get<PostfixToken>();
  if (list == nullptr) return FALSE;
  size_t count = 0;
  INT value = 0;
  {
    // Infix becomes postfix here: values go straight to the list, while operators wait on the
    // stack until one of equal or lower precedence, a closing parenthesis or the end moves them
    // out. For "s2+3*4" the list is 2 3 4 * +, which evaluates to 14 and is written as the text
    // "14".
    const StackDepths depths(common);
    const INT base = common.ExpressionOperatorDepth();
    // This parenthesis is the one that the final pop closes. Should a surplus ")" remove it
    // earlier, `base` still bounds the pops. The scan starts at index 1 because index 0 holds the
    // format letter.
    PushExprOperator(common, '(');
    size_t i = 1;
    while (i < length) {
      const char c = token[i];
      if (IsLetter(c)) {
        const size_t start = i;
        while (i < length && IsLetter(token[i])) ++i;
        char name[kVariableNameBytes] = {};
        INT variable = 0;
        // The test leaves room for the terminator. A name that is too long still enters the list,
        // as 0, so its operator keeps an operand.
        if (i - start < sizeof name) {
          std::memcpy(name, token + start, i - start);
          variable = common.IGetStandardVariableByName(pdevobj, block, name);
        }
        list[count++] = PostfixToken{0, variable};
        continue;
      }
      if (IsDigit(c)) {
        const size_t start = i;
        while (i < length && IsDigit(token[i])) ++i;
        list[count++] = PostfixToken{0, ParseDigits(token + start, i - start)};
        continue;
      }
      switch (c) {
        case '(':
          PushExprOperator(common, c);
          break;
        case ')':
          PopOperatorsUntil(common, base, "(", false, list, &count);
          break;
        case '*':
        case '/':
          // "+" and "-" are stops, so they go on waiting beneath the stronger operator, while an
          // earlier "*" or "/" moves out first: 8/4*2 is (8/4)*2 = 4.
          PopOperatorsUntil(common, base, "(+-", true, list, &count);
          PushExprOperator(common, c);
          break;
        case '+':
        case '-':
          // Stopping only at a parenthesis moves out every operator waiting above it, so 9-4+1 is
          // (9-4)+1 = 6 and not 9-(4+1) = 4.
          PopOperatorsUntil(common, base, "(", true, list, &count);
          PushExprOperator(common, c);
          break;
        default:  // blanks and anything else
          break;
      }
      ++i;
    }
    PopOperatorsUntil(common, base, "(", false, list, &count);
    // A token of the format letter alone has an empty list, whose value is 1, so "%s" writes "1".
    value = EvaluatePostfixTokens(common, list, count);
  }
  return WriteValue(token[0], value, out) ? TRUE : FALSE;
}

// --- Tokens and templates --------------------------------------------------

CommandTemplateExpander::CommandTemplateExpander(CQVCommon& common, CQVXmlParserCommon* parser,
                                                 PDEVOBJ pdevobj, OEMPDEV* block)
    : common_(common), parser_(parser), pdevobj_(pdevobj), block_(block) {}

BOOL CommandTemplateExpander::SplitCommandTemplate(const char* commandTemplate, CommandText* out) {
  const char* rest = commandTemplate;
  while (rest != nullptr && *rest != 0 && !failed_) rest = ExpandCommandToken(rest, out);
  return failed_ || out->Failed() ? FALSE : TRUE;
}

// The template must not be empty. The answer then lies at least one character further on, as a
// prefix is stepped over and text without one runs to the next prefix, so the loop in
// SplitCommandTemplate always advances.
const char* CommandTemplateExpander::ExpandCommandToken(const char* commandTemplate,
                                                        CommandText* out) {
  const char prefix = commandTemplate[0];
  const char* token = IsPrefix(prefix) ? commandTemplate + 1 : commandTemplate;
  const char* end = token;
  while (*end != 0 && !IsPrefix(*end)) ++end;
  size_t length = static_cast<size_t>(end - token);
  // Just one blank is cut, so a text token of "AB" and two blanks still appends "AB" and one
  // blank.
  if (length > 0 && IsBlank(token[length - 1])) --length;
  if (length == 0) return end;

  bool ok = true;
  switch (prefix) {
    case '"':
      ok = out->Append(token, length);
      break;
    case '<':
      ok = common_.ExpandHexToken(token, length, out) != FALSE;
      break;
    case '%':
      ok = EvaluateCommandExpression(common_, pdevobj_, block_, token, length, out) != FALSE;
      break;
    case '=':
      ExpandOptionToken(token, length, out);
      break;
    default:  // text outside any token
      break;
  }
  if (!ok) failed_ = true;
  return end;
}

void CommandTemplateExpander::ExpandOptionToken(const char* name, size_t length, CommandText* out) {
  if (parser_ == nullptr) return;
  // A limit on depth would not be enough: options that each name two others could cause tens of
  // thousands of lookups within 16 levels. lookups_ therefore counts over the whole expansion and,
  // unlike nesting_, does not go back down.
  if (nesting_ >= kMaxOptionNesting || lookups_ >= kMaxOptionLookups) {
    failed_ = true;
    return;
  }
  WCHAR key[CQVXmlParserCommon::kOptionValueUnits];
  // Given an explicit length, the call writes no terminator, so one unit is held back and set by
  // hand. A name that does not fit answers 0, and the token then gives nothing.
  const int units = MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(length), key,
                                        CQVXmlParserCommon::kOptionValueUnits - 1);
  if (units <= 0) return;
  key[units] = 0;
  ++lookups_;
  WCHAR wide[CQVXmlParserCommon::kOptionValueUnits];
  if (!parser_->GetOptionValue(key, wide)) return;
  char value[CQVXmlParserCommon::kOptionValueUnits];
  NarrowByLowBytes(wide, value, sizeof value);

  if (std::strchr(value, '\\') != nullptr) {
    // A path-like value: its first part between backslashes, as it stands.
    const char* part = value;
    while (*part == '\\') ++part;
    // For "\\Tray1\A" this takes "Tray1". A value of backslashes alone leaves a length of 0 and
    // appends nothing.
    const size_t partLength = std::strcspn(part, "\\");
    if (!out->Append(part, partLength)) failed_ = true;
    return;
  }
  ++nesting_;
  // The answer can be ignored: a failure stays recorded in failed_ or in `out`, where the outer
  // SplitCommandTemplate finds it.
  SplitCommandTemplate(value, out);
  --nesting_;
}

// --- Services object methods ---------------------------------------------

BOOL CQVCommon::ExpandHexToken(const char* digits, size_t count, CommandText* out) {
  if (digits == nullptr || out == nullptr) return FALSE;
  // Pairs are taken by position, so a blank among the digits shifts the rest: "1B 45" gives 1B and
  // 04, and the last 5 is left over.
  for (size_t i = 0; i + 1 < count; i += 2) {
    const int value = HexDigitValue(digits[i]) << 4 | HexDigitValue(digits[i + 1]);
    if (!out->AppendPrinterByte(static_cast<BYTE>(value))) return FALSE;
  }
  return TRUE;
}

DWORD CQVCommon::BExpandXmlCommand(PDEVOBJ pdevobj, OEMPDEV* block, const WCHAR* idText,
                                   const WCHAR* selector, char** outText, const WCHAR* xmlFileName,
                                   CQVXmlParserCommon* parser) {
  if (outText == nullptr) return 0;
  *outText = nullptr;

  // Holds only a parser made here, which is deleted at the end; one passed in stays the caller's.
  CQVXmlParserCommon* owned = nullptr;
  if (parser == nullptr && xmlFileName != nullptr && pdevobj != nullptr) {
    WCHAR* path = nullptr;
    if (FindDependentFilePath(pdevobj->hPrinter, &path, xmlFileName) == TRUE && path != nullptr) {
      owned = new (std::nothrow) CQVXmlParserCommon(path);
    }
    FreeAndNull(&path);
    parser = owned;
  }

  DWORD length = 0;
  WCHAR command[kStoredCommandUnits];
  if (parser != nullptr && idText != nullptr && selector != nullptr &&
      parser->GetStoredCommand(idText, selector, command, kStoredCommandUnits)) {
    char commandTemplate[kStoredCommandUnits];
    NarrowByLowBytes(command, commandTemplate, sizeof commandTemplate);
    CommandText text(std::strlen(commandTemplate) + 1);
    CommandTemplateExpander expander(*this, parser, pdevobj, block);
    // A partial command is dropped: *outText stays NULL, the answer is 0 and `text` frees its
    // block. An empty template succeeds with length 0 and a terminated empty block, which the
    // caller still has to free.
    if (expander.SplitCommandTemplate(commandTemplate, &text) && text.Data() != nullptr &&
        text.Length() <= UINT32_MAX) {
      length = static_cast<DWORD>(text.Length());
      *outText = text.Release();
    }
  }
  DeleteOwnedObject(&owned);
  return length;
}
