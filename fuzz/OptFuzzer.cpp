// Fuzz target: loading an ".opt" display-options file from its bytes in
// memory, as the file is read.
#include <cstdint>
#include <string>
#include <vector>

#include "displayoptions/CUsbDisplayOptions.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzzsupport::PathOf("fuzz.opt");
  CUsbDisplayOptions options;
  std::string message;
  options.LoadFromBytes(std::vector<std::uint8_t>(data, data + size), path, &message);
  return 0;
}
