// Fuzz target: a trace file of the older program, opened as that program
// opens it, then what its tool's info, records, decode and error-report
// commands read of it.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/dravotool/DravoTool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  // Refusals are messages: they are not shown.
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) { return platform::DefaultAnswer(r.type); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzsupport::PathOf("fuzz.usb");
  fuzzsupport::WriteFile(path, data, size);
  std::ostringstream out, err;
  if (RunDravoTool({"info", path}, out, err) == 0) {
    RunDravoTool({"records", path}, out, err);
    RunDravoTool({"decode", "--dump", "2", path}, out, err);
    RunDravoTool({"report", path, "--errors"}, out, err);
  }
  platform::RemoveFile(path);
  return 0;
}
