// What the item walkers and the level decoders ask of a trace document: its
// record store, packet count, record readers and read-cache source, the job
// thread that carries its progress, and, for USB documents, the USB layer
// and the error index as the decoders write into them. The trace documents
// (documents/) implement it; tests implement it over records in memory.
// Called on the thread that walks or decodes (the job thread for decoders).
#pragma once

#include <cstdint>
#include <memory>

#include "trace/LevelItemId.h"
#include "trace/UsbDecoderSettings.h"

class CJobThread;
class CRecordReadSource;
class CTraceEntity;
class CTraceRecordSource;
class CTraPool;
class CUsbTraceData;
class CUsbDecoderErrorIndex;

class CTraceDocumentAccess {
 public:
  virtual ~CTraceDocumentAccess() = default;

  // The record store (null before it exists).
  virtual CTraPool* GetStore() = 0;
  // The header's item count: the packets of level 0.
  virtual std::uint32_t GetPacketCount() = 0;
  // Item count of a level: the packet count for level 0, else the store's
  // (0 when the store holds no such level).
  virtual std::uint32_t GetWalkableItemCount(int level);
  // An end of a walk on a level: a given handle stays; kNoItem gives the
  // level's first item (last false) or last item (last true), or kNoItem
  // when the level is empty.
  virtual LevelItemId ResolveLevelItem(LevelItemId item, int level, bool last);
  // A new record accessor for items of the level (the caller owns it).
  virtual std::unique_ptr<CTraceEntity> CreateLevelReader(int level) = 0;
  virtual CRecordReadSource* GetRecordReadSource() = 0;
  virtual CTraceRecordSource* GetRecordSource() = 0;
  // The job thread whose slots show the progress of passes run on it.
  virtual CJobThread* GetProgressThread() = 0;

  // USB documents: the USB layer and the error index (null otherwise).
  virtual CUsbTraceData* GetUsbTraceData() { return nullptr; }
  virtual CUsbDecoderErrorIndex* GetDecoderErrorIndex() { return nullptr; }
  // The header's mask of recorded channels (bit 0 channel 0, bit 1 channel 1).
  virtual std::uint32_t GetRecordedChannelMask() { return 1; }
  // Speed code of a channel from the USB information block: 0 high, 1 full,
  // 2 low, 3 not recorded.
  virtual int GetChannelSpeedCode(int channel) { return 3; }
  // The options the transaction decoder reads at the start of a run.
  virtual UsbDecoderSettings GetUsbDecoderSettings() { return {}; }
};

// Error types of the USB error-type table that the decoders look up or
// enter (their bit values are the error-index keys).
namespace UsbErrorBit {
constexpr std::uint32_t kBadPid = 1;
constexpr std::uint32_t kBadCrc5 = 2;
constexpr std::uint32_t kBadCrc16 = 4;
constexpr std::uint32_t kBadPacketLength = 8;
constexpr std::uint32_t kBadStuffBits = 16;
constexpr std::uint32_t kBadTurnaround = 512;
constexpr std::uint32_t kBadDataToggle = 2048;
constexpr std::uint32_t kLastByteIncomplete = 8192;
constexpr std::uint32_t kBadOtgSignal = 0x4000;
}  // namespace UsbErrorBit

// The USB error index as the level decoders use it: the sorted item lists
// of an error type, the entries the decoders make, the lists they feed and
// the user's endpoint types. The USB error index (documents/) implements it.
class CUsbDecoderErrorIndex {
 public:
  virtual ~CUsbDecoderErrorIndex() = default;

  // The stored items of an error type (channel 0) in ascending order, as
  // item handles; count 0 when none.
  virtual const std::int32_t* GetSortedItems(std::uint32_t errorKey, std::uint32_t& count) const = 0;
  // Entries with the error mark (bit 12 of the item's size-table word).
  virtual void AddBadDataToggle(LevelItemId item) = 0;
  virtual void AddBadPacketLength(LevelItemId item) = 0;
  // Nothing for a late response of a trace recorded with data truncation.
  virtual void AddBadTurnaround(LevelItemId item, bool late) = 0;
  virtual void AddBadOtgSignal(LevelItemId item) = 0;
  // Position of the length in the ascending transfer length list.
  virtual int AddTransferLength(std::int32_t length) = 0;
  virtual void RegisterOtgEndpoint(std::uint32_t entry) = 0;
  virtual void BuildOtgEndpointList() = 0;
  // The endpoint type the user assigned: high nibble IN, low nibble OUT,
  // 15 none; key ((channel << 12) | (host role << 11) | (address << 4) | endpoint).
  virtual std::uint8_t GetAssignedEndpointType(int key) const = 0;
  // 1: On-The-Go decoding starts with the other dual-role device as host.
  virtual std::uint32_t GetRoleSwapFlag() const = 0;
};
