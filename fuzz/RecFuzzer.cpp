// Fuzz target: a ".rec" recording-options file, read from its bytes in
// memory as the program reads the file (into fresh options of one of the
// four products, as the recording options command loads a file), then
// what the file information shows of it. Options that were read must write back, and what they write must
// read again and write the same bytes: a saved ".rec" always loads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/CUsbRecOptions.h"
#include "fuzz/FuzzSupport.h"
#include "platform/core/MessageBox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) { return platform::DefaultAnswer(r.type); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CUsbRecOptions options;
  options.SetProductType(static_cast<int>(size % 4) + 1);
  std::string message;
  if (LoadRecordingOptionsBytes(options, data, size, &message)) {
    std::string text;
    options.GetSummaryText(text);
    for (int s = 0; s < CCoreRecOptions::kMaxSequences; ++s)
      for (const CRecEvent& event : options.Events(s)) text += options.DescribeEventAction(event);
    std::vector<std::uint8_t> saved;
    if (!options.SaveToMemory(saved)) {
      std::fprintf(stderr, "options that were read cannot be written\n");
      std::abort();
    }
    CUsbRecOptions again;
    again.SetProductType(options.GetProductType());
    std::vector<std::uint8_t> resaved;
    if (!again.LoadFromMemory(saved.data(), saved.size()) || !again.SaveToMemory(resaved) || resaved != saved) {
      std::fprintf(stderr, "a written \".rec\" does not read back as it was written\n");
      std::abort();
    }
  }
  return 0;
}
