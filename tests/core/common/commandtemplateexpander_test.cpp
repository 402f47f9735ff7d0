// The command-template expander against the stand-in Unidrv's standard
// variables and the command fixture tests/data/commandtemplates/commands.xml,
// which the printer's driver lists among its dependent files.
#include "core/common/commandtemplateexpander.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include "core/common/cqvcommon.h"
#include "core/xlrender/oempdev.h"
#include "core/xmlparsercomm.h"
#include "platform/com/com_testing.h"
#include "platform/spooler/spooler_testing.h"
#include "platform/spooler/winspool.h"
#include "platform/unidrv/driverhelper.h"
#include "platform/xml/xml_testing.h"
#include "shared/memory/memory.h"
#include "tests/core/common/allocationrecorder.h"
#include "tests/support/tempwinroot.h"

namespace {

constexpr char16_t kPrinter[] = u"QV Office";
constexpr char16_t kDriver[] = u"QV Universal PCL XL";
constexpr char16_t kFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
// The name is in capitals while the tests ask for "qvcommands.xml", so each lookup by name also
// shows that case and folder do not matter.
constexpr char16_t kXmlPath[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVCOMMANDS.XML";

// 250 bytes in three runs of different letters, so that a cut or misplaced piece shows. The option
// Long in the XML file must hold the same text.
const std::string kLong = std::string(100, 'L') + std::string(100, 'M') + std::string(50, 'N');

class ExpanderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spooler_testing::Reset();
    xml_testing::RegisterDocumentClasses();
    root_.PlaceFile(std::string(QV_TEST_DATA_DIR) + "/commandtemplates/commands.xml", kXmlPath);
    spooler_testing::DriverDef driver;
    driver.name = kDriver;
    driver.driverPath = std::u16string(kFolder) + u"\\QVK6R507.DLL";
    // BExpandXmlCommand gets only a file name; the full path is found through this list, so the
    // XML file has to be in it.
    driver.dependentFiles = {driver.driverPath, kXmlPath};
    spooler_testing::AddDriver(driver);
    spooler_testing::PrinterDef p;
    p.name = kPrinter;
    p.port = u"USB001";
    p.driver = kDriver;
    spooler_testing::AddPrinter(p);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));

    block_ = std::make_unique<OEMPDEV>();
    // Fields that the test does not set are zero. The signature and the helper are filled in
    // afterwards, as clearing would wipe them.
    std::memset(block_.get(), 0, sizeof(OEMPDEV));
    block_->dwSignature = OEMPDEV_SIGNATURE;
    block_->pOEMHelp = &helper_;
    std::memset(&devobj_, 0, sizeof devobj_);
    devobj_.dwSize = sizeof devobj_;
    devobj_.pdevOEM = block_.get();
    devobj_.hPrinter = printer_;
    helper_.SetStandardVariable(SVI_TEXTXRES, 600);
    helper_.SetStandardVariable(SVI_TEXTYRES, 300);
    helper_.SetStandardVariable(SVI_NUMCOPIES, 44);

    // Installed last, so that only blocks allocated from here on are counted.
    recorder_ = std::make_unique<allocationrecorder::Scope>();
  }

  void TearDown() override {
    // The parser goes first: while it lives, the objects and blocks it holds would count as leaks
    // in the checks below.
    parser_.reset();
    EXPECT_EQ(recorder_->LiveBlocks(), 0u) << "a block of the plug-in was not freed";
    recorder_.reset();
    // Each expansion must leave the shared expression stacks as it found them, so after a test
    // both are empty again.
    EXPECT_EQ(common_.ExpressionOperatorDepth(), 0);
    EXPECT_EQ(common_.ExpressionValueDepth(), 0);
    EXPECT_EQ(xml_testing::LiveObjectCount(), 0u);
    EXPECT_EQ(com_testing::CurrentThreadState().depth, 0u);
    ClosePrinter(printer_);
    spooler_testing::Reset();
  }

  // Created on first use and then kept until TearDown, so several expansions in one test share one
  // parser.
  CQVXmlParserCommon* Parser() {
    if (parser_ == nullptr) parser_ = std::make_unique<CQVXmlParserCommon>(kXmlPath);
    return parser_.get();
  }

  // The expansion of a template, or "<failed>".
  std::string Expand(const std::string& commandTemplate) {
    // The template's length is only a starting size. The text grows as needed, for instance when a
    // short option name expands to 250 bytes.
    CommandText out(commandTemplate.size() + 1);
    CommandTemplateExpander expander(common_, Parser(), &devobj_, block_.get());
    if (!expander.SplitCommandTemplate(commandTemplate.c_str(), &out)) return "<failed>";
    // A zero byte is written as "$", so the C string length and the counted length must agree.
    EXPECT_EQ(std::strlen(out.Data()), out.Length()) << "the text holds a NUL byte";
    return std::string(out.Data(), out.Length());
  }

  struct Answer {
    DWORD length = 0;
    bool null = true;
    std::string bytes;
  };
  // With the default null parser the file is looked up by name; a test that passes a parser can
  // leave the file name null.
  Answer Command(const char16_t* id, const char16_t* selector = u"PDL",
                 const char16_t* file = u"qvcommands.xml", CQVXmlParserCommon* parser = nullptr) {
    char* text = reinterpret_cast<char*>(0x1);  // must be replaced
    Answer a;
    a.length = common_.BExpandXmlCommand(&devobj_, block_.get(), id, selector, &text, file, parser);
    a.null = text == nullptr;
    // Copied by the returned length and not up to a terminator, so that a wrong length shows in
    // the bytes as well.
    if (text != nullptr) a.bytes.assign(text, a.length);
    FreeAndNull(&text);
    return a;
  }

  testsupport::TempWindowsRoot root_;
  unidrv::DriverHelper helper_;
  CQVCommon common_;
  HANDLE printer_ = nullptr;
  std::unique_ptr<OEMPDEV> block_;
  DEVOBJ devobj_;
  std::unique_ptr<CQVXmlParserCommon> parser_;
  std::unique_ptr<allocationrecorder::Scope> recorder_;
};

struct TemplateCase {
  const char* name;
  std::string commandTemplate;
  std::string bytes;
};

// Lets a failure message show the case's name instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const TemplateCase& c) { return os << c.name; }

class TemplateTest : public ExpanderTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateTest, Expands) { EXPECT_EQ(Expand(GetParam().commandTemplate), GetParam().bytes); }

// Standard variables: TextXRes 600, TextYRes 300, NumOfCopies 44.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Tokens, TemplateTest,
    ::testing::Values(
        // Literals and the token structure.
        TemplateCase{"LiteralDropsOneBlank", "\"@PJL ENTER LANGUAGE ", "@PJL ENTER LANGUAGE"},
        TemplateCase{"LiteralKeepsInnerBlanks", "\"A  \"B", "A B"},
        TemplateCase{"LiteralStopsAtEquals", "\"@PJL SET A = ON", "@PJL SET A"},
        TemplateCase{"TextBeforeFirstPrefix", "junk\"X", "X"},
        TemplateCase{"NoPrefixAtAll", "no token", ""},
        TemplateCase{"LonePrefixAtEnd", "\"X<", "X"},
        TemplateCase{"EmptyTokenBetweenPrefixes", "\"X%\"Y", "XY"},
        // Hexadecimal bytes; a zero byte is written as "$".
        TemplateCase{"HexPairs", "<1B45", "\x1B\x45"},
        TemplateCase{"HexZero", "<00", "$"},
        TemplateCase{"HexLoneDigitIgnored", "<1B4", "\x1B"},
        TemplateCase{"HexLowerCase", "<1bff", "\x1B\xFF"},
        TemplateCase{"HexOtherCharacterIsZero", "<1G", "\x10"},
        TemplateCase{"HexInnerBlankIsZero", "<1b 45", "\x1B\x04"},
        // Expressions in signed decimal.
        TemplateCase{"Variable", "%sTextXRes", "600"},
        TemplateCase{"Average", "%s(TextXRes+TextYRes)/2", "450"},
        TemplateCase{"Precedence", "%s2+3*4", "14"},
        TemplateCase{"LeftToRight", "%s10-4-3", "3"},
        TemplateCase{"DivisionTruncates", "%s7/2", "3"},
        TemplateCase{"BlanksSkipped", "%s 2 * ( 3 + 4 )", "14"},
        TemplateCase{"OtherCharactersIgnored", "%s2#+!3", "5"},
        TemplateCase{"UnknownName", "%sTextXres+1", "1"},
        TemplateCase{"NoExpression", "%s", "1"},
        TemplateCase{"Negative", "%s0-TextXRes", "-600"},
        TemplateCase{"UnclosedParenthesis", "%s(2+3", "5"},
        TemplateCase{"ExtraClosingParenthesis", "%s2+3)*4", "20"},
        // Faults are defined values.
        TemplateCase{"DivisionByZero", "%s5/0", "0"},
        TemplateCase{"MinByMinusOne", "%s(0-2147483647-1)/(0-1)", "2147483647"},
        TemplateCase{"OverflowHeld", "%s2147483647+1", "2147483647"},
        TemplateCase{"UnderflowHeld", "%s0-2147483647-2", "-2147483648"},
        TemplateCase{"ProductHeld", "%s65536*65536", "2147483647"},
        TemplateCase{"LongLiteralHeld", "%s99999999999999999999", "2147483647"},
        TemplateCase{"MissingRightOperand", "%s3*", "0"},
        TemplateCase{"MissingLeftOperand", "%s*3", "0"},
        TemplateCase{"LoneOperator", "%s+", "0"},
        TemplateCase{"ValuesWithoutOperator", "%s1 2", "2"},
        TemplateCase{"DeepParentheses", "%s" + std::string(60, '(') + "7" + std::string(60, ')'),
                     "7"},
        // Binary formats.
        TemplateCase{"WordOfLargeValue", "%lTextYRes", "\x2C\x01"},
        TemplateCase{"WordOfSmallValue", "%lNumOfCopies", "\x2C$"},
        TemplateCase{"WordOfZero", "%l0", "$$"},
        TemplateCase{"Byte", "%c65", "A"},
        TemplateCase{"ByteOfZero", "%c0", "$"},
        TemplateCase{"ByteOfLargeValue", "%cTextXRes", "\x58\x02"},
        TemplateCase{"ZeroBytesInside", "%c65536", "$$\x01"},
        TemplateCase{"NegativeGivesFourBytes", "%c0-2", "\xFE\xFF\xFF\xFF"},
        // Options of the command store.
        TemplateCase{"Option", "=Res", "600"},
        TemplateCase{"OptionBlankDropped", "=Avg \"!", "450!"},
        TemplateCase{"OptionsNest", "=Outer", "out\x1Bin600!"},
        TemplateCase{"OptionNameIgnoresCase", "=res", "600"},
        TemplateCase{"MissingOption", "\"a=Nothing\"b", "ab"},
        TemplateCase{"EmptyOption", "\"a=Empty\"b", "ab"},
        TemplateCase{"BackslashValueFirstPart", "=Share\"!", "server!"},
        TemplateCase{"BackslashValueUnexpanded", "=Drive", "C:"},
        TemplateCase{"LongValueNotCut", "\"[=Long\"]", "[" + kLong + "]"},
        TemplateCase{"SixteenDeep", "=n2", "234567891011121314151617"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ExpanderTest, OptionsNestingDeeperThanSixteenGiveNothing) {
  // The SixteenDeep case above still expands, with 2 to 17 in its output. One level more fails the
  // whole expansion instead of leaving out the innermost part.
  EXPECT_EQ(Expand("=n1"), "<failed>");
}

TEST_F(ExpanderTest, OptionCyclesEnd) {
  EXPECT_EQ(Expand("=self"), "<failed>");
  // The literal A comes before the cycle, yet the result is a failure and not the text collected
  // so far.
  EXPECT_EQ(Expand("\"A=ca"), "<failed>");
}

TEST_F(ExpanderTest, OptionFanOutIsBounded) {
  // f1 to f5 each name the next four times: 1,365 lookups.
  EXPECT_EQ(Expand("=f2"), std::string(256, 'x')) << "341 lookups are within bounds";
  // From f2 the lookups are 1 + 4 + 16 + 64 + 256 = 341; from f1 another 1024 are added. The
  // nesting is shallow in both, so it is the number of lookups that ends this one.
  EXPECT_EQ(Expand("=f1"), "<failed>");
}

TEST_F(ExpanderTest, OptionNamesBeyondTheKeyBufferFindNothing) {
  // A name too long to look up is treated like a missing option: it adds nothing, and the literals
  // around it stay.
  EXPECT_EQ(Expand("\"a=" + std::string(300, 'R') + "\"b"), "ab");
}

TEST_F(ExpanderTest, WithoutAParserOptionsGiveNothing) {
  CommandText out(8);
  CommandTemplateExpander expander(common_, nullptr, &devobj_, block_.get());
  // A missing parser is no failure. The option is dropped as an unknown one would be, and the call
  // succeeds.
  EXPECT_TRUE(expander.SplitCommandTemplate("\"a=Res\"b", &out));
  EXPECT_EQ(std::string(out.Data()), "ab");
}

TEST_F(ExpanderTest, WithoutAHelperVariablesComeFromTheProcedureTable) {
  unidrv::SpoolSink sink;
  unidrv::DriverHelper table;
  // 1200 differs from the 600 set in helper_, so the result shows which source was asked.
  table.SetStandardVariable(SVI_TEXTXRES, 1200);
  table.Attach(devobj_, sink);
  block_->pOEMHelp = nullptr;
  EXPECT_EQ(Expand("%sTextXRes"), "1200");
  // table is a local object, so devobj_ must be detached from it before it goes out of scope.
  table.Detach(devobj_);
}

// --- The evaluator's stacks ---------------------------------------------------------

TEST_F(ExpanderTest, OperatorStackHoldsForty) {
  // Five more pushes than there is room for. With a depth of forty the operator left on top is 'A'
  // + 39, which is 'h', and not the last one pushed.
  for (int i = 0; i < kExprStackDepth + 5; ++i)
    PushExprOperator(common_, static_cast<char>('A' + i));
  EXPECT_EQ(common_.ExpressionOperatorDepth(), kExprStackDepth);
  EXPECT_EQ(PopExprOperator(common_), 'A' + kExprStackDepth - 1) << "the pushes beyond are ignored";
  while (common_.ExpressionOperatorDepth() > 0) PopExprOperator(common_);
  // Popping an empty stack gives 0 and leaves the depth at 0 instead of taking it below.
  EXPECT_EQ(PopExprOperator(common_), 0);
  EXPECT_EQ(common_.ExpressionOperatorDepth(), 0);
}

// The stacks belong to the shared CQVCommon, so an expression may start while entries of another
// lie on them. Here two operators and three values do.
TEST_F(ExpanderTest, ExpressionsLeaveTheStacksAsTheyFoundThem) {
  PushExprOperator(common_, '+');
  PushExprOperator(common_, '(');
  common_.ExpressionValueDepth() = 3;
  common_.ExpressionValues()[2] = 77;
  struct Case {
    const char* expression;
    const char* value;
  };
  // What lies on the stacks below takes no part.
  const Case cases[] = {{"%s(2+3", "5"},  {"%s2+3)*4", "20"}, {"%s2+3)))", "5"},
                        {"%s1 2 3", "3"}, {"%s+", "0"},       {"%s((((1", "1"}};
  // In "%s2+3)))" the surplus parentheses must not take the '(' that was there before, and in
  // "%s+" the missing operands must not be filled from the 77.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(Expand(c.expression), c.value);
    EXPECT_EQ(common_.ExpressionOperatorDepth(), 2);
    EXPECT_EQ(common_.ExpressionValueDepth(), 3);
  }
  EXPECT_EQ(common_.ExpressionOperators()[0], '+');
  EXPECT_EQ(common_.ExpressionOperators()[1], '(');
  EXPECT_EQ(common_.ExpressionValues()[2], 77);
  // Removes the entries this test put there itself, since TearDown expects empty stacks.
  common_.ExpressionOperatorDepth() = 0;
  common_.ExpressionValueDepth() = 0;
}

TEST_F(ExpanderTest, PostfixLists) {
  // A token whose first field is 0 is a value, otherwise it is an operator. This list is 2 3 + 4
  // *, that is (2 + 3) * 4 = 20; an empty list gives 1, like "%s" without an expression.
  const PostfixToken sum[] = {{0, 2}, {0, 3}, {'+', 0}, {0, 4}, {'*', 0}};
  EXPECT_EQ(EvaluatePostfixTokens(common_, sum, 5), 20);
  EXPECT_EQ(EvaluatePostfixTokens(common_, sum, 0), 1);
  EXPECT_EQ(EvaluatePostfixTokens(common_, sum, 1), 2);
  // Once there is an operator, the result is that of the last one: 1 + 2 = 3. The 9 after it has
  // no effect.
  const PostfixToken lastOperator[] = {{0, 1}, {0, 2}, {'+', 0}, {0, 9}};
  EXPECT_EQ(EvaluatePostfixTokens(common_, lastOperator, 4), 3);
  // Values beyond the stack's depth are dropped, the walk goes on.
  PostfixToken many[kExprStackDepth + 3];
  for (auto& t : many) t = {0, 1};
  many[kExprStackDepth + 2] = {'+', 0};
  // Two of the values find no room. The final '+' adds the top two of those kept, 1 + 1 = 2, so it
  // was reached despite the drops.
  EXPECT_EQ(EvaluatePostfixTokens(common_, many, std::size(many)), 2);
}

// --- The callback's command ---------------------------------------------------------

TEST_F(ExpanderTest, CommandOfTheFileFoundAmongTheDependentFiles) {
  Answer a = Command(u"51");
  EXPECT_FALSE(a.null);
  EXPECT_EQ(a.bytes, "\x1B\x45@PJL JOB\n");
  EXPECT_EQ(a.length, 11u);
}

TEST_F(ExpanderTest, LengthCountsTheZeroBytesWrittenAsDollar) {
  // 300 is 0x012C, so its low word is written as 2C 01. The "$" before it stands for a zero byte
  // and counts as one of the five.
  helper_.SetStandardVariable(SVI_TEXTXRES, 300);
  const Answer a = Command(u"60");
  EXPECT_EQ(a.bytes, "\x1B\x2A$\x2C\x01");
  EXPECT_EQ(a.length, 5u);
  EXPECT_EQ(Command(u"60", u"pjl").bytes, "@PJL SET RESOLUTION") << "the selector ignores case";
}

TEST_F(ExpanderTest, CommandWithOptions) { EXPECT_EQ(Command(u"61").bytes, "RES600/2450"); }

TEST_F(ExpanderTest, LongExpansionIsNotCut) {
  const Answer a = Command(u"80");
  EXPECT_EQ(a.bytes, kLong + kLong + kLong);
  EXPECT_EQ(a.length, 750u);
}

// An empty command is a result: the pointer is set and the length is 0. Where no command is found,
// the pointer is null, so callers can tell the two apart.
TEST_F(ExpanderTest, CommandWithoutTokensIsEmpty) {
  const Answer a = Command(u"70");
  EXPECT_FALSE(a.null);
  EXPECT_EQ(a.length, 0u);
}

TEST_F(ExpanderTest, CyclicCommandGivesNothing) {
  const Answer cyclic = Command(u"90");
  EXPECT_TRUE(cyclic.null);
  EXPECT_EQ(cyclic.length, 0u);
  EXPECT_TRUE(Command(u"91").null);
}

TEST_F(ExpanderTest, GivenParserIsUsedAndKept) {
  // No file name is given, so the text can only come from the parser passed in.
  const Answer a = Command(u"61", u"PDL", nullptr, Parser());
  EXPECT_EQ(a.bytes, "RES600/2450");
  EXPECT_TRUE(Parser()->IsLoaded()) << "the caller's parser is not deleted";
}

TEST_F(ExpanderTest, NoCommandGivesNothing) {
  struct Case {
    const char* name;
    const char16_t* id;
    const char16_t* selector;
    const char16_t* file;
  };
  // Each case changes one argument of a call that otherwise succeeds, so the null result has a
  // single cause.
  const Case cases[] = {
      {"UnknownId", u"52", u"PDL", u"qvcommands.xml"},
      {"UnknownSelector", u"51", u"PS", u"qvcommands.xml"},
      {"NoFileName", u"51", u"PDL", nullptr},
      {"NotADependentFile", u"51", u"PDL", u"other.xml"},
      {"NoId", nullptr, u"PDL", u"qvcommands.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = Command(c.id, c.selector, c.file);
    EXPECT_TRUE(a.null);
    EXPECT_EQ(a.length, 0u);
  }
  char* text = nullptr;
  EXPECT_EQ(
      common_.BExpandXmlCommand(nullptr, nullptr, u"51", u"PDL", &text, u"qvcommands.xml", nullptr),
      0u);
  EXPECT_EQ(text, nullptr);
  // Without an output pointer there is nowhere to put the text, and the call returns 0.
  EXPECT_EQ(common_.BExpandXmlCommand(&devobj_, block_.get(), u"51", u"PDL", nullptr,
                                      u"qvcommands.xml", nullptr),
            0u);
}

TEST_F(ExpanderTest, FileThatDoesNotLoadGivesNothing) {
  // The file stays in place and is well-formed XML, so the null result is due to its content and
  // not to a missing file.
  root_.WriteFile(kXmlPath, "<device><software/></device>");
  EXPECT_TRUE(Command(u"51").null);
}

TEST_F(ExpanderTest, ShortMemoryGivesNothing) {
  // The parser is made while allocations still succeed, so that the refusal strikes the expansion
  // and not the loading of the file.
  CQVXmlParserCommon* parser = Parser();
  recorder_->state().fail = true;
  const Answer a = Command(u"80", u"PDL", nullptr, parser);
  recorder_->state().fail = false;
  EXPECT_TRUE(a.null);
  EXPECT_EQ(a.length, 0u);
}

TEST(CommandTextTest, GrowsAndStaysTerminated) {
  // A capacity of 1 forces the text to grow. After five chunks of 1000 bytes the zero byte lands
  // at index 5000 as "$", which makes the length 5001.
  CommandText text(1);
  const std::string chunk(1000, 'q');
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(text.Append(chunk.data(), chunk.size()));
  ASSERT_TRUE(text.AppendPrinterByte(0));
  EXPECT_EQ(text.Length(), 5001u);
  EXPECT_EQ(std::strlen(text.Data()), 5001u);
  EXPECT_EQ(text.Data()[5000], '$');
  // Release hands the block to the caller, who has to free it, and leaves the object without a
  // text.
  char* block = text.Release();
  EXPECT_EQ(text.Data(), nullptr);
  FreeAndNull(&block);
}

}  // namespace
