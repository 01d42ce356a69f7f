// Fuzz target: the request and descriptor definition files, read as the
// class-decoding manager and the older program read them from their
// folder ("requests.lst" and "descriptors.lst" naming one file each, the
// files' texts in memory), then used: the request-decode window's texts of
// a few requests and of endpoint data, the descriptor tables of a data
// block, and the older program's field texts. The input is the request
// file, then a line "--- descriptors" and the descriptor file; its first
// bytes are the data block (as long as a descriptor set of a device may
// be: a longer block only repeats the tables).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "decoding/CClassDecodingManager.h"
#include "decoding/CDefinitionGroup.h"
#include "fuzz/FuzzSupport.h"
#include "legacy/DravoDefinitions.h"
#include "platform/core/MessageBox.h"

namespace {

// Requests of every type and direction with the input's own bytes as
// their data stage.
class FixedSource : public CRequestDataSource {
 public:
  FixedSource(const std::uint8_t* data, std::size_t size) : data_(data, data + size) {}
  bool GetSetup(std::int64_t packet, std::uint8_t setup[8]) override {
    std::memcpy(setup, kSetups[packet % kCount], 8);
    return true;
  }
  bool GetDataStage(std::int64_t, bool, int wanted, std::uint8_t* buffer, int capacity, int& received) override {
    received = std::min({wanted, capacity, static_cast<int>(data_.size())});
    std::memcpy(buffer, data_.data(), static_cast<std::size_t>(received));
    return received == wanted;
  }
  int GetEndpointData(std::int64_t, int maxPacket, int maxTransfer, std::uint8_t* buffer, int capacity) override {
    const int n = std::min({maxTransfer, capacity, static_cast<int>(data_.size())});
    if (n <= 0) return 0;
    std::memcpy(buffer, data_.data(), static_cast<std::size_t>(n));
    return n;
  }

  static constexpr int kCount = 6;
  static constexpr std::uint8_t kSetups[kCount][8] = {
      {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00},  // GET_DESCRIPTOR device
      {0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x40, 0x00},  // GET_DESCRIPTOR configuration
      {0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},  // SET_CONFIGURATION
      {0xA1, 0x01, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00},  // class IN
      {0x21, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},  // class OUT
      {0xC0, 0x33, 0x34, 0x12, 0x78, 0x56, 0x04, 0x00},  // vendor IN
  };

 private:
  std::vector<std::uint8_t> data_;
};

constexpr std::size_t kMaxData = 512;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Initialize();
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) { return platform::DefaultAnswer(r.type); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = fuzzsupport::PathOf("defs") + "/";
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string separator = "--- descriptors\n";
  const std::size_t split = text.find(separator);
  // The folder's files, as the readers read them (CR LF made LF).
  std::map<std::string, std::string> files = {
      {folder + "requests.lst", "fuzz.req\n"},
      {folder + "descriptors.lst", "fuzz.dsc\n"},
      {folder + "fuzz.req", text.substr(0, split)},
      {folder + "fuzz.dsc", split == std::string::npos ? std::string() : text.substr(split + separator.size())},
  };
  for (auto& [path, file] : files) file.erase(std::remove(file.begin(), file.end(), '\r'), file.end());
  const DefinitionTextSource source = [&files](const std::string& path, std::string& out) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    out = it->second;
    return true;
  };
  size = std::min(size, kMaxData);

  FixedSource requests(data, size);
  CClassDecodingManager manager;
  manager.SetDefinitionFolder(folder);
  manager.SetTextSource(source);
  manager.LoadDefinitionFiles();
  std::string setupText, dataText, title;
  for (const auto& group : manager.Groups()) {
    for (int packet = 0; packet < FixedSource::kCount; ++packet)
      manager.DecodeRequestText(group->commandId, requests, packet, setupText, dataText, title);
    for (const auto& endpoint : group->endpoints)
      manager.DecodeEndpointText(endpoint->commandId, requests, 0, dataText, title, 0x69);
  }
  int width = 0;
  DescriptorSummary summary;
  DecodeDescriptorList(GlobalDescriptorList(), dataText, FixedSource::kSetups[0], data, static_cast<int>(size), &width);
  DecodeDescriptorList(GlobalDescriptorList(), dataText, FixedSource::kSetups[1], data, static_cast<int>(size), &width,
                       &summary);

  legacy::CDravoDefinitions older({folder});
  older.SetTextSource(source);
  older.LoadDefinitionFiles();
  for (const auto& group : older.Groups()) {
    for (const auto& setup : FixedSource::kSetups) {
      if (const CRequestDefinition* definition = older.FindRequestDef(group->commandId, setup[1])) {
        std::string value, index, stage;
        definition->DecodeValue(value, setup, true, nullptr);
        definition->DecodeIndex(index, setup, true, nullptr);
        definition->DecodeData(stage, setup, data, static_cast<int>(size), &width, true);
      }
    }
  }
  GlobalDescriptorList().clear();
  return 0;
}
