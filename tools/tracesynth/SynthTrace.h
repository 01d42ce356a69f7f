// An in-memory trace made by the trace builder: the packet records in order
// with their size-table words, and the facts of the recording they belong to.
// It serves the records to record accessors (a record source), and its record
// list is what a trace-file writer stores. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/CTraceRecordSource.h"
#include "trace/UsbPacketRecord.h"

namespace tracesynth {

// The recording the records come from.
struct SynthOptions {
  int productType = 12;          // file-header product type: 10 -> family 1, 11 and 12 -> 2, 13 -> 3, 14 -> 4
  int slowClockDivider = 0;      // 0: normal clock
  int externalInputCount = 2;    // inputs per sample (2, 4 or 8; 0: none), sizes the input blocks
  bool saveExternalInputs = false;  // every packet carries an external-input block
  std::uint32_t daughterboardId = 0x40;
  std::uint32_t daughterboardMode = 0;
  int origin = 0;                // 2: converted from the older product
};

struct SynthRecord {
  std::vector<std::uint8_t> bytes;  // header, payload, trailing sections
  std::uint16_t wordBits = 0;       // size-table word bits beyond the size: channel << 13
  int line = 0;                     // input line that made it (0 when made by code)
  std::int64_t gap = 0;             // idle time before it in 0.01 ns (0 for the first)
};

class SynthTrace : public CTraceRecordSource {
 public:
  explicit SynthTrace(SynthOptions options = {});

  const SynthOptions& Options() const { return options_; }
  const std::vector<SynthRecord>& Records() const { return records_; }
  std::uint32_t RecordCount() const { return static_cast<std::uint32_t>(records_.size()); }
  // All records back to back, as the packet-record section stores them.
  std::vector<std::uint8_t> Stream() const;
  // Offset of a record in the stream.
  std::uint64_t RecordOffset(std::uint32_t index) const { return offsets_[index]; }

  // Appends a record; its channel's speed is noted from its first packet.
  void Append(SynthRecord record);
  // The 10 bytes that follow the last record (a header stamped with the time
  // at which the last record ended), read for the last record's end time.
  void SetEndStamp(std::uint16_t ticks, std::uint32_t secondsWord);

  // CTraceRecordSource
  std::uint32_t GetRecordLength(LevelItemId item) override;
  std::uint16_t GetRecordWordBits(LevelItemId item) override;
  std::uint32_t ReadRecordBytes(LevelItemId item, std::uint8_t* buffer, std::uint32_t count) override;
  int GetHardwareFamily() override { return UsbHardwareFamilyOf(options_.productType); }
  int GetSlowClockDivider() override { return options_.slowClockDivider > 1 ? options_.slowClockDivider : 0; }
  int GetOrigin() override { return options_.origin; }
  int GetChannelSpeed(int channel) override;
  int GetExternalInputCount() override { return options_.externalInputCount; }
  std::uint32_t GetDaughterboardId() override { return options_.daughterboardId; }
  std::uint32_t GetDaughterboardMode() override { return options_.daughterboardMode; }
  std::uint32_t GetRecordedChannels() override { return recordedChannels_ ? recordedChannels_ : 1; }

 private:
  const SynthRecord* RecordAt(LevelItemId item) const;

 private:  // state
  SynthOptions options_;
  std::vector<SynthRecord> records_;
  std::vector<std::uint64_t> offsets_;
  std::uint64_t streamLength_ = 0;
  std::uint8_t endStamp_[10] = {};
  int channelSpeed_[4] = {3, 3, 3, 3};
  std::uint32_t recordedChannels_ = 0;
};

}  // namespace tracesynth
