// One event (resource) of a recording sequence: a fixed 100-byte record,
// which is also its file form, and two byte buffers (mask bytes first,
// match bytes second). Counter events (ids 1010 and 1011) also keep a
// 16-bit counter value. Owned by its recording options; one thread at a
// time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class RecOptionsReader;
class RecOptionsWriter;

class CRecEvent {
 public:
  static constexpr int kRecordSize = 100;
  static constexpr int kRecordVersion = 4;
  // The largest buffer a stored event may carry.
  static constexpr std::uint32_t kMaxBufferLength = 256;
  static constexpr int kCounterA = 1010;
  static constexpr int kCounterB = 1011;

  // Record offsets.
  enum Field {
    kSize = 0, kVersion = 4, kId = 8, kAction = 12, kFirstLength = 16, kSecondLength = 20, kLinked = 24,
    kEnabled = 28, kOwner = 32, kWordB = 36, kWordC = 40, kWordD = 44, kOutputLine = 48, kExternalOutput = 52,
    kWordE = 56, kWordF = 60, kWordG = 64, kName = 68
  };

  CRecEvent() = default;
  CRecEvent(int id, int firstLength, int secondLength, int wordC, int wordD, int outputLine, int wordE, int wordF);
  // A counter event with its value (clamped to 0xFFFF).
  static CRecEvent Counter(int id, int value);

  void Reset();
  void ClearFirst() { std::fill(first_.begin(), first_.end(), 0); }
  void ClearSecond() { std::fill(second_.begin(), second_.end(), 0); }
  // Takes the other's settings; the buffers are copied with this event's own
  // lengths, so id and lengths stay.
  void CopyFrom(const CRecEvent& other);
  // Reads the stored form; throws RecOptionsFormatError on a record under 8
  // bytes, a buffer over 256 bytes or a cut file.
  void Read(RecOptionsReader& in);
  void Write(RecOptionsWriter& out) const;

  int Get(Field f) const;
  void Set(Field f, int value);
  int GetId() const { return Get(kId); }
  int GetAction() const { return Get(kAction); }
  void SetAction(int action) { Set(kAction, action); }
  int GetLinked() const { return Get(kLinked); }
  void SetLinked(int id) { Set(kLinked, id); }
  bool IsEnabled() const { return Get(kEnabled) != 0; }
  void SetEnabled(bool on) { Set(kEnabled, on ? 1 : 0); }
  int GetOwner() const { return Get(kOwner); }
  void SetOwner(int code) { Set(kOwner, code); }
  bool IsOutputLine() const { return Get(kOutputLine) != 0; }
  bool IsExternalOutputOn() const { return Get(kExternalOutput) != 0; }
  void SetExternalOutput(bool on) { Set(kExternalOutput, on ? 1 : 0); }
  std::string GetName() const;
  void SetName(const std::string& name);

  std::vector<std::uint8_t>& First() { return first_; }
  const std::vector<std::uint8_t>& First() const { return first_; }
  std::vector<std::uint8_t>& Second() { return second_; }
  const std::vector<std::uint8_t>& Second() const { return second_; }
  // The counter value as kept (whole), and its 16-bit form in the second
  // buffer, high byte first.
  int GetCounterValue() const { return counterValue_; }
  void SetCounterValue(int value);
  // Takes the counter value back from the second buffer.
  void RefreshCounterValue();
  const std::array<std::uint8_t, kRecordSize>& Record() const { return record_; }

 private:
  std::array<std::uint8_t, kRecordSize> record_{};
  std::vector<std::uint8_t> first_;
  std::vector<std::uint8_t> second_;
  int counterValue_ = 0;
};

// A byte pattern of an event as text: bytes event-order in (mask, match;
// missing bytes count as zero), most significant byte first out, two
// characters a byte: a hexadecimal digit for a nibble whose mask is F, "X"
// for one whose mask is 0, "?" for one partly masked. Leading don't-care
// bytes are left out; a fixed-length pattern is then padded on the left
// with "X" to 2 x bytes characters.
std::string FormatEventPattern(const std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& match,
                               int bytes, bool variable);
