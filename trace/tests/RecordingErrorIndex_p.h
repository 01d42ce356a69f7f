// An error index for the decoder tests that keeps the entries the decoders
// make, answers assigned endpoint types from a table and serves sorted item
// lists that a test fills.
#pragma once

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "trace/CTraceDocumentAccess.h"

// Decoder reports land in public vectors in call order, reduced to the item index, so the level of
// the handle is lost. The inputs to the decoders are the sorted, assigned and roleSwap members,
// which a test sets beforehand.
class RecordingErrorIndex : public CUsbDecoderErrorIndex {
 public:
  RecordingErrorIndex() { assigned.fill(0xFF); }

  // A missing key and an empty list both give null and a count of 0. The pointer refers to the
  // stored vector, so changing that list may invalidate it. Nothing is sorted here; the test must
  // fill lists in order.
  const std::int32_t* GetSortedItems(std::uint32_t key, std::uint32_t& count) const override {
    auto it = sorted.find(key);
    count = it == sorted.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
    return count ? it->second.data() : nullptr;
  }
  void AddBadDataToggle(LevelItemId item) override { toggles.push_back(ItemIndex(item)); }
  void AddBadPacketLength(LevelItemId item) override { lengths.push_back(ItemIndex(item)); }
  void AddBadTurnaround(LevelItemId item, bool late) override { turnarounds.emplace_back(ItemIndex(item), late); }
  void AddBadOtgSignal(LevelItemId item) override { otg.push_back(ItemIndex(item)); }
  // The length is not kept, and every call returns 0.
  int AddTransferLength(std::int32_t) override { return 0; }
  void RegisterOtgEndpoint(std::uint32_t entry) override { otgEndpoints.push_back(entry); }
  void BuildOtgEndpointList() override { otgListBuilt = true; }
  // The mask wraps the key into the 8192 entries, so 8192 reads entry 0.
  std::uint8_t GetAssignedEndpointType(int key) const override { return assigned[static_cast<std::size_t>(key & 8191)]; }
  std::uint32_t GetRoleSwapFlag() const override { return roleSwap; }

  std::map<std::uint32_t, std::vector<std::int32_t>> sorted;
  std::array<std::uint8_t, 8192> assigned{};
  std::uint32_t roleSwap = 0;
  std::vector<std::int32_t> toggles;
  std::vector<std::int32_t> lengths;
  std::vector<std::pair<std::int32_t, bool>> turnarounds;
  std::vector<std::int32_t> otg;
  std::vector<std::uint32_t> otgEndpoints;
  bool otgListBuilt = false;
};
