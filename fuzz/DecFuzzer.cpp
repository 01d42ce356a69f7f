// Fuzz target: a ".dec" decoding script, parsed (its set and const
// initialisers run) and its "ProcessData" called on a few data bytes, as
// "tracetool script call" does, with the interpreter halted after a second
// so that a script that loops for ever ends the run.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/core/File.h"
#include "tools/tracetool/ScriptCommands.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzsupport::PathOf("fuzz.dec");
  fuzzsupport::WriteFile(path, data, size);
  std::ostringstream out, err;
  RunScriptCommand({"call", path, "ProcessData", "--data", "8006000100004000", "--timeout", "1"}, out, err);
  platform::RemoveFile(path);
  return 0;
}
