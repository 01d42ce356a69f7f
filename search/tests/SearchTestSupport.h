// Hand-made packet records, a trace double and stored criteria for the
// search tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/core/Archive.h"
#include "search/CSearchOptions.h"
#include "search/SearchTrace.h"

// One stored record: a 10-byte header (flag byte first) and the payload.
struct TestRecord {
  // Header and payload lie in one run, so a record without payload is exactly 10 bytes long.
  std::vector<std::uint8_t> bytes;
  ItemHandle handle = kNoItem;
  // When set, View leaves the payload pointer and length unset even though the bytes are there.
  bool payloadMissing = false;

  static TestRecord Packet(std::uint32_t index, std::vector<std::uint8_t> payload, std::uint8_t flagByte = 0x01) {
    TestRecord r;
    r.bytes.assign(10, 0);
    r.bytes[0] = flagByte;
    r.bytes.insert(r.bytes.end(), payload.begin(), payload.end());
    r.handle = MakeItemId(0, index);
    return r;
  }
  // The returned record points into bytes without copying, so this TestRecord must outlive it and
  // stay unresized. bytes must not be empty, because byte 0 is read unconditionally.
  SearchRecord View(SearchTrace* trace = nullptr) const {
    SearchRecord s;
    s.bytes = bytes.data();
    s.length = static_cast<std::uint32_t>(bytes.size());
    if (!payloadMissing && bytes.size() > 10) {
      s.payload = bytes.data() + 10;
      s.payloadLength = static_cast<std::uint32_t>(bytes.size() - 10);
    }
    s.handle = handle;
    // The channel is bit 4 of the flag byte: 0x01 gives channel 0 and 0x11 gives channel 1.
    s.channel = (bytes[0] >> 4) & 1;
    s.trace = trace;
    return s;
  }
};

// A trace with a few services answered from tables.
class FakeTrace : public SearchTrace {
 public:
  bool GetPacketDataField(const SearchRecord& record, PacketDataField* field) override {
    // Data packets: the bytes between the PID and the CRC16.
    if (record.payload == nullptr || record.payloadLength < 3) return false;
    // Only PID codes 0 to 3 are taken: stored 0xC3 gives 3 and 0xD2 gives 2, while 0xB4 gives 4
    // and is refused.
    const std::uint8_t code = record.payload[0] & 0x0F;
    if (code > 3) return false;
    field->data = record.payload + 1;
    // The 3 bytes taken off are the PID and two CRC bytes, so an 11-byte payload has 8 data bytes
    // and a 3-byte one yields an empty field, still with true.
    field->length = record.payloadLength - 3;
    return true;
  }
  // The pointer leads into the table's own vector and holds until that entry is changed or erased.
  // For an unknown item the length is left untouched.
  const std::uint8_t* GetItemRecord(ItemHandle item, std::uint32_t* length) override {
    auto it = items.find(item);
    if (it == items.end()) return nullptr;
    *length = static_cast<std::uint32_t>(it->second.size());
    return it->second.data();
  }
  bool HasItemStore() override { return hasStore; }
  bool IsPacketInFinishedItem(std::uint32_t packetIndex) override { return linked.count(packetIndex) != 0; }
  bool HasError(std::uint32_t errorBit, std::uint32_t packetIndex) override {
    auto it = errors.find(packetIndex);
    // One common bit is enough, so a caller may pass several error bits at once.
    return it != errors.end() && (it->second & errorBit);
  }
  int GetChannelSpeed(int channel) override { return channelSpeed[channel & 1]; }
  int GetOtgHostRole(std::uint32_t packetIndex) override { return hostB.count(packetIndex) ? 1 : 0; }
  // True only if hi is the very next packet on lo's channel. With channels {0, 1, 0} the pair 0
  // and 2 passes; with {0, 0, 0} it fails, because packet 1 comes between.
  bool IsNextOnSameChannel(std::uint32_t lo, std::uint32_t hi) override {
    if (lo >= hi || hi >= channels.size()) return false;
    for (std::uint32_t i = lo + 1; i < hi; ++i)
      if (channels[i] == channels[lo]) return false;
    return channels[lo] == channels[hi];
  }
  bool ReserveSearchBuffer(std::size_t size) override {
    if (size > maxBuffer) return false;
    // The buffer only grows, and growing may move it, so GetSearchBuffer has to be called after
    // the reservation.
    if (buffer.size() < size) buffer.resize(size);
    return true;
  }
  std::uint8_t* GetSearchBuffer() override { return buffer.data(); }
  // Fails without writing anything if fewer than size bytes are stored; with more, only the first
  // size bytes are copied.
  bool ReadItemData(ItemHandle item, std::uint8_t* out, std::size_t size) override {
    auto it = itemData.find(item);
    if (it == itemData.end() || it->second.size() < size) return false;
    std::copy(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(size), out);
    return true;
  }
  int GetLegacyLevelWord() override { return legacy; }
  bool ActiveViewOpensTransferData() override { return opensTransferData; }
  void SetOpenMatchedTransferData() override { openMatchedTransferData = true; }

  std::map<ItemHandle, std::vector<std::uint8_t>> items;
  std::map<ItemHandle, std::vector<std::uint8_t>> itemData;
  std::map<std::uint32_t, std::uint32_t> errors;
  std::set<std::uint32_t> linked, hostB;
  std::vector<int> channels;  // per packet index
  int channelSpeed[2] = {1, 1};
  bool hasStore = true;
  int legacy = 0;
  std::size_t maxBuffer = 200000000;
  std::vector<std::uint8_t> buffer;
  bool opensTransferData = false;
  bool openMatchedTransferData = false;
};

// The view settings as the search marks matches.
struct FakeViewSettings : SearchViewSettings {
  void SetLastMatch(ItemHandle item, int first, int last) override {
    lastItem = item;
    lastFirst = first;
    lastLast = last;
  }
  void SetMatchFlag(ItemHandle item, int on) override { flagged[item] = on; }
  ItemHandle lastItem = kNoItem;
  // Starting at -2 lets a reported -1 be told from no report at all.
  int lastFirst = -2, lastLast = -2;
  std::map<ItemHandle, int> flagged;
};

// Writes options as one object and reads them back.
inline std::vector<std::uint8_t> StoreOptions(const CSearchOptions& options) {
  InitSearchOptionsClass();
  std::vector<std::uint8_t> bytes;
  platform::MemoryArchiveStream stream(&bytes);
  platform::Archive ar(platform::Archive::store, &stream);
  ar.WriteObject(&options);
  return bytes;
}

// The stream reads this function's own copy, so the caller's vector stays unchanged and can be
// compared with a second store.
inline std::unique_ptr<CSearchOptions> LoadOptions(std::vector<std::uint8_t> bytes) {
  platform::MemoryArchiveStream stream(&bytes);
  platform::Archive ar(platform::Archive::load, &stream);
  return std::unique_ptr<CSearchOptions>(ReadSearchOptionsObject(ar));
}
