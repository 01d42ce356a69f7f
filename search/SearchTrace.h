// What the search tests read of a trace: one stored packet record at a time
// (SearchRecord), the packet's data field (the packet-kind handler's view of
// it), the decoded records of the item store and the trace document's
// services (error index, channel speeds, On-The-Go host roles, the shared
// search buffer). The trace document implements SearchTrace; tests implement
// it over hand-made records. Used by one search walk at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trace/LevelItemId.h"
#include "trace/UsbPacketRecord.h"

// Item handles are the trace store's LevelItemId (level in bits 27-31, index
// in bits 0-26, kNoItem for none).
using ItemHandle = LevelItemId;

// Level bits of one handle combined with the index bits of another value.
constexpr ItemHandle CombineLevelIndex(ItemHandle levelFrom, std::uint32_t index) {
  return (levelFrom & ~kItemIndexMask) | (index & kItemIndexMask);
}

class SearchTrace;
class CTraceEntity;

// One stored packet or bus-event record as the search sees it. The walker
// fills it from the record accessor; every byte is in stored (wire) bit order.
struct SearchRecord {
  const std::uint8_t* bytes = nullptr;    // the whole stored record, header included
  std::uint32_t length = 0;               // its length in bytes
  const std::uint8_t* payload = nullptr;  // from byte 10 on; null when the payload is missing
  std::uint32_t payloadLength = 0;        // 0 when missing
  ItemHandle handle = kNoItem;            // the record's item handle, -1 when none
  // The record's channel, 0 or 1: read it through RecordChannel, which asks
  // channelSource (the accessor the record is loaded in) the first time a
  // test needs it; without a source this value is the channel.
  mutable int channel = 0;
  mutable CTraceEntity* channelSource = nullptr;
  SearchTrace* trace = nullptr;           // the record's document, may be null
};

// The record's channel (0 or 1), asked of its accessor once.
int RecordChannel(const SearchRecord& record);

// The packet's data field inside the stored record (the packet-kind
// handler's GetData and GetDataLength).
struct PacketDataField {
  const std::uint8_t* data = nullptr;
  std::int32_t length = 0;  // as the handler computes it (negative for packets without data)
  // Set while the field is still to be asked of this record's trace: the
  // search asks for it only when a test reads it (ResolvePacketDataField).
  mutable const SearchRecord* pendingRecord = nullptr;
  mutable bool missing = false;  // the trace had no field for the record
};

// Asks a pending field of its record's trace (see ResolvePacketDataField).
const PacketDataField* AskPacketDataField(const PacketDataField* field);

// The data field of a USB packet as the trace document gives it to the
// search: the bytes after the PID, without the CRC16, for a data packet
// (length 0 when the record is too short for its CRC); data -1 length for
// other packets. False for bus conditions and records without a payload.
inline bool GetUsbPacketDataField(const SearchRecord& record, PacketDataField* field) {
  if (field == nullptr || record.bytes == nullptr || record.length < 10 || IsUsbEventRecord(record.bytes) ||
      record.payload == nullptr || record.payloadLength == 0) {
    return false;
  }
  const int code = record.payload[0] & 0x0F;
  if (code > 3) {
    field->data = nullptr;
    field->length = -1;
    return true;
  }
  field->data = record.payload + 1;
  field->length = static_cast<std::int32_t>(record.payloadLength) - 3;
  if (field->length < 0) field->length = 0;
  return true;
}

// Services of the trace document and its item store. Every operation has a
// neutral answer so that a document without a service (or a test) need not
// supply it.
class SearchTrace {
 public:
  virtual ~SearchTrace() = default;

  // Whether GetPacketDataField is GetUsbPacketDataField (the USB document's
  // rule): the search then works the field out itself, with no call.
  bool GivesUsbPacketDataField() const { return usbPacketDataField_; }

  // The packet-kind handler's data field of a record; false when none.
  virtual bool GetPacketDataField(const SearchRecord& record, PacketDataField* field) { return false; }

  // Item store: the decoded record of an item of a decoded level (1 to 3,
  // or a level a decoding script builds) and its length in bytes; null
  // when there is none.
  virtual const std::uint8_t* GetItemRecord(ItemHandle item, std::uint32_t* length) { return nullptr; }
  // Whether the document has an item store at all.
  virtual bool HasItemStore() { return false; }
  // Whether the packet is linked into an item of a finished higher level.
  virtual bool IsPacketInFinishedItem(std::uint32_t packetIndex) { return false; }

  // Error index: whether the error type (one of 0x1 to 0x4000) is recorded
  // for the packet.
  virtual bool HasError(std::uint32_t errorBit, std::uint32_t packetIndex) { return false; }
  // The speed code the USB information block gives the recording channel
  // (1 full speed, 2 low speed, any other value high speed).
  virtual int GetChannelSpeed(int channel) { return 0; }
  // The On-The-Go host role (0 or 1) of a packet; 0 without On-The-Go data.
  virtual int GetOtgHostRole(std::uint32_t packetIndex) { return 0; }
  // 1 when lo < hi, both packets exist, share a channel and no packet between
  // them is on that channel.
  virtual bool IsNextOnSameChannel(std::uint32_t lo, std::uint32_t hi) { return false; }

  // The shared search buffer of the USB trace (grown on demand).
  virtual bool ReserveSearchBuffer(std::size_t size) { return false; }
  virtual std::uint8_t* GetSearchBuffer() { return nullptr; }
  // Reads a transaction's data, or a transfer's data with the 8 request bytes
  // first for control transfers, into the buffer; false when it cannot.
  virtual bool ReadItemData(ItemHandle item, std::uint8_t* buffer, std::size_t size) { return false; }

  // 0 for an ordinary trace (legacy levels switch off the span selection).
  virtual int GetLegacyLevelWord() { return 0; }
  // The active trace view's wish to open matched transfer data (its view
  // settings' option bit 3), and the flag that makes its Find Next do it.
  virtual bool ActiveViewOpensTransferData() { return false; }
  virtual void SetOpenMatchedTransferData() {}

 protected:
  // Set by a trace whose GetPacketDataField answers as GetUsbPacketDataField.
  bool usbPacketDataField_ = false;
};

// The field with its data: a pending field is asked of its record's trace
// now (once); null when there is none.
inline const PacketDataField* ResolvePacketDataField(const PacketDataField* field) {
  if (field == nullptr) return nullptr;
  if (const SearchRecord* record = field->pendingRecord) {
    if (record->trace == nullptr || !record->trace->GivesUsbPacketDataField()) return AskPacketDataField(field);
    field->pendingRecord = nullptr;
    if (!GetUsbPacketDataField(*record, const_cast<PacketDataField*>(field))) field->missing = true;
  }
  return field->missing ? nullptr : field;
}

// The level model of the trace view as the search marks matches in it.
class SearchViewSettings {
 public:
  virtual ~SearchViewSettings() = default;
  // Stores the view's last match with its span (relative to the data start).
  virtual void SetLastMatch(ItemHandle item, int firstElement, int lastElement) = 0;
  // Sets or clears the item's search-match flag.
  virtual void SetMatchFlag(ItemHandle item, int on) = 0;
};
