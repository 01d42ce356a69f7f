// Shared helpers of the script tests: scripts written into a throwaway
// folder, parsed and called.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "decoding/CParser.h"
#include "tools/testsupport/TestFolder.h"

class ScriptTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Parses text as a script file named name.
  std::unique_ptr<CParser> Parse(const std::string& text, const std::string& name = "s.dec") {
    auto parser = std::make_unique<CParser>();
    parser->ParseFile(Write(name, text));
    return parser;
  }
  // Calls a function and gives the trace text of its result.
  static std::string Call(CParser& parser, const std::string& function, const CPValue& arguments = CPValue()) {
    CPValue result;
    parser.CallFunction(result, function, arguments);
    return result.DumpText();
  }
  // Parses "R() { return EXPR; }" and gives the trace text of the result,
  // or "ERROR:" and the error text.
  std::string Eval(const std::string& expression) {
    auto parser = Parse("R() { return " + expression + "; }");
    if (parser->GetErrorCount()) return "ERROR:" + parser->GetErrorText();
    return Call(*parser, "R");
  }
  testsupport::TestFolder folder_;
};
