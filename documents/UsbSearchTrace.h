// What the search methods read of a USB trace or generator document: the
// packet's data field, the decoded records of the record store, the error
// index, the channel speeds, the channel of neighbouring packets and the
// data of transactions and transfers (a control transfer's 8 request bytes
// first), with the search buffer they are read into. Made by the document
// for one search or hiding pass; user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/SearchTrace.h"

class CAnalyzerDoc;
class CUsbTraceData;
class CViewSettings;

class UsbSearchTrace : public SearchTrace {
 public:
  UsbSearchTrace(CAnalyzerDoc& document, CUsbTraceData& usb);

  // GetUsbPacketDataField (the search works it out without this call).
  bool GetPacketDataField(const SearchRecord& record, PacketDataField* field) final;
  const std::uint8_t* GetItemRecord(ItemHandle item, std::uint32_t* length) override;
  bool HasItemStore() override;
  bool IsPacketInFinishedItem(std::uint32_t packetIndex) override;
  bool HasError(std::uint32_t errorBit, std::uint32_t packetIndex) override;
  int GetChannelSpeed(int channel) override;
  bool IsNextOnSameChannel(std::uint32_t lo, std::uint32_t hi) override;
  bool ReserveSearchBuffer(std::size_t size) override;
  std::uint8_t* GetSearchBuffer() override { return buffer_.data(); }
  bool ReadItemData(ItemHandle item, std::uint8_t* buffer, std::size_t size) override;
  // Items are read from the levels the record store has completed, shown
  // in a view or not (the graphs walk those); by default only from the
  // levels in use.
  void ReadCompleteLevels(bool on) { completeLevels_ = on; }

 private:
  // Levels 4 and up are the levels scripts add.
  static constexpr int kFirstScriptLevel = 4;
  // A script level's record holds at most 17 bytes (fields 0 to 131).
  static constexpr std::uint32_t kMaxSavedRecordBytes = 17;
  // The record of an item of a saved level as its segment stores it (at
  // most the bytes a script level's record holds), in savedRecord_.
  const std::uint8_t* ReadSavedRecord(ItemHandle item, std::uint32_t* length);

  // state
  CAnalyzerDoc& document_;
  CUsbTraceData& usb_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> savedRecord_;
  bool completeLevels_ = false;
};

// The level model as the search marks matches in it.
class ViewSettingsSearchMarks : public SearchViewSettings {
 public:
  explicit ViewSettingsSearchMarks(CViewSettings& model) : model_(model) {}
  void SetLastMatch(ItemHandle item, int firstElement, int lastElement) override;
  void SetMatchFlag(ItemHandle item, int on) override;

 private:  // state
  CViewSettings& model_;
};
