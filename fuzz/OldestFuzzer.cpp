// Fuzz target: a trace of the oldest format, converted as the older
// program converts it; a converted trace must open.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/dravotool/DravoTool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  // Message boxes are answered at once with their default, so a refusal during the conversion
  // cannot make a run wait for a person.
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) { return platform::DefaultAnswer(r.type); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string oldest = fuzzsupport::PathOf("fuzz.old");
  const std::string converted = fuzzsupport::PathOf("converted.usb");
  fuzzsupport::WriteFile(oldest, data, size);
  std::ostringstream out, err;
  // Input that the converter refuses is no finding: the records command runs only after a
  // conversion that returned 0, and only a nonzero result from it then aborts the run.
  if (RunDravoTool({"convert", oldest, "-o", converted}, out, err) == 0 &&
      RunDravoTool({"records", converted}, out, err) != 0) {
    std::fprintf(stderr, "a converted trace is refused: %s\n", err.str().c_str());
    std::abort();
  }
  platform::RemoveFile(oldest);
  platform::RemoveFile(converted);
  return 0;
}
