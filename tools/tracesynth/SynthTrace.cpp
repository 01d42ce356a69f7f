/*
 * Holds the synthesized records in memory and serves them by item, as a record source. Append
 * keeps the offsets, the total length and each channel's speed in step with the record list, so
 * records must come in through it. Reads run on from one record into the next and end with the end
 * stamp.
 */
#include "tools/tracesynth/SynthTrace.h"

#include <algorithm>
#include <cstring>

#include "trace/UsbPacketRecord.h"

namespace tracesynth {

SynthTrace::SynthTrace(SynthOptions options) : options_(options) {}

std::vector<std::uint8_t> SynthTrace::Stream() const {
  std::vector<std::uint8_t> stream;
  stream.reserve(streamLength_);
  for (const auto& record : records_) stream.insert(stream.end(), record.bytes.begin(), record.bytes.end());
  return stream;
}

void SynthTrace::Append(SynthRecord record) {
  const std::uint8_t* bytes = record.bytes.data();
  const int channel = (record.wordBits & UsbRecord::kWordChannelMask) >> UsbRecord::kWordChannelShift;
  recordedChannels_ |= 1u << channel;
  // 3 means no speed noted yet; the first packet with a speed below 3 settles it, and events do
  // not count.
  if (!IsUsbEventRecord(bytes) && channelSpeed_[channel] == 3) {
    const int speed = bytes[0] & UsbRecord::kSpeedMask;
    if (speed < 3) channelSpeed_[channel] = speed;
  }
  // Taken before the length grows: records of 20 and 30 bytes get offsets 0 and 20.
  offsets_.push_back(streamLength_);
  streamLength_ += record.bytes.size();
  records_.push_back(std::move(record));
}

void SynthTrace::SetEndStamp(std::uint16_t ticks, std::uint32_t secondsWord) {
  std::memset(endStamp_, 0, sizeof endStamp_);
  SetUsbRecordStamp(endStamp_, ticks, secondsWord);
}

const SynthRecord* SynthTrace::RecordAt(LevelItemId item) const {
  // Only level 0 items stand for records; other items get null, which the readers turn into 0.
  if (item == kNoItem || ItemLevel(item) != 0) return nullptr;
  const auto index = static_cast<std::size_t>(ItemIndex(item));
  return index < records_.size() ? &records_[index] : nullptr;
}

std::uint32_t SynthTrace::GetRecordLength(LevelItemId item) {
  const SynthRecord* record = RecordAt(item);
  return record ? static_cast<std::uint32_t>(record->bytes.size()) : 0;
}

std::uint16_t SynthTrace::GetRecordWordBits(LevelItemId item) {
  const SynthRecord* record = RecordAt(item);
  return record ? record->wordBits : 0;
}

std::uint32_t SynthTrace::ReadRecordBytes(LevelItemId item, std::uint8_t* buffer, std::uint32_t count) {
  const SynthRecord* record = RecordAt(item);
  if (!record) return 0;
  // The record, then the following records' bytes, then the end stamp.
  std::uint32_t done = 0;
  for (std::size_t i = static_cast<std::size_t>(ItemIndex(item)); i < records_.size() && done < count; ++i) {
    const auto& bytes = records_[i].bytes;
    const std::uint32_t n = std::min<std::uint32_t>(count - done, static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(buffer + done, bytes.data(), n);
    done += n;
  }
  // What is still wanted comes from the end stamp, at most 10 bytes, so the result can be less
  // than count.
  const std::uint32_t n = std::min<std::uint32_t>(count - done, sizeof endStamp_);
  std::memcpy(buffer + done, endStamp_, n);
  return done + n;
}

int SynthTrace::GetChannelSpeed(int channel) { return channelSpeed_[channel & 3]; }

}  // namespace tracesynth
