// Fuzz target: reading a trace's navigator block (the shell thumbnailer
// reads it from files it did not write), then writing the model again.
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "graphs/CNavModel.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CNavModel model;
  model.LoadFromBytes(data, size);
  for (const auto& [key, pane] : model.Panes()) {
    pane->ResampleToPixels(97);
    for (int i = 0; i < pane->PixelCount(); ++i) pane->DrawnGroup(pane->PixelMask(i));
  }
  model.SaveToBytes();
  return 0;
}
