// A record source over records held in memory, for the accessor tests.
#pragma once

#include <cstring>
#include <vector>

#include "trace/CTraceRecordSource.h"
#include "trace/UsbPacketRecord.h"

// Records lie back to back in one byte stream, with parallel vectors giving offset, length and
// word bits by index. Add returns the plain index as the handle, which makes it an item of level
// 0. The public fields answer the header queries, so a test can change them at any time between
// reads.
class MemoryRecordSource : public CTraceRecordSource {
 public:
  // Appends a record; its size-table word carries the channel bits.
  LevelItemId Add(std::vector<std::uint8_t> record, int channel = -1) {
    // A negative channel means it is taken from the first byte, so the record must not be empty in
    // that case.
    if (channel < 0) channel = (record[0] & UsbRecord::kChannelBit) ? 1 : 0;
    offsets_.push_back(stream_.size());
    lengths_.push_back(static_cast<std::uint32_t>(record.size()));
    words_.push_back(static_cast<std::uint16_t>(channel << UsbRecord::kWordChannelShift));
    stream_.insert(stream_.end(), record.begin(), record.end());
    return static_cast<LevelItemId>(lengths_.size() - 1);
  }
  // Ten bytes after the last record (the end time of the last record).
  void SetTail(std::vector<std::uint8_t> tail) { tail_ = std::move(tail); }

  // An unknown item, including kNoItem with its index of -1, has length 0.
  std::uint32_t GetRecordLength(LevelItemId item) override {
    return ItemIndex(item) >= 0 && static_cast<std::size_t>(ItemIndex(item)) < lengths_.size() ? lengths_[ItemIndex(item)] : 0;
  }
  std::uint16_t GetRecordWordBits(LevelItemId item) override {
    return ItemIndex(item) >= 0 && static_cast<std::size_t>(ItemIndex(item)) < words_.size() ? words_[ItemIndex(item)] : 0;
  }
  // A read is not cut at the end of the record: it runs on into later records and the tail. With
  // records of 10 and 6 bytes and a 10-byte tail, asking for 20 bytes of the second gives 16.
  std::uint32_t ReadRecordBytes(LevelItemId item, std::uint8_t* buffer, std::uint32_t count) override {
    if (ItemIndex(item) < 0 || static_cast<std::size_t>(ItemIndex(item)) >= offsets_.size()) return 0;
    std::vector<std::uint8_t> all = stream_;
    all.insert(all.end(), tail_.begin(), tail_.end());
    const std::size_t from = offsets_[ItemIndex(item)];
    // Offsets are taken from the stream size before each append, so the subtraction cannot go
    // below zero.
    const std::size_t n = std::min<std::size_t>(count, all.size() - from);
    std::memcpy(buffer, all.data() + from, n);
    return static_cast<std::uint32_t>(n);
  }

  std::uint8_t GetHeaderVersion() override { return headerVersion; }
  BusPosition GetTimeOffset() override { return timeOffset; }
  std::uint32_t GetRecordedChannels() override { return recordedChannels; }
  int GetHardwareFamily() override { return family; }
  int GetSlowClockDivider() override { return divider; }
  int GetOrigin() override { return origin; }
  // The mask keeps the index inside the four entries; channel 5 reads entry 1.
  int GetChannelSpeed(int channel) override { return channelSpeed[channel & 3]; }
  int GetExternalInputCount() override { return inputs; }
  std::uint32_t GetDaughterboardId() override { return board; }
  std::uint32_t GetDaughterboardMode() override { return boardMode; }

  std::uint8_t headerVersion = 4;
  BusPosition timeOffset;
  std::uint32_t recordedChannels = 1;
  int family = 2;
  int divider = 0;
  int origin = 0;
  int channelSpeed[4] = {3, 3, 3, 3};
  int inputs = 2;
  std::uint32_t board = 0x40;
  std::uint32_t boardMode = 0;

 private:
  std::vector<std::uint8_t> stream_;
  std::vector<std::size_t> offsets_;
  std::vector<std::uint32_t> lengths_;
  std::vector<std::uint16_t> words_;
  std::vector<std::uint8_t> tail_;
};
