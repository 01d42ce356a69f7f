// A trace document in memory for the walker and decoder tests: the records
// of a synthesized trace, their size table, a record store and a USB layer
// that keeps what the decoders hand over.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/tracesynth/TraceSynth.h"
#include "trace/CRecordReadCache.h"
#include "trace/CRecordSizeTable.h"
#include "trace/CTraPool.h"
#include "trace/CTraPoolOwner.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbTraceData.h"

// The USB layer as far as the decoders use it.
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
  std::int32_t ReadItemData(LevelItemId, std::uint8_t*, std::int32_t, bool) override { return 0; }
  bool ExportData(LevelItemId, LevelItemId, const UsbExportOptions&, std::string&) override { return false; }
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
  std::string& GetDualRoleDeviceName(std::string& out, int) override { return out; }
  CAnalyzerDoc* GetDocument() override { return nullptr; }
  void SetPacketClass(std::int32_t index, std::uint8_t value) override {
    if (index >= 0 && static_cast<std::size_t>(index) < classes.size()) classes[index] = value;
  }
  std::uint8_t GetPacketClass(std::int32_t index) override { return classes.at(index); }
  void SetTransfersDecoded(std::int32_t) override {}
  std::int32_t GetTransfersDecoded() override { return 0; }
  bool HasPacketClasses() override { return !classes.empty(); }
  std::int32_t CreatePacketClasses(std::int32_t count) override {
    classes.assign(static_cast<std::size_t>(count) + 4, 0xFF);
    return -1;
  }
  void WriteTimeSegments() override {}
  int EnsureWorkBuffer(std::int64_t) override { return 0; }
  std::uint8_t* GetWorkBuffer() override { return nullptr; }
  void SetFrameCount(std::int32_t count) override { frameCount = count; }
  std::int32_t GetFrameCount() override { return frameCount; }
  void SetOtgNotice(int, std::int32_t) override {}

  int slowClock = 0;
  std::vector<std::uint8_t> classes;
  std::int32_t frameCount = 0;
  std::unique_ptr<UsbDecodingTableBlock> decodingTable;
};

class SynthDocument : public CTraceDocumentAccess, public CRecordReadSource, public CTraPoolOwner {
 public:
  explicit SynthDocument(const std::string& text, tracesynth::SynthOptions options = {}) {
    std::string error;
    trace = tracesynth::SynthesizeTrace(text, &error, options);
    if (!trace) throw std::runtime_error(error);
    sizes = std::make_unique<CRecordSizeTable>(CRecordSizeTable::kRecordsPerBlock, CRecordSizeTable::kSizeMask, 0);
    sizes->SetChannelBits(CRecordSizeTable::kChannelMask, CRecordSizeTable::kChannelShift);
    for (const auto& r : trace->Records()) sizes->Append(static_cast<std::uint32_t>(r.bytes.size()), r.wordBits);
    stream = trace->Stream();
    store = std::make_unique<CTraPool>(this, trace->RecordCount());
  }

  // Builds a decoded level the way the document's level builder does.
  bool SetupLevel(int level, std::int64_t planned = -1) {
    store->InitLevelTables(level - 1, level);
    return store->SetupDerivedLevel(level, planned);
  }

  // CTraceDocumentAccess
  CTraPool* GetStore() override { return store.get(); }
  std::uint32_t GetPacketCount() override { return trace->RecordCount(); }
  std::unique_ptr<CTraceEntity> CreateLevelReader(int) override {
    return std::make_unique<CUsbPacketEntity>(trace.get());
  }
  CRecordReadSource* GetRecordReadSource() override { return this; }
  CTraceRecordSource* GetRecordSource() override { return trace.get(); }
  CJobThread* GetProgressThread() override { return nullptr; }
  CUsbTraceData* GetUsbTraceData() override { return &usb; }
  CUsbDecoderErrorIndex* GetDecoderErrorIndex() override { return errors; }
  int GetChannelSpeedCode(int channel) override { return trace->GetChannelSpeed(channel); }

  // CRecordReadSource
  const CRecordSizeTable* GetRecordSizeTable(int level) override { return level == 0 ? sizes.get() : nullptr; }
  std::uint32_t ReadItemBytes(LevelItemId item, void* buffer, std::uint32_t count) override {
    ++reads;
    const std::uint64_t from = sizes->GetRecordOffset(static_cast<std::uint32_t>(ItemIndex(item)));
    if (from >= stream.size()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(count, stream.size() - from);
    std::memcpy(buffer, stream.data() + from, n);
    return static_cast<std::uint32_t>(n);
  }

  // CTraPoolOwner
  std::size_t GetRecordMemorySize(int, std::uint32_t planned) override { return std::size_t{planned} * 13 + 64; }

  std::unique_ptr<tracesynth::SynthTrace> trace;
  std::unique_ptr<CRecordSizeTable> sizes;
  std::vector<std::uint8_t> stream;
  std::unique_ptr<CTraPool> store;
  MemoryUsbData usb;
  CUsbDecoderErrorIndex* errors = nullptr;
  int reads = 0;
};
