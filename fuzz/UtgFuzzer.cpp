// Fuzz target: a ".utg" generator script, read as the generator document
// reads it (its rows and errors, as "tracetool utg-load" prints them) and
// checked by the compiler's syntax pass (as "tracetool utg-compile --check").
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/tracetool/GeneratorCommands.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  // The compiler's messages are message boxes: they are not shown.
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) { return platform::DefaultAnswer(r.type); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzsupport::PathOf("fuzz.utg");
  fuzzsupport::WriteFile(path, data, size);
  std::ostringstream out, err;
  RunGeneratorCommand({"utg-load", path}, out, err);
  RunGeneratorCommand({"utg-compile", path, "--check"}, out, err);
  platform::RemoveFile(path);
  return 0;
}
