/*
 * Copies a trace's packets into a time-sorted list once, then replays them against a clock. Each
 * ReadCounters call moves a cursor up to the clock's time, sums what it passes per channel and
 * packs the sums into tagged words, which GetCounter unpacks. The cursor never moves back, so each
 * packet is counted once.
 */
#include "graphs/usb/TracePlaybackCounters.h"

#include <algorithm>

#include "documents/CAnalyzerDoc.h"
#include "documents/TraceFileHeader.h"
#include "packetkinds/CPacketKind.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CTraceEntity.h"
#include "trace/UsbPacketRecord.h"

TracePlaybackCounters::TracePlaybackCounters(CAnalyzerDoc& doc, std::function<double()> clockMs)
    : clock_(std::move(clockMs)) {
  const TraceFileHeader* header = doc.GetHeader();
  const std::uint32_t count = header != nullptr ? header->GetItemCount() : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<CTraceEntity> r = doc.GetItemReader(MakeItemId(0, i));
    if (!r) continue;
    const std::uint8_t* bytes = r->GetRecordBytes();
    if (bytes == nullptr || IsUsbEventRecord(bytes)) continue;
    CBusTimeStamp stamp;
    r->GetPacketTime(stamp);
    Packet p{};
    // Hundredths of a nanosecond become nanoseconds: 250 gives 2.5.
    p.ns = static_cast<double>(stamp.Time()) * 0.01;
    p.channel = (bytes[0] & UsbRecord::kChannelBit) ? 1 : 0;
    p.bytes = r->GetPayloadLength();
    if (CPacketKind* kind = doc.LookUpPacketKind(*r); kind != nullptr && kind->GetKind() == CPacketKind::kData) {
      p.data = true;
      // A negative length counts as 0; converted to unsigned, it would become a huge byte count.
      p.dataBytes = static_cast<std::uint32_t>(std::max(kind->GetDataLength(), 0));
    }
    packets_.push_back(p);
    if (p.channel == 1) channels_ = 2;
  }
  // ReadCounters stops at the first packet later than the clock, and LastPacketMs takes the last
  // element, so both need ascending times.
  std::stable_sort(packets_.begin(), packets_.end(), [](const Packet& a, const Packet& b) { return a.ns < b.ns; });
  for (int c = 0; c < 2; ++c) speed_[c] = doc.GetChannelSpeed(c);
}

void TracePlaybackCounters::ReadCounters() {
  const double nowNs = clock_() * 1e6;
  std::uint32_t packets[2] = {}, dataBytes[2] = {}, bytes[2] = {};
  for (; next_ < packets_.size() && packets_[next_].ns <= nowNs; ++next_) {
    const Packet& p = packets_[next_];
    bytes[p.channel] += p.bytes;
    if (p.data) {
      ++packets[p.channel];
      dataBytes[p.channel] += p.dataBytes;
    }
  }
  // At 1000.25 ms, 8002 frames have passed, which gives 2.
  const auto frames = static_cast<std::uint32_t>(static_cast<std::int64_t>(nowNs / 125000.0) % 8000);
  for (int c = 0; c < 2; ++c) {
    // Word w carries tag 3 - w above a 27-bit value, so GetCounter finds type 3, the data bytes,
    // in word 0 and type 0, the frames, in word 3.
    const std::uint32_t values[4] = {dataBytes[c], packets[c], bytes[c], frames};
    for (int w = 0; w < 4; ++w)
      words_[c][w] = (static_cast<std::uint32_t>(3 - w) << 27) | (values[w] & 0x07FFFFFFu);
  }
}

std::uint32_t TracePlaybackCounters::GetCounter(int type, int channel) {
  if (channel < 0 || channel > 1 || type < 0 || type > 3) return 0;
  return DecodeCounterWord(words_[channel][3 - type], type);
}

std::uint64_t TracePlaybackCounters::TotalDataPackets(int channel) const {
  std::uint64_t n = 0;
  for (const Packet& p : packets_) n += (p.data && p.channel == channel) ? 1 : 0;
  return n;
}

std::uint64_t TracePlaybackCounters::TotalDataBytes(int channel) const {
  std::uint64_t n = 0;
  for (const Packet& p : packets_) n += (p.data && p.channel == channel) ? p.dataBytes : 0;
  return n;
}
