// The error index of USB documents: decides the error types of each packet
// record as it passes and collects what the trace holds (addresses and
// endpoints and how they were used, hubs and ports of split transactions,
// data lengths of packets and transfers, PID codes and bus conditions), and
// carries the upload counters, the endpoint types the user assigned and the
// On-The-Go role-swap flag. The decoders enter their errors through it.
// No lock of its own: filled under the document's file lock or on the
// document's job thread while a decoder runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "documents/CErrorIndex.h"
#include "documents/UsbErrorTypes.h"
#include "trace/CTraceDocumentAccess.h"

class CUsbTraceData;
class CDecoderAssociationSet;

class CUsbErrorIndex : public CErrorIndex, public CUsbDecoderErrorIndex {
 public:
  static constexpr int kVersion = 12;

  // Address-and-endpoint entry bits.
  static constexpr std::uint32_t kSetupSeen = 1u << 16;
  static constexpr std::uint32_t kInSeen = 1u << 17;
  static constexpr std::uint32_t kOutSeen = 1u << 18;
  static constexpr std::uint32_t kPingSeen = 1u << 19;
  static constexpr std::uint32_t kHostBit = 1u << 22;
  static constexpr int kKindControl = 4;
  static constexpr int kKindIn = 3;
  static constexpr int kKindOut = 2;

  CUsbErrorIndex();
  ~CUsbErrorIndex() override;

  // CErrorIndex
  void AddItem(CTraceEntity& reader, LevelItemId item) override;
  int GetVersion() const override { return kVersion; }
  std::unique_ptr<CErrorIndex> CreateNode() const override;
  // Attach: the owner, its USB layer, and the per-trace members reset.
  void SetOwner(CAnalyzerDoc* document) override;
  void Attach(CAnalyzerDoc* document) { SetOwner(document); }
  void Finish() override;

  // CUsbDecoderErrorIndex
  const std::int32_t* GetSortedItems(std::uint32_t errorKey, std::uint32_t& count) const override;
  void AddBadDataToggle(LevelItemId item) override;
  void AddBadPacketLength(LevelItemId item) override;
  void AddBadTurnaround(LevelItemId item, bool late) override;
  void AddBadOtgSignal(LevelItemId item) override;
  int AddTransferLength(std::int32_t length) override;
  void RegisterOtgEndpoint(std::uint32_t entry) override;
  void BuildOtgEndpointList() override;
  std::uint8_t GetAssignedEndpointType(int key) const override { return assignedTypes_[key & 8191]; }
  std::uint32_t GetRoleSwapFlag() const override { return roleSwap_; }

  int MarkDataLength(std::int32_t length);
  void RegisterEndpoint(std::uint32_t entry);
  void BuildEndpointList();
  void BuildDataLengthList();
  void AddHubPort(std::uint32_t entry);
  // The entry split by its kind; returns the number of entries (1 or 2).
  static int SplitEndpointEntry(std::uint32_t& entry, std::uint32_t& second);
  void SetAssignedEndpointType(int channel, int hostRole, int address, int endpoint, int isIn, int type);
  void SetRoleSwapFlag(std::uint32_t flag) { roleSwap_ = flag; }
  // Empties the rows the decoders fill, with their counts, before the
  // decoders run again over levels that were reset; takes the decoders'
  // entries out of "Bad Packet Length", which the packet pass fills too.
  void ClearDecoderRows();
  // Puts "Bad Packet Length" back in item order once the transaction decoder
  // has added its entries after the packet pass's.
  void SortDecoderEntries();
  // The owner's decoder associations (null without them).
  CDecoderAssociationSet* DecoderAssociations();

  // What the lists and masks hold (read by the documents, views, search).
  const std::vector<std::uint32_t>& GetAddrEndpList() const {
    return otgEndpoints_.empty() ? endpoints_ : otgEndpoints_;
  }
  const std::vector<std::uint32_t>& GetEndpointList() const { return endpoints_; }
  const std::vector<std::uint32_t>& GetOtgEndpointList() const { return otgEndpoints_; }
  const std::vector<std::int32_t>& GetDataLengthList() const { return dataLengths_; }
  const std::vector<std::int32_t>& GetTransferLengthList() const { return transferLengths_; }
  const std::vector<std::uint32_t>& GetHubPortList() const { return hubPorts_; }
  std::uint32_t GetPidMask() const { return pidMask_; }
  std::uint32_t GetRecordKindMask() const { return recordKindMask_; }
  std::array<std::uint32_t, kUploadCounterCount>& UploadCounters() { return counters_; }
  const std::array<std::uint32_t, kUploadCounterCount>& UploadCounters() const { return counters_; }

 protected:
  void WriteOwnPart(SectionWriter& out) const override;
  void ReadOwnPart(SectionReader& in) override;

 private:
  void AddMarkedError(std::uint32_t key, LevelItemId item);
  void MarkHasErrors(LevelItemId item);
  ErrorIndexRow* FindRow(std::uint32_t key, int channel);
  // The rows that decoding enters (bad turnaround, data toggle, OTG signal).
  std::vector<ErrorIndexRow*> DecoderRows();
  std::uint32_t RecordKindBit(CTraceEntity& reader, const std::uint8_t* record);
  std::uint32_t ClampedExpectedCount() const;

 private:  // state
  std::array<std::uint32_t, kUploadCounterCount> counters_{};
  std::array<std::uint8_t, 8192> assignedTypes_{};
  std::uint32_t roleSwap_ = 0;
  std::uint32_t endpointCount_ = 0;
  std::uint32_t dataLengthCount_ = 0;
  std::vector<std::uint32_t> endpoints_;
  std::vector<std::uint32_t> otgEndpoints_;
  std::vector<std::int32_t> dataLengths_;
  std::vector<std::int32_t> transferLengths_;
  std::vector<std::uint32_t> hubPorts_;
  std::array<std::uint8_t, 1026> dataLengthFlags_{};
  std::array<std::uint8_t, 2048> endpointFlags_{};
  std::array<std::uint8_t, 4096> otgEndpointFlags_{};
  std::uint32_t pidMask_ = 0;
  std::uint32_t recordKindMask_ = 0;
  CUsbTraceData* usb_ = nullptr;   // the owner's USB layer
  std::int32_t lastTokenCode_ = -1;
  std::uint32_t lastSetupAddress_ = 0;
  std::uint32_t lastSetupHost_ = 0;
  // "Bad Packet Length" holds the packet pass's entries and the decoders'.
  // The decoders' entries (item -> times entered) are taken out again
  // before they run anew; the entries read with a stored index (item ->
  // times listed) are those of the decoders' last run too, so an item found
  // among them is not listed again after an open.
  std::unordered_map<std::int32_t, std::uint32_t> decodedLengthItems_;
  std::uint32_t decodedLengthCount_ = 0;
  std::int32_t lengthOccurrencesBefore_ = -1;  // the row's count before the decoders' first entry
  std::unordered_map<std::int32_t, std::uint32_t> storedLengthItems_;
};
