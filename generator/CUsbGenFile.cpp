/*
 * Turns the statements of a script into packet and event records held in memory, each with a
 * simulated bus time. Statements before the first row set file-wide values and endpoint
 * configurations; later ones mostly pick a row builder, which runs Begin, SetStart and ApplyKey
 * before CommitRow drops it or finishes and stores it. Builders are reused, one per row kind, so
 * Begin must clear what the previous row left. Rows read and change the document's state: speed,
 * mode, channel clocks and frame counter. Their order in the script therefore decides both their
 * times and their contents.
 */
#include "generator/CUsbGenFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generator/GenVocabulary.h"
#include "platform/core/MessageBox.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace gen {

// ---------------------------------------------------------------- record store

std::uint32_t CGenRecordStore::GetRecordLength(LevelItemId item) {
  // An item past the end has length 0, as do the word bits and the byte count in the two methods
  // below, so callers need no range check first.
  const std::uint32_t i = static_cast<std::uint32_t>(ItemIndex(item));
  return i < records_.size() ? static_cast<std::uint32_t>(records_[i].size()) : 0;
}

std::uint16_t CGenRecordStore::GetRecordWordBits(LevelItemId item) {
  const std::uint32_t i = static_cast<std::uint32_t>(ItemIndex(item));
  if (i >= records_.size()) return 0;
  // Reads byte 0 without a length check: a stored record must not be empty. Begin gives at least
  // 11 bytes to every row kind that reaches the store.
  return (records_[i][0] & UsbRecord::kChannelBit) ? (1u << UsbRecord::kWordChannelShift) : 0;
}

std::uint32_t CGenRecordStore::ReadRecordBytes(LevelItemId item, std::uint8_t* buffer, std::uint32_t count) {
  const std::uint32_t i = static_cast<std::uint32_t>(ItemIndex(item));
  if (i >= records_.size()) return 0;
  // Copies the smaller of the buffer size and the record length; the result tells the caller how
  // much of the buffer was filled.
  const std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(records_[i].size()));
  std::memcpy(buffer, records_[i].data(), n);
  return n;
}

// ---------------------------------------------------------------- rows

enum class RowKind { kSof, kToken, kData, kHandshake, kPre, kSplit, kOtherPid, kControl, kBusCondition, kSuspend,
                     kResume, kEmptyFrames };

namespace {
// Must equal the number of RowKind values. The constructor casts 0 to 11 to kinds, and builders_
// is indexed by kind, so a kind added without raising this would index past the end.
constexpr int kRowKindCount = 12;
// PID bytes with the first bit on the wire uppermost, the reverse of the usual notation: ACK,
// usually written 0xD2, is 0x4B = 75 here, and IN, 0x69, is 0x96 = 150.
constexpr int kPidSplit = 30, kPidPing = 45, kPidPre = 60, kPidAck = 75, kPidNak = 90, kPidNyet = 105,
              kPidStall = 120, kPidOut = 135, kPidIn = 150, kPidSof = 165, kPidSetup = 180, kPidData0 = 195,
              kPidData1 = 210, kPidData2 = 225, kPidMdata = 240;

void PutTimeStamp(std::vector<std::uint8_t>& r, double ns) {
  // The bus position of a time in 0.01 ns units (60 MHz ticks in
  // 125 us microframes).
  // A time beyond what the units can count (a script of enormous idle
  // times) counts as the largest: the stamp's seconds wrap at its width
  // in any case.
  constexpr std::int64_t kMaxUnits = INT64_MAX / 64;
  const double scaled = std::clamp(ns * 100.0, -static_cast<double>(kMaxUnits), static_cast<double>(kMaxUnits));
  // std::clamp lets NaN through, and converting NaN to an integer is undefined, so it becomes time
  // 0.
  const std::int64_t units = std::isnan(scaled) ? 0 : static_cast<std::int64_t>(scaled);
  const std::int64_t ticksPerSecond = 60000000;
  // One tick is 100000/60 units, and adding 50000 rounds to the nearest. The limit of INT64_MAX /
  // 64 leaves room for the factor 60. Example: 125000 ns is 12500000 units, times 60 is 750000000,
  // which gives 7500 ticks, exactly one microframe.
  const std::int64_t total = (units * 60 + 50000) / 100000;
  const std::int64_t seconds = total / ticksPerSecond;
  const std::int64_t rest = total % ticksPerSecond;
  // The first value is the tick within the microframe, 0 to 7499. The second packs the seconds
  // into its low 19 bits and the microframe within the second, 0 to 7999, into the 13 bits above.
  SetUsbRecordStamp(r.data(), static_cast<std::uint16_t>(rest % 7500),
                    static_cast<std::uint32_t>(seconds & 0x7FFFF) | (static_cast<std::uint32_t>(rest / 7500) << 19));
}
}  // namespace

// Builds one record at a time: ten header bytes, the PID or event data from byte 10 on, then any
// EOP pattern, a sync byte and a trailer. SetStart takes the value of the statement that opens the
// row, ApplyKey the keys after it. Bytes() is complete only after Finish.
class CUsbGenRow : public CGenRowBuilder {
 public:
  explicit CUsbGenRow(RowKind kind) : kind_(kind) {}

  bool Begin(CGenFile& document) override;
  bool ApplyKey(int token, const GenValue& value) override;
  bool SetStart(int token, const GenValue& value) override;
  bool ShouldShow() const;
  bool Finish();
  bool IsDirectRecord() const { return kind_ == RowKind::kControl; }
  std::vector<std::uint8_t>& Bytes() { return record_; }

 private:
  bool Emit();
  void AdvanceTime(bool event);
  void AddTrailer();
  void SetCrc5(int split);
  bool IsPacket() const { return kind_ <= RowKind::kOtherPid; }
  // Valid for packet rows only: events and control rows put a code of their own into the low bits
  // of byte 0.
  int Speed() const { return record_[0] & UsbRecord::kSpeedMask; }

  RowKind kind_;
  CUsbGenFile* doc_ = nullptr;
  std::vector<std::uint8_t> record_;
  // Bit times between this row and the next. A negative value means up to the next frame start,
  // except -3, which makes the row take no time at all.
  int idle_ = 4;
  // At high speed a number of pattern bytes, at the other speeds a length that Emit converts; 0
  // leaves the EOP out.
  int eopLength_ = 3;
  std::vector<std::uint8_t> eopPattern_;
  int sync_ = 7;
  // Which side of the exchange the row stands for, 0 for a plain row. SetStart chooses it,
  // ShouldShow filters by it and AddTrailer writes it into the record.
  int expectation_ = 0;
  bool markerAdded_ = false;
  bool rawData_ = false;
  bool given_ = false;      // data: data given; PRE: idle given
  bool eopGiven_ = false;   // PRE
  // CRC16 of a data row, or -1 while neither data= nor crc= has set it.
  int crc16_ = -1;
  int dataCount_ = 0;
  int startValue_ = 0;
};

bool CUsbGenRow::Begin(CGenFile& document) {
  doc_ = static_cast<CUsbGenFile*>(&document);
  record_.clear();
  // This kind has no record of its own: its SetStart drives another builder, so it needs neither
  // bytes nor defaults.
  if (kind_ == RowKind::kEmptyFrames) return true;
  // Ten header bytes and the PID. Tokens add 2 bytes, splits 3; control rows hold a 4-byte word
  // and events an 8-byte double, both starting at byte 10 in place of the PID.
  std::size_t length = 11;
  switch (kind_) {
    case RowKind::kSof: case RowKind::kToken: length = 13; break;
    case RowKind::kControl: case RowKind::kSplit: length = 14; break;
    case RowKind::kBusCondition: case RowKind::kSuspend: case RowKind::kResume: length = 18; break;
    default: break;
  }
  record_.assign(length, 0);
  // The defaults below and all timing depend on the speed, so a row before file_speed is refused,
  // even one that ShouldShow would later drop.
  if (doc_->speed_ < 0) {
    doc_->ReportError("File speed should be defined");
    return false;
  }
  record_[0] = static_cast<std::uint8_t>(doc_->speed_ | (doc_->channel_ ? UsbRecord::kChannelBit : 0));
  if (doc_->speed_ == 0) {
    idle_ = 140;
    sync_ = 31;
    eopPattern_ = {0x7F};
    eopLength_ = 1;
  } else {
    idle_ = 4;
    sync_ = 7;
    eopLength_ = 3;
    eopPattern_.clear();
  }
  expectation_ = 0;
  markerAdded_ = rawData_ = given_ = eopGiven_ = false;
  crc16_ = -1;
  dataCount_ = 0;
  return true;
}

// Stores one key of the row; false means that the key does not fit this row kind or its value is
// refused. Bit fields are written by masking, so address, endpoint, CRC and split keys may come in
// any order.
bool CUsbGenRow::ApplyKey(int token, const GenValue& value) {
  if (kind_ == RowKind::kSuspend || kind_ == RowKind::kResume || kind_ == RowKind::kEmptyFrames) return false;
  const bool control = kind_ == RowKind::kControl || kind_ == RowKind::kBusCondition;
  const int v = value.number;
  if (token == kTokIdle) {
    // Only 0 is refused, since negative values have a meaning in AdvanceTime. Bus conditions may
    // have no idle time.
    if (v == 0 && !control) {
      doc_->ReportError("Illegal \"idle=\" value for normal USB packet.\nMust be > 0.");
      return false;
    }
    idle_ = v;
    if (kind_ == RowKind::kPre) given_ = true;
    if (kind_ == RowKind::kPre && !eopGiven_) eopLength_ = 0;
    return true;
  }
  if (control) return false;
  bool taken = true;
  switch (token) {
    case kTokSpeed:
      // Marks a low-speed packet within a file of another speed. Emit and AdvanceTime take the
      // rate from the record, so this one packet gets low-speed EOP and timing; other values are
      // accepted without effect.
      if (v == 2) record_[0] = static_cast<std::uint8_t>((record_[0] & ~UsbRecord::kSpeedMask) | 2);
      break;
    case kTokRawDataBits: break;
    case kTokEop:
      eopLength_ = v;
      if (kind_ == RowKind::kPre) eopGiven_ = true;
      break;
    case kTokHiEop: {
      std::vector<std::uint8_t> bytes;
      const int n = CGenFile::ParseByteList(value.text, bytes);
      // Here the number of bytes given is also the EOP length, so pattern and length agree.
      if (n < 0 || n > 128) return false;
      eopPattern_ = bytes;
      eopLength_ = n;
      break;
    }
    case kTokSync: sync_ = v; break;
    case kTokMarker:
      if (kind_ == RowKind::kData) return false;
      if (!markerAdded_) {
        // Count() is the index this row gets if it is committed next, because it has not been
        // appended yet. Later markers in the same row are accepted but dropped.
        doc_->AddMarker(doc_->store_.Count(), value.text);
        markerAdded_ = true;
      }
      break;
    // Replaces everything after the PID. The rawData_ flag then keeps SetCrc5 and Finish from
    // adding a CRC, so the bytes stay as written. A data row takes either this or data=, once.
    case kTokRawData: {
      if (kind_ == RowKind::kData && given_) return false;
      std::vector<std::uint8_t> bytes;
      const int n = CGenFile::ParseByteList(value.text, bytes);
      // The whole record may reach 3010 bytes here, which leaves 2999 for the raw bytes after the
      // 11 fixed ones.
      if (n < 0 || 11 + n > 3010) return false;
      record_.resize(11 + static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) record_[11 + i] = ReverseByteBits(bytes[i]);
      rawData_ = true;
      if (kind_ == RowKind::kData) given_ = true;
      break;
    }
    case kTokCrc:
      if (kind_ == RowKind::kSof || kind_ == RowKind::kToken) {
        // CRC5 sits in the low five bits of the last token byte; the upper three belong to the
        // endpoint or frame number and are kept. SetCrc5 fills in a computed value only where
        // these bits are still zero.
        record_[12] = static_cast<std::uint8_t>((record_[12] & 0xE0) | (v & 0x1F));
      } else if (kind_ == RowKind::kSplit) {
        record_[13] = static_cast<std::uint8_t>((record_[13] & 0xE0) | (v & 0x1F));
      } else if (kind_ == RowKind::kData) {
        crc16_ = v & 0xFFFF;
      } else {
        taken = false;
      }
      break;
    case kTokAddr:
      if (kind_ != RowKind::kToken) return false;
      // The address goes out lowest bit first, so it is reversed into bits 7 to 1; bit 0 belongs
      // to the endpoint. Example: addr=1 reverses to 0x40 and is stored as 0x80.
      record_[11] = static_cast<std::uint8_t>((ReverseBits(static_cast<std::uint32_t>(v) & 0x7F, 7) << 1) |
                                              (record_[11] & 1));
      break;
    case kTokEndp: {
      if (kind_ != RowKind::kToken) return false;
      const std::uint32_t e = ReverseBits(static_cast<std::uint32_t>(v) & 0xF, 4);  // first bit in bit 3
      // The endpoint straddles two bytes: its lowest bit in bit 0 of byte 11, the other three on
      // top of byte 12. Example: endp=2 reverses to 4, so byte 11 gets 0 and byte 12 gets 0x80.
      record_[11] = static_cast<std::uint8_t>((record_[11] & 0xFE) | ((e >> 3) & 1));
      record_[12] = static_cast<std::uint8_t>((record_[12] & 0x1F) | ((e & 7) << 5));
      break;
    }
    case kTokRetry: case kTokPingAfterNyet: case kTokPingOnRetry: case kTokRetryNextFrame:
      // These keys are accepted for tokens but leave the record unchanged.
      taken = kind_ == RowKind::kToken;
      break;
    case kTokData: {
      if (kind_ != RowKind::kData || given_) return false;
      // Checked before parsing, on the length of the text; the number of bytes it stands for has
      // its own limit of 1049 below.
      if (value.text.size() >= 6021) {
        char text[128];
        std::snprintf(text, sizeof text, "Too many (%d) characters in data field!  Max allowed is %d.",
                      static_cast<int>(value.text.size()), 6020);
        doc_->ReportError(text);
        return false;
      }
      std::vector<std::uint8_t> bytes;
      const int n = CGenFile::ParseByteList(value.text, bytes);
      if (n < 0) {
        doc_->ReportError("WAY Too Many Data Bytes Defined!  Max allowed is 1049.");
        return false;
      }
      if (n >= 1050) {
        char text[128];
        std::snprintf(text, sizeof text, "Too Many Data Bytes Defined: %d    Max allowed is 1049.", n);
        doc_->ReportError(text);
        return false;
      }
      record_.resize(11 + static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) record_[11 + i] = ReverseByteBits(bytes[i]);
      // The CRC input starts with the PID at byte 10 and ends with two zero bytes in the CRC's
      // place: 1 + n + 2 = n + 3 bytes. A crc= after data= replaces the result; one before it is
      // overwritten here.
      std::vector<std::uint8_t> withCrc(record_.begin() + 10, record_.end());
      withCrc.resize(withCrc.size() + 2, 0);
      crc16_ = UsbDataCrc16(withCrc.data(), n + 3);
      dataCount_ = n;
      given_ = true;
      break;
    }
    case kTokSc: case kTokHubAddr:
      if (kind_ != RowKind::kSplit) return false;
      if (token == kTokSc) record_[11] = static_cast<std::uint8_t>((record_[11] & 0xFE) | (v & 1));
      else record_[11] = static_cast<std::uint8_t>((ReverseBits(static_cast<std::uint32_t>(v) & 0x7F, 7) << 1) |
                                                   (record_[11] & 1));
      break;
    case kTokPort: case kTokS:
      if (kind_ != RowKind::kSplit) return false;
      if (token == kTokS) record_[12] = static_cast<std::uint8_t>((record_[12] & 0xFE) | (v & 1));
      else record_[12] = static_cast<std::uint8_t>((ReverseBits(static_cast<std::uint32_t>(v) & 0x7F, 7) << 1) |
                                                   (record_[12] & 1));
      break;
    case kTokE: case kTokEt:
      if (kind_ != RowKind::kSplit) return false;
      // Byte 13 holds E in bit 7, ET in bits 6 and 5 and the CRC5 below. ET is reversed over two
      // bits: et=1 becomes 2 and is stored as 0x40.
      if (token == kTokE) record_[13] = static_cast<std::uint8_t>((record_[13] & 0x7F) | ((v & 1) << 7));
      else record_[13] = static_cast<std::uint8_t>((record_[13] & 0x9F) |
                                                   (ReverseBits(static_cast<std::uint32_t>(v) & 3, 2) << 5));
      break;
    default:
      taken = false;
  }
  if (taken && kind_ == RowKind::kPre) {
    // Reapplied after each accepted key: a PRE row has no EOP unless eop= gave one, and 4 bit
    // times of idle unless idle= gave another number, whatever the speed's defaults were.
    if (!eopGiven_) eopLength_ = 0;
    if (!given_) idle_ = 4;
  }
  return taken;
}

// Fills in what the opening statement says and chooses expectation_. Needs Begin first, since it
// writes into the sized record, and reads the document's current mode and frame counter.
bool CUsbGenRow::SetStart(int token, const GenValue& value) {
  const int v = value.number;
  startValue_ = v;
  CUsbGenFile& d = *doc_;
  auto& ch = d.channels_[d.channel_];
  const bool device = d.mode_ == 1;
  switch (kind_) {
    case RowKind::kSof: {
      record_[10] = kPidSof;
      // In device mode the frame number stays zero and the document's frame counter does not move.
      if (device) {
        expectation_ = 5;
        return true;
      }
      if (d.speed_ == 0) {
        // The high-speed SOF has a longer EOP than other packets, 40 bits instead of 8, so the
        // default from Begin is replaced.
        CGenFile::ParseByteList("7F FF FF FF FF", eopPattern_);
        eopLength_ = 5;
      }
      int frame = v;
      // -2 asks for automatic numbering. At high speed eight SOFs share one frame number: the
      // counter moves on after the eighth, and 2047 is followed by 0. An explicit number leaves
      // the counter alone.
      if (v == -2) {
        frame = d.nextFrame_;
        if (d.speed_ == 0) {
          if (++d.microframe_ >= 8) {
            d.microframe_ = 0;
            d.nextFrame_ = d.nextFrame_ >= 2047 ? 0 : d.nextFrame_ + 1;
          }
        } else {
          d.nextFrame_ = d.nextFrame_ >= 2047 ? 0 : d.nextFrame_ + 1;
        }
      }
      // The 11 bits go out lowest first: the low eight reversed into byte 11, the high three
      // reversed on top of byte 12. Frame 0x401 gives 0x80 in byte 11 and 0x20 in byte 12.
      const std::uint32_t f = static_cast<std::uint32_t>(frame) & 0x7FF;
      record_[11] = ReverseByteBits(static_cast<std::uint8_t>(f & 0xFF));
      record_[12] = static_cast<std::uint8_t>((record_[12] & 0x1F) | (ReverseBits(f >> 8, 3) << 5));
      return true;
    }
    case RowKind::kToken:
      record_[10] = static_cast<std::uint8_t>(v);
      // Code 4 goes with IN, PING and data, code 5 with the other tokens and handshakes.
      // ShouldShow relies on the same split for data and handshake rows.
      if (token == kTokHostExpPid) expectation_ = (v == kPidIn || v == kPidPing) ? 4 : 5;
      return true;
    case RowKind::kData: case RowKind::kHandshake:
      record_[10] = static_cast<std::uint8_t>(v);
      if (token == kTokExpectedPid) expectation_ = 1;
      else if (token == kTokDevicePid) expectation_ = device ? 3 : 2;
      else if (token == kTokHostExpPid) expectation_ = kind_ == RowKind::kData ? 4 : 5;
      return true;
    case RowKind::kPre: record_[10] = kPidPre; eopLength_ = 0; return true;
    case RowKind::kSplit: record_[10] = kPidSplit; return true;
    case RowKind::kOtherPid: record_[10] = static_cast<std::uint8_t>(v); return true;
    case RowKind::kControl: {
      int type = 0, argument = 0;
      switch (token) {
        case kTokWrap: case kTokLoop:
          // 62 is the one number accepted beyond the segments 1 to 8.
          if ((v < 1 || v > 8) && v != 62) {
            d.ReportError("Illegal wrap/loop endpoint segment number (must be 1-8)");
            return false;
          }
          type = 1;
          argument = v;
          break;
        case kTokBreak: type = 2; break;
        case kTokStop: type = 3; break;
        case kTokChirp: type = 4; break;
        case kTokGenBlock: type = 5; break;
        case kTokSkip: type = 6; break;
        case kTokSkipEnd: type = 7; break;
        case kTokMode: type = v == 1 ? 9 : 8; break;
        case kTokTermination: type = 10; break;
        case kTokWaitVbus: type = 11; argument = v; break;
        case kTokWaitResume: type = 12; break;
        default: d.ReportError("Illegal Key"); return false;
      }
      // Type in the low half, argument in the high half: wrap=3 gives 0x00030001. It is copied
      // into bytes 10 to 13 in the machine's byte order.
      const std::uint32_t word = static_cast<std::uint32_t>(type & 0xFF) | (static_cast<std::uint32_t>(argument) << 16);
      std::memcpy(&record_[10], &word, 4);
      return true;
    }
    case RowKind::kBusCondition: {
      // Replaces the speed bits by the event code 7, which is why AdvanceTime takes the speed of
      // events from the document.
      record_[0] = static_cast<std::uint8_t>((record_[0] & UsbRecord::kChannelBit) | UsbRecord::kEventBit | 7);
      double duration = 0;
      // Durations are in nanoseconds. A keep-alive (-3) lasts two low-speed bit times; reset=
      // counts microseconds, except that 1334 is taken as nanoseconds, like an se0 value. So
      // reset=10 lasts 10000 ns.
      if (v == -3) duration = 1333.33;
      else if (token == kTokReset && v != 1334) duration = v * 1000.0;
      else duration = v;
      std::memcpy(&record_[10], &duration, 8);
      if (device) expectation_ = 6;
      return true;
    }
    case RowKind::kSuspend: case RowKind::kResume: {
      record_[0] = static_cast<std::uint8_t>((record_[0] & UsbRecord::kChannelBit) | UsbRecord::kEventBit |
                                             (kind_ == RowKind::kSuspend ? 4 : 5));
      double duration = v * 1000.0;
      // The value counts microseconds from the end of the previous row. Finish starts the event
      // 3000 us after that end, so those are taken off: suspend=5000 starts at 3 ms and records 2
      // ms. A channel's first row keeps the full value.
      if (kind_ == RowKind::kSuspend && ch.rowCounter != 1) duration = (v - 3000) * 1000.0;
      std::memcpy(&record_[10], &duration, 8);
      if (device) expectation_ = 6;
      return true;
    }
    case RowKind::kEmptyFrames: {
      const bool low = d.speed_ == 2;
      for (int i = 0; i < v; ++i) {
        // A long run of empty frames keeps the load cancellable.
        if (d.IsCancelled()) return false;
        // Borrows the builder of a real frame row: keep-alives on low speed, numbered SOFs
        // otherwise. Each is begun, given an idle up to the next frame and committed here, all
        // under the source line of the one statement.
        CUsbGenRow* row = static_cast<CUsbGenRow*>(
            d.builders_[static_cast<int>(low ? RowKind::kBusCondition : RowKind::kSof)].get());
        GenValue start;
        start.number = low ? -3 : -2;
        GenValue idle;
        idle.number = -1;
        row->sourceLine = sourceLine;
        if (!row->Begin(d) || !row->SetStart(kTokFrame, start) || !row->ApplyKey(kTokIdle, idle)) return false;
        if (!d.CommitRow(*row)) return false;
      }
      return true;
    }
  }
  return false;
}

// Appends the code in two bytes and the number 6 in four, lowest byte first. Must follow Emit on
// packets, so that the trailer ends the record behind the EOP and sync bytes. Plain rows get
// neither bytes nor flag.
void CUsbGenRow::AddTrailer() {
  if (expectation_ == 0) return;
  record_[0] |= UsbRecord::kTrailerBit;
  const std::uint16_t code = static_cast<std::uint16_t>(expectation_);
  const std::uint32_t six = 6;
  record_.push_back(static_cast<std::uint8_t>(code));
  record_.push_back(static_cast<std::uint8_t>(code >> 8));
  for (int i = 0; i < 4; ++i) record_.push_back(static_cast<std::uint8_t>(six >> (8 * i)));
}

void CUsbGenRow::SetCrc5(int split) {
  const int at = split ? 13 : 12;
  // Raw bytes are left alone, and so is a CRC that the script gave.
  if (rawData_ || (record_[at] & 0x1F) != 0) return;
  record_[at] = static_cast<std::uint8_t>((record_[at] & 0xE0) | (UsbTokenCrc5(&record_[10], split) & 0x1F));
}

bool CUsbGenRow::Emit() {
  const int speed = Speed();
  if (speed == 0 && eopLength_ != 0) {
    record_[1] |= UsbRecord::kEopValidBit;
    SetUsbRecordEopField(record_.data(), eopLength_);
    // Only as many bytes as the pattern has are appended, even when eop= names a greater length;
    // the EOP field still records the length given.
    record_.insert(record_.end(), eopPattern_.begin(), eopPattern_.begin() + std::min<std::size_t>(eopPattern_.size(), eopLength_));
  } else if (speed != 0 && eopLength_ != 0) {
    record_[1] |= UsbRecord::kEopValidBit;
    // The field holds 5 * length - 5 at full and low speed, so the default length 3 gives 10.
    SetUsbRecordEopField(record_.data(), 5 * eopLength_ - 5);
  }
  record_[1] |= UsbRecord::kSyncBit;
  record_.push_back(static_cast<std::uint8_t>(sync_));
  auto& ch = doc_->channels_[doc_->channel_];
  if (expectation_ == 1) {
    // An expected PID that differs from the last device_pid takes no time on the bus. Both are
    // then forgotten, so that the next pair is compared afresh.
    if (ch.lastDevicePid != ch.lastExpectedPid) idle_ = -3;
    ch.lastDevicePid = ch.lastExpectedPid = -1;
  }
  return true;
}

// Stamps the row with the channel's time, then moves that time past the row and its idle. Needs
// the record complete apart from the stamp, since the duration is worked out from its bytes.
void CUsbGenRow::AdvanceTime(bool event) {
  CUsbGenFile& d = *doc_;
  auto& ch = d.channels_[d.channel_];
  const double t = ch.now;
  double duration = 0;
  if (idle_ != -3) {
    CUsbPacketEntity entity(&d.store_);
    entity.SetRecord(record_.data(), static_cast<std::uint32_t>(record_.size()), kNoItem, true);
    duration = entity.GetDuration();
  }
  const int speed = event ? d.speed_ : Speed();
  double stamp = t;
  // The stamp lies eight bit times after the start at full and low speed, the length of their SYNC
  // pattern. The channel clock itself is not shifted.
  if (!event && speed == 1) stamp += 666.67;
  if (!event && speed == 2) stamp += 5333.33;
  PutTimeStamp(record_, stamp);
  const double end = t + duration;
  const double bit = speed == 0 ? 2.0833 : speed == 1 ? 83.33 : 666.67;
  double next = end;
  const int idle = idle_ == -3 ? 0 : idle_;
  if (idle >= 0) {
    // Example: at full speed idle=4 puts the next row 4 * 83.33 = 333.32 ns after the end of this
    // one.
    next = end + idle * bit;
  } else {
    const double frame = speed == 0 ? 125000.0 : 1000000.0;
    // The next frame start, counted from the last one kept for the channel. At full speed with
    // frameStart 0, a row ending at 2300000 ns steps from 1000000 over 2000000 to 3000000 ns.
    const double f = ch.frameStart + frame;
    if (f >= end) {
      next = f;
    } else if (event) {
      next = end + frame;
    } else {
      // The first frame boundary after the end, stepped to frame by frame
      // up to a million frames away; farther (huge idle values) it is
      // computed. Where a frame no longer changes a time that large, the
      // time stays at the end.
      const double frames = std::floor((end - f) / frame);
      next = frames > 1e6 ? f + (frames - 1) * frame : f;
      while (next <= end) {
        const double stepped = next + frame;
        if (!(stepped > next)) {
          next = end;
          break;
        }
        next = stepped;
      }
    }
    ch.frameStart = next;
  }
  // Kept for a following suspend, which counts its 3 ms from the end of this row and so has to
  // take the idle time back.
  ch.gap = next - end;
  ch.now = next;
}

// Completes the record in a fixed order: CRC, EOP and sync, trailer, time. A CRC added later would
// land behind the EOP bytes, and a duration taken earlier would miss part of the packet.
bool CUsbGenRow::Finish() {
  auto& ch = doc_->channels_[doc_->channel_];
  switch (kind_) {
    case RowKind::kSof: case RowKind::kToken:
      SetCrc5(0);
      Emit();
      AddTrailer();
      AdvanceTime(false);
      return true;
    case RowKind::kSplit:
      SetCrc5(1);
      Emit();
      AddTrailer();
      AdvanceTime(false);
      return true;
    case RowKind::kData:
      if (!rawData_) {
        // A data row with neither data nor CRC becomes an empty packet, whose CRC16 is indeed 0.
        // The two bytes are stored high byte first.
        const int crc = crc16_ >= 0 ? crc16_ : 0;
        record_.push_back(static_cast<std::uint8_t>(crc >> 8));
        record_.push_back(static_cast<std::uint8_t>(crc & 0xFF));
      }
      Emit();
      AddTrailer();
      AdvanceTime(false);
      return true;
    case RowKind::kHandshake:
      Emit();
      AddTrailer();
      AdvanceTime(false);
      return true;
    case RowKind::kPre: case RowKind::kOtherPid:
      Emit();
      AdvanceTime(false);
      return true;
    case RowKind::kControl:
      // Control rows are instructions, not bus traffic: they carry the current time but do not
      // move it.
      record_[0] = static_cast<std::uint8_t>((record_[0] & ~0x0F) | 3);
      PutTimeStamp(record_, ch.now);
      return true;
    case RowKind::kBusCondition:
      AddTrailer();
      AdvanceTime(true);
      // Frames are counted anew from the end of a bus condition. Not on low speed, where the row
      // may be a keep-alive, itself part of the regular frame spacing.
      if (doc_->speed_ != 2) ch.frameStart = ch.now;
      return true;
    case RowKind::kSuspend:
      // Goes back to the end of the previous row, then 3 ms on, the idle time before the bus
      // counts as suspended.
      ch.now = ch.now - ch.gap + 3000000.0;
      idle_ = 0;
      AddTrailer();
      AdvanceTime(true);
      ch.frameStart = ch.now;
      return true;
    case RowKind::kResume:
      idle_ = 0;
      AddTrailer();
      AdvanceTime(true);
      ch.frameStart = ch.now;
      return true;
    case RowKind::kEmptyFrames:
      return true;
  }
  return false;
}

// Decides which variant of a packet becomes a row, so that one script serves host and device use.
// With frameAware_, device mode keeps device_pid and host-expected rows and host mode keeps
// expected_pid; without it, device_pid rows of host mode remain. Plain rows are kept in every
// case.
bool CUsbGenRow::ShouldShow() const {
  const bool fa = doc_->frameAware_;
  const bool device = doc_->mode_ == 1;
  switch (kind_) {
    case RowKind::kPre: case RowKind::kSplit: return expectation_ == 0;
    case RowKind::kToken: return expectation_ == 0 || ((expectation_ == 4 || expectation_ == 5) && fa && device);
    case RowKind::kData: case RowKind::kHandshake: {
      if (expectation_ == 0) return true;
      const int hostExp = kind_ == RowKind::kData ? 4 : 5;
      if (fa && device) return expectation_ == 3 || expectation_ == hostExp;
      if (fa) return expectation_ == 1;
      return expectation_ == 2;
    }
    // Its frames were committed one by one in SetStart, so the statement adds no row itself.
    case RowKind::kEmptyFrames: return false;
    default: return true;
  }
}

// ---------------------------------------------------------------- document

CUsbGenFile::CUsbGenFile() {
  for (int i = 0; i < kRowKindCount; ++i) builders_.push_back(std::make_unique<CUsbGenRow>(static_cast<RowKind>(i)));
  ResetLoadState();
}

CUsbGenFile::~CUsbGenFile() = default;

// Returns the load state to that of an empty script. -1 stands for undeclared where 0 is a valid
// value, and 15 for a segment not given; Begin and EndEndpointConfig test for these.
void CUsbGenFile::ResetLoadState() {
  store_.Clear();
  markers_.clear();
  associations_.clear();
  fileType_ = fileVersion_ = -1;
  fileMode_ = mode_ = 0;
  speed_ = -1;
  // Back to the setting, since CheckFrameAwareForDevice may have switched it on for the previous
  // script.
  frameAware_ = frameAwareSetting_;
  rowCreated_ = skipping_ = false;
  channel_ = 0;
  nextFrame_ = microframe_ = 0;
  channels_[0] = channels_[1] = ChannelState{};
  inBlock_ = false;
  deviceAddress_ = -1;
  cfgAddress_ = cfgEndpoint_ = -1;
  cfgDirection_ = 1;
  cfgLoops_ = cfgFlags_ = 0;
  cfgSegment_ = 15;
  sdProd_ = sdVend_ = sdInterface_ = sdHostId_ = sdClass_ = sdSubclass_ = sdProtocol_ = 0;
  sdReqType_ = -1;
  // One entry for each of 128 addresses, 16 endpoints and 2 directions; EndEndpointConfig computes
  // the index.
  endpointTable_.assign(128 * 16 * 2, 0);
  for (GenSegmentRecord& s : segments_) s = GenSegmentRecord{};
  for (bool& warned : wrapWarned_) warned = false;
}

std::optional<int> CUsbGenFile::LookupKeyword(const std::string& key) { return LookupKeywordId(key); }

std::optional<int> CUsbGenFile::LookupValue(int token, const std::string& text) { return LookupValueFast(token, text); }

std::int32_t CUsbGenFile::ParseSpecialValue(const GenValue& value) {
  // An idle time too long to hold reads as none (an invalid value).
  return GenIdleBits(value.text).value_or(0);
}

bool CUsbGenFile::ProcessStatement(CGenRowBuilder*& pending, std::string key, GenValue value) {
  // Between skip and skip_end, statements are dropped before any lookup, so unknown keys or bad
  // values there raise no error. The closing key is matched in any letter case.
  if (skipping_) {
    std::string lower = key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "skip_end") return true;
  }
  return CGenFile::ProcessStatement(pending, std::move(key), std::move(value));
}

void CUsbGenFile::AddMarker(std::uint32_t item, const std::string& text) { markers_.emplace_back(item, text); }

bool CUsbGenFile::CheckFrameAwareForDevice(int value) {
  // Shows the message once per load at most, because the switch stays on until ResetLoadState. The
  // result is true in either case.
  if (!frameAware_ && value == 1) {
    platform::MessageBox(
        "File is defined as Device Emulation,\nwhich only works in Cadenzor Mode.\nAutomatically changing to Cadenzor "
        "Mode.");
    frameAware_ = true;
  }
  return true;
}

// Clearing bit 0 marks the endpoint as not open, so that EndEndpointConfig discards its values
// instead of storing a half-valid entry.
bool CUsbGenFile::FailConfig(const std::string& message) {
  ReportError(message);
  cfgFlags_ &= ~1;
  return false;
}

// Handles statements that belong to the file rather than to a row; true means done. Once
// rowCreated_ is set, configuration statements are no longer accepted here.
bool CUsbGenFile::ApplyGlobalStatement(int token, const GenValue& value) {
  const int v = value.number;
  if (rowCreated_) {
    switch (token) {
      case kTokIdle: case kTokSpeed: case kTokBitStuff: case kTokSetSeg: return true;
      case kTokMarker:
        // Belongs to the last stored row, or to item 0 while nothing is stored.
        AddMarker(store_.Count() > 0 ? store_.Count() - 1 : 0, value.text);
        return true;
      case kTokMode:
        CheckFrameAwareForDevice(v);
        // Set before any later row is started, as SetStart and ShouldShow read it. The false
        // result leaves the statement open for CreateRowBuilder, which has a control row for
        // mode=.
        mode_ = v;
        return false;
      default: return false;
    }
  }
  switch (token) {
    case kTokFileSpeed:
      // Only high, full and low speed make rows: another number (a special
      // value such as "bytes_in_5") is no speed; the statement is refused.
      if (v < 0 || v > 2) return false;
      speed_ = v;
      return true;
    case kTokFileType: fileType_ = v; return true;
    case kTokFileVersion: fileVersion_ = v; return true;
    case kTokFileMode:
      CheckFrameAwareForDevice(v);
      fileMode_ = mode_ = v;
      return true;
    case kTokBeginConfig:
      inBlock_ = true;
      cfgFlags_ &= ~1;
      return true;
    case kTokEndConfig:
      if (inBlock_ && !EndEndpointConfig()) return false;
      inBlock_ = false;
      return true;
    case kTokConfigEndpoint:
      if (!inBlock_) {
        // Reported here; the statement then fails as unprocessable.
        FailConfig("Configuration of endpoints can occur only between begin_config and end_config statements");
        return false;
      }
      // Closes the previous endpoint of the block first, which also resets the values collected.
      // For the first endpoint bit 0 is clear, so nothing is stored.
      if (!EndEndpointConfig()) return false;
      // Bit 0 marks an open endpoint, bits 1 and 2 hold the number given; the retry and ping
      // options below use bits 3 to 6.
      cfgFlags_ = 1 | ((v & 3) << 1);
      return true;
    case kTokAddr: cfgAddress_ = v; return true;
    case kTokEndp: cfgEndpoint_ = v; return true;
    case kTokDirection: cfgDirection_ = v; return true;
    case kTokRetry: case kTokPingAfterNyet: case kTokPingOnRetry: case kTokRetryNextFrame: {
      const int bit = token == kTokRetry ? 3 : token == kTokPingAfterNyet ? 5 : token == kTokPingOnRetry ? 4 : 6;
      cfgFlags_ = (cfgFlags_ & ~(1 << bit)) | ((v & 1) << bit);
      return true;
    }
    case kTokEndpMemSeg:
      if (cfgAddress_ < 0)
        return FailConfig("endp_mem_seg= can only be declared after addr= is declared in a config_endpoint statement.");
      // Segment 1 and endpoint 0 go together both ways. An endpoint not yet declared is -1 and
      // counts as not 0, so endp=0 has to come before endp_mem_seg=1.
      if ((cfgEndpoint_ == 0 && v != 1) || (v == 1 && cfgEndpoint_ != 0))
        return FailConfig("Endpoint 0 must always correspond to endp_mem_seg=1.");
      if (v < 1 || v > 8) return FailConfig("endp_mem_seg= values must be from 1 through 8.");
      cfgSegment_ = v;
      return true;
    case kTokLoopCount: case kTokWrapCount:
      // An undeclared address is -1 and is refused here too, so addr= must come first.
      if (cfgAddress_ <= 0) return FailConfig("loop_count/wrap_count not applicable to Address 0.");
      cfgLoops_ = v;
      return true;
    case kTokSdProd: sdProd_ = v; return true;
    case kTokSdVend: sdVend_ = v; return true;
    case kTokSdBmReqType: sdReqType_ = v; return true;
    case kTokSdInterface: sdInterface_ = v; return true;
    case kTokSdHostId: sdHostId_ = v; return true;
    case kTokSdClassCode: sdClass_ = v; return true;
    case kTokSdSubclass: sdSubclass_ = v; return true;
    case kTokSdProtocol: sdProtocol_ = v; return true;
    case kTokIdle: case kTokSpeed: case kTokBitStuff: case kTokMarker: case kTokVornTrace: case kTokInterpacket:
    case kTokTurnaround: case kTokDeviceCadenzor: case kTokSetSeg:
      return true;
    default: return false;
  }
}

// Checks and stores the endpoint being collected, if one is open, and resets the collected values
// in every case, also on failure, so that the next endpoint inherits nothing.
bool CUsbGenFile::EndEndpointConfig() {
  bool ok = true;
  if (cfgFlags_ & 1) {
    if (cfgAddress_ < 0 || cfgAddress_ > 127 || cfgEndpoint_ < 0 || cfgEndpoint_ > 15 ||
        (cfgDirection_ != 2 && cfgDirection_ != 3)) {
      ReportError("Address, Endpoint, or Direction invalid");
      ok = false;
    } else {
      // An association needs a request type and either a class or a vendor code. The two-byte
      // vendor and product codes are stored low byte first.
      if (sdReqType_ >= 0 && (sdClass_ > 0 || sdVend_ > 0)) {
        GenAssociation a;
        a.bytes[0] = static_cast<std::uint8_t>(sdHostId_);
        a.bytes[1] = static_cast<std::uint8_t>(cfgAddress_);
        a.bytes[2] = static_cast<std::uint8_t>(sdReqType_);
        a.bytes[3] = static_cast<std::uint8_t>(sdInterface_);
        a.bytes[4] = static_cast<std::uint8_t>(cfgEndpoint_ | (sdReqType_ == 255 && cfgDirection_ == 3 ? 0x80 : 0));
        a.bytes[5] = static_cast<std::uint8_t>(sdClass_);
        a.bytes[6] = static_cast<std::uint8_t>(sdVend_);
        a.bytes[7] = static_cast<std::uint8_t>(sdVend_ >> 8);
        a.bytes[8] = static_cast<std::uint8_t>(sdProd_);
        a.bytes[9] = static_cast<std::uint8_t>(sdProd_ >> 8);
        a.bytes[10] = static_cast<std::uint8_t>(sdSubclass_);
        a.bytes[11] = static_cast<std::uint8_t>(sdProtocol_);
        associations_.push_back(a);
      }
      // Example: address 5, endpoint 2, direction 3 is entry (5 * 16 + 2) * 2 + 1 = 165. The range
      // check above keeps the index within 0 to 4095. The entry holds the flags low and the
      // segment high.
      endpointTable_[(cfgAddress_ * 16 + cfgEndpoint_) * 2 + (cfgDirection_ == 3 ? 1 : 0)] =
          static_cast<std::uint16_t>((cfgFlags_ & 0xFF) | ((cfgSegment_ & 0xFF) << 8));
      if (fileMode_ != 0) {
        if (cfgSegment_ == 15) {
          ReportError("endp_mem_seg= parameter REQUIRED for each config_endpoint= statement when in Device Emulation mode");
          ok = false;
        } else {
          // The first address other than 0 becomes the device's address. Address 0 may be
          // configured beside it; a second different one is an error.
          if (deviceAddress_ < 0 && cfgAddress_ > 0) deviceAddress_ = cfgAddress_;
          if (cfgAddress_ != 0 && cfgAddress_ != deviceAddress_) {
            char text[128];
            std::snprintf(text, sizeof text, "More than 1 address ( %d and %d ) defined for Device Emulation",
                          deviceAddress_, cfgAddress_);
            ReportError(text);
            ok = false;
          } else {
            GenSegmentRecord& s = segments_[cfgSegment_ & 0xF];
            s.configured = 1;
            s.endpoint = cfgEndpoint_;
            // A segment used in both directions, 2 and 3, is marked 4; the same direction again
            // changes nothing.
            if (s.direction == 1) s.direction = cfgDirection_;
            else if ((s.direction == 2 && cfgDirection_ == 3) || (s.direction == 3 && cfgDirection_ == 2)) s.direction = 4;
            s.loops = cfgLoops_;
          }
        }
      }
    }
  }
  sdProd_ = sdVend_ = sdInterface_ = sdHostId_ = sdClass_ = sdSubclass_ = sdProtocol_ = 0;
  sdReqType_ = -1;
  cfgAddress_ = cfgEndpoint_ = -1;
  cfgDirection_ = 1;
  cfgLoops_ = cfgFlags_ = 0;
  cfgSegment_ = 15;
  return ok;
}

// Picks the shared builder for a statement that opens a row; null when the statement opens none or
// its value is refused. The document keeps ownership, and the builder's contents last only until
// its next Begin.
CGenRowBuilder* CUsbGenFile::CreateRowBuilder(int token, const GenValue& value) {
  const int v = value.number;
  RowKind kind;
  auto& ch = channels_[channel_];
  switch (token) {
    case kTokFrame:
      // Counted before the checks and before SetStart, which recognises a channel's first row by
      // the value 1.
      ++ch.rowCounter;
      if (speed_ == 2 && v != -3) {
        ReportError("On low speed files, only frame=keep_alive is allowed");
        return nullptr;
      }
      if (speed_ != 2 && v == -3) {
        ReportError("On high or full speed files, frame=keep_alive is NOT allowed");
        return nullptr;
      }
      kind = v == -3 ? RowKind::kBusCondition : RowKind::kSof;
      break;
    case kTokReset: case kTokSe0: ++ch.rowCounter; kind = RowKind::kBusCondition; break;
    case kTokSuspend:
      ++ch.rowCounter;
      // Also keeps the duration that SetStart computes, the value less 3000, from going negative.
      if (v < 3000) {
        ReportError("Minimum value for Suspend is 3000.");
        return nullptr;
      }
      kind = RowKind::kSuspend;
      break;
    case kTokResume: ++ch.rowCounter; kind = RowKind::kResume; break;
    case kTokPid: case kTokExpectedPid: case kTokDevicePid: case kTokHostExpPid:
      ++ch.rowCounter;
      // Remembers the latest device_pid and expected_pid of the channel for the comparison in
      // Emit; a plain pid= ends such a pair.
      if (token == kTokPid) ch.lastDevicePid = ch.lastExpectedPid = -1;
      if (token == kTokDevicePid) ch.lastDevicePid = v;
      if (token == kTokExpectedPid) ch.lastExpectedPid = v;
      switch (v) {
        case kPidSplit: kind = RowKind::kSplit; break;
        case kPidPing: case kPidOut: case kPidIn: case kPidSetup: kind = RowKind::kToken; break;
        case kPidPre: kind = RowKind::kPre; break;
        case kPidAck: case kPidNak: case kPidNyet: case kPidStall: kind = RowKind::kHandshake; break;
        case kPidData0: case kPidData1: case kPidData2: case kPidMdata: kind = RowKind::kData; break;
        default: kind = RowKind::kOtherPid;
      }
      break;
    case kTokEmptyFrames: ++ch.rowCounter; kind = RowKind::kEmptyFrames; break;
    case kTokWrap: case kTokBreak: case kTokStop: case kTokGenBlock: case kTokChirp: case kTokSkip: case kTokSkipEnd:
    case kTokMode: case kTokWaitVbus: case kTokTermination: case kTokWaitResume: case kTokLoop:
      ++ch.rowCounter;
      // Takes effect with the next statement: ProcessStatement then drops everything up to
      // skip_end.
      if (token == kTokSkip) skipping_ = true;
      if (token == kTokSkipEnd) skipping_ = false;
      kind = RowKind::kControl;
      break;
    default: return nullptr;
  }
  // From here on ApplyGlobalStatement treats the header of the script as closed.
  rowCreated_ = true;
  return builders_[static_cast<int>(kind)].get();
}

bool CUsbGenFile::CommitRow(CGenRowBuilder& builder) {
  CUsbGenRow& row = static_cast<CUsbGenRow&>(builder);
  // A row that is not shown counts as success. It is dropped before Finish, so it takes no bus
  // time.
  if (!row.ShouldShow()) return true;
  if (!row.Finish()) return false;
  store_.Append(row.Bytes());
  // Kept in step with the store: each appended record gets one line number, so both share the same
  // index.
  rowLines_.push_back(row.sourceLine);
  return true;
}

}  // namespace gen
