/*
 * Holds one trace record at a time and answers for its times, payload bits and external inputs.
 * The bytes are either the caller's own or a copy in ownedBuffer_; record_, length_ and end_
 * describe whichever is current, and the two time stamps are read at record_ and end_. Taking a
 * record moves recordSerial_ on, so a view built for an earlier record is rebuilt when it is next
 * asked for.
 */
#include "trace/CTraceEntity.h"

#include <cstdio>
#include <cstring>

#include "trace/CTraceRecordSource.h"
#include "trace/UsbPacketRecord.h"

CTraceEntity::CTraceEntity(CTraceRecordSource* document) : document_(document) { stamp_.Clear(); }

CTraceEntity::~CTraceEntity() = default;

// Also points record_ back at the owned buffer, which matters after an attach. The size is at
// least 1, so empty() means that no buffer was made yet. With a first need of 40 and a later one
// of 500, the size goes 40, 415, 790.
void CTraceEntity::EnsureOwnedBuffer(std::uint32_t needed) {
  if (ownedBuffer_.empty()) {
    // The first buffer is exactly as large as the first record needs.
    ownedBuffer_.assign(needed > 0 ? needed : 1, 0);
  } else if (ownedBuffer_.size() < needed) {
    // Grow in fixed steps; the buffer is reused for every later record.
    std::size_t capacity = ownedBuffer_.size();
    while (capacity < needed) capacity += kBufferStep;
    ownedBuffer_.assign(capacity, 0);
  }
  capacity_ = static_cast<std::uint32_t>(ownedBuffer_.size());
  record_ = ownedBuffer_.data();
}

void CTraceEntity::SetRecord(const std::uint8_t* bytes, std::uint32_t length, LevelItemId handle, bool copy) {
  if (!copy) {
    AttachRecord(bytes, length, handle);
    return;
  }
  MarkViewsStale();
  // The source may be this accessor's own buffer, which growing replaces.
  std::vector<std::uint8_t> source(bytes, bytes + length);
  EnsureOwnedBuffer(length + UsbRecord::kHeaderSize);
  std::uint8_t* buffer = ownedBuffer_.data();
  if (length > 0) std::memcpy(buffer, source.data(), length);
  // GetEndTime reads a header at end_, so these bytes must exist and be zero rather than left over
  // from a longer record.
  std::memset(buffer + length, 0, UsbRecord::kHeaderSize);
  length_ = length;
  end_ = record_ + length;
  handle_ = handle;
}

// Without a document the earlier record stays in place, though its views are already stale.
// kNoItem gives a record of length 0 over a zeroed header.
void CTraceEntity::LoadRecord(LevelItemId handle) {
  MarkViewsStale();
  if (!document_) return;
  const std::uint32_t length = handle == kNoItem ? 0 : document_->GetRecordLength(handle);
  handle_ = handle;
  // The record and the next record's header, which carries the end time.
  const std::uint32_t needed = length + UsbRecord::kHeaderSize;
  EnsureOwnedBuffer(needed);
  std::uint8_t* buffer = ownedBuffer_.data();
  std::uint32_t got = handle == kNoItem ? 0 : document_->ReadRecordBytes(handle, buffer, needed);
  if (got > needed) got = needed;
  // A short read, such as 43 of 53 bytes for the last record, leaves old buffer contents behind
  // the record; clearing them makes the end stamp read zeros.
  if (got < needed) std::memset(buffer + got, 0, needed - got);
  length_ = length;
  end_ = record_ + length;
}

int CTraceEntity::GetChannel() { return document_ ? document_->GetItemChannel(handle_) : 0; }

namespace {

void StampFromBytes(const std::uint8_t* header, CTraceRecordSource* document, CBusTimeStamp& out) {
  const BusPosition offset = document ? document->GetTimeOffset() : BusPosition{};
  CBusTimeStamp stamp;
  stamp.SetPosition(AddBusPositionOffset(UsbRecordStampTicks(header), UsbRecordStampSeconds(header), offset));
  stamp.UpdateTimeFromPosition();
  out = stamp;
}

}  // namespace

void CTraceEntity::GetStartTime(CBusTimeStamp& out) {
  if (!record_) {
    out.Clear();
    return;
  }
  StampFromBytes(record_, document_, out);
}

void CTraceEntity::GetEndTime(CBusTimeStamp& out) {
  if (!record_) {
    out.Clear();
    return;
  }
  StampFromBytes(end_, document_, out);
}

void CTraceEntity::GetTime(CBusTimeStamp& out, bool end) {
  if (end) {
    GetEndTime(out);
  } else {
    GetStartTime(out);
  }
}

std::int64_t CTraceEntity::GetPacketTimeValue() {
  CBusTimeStamp stamp;
  GetTime(stamp, false);
  return stamp.Time();
}

std::uint32_t CTraceEntity::GetPayloadLength() { return GetPayloadAreaLength(); }

CByteBuffer& CTraceEntity::PrepareView(ViewSlot slot, int kind, std::uint32_t byteCount, std::uint32_t bitCount,
                                       bool withBitValues) {
  auto& view = views_[slot];
  if (!view) {
    view = std::make_unique<CByteBuffer>(kind, byteCount, bitCount, withBitValues);
  }
  view->Reset(kind, byteCount, bitCount, withBitValues);
  viewHasFields_[slot] = false;
  // Marks the view fresh before it has any contents, so the caller must fill it before anyone else
  // asks for it.
  viewSerial_[slot] = recordSerial_;
  return *view;
}

// The flag is ignored here and the layout is left empty. A 13-byte record gives n = 3 and a view
// of 24 bits, copied from behind the 10-byte header.
CByteBuffer* CTraceEntity::GetPayloadView(bool) {
  if (CByteBuffer* view = FreshView(kPayloadSlot)) return view;
  const std::uint32_t n = GetPayloadAreaLength();
  CByteBuffer& view = PrepareView(kPayloadSlot, CByteBuffer::kPayload, n, n * 8, false);
  view.Layout().RemoveAll();
  if (record_) view.WriteAt(record_ + UsbRecord::kHeaderSize, n, 0);
  return &view;
}

CBitFieldLayout* CTraceEntity::GetPayloadFieldLayout() {
  CByteBuffer* view = FreshView(kPayloadSlot);
  return view ? &view->Layout() : nullptr;
}

int CTraceEntity::GetExternalSampleByte(int i) {
  // The base GetExternalSampling leaves both values alone, so they need a start value. With first
  // 3 and step 4, sample 2 was taken at byte 3 + 2 * 4 = 11.
  int step = 0;
  int first = 0;
  GetExternalSampling(step, first);
  return first + i * step;
}

// Compares each sample with the first one, not with its neighbour. With width 4, samples 0101 and
// 0111 differ in bit 1, which is text[2], so the text is "01X1" and its hex form "0xX". Without a
// usable block the text passed in is kept and the last steps work on it.
bool CTraceEntity::FormatExternalInputs(std::string& text, bool hex) {
  int count = 0;
  int width = 0;
  const std::uint8_t* block = GetExternalInputs(count, width);
  if (block && width > 0 && width <= 16) {
    // Samples are read only as far as the block holds them.
    const int blockBits = static_cast<int>(GetExternalInputBlockLength()) * 8;
    if (count > blockBits / width) count = blockBits / width;
    // Samples are packed without gaps, most significant bit first, and may cross a byte border:
    // with width 3, sample 2 takes bits 6 to 8.
    auto sampleAt = [&](int s) {
      unsigned value = 0;
      for (int b = 0; b < width; ++b) {
        const int bit = s * width + b;
        value = (value << 1) | ((block[bit / 8] >> (7 - bit % 8)) & 1u);
      }
      return value;
    };
    text.assign(16, ' ');
    const unsigned first = count > 0 ? sampleAt(0) : 0;
    if (count > 0) {
      for (int i = 0; i < width; ++i) text[i] = ((first >> (width - 1 - i)) & 1u) ? '1' : '0';
    }
    for (int s = 1; s < count; ++s) {
      const unsigned changed = sampleAt(s) ^ first;
      for (int j = 0; j < width; ++j) {
        if ((changed >> j) & 1u) text[width - 1 - j] = 'X';
      }
    }
    const auto last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
  }
  // Must be settled before the hex conversion, which empties a text of, say, 3 digits and would
  // lose the 'X'.
  const bool changed = text.find('X') != std::string::npos;
  if (hex) text = FormatBinaryDigitsAsHex(text);
  return changed;
}

// The stamp is changed in place in the owned buffer. After the copy of an attached record, the end
// time reads the ten zero bytes SetRecord puts behind it.
void CTraceEntity::AppendToDocument(const CBusTimeStamp& offset) {
  if (!document_ || !record_) return;
  if (record_ != ownedBuffer_.data()) {
    // Copy an attached record so the caller's bytes stay unchanged.
    SetRecord(record_, length_, handle_, true);
  }
  document_->OffsetBusPosition(ownedBuffer_.data(), length_, offset);
}

// Two digits make one nibble, so "10" gives "0x2"; "01X11010" gives "0xXA", as only the high
// nibble is unreadable.
std::string FormatBinaryDigitsAsHex(const std::string& digits) {
  const std::size_t n = digits.size();
  if (n != 2 && n != 4 && n != 8) return {};
  // Nibble of the digits [from, to); -1 when a digit is neither 0 nor 1.
  auto nibble = [&](std::size_t from, std::size_t to) {
    int value = 0;
    for (std::size_t i = from; i < to; ++i) {
      if (digits[i] != '0' && digits[i] != '1') return -1;
      value = (value << 1) | (digits[i] - '0');
    }
    return value;
  };
  char text[32];
  if (n <= 4) {
    const int low = nibble(0, n);
    if (low < 0) return "0xX";
    std::snprintf(text, sizeof text, "0x%X", low);
    return text;
  }
  const int high = nibble(0, 4);
  const int low = nibble(4, 8);
  if (high < 0 && low < 0) return "0xXX";
  if (high < 0) {
    std::snprintf(text, sizeof text, "0xX%1X", low);
  } else if (low < 0) {
    std::snprintf(text, sizeof text, "0x%1XX", high);
  } else {
    std::snprintf(text, sizeof text, "0x%1X%1X", high, low);
  }
  return text;
}
