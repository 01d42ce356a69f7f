// Turns the recording memory of a USB unit into packet records, one record
// per call: finds the word that starts a record, collects its data words,
// measures bus conditions, corrects lengths the unit reports short, adds
// the SYNC byte, the external-input and the stuff-flag blocks, and counts
// what it sees in the upload counters. The state carries over between
// blocks. Used by one channel document on the upload's drain thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class UsbRecordingParser {
 public:
  static constexpr std::size_t kPacketBuffer = 2000;
  // Room past the payload limit for the SYNC byte and the two side blocks
  // of a record of the longest length.
  static constexpr std::size_t kPacketRoom = kPacketBuffer + 1 + 2 * 261 + 8;
  static constexpr std::size_t kSideBuffer = 500;
  static constexpr int kMaxWords = 261;

  struct TimeSegment {
    double initialLength = 0;
    double length = 0;
    std::uint32_t recordOffset = 0;
    std::uint32_t closed = 0;
    std::uint8_t timeStamp[6] = {};
  };

  // How the document records: its hardware family (the product type), the
  // byte order of the words (swapped for family 2), the branch mode (1
  // classic, 2 high speed, 3 other), the channel it takes, the slow-clock
  // divider, external inputs per sample (0, 2, 4 or 8) and whether they
  // are saved.
  void Configure(int hardwareFamily, int branchMode, int channel, int divider, int externalInputs, bool saveExternal);
  // The counters it increments (at least 23 entries), or null.
  void SetCounters(std::uint32_t* counters) { counters_ = counters; }
  // The item count of the document (a condition at its start is longer).
  void SetItemCount(std::uint32_t count) { itemCount_ = count; }
  void SetRecOptionsFlag(bool on) { recOptionsFlag_ = on; }

  // Parses from data (length bytes, advanced past what was taken). True
  // with the delivered record in record/recordLength and the block going on
  // after it; false when the block is used up, with record/recordLength
  // naming the partly assembled record (length 0 for none).
  bool Parse(const std::uint8_t*& data, std::uint32_t& length, const std::uint8_t*& record,
             std::uint32_t& recordLength);
  // The record the memory ended in, finished as the next word of the unit
  // would finish it (its SYNC byte and side blocks added; a bus condition,
  // whose length needs that word, stays as it is): record/recordLength
  // name it, length 0 for none.
  void FinishLast(const std::uint8_t*& record, std::uint32_t& recordLength);
  const std::vector<TimeSegment>& Segments() const { return segments_; }
  // Bit 29 of the first word of the last record's start word (the trigger
  // mark).
  bool LastStartFlag() const { return startFlag_; }
  std::uint32_t RunningBytes() const { return runningBytes_; }
  // The time stamp of the last start word (record header form).
  const std::uint8_t* LastStamp() const { return lastStamp_; }
  // The time of a 6-byte record time stamp, in 0.01 ns.
  static std::int64_t StampTime(const std::uint8_t* stamp);

 private:
  void Count(int n) {
    if (counters_) ++counters_[n];
  }
  void Normalise(const std::uint8_t* word, std::uint32_t& w0, std::uint32_t& w1) const;
  void StartWordSteps(std::uint32_t w0, std::uint32_t w1);
  void DataWordSteps(std::uint32_t w0, std::uint32_t w1);
  void AppendDataBytes(std::uint32_t w0, std::uint32_t w1);
  void FinishRecord(bool termination, bool startWord, std::uint32_t w0, std::uint32_t w1, std::uint32_t& taken);
  void ConditionEnd(bool termination, std::uint32_t w0, std::uint32_t w1, std::uint32_t& taken);
  bool IsEvent() const { return (buffer_[0] & 0x08) != 0; }
  bool IsHighSpeedPacket() const { return (buffer_[0] & 0x0F) == 0; }
  bool IsClassicPacket() const { return !IsEvent() && ((buffer_[0] & 7) == 1 || (buffer_[0] & 7) == 2); }
  int EventCode() const { return (buffer_[0] & 7) + ((buffer_[0] & 0x20) ? 40 : 0); }
  void SetEopCount(int v);
  void WriteDouble(std::size_t at, double v);
  double ReadDouble(std::size_t at) const;
  void MoveStampEarlier(double ns);
  double OwnLength() const;

  std::array<std::uint8_t, kPacketRoom> buffer_{};
  std::array<std::uint8_t, kSideBuffer> external_{};
  std::array<std::uint8_t, kSideBuffer> stuff_{};
  bool externalDirty_ = false;
  bool stuffDirty_ = false;
  bool stuffPresent_ = false;
  int wordIndex_ = 0;
  int eopFollowUp_ = 0;
  int lastHighSpeedPid_ = -1;
  int pendingCondition_ = -1;
  std::size_t writePos_ = 10;
  int syncCount_ = 0;
  bool lastByteIncomplete_ = false;
  bool startFlag_ = false;
  bool segmentOpen_ = false;
  bool segmentClosePending_ = false;
  std::uint8_t lastStamp_[6] = {};
  std::vector<TimeSegment> segments_;
  std::uint32_t runningBytes_ = 0;

  int family_ = 2;
  bool swap_ = true;
  bool highSpeedBranch_ = true;
  bool classicBranch_ = false;
  bool otherBranch_ = false;
  bool highSpeedProduct_ = true;
  int channel_ = 0;
  double divider_ = 1;
  int externalInputs_ = 0;
  bool saveExternal_ = false;
  bool recOptionsFlag_ = false;
  std::uint32_t itemCount_ = 0;
  std::uint32_t* counters_ = nullptr;
};
