/*
 * Turns the recording unit's stream of 8-byte words into trace records, one per successful Parse
 * call. A start word opens a record in buffer_, data words add payload and side data, and the next
 * start word, a termination word or the word limit closes it through FinishRecord. The open record
 * and its flags live in members, so a record may span several input blocks; FinishLast hands out
 * the one left at the end. Configure must come before Parse, because it sets how words are
 * decoded. A record has a 10-byte header, with its time stamp in bytes 4 to 9, then the payload.
 */
#include "documents/UsbRecordingParser.h"

#include <algorithm>
#include <cstring>

#include "documents/CUsbFileMixin_data.h"
#include "documents/CUsbTraceFile.h"
#include "trace/CBusTimeStamp.h"
#include "trace/UsbPacketRecord.h"

namespace {

// Eight bit times at 480, 12 and 1.5 Mbit/s.
constexpr double kHighSpeedByteNs = 16.666666666666668;
constexpr double kFullSpeedByteNs = 666.6666666666666;
constexpr double kLowSpeedByteNs = 5333.333333333333;
// Marks the last data word of a packet; in a start word the same bit goes to startFlag_.
constexpr std::uint32_t kLastWordBit = 1u << 29;

// Mirrors the bit order of a byte through a table built on the first call: 0x69 becomes 0x96.
std::uint8_t Reverse8(std::uint32_t b) {
  static const auto table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (i & (1 << bit)) r |= 0x80 >> bit;
      t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
    }
    return t;
  }();
  return table[b & 0xFF];
}

// Shortest payload of a high-speed packet by its PID code.
int MinimumLength(int pid) {
  const int code = pid & 0xF;
  if (code <= 7 || code == 13) return 3;
  if (code == 14) return 4;
  return 1;
}

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
std::uint32_t Be32(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

}  // namespace

// Sets only the decoding settings; a record in progress is not touched. Branch modes 1, 2 and 3
// choose one branch flag each, and another mode leaves all three false. A divider below 2 becomes
// 1, so it can be multiplied in without a test.
void UsbRecordingParser::Configure(int hardwareFamily, int branchMode, int channel, int divider, int externalInputs,
                                   bool saveExternal) {
  family_ = hardwareFamily;
  swap_ = hardwareFamily == 2;
  highSpeedBranch_ = branchMode == 2;
  classicBranch_ = branchMode == 1;
  otherBranch_ = branchMode == 3;
  highSpeedProduct_ = hardwareFamily >= 2 && hardwareFamily <= 4;
  channel_ = channel;
  divider_ = divider < 2 ? 1 : divider;
  externalInputs_ = externalInputs;
  saveExternal_ = saveExternal;
}

// Family 2 delivers big-endian halves: bytes 12 34 56 78 give 0x12345678 there and 0x78563412
// elsewhere. The two halves keep their order.
void UsbRecordingParser::Normalise(const std::uint8_t* word, std::uint32_t& w0, std::uint32_t& w1) const {
  w0 = swap_ ? Be32(word) : Le32(word);
  w1 = swap_ ? Be32(word + 4) : Le32(word + 4);
}

// Stores a six-bit count split over two header bytes, clamped to 0 to 63. For 37 the low four bits
// (5) go to byte 1 and the upper two (2) to bits 2-3 of byte 2, as 0x08.
void UsbRecordingParser::SetEopCount(int v) {
  if (v < 0) v = 0;
  if (v > 63) v = 63;
  buffer_[1] = static_cast<std::uint8_t>((buffer_[1] & 0xF0) | (v & 0xF));
  buffer_[2] = static_cast<std::uint8_t>((buffer_[2] & ~0x0C) | ((v >> 4) & 3) << 2);
}

// A value that would not fit in the buffer is dropped. The write position is not moved; callers
// advance it when the value is final.
void UsbRecordingParser::WriteDouble(std::size_t at, double v) {
  if (at + 8 <= buffer_.size()) std::memcpy(buffer_.data() + at, &v, 8);
}

double UsbRecordingParser::ReadDouble(std::size_t at) const {
  double v = 0;
  if (at + 8 <= buffer_.size()) std::memcpy(&v, buffer_.data() + at, 8);
  return v;
}

// The result is in hundredths of a nanosecond; callers divide by 100 for nanoseconds.
std::int64_t UsbRecordingParser::StampTime(const std::uint8_t* stamp) {
  CBusTimeStamp t;
  t.SetPosition(BusPosition::FromBytes(stamp, 6));
  t.UpdateTimeFromPosition();
  return t.Time();
}

void UsbRecordingParser::MoveStampEarlier(double ns) {
  CBusTimeStamp t;
  t.SetPosition(BusPosition::FromBytes(buffer_.data() + 4, 6));
  t.UpdateTimeFromPosition();
  t.SetTime(t.Time() - static_cast<std::int64_t>(ns * 100));
  t.UpdatePositionFromTime();
  std::uint8_t stored[BusPosition::kStoredSize];
  t.Position().ToBytes(stored);
  // Exactly the six stamp bytes are replaced, since the payload starts right behind them at byte
  // 10.
  std::memcpy(buffer_.data() + 4, stored, 6);
}

// Nanoseconds the record covers by itself. Event 44 has a plain value at byte 10 and event 4 has
// no duration yet, so both give 0. Full and low-speed packets count as one byte time, and others
// as 0.
double UsbRecordingParser::OwnLength() const {
  if (IsEvent()) {
    const int e = EventCode();
    return e == 4 || e == 44 ? 0.0 : ReadDouble(10);
  }
  if ((buffer_[0] & 7) == 1) return kFullSpeedByteNs * divider_;
  if ((buffer_[0] & 7) == 2) return kLowSpeedByteNs * divider_;
  return 0;
}

void UsbRecordingParser::StartWordSteps(std::uint32_t w0, std::uint32_t w1) {
  Count(2);
  lastByteIncomplete_ = false;
  UsbItemData::SetRecordHeader(buffer_.data(), w0, w1);
  // Kept before MoveStampEarlier can change the stamp in the record.
  std::memcpy(lastStamp_, buffer_.data() + 4, 6);
  eopFollowUp_ = 0;
  buffer_[0] = static_cast<std::uint8_t>((buffer_[0] & ~0x50) | ((w1 >> 12) & 1) << 4 | ((w1 >> 14) & 1) << 6);
  if (buffer_[0] & 0x40) Count(19);
  if (!IsEvent()) {
    // The raw byte, before its bits are reversed; -1 tells later steps that there is no high-speed
    // packet.
    lastHighSpeedPid_ = IsHighSpeedPacket() ? static_cast<int>(w1 & 0xFF) : -1;
    return;
  }
  lastHighSpeedPid_ = -1;
  const int e = EventCode();
  const std::uint32_t b = w1 & 0xFF;
  // The length of event 4 is not known yet, so nothing is written and ConditionEnd adds it when
  // the next word arrives.
  if (e == 4) {
    pendingCondition_ = 4;
    return;
  }
  if (e == 44) {
    WriteDouble(writePos_, static_cast<double>(b));
    writePos_ += 8;
    return;
  }
  double value;
  // 255 is the counter's top value, so the real duration is open. 255 byte times are 4250 ns,
  // hence the provisional value: event 0 with divider 1 gets 14250. writePos_ stays put so that
  // ConditionEnd can overwrite it.
  if (b == 255) {
    double base = 0;
    if (e == 0 || e == 1) {
      base = 10000;
      Count(17);
    } else if ((e == 2 || e == 3) && family_ == 4) {
      base = 1000;
    }
    value = (base + 4250) * divider_;
    WriteDouble(writePos_, value);
    pendingCondition_ = e;
  } else {
    double duration;
    if (e == 0 || e == 1) {
      // A count of 12 gives 12 x 16.67 + 10000 = 10200 ns; a count of 0 is taken as one byte time.
      duration = (b == 0 ? kHighSpeedByteNs : b * kHighSpeedByteNs) + 10000;
      Count(b == 0 ? 18 : 16);
    } else if ((e == 2 || e == 3) && family_ == 4) {
      duration = b * kHighSpeedByteNs + 1000;
    } else if (b == 0) {
      // A zero count means 2.1 ms for the first item of the recording and 4250 ns for later ones.
      duration = itemCount_ == 0 ? 2100000 : 4250;
    } else {
      duration = b * kHighSpeedByteNs;
    }
    value = duration * divider_;
    WriteDouble(writePos_, value);
    writePos_ += 8;
    pendingCondition_ = -1;
  }
  // The unit stamps the end of a condition; the record holds its start.
  MoveStampEarlier(value);
}

// Takes the flags and side data of a data word. Parse calls it before AppendDataBytes, so
// writePos_ does not yet include this word's bytes.
void UsbRecordingParser::DataWordSteps(std::uint32_t w0, std::uint32_t w1) {
  const int i = wordIndex_;
  const bool highSpeed = IsHighSpeedPacket();
  if (w0 & kLastWordBit) {
    if (highSpeed && highSpeedBranch_) {
      std::uint32_t L = w0 & 0xFFFF;
      // Payload bytes so far. A length in the word that is too small for them is replaced: with n
      // = 3 and a PID other than 0xA5, 5 is below 6 and becomes 8.
      const auto n = static_cast<std::uint32_t>(writePos_ - 10);
      if (lastHighSpeedPid_ == 0xA5 && L < n + 7) {
        L = n + 9;
        Count(12);
      } else if (lastHighSpeedPid_ != 0xA5 && L < n + 3) {
        L = n + 5;
        Count(12);
      }
      // The length keeps 11 bits: 100 puts 4 into the low five bits of byte 1 and 3 into bits 2-7
      // of byte 2. Bit 5 of byte 1 marks that an end was seen.
      buffer_[1] = static_cast<std::uint8_t>((buffer_[1] & ~0x1F) | (L & 0x1F) | 0x20);
      buffer_[2] = static_cast<std::uint8_t>((buffer_[2] & 0x03) | ((L >> 5) & 0x3F) << 2);
    } else if (highSpeed && otherBranch_) {
      buffer_[1] |= 0x20;
    } else if (highSpeed && !classicBranch_) {
      // Branch mode 0: nothing is taken.
    } else {
      buffer_[1] |= 0x20;
      const int eop = static_cast<int>((w0 >> 24) & 0xF);
      SetEopCount(eop);
      // 15 is the most four bits can hold, so the following start word may bring the full count;
      // FinishRecord looks for it.
      if (eop == 15 && IsClassicPacket()) eopFollowUp_ = 1;
    }
  }
  // Word 0 is the start word, so the first data word uses side slot 0.
  const auto at = static_cast<std::size_t>(i - 1);
  if (saveExternal_ && at < kSideBuffer) {
    if (externalInputs_ == 8) {
      external_[at] = static_cast<std::uint8_t>(w0 >> 8);
    } else if (externalInputs_ == 4) {
      // Packed with the earliest word in the highest bits: with four inputs word 5 goes to the low
      // half of byte 2, with two inputs to bits 4-5 of byte 1. ORing relies on the buffer having
      // been cleared.
      external_[at / 2] |= static_cast<std::uint8_t>(((w0 >> 12) & 0xF) << (4 - 4 * (at % 2)));
    } else if (externalInputs_ == 2) {
      external_[at / 4] |= static_cast<std::uint8_t>(((w0 >> 14) & 3) << (6 - 2 * (at % 4)));
    }
  }
  // Zero bytes are not stored; their slots already hold 0, and without a non-zero one the block is
  // left out of the record.
  if (!highSpeed && (w0 & 0xFF) && at < kSideBuffer) {
    stuff_[at] = static_cast<std::uint8_t>(w0);
    stuffPresent_ = true;
  }
  (void)w1;
}

void UsbRecordingParser::AppendDataBytes(std::uint32_t w0, std::uint32_t w1) {
  // Bits 16-17 hold the byte count less one, so a word carries one to four bytes before the
  // corrections below.
  int n = static_cast<int>((w0 >> 16) & 3) + 1;
  const bool eopBits = ((w0 >> 24) & 0xF) != 0;
  const bool last = (w0 & kLastWordBit) != 0;
  if (IsHighSpeedPacket() && highSpeedBranch_) {
    // In branch mode 2, end bits ahead of the last word cost one byte, and a last word without end
    // bits carries none.
    if (eopBits && !last) {
      --n;
      Count(3);
    } else if (!eopBits && last) {
      n = 0;
      Count(4);
    }
  } else if (IsHighSpeedPacket() && otherBranch_ && eopBits && last) {
    --n;
    Count(3);
  }
  if (w0 & (1u << 18)) lastByteIncomplete_ = true;
  // The lowest byte comes first, and each is mirrored into normal bit order.
  for (int j = 0; j < n; ++j) buffer_[writePos_++] = Reverse8(w1 >> (8 * j));
}

// Completes a condition whose duration was open when its start word came. The word that ends it is
// decoded into a scratch header for its stamp and kind, without touching the record.
void UsbRecordingParser::ConditionEnd(bool termination, std::uint32_t w0, std::uint32_t w1, std::uint32_t& taken) {
  std::uint8_t scratch[10] = {};
  UsbItemData::SetRecordHeader(scratch, w0, w1);
  const double t1 = StampTime(buffer_.data() + 4) / 100.0;
  const double t2 = StampTime(scratch + 4) / 100.0;
  const int e = EventCode();
  const bool scratchEvent = (scratch[0] & 0x08) != 0;
  // Bit 5 adds 40 to the three-bit code, which is how 4 becomes 44.
  const int scratchCode = (scratch[0] & 7) + ((scratch[0] & 0x20) ? 40 : 0);
  double duration;
  if (termination) {
    // No later stamp exists to measure against, so the nominal length is used.
    duration = 4250 + (e == 0 || e == 1 ? 10000 : 0);
  } else if (scratchEvent && scratchCode == e) {
    // The same event again reports the end of the condition. Counting the word as taken keeps it
    // from opening a second record.
    duration = t2 - t1;
    Count(10);
    ++taken;
  } else {
    // Another item follows, so the condition lasts until that item began: its stamp less the time
    // x it had already run. With stamps 1000 and 6000 ns, a full-speed packet next and divider 1,
    // that is 6000 - 666.67 - 1000 = 4333.33 ns.
    double x = 0;
    if (scratchEvent) {
      if (scratchCode == 4) x = 3000000 * divider_;
      else if (scratchCode == 44) x = 0;
      else {
        if (w1 != 0) x = kHighSpeedByteNs * divider_;
        if ((scratchCode == 0 || scratchCode == 1) && w1 != 0) x += 10000 * divider_;
      }
    } else if ((scratch[0] & 7) == 1) {
      x = kFullSpeedByteNs * divider_;
    } else if ((scratch[0] & 7) == 2) {
      x = kLowSpeedByteNs * divider_;
    }
    duration = t2 - x - t1;
  }
  WriteDouble(writePos_, duration);
  // Moves past the duration only now, replacing a provisional value in the same place.
  writePos_ += 8;
  pendingCondition_ = -1;
}

// Closes the record with what is known only at its end. The appended blocks keep a fixed order
// (sync count, external inputs, stuff bytes), and header flags tell which are present.
void UsbRecordingParser::FinishRecord(bool termination, bool startWord, std::uint32_t w0, std::uint32_t w1,
                                      std::uint32_t& taken) {
  if (wordIndex_ > kMaxWords) Count(14);
  if (termination) buffer_[2] |= 1;
  if (pendingCondition_ != -1) {
    ConditionEnd(termination, w0, w1, taken);
    return;
  }
  if (IsEvent()) return;
  // The last word's end count was full. A start word of kind 7 right after it holds the longer
  // count, divided by 8 for a low-speed packet: 160 becomes 20. State 2 then makes Parse drop that
  // word; above 62 the count stays at 63 and the word opens its own record.
  if (eopFollowUp_ == 1) {
    if (startWord && ((w1 >> 8) & 7) == 7) {
      std::uint32_t v = w1 & 0xFF;
      if ((buffer_[0] & 7) == 2) v /= 8;
      if (v > 62) {
        Count(7);
        SetEopCount(63);
        eopFollowUp_ = 0;
      } else {
        Count(6);
        SetEopCount(static_cast<int>(v));
        eopFollowUp_ = 2;
      }
    } else {
      eopFollowUp_ = 0;
    }
  }
  if (family_ == 1 && classicBranch_ && IsHighSpeedPacket() && (buffer_[1] & 0x20)) {
    const int E = (buffer_[1] & 0xF) | ((buffer_[2] >> 2) & 3) << 4;
    if (E != 0 && writePos_ > 10) {
      const int m = MinimumLength(buffer_[10]);
      const int n = static_cast<int>(writePos_ - 10);
      // The end count claims more bytes than the packet has beyond its minimum, so it is cut: n =
      // 5, m = 3 and E = 4 give 2.
      if (n < m + E) {
        Count(8);
        SetEopCount(std::clamp(n - m, 0, 15));
        buffer_[2] |= 1;
      }
    }
  }
  const bool classic = IsClassicPacket();
  if (classic) {
    buffer_[1] |= 0x40;
    // The sync count takes one byte directly behind the payload, announced by bit 6 of byte 1.
    buffer_[writePos_++] = static_cast<std::uint8_t>(syncCount_);
  }
  // Data words that have side data. For high-speed packets in branch mode 2 the last word is left
  // out, because its low 16 bits hold the length: a start word and four data words give 3 instead
  // of 4.
  const int d = wordIndex_ - (!classic && highSpeedBranch_ ? 2 : 1);
  const int w = externalInputs_;
  if (saveExternal_ && d > 0 && (w == 2 || w == 4 || w == 8)) {
    // Sized as every reader of the record sizes it.
    std::size_t bytes = static_cast<std::size_t>(UsbExternalInputBlockLengthOfWords(d, w));
    bytes = std::min(bytes, kSideBuffer);
    std::memcpy(buffer_.data() + writePos_, external_.data(), bytes);
    writePos_ += bytes;
    buffer_[1] |= 0x80;
    externalDirty_ = true;
  }
  if (stuffPresent_ && d > 0) {
    Count(9);
    const auto bytes = std::min(static_cast<std::size_t>(d), kSideBuffer);
    std::memcpy(buffer_.data() + writePos_, stuff_.data(), bytes);
    writePos_ += bytes;
    buffer_[3] |= 0x80;
    stuffDirty_ = true;
  }
  if (lastByteIncomplete_) {
    buffer_[2] |= 0x10;
    lastByteIncomplete_ = false;
  }
}

// Hands out the record still open when the input ends; a length of 0 means there was none. The
// pointer leads into buffer_, so the record must be used before parsing goes on.
void UsbRecordingParser::FinishLast(const std::uint8_t*& record, std::uint32_t& recordLength) {
  record = buffer_.data();
  recordLength = 0;
  if (wordIndex_ == 0) return;
  // A condition still pending has no closing word to measure from, so it goes out without the
  // closing steps.
  if (pendingCondition_ == -1) {
    std::uint32_t taken = 0;
    FinishRecord(false, false, 0, 0, taken);
  }
  recordLength = static_cast<std::uint32_t>(writePos_);
  runningBytes_ += recordLength;
  wordIndex_ = 0;
}

// Returns true with one finished record and moves data and length past the words used, so the
// caller repeats the call until it returns false. False means the whole words are used up; the
// open record stays in the members for the next block. A remainder of fewer than eight bytes is
// left in length.
bool UsbRecordingParser::Parse(const std::uint8_t*& data, std::uint32_t& length, const std::uint8_t*& record,
                               std::uint32_t& recordLength) {
  const std::uint32_t c = length / 8;
  std::uint32_t i = 0;
  auto usedUp = [&](std::uint32_t taken) {
    data += std::size_t{taken} * 8;
    length -= taken * 8;
    record = buffer_.data();
    recordLength = wordIndex_ > 0 ? static_cast<std::uint32_t>(writePos_) : 0;
    return false;
  };
  std::uint32_t w0, w1;
  if (wordIndex_ == 0) {
    for (; i < c; ++i) {
      Normalise(data + std::size_t{i} * 8, w0, w1);
      // Without an open record, words are skipped up to one with both top bits set, which drops
      // the rest of an overlong packet.
      if ((w0 >> 30) == 3) break;
      Count(15);
    }
    if (i == c) return usedUp(c);
  }
  for (; i < c; ++i) {
    Normalise(data + std::size_t{i} * 8, w0, w1);
    // All ones also has both top bits set, so termination must be ruled out before the start test.
    const bool termination = w0 == 0xFFFFFFFF;
    const bool start = !termination && (w0 >> 30) == 3;
    if (termination) Count(5);
    if (highSpeedBranch_) {
      // With the option set, a high-speed packet of two data words that added no byte to its PID
      // is dropped when the PID's upper half is not the complement of the lower: 0x69 passes, 0x68
      // does not. This start word then opens the next record.
      if (recOptionsFlag_ && start && wordIndex_ == 3 && lastHighSpeedPid_ != -1 &&
          ((lastHighSpeedPid_ >> 4) & 0xF) != (~lastHighSpeedPid_ & 0xF) && writePos_ == 11) {
        Count(1);
        Count(13);
        wordIndex_ = 0;
      }
      const int channel = static_cast<int>(start ? (w1 >> 12) & 1 : (w0 >> 20) & 1);
      // Words of the other channel are passed over without counting towards the open record.
      if (!termination && channel != channel_) {
        Count(20);
        continue;
      }
    }
    if (highSpeedProduct_ && start && wordIndex_ == 1) {
      // Time segments: a start word after a record of its start word only.
      const int rawKind = static_cast<int>((w1 >> 8) & 0xF);
      const bool curVbus = IsEvent() && EventCode() == 44;
      auto close = [this](std::int64_t at) {
        if (segments_.empty()) return;
        TimeSegment& s = segments_.back();
        s.length = static_cast<double>(at - StampTime(s.timeStamp)) / 100.0;
        s.closed = 1;
      };
      auto open = [this](double initial) {
        TimeSegment s;
        s.initialLength = initial;
        // Bytes of the records handed out so far, which is where the current record will begin.
        s.recordOffset = runningBytes_;
        std::memcpy(s.timeStamp, buffer_.data() + 4, 6);
        segments_.push_back(s);
      };
      if (segmentClosePending_ && !curVbus) {
        // The segment ends where the current record's own duration ends, not at its stamp.
        close(StampTime(buffer_.data() + 4) + static_cast<std::int64_t>(OwnLength() * 100));
        segmentClosePending_ = false;
      }
      if (pendingCondition_ != -1 || segmentOpen_) {
        if (segmentOpen_ && !curVbus) {
          close(StampTime(buffer_.data() + 4));
          segmentOpen_ = false;
          wordIndex_ = 0;  // the record is dropped; this word starts the next
        } else if (rawKind == 12) {
          if (pendingCondition_ == 4) {
            open(0);
            // The condition stays pending, so FinishRecord still completes this record; a later
            // record closes the segment.
            segmentClosePending_ = true;
          } else if (!segmentOpen_) {
            open(ReadDouble(writePos_));
            segmentOpen_ = true;
            // The provisional duration becomes final: with nothing pending and the position moved
            // past it, ConditionEnd will not replace it.
            pendingCondition_ = -1;
            writePos_ += 8;
          }
        }
      }
    }
    if (wordIndex_ > 0) {
      if (start || termination || wordIndex_ > kMaxWords) {
        // The closing word is not counted as used, so the next call reads it again as the start of
        // its own record; ConditionEnd may add one to take it in.
        std::uint32_t taken = i;
        FinishRecord(termination, start, w0, w1, taken);
        record = buffer_.data();
        recordLength = static_cast<std::uint32_t>(writePos_);
        runningBytes_ += recordLength;
        data += std::size_t{taken} * 8;
        length -= taken * 8;
        wordIndex_ = 0;
        if (length < 8) Count(21);
        Count(22);
        return true;
      }
      Count(13);
      DataWordSteps(w0, w1);
      // A word adds at most four bytes, so the payload stops below 2000; later words still count
      // and still give side data.
      if (writePos_ < 1996) AppendDataBytes(w0, w1);
    } else if (!start && !termination) {
      // A word with no record to take it only advances the count.
    } else {
      Count(13);
      if (start && eopFollowUp_ == 2) {
        // The SE0 that ended the previous packet: already taken into it.
        eopFollowUp_ = 0;
        Count(11);
        continue;
      }
      // Only the header needs clearing, as payload bytes are overwritten up to writePos_. Side
      // buffers are cleared when the last record used them, because packed inputs are ORed in.
      std::memset(buffer_.data(), 0, 10);
      if (externalDirty_) external_.fill(0);
      if (stuffDirty_) stuff_.fill(0);
      externalDirty_ = stuffDirty_ = stuffPresent_ = false;
      writePos_ = 10;
      if (termination) {
        wordIndex_ = 0;
        // A termination word with no record open discards the rest of the block.
        return usedUp(c);
      }
      startFlag_ = (w0 & kLastWordBit) != 0;
      StartWordSteps(w0, w1);
      // The low byte of a full or low-speed start word gives the sync count and no payload; for a
      // high-speed packet it is the PID, stored as payload byte 0.
      if (IsClassicPacket()) syncCount_ = CountLowZeroBits(w1 & 0xFF, 0);
      else if (!IsEvent()) buffer_[writePos_++] = Reverse8(w1);
    }
    ++wordIndex_;
  }
  return usedUp(c);
}
