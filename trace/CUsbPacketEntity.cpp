/*
 * Derives the lengths, sections, times and external-input layout of the one loaded USB record from
 * its header bits and from facts of the recording. The payload length is the hinge: it is solved
 * from the record size, and the offsets of the trailing sections, the byte counts and the
 * bit-based durations build on it. After the header, a record holds payload, EOP bytes, SYNC byte,
 * external-input block, stuff-flag block and trailer, in that order. Facts of the recording are
 * asked of the document on each use unless HoldDocumentFacts has copied them. Computed lengths are
 * kept under the record's serial, so they lapse when another record is loaded.
 */
#include "trace/CUsbPacketEntity.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "trace/CTraceRecordSource.h"
#include "trace/UsbPacketRecord.h"
#include "trace/UsbPacketTimes.h"

namespace {

// Shared by all accessors, which may run on different threads, hence atomic; null means that no
// declarer is installed.
std::atomic<PacketFieldDeclarer> g_fieldDeclarer{nullptr};

constexpr double kHighSpeedBitNs = 1000.0 / 480;    // 2.0833 ns
// 8 bits at 12 Mbit/s take 666.7 ns; the low-speed value below is 8 bits at 1.5 Mbit/s, 5333.3 ns.
constexpr double kFullSpeedSyncNs = 2000.0 / 3;     // 8 full-speed bit times
constexpr double kLowSpeedSyncNs = 16000.0 / 3;     // 8 low-speed bit times

// Tests only bits 4 to 7, so ids 0x50 to 0x5F match whatever their higher bits hold.
bool IsDaughterboard5(std::uint32_t id) { return (id & 0xF0) == 0x50; }

}  // namespace

void SetPacketFieldDeclarer(PacketFieldDeclarer declarer) { g_fieldDeclarer.store(declarer); }
PacketFieldDeclarer GetPacketFieldDeclarer() { return g_fieldDeclarer.load(); }

CUsbPacketEntity::CUsbPacketEntity(CTraceRecordSource* document) : CTraceEntity(document) {}

// The copies are not refreshed while held: a change in the document shows only after another call
// or a release.
void CUsbPacketEntity::HoldDocumentFacts() {
  facts_ = DocumentFacts{};
  int family = 0;
  std::uint32_t board = 0;
  std::uint32_t mode = 0;
  if (document_) {
    facts_.headerVersion = document_->GetHeaderVersion();
    facts_.divider = document_->GetSlowClockDivider();
    facts_.origin = document_->GetOrigin();
    facts_.inputs = document_->GetExternalInputCount();
    family = document_->GetHardwareFamily();
    board = document_->GetDaughterboardId();
    mode = document_->GetDaughterboardMode();
  }
  // With no document the family stays 0, which gives stored EOP bytes and bit-based durations, the
  // same as the answers without held facts.
  facts_.carriesDurationCount = CarriesDurationCountOf(family, board);
  facts_.highSpeedDuration = HighSpeedDurationOf(family, board, mode);
  factsHeld_ = true;
  // What was worked out for the loaded record came from the earlier facts.
  MarkViewsStale();
}

// The copied values stay in facts_, but no reader uses them while the flag is down.
void CUsbPacketEntity::ReleaseDocumentFacts() {
  factsHeld_ = false;
  MarkViewsStale();
}

// The fallbacks here and in the next three getters repeat the defaults of DocumentFacts, so an
// accessor without a document answers alike with or without held facts. Change both places
// together.
int CUsbPacketEntity::HeaderVersion() {
  if (factsHeld_) return facts_.headerVersion;
  return document_ ? document_->GetHeaderVersion() : 4;
}

int CUsbPacketEntity::SlowClockDivider() {
  if (factsHeld_) return facts_.divider;
  return document_ ? document_->GetSlowClockDivider() : 0;
}

int CUsbPacketEntity::Origin() {
  if (factsHeld_) return facts_.origin;
  return document_ ? document_->GetOrigin() : 0;
}

int CUsbPacketEntity::ExternalInputCount() {
  if (factsHeld_) return facts_.inputs;
  return document_ ? document_->GetExternalInputCount() : 2;
}

// Only family 1 depends on the board: id 0x53 gives true, 0x63 gives false.
bool CUsbPacketEntity::CarriesDurationCountOf(int family, std::uint32_t board) {
  return family == 2 || family == 4 || (family == 1 && IsDaughterboard5(board));
}

bool CUsbPacketEntity::CarriesDurationCount() {
  if (factsHeld_) return facts_.carriesDurationCount;
  if (!document_) return false;
  return CarriesDurationCountOf(document_->GetHardwareFamily(), document_->GetDaughterboardId());
}

bool CUsbPacketEntity::StoresEopBytes() { return !CarriesDurationCount(); }

CUsbPacketEntity::HighSpeedDuration CUsbPacketEntity::HighSpeedDurationOf(int family, std::uint32_t board,
                                                                          std::uint32_t mode) {
  // A family 1 unit with such a board keeps a duration count in every mode, but its duration is
  // taken from that count only in mode 2. Mode 3 counts bits and adds a gap, and other modes count
  // bits alone.
  if (family == 2 || family == 4 || (family == 1 && IsDaughterboard5(board) && mode == 2)) {
    return HighSpeedDuration::kCount;
  }
  return family == 1 && IsDaughterboard5(board) && mode == 3 ? HighSpeedDuration::kBitsAndMode3Gap
                                                             : HighSpeedDuration::kBits;
}

CUsbPacketEntity::HighSpeedDuration CUsbPacketEntity::HighSpeedDurationRule() {
  if (factsHeld_) return facts_.highSpeedDuration;
  if (!document_) return HighSpeedDurationOf(0, 0, 0);
  return HighSpeedDurationOf(document_->GetHardwareFamily(), document_->GetDaughterboardId(),
                             document_->GetDaughterboardMode());
}

int CUsbPacketEntity::GetEventCode() const { return record_ ? UsbRecordEventCode(record_) : -1; }

int CUsbPacketEntity::GetChannel() {
  // Comes before the item test, so without a document even a record with its channel bit set
  // reports channel 0.
  if (!document_) return 0;
  if (handle_ == kNoItem) {
    // A record handed over without an item: its own channel bit.
    return record_ && (record_[0] & UsbRecord::kChannelBit) ? 1 : 0;
  }
  if (HeaderVersion() >= 2) {
    return (document_->GetRecordWordBits(handle_) & UsbRecord::kWordChannelMask) >> UsbRecord::kWordChannelShift;
  }
  // Older traces state no channel per record. When both channels were recorded (3), all records
  // get one and the same channel, chosen by the speed of channel 0.
  switch (document_->GetRecordedChannels()) {
    case 2: return 1;
    case 1: return 0;
    case 3: return document_->GetChannelSpeed(0) != 0 ? 1 : 0;
    default: return 0;
  }
}

int CUsbPacketEntity::GetSpeedKind() {
  // A missing record also reads as no speed, so a caller that has seen kHighSpeed may use record_
  // without a null test, as GetEopCount and GetEopBytes do.
  if (!record_) return UsbRecord::kNoSpeed;
  if (IsUsbEventRecord(record_)) return UsbRecord::kNoSpeed;
  return record_[0] & UsbRecord::kSpeedMask;
}

int CUsbPacketEntity::IsKind3Record() {
  // Events are excluded here because GetSpeedKind reports them as 3 as well.
  return record_ && !IsUsbEventRecord(record_) && (record_[0] & UsbRecord::kSpeedMask) == 3 ? 1 : 0;
}

int CUsbPacketEntity::IsDataCrcUnverified() {
  if (!record_ || length_ <= UsbRecord::kHeaderSize) return 0;
  // PID bytes are kept in wire bit order, first bit highest, where the data PIDs are the ones
  // whose low nibble is 0 to 3: DATA0 is 0xC3, DATA1 is 0xD2.
  if ((record_[UsbRecord::kHeaderSize] & 0x0F) > 3) return 0;
  // Must precede the next test: a cut-off packet counts as unverified even if a CRC result or a
  // valid EOP is marked.
  if ((record_[3] & UsbRecord::kTruncatedMask) == UsbRecord::kTruncatedMask) return 1;
  if ((record_[3] & UsbRecord::kCrcResultMask) != 0 || (record_[1] & UsbRecord::kEopValidBit)) return 0;
  return 1;
}

// ---- trailing sections ----

int CUsbPacketEntity::GetEopCount() {
  // At full and low speed the EOP field counts ticks for ClassicSpeedNs, not stored bytes, so it
  // must not enter the offsets.
  if (GetSpeedKind() != UsbRecord::kHighSpeed) return 0;
  if (eopSerial_ != recordSerial_) {
    storesEop_ = StoresEopBytes();
    eopSerial_ = recordSerial_;
  }
  if (!storesEop_) return 0;
  return (record_[1] & UsbRecord::kEopValidBit) ? UsbRecordEopField(record_) : 0;
}

const RecordByteRange* CUsbPacketEntity::GetEopBytes() {
  // Null means no valid high-speed EOP. A unit that stores no EOP bytes yields a range of count 0
  // instead, whose address must not be read.
  if (GetSpeedKind() != UsbRecord::kHighSpeed || !(record_[1] & UsbRecord::kEopValidBit)) return nullptr;
  const std::uint32_t offset = UsbRecord::kHeaderSize + GetPayloadLength();
  eop_.address = record_ + offset;
  // A damaged record may claim more EOP bytes than it holds.
  eop_.count = std::min(GetEopCount(), BytesInRecordFrom(offset));
  return &eop_;
}

int CUsbPacketEntity::GetSyncByte() {
  if (!HasSyncByte()) return 0;
  // Built on the claimed EOP count, so in a damaged record it may lie past the end; the byte then
  // reads as 0.
  const std::uint32_t offset = UsbRecord::kHeaderSize + GetPayloadLength() + GetEopCount();
  return BytesInRecordFrom(offset) > 0 ? record_[offset] : 0;
}

int CUsbPacketEntity::GetSyncByteCount() {
  if (!HasSyncByte()) return 0;
  return GetSyncByte() > 7 ? 2 : 1;
}

const RecordByteRange* CUsbPacketEntity::GetSyncBytes() {
  if (!HasSyncByte()) return nullptr;
  // The index of the last SYNC bit seen: its bit pattern with the
  // closing 1 at that place (7 for a complete full- or low-speed SYNC).
  const int v = GetSyncByte();
  // Index 5 gives the single byte 0x04 and 7 gives 0x01. Index 10 gives 0x00 0x10, and from 15 on
  // the bit falls outside both bytes, leaving them zero. The range points into this accessor, so
  // the next call overwrites it.
  if (v <= 7) {
    syncBytes_[0] = static_cast<std::uint8_t>(0x80 >> v);
    syncBytes_[1] = 0;
    sync_.count = 1;
  } else {
    syncBytes_[0] = 0;
    syncBytes_[1] = v - 7 < 8 ? static_cast<std::uint8_t>(0x80 >> (v - 7)) : 0;
    sync_.count = 2;
  }
  sync_.address = syncBytes_;
  return &sync_;
}

int CUsbPacketEntity::GetFlagBlockLength() {
  if (!record_ || !(record_[3] & UsbRecord::kBitStuffBit)) return 0;
  return UsbFlagBlockLength(static_cast<int>(GetPayloadLength()), GetSpeedKind());
}

int CUsbPacketEntity::GetExternalDataLength() {
  if (!record_ || !(record_[1] & UsbRecord::kExternalBit)) return 0;
  // The block's size is not stored. It comes from the same function with which
  // ComputePayloadLength fits the payload, so the two agree.
  return UsbExternalInputBlockLength(static_cast<int>(GetPayloadLength()), GetSpeedKind(), Origin(),
                                     ExternalInputCount());
}

const RecordByteRange* CUsbPacketEntity::GetExternalData() {
  if (!record_ || !(record_[1] & UsbRecord::kExternalBit)) return nullptr;
  // The external-input block follows the SYNC byte and precedes the
  // stuff-flag block, in the order the recording writes them.
  external_.address = record_ + UsbRecord::kHeaderSize + GetPayloadLength() + GetEopCount() + HasSyncByte();
  external_.count = GetExternalDataLength();
  return &external_;
}

int CUsbPacketEntity::GetTrailerLength() const {
  // Found from the record's end, so it is available before the payload length is known.
  // CommonRecordPayloadLength repeats this read and must stay in step.
  if (!record_ || !(record_[0] & UsbRecord::kTrailerBit) || length_ < 4) return 0;
  return record_[length_ - 4];
}

int CUsbPacketEntity::GetStatusByte() const {
  if (!record_ || !(record_[0] & UsbRecord::kTrailerBit) || length_ < 6) return 0;
  return record_[length_ - 6];
}

// ---- lengths ----

std::uint32_t CUsbPacketEntity::GetPayloadLength() {
  // A payload view that is still fresh answers first; otherwise the length is worked out once per
  // record serial.
  if (CByteBuffer* view = FreshView(kPayloadSlot)) return view->ByteCount();
  if (!record_) return 0;
  if (payloadSerial_ != recordSerial_) {
    payloadLength_ = ComputePayloadLength();
    payloadSerial_ = recordSerial_;
  }
  return payloadLength_;
}

std::uint32_t CUsbPacketEntity::ComputePayloadLength() {
  std::uint32_t common = 0;
  if (CommonRecordPayloadLength(common)) return common;
  const int speed = GetSpeedKind();
  const bool flags = (record_[3] & UsbRecord::kBitStuffBit) != 0;
  const bool inputs = (record_[1] & UsbRecord::kExternalBit) != 0;
  // The origin and the input count only size the external-input block:
  // asked of the document only when the record has one.
  const int origin = inputs ? Origin() : 0;
  const int w = inputs ? ExternalInputCount() : 0;

  // The record size less the sections of known size.
  int rest = static_cast<int>(length_) - UsbRecord::kHeaderSize - GetEopCount() - HasSyncByte() - GetTrailerLength();
  if (rest < 0) rest = 0;

  // First estimate from the sizes of the blocks per payload byte, then walk
  // down to the largest payload whose blocks fit. The estimate never falls
  // below the true length: the flag block skips the PID byte of a
  // high-speed packet in traces of either origin, so both add its 2.
  unsigned q = 16;
  // q is the record space per payload byte in half bits (16 for the byte itself, 4 more for its
  // stuff flags), and a is a number of bits added to the space to make up for bytes that carry no
  // flags or samples.
  unsigned a = 0;
  if (origin == UsbRecord::kOriginOlderProduct) {
    if (flags) {
      q = 20;
      if (speed == UsbRecord::kHighSpeed) a = 2;
    }
    if (inputs) {
      // One 4-bit sample per two payload bytes is 2 bits a byte, so 4 half bits.
      q += 4;
      a = 4;
    }
  } else {
    if (flags) {
      q = 20;
      if (speed == UsbRecord::kHighSpeed) a = 2;
    }
    if (inputs) {
      // One sample of w bits covers four payload bytes, which is w/2 half bits a byte. Rounding
      // down can only raise the estimate, the side the loop below corrects.
      q += static_cast<unsigned>(w > 0 ? w : 0) / 2;
      if (speed == UsbRecord::kHighSpeed) a += static_cast<unsigned>(w > 0 ? w : 0);
    }
  }
  // With stuff flags at full speed and rest 10, this is 160 / 20 = 8; the loop keeps 8 only if the
  // flag block for 8 bytes takes no more than the other 2.
  int n = static_cast<int>(((a + 8u * static_cast<unsigned>(rest)) * 2u) / q);
  // It only steps down, so an estimate that started too low would never be corrected.
  while (n > 0 && (flags || inputs)) {
    const int f = flags ? UsbFlagBlockLength(n, speed) : 0;
    const int x = inputs ? UsbExternalInputBlockLength(n, speed, origin, w) : 0;
    if (rest >= n + f + x) break;
    --n;
  }
  // A high-speed record reports at least one byte, however short it is, as
  // CommonRecordPayloadLength does. Readers of later sections must therefore check their offsets
  // against the record's length.
  if (n <= 0) n = speed == UsbRecord::kHighSpeed ? 1 : 0;
  return static_cast<std::uint32_t>(n);
}

std::uint32_t CUsbPacketEntity::GetFullByteCount() {
  if (CByteBuffer* view = FreshView(kFullSlot)) return view->ByteCount();
  const RecordByteRange* eop = GetEopBytes();
  // The SYNC counts as the one or two bytes of its pattern, not as the single index byte stored,
  // and only EOP bytes the record really holds are added.
  return GetPayloadLength() + GetSyncByteCount() + (eop ? eop->count : 0);
}

std::uint32_t CUsbPacketEntity::GetStuffedByteCount() {
  // Rounds up to whole bytes: 17 bits take 3.
  return (StuffedBitCount() + 7) / 8;
}

// ---- times ----

void CUsbPacketEntity::GetTime(CBusTimeStamp& out, bool end) {
  CTraceEntity::GetTime(out, end);
  if (!record_) return;
  const std::uint8_t flags = end ? end_[0] : record_[0];
  // Events and high-speed packets keep the time the base class gave.
  if (flags & UsbRecord::kEventBit) return;
  const int speed = flags & UsbRecord::kSpeedMask;
  if (speed != UsbRecord::kFullSpeed && speed != UsbRecord::kLowSpeed) return;
  // 0 means the slow clock is off and would cancel the shift. A divider of 4 stretches the
  // full-speed SYNC from 666.7 to 2666.7 ns.
  int d = SlowClockDivider();
  if (d == 0) d = 1;
  // Full- and low-speed records are stamped at the end of their SYNC.
  out = ShiftTime(out, d * (speed == UsbRecord::kFullSpeed ? kFullSpeedSyncNs : kLowSpeedSyncNs));
}

std::int64_t CUsbPacketEntity::GetPacketTimeValue() {
  if (!record_) return CTraceEntity::GetPacketTimeValue();
  return UsbPacketTimeValue(record_, document_ ? document_->GetTimeOffset() : BusPosition{},
                            SlowClockDivider());
}

double CUsbPacketEntity::GetDuration() {
  if (!record_) return 0.0;
  if (IsUsbEventRecord(record_)) {
    double value = 0.0;
    // An event too short to hold its duration reports 0; the copy avoids reading a double from an
    // unaligned address.
    if (length_ >= UsbRecord::kHeaderSize + UsbRecord::kEventPayloadSize) {
      std::memcpy(&value, record_ + UsbRecord::kHeaderSize, sizeof value);
    }
    return value;
  }
  const int speed = record_[0] & UsbRecord::kSpeedMask;
  if (speed == UsbRecord::kNoSpeed) return 0.0;
  int d = SlowClockDivider();
  if (speed == UsbRecord::kFullSpeed || speed == UsbRecord::kLowSpeed) return ClassicSpeedNs(StuffedBitCount(), speed, d);
  // Needed only from here on, since ClassicSpeedNs handles 0 itself.
  if (d == 0) d = 1;
  // High speed.
  const HighSpeedDuration rule = HighSpeedDurationRule();
  // A count of 30 ticks at 60 MHz gives 500 ns with the divider off.
  if (rule == HighSpeedDuration::kCount) return UsbRecordDurationCount(record_) * kTickNs * d;
  double bits = StuffedBitCount() + 22.0;
  if (rule == HighSpeedDuration::kBitsAndMode3Gap) {
    const bool sof = length_ > UsbRecord::kHeaderSize && record_[UsbRecord::kHeaderSize] == 0xA5;
    // A Start-of-Frame of 24 stuffed bits comes to 24 + 22 + 48 = 94 bits, about 195.8 ns; another
    // packet of that size comes to 62 bits, about 129.2 ns.
    bits += sof ? 48 : 16;
  }
  return bits * kHighSpeedBitNs * d;
}

// ---- external inputs ----

const std::uint8_t* CUsbPacketEntity::GetExternalInputs(int& sampleCount, int& sampleWidth) {
  // Both output arguments are left untouched on this return, so the caller must test the pointer
  // first.
  if (!record_ || !(record_[1] & UsbRecord::kExternalBit)) return nullptr;
  const int n = static_cast<int>(GetPayloadLength());
  if (Origin() == UsbRecord::kOriginOlderProduct) {
    sampleWidth = 4;
    // A payload of 5 bytes has 2 samples; one of 2 bytes or fewer has none.
    sampleCount = n > 2 ? n / 2 : 0;
  } else {
    sampleWidth = ExternalInputCount();
    if (GetSpeedKind() != UsbRecord::kHighSpeed) {
      sampleCount = n / 4 + 1;
    } else {
      // The PID byte has no sample of its own: 1 byte gives 0 samples, 2 to 5 bytes give 1, 1, 1
      // and 2.
      sampleCount = n == 1 ? 0 : (n - 1) / 4 + 1;
    }
  }
  // GetExternalData returns null on the same condition as the test at the top, so the pointer is
  // valid here.
  return GetExternalData()->address;
}

// step is the number of payload bytes per sample and must match the divisors in GetExternalInputs.
void CUsbPacketEntity::GetExternalSampling(int& step, int& firstByte) {
  if (Origin() == UsbRecord::kOriginOlderProduct) {
    step = 2;
    firstByte = 5;
  } else {
    step = 4;
    firstByte = 1;
  }
}

std::string CUsbPacketEntity::GetExternalInputsLabel() {
  if (Origin() == UsbRecord::kOriginOlderProduct) return "IN: 3...0";
  // Without a document the family is 0, which leads to the last text.
  const int family = document_ ? document_->GetHardwareFamily() : 0;
  const int w = ExternalInputCount();
  if (family == 2) {
    if (w == 2) return "TRIGGER IN 0,1";
    char text[64];
    // A width of 8 reads "DATA 7 - DATA 0".
    std::snprintf(text, sizeof text, "DATA %d - DATA 0", w - 1);
    return text;
  }
  if (family == 3 || family == 4) return "Inputs not supported.";
  return "G.P. IN, TRIG IN";
}

// Takes the same branches as GetExternalInputsLabel; a new family or width has to be added to
// both.
std::string CUsbPacketEntity::GetExternalInputsDescription() {
  if (Origin() == UsbRecord::kOriginOlderProduct) return "IN: 3...0";
  const int family = document_ ? document_->GetHardwareFamily() : 0;
  const int w = ExternalInputCount();
  if (family == 2) {
    if (w == 2) {
      return "TRIGGER IN 0 and 1 (External Inputs, as marked on Breakout Board.)\n"
             "First entry is TRIGGER IN 0, second is TRIGGER IN 1";
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "DATA %d through DATA 0 (External Inputs, as marked on Breakout Board.)\n"
                  "Leftmost bit is DATA %d, rightmost is DATA 0",
                  w - 1, w - 1);
    return text;
  }
  if (family == 3 || family == 4) return "Inputs not supported.";
  return "G.P. IN,  TRIG IN (External Inputs, as marked on Breakout Board.)\n"
         "First entry is G.P., second is TRIG";
}
