// A file of the older program as its writer stores it (an archive with the
// recording information, the packets, the length table and the markers),
// for the tests of its conversion.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "documents/COlderFileReader.h"
#include "platform/core/Archive.h"

namespace oldertest {

// A raw packet head of the older program at ms milliseconds.
inline std::vector<std::uint8_t> Head(std::uint8_t flags, std::uint8_t eop, int ms) {
  const int seconds = ms / 1000;
  const int w45 = (ms % 1000) | ((seconds & 0x0F) << 10);
  const int w67 = seconds >> 4;
  return {flags, eop, 0, 0, static_cast<std::uint8_t>(w45), static_cast<std::uint8_t>(w45 >> 8),
          static_cast<std::uint8_t>(w67), static_cast<std::uint8_t>(w67 >> 8)};
}

// A file of the older program: 130 packets, one every ms; packet 0 has EOP
// code 14, packet 10 is a suspend; two markers (packets 5 and 125).
struct OlderFile {
  std::int32_t words[12] = {130, 0, 7, 0, 2, -1, -1, -1, -1, 120, -1, -1};
  std::string magic = kOlderFileMagic;
  int packets = 130;

  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> bytes;
    platform::MemoryArchiveStream stream(&bytes);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteString(magic);
    for (std::int32_t w : words) ar << static_cast<std::uint32_t>(w);
    legacy::RecFileInfo info;
    info.comment = "Bus of the printer";
    info.options = std::make_unique<legacy::RecordingOptions>();
    info.options->timestampMode = 2;
    info.serialLow = 0x12;
    info.serialHigh = 0x34;
    info.firmwareVersion = 0x0203;
    info.romVersion = 0x0104;
    info.engineVersion = 0x0130;  // newer hardware: times are not moved
    info.unitOptionWord = 1;
    ar.WriteObject(&info);
    ar.WriteString("DocHeaderEnd");
    std::vector<std::uint16_t> table;
    for (int i = 0; i < packets; ++i) {
      std::vector<std::uint8_t> raw;
      if (i == 10) {
        raw = Head(0x20, 0, i);
        const double quarterBits = 0;
        raw.resize(16);
        std::memcpy(raw.data() + 8, &quarterBits, 8);
        table.push_back(8);
      } else {
        raw = Head(0, i == 0 ? 0x1E : 0x14, i);
        for (std::uint8_t b : {0x80, 0xA5, 0x01, 0x28}) raw.push_back(b);  // SYNC, SOF 1
        table.push_back(4);
      }
      ar.Write(raw.data(), raw.size());
    }
    ar.Flush();
    const std::uint32_t tableAt = static_cast<std::uint32_t>(bytes.size());
    for (std::uint16_t e : table) ar << e;
    ar.Flush();
    const std::uint32_t markersAt = static_cast<std::uint32_t>(bytes.size());
    legacy::MarkerInfo five(5, "five"), late(125, "late");
    ar.WriteObject(&five);
    ar.WriteObject(&late);
    ar.Close();
    if (words[1] == 0) std::memcpy(bytes.data() + 22 + 4, &tableAt, 4);
    if (words[3] == 0) std::memcpy(bytes.data() + 22 + 12, &markersAt, 4);
    return bytes;
  }
};

}  // namespace oldertest
