// Fuzz target: loading an ".opt" display-options file.
#include <cstdint>
#include <string>

#include "displayoptions/CUsbDisplayOptions.h"
#include "fuzz/FuzzSupport.h"
#include "platform/core/File.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzsupport::PathOf("fuzz.opt");
  fuzzsupport::WriteFile(path, data, size);
  CUsbDisplayOptions options;
  std::string message;
  options.LoadFromFile(path, &message);
  platform::RemoveFile(path);
  return 0;
}
