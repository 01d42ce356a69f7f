// The trace the older program's benchmarks share: frames of typical
// traffic tiled in time to 10^6 packets on two channels, saved once per
// process as an older ".usb" file.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "tools/dravotool/DravoTool.h"

namespace legacybench {

inline constexpr std::uint32_t kPackets = 1'000'000;

// Frames of typical traffic, tiled in time to `packets` packets (half on
// each channel with two) and saved as an older ".usb" file, once per
// process and size.
inline std::string TraceFile(std::uint32_t packets = kPackets, int channels = 2) {
  static std::map<std::pair<std::uint32_t, int>, std::string> paths;
  std::string& path = paths[{packets, channels}];
  if (!path.empty()) return path;
  std::string text;
  for (int f = 0; f < 100; ++f) {
    text += "SOF " + std::to_string(f) + "\n";
    text += "IN 3 1\nDATA1 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\nACK\n";
    text += "OUT 3 2\nDATA0 11 12 13 14 15 16 17 18\nNAK\n";
    text += "SETUP 2 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n";
    text += "IN 4 1\nNAK\n";
    text += "gap 900us\n";
  }
  legacy::GeneratorTextResult block;
  std::string error;
  if (!SynthToGeneratorText(text, block, &error)) throw std::runtime_error(error);
  const std::uint32_t per = block.primaryCount;
  const double span = 100e6;  // 100 frames of 1 ms
  legacy::GeneratorTextResult result;
  for (int channel = 0; channel < channels; ++channel) {
    std::uint32_t made = 0;
    for (int tile = 0; made < packets / channels; ++tile) {
      std::size_t at = 0;
      for (std::uint32_t i = 0; i < per && made < packets / channels; ++i, ++made) {
        const std::uint16_t entry = block.lengthTable[i];
        const std::size_t size = (entry & 0x7FF) + legacy::RecordExtraSize(entry, 2);
        std::vector<std::uint8_t> record(block.data.begin() + static_cast<long>(at),
                                         block.data.begin() + static_cast<long>(at + size));
        legacy::EncodeTimestamp(record.data(), legacy::RecordTimeNs(record.data()) + tile * span + channel * 300.0);
        result.data.insert(result.data.end(), record.begin(), record.end());
        result.lengthTable.push_back(entry);
        at += size;
      }
    }
    (channel ? result.secondaryCount : result.primaryCount) = made;
  }
  result.data.insert(result.data.end(), 8, 0);
  path = "/tmp/legacy-bench-" + std::to_string(packets) + (channels == 2 ? "" : "-" + std::to_string(channels)) + ".usb";
  legacy::CScrutanelDoc doc;
  if (!doc.InstallGeneratorText(std::move(result), path) || !doc.OnSaveDocument(path))
    throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace legacybench
