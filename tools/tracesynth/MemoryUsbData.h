// The USB layer of a trace document as far as the decoders use it, in
// memory: what the decoders hand over (packet classes, frame count, decoding
// table) is kept for the tests and benchmarks to look at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trace/CUsbTraceData.h"

// Gives the decoders a USB layer that holds no trace: searches and reads find nothing, list
// fillers and most setters do nothing, and sizes and counts are mostly 0. What is kept are the
// decoders' results, in public members that a test can read directly: packet classes, frame count
// and decoding table. CreatePacketClasses has to run before SetPacketClass, since a class stored
// before the table exists is dropped.
class MemoryUsbData : public CUsbTraceData {
 public:
  std::int32_t FindErrorItem(LevelItemId, bool, CViewSettings*) override { return -1; }
  bool GetRequestData(UsbRequestData&) override { return false; }
  void FillGoToMenu(CMenuRef*, std::uint32_t) override {}
  std::int32_t GetDataLengthForCommand(std::uint32_t) override { return 0; }
  std::int32_t GetTransferLengthForCommand(std::uint32_t) override { return 0; }
  std::uint32_t GetAddrEndpForCommand(std::uint32_t) override { return 0; }
  std::uint32_t GetSplitPortForCommand(std::uint32_t) override { return 0; }
  void CollectRequestRecipients() override {}
  void SaveRecentDecodings(bool) override {}
  std::uint32_t GetPacketErrors() override { return 0; }
  void SetPacketErrors(std::uint32_t) override {}
  // Reports 0 bytes and leaves the buffer as it was, so the caller must not look at its contents.
  std::int32_t ReadItemData(LevelItemId, std::uint8_t*, std::int32_t, bool) override { return 0; }
  bool ExportData(LevelItemId, LevelItemId, const UsbExportOptions&, std::string&) override { return false; }
  // Fixed at 2, whatever a test sets elsewhere; the slow clock divider is the setting that can be
  // changed.
  int GetHardwareFamily() override { return 2; }
  int GetSlowClockDivider() override { return slowClock; }
  void FillAddrEndpList(CListBoxRef*) override {}
  void FillSplitPortList(CListBoxRef*) override {}
  CTraceLine* CreatePacketLine(CTraceView*, CTraceEntity*, CTraceEntity*, int, int, int) override { return nullptr; }
  CTraceLine* CreateTraLine(CTraceView*, int, int, int) override { return nullptr; }
  void SetHardwareFamily(int) override {}
  void SetOrigin(std::uint32_t) override {}
  bool FindDataPacket(LevelItemId, CTraceEntity*) override { return false; }
  bool ReadTransactionData(CTraceEntity*, std::uint8_t*, const std::uint8_t*, std::int32_t&, std::int32_t,
                           std::int32_t&) override {
    return false;
  }
  bool IsClassicSpeed(CTraceEntity*) override { return false; }
  void SetRecordHeader(std::uint8_t*, std::uint32_t, std::uint32_t) override {}
  void CheckPacketTiming(std::int32_t, std::uint8_t*, CTraceEntity*, int) override {}
  bool NeedsReindex() override { return false; }
  // Keeps a copy of its own, so the block may go away after the call; a second call replaces the
  // first table.
  void SetDecodingTable(const UsbDecodingTableBlock& block) override {
    decodingTable = std::make_unique<UsbDecodingTableBlock>(block);
  }
  int ToleratesStatusCodes() override { return 0; }
  bool IsOtgSetup() override { return false; }
  bool HasTwoDualRoleDevices() override { return false; }
  std::int32_t GetOtgNotice1() override { return 0; }
  std::int32_t GetOtgNotice2() override { return 0; }
  std::int32_t GetOtgNotice3() override { return 0; }
  std::int32_t GetOtgNotice4() override { return 0; }
  void SetItemMark(std::int32_t, std::uint8_t) override {}
  int GetItemMark(std::int32_t) override { return 0; }
  bool AreItemMarksOn() override { return false; }
  void SetItemMarksOn(std::int32_t) override {}
  // Hands back the caller's string unchanged, so whatever it held before the call is still there.
  std::string& GetDualRoleDeviceName(std::string& out, int) override { return out; }
  CAnalyzerDoc* GetDocument() override { return nullptr; }
  void SetPacketClass(std::int32_t index, std::uint8_t value) override {
    // An index outside the table is ignored here, whereas GetPacketClass throws std::out_of_range
    // for it, also for a negative one, which turns into a huge unsigned index.
    if (index >= 0 && static_cast<std::size_t>(index) < classes.size()) classes[index] = value;
  }
  std::uint8_t GetPacketClass(std::int32_t index) override { return classes.at(index); }
  void SetTransfersDecoded(std::int32_t) override {}
  std::int32_t GetTransfersDecoded() override { return 0; }
  // True from the first CreatePacketClasses on, even for a count of 0, because that table still
  // has 4 entries.
  bool HasPacketClasses() override { return !classes.empty(); }
  std::int32_t CreatePacketClasses(std::int32_t count) override {
    // Starts afresh with 4 entries beyond the count, all 0xFF: a count of 10 gives 14 entries, and
    // classes set earlier are lost.
    classes.assign(static_cast<std::size_t>(count) + 4, 0xFF);
    return -1;
  }
  void WriteTimeSegments() override {}
  int EnsureWorkBuffer(std::int64_t) override { return 0; }
  std::uint8_t* GetWorkBuffer() override { return nullptr; }
  void SetFrameCount(std::int32_t count) override { frameCount = count; }
  std::int32_t GetFrameCount() override { return frameCount; }
  void SetOtgNotice(int, std::int32_t) override {}

  // Set directly by the test; GetSlowClockDivider passes it on unchanged.
  int slowClock = 0;
  std::vector<std::uint8_t> classes;
  std::int32_t frameCount = 0;
  // Null until the decoders hand over a table.
  std::unique_ptr<UsbDecodingTableBlock> decodingTable;
};
