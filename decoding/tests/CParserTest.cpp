/*
 * Runs small scripts through CParser and checks the printed results and the collected texts.
 * Script text goes in through Eval, Parse, ParseFile or ParseText, and its functions are then run
 * with Call, whose result is text with numbers in hexadecimal, so 10 reads 0A. Errors and messages
 * gather in the parser, where GetErrorText, GetErrorCount and GetMessageText read them. Globals
 * and these texts outlive a call, so the order of calls within a test matters. The later tests
 * reach the limits on loops, recursion, nesting, memory and text length.
 */
#include "decoding/CParser.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "decoding/CPContext.h"
#include "decoding/tests/ScriptTestSupport.h"

namespace {

// The expected error texts hold the resolved path, since the parser names an existing file that
// way. With a null buffer realpath allocates the result, which must be freed here; for a path that
// does not resolve it gives null, and the path is returned as given.
std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  std::string full = resolved ? resolved : path;
  std::free(resolved);
  return full;
}

const char kLoopError[] = "Maximum iterations exceeded (check for non-terminating loop)\n";
const char kDepthError[] = "Maximum stack depth exceeded (check for non-terminating recursion)\n";

using CParserTest = ScriptTest;

TEST_F(CParserTest, ExpressionsTable) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // Some rows fix less obvious rules. A shift count wraps at 32, so 1 << 33 is 1 << 1, and a right
  // shift keeps the sign: -8 >> 1 is -4, FFFFFFFC. A number too large stops at FFFFFFFF. An octal
  // escape takes three digits and keeps the low byte, so \501 is 41 hex, the letter A, while \7
  // followed by x merely loses its backslash. In the first select, the default stands before the
  // arm labelled 1 and gives 02.
  const Case cases[] = {
      {"[0 - 8 >> 1, 1 << 33, \"n=\" + 12]", "[FFFFFFFC, 02, n=12]"},
      {"017", "0F"},
      {"0b0101", "05"},
      {"0XfF", "FF"},
      {"4294967296", "FFFFFFFF"},
      {"'102FF'", "'0102FF'"},
      {"'0102FF'", "'0102FF'"},
      {"'a'", "'0A'"},
      {"\"a\\tb\\101\\501\\1234\\7x\\q\\\"\\\\\"", "a\tbAAS47xq\"\\"},
      {"null", "NULL"},
      {"1 + 2 * 3", "07"},
      {"(1 + 2) * 3", "09"},
      {"1 << 2 + 1", "08"},
      {"1 | 2 ^ 3 & 1", "03"},
      {"!0 + 1", "02"},
      {"5 > 3 == 1", "01"},
      {"7 / 0", "NULL"},
      {"select { 0 : 1; default : 2; 1 : 3; }", "02"},
      {"select { }", "NULL"},
      {"sizeof(\"abc\") + sizeof(null)", "03"},
      {"head([1, 2]) + tail([1, 2, 3])", "[01, 02, 03]"},
      {"[1, 2][0]", nullptr},
      {"((1 + 2))", nullptr},
      {"019", nullptr},
      {"0b012", nullptr},
      {"sizeof 1", nullptr},
  };
  for (const Case& c : cases) {
    const std::string result = Eval(c.expression);
    // A null expectation asks just for the prefix; rfind from position 0 matches nowhere but at
    // the start of the result.
    if (c.expected) EXPECT_EQ(result, c.expected) << c.expression;
    else EXPECT_EQ(result.rfind("ERROR:", 0), 0u) << c.expression << " gave " << result;
  }
}

TEST_F(CParserTest, SyntaxErrorLayoutNamesTheFileAndLine) {
  std::string text;
  for (int i = 1; i < 12; ++i) text += "set v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  text += "extern x y;\n";
  auto parser = Parse(text, "d.dec");
  EXPECT_EQ(parser->GetErrorCount(), 1);
  EXPECT_EQ(parser->GetErrorText(), "\nError in file '" + RealPath(folder_ / "d.dec") + "' at line 12 : parse error, expecting `';''");

  CParser missing;
  // A file that cannot be opened has no line to name: the message uses another layout and gives
  // the path as passed, unresolved.
  missing.ParseFile(folder_ / "none.dec");
  EXPECT_EQ(missing.GetErrorText(), "\nError  : Unable to open input file: " + (folder_ / "none.dec") + "\n");
  EXPECT_EQ(missing.GetErrorCount(), 1);
}

TEST_F(CParserTest, GrammarAcceptsAndRefuses) {
  // Prefix increments stack and may be assigned to, while postfix ones do not stack. The result of
  // a call cannot be subscripted, return needs a value, and a for loop needs its parts filled in.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"f(x) { return ((x)); }", true},
      {"f(x) { ++x = 5; return x; }", true},
      {"f(x) { ++ ++ x; }", true},
      {"f(x) { x ++ ++; }", false},
      {"f(x) { return f(x)[0]; }", false},
      {"f() { return; }", false},
      {"f() { for (;;) {} }", false},
      {"f() { select { 1 : 2; } }", false},
      {"f() { x = 1 }", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text)->GetErrorCount() == 0, c.ok) << c.text;
}

TEST_F(CParserTest, EvaluationRules) {
  auto parser = Parse(
      "set p = 0;\n"
      "set n = 0;\n"

      "F() { x = 5; }\n"
      "P(p) { q = p; p = 1; return q; }\n"
      "G() { return p; }\n"
      "Count() { n = n + 1; return 1; }\n"
      "NoShortCut() { x = 0 && Count(); y = 1 || Count(); return n; }\n"
      "If() { if (0) 1; }\n"
      "While() { while (0) { 1; } }\n"
      "Index() { x = 3; x[1] = 5; y = x; y[\"1\"] = 7; b = '0102'; z = b[0] = 7; return [x, y, z, b]; }\n"
      "Assoc() { a = 1; b = 2; c = 0; r = a + b = c; return [r, b]; }\n"
      "Incr() { x = null; x++; y = null; y--; s = \"ab\"; s++; l = [0]; ++l; return [x, y, s, l]; }\n"
      "For() { s = 0; for (i = 0, j = 10; i < 4; i++, j--) { s = s + j; } return [s, i, j]; }\n"
      "Cursor() { l = [1, 2, 3]; r = []; x = first(l); while (more(l)) { r += x; x = next(l); } return r; }\n"
      // Each increment of a chain counts once.
      "Chain() { x = 0; ++++++x; return x; }\n"
      // An element's index is taken once for the whole chain.
      "ChainAt() { l = [5, 7]; i = 0; y = ++++l[i++]; return [l, i, y]; }\n");
  ASSERT_EQ(parser->GetErrorCount(), 0) << parser->GetErrorText();
  // F has no return, so its value is that of its last statement, the assignment of 5.
  EXPECT_EQ(Call(*parser, "F"), "05");
  CPValue args = CPValue::NewList();
  args.AddTail(CPValue(7));
  EXPECT_EQ(Call(*parser, "P", args), "07");  // the parameter is the global p
  // Must follow the call of P: that call put 7 into the global p and then 1, and the 1 is still
  // there after it returned.
  EXPECT_EQ(Call(*parser, "G"), "01");
  // Both operands of && and || are evaluated even where the left one settles the result, so Count
  // runs twice and n goes from 0 to 2.
  EXPECT_EQ(Call(*parser, "NoShortCut"), "02");
  EXPECT_EQ(Call(*parser, "If"), "NULL");
  EXPECT_EQ(Call(*parser, "While"), "NULL");
  // Indexing the number 3 turns x into a list, padded with NULL up to element 1. The string index
  // "1" stores nothing in y and reports nothing. Assigning to a byte of the binary value b patches
  // it in place, 0102 to 0702, and the assignment itself yields 7.
  EXPECT_EQ(Call(*parser, "Index"), "[[NULL, 05], [NULL, 05], 07, '0702']");
  // Assignment inside a sum takes just the name to its left: r = a + (b = c), so b becomes 0 and r
  // is 1 + 0.
  EXPECT_EQ(Call(*parser, "Assoc"), "[01, 00]");
  // Stepping null gives 1 in either direction. On a string, ++ appends the text of 1, and on a
  // list it appends an element 1.
  EXPECT_EQ(Call(*parser, "Incr"), "[01, 01, ab1, [00, 01]]");
  // The sum is 10 + 9 + 8 + 7 = 34, hexadecimal 22; the loop ends with i at 4 and j at 6.
  EXPECT_EQ(Call(*parser, "For"), "[22, 04, 06]");
  EXPECT_EQ(Call(*parser, "Cursor"), "[01, 02, 03]");
  EXPECT_EQ(Call(*parser, "Chain"), "03");
  // The index i++ runs once, giving element 0 and leaving i at 1; the two increments then take 5
  // to 7.
  EXPECT_EQ(Call(*parser, "ChainAt"), "[[07, 07], 01, 07]");
  EXPECT_EQ(parser->GetErrorCount(), 0);
  EXPECT_EQ(parser->GetMessageText(), "");
}

TEST_F(CParserTest, AChainOfIncrementsOfANameWithNoStorageEvaluatesEachStepOnce) {
  // Each step took the value of the step before it twice: 40 steps never
  // ended.
  auto parser = Parse(std::string("set c = ") + std::string(80, '+') + "w;\nT() { return c; }\n");
  ASSERT_EQ(parser->GetErrorCount(), 0) << parser->GetErrorText();
  // The 80 plus signs make 40 increments. The undefined w counts up from null to 40, hexadecimal
  // 28; doubling at each step would have meant 2 to the power 40 evaluations.
  EXPECT_EQ(Call(*parser, "T"), "28");
}

TEST_F(CParserTest, LoopLimitIsExactly40000Passes) {
  // A function's value is its last statement's: here the loop's.
  auto parser = Parse("L(n) { i = 0; while (i < n) { i = i + 1; } }\n");
  CPValue args = CPValue::NewList();
  args.AddTail(CPValue(39999));
  // 39999 is 9C3F hexadecimal, the last value given to i. The error count checked next shows that
  // one pass below the limit leaves no trace.
  EXPECT_EQ(Call(*parser, "L", args), "9C3F");
  EXPECT_EQ(parser->GetErrorCount(), 0);
  args.SetAtGrow(0, CPValue(40000));  // would end after exactly 40000 passes: still stopped
  EXPECT_EQ(Call(*parser, "L", args), "NULL");
  EXPECT_EQ(parser->GetErrorText(), kLoopError);
}

TEST_F(CParserTest, FoldingAndSharedLiteralLists) {
  std::string trace;
  static std::string* sink;
  // The static pointer lets the callback reach the local string without a capture, so the lambda
  // can also serve as a plain function pointer.
  sink = &trace;
  SetScriptTraceSink([](const std::string& text) { *sink += text; });
  auto parser = Parse("F(x) { return (1 + 2) * x; }\nL() { return [1, 2]; }\nG() { a = L(); SetAt(a, 0, 9); return L(); }\n");
  parser->Dump(0);
  // The sink must be removed before trace goes out of scope, or later output would be appended to
  // a dead string.
  SetScriptTraceSink(nullptr);
  const std::string indent(8, ' ');
  // The sum 1 + 2 was folded while parsing: the multiplication has the literal 3 as its left
  // operand, not another operation. The eight spaces put both operands one level below it.
  EXPECT_NE(trace.find("Binary Operation *:\n" + indent + "Literal: 03\n" + indent + "Identifier: x\n"), std::string::npos)
      << trace;
  // A constant list is one literal, shared by every evaluation.
  EXPECT_EQ(Call(*parser, "G"), "[09, 02]");
}

TEST_F(CParserTest, ListsNeverContainThemselvesThroughAssignment) {
  auto parser = Parse(
      "A() { x = [1]; x[0] = x; return x; }\n"
      "B() { x = [[1]]; x[0][1] = x; return x; }\n"
      "C() { x = [[1]]; x[0] += x; return x; }\n"
      "D() { x = [1, 2]; x[0] = (x = 5); return x; }\n");
  // The right side is a copy of x as it was, [1], which then becomes element 0.
  EXPECT_EQ(Call(*parser, "A"), "[[01]]");
  // The target element is made before the value is computed.
  EXPECT_EQ(Call(*parser, "B"), "[[01, [[01, NULL]]]]");
  // For +=, the elements of the old x, here the single [1], are appended to x[0], giving [1, [1]].
  EXPECT_EQ(Call(*parser, "C"), "[[01, [01]]]");
  // The inner assignment replaces the list with 5 before the store. Element 0 is then stored into
  // that new value, which becomes a one-element list; the old second element is gone.
  EXPECT_EQ(Call(*parser, "D"), "[05]");
}

TEST_F(CParserTest, DeclarationsAndParseTimeCalls) {
  auto parser = Parse(
      "f(a) { return a * 2; }\n"
      "set y = f(2);\n"
      "set z = h();\n"
      "h() { return 1; }\n"
      "set e = 1;\n"
      "extern e;\n"
      "const K = 3;\n"
      "G() { return [y, z, e, K]; }\n"
      "f() { return 0; }\n");
  // The set lines run while parsing. At that point f is known, so y is 4, but h is defined further
  // down, so z stays NULL and leaves a message. The extern after set e drops its value 1. The
  // second f does not replace the first.
  EXPECT_EQ(Call(*parser, "G"), "[04, NULL, NULL, 03]");
  EXPECT_EQ(parser->GetMessageText(), "Call to undefined function: 'h'\n");
  EXPECT_EQ(parser->GetErrorText(),
            "\nError in file '" + RealPath(folder_ / "s.dec") + "'  : Multiply defined function 'f', using 1st definition.");

  auto global = Parse("set x = 1;\n\nconst x = 2;\n");
  EXPECT_EQ(global->GetErrorText(), "\nError in file '" + RealPath(folder_ / "s.dec") +
                                        "' at line 3 : IDENTIFIER x is already declared as a global.");
  EXPECT_NE(Parse("const K = 3;\nset K = 4;\n")->GetErrorCount(), 0);

  // No call is needed: references are checked once the text is parsed, and the message names both
  // the missing function and the one that uses it.
  auto undefined = Parse("f() { return g(); }\n");
  EXPECT_EQ(undefined->GetMessageText(), "Reference to undefined function: \"g\" found in function \"f\".\n");
}

TEST_F(CParserTest, FunctionsBeforeASyntaxErrorStayCallable) {
  auto parser = Parse("a() { return 1; }\nb() { return 2; }\nc() { return 3 }\n");
  EXPECT_EQ(parser->GetErrorCount(), 1);
  EXPECT_EQ(Call(*parser, "a"), "01");
  EXPECT_EQ(Call(*parser, "b"), "02");
  // The function holding the syntax error is never defined, so calling it gives NULL and a
  // message, just as for an unknown name.
  EXPECT_EQ(Call(*parser, "c"), "NULL");
  EXPECT_EQ(parser->GetMessageText(), "Call to undefined function: 'c'\n");
}

TEST_F(CParserTest, ScannerErrorsAndLineCounting) {
  auto parser = Parse("f() {\n  $x = \"two\nlines\";\n  /* a\n comment */ y = 1.5;\n# note\n}\n%include <x>\n");
  const std::string file = "\nError in file '" + RealPath(folder_ / "s.dec") + "' at line ";
  EXPECT_EQ(parser->GetErrorText(), file + "2 : Illegal char: '$'" + file + "5 : Illegal char: '.'" + file +
                                        "5 : parse error");
}

TEST_F(CParserTest, SourcesAreReadInTextMode) {
  auto parser = Parse("f() {\r\n  return \"a\r\nb\";\r\n}\r\ng() { x = 1 }\r\n");
  EXPECT_EQ(Call(*parser, "f"), "a\nb");
  EXPECT_EQ(parser->GetErrorText(), "\nError in file '" + RealPath(folder_ / "s.dec") + "' at line 5 : parse error");
}

TEST_F(CParserTest, EveryParseStartsInTheOrdinaryCondition) {
  auto parser = Parse("f() { return 1; } /* never closed");
  EXPECT_EQ(parser->GetErrorCount(), 0);
  // A second parser on another file: were the scanner's condition kept from the unclosed comment,
  // all of g would be swallowed as comment text.
  auto next = Parse("g() { return 2; }", "t.dec");
  EXPECT_EQ(Call(*next, "g"), "02");
}

TEST_F(CParserTest, ATokenBeyondTheScanBufferIsAnOrderlyError) {
  auto parser = Parse("f() { return \"" + std::string(20000, 'a') + "\"; }\ng() { return 1; }\n");
  // Exactly one error: the overlong string must not set off a trail of follow-up errors.
  EXPECT_EQ(parser->GetErrorCount(), 1);
  EXPECT_NE(parser->GetErrorText().find("Token too long"), std::string::npos);
}

TEST_F(CParserTest, NestingIsBoundedByTheParserStack) {
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "1 + (";
  deep += "1" + std::string(2000, ')');
  // 2000 opened ones plus the innermost make 2001, hexadecimal 7D1.
  EXPECT_EQ(Eval(deep), "7D1");
  std::string tooDeep = std::string(20000, '(') + "1" + std::string(20000, ')');
  const std::string result = Eval(tooDeep);
  EXPECT_NE(result.find("parser stack overflow"), std::string::npos);
}

TEST_F(CParserTest, ChainsThatTheParserStackDoesNotBoundAreBoundedToo) {
  // Left-associative operators and subscripts build a tree as high as the
  // chain is long with a flat parser stack; binding such a tree recursed
  // until the stack ran out.
  auto chain = [](const char* term, const char* op, int count) {
    std::string text = term;
    for (int i = 1; i < count; ++i) text += std::string(op) + term;
    return text;
  };
  auto parser = Parse("Keep() { return 1; }\nT() { x = 1; return " + chain("x", "+", 50000) + "; }\n");
  EXPECT_EQ(parser->GetErrorCount(), 0);
  EXPECT_EQ(Call(*parser, "T"), "C350");
  for (const std::string& body : {chain("x", " - ", 3000000), "x" + chain("[0]", "", 3000000)}) {
    parser = Parse("Keep() { return 1; }\nT() { x = 1; return " + body + "; }\n");
    EXPECT_EQ(parser->GetErrorCount(), 1);
    EXPECT_NE(parser->GetErrorText().find("at line 2 : Expression nested too deeply"), std::string::npos);
    EXPECT_EQ(Call(*parser, "Keep"), "01");
  }
}

TEST_F(CParserTest, IncludesAreFoundBesideTheIncludingFileThenInTheFolders) {
  std::filesystem::create_directories(folder_ / "main/sub");
  std::filesystem::create_directories(folder_ / "own");
  std::filesystem::create_directories(folder_ / "shared");
  Write("main/sub/a.dec", "A() { return 1; }\n%include \"b.dec\"\n");
  Write("main/sub/b.dec", "B() { return 2; }\n");
  Write("own/c.dec", "C() { return 3; }\n");
  Write("shared/c.dec", "C() { return 4; }\nD() { return 5; }\n");
  Write("shared/d.dec", "D() { return 5; }\n");
  // Supplies the module's own include folder, which is searched before the shared one: C returns 3
  // from own, not 4 from shared.
  struct Module : CParser {
    std::string folder;
    std::string GetIncludeFolder() const override { return folder; }
  } parser;
  parser.folder = folder_ / "own/";
  CParser::SetSharedScriptFolder(folder_ / "shared/");
  const std::string main = Write("main/m.dec",
                                 "%include \"sub\\a.dec\"\n%include\n  \"c.dec\"\n%include \"d.dec\"\n"
                                 "%include \"e.dec\"\nM() { return [A(), B(), C(), D()]; }\n");
  parser.ParseFile(main);
  // The shared folder belongs to the class, not to this parser, and would otherwise carry over
  // into later tests.
  CParser::SetSharedScriptFolder("");
  EXPECT_EQ(parser.GetErrorText(), "\nError in file '" + RealPath(main) + "' at line 5 : Unable to open include file \"e.dec\n");
  EXPECT_EQ(Call(parser, "M"), "[01, 02, 03, 05]");
}

TEST_F(CParserTest, TextInHandParsesAsItsFileWould) {
  // No file at the script's path: its include is found beside the path,
  // its errors name the path, an empty text is an empty script.
  Write("inc.dec", "B() { return 2; }\n");
  const std::string path = folder_ / "m.dec";
  CParser parser;
  parser.ParseText(path, "%include \"inc.dec\"\nM() { return [B(), 7]; }\nN( {\n");
  EXPECT_EQ(Call(parser, "M"), "[02, 07]");
  EXPECT_NE(parser.GetErrorText().find("Error in file '" + path + "' at line 3"), std::string::npos) << parser.GetErrorText();
  // Parsing again on the same object starts afresh: the earlier error and the function M are both
  // gone.
  parser.ParseText(path, "");
  EXPECT_EQ(parser.GetErrorCount(), 0);
  EXPECT_EQ(Call(parser, "M"), "NULL");
}

TEST_F(CParserTest, IncludeNestingAndCyclesEnd) {
  for (int i = 0; i < 12; ++i)
    Write("n" + std::to_string(i) + ".dec", "%include \"n" + std::to_string(i + 1) + ".dec\"\nF" + std::to_string(i) + "() { return " + std::to_string(i) + "; }\n");
  Write("n12.dec", "F12() { return 12; }\n");
  auto parser = std::make_unique<CParser>();
  parser->ParseFile(folder_ / "n0.dec");
  EXPECT_EQ(parser->GetErrorCount(), 1);
  EXPECT_NE(parser->GetErrorText().find("at line 1 : Include files are nested too deeply\n"), std::string::npos);
  // n0 to n10 are read, that is ten nested includes; the one in n10 is refused, so F10 exists and
  // F11 does not.
  EXPECT_EQ(Call(*parser, "F10"), "0A");
  EXPECT_EQ(Call(*parser, "F11"), "NULL");

  // A file that includes itself many times ends quickly.
  std::string cycle;
  // Depth alone would not end this soon: ten includes in each file over ten levels would open 10
  // to the power 10 files.
  for (int i = 0; i < 10; ++i) cycle += "%include \"cycle.dec\"\n";
  auto cyclic = Parse(cycle, "cycle.dec");
  EXPECT_GT(cyclic->GetErrorCount(), 0);
}

TEST_F(CParserTest, IsOutOfDateFollowsTheFileAndItsIncludes) {
  CParser never;
  EXPECT_TRUE(never.IsOutOfDate());
  Write("inc.dec", "I() { return 1; }\n");
  auto parser = Parse("%include \"inc.dec\"\nM() { return I(); }\n");
  EXPECT_FALSE(parser->IsOutOfDate());
  const auto path = std::filesystem::path(folder_ / "inc.dec");
  // Touches just the included file. Moving its time by two seconds needs no waiting and shows even
  // where file times are coarse.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  EXPECT_TRUE(parser->IsOutOfDate());
}

TEST_F(CParserTest, RecursionLimitHoldsOnASmallThreadStack) {
  auto parser = Parse("f(n) { if (n == 0) return 0; return f(n - 1) + 1; }\nR() { return R(); }\n");
  // The thread body is passed as a plain function pointer and cannot capture, so the parser and
  // the results travel through this struct. It lives on the test's stack, which holds because the
  // thread is joined before it is read.
  struct Run {
    CParser* parser;
    std::string deep, runaway, errors;
  } run{parser.get(), {}, {}, {}};
  auto body = [](void* p) -> void* {
    auto* r = static_cast<Run*>(p);
    CPValue args = CPValue::NewList();
    args.AddTail(CPValue(1000));
    r->deep = Call(*r->parser, "f", args);
    r->runaway = Call(*r->parser, "R");
    r->errors = r->parser->GetErrorText();
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // std::thread offers no stack size, hence pthread. With 128 KB, 1000 nested script calls would
  // overflow the stack if each took more than about 131 bytes of it.
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(run.deep, "3E8");
  EXPECT_EQ(run.runaway, "NULL");
  EXPECT_EQ(run.errors, kDepthError);
}

TEST_F(CParserTest, HaltFlagStopsARunningScript) {
  // Each loop stays below the limit of 40000 passes, so the loop limit cannot end the script;
  // together they make 900 million passes, enough to be still running when the flag is set.
  auto parser = Parse("H() { i = 0; while (i < 30000) { j = 0; while (j < 30000) { j++; } i++; } return 1; }\n");
  std::thread halter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    parser->SetHaltFlag(1);
  });
  EXPECT_EQ(Call(*parser, "H"), "NULL");
  halter.join();
  EXPECT_EQ(parser->GetMessageText(), "Evaluation terminated by halt request.");
  EXPECT_EQ(parser->GetErrorCount(), 0);
}

// What a script holds is capped as a whole: what its globals kept from
// earlier calls counts towards what a call may make, and what they let go
// is free again.
TEST_F(CParserTest, GlobalsKeptByEarlierCallsCountTowardsTheScriptsMemory) {
  // Fill doubles a 16-byte string to 8 MB and stores 30 variants of it, about 240 MB a call.
  // Adding i makes each entry a string of its own.
  auto parser = Parse(
      "set G1 = 0;\nset G2 = 0;\nset G3 = 0;\nset G4 = 0;\nset G5 = 0;\n"
      "Fill() { s = \"0123456789abcdef\"; while (sizeof(s) < 8388608) s = s + s;\n"
      "  i = 0; while (i < 30) { l[i] = s + i; i++; } return l; }\n"
      "Three() { G1 = Fill(); G2 = Fill(); G3 = Fill(); return 3; }\n"
      "Two() { G4 = Fill(); G5 = Fill(); return 2; }\n"
      "Free() { G1 = 0; G2 = 0; G3 = 0; return 0; }\n");
  ASSERT_EQ(parser->GetErrorCount(), 0) << parser->GetErrorText();
  EXPECT_EQ(Call(*parser, "Three"), "03");  // some 720 MB kept
  EXPECT_EQ(parser->GetErrorText(), "");
  EXPECT_EQ(Call(*parser, "Two"), "NULL");  // 480 MB more: past 1 GB
  EXPECT_EQ(parser->GetErrorText(), "Out of memory: the script was stopped\n");
  // Drops the out-of-memory text, so the final check sees just what the last two calls report.
  parser->ClearRunErrors();
  EXPECT_EQ(Call(*parser, "Free"), "00");
  EXPECT_EQ(Call(*parser, "Two"), "02");
  EXPECT_EQ(parser->GetErrorText(), "");
}

TEST_F(CParserTest, ErrorTextStopsGrowingButCountsGoOn) {
  // The refused index gives one error a pass; 30000 passes stay below the loop limit, which would
  // add an error of its own.
  auto parser = Parse("L() { i = 0; while (i < 30000) { x[20000000] = 1; i++; } }\n");
  Call(*parser, "L");
  EXPECT_EQ(parser->GetErrorCount(), 30000);
  EXPECT_EQ(parser->GetErrorText().size(), CParser::kMaxTextLength);
}

TEST_F(CParserTest, ContextsAndMembers) {
  auto parser = Parse("F() { out.x = in.Data[1]; out.y[2] = 1; out.x += 1; return in.Missing; }\n");
  CPContext input, output;
  parser->SetInputContext(&input);
  parser->SetOutputContext(&output);
  const std::uint8_t data[] = {1, 2};
  input.SetMember("Data", CPValue(data, 2));
  EXPECT_EQ(Call(*parser, "F"), "NULL");
  EXPECT_EQ(output.GetMember("x").DumpText(), "03");
  // Storing at index 2 of a member that does not exist yet creates a list, with NULL in the places
  // before it.
  EXPECT_EQ(output.GetMember("y").DumpText(), "[NULL, NULL, 01]");
}

}  // namespace
