// A stored trace played back as a recording unit: each read answers, per
// channel and as tagged counter words, the data packets (DATA0/1/2, MDATA),
// their data bytes and all packet bytes (PID to CRC) whose time lies
// between the last read and the clock, and the 125-us frame counter
// (mod 8000) at the clock. Trace time 0 is the statistics' start. The tests
// and tracetool's rtstats feed the real-time statistics with it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "graphs/usb/CAnalyzerRTGraphManager.h"

class CAnalyzerDoc;

class TracePlaybackCounters : public RTCounterSource {
 public:
  // clockMs: the playback position in ms of trace time.
  TracePlaybackCounters(CAnalyzerDoc& doc, std::function<double()> clockMs);

  int GetChannelCount() override { return channels_; }
  void ReadCounters() override;
  std::uint32_t GetCounter(int type, int channel) override;
  int GetChannelSpeed(int channel) override { return speed_[channel & 1]; }
  double FramesToSeconds(std::uint32_t frames) override { return frames * 0.000125; }

  // Time of the last packet in ms; whether every packet has been read.
  double LastPacketMs() const { return packets_.empty() ? 0.0 : packets_.back().ns / 1e6; }
  bool AllCounted() const { return next_ >= packets_.size(); }
  // Totals over the whole trace, per channel.
  std::uint64_t TotalDataPackets(int channel) const;
  std::uint64_t TotalDataBytes(int channel) const;

 private:
  struct Packet {
    double ns;
    int channel;
    bool data;
    std::uint32_t dataBytes;
    std::uint32_t bytes;
  };
  std::vector<Packet> packets_;
  std::function<double()> clock_;
  std::size_t next_ = 0;
  std::uint32_t words_[2][4] = {};
  int speed_[2] = {-1, -1};
  int channels_ = 1;
};
