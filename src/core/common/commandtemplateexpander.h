// The command-template expander: turns a command template of the XML
// configuration file into the bytes of a printer command.
//
// A template is a narrow text of tokens.  A token begins with a prefix
// character and runs to the next one or to the end; one blank at its end is
// dropped.  Text before the first prefix, and an empty token, give nothing.
//
//   "text      the text as it stands
//   <1B45      one byte per pair of hexadecimal digits (a lone last digit
//              is ignored, any other character counts as 0)
//   %fexpr     an integer expression over decimal literals, Unidrv's
//              standard variables by name, + - * / and parentheses, written
//              in format f: "s" signed decimal, "l" a 16-bit little-endian
//              word for values up to 255, any other letter one byte for
//              values up to 255; larger values give their bytes lowest
//              first up to the highest non-zero one (negative values all
//              four)
//   =name      the command-store option of that name, itself expanded as a
//              template; a value holding a backslash gives only its first
//              backslash-separated part, unexpanded
//
// A zero byte of the output is written as "$"; the command callback turns
// every "$" into a NUL byte before the bytes go to the printer, so the
// output itself is a terminated text without NUL bytes.
//
// Arithmetic is done in 64 bits and held within the 32-bit range; a
// division by zero gives 0 and a missing operand counts as 0.  Options nest
// at most kMaxOptionNesting deep and a command may look up at most
// kMaxOptionLookups options: a command store whose options refer to each
// other in a cycle, or fan out beyond that, gives no command at all.
#pragma once

#include <cstddef>

#include "platform/base/windef.h"
#include "platform/unidrv/printoem.h"

class CQVCommon;
class CQVXmlParserCommon;
struct OEMPDEV;

constexpr int kMaxOptionNesting = 16;
constexpr int kMaxOptionLookups = 1024;

// The bytes of one expansion in a TrackedMalloc block that grows as bytes
// are appended, always terminated.  Once memory ran short it takes nothing
// more and tells so.
class CommandText {
 public:
  // Room for `capacity` bytes with the terminator at first.
  explicit CommandText(size_t capacity);
  ~CommandText();
  CommandText(const CommandText&) = delete;
  CommandText& operator=(const CommandText&) = delete;

  bool Append(const char* bytes, size_t count);
  bool AppendByte(BYTE value);
  // A byte value, 0 written as "$".
  bool AppendPrinterByte(BYTE value);

  bool Failed() const { return failed_; }
  size_t Length() const { return length_; }
  // The bytes so far; NULL when none could be held.
  const char* Data() const { return data_; }
  // Hands the block to the caller, who frees it with FreeAndNull.
  char* Release();

 private:
  bool Reserve(size_t count);

  char* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

// One entry of an expression's postfix list: an operator character, or a
// value when `op` is 0.
struct PostfixToken {
  char op;
  INT value;
};

// Expands templates for one command: the parser answers the options, the
// device object and block the standard variables, the services object
// holds the evaluator's stacks.
class CommandTemplateExpander {
 public:
  CommandTemplateExpander(CQVCommon& common, CQVXmlParserCommon* parser, PDEVOBJ pdevobj,
                          OEMPDEV* block);

  // Appends the expansion of a whole template to `out`.  FALSE when memory
  // ran short or the options nest too deep or too often; `out` then holds
  // a part of the command only.
  BOOL SplitCommandTemplate(const char* commandTemplate, CommandText* out);

 private:
  // Expands the first token and answers where the rest begins.
  const char* ExpandCommandToken(const char* commandTemplate, CommandText* out);
  void ExpandOptionToken(const char* name, size_t length, CommandText* out);

  CQVCommon& common_;
  CQVXmlParserCommon* parser_;
  PDEVOBJ pdevobj_;
  OEMPDEV* block_;
  int nesting_ = 0;
  int lookups_ = 0;
  bool failed_ = false;
};

// The "%" token (format letter, then the expression) of `length` bytes,
// written to `out`.  FALSE when memory ran short.
BOOL EvaluateCommandExpression(CQVCommon& common, PDEVOBJ pdevobj, OEMPDEV* block,
                               const char* token, size_t length, CommandText* out);

// The value of a postfix list of `count` entries: 1 for an empty list, the
// value of a single entry, else the result of the last operator (the last
// value when the list has none).
INT EvaluatePostfixTokens(CQVCommon& common, const PostfixToken* list, size_t count);

// The evaluator's operator stack in the services object: a push beyond its
// depth is ignored, a pop of the empty stack answers 0.
void PushExprOperator(CQVCommon& common, char op);
char PopExprOperator(CQVCommon& common);
