// Fuzz target: the line-per-packet text of "tracetool synth". Text that the
// synthesizer takes is written as a trace through the program's writer,
// and that trace must open again and list its records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/core/File.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzzsupport::PathOf("synth.usb");
  std::string error;
  if (WriteUsbSynthTrace(text, path, 0, &error)) {
    // The records command opens the trace as the program does: one open
    // shows both a refused trace and one whose records cannot be listed.
    std::ostringstream out, err;
    if (RunTraceToolCore({"records", path}, out, err) != 0) {
      std::fprintf(stderr, "a trace the writer made is refused or lists no records: %s\n", err.str().c_str());
      std::abort();
    }
  }
  platform::RemoveFile(path);
  return 0;
}
