// Fuzz target: a VCD dump imported as the VCD import command imports it
// (both passes and the trace written from them). The recorded speed
// follows the input's length, so that mutations try each speed; one
// length in four keeps the intermediate files (their text writers run
// then), which the target removes. A trace that the import wrote must
// open and list its records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "documents/CUsbTraceFile.h"
#include "documents/VcdImport.h"
#include "fuzz/FuzzSupport.h"
#include "packetkinds/CPacketKind.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CUsbPacketEntity.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  // The import's warnings and refusals are messages: they are not shown.
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) { return platform::DefaultAnswer(r.type); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzsupport::PathOf("fuzz.vcd");
  fuzzsupport::WriteFile(path, data, size);
  VcdImportParams params;
  params.speed = static_cast<std::int32_t>(size % 3);
  params.keepIntermediateFiles = (size / 3) % 4 == 0 ? 1 : 0;
  int records = 0;
  const std::string trace = ImportVcdFile(path, params, &records);
  if (!trace.empty()) {
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(trace);
    if (!doc) {
      std::fprintf(stderr, "a trace the VCD import wrote is refused\n");
      std::abort();
    }
    CUsbPacketEntity reader(doc.get());
    for (std::uint32_t i = 0, n = doc->GetLevelItemCount(0); i < n; ++i) {
      reader.LoadRecord(MakeItemId(0, i));
      GetPacketKind(&reader, doc.get())->GetKind();
    }
    doc.reset();
    platform::RemoveFile(trace);
  }
  if (params.keepIntermediateFiles)
    for (const char* suffix : {".parse.txt", ".sig.dat", ".pkt.txt", ".pkt.dat"}) platform::RemoveFile(path + suffix);
  platform::RemoveFile(path);
  return 0;
}
