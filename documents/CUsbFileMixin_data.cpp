/*
 * Gathers the payload bytes behind a decoded transaction, split transaction or transfer by walking
 * down the level store to the packets that carry data, and packs raw recording words into a packet
 * header. ReadItemData picks a path by item level, and one reader is reloaded packet by packet, so
 * FindDataPacket has to succeed before bytes are taken from it. For splits and transfers a running
 * offset passes through the appending helpers and becomes the total, while a true result from them
 * means that the limit cut data off. GetRequestData builds on this and reverses the bits of the
 * data bytes it hands out.
 */
#include "documents/CUsbFileMixin_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "trace/CTraPool.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/UsbCrc.h"
#include "trace/UsbRequestData.h"
#include "packetkinds/CPacketKind.h"

namespace UsbItemData {

namespace {

constexpr std::uint32_t kDataPacketMark = 0x80000000u;
// The length sits in bits 5 to 15 of the word, so the largest ordinary word, 0xFF7F, still gives
// 0xFF7F >> 5 = 2043 bytes.
constexpr std::uint16_t kFirstNoLengthWord = 0xFF80;   // bits 7-15 all set: no ordinary length

std::uint16_t Word45(const std::uint8_t* r) { return CUsbTransactionView{r}.GetWord45(); }
bool HasOrdinaryLength(const std::uint8_t* r) { return Word45(r) < kFirstNoLengthWord; }
bool IsAcknowledged(const std::uint8_t* r) {
  return CUsbTransactionView{r}.HasHandshake(UsbTransaction::kAckBit | UsbTransaction::kNyetBit);
}
bool IsAccepted(const std::uint8_t* r) { return HasOrdinaryLength(r) && IsAcknowledged(r); }
bool HasSetupToken(const std::uint8_t* r) { return CUsbTransactionView{r}.HasToken(UsbTransaction::kSetupBit); }

// The data bytes of the packet under the reader and their count.
const std::uint8_t* PacketData(CTraceEntity* reader, int& count) {
  count = 0;
  // A null reader or an entity of another type becomes null here, which leaves count at 0 and
  // gives the caller nothing to copy.
  auto* entity = dynamic_cast<CUsbPacketEntity*>(reader);
  if (!entity || !entity->GetRecordBytes()) return nullptr;
  CPacketKind* kind = GetPacketKind(entity, entity->GetDocument());
  const std::uint8_t* data = kind->GetVariablePart();
  if (!data) return nullptr;
  count = std::max(kind->GetDataLength(), 0);
  // Never past the loaded record.
  const std::uint8_t* end = entity->GetRecordBytes() + entity->GetRecordLength();
  // When data already lies behind the end of the record, the inner maximum turns the negative
  // distance into 0, so count cannot go below zero.
  count = static_cast<int>(std::min<std::ptrdiff_t>(count, std::max<std::ptrdiff_t>(end - data, 0)));
  return data;
}

// Appends the data of a level-1 transaction that has a data packet.
bool AppendTransaction(const CTraPool& store, LevelItemId transaction, CTraceEntity& reader,
                       std::uint8_t* destination, std::int32_t& offset, std::int32_t limit) {
  const std::uint8_t* record = store.GetRecordAddress(transaction);
  // FindDataPacket also loads the packet into reader, where ReadTransactionData picks it up. False
  // covers both a transaction without data and one that fitted whole, so callers simply go on with
  // the next.
  if (!record || !FindDataPacket(store, transaction, &reader)) return false;
  std::int32_t length = 0;
  return ReadTransactionData(&reader, destination, record, offset, limit, length);
}

// Appends the data of the high-speed transactions of a split transaction.
bool AppendSplitTransaction(const CTraPool& store, LevelItemId split, CTraceEntity& reader,
                            std::uint8_t* destination, std::int32_t& offset, std::int32_t limit) {
  for (CChildIterator it(store, split); it.IsValid(); it.Next()) {
    const LevelItemId child = it.Current();
    const std::uint8_t* record = store.GetRecordAddress(child);
    // Children of another level, or with a speed code other than 0, add no bytes to the result.
    if (ItemLevel(child) != 1 || !record || CUsbTransactionView{record}.GetSpeedCode() != 0) continue;
    if (AppendTransaction(store, child, reader, destination, offset, limit)) return true;
  }
  return false;
}

void ReverseEach(std::uint8_t* bytes, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) bytes[i] = ReverseByteBits(bytes[i]);
}

// Waits until a level is complete; false when it will not be. The job
// thread that builds the levels never waits for them.
bool LevelReady(CAnalyzerDoc& doc, CTraPool& store, int level) {
  if (store.IsComplete(level)) return true;
  // Waiting on the job thread would block the very work that completes the level, so the caller
  // gets a refusal instead.
  if (doc.GetJobThread() && doc.GetJobThread()->IsCurrentThread()) return false;
  return doc.WaitForLevels(LevelMask::OfLevel(level)) != 0;
}

}  // namespace

bool FindDataPacket(const CTraPool& store, LevelItemId transaction, CTraceEntity* reader) {
  if (!reader || transaction == kNoItem || ItemLevel(transaction) != 1) return false;
  for (CChildIterator it(store, transaction); it.IsValid(); it.Next()) {
    const LevelItemId packet = it.Current();
    if (!store.IsLeafLevel(ItemLevel(packet))) continue;
    if (store.GetUnitStartMask(packet) & kDataPacketMark) {
      // The loaded record stays in reader after the return; on a false result reader keeps
      // whatever it held before.
      reader->LoadRecord(packet);
      return true;
    }
  }
  return false;
}

bool ReadTransactionData(CTraceEntity* reader, std::uint8_t* destination, const std::uint8_t* record,
                         std::int32_t& offset, std::int32_t limit, std::int32_t& length) {
  length = 0;
  if (!record) return false;
  // A word of 0x0100 gives 256 >> 5 = 8 bytes. Without an ordinary length the largest 11-bit value
  // stands in, so that the packet's own size decides below.
  int n = HasOrdinaryLength(record) ? (Word45(record) >> 5) : 2047;
  if (HasSetupToken(record)) n = std::min(n, 8);
  int available = 0;
  const std::uint8_t* data = PacketData(reader, available);
  // A length the packet does not hold is read as far as the packet goes.
  n = std::min(n, available);
  bool reached = false;
  // An exact fit does not count as reached. With limit 64, offset 60 and n 8, four bytes are taken
  // and the answer is true; with n 4 all are taken and the answer is false.
  if (offset + n > limit) {
    n = std::max(limit - offset, 0);
    reached = true;
  }
  // With a null destination nothing is copied, but offset still grows, so the same call can be
  // used to measure the data.
  if (n > 0 && destination && data) std::memcpy(destination + offset, data, static_cast<std::size_t>(n));
  offset += n;
  length = n;
  return reached;
}

std::int32_t ReadItemData(const CTraPool& store, CTraceRecordSource* source, LevelItemId item,
                          std::uint8_t* destination, std::int32_t maximum, bool all) {
  if (item == kNoItem || maximum < 0) return 0;
  CUsbPacketEntity reader(source);
  std::int32_t offset = 0;
  switch (ItemLevel(item)) {
    case 1: {
      if (!FindDataPacket(store, item, &reader)) return 0;
      int count = 0;
      const std::uint8_t* data = PacketData(&reader, count);
      if (data && destination) std::memcpy(destination, data, static_cast<std::size_t>(std::min(count, maximum)));
      // The full count is returned even when it exceeds maximum, so a caller must not take the
      // result as the number of bytes copied.
      return count;
    }
    case 2:
      AppendSplitTransaction(store, item, reader, destination, offset, maximum);
      return offset;
    case 3:
      for (CChildIterator it(store, item); it.IsValid(); it.Next()) {
        const LevelItemId child = it.Current();
        const std::uint8_t* record = store.GetRecordAddress(child);
        if (!record) continue;
        // A SETUP with an ordinary length is taken even without a handshake, because the bytes of
        // the later stages are located behind its eight.
        const bool setup = HasSetupToken(record) && HasOrdinaryLength(record);
        if (!(all || IsAccepted(record) || setup)) continue;
        const std::int32_t before = offset;
        const bool reached = ItemLevel(child) == 2 && CUsbTransactionView{record}.IsSplit()
                                 ? AppendSplitTransaction(store, child, reader, destination, offset, maximum)
                                 : AppendTransaction(store, child, reader, destination, offset, maximum);
        if (reached) break;
        // The data of a control transfer begins with its eight setup bytes.
        // A setup stage that holds fewer (a device-emulation script keeps
        // none of the host's bytes) leaves the request unknown: the bytes of
        // the stages after it would be read as one.
        if (setup && offset - before < 8) break;
      }
      return offset;
    default:
      return 0;
  }
}

bool GetRequestData(CAnalyzerDoc& doc, UsbRequestData& request) {
  CTraPool* store = doc.GetTraPool();
  if (!store) {
    if (request.mode == 0) request.dataLength = 0;
    return false;
  }
  if (request.mode == 0) {
    const std::int32_t size = request.dataLength;
    // On entry dataLength is the capacity of the buffer, on return the bytes delivered. Clearing
    // it first makes each failure below report 0.
    request.dataLength = 0;
    if (!LevelReady(doc, *store, 3)) return false;
    const LevelItemId transfer = store->GetAncestorOrSelf(request.packet, 3);
    const std::uint8_t* bytes = transfer == kNoItem ? nullptr : store->GetRecordAddress(transfer);
    if (!bytes) return false;
    const CUsbTransferView t{bytes};
    request.hostRole = static_cast<std::uint8_t>(t.GetHostRole());
    std::int32_t length = static_cast<std::int32_t>(std::min<std::uint32_t>(
        static_cast<std::uint32_t>(std::max(size, 0)), t.GetLength()));
    // Having no data or no buffer still counts as success, with dataLength left at 0.
    if (length == 0 || !request.dataBuffer) return true;
    if (t.IsControl()) {
      // A control transfer: its data follows the eight setup bytes.
      std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length) + 8);
      // The eight setup bytes are read along and then dropped: for a length of 18, up to 26 bytes
      // are read and 18 delivered. If fewer than 8 arrive, the clamp gives 0.
      const std::int32_t read = ReadItemData(*store, &doc, transfer, buffer.data(), length + 8, false);
      length = std::clamp(std::min(read, length + 8) - 8, 0, length);
      std::memcpy(request.dataBuffer, buffer.data() + 8, static_cast<std::size_t>(length));
    } else {
      length = std::min(ReadItemData(*store, &doc, transfer, request.dataBuffer, length, false), length);
    }
    request.dataLength = length;
    ReverseEach(request.dataBuffer, length);
    return true;
  }

  if (!LevelReady(doc, *store, 1)) return false;
  LevelItemId item = store->GetAncestorOrSelf(request.packet, 1);
  const std::uint8_t* record = item == kNoItem ? nullptr : store->GetRecordAddress(item);
  if (!record) return false;
  request.hostRole = static_cast<std::uint8_t>(CUsbTransactionView{record}.GetHostRole());
  // For a split, the level-1 record supplies only the host role; the address, setup bytes and
  // handshake come from the level-2 record above it.
  if (CUsbTransactionView{record}.IsSplit()) {
    if (!LevelReady(doc, *store, 2)) return false;
    item = store->GetAncestorOrSelf(request.packet, 2);
    record = item == kNoItem ? nullptr : store->GetRecordAddress(item);
    if (!record) return false;
  }
  // The address moves up one bit and leaves bit 0 clear: address 5 becomes 10.
  request.addressByte = static_cast<std::uint8_t>(CUsbTransactionView{record}.GetAddress() << 1);
  if (request.pidByte == UsbRequestData::kSetupPidByte) {
    if (request.setupBuffer) {
      // Starts as zeros, so a setup packet with fewer than eight bytes leaves the rest of the
      // caller's buffer zero.
      std::uint8_t setup[8] = {};
      ReadItemData(*store, &doc, item, setup, 8, false);
      ReverseEach(setup, 8);
      std::memcpy(request.setupBuffer, setup, 8);
    }
    return true;
  }
  // Other PIDs copy no data here. The answer only says whether the transaction has an ordinary
  // length and was acknowledged, with endpoint type 1 needing no handshake.
  return HasOrdinaryLength(record) &&
         (IsAcknowledged(record) || CUsbTransactionView{record}.GetEndpointType() == 1);
}

// The record needs room for at least ten bytes, since bytes 4 to 9 are written without a length
// check.
void SetRecordHeader(std::uint8_t* record, std::uint32_t a, std::uint32_t b) {
  if (!record) return;
  const std::uint32_t k = (b >> 8) & 0x0F;
  // Bits 4, 6 and 7 of the old flag byte survive; the others are rebuilt from k. For k = 13 the
  // new bits are 5 | 0x08 | 0x20 = 0x2D.
  std::uint8_t flags = static_cast<std::uint8_t>(record[0] & 0xD0);
  flags |= static_cast<std::uint8_t>(k & 7);
  if (k >= 4) flags |= 0x08;
  if (k >= 12) flags |= 0x20;
  record[0] = flags;
  // Thirteen bits hold up to 8191, enough for the 7500 ticks of 60 MHz in one microframe of 125
  // microseconds. They are stored low byte first.
  const std::uint32_t ticks = (a >> 16) & 0x1FFF;
  record[4] = static_cast<std::uint8_t>(ticks);
  record[5] = static_cast<std::uint8_t>(ticks >> 8);
  record[6] = static_cast<std::uint8_t>(b >> 16);
  record[7] = static_cast<std::uint8_t>(b >> 24);
  // Bit 2 of the low half of a is dropped; the other fifteen bits go into the record unchanged.
  const std::uint32_t low = a & 0xFFFB;
  record[8] = static_cast<std::uint8_t>(low);
  record[9] = static_cast<std::uint8_t>(low >> 8);
}

}  // namespace UsbItemData
