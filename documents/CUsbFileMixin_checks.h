// The per-packet checks of the USB layer (included by CUsbFileMixin.h): every
// packet record that enters a USB document passes CheckPacket once, which
// decides its error bits (CRCs, end of packet, frame numbers and
// microframes, babble and frame length, time stamps), writes the CRC and
// microframe status into the record when it is stored for the first time,
// and keeps the per-channel state that these checks need. Also the error
// index of a USB document and the error search of the go-to commands.
// Threads: the thread that appends the records or rebuilds the index (one
// at a time); FindErrorItem on the caller's thread.
#pragma once

#include <bit>

#include "documents/DocumentServices.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "trace/CTraceItemWalker.h"
#include "trace/UsbCrc.h"

namespace UsbPacketChecks {

// Error bits of the per-packet checks (values of the USB error-type table).
constexpr std::uint32_t kBadCrc5 = UsbErrorBit::kBadCrc5;
constexpr std::uint32_t kBadCrc16 = UsbErrorBit::kBadCrc16;
constexpr std::uint32_t kBadPacketLength = UsbErrorBit::kBadPacketLength;
constexpr std::uint32_t kBadEop = 32;
constexpr std::uint32_t kBabbleStart = 64;
constexpr std::uint32_t kBabbleEnd = 128;
constexpr std::uint32_t kBadFrameLength = 256;
constexpr std::uint32_t kAnalyzerInternal = 1024;
constexpr std::uint32_t kBadFrameNumber = 4096;

constexpr double kFullSpeedBitNs = 1000.0 / 12;
constexpr double kTickNs = 1000.0 / 60;

// Start of a record in ns from its time stamp: seconds, microframes and
// 60 MHz ticks (the trace's own offset does not matter to the checks).
inline double RecordStartNs(const std::uint8_t* record) {
  const std::uint32_t word = UsbRecordStampSeconds(record);
  return static_cast<double>(word & 0x7FFFF) * 1e9 + static_cast<double>(word >> 19) * 125000.0 +
         UsbRecordStampTicks(record) * kTickNs;
}

// The allowed range of the measured length of a high-speed packet, by PID
// code; false for a code without one.
inline bool HighSpeedLengthRange(int code, int& low, int& high) {
  if (code >= 0 && code <= 3) {
    low = 5, high = 1207;
  } else if (code == 4 || code == 6 || code == 7 || code == 13) {
    low = 5, high = 13;
  } else if (code == 5) {
    low = 9, high = 17;
  } else if (code >= 8 && code <= 12) {
    low = 3, high = 10;
  } else if (code == 14) {
    low = 6, high = 14;
  } else {
    return false;
  }
  return true;
}

}  // namespace UsbPacketChecks

template <class DocBase>
CTraceEntity* CUsbFileMixin<DocBase>::PassReader() {
  return this->appendAccessor_ ? this->appendAccessor_ : this->ownAppendAccessor_.get();
}

template <class DocBase>
typename CUsbFileMixin<DocBase>::PacketCheckFacts CUsbFileMixin<DocBase>::ReadPacketCheckFacts() {
  PacketCheckFacts facts;
  facts.timing = infoBlock_ && infoBlock_->origin >= 2 && infoBlock_->timingUnchecked == 0;
  facts.tolerant = ToleratesStatusCodes() != 0;
  facts.slowClock = GetSlowClockDivider() != 0;
  const TraceFileHeader* header = this->GetHeader();
  const std::uint32_t channels = header ? header->GetU32(TraceHeaderField::kChannelsPresent) : 0;
  // Two or more channels present: more than one bit set.
  facts.twoChannels = (channels & (channels - 1)) != 0;
  const int family = GetHardwareFamily();
  const std::uint32_t mode = GetDaughterboardMode();
  const bool board5 = (GetDaughterboardId() & 0xF0) == 0x50;
  facts.measuredLength = family == 2 || family == 4 || (family == 1 && board5 && mode == 2);
  facts.eopPattern = !facts.measuredLength && !(board5 && mode == 3);
  const CCoreRecOptions* options = this->GetRecordingOptions();
  facts.truncation = options && options->IsTruncationOn();
  facts.truncationLength = facts.truncation ? options->GetTruncationLength() : 0;
  return facts;
}

template <class DocBase>
void CUsbFileMixin<DocBase>::CollectFileInformation(bool recreate, bool reportProgress, bool releaseLock,
                                                    std::uint32_t startValue) {
  {
    platform::LockGuard lock(this->FileLock());
    passFacts_ = ReadPacketCheckFacts();
  }
  passFactsHeld_ = true;
  try {
    DocBase::CollectFileInformation(recreate, reportProgress, releaseLock, startValue);
  } catch (...) {
    passFactsHeld_ = false;
    throw;
  }
  passFactsHeld_ = false;
}

template <class DocBase>
void CUsbFileMixin<DocBase>::CheckPacket(std::uint32_t item, int writeBack) {
  using namespace UsbPacketChecks;
  packetErrors_ = 0;
  this->SetCheckedPacketKind(nullptr, nullptr, nullptr);
  CTraceEntity* reader = PassReader();
  currentRecord_ = reader ? reader->GetRecordBytes() : nullptr;
  if (!reader || !currentRecord_ || reader->GetRecordLength() < static_cast<std::uint32_t>(UsbRecord::kHeaderSize)) {
    return;
  }
  const PacketCheckFacts facts = passFactsHeld_ ? passFacts_ : ReadPacketCheckFacts();
  // The pass owns the record until it is stored: its status bits are
  // written in place.
  auto* record = const_cast<std::uint8_t*>(currentRecord_);
  const bool timing = facts.timing;
  const int c = (record[0] & UsbRecord::kChannelBit) ? 1 : 0;
  ++packetCount_[c];
  if (writeBack && afterResume_[c]) record[2] |= UsbRecord::kAfterResumeBit;
  afterResume_[c] = 0;

  if (IsUsbEventRecord(record)) {
    frameNumber_[c] = -1;
    prevFrameNumber_[c] = -1;
    if (writeBack && UsbRecordEventCode(record) == UsbRecord::kResume) afterResume_[c] = 1;
    if (timing) CheckTiming(record, reader, -1, facts);
    return;
  }

  auto* entity = static_cast<CUsbPacketEntity*>(reader);
  const bool t = (record[2] & UsbRecord::kTerminatedBit) != 0;
  const int s = record[0] & UsbRecord::kSpeedMask;
  CPacketKind* h = GetPacketKind(entity, this);
  this->SetCheckedPacketKind(h, reader, record);
  const CPacketKind::Kind kind = h->GetKind();
  const int p = h->GetPidCode();
  auto setCrcStatus = [&](std::uint8_t status) {
    if (writeBack) record[3] = static_cast<std::uint8_t>((record[3] & ~UsbRecord::kCrcResultMask) | status);
  };

  // CRC5 of tokens, Start-of-Frame and SPLIT packets.
  if (kind == CPacketKind::kToken || kind == CPacketKind::kSof || kind == CPacketKind::kSplit) {
    if (h->HasCrcError()) {
      setCrcStatus(UsbRecord::kCrc5Bad);
      packetErrors_ |= kBadCrc5;
    } else {
      setCrcStatus(UsbRecord::kCrcGood);
    }
  }

  // Frame numbers and microframes.
  if (kind == CPacketKind::kSof) {
    const int f = h->GetFrameNumber();
    const int n = f < 0 ? 0 : static_cast<int>(ReverseBits(static_cast<std::uint32_t>(f), 11));
    const int u = frameNumber_[c];
    const bool next = u != -1 && (n == u + 1 || (u == 2047 && n == 0));
    if (s == UsbRecord::kFullSpeed) {
      if (u != -1 && !next) packetErrors_ |= kBadFrameNumber;
      prevFrameNumber_[c] = u;
      frameNumber_[c] = n;
    } else if (s == UsbRecord::kHighSpeed && writeBack) {
      if (u == -1) {
        prevFrameNumber_[c] = -1;
        frameNumber_[c] = n;
        prevFrameRepeat_[c] = frameRepeat_[c];
        frameRepeat_[c] = 14;
      } else if (n == u) {
        // A further microframe of the same frame.
        const int r = frameRepeat_[c];
        if (r >= 1 && r <= 13) {
          prevFrameRepeat_[c] = static_cast<std::uint8_t>(r);
          const int counted = std::min(r + 1, 13);
          frameRepeat_[c] = static_cast<std::uint8_t>(counted);
          if (counted > 8) packetErrors_ |= kBadFrameNumber;
        }
      } else {
        if (next) {
          // The frame before had fewer than eight microframes.
          if (frameRepeat_[c] >= 1 && frameRepeat_[c] <= 7) packetErrors_ |= kBadFrameNumber;
          prevFrameRepeat_[c] = frameRepeat_[c];
          frameRepeat_[c] = 1;
        } else {
          packetErrors_ |= kBadFrameNumber;
          prevFrameRepeat_[c] = frameRepeat_[c];
          frameRepeat_[c] = 14;
        }
        prevFrameNumber_[c] = u;
        frameNumber_[c] = n;
      }
      record[3] = static_cast<std::uint8_t>((record[3] & 0xF0) | (frameRepeat_[c] & 0x0F));
    }
  }

  bool checkEnd = true;
  bool skipToStatus = false;
  if (kind == CPacketKind::kData) {
    bool crcDone = false;
    if (facts.truncation && !(record[1] & UsbRecord::kEopValidBit)) {
      if (static_cast<std::int64_t>(h->GetPacketLength()) - 3 > facts.truncationLength - 1) {
        // Cut short by the recording's truncation.
        if (writeBack) record[3] |= UsbRecord::kTruncatedMask;
        skipToStatus = true;
      } else if (!t) {
        packetErrors_ |= kBadEop;
      }
    }
    if (!skipToStatus) {
      if (h->HasCrcError() && !t) {
        setCrcStatus(UsbRecord::kCrc16Bad);
        packetErrors_ |= kBadCrc16;
        crcDone = true;
      } else {
        setCrcStatus(UsbRecord::kCrcGood);
      }
      if (!crcDone && t) checkEnd = false;
    }
  } else if (t) {
    checkEnd = false;
  }

  // End of packet.
  if (!skipToStatus && checkEnd && kind != CPacketKind::kPre) {
    if (!(record[1] & UsbRecord::kEopValidBit)) {
      packetErrors_ |= kBadEop;
    } else {
      const int e = UsbRecordEopField(record);
      if (s == UsbRecord::kFullSpeed || s == UsbRecord::kLowSpeed) {
        if (e < 5 || e > 20) packetErrors_ |= kBadEop;
      } else if (s == UsbRecord::kHighSpeed) {
        if (facts.measuredLength) {
          int low = 0, high = 0;
          const int length = UsbRecordDurationCount(record);
          if (p >= 0 && (!HighSpeedLengthRange(p, low, high) || length < low || length > high)) {
            packetErrors_ |= kBadPacketLength;
          }
        } else if (facts.eopPattern) {
          // The extra bytes hold the end-of-packet pattern.
          static constexpr std::uint8_t kPattern[5] = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF};
          const std::uint32_t at = UsbRecord::kHeaderSize + reader->GetPayloadLength();
          const std::uint32_t length = reader->GetRecordLength();
          auto patternHolds = [&](int count) {
            for (int k = 0; k < count; ++k) {
              if (at + k >= length || record[at + k] != kPattern[k]) return false;
            }
            return true;
          };
          bool good;
          if (kind == CPacketKind::kSof) good = e >= 5 && e <= 8 && patternHolds(5);
          else if (e >= 1 && e <= 4) good = patternHolds(1);
          else if (e >= 5 && e <= 8) good = patternHolds(5);
          else good = false;
          if (!good) packetErrors_ |= kBadEop;
        }
      }
    }
  }

  if (facts.tolerant) {
    const int status = entity->GetStatusByte();
    if (status == 1 || status == 4 || status == 5) packetErrors_ &= ~kBadEop;
  }
  if (timing) CheckTiming(record, reader, p, facts);
}

template <class DocBase>
void CUsbFileMixin<DocBase>::CheckPacketTiming(std::int32_t, std::uint8_t* record, CTraceEntity* reader, int code) {
  CheckTiming(record, reader, code, passFactsHeld_ ? passFacts_ : ReadPacketCheckFacts());
}

template <class DocBase>
void CUsbFileMixin<DocBase>::CheckTiming(std::uint8_t* record, CTraceEntity* reader, int code,
                                         const PacketCheckFacts& facts) {
  using namespace UsbPacketChecks;
  if (!record || !reader || facts.slowClock) return;
  const int c = facts.twoChannels && (record[0] & UsbRecord::kChannelBit) ? 1 : 0;
  if (IsUsbEventRecord(record)) {
    lastFrameStart_[c] = 0;
    lastPacketEnd_[c] = 0;
    return;
  }
  const bool tolerant = facts.tolerant;
  const int status = tolerant ? static_cast<CUsbPacketEntity*>(reader)->GetStatusByte() : 0;
  double start = RecordStartNs(record);
  const double duration = (tolerant && (status == 1 || status == 4 || status == 5)) ? 0.0 : reader->GetDuration();
  const double end = start + duration;
  if (start < lastPacketStart_[c] || (start == lastPacketStart_[c] && start > 1.0 && !tolerant)) {
    // Time stamps that go backwards or repeat.
    packetErrors_ |= kAnalyzerInternal;
    start = 0;
  }
  lastPacketStart_[c] = start;
  if (code == 5) {
    const int s = record[0] & UsbRecord::kSpeedMask;
    const bool high = s == UsbRecord::kHighSpeed;
    if (lastPacketEnd_[c] > 0 && !tolerant) {
      const double gap = start - lastPacketEnd_[c];
      const double lossLimit = high ? 50.0 : gapLimitShort_ * kFullSpeedBitNs;
      const double babbleLimit = high ? 1083.0 + 1.0 / 3 : gapLimitLong_ * kFullSpeedBitNs;
      if (gap < 0) packetErrors_ |= kAnalyzerInternal;
      else if (gap < lossLimit) packetErrors_ |= kBabbleEnd;
      else if (gap < babbleLimit) packetErrors_ |= kBabbleStart;
    }
    if (lastFrameStart_[c] > 0) {
      const double interval = start - lastFrameStart_[c];
      const bool bad = high ? (interval < 124716.0 + 2.0 / 3 || interval > 125283.0 + 1.0 / 3)
                            : (interval < 996333.0 + 1.0 / 3 || interval > 1003666.0 + 2.0 / 3);
      if (bad && !(high && tolerant && status == 5)) packetErrors_ |= kBadFrameLength;
    }
    lastFrameStart_[c] = start;
  }
  lastPacketEnd_[c] = end;
}

template <class DocBase>
void CUsbFileMixin<DocBase>::BuildErrorIndex(bool read) {
  platform::LockGuard lock(this->FileLock());
  recOptionsFlag_ = 0;
  // The gap limits are the babble limits of the main window's options.
  if (const auto* display = dynamic_cast<const CUsbDisplayOptions*>(GetDocumentServices().GetMainFrameDisplayOptions())) {
    gapLimitLong_ = display->TraceParameterP;
    gapLimitShort_ = display->TraceParameterQ;
  }
  for (int c = 0; c < 2; ++c) {
    lastPacketStart_[c] = 0;
    lastPacketEnd_[c] = 0;
    lastFrameStart_[c] = 0;
    afterResume_[c] = 0;
  }
  // SetErrorIndex attaches the index to this document; the document core
  // reads the stored index afterwards when it can be used.
  this->SetErrorIndex(std::make_unique<CUsbErrorIndex>());
}

template <class DocBase>
std::int32_t CUsbFileMixin<DocBase>::FindErrorItem(LevelItemId start, bool forward, CViewSettings* view) {
  const std::uint32_t count = GetPacketCount();
  if (count == 0) return -1;
  const std::int32_t from = start == kNoItem ? (forward ? 0 : static_cast<std::int32_t>(count) - 1)
                                             : ItemIndex(start) + (forward ? 1 : -1);
  const std::int32_t to = forward ? static_cast<std::int32_t>(count) - 1 : 0;
  if (from < 0 || from >= static_cast<std::int32_t>(count)) return -1;
  CCachedTraceItemWalker walker(this, from, to, forward ? "Error Forward Search..." : "Error Backward Search...", true,
                                1600, view);
  while (walker.IsValid()) {
    auto* entity = static_cast<CUsbPacketEntity*>(walker.GetEntity());
    const std::uint8_t* record = entity ? entity->GetRecordBytes() : nullptr;
    if (record && !IsUsbEventRecord(record)) {
      bool bad = entity->GetRecordLength() <= static_cast<std::uint32_t>(UsbRecord::kHeaderSize);
      if (!bad) {
        const std::uint8_t pid = record[UsbRecord::kHeaderSize];
        bad = ((~pid >> 4) & 0x0F) != (pid & 0x0F);
      }
      if (!bad) {
        CPacketKind* h = GetPacketKind(entity, this);
        bad = h->HasLengthError() || h->HasCrcError();
      }
      if (bad) return walker.GetIndex();
    }
    walker.Advance();
  }
  return -1;
}
