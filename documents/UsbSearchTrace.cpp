#include "documents/UsbSearchTrace.h"

#include <algorithm>
#include <new>

#include "documents/CAnalyzerDoc.h"
#include "documents/CErrorIndex.h"
#include "search/UsbSearchRecord.h"
#include "trace/CTraPool.h"
#include "trace/CUsbTraceData.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/CUsbSplitTransactionRecord.h"
#include "trace/CViewSettings.h"
#include "trace/UsbPacketRecord.h"

namespace {

// The length of the decoded record of an item of levels 1 to 3, or of a
// script level (its low four bits of byte 0 give the length minus 2).
std::uint32_t DecodedRecordLength(int level, const std::uint8_t* record) {
  switch (level) {
    case 1:
      return CUsbTransactionView{record}.IsSplit() ? UsbTransaction::kSplitRecordSize : UsbTransaction::kRecordSize;
    case 2: return UsbSplitTransaction::kRecordSize;
    case 3: return UsbTransfer::kRecordSize;
    default: return (record[0] & 15u) + 2u;
  }
}

}  // namespace

UsbSearchTrace::UsbSearchTrace(CAnalyzerDoc& document, CUsbTraceData& usb) : document_(document), usb_(usb) {
  // The data field is the USB rule below: the search works it out inline.
  usbPacketDataField_ = true;
}

bool UsbSearchTrace::GetPacketDataField(const SearchRecord& record, PacketDataField* field) {
  // The data field of a data packet: the bytes after the PID, without the
  // CRC16; other packets and bus conditions have none.
  return GetUsbPacketDataField(record, field);
}

const std::uint8_t* UsbSearchTrace::GetItemRecord(ItemHandle item, std::uint32_t* length) {
  CTraPool* store = document_.GetTraPool();
  const int level = ItemLevel(item);
  // A saved script level keeps its items' records in its segment of the
  // file (the store has none): its field records are read from there.
  if (store != nullptr && item != kNoItem && level >= kFirstScriptLevel && level < kLevelCount &&
      store->IsLeafLevel(level) && static_cast<std::uint32_t>(ItemIndex(item)) < store->GetItemCount(level)) {
    return ReadSavedRecord(item, length);
  }
  // Saved leaf levels of the built-in decoders are not read as decoded
  // records.
  if (store == nullptr || item == kNoItem || level < 1 || level >= kLevelCount ||
      !(completeLevels_ ? store->IsSetUp(level) && store->IsComplete(level) : store->IsUsable(level)) ||
      static_cast<std::uint32_t>(ItemIndex(item)) >= store->GetItemCount(level)) {
    return nullptr;
  }
  const std::uint8_t* record = store->GetRecordAddress(item);
  if (record == nullptr) return nullptr;
  if (length != nullptr) *length = DecodedRecordLength(level, record);
  return record;
}

const std::uint8_t* UsbSearchTrace::ReadSavedRecord(ItemHandle item, std::uint32_t* length) {
  const std::uint32_t stored = std::min<std::uint32_t>(document_.GetRecordLength(item), kMaxSavedRecordBytes);
  savedRecord_.assign(kMaxSavedRecordBytes, 0);
  const std::uint32_t read = stored == 0 ? 0 : document_.ReadItemBytes(item, savedRecord_.data(), stored);
  if (read == 0) return nullptr;
  if (length != nullptr) *length = read;
  return savedRecord_.data();
}

bool UsbSearchTrace::HasItemStore() { return document_.GetTraPool() != nullptr; }

bool UsbSearchTrace::IsPacketInFinishedItem(std::uint32_t packetIndex) {
  CTraPool* store = document_.GetTraPool();
  if (store == nullptr) return false;
  const LevelItemId parent = store->GetParent(MakeItemId(0, packetIndex));
  return parent != kNoItem && store->IsComplete(ItemLevel(parent));
}

bool UsbSearchTrace::HasError(std::uint32_t errorBit, std::uint32_t packetIndex) {
  CErrorIndex* index = document_.GetErrorIndex();
  return index != nullptr && index->ContainsItem(errorBit, MakeItemId(0, packetIndex));
}

int UsbSearchTrace::GetChannelSpeed(int channel) { return document_.GetChannelSpeed(channel); }

bool UsbSearchTrace::IsNextOnSameChannel(std::uint32_t lo, std::uint32_t hi) {
  if (lo >= hi || hi >= document_.GetLevelItemCount(0)) return false;
  const int channel = document_.GetItemChannel(MakeItemId(0, lo));
  if (document_.GetItemChannel(MakeItemId(0, hi)) != channel) return false;
  for (std::uint32_t i = lo + 1; i < hi; ++i)
    if (document_.GetItemChannel(MakeItemId(0, i)) == channel) return false;
  return true;
}

bool UsbSearchTrace::ReserveSearchBuffer(std::size_t size) {
  try {
    if (buffer_.size() < size) buffer_.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool UsbSearchTrace::ReadItemData(ItemHandle item, std::uint8_t* buffer, std::size_t size) {
  if (buffer == nullptr) return false;
  const std::int32_t maximum = static_cast<std::int32_t>(std::min<std::size_t>(size, 0x7FFFFFFF));
  return usb_.ReadItemData(item, buffer, maximum, false) > 0;
}

void ViewSettingsSearchMarks::SetLastMatch(ItemHandle item, int firstElement, int lastElement) {
  model_.SetLastMatch(item, firstElement, lastElement);
}

void ViewSettingsSearchMarks::SetMatchFlag(ItemHandle item, int on) { model_.SetMatchFlag(item, on != 0); }
