/*
 * Keeps an event's settings as 32-bit numbers inside one byte record, read and written through the
 * Field offsets, so loading and saving is mostly a copy of that record. The mask and match bytes
 * live in two separate buffers that follow the record in the file. Buffer lengths and the counter
 * value are held twice, so Write takes the lengths from the buffers and RefreshCounterValue takes
 * the counter from the second one.
 */
#include "device/CRecEvent.h"

#include <algorithm>
#include <cstring>

#include "device/RecOptionsArchive.h"

CRecEvent::CRecEvent(int id, int firstLength, int secondLength, int wordC, int wordD, int outputLine, int wordE,
                     int wordF) {
  Set(kId, id);
  Set(kFirstLength, firstLength);
  Set(kSecondLength, secondLength);
  Set(kWordB, 1);
  Set(kWordC, wordC);
  Set(kWordD, wordD);
  Set(kOutputLine, outputLine);
  Set(kWordE, wordE);
  Set(kWordF, wordF);
  // A negative length gives an empty buffer.
  first_.assign(static_cast<std::size_t>(std::max(0, firstLength)), 0);
  second_.assign(static_cast<std::size_t>(std::max(0, secondLength)), 0);
}

CRecEvent CRecEvent::Counter(int id, int value) {
  CRecEvent e(id, 0, 2, 0, 0, 0, 1, 0);
  e.SetCounterValue(std::min(value, 0xFFFF));
  return e;
}

int CRecEvent::Get(Field f) const { return RecGetI32(record_.data(), f); }
void CRecEvent::Set(Field f, int value) { RecSetI32(record_.data(), f, value); }

// Id, buffer lengths, the output fields and the words C to G keep their values.
void CRecEvent::Reset() {
  Set(kAction, 0);
  Set(kLinked, 0);
  Set(kEnabled, 0);
  Set(kOwner, 0);
  Set(kWordB, 1);
  SetName({});
  ClearFirst();
  ClearSecond();
}

void CRecEvent::CopyFrom(const CRecEvent& other) {
  for (Field f : {kAction, kLinked, kEnabled, kOwner, kWordB, kWordC, kWordD, kOutputLine, kExternalOutput, kWordE,
                  kWordF, kWordG})
    Set(f, other.Get(f));
  std::memcpy(record_.data() + kName, other.record_.data() + kName, 32);
  auto copy = [](std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& from) {
    // Cleared first because a shorter source would leave old bytes behind: two bytes copied into
    // four leave two zeros.
    std::fill(to.begin(), to.end(), 0);
    std::copy_n(from.begin(), std::min(to.size(), from.size()), to.begin());
  };
  copy(first_, other.first_);
  copy(second_, other.second_);
}

std::string CRecEvent::GetName() const {
  const char* p = reinterpret_cast<const char*>(record_.data() + kName);
  return std::string(p, strnlen(p, 32));
}

void CRecEvent::SetName(const std::string& name) {
  std::memset(record_.data() + kName, 0, 32);
  // At most 31 bytes, so a zero ends the name. GetName still stops at 32, since a record from a
  // file may lack that zero.
  std::memcpy(record_.data() + kName, name.data(), std::min<std::size_t>(name.size(), 31));
}

// 70000 is kept whole in counterValue_, but the buffer gets 0x11 0x70, which RefreshCounterValue
// would read back as 4464.
void CRecEvent::SetCounterValue(int value) {
  counterValue_ = value;
  if (second_.size() >= 2) {
    second_[0] = static_cast<std::uint8_t>(value >> 8);
    second_[1] = static_cast<std::uint8_t>(value);
  }
}

void CRecEvent::RefreshCounterValue() {
  if (second_.size() >= 2) counterValue_ = (second_[0] << 8) | second_[1];
}

void CRecEvent::Read(RecOptionsReader& in) {
  std::uint32_t size = in.U32();
  if (size < 8) throw RecOptionsFormatError("event record too short");
  Set(kSize, static_cast<int>(size));
  // The size counts its own 4 bytes, already read. A size of 108 reads 96 bytes and skips 8; a
  // size of 60 reads 56 and leaves the later fields as they were.
  std::uint32_t body = std::min<std::uint32_t>(size, kRecordSize) - 4;
  in.Read(record_.data() + 4, body);
  if (size > kRecordSize) in.Skip(size - kRecordSize);
  auto first = static_cast<std::uint32_t>(Get(kFirstLength));
  auto second = static_cast<std::uint32_t>(Get(kSecondLength));
  // Tested before the buffers are allocated. A negative stored length becomes a huge unsigned
  // number and is refused as well.
  if (first > kMaxBufferLength || second > kMaxBufferLength) throw RecOptionsFormatError("event buffer too long");
  first_.assign(first, 0);
  second_.assign(second, 0);
  in.Read(first_.data(), first);
  in.Read(second_.data(), second);
}

void CRecEvent::Write(RecOptionsWriter& out) const {
  // Works on a copy, so saving sets the size, version and lengths without changing the event.
  std::array<std::uint8_t, kRecordSize> r = record_;
  RecSetI32(r.data(), kSize, kRecordSize);
  RecSetI32(r.data(), kVersion, kRecordVersion);
  RecSetI32(r.data(), kFirstLength, static_cast<int>(first_.size()));
  RecSetI32(r.data(), kSecondLength, static_cast<int>(second_.size()));
  out.Write(r.data(), r.size());
  out.Write(first_.data(), first_.size());
  out.Write(second_.data(), second_.size());
}

std::string FormatEventPattern(const std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& match,
                               int bytes, bool variable) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int k = 0; k < bytes; ++k) {
    const auto i = static_cast<std::size_t>(bytes - 1 - k);
    const std::uint8_t m = i < mask.size() ? mask[i] : 0, v = i < match.size() ? match[i] : 0;
    if (m == 0) {
      // Once a byte has been written, a don't-care byte must keep its place. Mask FF 0F 00 with
      // match 34 12 00 gives "X234", padded to "XXX234" when the length is fixed.
      if (!text.empty()) text += "XX";
      continue;
    }
    for (int shift : {4, 0}) {
      const int mn = (m >> shift) & 0xF;
      text += mn == 0 ? 'X' : (mn == 0xF ? kDigits[(v >> shift) & 0xF] : '?');
    }
  }
  if (!variable && text.size() < static_cast<std::size_t>(2 * bytes))
    text.insert(0, static_cast<std::size_t>(2 * bytes) - text.size(), 'X');
  return text;
}
