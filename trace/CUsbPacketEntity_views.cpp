// The three bit views of a USB packet record: payload, full packet and the
// bits as sent with stuff bits.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "trace/CUsbPacketEntity.h"
#include "trace/UsbPacketRecord.h"

namespace {

inline int BitAt(const std::uint8_t* bytes, std::uint32_t bit) { return (bytes[bit >> 3] >> (7 - (bit & 7))) & 1; }

inline void SetBit(std::uint8_t* bytes, std::uint32_t bit) { bytes[bit >> 3] |= static_cast<std::uint8_t>(0x80 >> (bit & 7)); }

// Bit stuffing of one byte sent most significant bit first, entered with a
// run of 0-5 ones: the stuff bits it needs and the run it leaves.
struct StuffStep {
  std::uint8_t stuffBits;
  std::uint8_t runAfter;
};

constexpr std::array<std::array<StuffStep, 256>, 6> MakeStuffSteps() {
  std::array<std::array<StuffStep, 256>, 6> table{};
  for (int run = 0; run < 6; ++run) {
    for (int byte = 0; byte < 256; ++byte) {
      int ones = run;
      int stuffed = 0;
      for (int b = 7; b >= 0; --b) {
        if ((byte >> b) & 1) {
          if (++ones == 6) {
            ++stuffed;
            ones = 0;
          }
        } else {
          ones = 0;
        }
      }
      table[run][byte] = StuffStep{static_cast<std::uint8_t>(stuffed), static_cast<std::uint8_t>(ones)};
    }
  }
  return table;
}

constexpr auto kStuffSteps = MakeStuffSteps();

// The bits of w that start six 1s in a row, wire order running from the
// high bit down (w & w << 1 & ... & w << 5), in three steps: pairs, fours,
// then fours with a pair.
inline std::uint64_t SixOnesMarks(std::uint64_t w) {
  const std::uint64_t pairs = w & (w << 1);
  return (pairs & (pairs << 2)) & (pairs << 4);
}

// The payload's bits as sent, stuff bits included. With eightBytesBefore
// the 8 bytes in front of the payload may be read (a record's header).
std::uint32_t StuffedPayloadBitsOf(const std::uint8_t* payload, std::uint32_t n, bool eightBytesBefore) {
  // A stuff bit follows every sixth consecutive 1; the run restarts after
  // each 0 and each stuff bit. So a run of L ones (counting the run carried
  // in) takes L / 6 stuff bits.
  std::uint32_t stuffBits = 0;
  unsigned ones = 0;
  std::uint32_t i = 0;
  // Eight bytes at a time as one 64-bit word in wire order (first bit
  // highest; the last word of fewer bytes is filled up with 0s, which end
  // a run and need no stuff bit: it is read as the 8 bytes that end the
  // payload, shifted, where those can be read). sixOnes marks each bit that starts six
  // 1s within the word: a run of 6-11 ones gives one contiguous group of
  // marks, so when the run carried in cannot reach six with the word's
  // first bits and no run reaches twelve, the stuff bits are the groups
  // and the run carried out is the last run less a stuffed six. Any other
  // word takes the table, byte by byte.
  for (; i < n; i += 8) {
    const std::uint32_t take = std::min<std::uint32_t>(8, n - i);
    std::uint64_t w = 0;
    if (take == 8) {
      std::memcpy(&w, payload + i, 8);
      if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    } else if (n >= 8 || eightBytesBefore) {
      std::memcpy(&w, payload + i + take - 8, 8);
      if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
      w <<= 8 * (8 - take);
    } else {
      for (std::uint32_t k = 0; k < take; ++k) w |= std::uint64_t{payload[i + k]} << (56 - 8 * k);
    }
    const std::uint64_t sixOnes = SixOnesMarks(w);
    if (ones + static_cast<unsigned>(std::countl_one(w)) < 6 && (sixOnes & (sixOnes << 6)) == 0) {
      // One bit per group: few, so counted one by one (the build's baseline
      // has no popcount instruction).
      for (std::uint64_t groups = sixOnes & ~(sixOnes >> 1); groups != 0; groups &= groups - 1) ++stuffBits;
      const unsigned last = static_cast<unsigned>(std::countr_one(w));
      ones = last < 6 ? last : last - 6;
      continue;
    }
    for (std::uint32_t k = i; k < i + take; ++k) {
      const StuffStep step = kStuffSteps[ones][payload[k]];
      stuffBits += step.stuffBits;
      ones = step.runAfter;
    }
  }
  return n * 8 + stuffBits;
}

// The same for a payload of 1-8 bytes with the 8 bytes in front of it
// readable: one word, most often with no run of twelve 1s, counted inline.
inline std::uint32_t StuffedShortPayloadBitsOf(const std::uint8_t* payload, std::uint32_t n) {
  std::uint64_t w = 0;
  std::memcpy(&w, payload + n - 8, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  w <<= 8 * (8 - n);
  const std::uint64_t sixOnes = SixOnesMarks(w);
  if ((sixOnes & (sixOnes << 6)) != 0) return StuffedPayloadBitsOf(payload, n, true);
  std::uint32_t stuffBits = 0;
  for (std::uint64_t groups = sixOnes & ~(sixOnes >> 1); groups != 0; groups &= groups - 1) ++stuffBits;
  return n * 8 + stuffBits;
}

}  // namespace

std::uint32_t CUsbPacketEntity::CountStuffedPayloadBits(const std::uint8_t* payload, std::uint32_t n) const {
  return StuffedPayloadBitsOf(payload, n, false);
}

std::uint32_t CUsbPacketEntity::StuffedBitCount() {
  if (CByteBuffer* view = FreshView(kStuffedSlot)) return view->BitCount();
  // The stuffed view's bit count straight from the record bytes: SYNC, the
  // payload with its stuff bits, the EOP bytes. Payload bytes past the end
  // of a short record read as 0 in the view and so add no stuff bits.
  // The payload length and the EOP count are asked once (GetEopBytes and
  // GetSyncByteCount would each ask again): the EOP bytes the record holds,
  // then the SYNC byte after the EOP count it claims.
  // The common record (no blocks, no EOP bytes) takes its payload length
  // inline and has no EOP count to ask.
  std::uint32_t n = 0;
  int claimedEop = 0;
  if (!KeepCommonPayloadLength(n)) {
    n = GetPayloadLength();
    claimedEop = GetEopCount();
  }
  return StuffedBitsOf(n, claimedEop);
}

std::uint32_t CUsbPacketEntity::StuffedBitsOf(std::uint32_t n, int claimedEop) const {
  const std::uint32_t afterPayload = UsbRecord::kHeaderSize + n;
  const std::uint32_t eopCount = static_cast<std::uint32_t>(std::min(claimedEop, BytesInRecordFrom(afterPayload)));
  std::uint32_t syncCount = 0;
  if (HasSyncByte()) {
    const std::uint32_t at = afterPayload + static_cast<std::uint32_t>(claimedEop);
    syncCount = BytesInRecordFrom(at) > 0 && record_[at] > 7 ? 2 : 1;
  }
  const std::uint32_t held = std::min(n, GetPayloadAreaLength());
  // The record's header precedes its payload: a short payload is read as
  // the word that ends it.
  std::uint32_t payloadBits = 8 * (n - held);
  if (record_ && held > 0) {
    const std::uint8_t* payload = record_ + UsbRecord::kHeaderSize;
    payloadBits += held <= 8 ? StuffedShortPayloadBitsOf(payload, held) : StuffedPayloadBitsOf(payload, held, true);
  }
  return 8 * syncCount + payloadBits + 8 * eopCount;
}

CByteBuffer* CUsbPacketEntity::GetPayloadView(bool withFields) {
  CByteBuffer* view = FreshView(kPayloadSlot);
  if (!view) {
    const std::uint32_t n = GetPayloadLength();
    view = &PrepareView(kPayloadSlot, CByteBuffer::kPayload, n, n * 8, false);
    view->Layout().RemoveAll();
    // A high-speed record too short to hold its PID byte still shows one
    // payload byte: it reads 0 (an invalid PID), never a byte from beyond
    // the record or one left in the buffer by an earlier record.
    const std::uint32_t held = std::min(n, GetPayloadAreaLength());
    if (n > held) std::memset(view->Bytes() + held, 0, n - held);
    if (record_ && held > 0) view->WriteAt(record_ + UsbRecord::kHeaderSize, held, 0);
  }
  if (withFields && !viewHasFields_[kPayloadSlot]) {
    view->Layout().RemoveAll();
    viewHasFields_[kPayloadSlot] = true;
    if (PacketFieldDeclarer declarer = GetPacketFieldDeclarer()) declarer(*this);
  }
  return view;
}

CByteBuffer* CUsbPacketEntity::GetFullView(bool withFields) {
  CByteBuffer* payload = GetPayloadView(withFields);
  CByteBuffer* view = FreshView(kFullSlot);
  if (view && (!withFields || viewHasFields_[kFullSlot])) return view;

  const RecordByteRange* sync = GetSyncBytes();
  const RecordByteRange* eop = GetEopBytes();
  const std::uint32_t syncCount = sync ? sync->count : 0;
  const std::uint32_t eopCount = eop ? eop->count : 0;
  const std::uint32_t n = payload->ByteCount();
  const std::uint32_t bytes = syncCount + n + eopCount;
  view = &PrepareView(kFullSlot, CByteBuffer::kFullPacket, bytes, bytes * 8, true);
  if (sync) view->WriteAt(sync->address, syncCount, 0);
  view->WriteAt(payload->Bytes(), n, syncCount);
  if (eop) view->WriteAt(eop->address, eopCount, syncCount + n);
  std::uint32_t* values = view->BitValues();
  for (std::uint32_t bit = 0; bit < bytes * 8; ++bit) values[bit] = static_cast<std::uint32_t>(BitAt(view->Bytes(), bit));

  CBitFieldLayout& layout = view->Layout();
  layout.RemoveAll();
  if (withFields) {
    if (sync) layout.DeclareField(8 * static_cast<int>(syncCount), "SYNC");
    const CBitFieldLayout& fields = payload->Layout();
    for (int i = 0; i < fields.GetFieldCount(); ++i) layout.AddField(fields.FieldAt(i));
    if (eopCount > 0) layout.DeclareField(8 * static_cast<int>(eopCount), "Eop");
    viewHasFields_[kFullSlot] = true;
  }
  return view;
}

CByteBuffer* CUsbPacketEntity::GetStuffedView(bool withFields) {
  CByteBuffer* payload = GetPayloadView(withFields);
  CByteBuffer* view = FreshView(kStuffedSlot);
  if (view && (!withFields || viewHasFields_[kStuffedSlot])) return view;

  const RecordByteRange* sync = GetSyncBytes();
  const RecordByteRange* eop = GetEopBytes();
  const std::uint32_t syncCount = sync ? sync->count : 0;
  const std::uint32_t eopCount = eop ? eop->count : 0;
  const std::uint32_t n = payload->ByteCount();
  const std::uint32_t payloadBits = CountStuffedPayloadBits(payload->Bytes(), n);
  const std::uint32_t bitCount = 8 * syncCount + payloadBits + 8 * eopCount;
  const std::uint32_t byteCount = (bitCount + 7) / 8;
  if (!withFields) {
    // Only the sizes: enough for the duration and the byte count.
    PrepareView(kStuffedSlot, CByteBuffer::kStuffedBits, byteCount, bitCount, false).Layout().RemoveAll();
    return views_[kStuffedSlot].get();
  }

  view = &PrepareView(kStuffedSlot, CByteBuffer::kStuffedBits, byteCount, bitCount, true);
  std::uint8_t* out = view->Bytes();
  std::uint32_t* values = view->BitValues();
  std::memset(out, 0, byteCount);
  for (std::uint32_t i = 0; i < byteCount * 8; ++i) values[i] = CByteBuffer::kUnsetBit;

  std::uint32_t pos = 0;
  for (std::uint32_t bit = 0; bit < 8 * syncCount; ++bit, ++pos) {
    const int value = BitAt(sync->address, bit);
    if (value) SetBit(out, pos);
    values[pos] = static_cast<std::uint32_t>(value);
  }
  // Payload bits in wire order with the stuff bits; remember after which
  // payload bit each stuff bit came.
  std::vector<std::uint32_t> stuffedAfter;
  int ones = 0;
  const std::uint8_t* bytes = payload->Bytes();
  for (std::uint32_t bit = 0; bit < n * 8; ++bit) {
    const int value = BitAt(bytes, bit);
    if (value) SetBit(out, pos);
    values[pos++] = static_cast<std::uint32_t>(value);
    if (!value) {
      ones = 0;
      continue;
    }
    if (++ones == 6) {
      values[pos++] = CByteBuffer::kStuffBit;  // a 0 in the bytes
      stuffedAfter.push_back(bit);
      ones = 0;
    }
  }
  // The EOP bytes from the next byte boundary, copied whole.
  if (eopCount > 0) view->WriteAt(eop->address, eopCount, (pos + 7) / 8);

  CBitFieldLayout& layout = view->Layout();
  layout.RemoveAll();
  if (sync) layout.DeclareField(8 * static_cast<int>(syncCount), "SYNC");
  const CBitFieldLayout& fields = payload->Layout();
  const int fieldCount = fields.GetFieldCount();
  std::uint32_t fieldStart = 0;
  std::size_t next = 0;
  for (int i = 0; i < fieldCount; ++i) {
    BitFieldDesc field = fields.FieldAt(i);
    const std::uint32_t width = field.width > 0 ? static_cast<std::uint32_t>(field.width) : 0;
    const std::uint32_t fieldEnd = fieldStart + width;  // payload bits [start, end)
    // A stuff bit after a bit of the field widens it, except the one that
    // follows the last payload field.
    while (next < stuffedAfter.size() && stuffedAfter[next] < fieldEnd) {
      if (stuffedAfter[next] >= fieldStart && !(i == fieldCount - 1 && stuffedAfter[next] == fieldEnd - 1)) {
        ++field.width;
      }
      ++next;
    }
    layout.AddField(field);
    fieldStart = fieldEnd;
  }
  if (eopCount > 0) layout.DeclareField(8 * static_cast<int>(eopCount), "Eop");
  viewHasFields_[kStuffedSlot] = true;
  return view;
}
