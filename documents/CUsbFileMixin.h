// The USB layer of a USB document (the trace document here; the generator
// document gets its own instantiation): the USB information block, the
// per-packet results that the decoders hand over (packet classes, decoding
// table, frame count, transfers-decoded flag), the decoder and reader
// factories, the USB error index, and the interface CUsbTraceData through
// which code that knows no documents reads and stores them. Written as a
// template over the document base.
// Threads: the per-packet results are written by the document's job thread
// while a decoder runs and read by other threads once the level is
// complete; the information block is read and written under the file lock.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "appservices/AnalyzerAppServices.h"
#include "decoding/CDecoderAssociationSet.h"
#include "device/CUsbRecOptions.h"
#include "documents/CDocJobThread.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/CUsbFileMixin_data.h"
#include "documents/DocumentServices.h"
#include "documents/UsbDataExport.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/UsbGoToLists.h"
#include "documents/UsbInfoBlock.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/CRecordSizeTable.h"
#include "trace/LargeBlock.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbSplitDecoder.h"
#include "trace/CUsbTransferDecoder.h"
#include "decoding/CDefinedTransactionDecoder.h"
#include "trace/CUsbTraceData.h"
#include "trace/CUsbTransactionDecoder.h"
#include "trace/UsbPacketRecord.h"
#include "packetkinds/CPacketKind.h"

// The text of the large-trace question of level 1.
extern const char kExtremelyLargeTraceText[];
// Whether the decoders plan a level for the whole packet count even when
// the user answers No to the large-trace question (a 64-bit program has the
// address space for it).
constexpr bool kPlanFullDecodedLevels = sizeof(void*) >= 8;

template <class DocBase>
class CUsbFileMixin : public DocBase, public CUsbTraceData, public CTraceDocumentAccess {
 public:
  static constexpr std::uint32_t kLargeTraceLimit = 1u << 24;
  static constexpr std::int64_t kMaxWorkBuffer = 200000000;

  template <class... Args>
  explicit CUsbFileMixin(Args&&... args) : DocBase(std::forward<Args>(args)...) {
    infoBlock_ = std::make_unique<UsbInfoBlock>(UsbInfoBlock::Defaults());
    decodingTable_ = std::make_unique<UsbDecodingTableBlock>();
    std::memset(decodingTable_->table, UsbDecodingTableBlock::kUnlearned, sizeof decodingTable_->table);
  }
  ~CUsbFileMixin() override = default;

  // ---- the information block ----

  UsbInfoBlock* GetInfoBlock() const { return infoBlock_.get(); }
  // Reads entry 1 (fromFile) or takes the defaults; another document's
  // channel speeds fill the ones this block has not recorded.
  void ReadUsbInfoBlock(bool fromFile, CAnalyzerDoc* other);
  void ReadInfoBlock(bool read) override { ReadUsbInfoBlock(read, nullptr); }
  void CopyInfoBlockFrom(CAnalyzerDoc& source) override {
    auto* other = dynamic_cast<CUsbFileMixin*>(&source);
    if (other != nullptr && other->infoBlock_) infoBlock_ = std::make_unique<UsbInfoBlock>(*other->infoBlock_);
  }
  void TakeChannelSpeedsFrom(CAnalyzerDoc& source) override {
    auto* other = dynamic_cast<CUsbFileMixin*>(&source);
    if (infoBlock_ && other != nullptr && other->infoBlock_) infoBlock_->TakeUnrecordedSpeedsFrom(*other->infoBlock_);
  }
  void WriteInfoBlock(bool atCurrentPosition) override;
  int GetInfoBlockSize() override { return UsbInfoBlock::kSize; }
  int GetInfoBlockVersion() override { return infoBlock_ ? static_cast<int>(infoBlock_->version) : 0; }
  int GetIndexVersion() override { return 12; }
  int GetChannelSpeed(int channel) override {
    return infoBlock_ && channel >= 0 && channel < 4 ? static_cast<int>(infoBlock_->channelSpeed[channel]) : 3;
  }
  std::string GetConversionOriginText() override;
  std::uint32_t GetRecordedChannels() override;
  int GetOrigin() override { return infoBlock_ ? static_cast<int>(infoBlock_->origin) : 3; }
  int GetExternalInputCount() override { return infoBlock_ ? static_cast<int>(infoBlock_->externalInputCount) : 2; }
  std::uint32_t GetDaughterboardId() override {
    if (!infoBlock_) return 0x40;
    return (infoBlock_->daughterboardId & 0xFF) ? (infoBlock_->daughterboardId & 0xFF) : 0x40;
  }
  std::uint32_t GetDaughterboardMode() override { return infoBlock_ ? infoBlock_->DaughterboardMode() : 0; }

  // ---- document operations ----

  // Creates the document's error index with the gap limits of the main
  // window's options and the per-channel timing state reset.
  void BuildErrorIndex(bool read) override;
  void CreateDecoderAssociations(bool read) override {
    this->SetDecoderAssociations(std::make_unique<CDecoderAssociationSet>(read));
  }
  bool IsRecordLongerThanPacket(LevelItemId item) override;
  std::int64_t EstimateItemCount(int level) override;
  std::unique_ptr<CTraceEntity> CreateLevelReader(int level) override {
    return std::make_unique<CUsbPacketEntity>(this);
  }
  std::unique_ptr<CLevelDecoderJob> CreateDecoder(int level, std::uint32_t value) override;
  CPacketKind* LookUpPacketKind(CTraceEntity& reader) override {
    return GetPacketKind(static_cast<CUsbPacketEntity*>(&reader), this);
  }
  void CreateRecordingOptions() override { this->SetRecordingOptions(std::make_unique<CUsbRecOptions>()); }
  bool HasDecodedLevels() override { return true; }
  // The transaction level's decoders enter their errors again when it is
  // decoded anew.
  void OnLevelsReset(LevelMask levels) override {
    if (!levels.Has(1)) return;
    platform::LockGuard lock(this->FileLock());
    if (CUsbErrorIndex* index = GetUsbErrorIndex()) index->ClearDecoderRows();
  }
  // The transaction decoder's entries join the packet pass's in item order.
  void OnLevelBuilt(int level) override {
    if (level != 1) return;
    platform::LockGuard lock(this->FileLock());
    if (CUsbErrorIndex* index = GetUsbErrorIndex()) index->SortDecoderEntries();
  }
  // The per-packet pass over the record under the pass reader: its error
  // bits, and with writeBack its CRC and microframe status in the record.
  void CheckPacket(std::uint32_t item, int writeBack) override;
  // The information pass, with what the checks read of the document read
  // once for all its records.
  void CollectFileInformation(bool recreate, bool reportProgress, bool releaseLock,
                              std::uint32_t startValue) override;
  // Channel bits and the has-errors mark of the record under the pass.
  std::uint16_t GetCurrentPacketFlags() override {
    if (CTraceEntity* reader = PassReader()) currentRecord_ = reader->GetRecordBytes();
    std::uint16_t flags = packetErrors_ ? CRecordSizeTable::kHasErrorsBit : 0;
    if (currentRecord_ && (currentRecord_[0] & UsbRecord::kChannelBit)) flags |= 1u << CRecordSizeTable::kChannelShift;
    return flags;
  }
  void NoteSavedRecordSize(std::uint16_t) override {}

  // ---- CTraceDocumentAccess ----

  CTraPool* GetStore() override { return this->EnsureTraPool(); }
  std::uint32_t GetPacketCount() override { return this->GetHeader() ? this->GetHeader()->GetItemCount() : 0; }
  CRecordReadSource* GetRecordReadSource() override { return this; }
  CTraceRecordSource* GetRecordSource() override { return this; }
  CJobThread* GetProgressThread() override { return this->GetJobThread(); }
  CUsbTraceData* GetUsbTraceData() override { return this; }
  CUsbDecoderErrorIndex* GetDecoderErrorIndex() override {
    return dynamic_cast<CUsbErrorIndex*>(this->GetErrorIndex());
  }
  std::uint32_t GetRecordedChannelMask() override { return GetRecordedChannels(); }
  int GetChannelSpeedCode(int channel) override { return GetChannelSpeed(channel); }
  UsbDecoderSettings GetUsbDecoderSettings() override {
    UsbDecoderSettings s;
    s.generatorDocument = this->IsGeneratorDocument();
    // The options store no switch for data-toggle reports: they stay on.
    if (const auto* options = dynamic_cast<const CUsbRecOptions*>(this->GetRecordingOptions()))
      s.startAsBHost = options->GetAssumeBFirstHost();
    const auto* display = dynamic_cast<const CUsbDisplayOptions*>(GetDocumentServices().GetMainFrameDisplayOptions());
    s.anyToggleAfterReset = display && display->AnyToggleAfterReset != 0;
    if (const TraceFileHeader* header = this->GetHeader()) s.plugInSlot = header->GetU16(TraceHeaderField::kPluginSlot1);
    return s;
  }
  CUsbErrorIndex* GetUsbErrorIndex() const { return dynamic_cast<CUsbErrorIndex*>(this->GetErrorIndex()); }

  // ---- CUsbTraceData: what the layer answers itself ----

  // The next (forward) or previous packet with an error, from start; -1 none.
  std::int32_t FindErrorItem(LevelItemId start, bool forward, CViewSettings* view) override;
  bool GetRequestData(UsbRequestData& request) override { return UsbItemData::GetRequestData(*this, request); }
  // The go-to menus, from the error index once the levels it is filled
  // from are complete.
  void FillGoToMenu(CMenuRef* menu, std::uint32_t placeholderId) override {
    if (menu == nullptr) return;
    CTraPool* store = this->GetTraPool();
    const LevelMask complete = store != nullptr ? store->GetCompleteLevels() : LevelMask();
    UsbGoToLists::Source source;
    source.index = GetUsbErrorIndex();
    source.indexComplete = complete.Has(1);
    source.transfersComplete = complete.Has(3);
    source.hostColumn = HasTwoDualRoleDevices();
    goToLists_.FillMenu(*menu, placeholderId, source);
  }
  std::int32_t GetDataLengthForCommand(std::uint32_t id) override { return goToLists_.DataLengthFor(id); }
  std::int32_t GetTransferLengthForCommand(std::uint32_t id) override { return goToLists_.TransferLengthFor(id); }
  std::uint32_t GetAddrEndpForCommand(std::uint32_t id) override { return goToLists_.AddrEndpFor(id); }
  std::uint32_t GetSplitPortForCommand(std::uint32_t id) override { return goToLists_.HubPortFor(id); }
  void CollectRequestRecipients() override {}
  // Keeps the decoder associations as the most recent decodings
  // ("MostRecentDecodings.dat" in the user data folder; the program folder
  // is not the user's to write), unless the trace carries its own.
  void SaveRecentDecodings(bool forced) override {
    TraceFileHeader* header = this->GetHeader();
    CDecoderAssociationSet* set = this->GetDecoderAssociations();
    if (set == nullptr) return;
    if (!forced && header != nullptr && header->GetSection(TraceSection::kDecodingAssociations).length != 0) return;
    if (this->HasFile()) this->WriteChangedSections(kSectionDecodingAssociations);
    const std::string path = platform::UserDataPath("MostRecentDecodings.dat");
    platform::TempFile temp(platform::FolderOf(path), ".MostRecentDecodings-");
    set->Write(temp.file());
    temp.CommitTo(path);
    this->UpdateAllViewsFromAnyThread(nullptr, kHintMarkersOrLevels, nullptr);
  }
  std::uint32_t GetPacketErrors() override { return packetErrors_; }
  void SetPacketErrors(std::uint32_t errors) override { packetErrors_ = errors; }
  std::int32_t ReadItemData(LevelItemId item, std::uint8_t* destination, std::int32_t maximum, bool all) override {
    CTraPool* store = this->GetTraPool();
    return store ? UsbItemData::ReadItemData(*store, this, item, destination, maximum, all) : 0;
  }
  bool ExportData(LevelItemId from, LevelItemId to, const UsbExportOptions& options, std::string& out) override {
    CTraPool* store = this->GetTraPool();
    return store != nullptr && UsbDataExport::ExportTransfers(*store, this, from, to, options, out);
  }
  int GetSlowClockDivider() override { return 0; }
  void FillAddrEndpList(CListBoxRef* list) override {
    if (list != nullptr && GetUsbErrorIndex() != nullptr)
      FillAddrEndpListBox(*list, *GetUsbErrorIndex(), HasTwoDualRoleDevices());
  }
  void FillSplitPortList(CListBoxRef* list) override {
    if (list != nullptr && GetUsbErrorIndex() != nullptr) FillSplitPortListBox(*list, *GetUsbErrorIndex());
  }
  CTraceLine* CreatePacketLine(CTraceView*, CTraceEntity*, CTraceEntity*, int, int, int) override { return nullptr; }
  CTraceLine* CreateTraLine(CTraceView*, int, int, int) override { return nullptr; }
  void SetHardwareFamily(int family) override { hardwareFamily_ = family; }
  void SetOrigin(std::uint32_t origin) override {
    if (infoBlock_) infoBlock_->origin = origin;
  }
  bool FindDataPacket(LevelItemId transaction, CTraceEntity* reader) override {
    CTraPool* store = this->GetTraPool();
    return store && UsbItemData::FindDataPacket(*store, transaction, reader);
  }
  bool ReadTransactionData(CTraceEntity* reader, std::uint8_t* destination, const std::uint8_t* record,
                           std::int32_t& offset, std::int32_t limit, std::int32_t& length) override {
    return UsbItemData::ReadTransactionData(reader, destination, record, offset, limit, length);
  }
  bool IsClassicSpeed(CTraceEntity* reader) override {
    const std::uint8_t* r = reader ? reader->GetRecordBytes() : nullptr;
    if (!r || IsUsbEventRecord(r)) return false;
    const int speed = r[0] & UsbRecord::kSpeedMask;
    return speed == UsbRecord::kFullSpeed || speed == UsbRecord::kLowSpeed;
  }
  void SetRecordHeader(std::uint8_t* record, std::uint32_t a, std::uint32_t b) override {
    UsbItemData::SetRecordHeader(record, a, b);
  }
  void CheckPacketTiming(std::int32_t itemIndex, std::uint8_t* record, CTraceEntity* reader, int code) override;
  void SetDecodingTable(const UsbDecodingTableBlock& block) override { *decodingTable_ = block; }
  bool NeedsReindex() override { return DocBase::NeedsReindex(); }
  CAnalyzerDoc* GetDocument() override { return this; }
  void SetPacketClass(std::int32_t index, std::uint8_t packetClass) override {
    if (HasPacketClasses() && packetClasses_.Data() && index >= 0 && index < packetClassCount_)
      packetClasses_.Data()[index] = packetClass;
  }
  std::uint8_t* GetPacketClassTable(std::int32_t& count) override {
    const bool usable = HasPacketClasses() && packetClasses_.Data();
    count = usable ? packetClassCount_ : 0;
    return usable ? packetClasses_.Data() : nullptr;
  }
  std::uint8_t GetPacketClass(std::int32_t index) override {
    return HasPacketClasses() && packetClasses_.Data() && index >= 0 && index < packetClassCount_
               ? packetClasses_.Data()[index]
               : UsbPacketClass::kNotYetClassified;
  }
  void SetTransfersDecoded(std::int32_t flag) override { transfersDecoded_ = flag; }
  std::int32_t GetTransfersDecoded() override { return transfersDecoded_; }
  // Any thread: once true, the table and its "not classified yet" fill are
  // visible to the caller (the decoding thread publishes them with it).
  bool HasPacketClasses() override { return packetClassesValid_.load(std::memory_order_acquire) != 0; }
  // Decoding the same trace again keeps the table's memory: the
  // user-interface thread scans it for go-to commands meanwhile and reads
  // "not classified yet", never freed memory.
  std::int32_t CreatePacketClasses(std::int32_t count) override {
    // A count past the 32-bit range (negative) gets an empty table, and the
    // four spare entries never overflow the count.
    const std::int32_t wanted =
        count < 0 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{count} + 4, INT32_MAX));
    if (!packetClasses_.Data() || wanted != packetClassCount_) {
      packetClassesValid_.store(0, std::memory_order_relaxed);
      packetClassCount_ = 0;
      // A byte a packet, in large pages: fresh memory the fill below writes
      // whole.
      packetClasses_ = CLargePageBuffer(static_cast<std::size_t>(wanted));
      packetClassCount_ = wanted;
    }
    if (packetClassCount_ > 0) {
      std::memset(packetClasses_.Data(), 0xFF, static_cast<std::size_t>(packetClassCount_));
    }
    packetClassesValid_.store(1, std::memory_order_release);
    return -1;
  }
  int EnsureWorkBuffer(std::int64_t size) override;
  std::uint8_t* GetWorkBuffer() override { return workBuffer_.get(); }
  std::int32_t GetWorkBufferSize() const { return workBufferSize_; }
  void SetFrameCount(std::int32_t count) override { frameCount_ = count; }
  std::int32_t GetFrameCount() override { return frameCount_; }
  const UsbDecodingTableBlock& GetDecodingTable() const { return *decodingTable_; }

 protected:
  // The reader the document core positions on the record being appended.
  CTraceEntity* PassReader();

  // What the per-packet checks read of the document rather than of the
  // record: the same for every record of a trace.
  struct PacketCheckFacts {
    bool timing = false;        // time stamps and gaps are checked
    bool tolerant = false;      // status codes excuse end-of-packet and timing faults
    bool slowClock = false;     // recorded with the slow clock: no timing checks
    bool twoChannels = false;   // more than one channel present
    bool measuredLength = false;  // high-speed records carry a measured length
    bool eopPattern = false;      // high-speed records keep the end-of-packet pattern
    bool truncation = false;      // the recording cut data packets short
    std::int64_t truncationLength = 0;  // bytes kept of a cut data packet
  };
  PacketCheckFacts ReadPacketCheckFacts();
  void CheckTiming(std::uint8_t* record, CTraceEntity* reader, int code, const PacketCheckFacts& facts);

 protected:  // state
  std::int32_t layerActive_ = 1;
  std::int32_t hardwareFamily_ = 2;
  const std::uint8_t* currentRecord_ = nullptr;
  std::uint32_t packetErrors_ = 0;
  std::int32_t recOptionsFlag_ = 0;
  double lastPacketStart_[2] = {0, 0};
  double lastPacketEnd_[2] = {0, 0};
  double lastFrameStart_[2] = {0, 0};
  std::int32_t afterResume_[2] = {0, 0};
  std::int32_t gapLimitLong_ = 32;
  std::int32_t gapLimitShort_ = 10;
  std::int32_t frameNumber_[2] = {-1, -1};
  std::uint8_t frameRepeat_[2] = {14, 14};
  std::int32_t prevFrameNumber_[2] = {-1, -1};
  std::uint8_t prevFrameRepeat_[2] = {14, 14};
  std::int32_t packetCount_[2] = {0, 0};
  CLargePageBuffer packetClasses_;
  std::int32_t packetClassCount_ = 0;
  // Set on the decoding thread once the table is made and filled; read by
  // the views on the user-interface thread.
  std::atomic<std::int32_t> packetClassesValid_{0};
  std::int32_t transfersDecoded_ = 0;
  std::int32_t frameCount_ = 0;
  std::unique_ptr<UsbDecodingTableBlock> decodingTable_;
  UsbGoToLists goToLists_;  // the values of the go-to menus
  std::unique_ptr<std::uint8_t[]> workBuffer_;
  std::int32_t workBufferSize_ = 0;
  std::unique_ptr<UsbInfoBlock> infoBlock_;
  // Read when an information pass begins; held for the records of that
  // pass only (the checks of appended records read them afresh).
  PacketCheckFacts passFacts_;
  bool passFactsHeld_ = false;
};

#include "documents/CUsbFileMixin_impl.h"
#include "documents/CUsbFileMixin_checks.h"
