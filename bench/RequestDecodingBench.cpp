// Request decoding: loading the shipped definition files, the descriptor
// tables of a HID device's configuration, and a report descriptor handed to
// the HID plug-in (the program's when built, else the tests' stand-in).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "decoding/CClassDecodingManager.h"
#include "decoding/CDefinitionGroup.h"
#include "decoding/CHidPlugin.h"
#include "platform/core/Folders.h"

namespace {

// Initialised before main runs, being a namespace-scope object. File names are appended to it
// directly, so the closing slash has to stay.
const std::string kShipped = platform::InstalledDataFolder() + "Scripts/Legacy/";

void BM_LoadShippedDefinitions(benchmark::State& state) {
  for (auto _ : state) {
    // A new manager in each pass, so that no pass finds definitions loaded by the one before.
    CClassDecodingManager manager;
    manager.SetDefinitionFolder(kShipped);
    manager.LoadDefinitionFiles();
    benchmark::DoNotOptimize(manager.Groups().size());
  }
}
BENCHMARK(BM_LoadShippedDefinitions)->Unit(benchmark::kMillisecond);

void BM_DecodeHidConfiguration(benchmark::State& state) {
  DescriptorList list;
  for (const char* file : {"standard.dsc", "hid.dsc"}) LoadDescriptorFile(kShipped + file, list);
  // GET_DESCRIPTOR for the configuration (type 2 in the high byte of wValue). The last two bytes
  // are wLength, low byte first: 0x0022 = 34, the size of config.
  const std::uint8_t setup[8] = {0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x22, 0x00};
  // Four descriptors, each opening with its own length: 9 + 9 + 9 + 7 = 34, which is also the
  // total length in bytes 2 and 3. A change of size must keep these and wLength in step.
  const std::uint8_t config[34] = {0x09, 0x02, 0x22, 0x00, 0x01, 0x01, 0x00, 0xA0, 0x32, 0x09, 0x04, 0x00,
                                   0x00, 0x01, 0x03, 0x01, 0x02, 0x00, 0x09, 0x21, 0x11, 0x01, 0x00, 0x01,
                                   0x22, 0x34, 0x00, 0x07, 0x05, 0x81, 0x03, 0x04, 0x00, 0x0A};
  for (auto _ : state) {
    std::string out;
    int width = 0;
    DecodeDescriptorList(list, out, setup, config, sizeof config, &width);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DecodeHidConfiguration)->Unit(benchmark::kMicrosecond);

void BM_ReportHandOff(benchmark::State& state) {
  if (!CHidPlugin::Instance().IsAvailable()) {
    // weakly_canonical resolves the ".." without needing the file to exist, so a missing library
    // leads to the second availability check and its message.
    const std::string stand = platform::ProgramFolder() + "../decoding/libhid_plugin_double.so";
    CHidPlugin::Instance().UseLibrary(std::filesystem::weakly_canonical(stand).string());
  }
  if (!CHidPlugin::Instance().IsAvailable()) {
    state.SkipWithError("no HID plug-in");
    return;
  }
  DescriptorList list;
  LoadDescriptorFile(kShipped + "hid.dsc", list);
  // This request goes to an interface (0x81) and asks for type 0x22, the report descriptor; its
  // length 0x0034 = 52 is the size of report.
  const std::uint8_t setup[8] = {0x81, 0x06, 0x00, 0x22, 0x00, 0x00, 0x34, 0x00};
  // A mouse's report descriptor (52 bytes).
  const std::uint8_t report[52] = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
                                   0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
                                   0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09,
                                   0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03, 0x81, 0x06, 0xC0, 0xC0};
  for (auto _ : state) {
    std::string out;
    DecodeDescriptorList(list, out, setup, report, sizeof report, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ReportHandOff)->Unit(benchmark::kMicrosecond);

}  // namespace
