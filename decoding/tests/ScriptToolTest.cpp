// tracetool's script commands on hostile scripts: each ends within
// seconds with its message.
#include <chrono>
#include <sstream>

#include "decoding/tests/ScriptTestSupport.h"
#include "tools/tracetool/TraceTool.h"

namespace {

class ScriptToolTest : public ScriptTest {
 protected:
  int Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    args.insert(args.begin(), "script");
    const int result = RunTraceTool(args, out, err);
    output = out.str();
    errors = err.str();
    return result;
  }
  std::string output, errors;
};

TEST_F(ScriptToolTest, CheckAndCallPrintThreeLines) {
  const std::string path = Write("t.dec", "T() { return [0 - 8 >> 1, 1 << 33, \"n=\" + 12]; }\nU() { return u(); }\n");
  EXPECT_EQ(Run({"check", path}), 0);
  EXPECT_EQ(output, "result=NULL\nerrors=\nmessages=Reference to undefined function: \"u\" found in function \"U\".\\n\n");
  EXPECT_EQ(Run({"call", path, "T"}), 0);
  EXPECT_EQ(output, "result=[FFFFFFFC, 02, n=12]\nerrors=\nmessages=Reference to undefined function: \"u\" found in function \"U\".\\n\n");
  const std::string bad = Write("bad.dec", "f() { return 1 }\n");
  EXPECT_EQ(Run({"check", bad}), 1);
  EXPECT_EQ(output.substr(0, 16), "result=NULL\nerro");
  EXPECT_EQ(Run({"call", path}), 2);
  EXPECT_EQ(Run({"call", path, "T", "--data", "XYZ"}), 2);
}

TEST_F(ScriptToolTest, DataReachesTheInputContextAndTheBitReader) {
  const std::string path = Write("d.dec", "D() { return [in.DataLength, in.Data, NextNBits(12), GetBitOffset()]; }\n");
  EXPECT_EQ(Run({"call", path, "D", "--data", "A50F"}), 0);
  EXPECT_EQ(output, "result=[02, 'A50F', A50, 0C]\nerrors=\nmessages=\n");
}

TEST_F(ScriptToolTest, HostileScriptsEndWithTheirMessages) {
  const std::string path = Write("h.dec",
      "Recurse() { return Recurse(); }\n"
      "Spin() { while (1) { } }\n"
      "Nested() { i = 0; while (i < 30000) { j = 0; while (j < 30000) { k = 0; while (k < 30000) { k++; } j++; } i++; } }\n"
      "Index() { x[2147483647] = 1; return x; }\n"
      "Double() { s = \"ab\"; while (1) { s = s + s; } }\n"
      "DoubleTexts() { s = \"0123456789abcdef\"; while (sizeof(s) < 1048576) s = s + s;\n"
      "  l = [s]; n = 1; while (1) { l = l + l; n = n * 2; if (l == NULL) return n; } }\n"
      "GrowTexts() { s = \"0123456789abcdef\"; while (sizeof(s) < 1048576) s = s + s;\n"
      "  i = 0; while (i < 300) { l[i] = s; if (sizeof(l) <= i) return i; i++; } }\n"
      "GrowInPlace() { s = \"0123456789abcdef\"; while (sizeof(s) < 1048576) s = s + s;\n"
      "  i = 0; while (i < 300) { l[i] = \"-\"; i++; }\n"
      "  i = 0; while (i < 300) { l[i] += s; if (sizeof(l[i]) == 1) return i; i++; } }\n"
      "HoldBytes() { b = in.Data; b[1048575] = 0;\n"
      "  i = 0; while (i < 300) { l[i] = b; if (sizeof(l) <= i) return i; i++; } }\n"
      "NestLists() { b = in.Data; b[1048575] = 0;\n"
      "  i = 0; while (i < 300) { l[i] = [b]; if (sizeof(l) <= i) return i; i++; } }\n"
      "Self() { L = [1]; SetAt(L, 0, L); return L; }\n"
      // What a script holds as a whole is capped at 1 GB, not each value
      // alone: byte arrays of 16 MB, one per frame; lists of 200 texts of 1
      // MB, one per frame; a text of 8 MB that each frame's expression holds
      // while it recurses. Each would end after 1.6 GB without the cap.
      "Frames(n) { b = in.Data; b[16777215] = 1; if (n < 100) return Frames(n + 1) + b[16777215]; return n; }\n"
      "GoFrames() { return Frames(0); }\n"
      "TextFrames(n, s) { i = 0; while (i < 200) { l[i] = s + n; i++; }\n"
      "  if (n < 8) return TextFrames(n + 1, s) + sizeof(l); return n; }\n"
      "GoTextFrames() { s = \"0123456789abcdef\"; while (sizeof(s) < 1048576) s = s + s; return TextFrames(0, s); }\n"
      "Big() { s = \"0123456789abcdef\"; while (sizeof(s) < 8388608) s = s + s; return s; }\n"
      "Held(n) { if (n < 200) return sizeof(Big() + Held(n + 1)); return 0; }\n"
      "GoHeld() { return Held(0); }\n"
      "Divide() { return 7 / 0; }\n"
      "Fmt() { return Format(\"%d%s%n\", 1); }\n");
  Write("cycle.dec", "%include \"cycle.dec\"\n%include \"cycle.dec\"\nC() { return 1; }\n");
  const std::string size =
      "Maximum size exceeded (a string, list or byte array holds at most 16777216 elements, a list at most 268435456 "
      "bytes)\\n";
  const std::string memory = "Out of memory: the script was stopped\\n";
  const struct {
    const char* function;
    int exit;
    std::string expected;
    const char* data = nullptr;  // in.Data, when given
  } cases[] = {
      {"Recurse", 1, "result=NULL\nerrors=Maximum stack depth exceeded (check for non-terminating recursion)\\n\nmessages=\n"},
      {"Spin", 1, "result=NULL\nerrors=Maximum iterations exceeded (check for non-terminating loop)\\n\nmessages=\n"},
      {"Index", 1, "result=NULL\nerrors=" + size + "\nmessages=\n"},
      {"Double", 1, "result=NULL\nerrors=" + size + "Maximum iterations exceeded (check for non-terminating loop)\\n\nmessages=\n"},
      // A list's memory is capped: 128 copies of a text of 1 MB (each
      // element holds its own copy) fit, the doubling to 256 is refused.
      {"DoubleTexts", 1, "result=100\nerrors=" + size + "\nmessages=\n"},
      // So is a list that grows one element of 1 MB at a time, by an index
      // past its end or by texts growing in place (a store in place is
      // counted on the next, so one element may pass the cap).
      {"GrowTexts", 1, "result=100\nerrors=" + size + "\nmessages=\n"},
      {"GrowInPlace", 1, "result=100\nerrors=" + size + "\nmessages=\n"},
      // And what its elements hold: byte arrays of 1 MB, lists holding one
      // (each place that holds the one byte array counts it).
      {"HoldBytes", 1, "result=100\nerrors=" + size + "\nmessages=\n", "00"},
      {"NestLists", 1, "result=100\nerrors=" + size + "\nmessages=\n", "00"},
      {"Self", 0, "result=[[01]]\nerrors=\nmessages=\n"},
      {"GoFrames", 1, "result=NULL\nerrors=" + memory + "\nmessages=\n", "00"},
      {"GoTextFrames", 1, "result=NULL\nerrors=" + memory + "\nmessages=\n"},
      {"GoHeld", 1, "result=NULL\nerrors=" + memory + "\nmessages=\n"},
      {"Divide", 0, "result=NULL\nerrors=\nmessages=\n"},
      {"Fmt", 0, "result=1\nerrors=\nmessages=\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"call", path, c.function};
    if (c.data != nullptr) args.insert(args.end(), {"--data", c.data});
    EXPECT_EQ(Run(args), c.exit) << c.function;
    EXPECT_EQ(output, c.expected) << c.function;
  }
  // A time-out is a failure, named as such.
  EXPECT_EQ(Run({"call", path, "Nested", "--timeout", "1"}), 1);
  EXPECT_EQ(output, "result=NULL\nerrors=\nmessages=Evaluation terminated by halt request.\n");
  EXPECT_EQ(errors, "Time-out: the script was stopped (--timeout 1)\n");
  EXPECT_EQ(Run({"call", folder_ / "cycle.dec", "C"}), 1);
  EXPECT_NE(output.find("Include files are nested too deeply\\n"), std::string::npos);
  EXPECT_EQ(output.substr(0, 10), "result=01\n");
}

TEST_F(ScriptToolTest, TimeoutCoversTheParseAndTakesOnlyFiniteTimes) {
  // A set initialiser runs script code while the file is read: the halt
  // must reach it, and the call after it.
  const std::string path = Write("init.dec",
      "Nested() { i = 0; while (i < 30000) { j = 0; while (j < 30000) { k = 0; while (k < 30000) { k++; } j++; } i++; } }\n"
      "set x = Nested();\n"
      "T() { Nested(); return 5; }\n"
      "Quick() { return 5; }\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"call", path, "T", "--timeout", "1"}), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The initialiser's call and the called function each stop.
  const std::string halted = "Evaluation terminated by halt request.";
  EXPECT_EQ(output, "result=NULL\nerrors=\nmessages=" + halted + halted + "\n");
  // A time the clock cannot wait for is refused, not taken as "now".
  for (const char* bad : {"inf", "nan", "1e300", "-1", "0"}) EXPECT_EQ(Run({"call", path, "Quick", "--timeout", bad}), 2) << bad;
  const std::string quick = Write("quick.dec", "Quick() { return 5; }\n");
  EXPECT_EQ(Run({"call", quick, "Quick", "--timeout", "30"}), 0);
  EXPECT_EQ(output, "result=05\nerrors=\nmessages=\n");
  EXPECT_EQ(errors, "");
}

}  // namespace
