/*
 * Checks the script built-ins at two levels. Direct calls to ScriptFormat are compared with the C
 * library's own output or with fixed text, while script source goes through the fixture's Eval,
 * Parse and Call and is compared as dump text, where integers appear in hexadecimal with at least
 * two digits. The bit reader keeps its data and position from one built-in call to the next, so
 * the order of calls inside those scripts is part of what is tested.
 */
#include "decoding/CPBuiltin.h"

#include <cstdio>
#include <thread>

#include "decoding/CPBuiltin_p.h"
#include "decoding/CPContext.h"
#include "decoding/tests/ScriptTestSupport.h"

namespace {

using CPBuiltinTest = ScriptTest;

// The string is built from the returned length, not up to the terminator, because "%c" with 0
// writes a NUL that must count as one character. The output has to stay below 256 characters, or
// the copy would read past the buffer.
std::string Snprintf(const char* format, int value) {
  char buffer[256];
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string SnprintfText(const char* format, const char* text) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, text);
  return buffer;
}

TEST(ScriptFormatTest, MatchesTheCLibraryOnAllowedFormats) {
  const char* intFormats[] = {"%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%8.3d", "%-+6d|", "%i", "%u",
                              "%o", "%#o", "%x", "%#x", "%X", "%#10X", "%08x", "%.0d", "%#.0o", "%hd", "%hu",
                              "%hhx", "%c", "%3c", "%-3c|", "a%%b%d", "[%4.2x]"};
  // 70000 is 0x11170, so the short forms must cut it: "%hd" gives 4464 and "%hhx" gives 70. The
  // smallest int is written as a subtraction because 2147483648 does not fit an int.
  const int values[] = {0, 1, -1, 42, -42, 65, 70000, 2147483647, -2147483647 - 1};
  for (const char* format : intFormats) {
    for (int value : values) {
      std::string out;
      ScriptFormat(format, {ScriptFormatArg{true, value, {}}}, true, out);
      EXPECT_EQ(out, Snprintf(format, value)) << format << " " << value;
    }
  }
  const char* textFormats[] = {"%s", "%10s", "%-10s|", "%.2s", "%5.1s", "<%s>"};
  for (const char* format : textFormats) {
    for (const char* text : {"", "a", "hello world"}) {
      std::string out;
      ScriptFormat(format, {ScriptFormatArg{false, 0, text}}, true, out);
      EXPECT_EQ(out, SnprintfText(format, text)) << format << " " << text;
    }
  }
}

// Expected text is fixed here instead of taken from snprintf, since the width of long differs
// between platforms: -1 under "%lu" must give the 32-bit 4294967295.
TEST(ScriptFormatTest, LongModifiersReadThirtyTwoBits) {
  std::string out;
  ScriptFormat("%ld %lu %lld", {ScriptFormatArg{true, -1, {}}, ScriptFormatArg{true, -1, {}}, ScriptFormatArg{true, -1, {}}}, true, out);
  EXPECT_EQ(out, "-1 4294967295 -1");
}

TEST(ScriptFormatTest, WidthAndPrecisionAreBounded) {
  std::string out;
  ScriptFormat("%999999999d", {ScriptFormatArg{true, 1, {}}}, true, out);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(kMaxFormatWidth));
}

TEST_F(CPBuiltinTest, FormatAndFormatEx) {
  // Format converts one value and stops at the next conversion, keeping the text before it: "%d
  // %d" with 1 and 2 gives "1 ". FormatEx takes several values and reports a format it refuses as
  // a message quoting it; without values it returns the format untouched, "%%" included.
  const struct {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"Format(\"%d\", \"12\")", "12"},
      {"Format(\"%s\", 12)", ""},
      {"Format(\"%s!\", \"ab\")", "ab!"},
      {"Format(\"%04X\", 255)", "00FF"},
      {"Format(\"no conversion\", 1)", ""},
      {"Format(\"%f\", 1)", ""},
      {"Format(\"%-5d\", 1)", ""},
      {"Format(\"100%% %d\", 7)", "100% 7"},
      {"Format(\"%d%s%n\", 1)", "1"},
      {"Format(\"%d %d\", 1, 2)", "1 "},
      {"Format(12, 1)", "NULL"},
      {"FormatEx(\"%d%%\")", "%d%%"},
      {"FormatEx(\"%s=%d %s\", \"a\", 5, [1])", "a=5 "},
      {"FormatEx(\"%d\", \"12\")", "12"},
      {"FormatEx(\"%s\", 12)", "!!! BAD FORMAT( %s ) !!!"},
      {"FormatEx(\"%d %d\", 1)", "!!! BAD FORMAT( %d %d ) !!!"},
      {"FormatEx(\"%d%n\", 1)", "!!! BAD FORMAT( %d%n ) !!!"},
      {"FormatEx(\"%*d\", 1, 2)", "!!! BAD FORMAT( %*d ) !!!"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(CPBuiltinTest, BitReader) {
  auto parser = Parse(
      "A() { r = [GetNBits('A50F', 4, 8, \"f\", null), NextNBits(4), GetBitOffset()]; return r; }\n"
      "Edge() { GetNBits('A50F', 0, 0); a = NextNBits(16); b = NextNBits(1); e = GetNBits('A50F', 15, 1);"
      " c = NextNBits(2); d = GetBitOffset(); return [a, b, e, c, d]; }\n"
      "Wide() { return GetNBits('010203040506', 4, 40); }\n"
      "Peek() { GetNBits('1234', 0, 0); p = PeekNBits(8); return [p, NextNBits(8), GetBitOffset()]; }\n"
      "Bad() { return [GetNBits('12', 0 - 1, 4), GetNBits('12', 0, 0 - 1), GetNBits('12', \"0\", 4), NextNBits(0 - 1)]; }\n"
      "Int() { return [GetNBits(0x80000001, 0, 32), GetNBits(\"A\", 1, 3)]; }\n"
      "Fields() { GetNBits('F0', 0, 0, \"Rec\"); NextNBits(4, \"High\"); NextNBits(4); PeekNBits(4, \"Peek\"); }\n");
  // A5 0F from bit 4: eight bits give 50, the next four give 0F, and the position is then 16,
  // shown as 10.
  EXPECT_EQ(Call(*parser, "A"), "[50, 0F, 10]");
  // A zero-length GetNBits only selects the data and position. A read past the end yields NULL and
  // leaves the position at 16.
  EXPECT_EQ(Call(*parser, "Edge"), "[A50F, NULL, 01, NULL, 10]");
  // Forty bits do not fit an integer, so the result is a byte array.
  EXPECT_EQ(Call(*parser, "Wide"), "'1020304050'");
  EXPECT_EQ(Call(*parser, "Peek"), "[12, 12, 08]");
  EXPECT_EQ(Call(*parser, "Bad"), "[NULL, NULL, NULL, NULL]");
  // An integer is read as four bytes, highest first; "A" is 0x41, whose bits 1 to 3 are 100.
  EXPECT_EQ(Call(*parser, "Int"), "[80000001, 04]");
  CPContext output;
  parser->SetOutputContext(&output);
  Call(*parser, "Fields");
  // Only the named NextNBits adds an entry to the record that GetNBits named; the unnamed read and
  // the peek add none.
  EXPECT_EQ(output.GetMember("Rec").DumpText(), "[[High, 04, 0F]]");
}

TEST_F(CPBuiltinTest, EachThreadHasItsOwnBitReader) {
  // Two interpreters on two threads read the same kind of data at once;
  // neither disturbs the other's position.
  auto a = Parse("R(d) { GetNBits(d, 0, 0); s = 0; i = 0; while (i < 4000) { s = s + NextNBits(8); i++; } return [s, GetBitOffset()]; }\n", "a.dec");
  auto b = Parse("R(d) { GetNBits(d, 0, 0); s = 0; i = 0; while (i < 4000) { s = s + NextNBits(8); i++; } return [s, GetBitOffset()]; }\n", "b.dec");
  auto run = [](CParser* parser, std::uint8_t byte, std::string* result) {
    std::vector<std::uint8_t> data(4000, byte);
    CPValue args = CPValue::NewList();
    args.AddTail(CPValue(data.data(), data.size()));
    *result = Call(*parser, "R", args);
  };
  std::string ra, rb;
  std::thread ta(run, a.get(), std::uint8_t{1}, &ra), tb(run, b.get(), std::uint8_t{2}, &rb);
  ta.join();
  tb.join();
  // 4000 bytes of 1 sum to 0xFA0, and 4000 * 8 bits end at 0x7D00.
  EXPECT_EQ(ra, "[FA0, 7D00]");
  EXPECT_EQ(rb, "[1F40, 7D00]");
}

TEST_F(CPBuiltinTest, ListAndNameBuiltins) {
  auto parser = Parse(
      "set g = 5;\n"
      "My_Function(a, b) { return a - b; }\n"
      "S() { L = [1, 2]; M = L; SetAt(L, 5, 1); SetAt(M, 6, 2, 0); r = RemoveAt(L, 0); return [L, r, RemoveAt(L, 9)]; }\n"
      "C() { return [Call(\"My Function\", [5, 2]), Call(\"Nope\", [1]), Call(7)]; }\n"
      "R(x) { local = 3; return [Resolve(\"local\"), Resolve(\"x\"), Resolve(\"g\"), Resolve(\"none\"), Resolve(1)]; }\n"
      "T() { return Trace(1, \"a\", [2]); }\n"
      "Format(x) { return \"own\"; }\n"
      "F() { return Format(\"%d\", 1); }\n");
  // M shares L's list, so its store at index 6 shows in L. The store at 5 fills the gap with NULL,
  // and RemoveAt returns the removed element, or NULL beyond the end.
  EXPECT_EQ(Call(*parser, "S"), "[[02, NULL, NULL, NULL, 01, 02], 01, NULL]");
  // The space in "My Function" matches the underscore of My_Function.
  EXPECT_EQ(Call(*parser, "C"), "[03, NULL, NULL]");
  EXPECT_EQ(parser->GetMessageText(), "Call to undefined function: 'Nope'\n");
  CPValue args = CPValue::NewList();
  args.AddTail(CPValue(9));
  EXPECT_EQ(Call(*parser, "R", args), "[03, 09, 05, NULL, NULL]");
  std::string trace;
  // Being static, the pointer is usable in the lambda without a capture.
  static std::string* sink;
  sink = &trace;
  SetScriptTraceSink([](const std::string& text) { *sink += text; });
  EXPECT_EQ(Call(*parser, "T"), "NULL");
  // Unset before the test returns, because the sink writes to the local string.
  SetScriptTraceSink(nullptr);
  EXPECT_EQ(trace, "01a[02]");
  // A script function hides the built-in of its name, for its script only.
  EXPECT_EQ(Call(*parser, "F"), "own");
  EXPECT_EQ(Eval("Format(\"%d\", 1)"), "1");
}

}  // namespace
