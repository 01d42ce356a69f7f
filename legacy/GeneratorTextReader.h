// Reader of ".utg" generator text files: turns the statements that describe
// bus traffic into the stored records of a recording, timed from packet
// lengths and idle times, one buffer per channel. Reads the whole file in
// its constructor. One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "documents/MarkerInfo.h"

namespace legacy {

struct GeneratorTextResult;

class GeneratorTextReader {
 public:
  // twoChannels: the display options show two channels ("chan" works).
  explicit GeneratorTextReader(const std::string& path, bool twoChannels = true);
  ~GeneratorTextReader();

  // Hands the records over to a document's generator text result.
  void TakeResult(GeneratorTextResult& result);
  bool Opened() const { return opened_; }
  std::uint32_t PacketCount(int channel) const { return channels_[channel].count; }
  std::int64_t EndTimeMs() const { return endTimeMs_; }
  // What was read, per channel (0 primary, 1 secondary): the records in
  // order (offset and size in Bytes()) and their length-table words.
  struct Span {
    std::size_t offset = 0, size = 0;
  };
  const std::vector<std::uint8_t>& Bytes(int channel) const { return channels_[channel].bytes; }
  const std::vector<std::uint16_t>& Words(int channel) const { return channels_[channel].words; }
  const std::vector<Span>& Records(int channel) const { return channels_[channel].spans; }
  // The wrap point: channel 0's time in ticks and its packet count when the
  // "wrap" statement was finished; -1 when there was none.
  std::int64_t WrapTicks() const { return wrapTicks_; }
  std::int64_t WrapPacket() const { return wrapPacket_; }

 private:
  struct Packet;
  struct Channel {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> words;
    std::vector<Span> spans;
    std::vector<MarkerInfo> markers;
    std::uint32_t count = 0;
    std::int64_t ticks = 0;       // current time in 1/12 us
    std::int64_t frameStart = 0;  // time saved at the last frame start
    int autoFrame = 0;
    int speed = 0;                // 0 full, 1 low
    bool prePending = false;
    std::uint16_t preWord = 0;
    std::vector<std::uint8_t> preRecord;
  };
  void Statement(const std::string& keyword, const std::string& value, bool bracketed);
  void Start(int type);
  void Finish();
  void SetField(const std::string& name, const std::string& value);
  long Value(const std::string& keyword, const std::string& value) const;
  void Store(Channel& c, const std::vector<std::uint8_t>& record, std::uint16_t word);

  Channel channels_[2];
  int current_ = 0;
  bool twoChannels_ = true;
  bool opened_ = false;
  std::unique_ptr<Packet> packet_;
  std::int64_t endTimeMs_ = -1;
  std::int64_t wrapTicks_ = -1, wrapPacket_ = -1;
  std::int64_t sourceTime_ = 0;
  std::string path_;
};

}  // namespace legacy
