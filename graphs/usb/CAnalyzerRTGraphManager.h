// The real-time statistics: the counters a recording unit reports per
// reading interval become one sample per graph and timer tick (bus usage,
// data packets per second and payload bytes per second of each channel),
// and running totals for the accumulation form. Counters are read through
// RTCounterSource: the analyzer board of the current device, or a trace
// played back as a unit. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "graphs/CBUGraphBuilder.h"
#include "graphs/CBUGraphManager.h"

class CBUFrame;
class CUsbAnalyzerBoard;

// Real-time value types.
constexpr int kValueTypeRealTime = 100;          // ms since the statistics started
constexpr int kValueTypePacketThroughput = 101;  // packets per second
constexpr int kValueTypeByteThroughput = 102;    // bytes per second

// Counter types of the unit's counter block (one tagged word each).
constexpr int kCounterFrames = 0;
constexpr int kCounterBusBytes = 1;
constexpr int kCounterDataPackets = 2;
constexpr int kCounterPayloadBytes = 3;

// The value of a tagged counter word: its low 27 bits when its top 5 bits
// carry the type asked for, else 0.
std::uint32_t DecodeCounterWord(std::uint32_t word, int type);
// Frames between two readings of the 125-us frame counter (mod 8000).
int FrameCounterDelta(int last, int now);

class RTCounterSource {
 public:
  virtual ~RTCounterSource() = default;
  virtual int GetChannelCount() = 0;
  // Reads the counters of both channels counted since the last read.
  virtual void ReadCounters() = 0;
  virtual std::uint32_t GetCounter(int type, int channel) = 0;
  // 0 high, 1 full, 2 low speed, -1 not set.
  virtual int GetChannelSpeed(int channel) = 0;
  virtual double FramesToSeconds(std::uint32_t frames) = 0;
};

// The counters of an analyzer board (the current device's, or null).
class BoardCounterSource : public RTCounterSource {
 public:
  explicit BoardCounterSource(std::function<CUsbAnalyzerBoard*()> board) : board_(std::move(board)) {}
  int GetChannelCount() override;
  void ReadCounters() override;
  std::uint32_t GetCounter(int type, int channel) override;
  int GetChannelSpeed(int channel) override;
  double FramesToSeconds(std::uint32_t frames) override;
  bool HasBoard() { return board_ && board_() != nullptr; }

 private:
  std::function<CUsbAnalyzerBoard*()> board_;
};

class CAnalyzerRTGraphManager : public CBUGraphManager {
 public:
  // source: not owned, may be null (no unit: every tick writes idle
  // samples); tick: the system tick count in ms.
  CAnalyzerRTGraphManager(RTCounterSource* source, std::function<std::uint32_t()> tick);

  int Start() override;
  int Stop() override;
  void ResetTime() override { time_ = -1.0; }
  int LoadState(LayoutReader&) override { return 1; }
  void SaveState(LayoutWriter&) override {}
  int Compute(const GraphList& graphs, int mode) override;
  int BuildMarkers(CBUGraph&, CGraphMarkerList&) override { return 1; }
  std::int64_t GetSampleCapacity(const CBUGraphBuilder&) override { return 1000; }

  // The main frame's start and stop of the statistics (1 started).
  std::function<int()> startStatistics;
  std::function<void()> stopStatistics;

  RTCounterSource* Source() const { return source_; }
  void SetSource(RTCounterSource* source) { source_ = source; }
  double StatisticsTime() const { return time_; }
  int FrameDelta() const { return frameDelta_; }
  // Seconds the last reading covers; 0 when it tells nothing (no unit, no
  // frames, a stalled frame counter).
  double IntervalSeconds() const { return intervalSeconds_; }

 private:
  RTCounterSource* source_;
  std::function<std::uint32_t()> tick_;
  int frameDelta_ = 0;
  double time_ = -1.0;
  int lastFrameCounter_ = 0;
  std::uint32_t lastTick_ = 0;
  double intervalSeconds_ = 0.0;
};

// 16-byte real-time sample: x (ms since the start), y (-1.0 when idle).
struct RTSample {
  double x;
  double y;
};

class CAnalyzerRTGraphBuilder : public CBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CAnalyzerRTGraphBuilder)

 public:
  int GetXValueTypeId() const override { return kValueTypeRealTime; }
  int GetSampleSize() const override { return 16; }
  std::uint32_t GetSupportedStyles() const override { return 0x74; }
  void GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const override;
  // Samples written into out (one), from the manager's last reading.
  virtual int ComputeSample(CAnalyzerRTGraphManager& manager, std::uint8_t* out) { return 0; }
  virtual int ComputeIdleSample(CAnalyzerRTGraphManager& manager, std::uint8_t* out);
};

class CUsbRTGraphBuilder : public CAnalyzerRTGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CUsbRTGraphBuilder)

 public:
  CUsbRTGraphBuilder() = default;
  explicit CUsbRTGraphBuilder(int channel) : channel_(channel) {}
  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CBUGraphBuilder& other) override;
  int GetChannel() const { return channel_; }
  int ComputeSample(CAnalyzerRTGraphManager& manager, std::uint8_t* out) override;

 protected:
  // y of a reading that covers seconds (> 0).
  virtual double Value(RTCounterSource& source, double seconds) { return 0.0; }
  std::int32_t channel_ = 0;
};

class CUsbBytesCountBuilder : public CUsbRTGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CUsbBytesCountBuilder)

 public:
  using CUsbRTGraphBuilder::CUsbRTGraphBuilder;
  std::string GetName() const override { return "Bus utilization"; }
  int GetGraphId() const override { return channel_ + 1; }
  int GetYValueTypeId() const override { return 4; }

 protected:
  double Value(RTCounterSource& source, double seconds) override;
};

class CUsbDataPacketCountsBuilder : public CUsbRTGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CUsbDataPacketCountsBuilder)

 public:
  using CUsbRTGraphBuilder::CUsbRTGraphBuilder;
  std::string GetName() const override { return "Data Packet Count"; }
  int GetGraphId() const override { return channel_ + 11; }
  int GetYValueTypeId() const override { return kValueTypePacketThroughput; }

 protected:
  double Value(RTCounterSource& source, double seconds) override;
};

class CUsbDataBytesCountBuilder : public CUsbRTGraphBuilder {
  PLATFORM_DECLARE_SERIAL(CUsbDataBytesCountBuilder)

 public:
  using CUsbRTGraphBuilder::CUsbRTGraphBuilder;
  std::string GetName() const override { return "Data Payload Throughput"; }
  int GetGraphId() const override { return channel_ + 21; }
  int GetYValueTypeId() const override { return kValueTypeByteThroughput; }

 protected:
  double Value(RTCounterSource& source, double seconds) override;
};

// The accumulation form's totals (data packets, bus bytes and payload
// bytes per channel); 0xFFFFFFFF is a sticky overflow until Restart.
class CRTAccumulation {
 public:
  static constexpr std::uint32_t kOverflow = 0xFFFFFFFFu;
  explicit CRTAccumulation(int channels) : channels_(channels) {}
  void Restart(std::int64_t nowSeconds);
  void AddCounters(RTCounterSource& source);
  // The form's fields 34060-34066 ("%H : %M : %S" since the start).
  std::string FieldText(int id, std::int64_t nowSeconds) const;
  static std::string FormatTotal(std::uint32_t value);

  std::uint32_t dataPackets[2] = {};
  std::uint32_t busBytes[2] = {};
  std::uint32_t payloadBytes[2] = {};

 private:
  std::int64_t start_ = 0;
  int channels_ = 1;
};

// The form's field ids.
constexpr int kIdcRtDataPackets0 = 34060;
constexpr int kIdcRtDataPackets1 = 34061;
constexpr int kIdcRtTotalBytes0 = 34062;
constexpr int kIdcRtTotalBytes1 = 34063;
constexpr int kIdcRtDataBytes0 = 34064;
constexpr int kIdcRtDataBytes1 = 34065;
constexpr int kIdcRtTimeFromStart = 34066;
constexpr int kIdcRtRestart = 34067;

// The real-time frame's content: the value types, three strip areas of a
// 10 s window and the graphs of each channel (colours of channels 0, 1).
void SetUpRealTimeGraphs(CBUFrame& frame, int channels, std::uint32_t colour0, std::uint32_t colour1);
void InitRealTimeGraphBuilderClasses();
