// The older program's trace document: one trace, either a ".usb" trace file
// of the older format kept open for reading and in-place updates, or packets
// built in memory from generator text. Opening, saving, record access and
// the two-channel time order, scans, reports, portions, data export and the
// traffic image. Single-threaded (the user-interface thread).
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "legacy/CDecodeAssociations.h"
#include "legacy/CDecodedItemList.h"
#include "legacy/CSearchOptions.h"
#include "legacy/LegacyDisplayOptions.h"
#include "legacy/LegacyIds.h"
#include "legacy/OlderRecord.h"
#include "documents/RecFileInfo.h"
#include "legacy/WalkProgress.h"
#include "platform/core/File.h"

namespace legacy {

// View flag bits, one byte per packet, owned by a trace view.
namespace vf {
constexpr std::uint8_t kCollapsedTransfer = 0x01;
constexpr std::uint8_t kCollapsedTransaction = 0x02;
constexpr std::uint8_t kTransactionRow = 0x04;
constexpr std::uint8_t kTransferFirst = 0x08;
constexpr std::uint8_t kTransactionFirst = 0x10;
constexpr std::uint8_t kDecoded = 0x20;
constexpr std::uint8_t kHidden = 0x40;
// The packet's data field shows opposite to the all-data-fields-collapsed
// setting (the view toggles it per packet).
constexpr std::uint8_t kDataFieldToggled = 0x80;
}  // namespace vf

// What the document needs of a trace view: its flag bytes, its filter, its
// current line and its shown-line count.
struct TraceViewState {
  std::vector<std::uint8_t> flags;
  CSearchOptions* filter = nullptr;
  std::uint32_t currentPacket = 0;
  std::uint32_t shownLines = 0;
  std::vector<int> hints;  // update hints received, in order
};

// Generator text result handed to the document (what the generator text
// reader gives: packets of both channels in memory with their table).
struct GeneratorTextResult {
  std::uint32_t primaryCount = 0;
  std::uint32_t secondaryCount = 0;
  std::vector<std::uint16_t> lengthTable;
  std::vector<std::uint8_t> data;
  std::vector<MarkerInfo> primaryMarkers, secondaryMarkers;
  std::int32_t trigger = 0;  // 0 for none
  bool lowSpeedClock = false;
  std::string sourcePath;
  std::int64_t sourceTime = 0;
};

// Error summary lists, in their fixed order.
struct ErrorSummary {
  enum Kind {
    kBadCrc16 = 2, kBadCrc5 = 4, kBadPid = 7, kStuffBits = 8, kPacketLength = 9, kEopTooShort = 10,
    kBabbleStart = 11, kBabbleEnd = 12, kFrameLength = 13, kBadToggle = 14, kHandshakeTimeout = 15,
    kInternal = 16, kNonPerfectSync = 17, kCount = 18
  };
  std::vector<std::uint32_t> lists[kCount];
};

// Timing request and result.
struct TimingRequest {
  std::uint32_t startPacket = 0, endPacket = 0;
  int global = 1, lowSpeed = 1, fullSpeed = 1, transactions = 1, device = 0;
  double bits[6] = {};
  double times[6] = {};
  double totalTime = 0;
  double timesWithIdle[6] = {};
  std::uint8_t address = 0;
  std::uint16_t endpoint = 128;
  std::uint32_t pidMask = (1u << 4) | (1u << 6) | (1u << 7);
  std::uint32_t handshakeKind = 0;
  int qualifyHandshake = 0;
  int channel = 1;
};

// Data export request.
struct ExportRequest {
  int deviceGiven = 1;
  std::uint16_t address = 0;
  std::uint16_t endpoint = 128;
  int qualifyHandshake = 0;
  std::uint32_t handshakeMask = 0;
  std::uint32_t tokenMask = (1u << 4) | (1u << 6) | (1u << 7);
  int printHeaders = 0;
  std::int32_t sizeInBytes = 0;
  int binary = 0;
  int toScreen = 1;
  std::vector<std::uint8_t>* binarySink = nullptr;  // raw bytes
  std::string* textSink = nullptr;                  // text written to the text file
};

// Endpoint data request of the request decoding.
struct EndpointDataRequest {
  std::uint32_t startPacket = 0;
  int mode = 1;
  std::uint8_t tokenPid = 0xB4;       // as stored: 0xB4 SETUP, 0x96 IN, 0x87 OUT
  std::uint8_t tokenBytes[3] = {};    // PID and address/endpoint bytes
  std::uint8_t closingPid = 0;
  int maxPacketSize = 64;
  int wantedBytes = 0;
  std::uint8_t addressBytes[2] = {};
  std::uint8_t setupBytes[8] = {};
  std::uint8_t* buffer = nullptr;
  std::size_t bufferSize = 0;         // room in buffer; collection stops there
  int byteCount = 0;
};

class CScrutanelDoc {
 public:
  // Progress of a long pass: text, position, total; false cancels.
  using ProgressFn = std::function<bool(const std::string& text, std::uint64_t done, std::uint64_t total)>;

  CScrutanelDoc();
  ~CScrutanelDoc();
  CScrutanelDoc(const CScrutanelDoc&) = delete;
  CScrutanelDoc& operator=(const CScrutanelDoc&) = delete;

  // --- opening, saving, closing
  bool OnNewDocument() { return false; }
  bool OnOpenDocument(const std::string& path);
  bool OnSaveDocument(const std::string& path);
  // Replaces the contents with a generator text result (in memory).
  bool InstallGeneratorText(GeneratorTextResult result, const std::string& path);
  void DeleteContents();
  std::string GetDisplayFileName() const;
  const std::string& GetPathName() const { return path_; }
  std::string GetTitle() const;
  bool HasSourceChanged() const;
  // Where "convert.usb" is written (the program folder by default).
  std::string convertFolder;
  // Opens "convert.usb" after a conversion (the application's open).
  std::function<bool(const std::string& path)> openConverted;

  // --- markers and comment
  void SetMarker(std::int32_t packet, const std::string& text, bool remove);
  void SaveComment();
  void RewriteMarkers();

  // --- record access and time order
  std::uint32_t GetPacketCount() const { return count_; }
  int GetRecordExtraSize(std::uint32_t i) const;
  int GetPayloadLength(std::uint32_t i) const { return i < count_ ? (table_[i] & rec::kLengthMask) : 0; }
  std::uint16_t GetTableEntry(std::uint32_t i) const { return i < count_ ? table_[i] : 0; }
  std::uint64_t GetRecordFileOffset(std::uint32_t i) const;  // relative to the data start, plus the data start
  // Reads record i (payload + extra) and the next record's head.
  bool ReadRecord(std::uint32_t i, std::vector<std::uint8_t>& bytes) const;
  std::int64_t NextPacket(std::int64_t i) const;
  std::int64_t PreviousPacket(std::int64_t i) const;
  std::int64_t FirstPrimaryAfter(std::uint32_t s) const;
  std::int64_t LastPrimaryBefore(std::uint32_t s) const;
  bool IsBefore(std::uint32_t a, std::uint32_t b) const;
  bool IsSecondary(std::uint32_t i) const { return twoChannels_ && i >= firstSecondary_; }
  std::uint32_t CountShownLines(const TraceViewState& view) const;
  std::int64_t LineToPosition(std::uint32_t n, const TraceViewState& view) const;
  std::int64_t PositionToLine(std::uint32_t packet, const TraceViewState& view) const;
  const std::vector<std::uint32_t>& MergeTable() const { return merge_; }
  const std::vector<std::uint64_t>& BlockIndex() const { return blockIndex_; }

  // --- scans
  int BuildDeviceLists();
  bool DeviceListsBuilt() const { return deviceListsBuilt_; }
  // The Addr & Endp, Hide Devices or Data Length popup. With `build` the
  // lists are built first when they are not yet; without, lists not built
  // give the popup of a cancelled build.
  void FillDeviceMenu(std::vector<MenuItem>& menu, int firstId, const LegacyDisplayOptions& options,
                      bool build = true);
  const std::vector<std::uint16_t>& DeviceList() const { return devices_; }
  const std::vector<std::uint16_t>& DataLengthList() const { return dataLengths_; }
  int CollectAssociations();
  // Writes the association block into the file (collecting it first when
  // the file has none); an existing block is written again only when forced.
  void WriteAssociationBlock(bool force);
  bool FindRequestAssociation(DecodeAssociation& probe) const { return associations.FindRequest(probe); }
  bool FindEndpointAssociation(DecodeAssociation& probe) const { return associations.FindEndpoint(probe); }
  CDecodeAssociations associations;
  void ApplyHiding(const LegacyDisplayOptions& options, TraceViewState& view, bool relayout);
  int CollectEndpointData(EndpointDataRequest& request);
  std::int64_t SearchPackets(std::int64_t a, CSearchOptions& options, const std::uint8_t* flags, bool startHere);
  // Sets `bit` in the flags of every packet the definition matches (whole
  // transactions where it is judged per transaction); false when cancelled.
  bool MarkMatching(CSearchOptions& d, std::vector<std::uint8_t>& flags, std::uint8_t bit);
  // Runs the protocol-error analysis when the definition asks for error
  // kinds that only the analysis computes and it has not run (or must run
  // again); false when it was cancelled.
  bool EnsureErrorAnalysis(const CSearchOptions& d);

  // --- reports
  int AnalyzeProtocolErrors();
  const ErrorSummary* GetErrorSummary() const { return errorSummary_.get(); }
  // The next analysis runs again (the end-of-frame settings changed).
  void MarkErrorAnalysisStale() { errorStale_ = true; }
  // The per-packet analysis flags (errorBytes) hold a finished analysis.
  bool ErrorFlagsComplete() const { return errorSummary_ && !errorStale_; }
  void BuildErrorReportText(std::string& text);
  void BuildFileInformationText(std::string& text) const;
  int CalculateTiming(TimingRequest& request);
  void BuildTransactionSummary(std::string& text, std::uint32_t from, std::uint32_t to);

  // --- Save As, portions, export
  // Save As with a range: the dialog's answers are passed in.
  struct SaveAsChoice {
    std::string path;
    std::uint32_t first = 0, last = 0;
    bool all = true;
    bool skipHidden = false;
    bool rename = true;
  };
  bool SaveAs(const SaveAsChoice& choice, const TraceViewState* view);
  // Writes packets first..last (time order) to a new file; false on failure
  // or cancel (no file is left behind then).
  bool SavePortion(const std::string& path, std::uint32_t first, std::uint32_t last, bool skipHidden,
                   const TraceViewState* view);
  void ExportData(std::uint32_t first, std::uint32_t last, ExportRequest& request, std::string& text);

  // --- decoded levels saved in the file
  // Mode 0 leaves out the transactions whose token packet `view` hides (the
  // trace view when none is given); mode 1 keeps them.
  int LoadSavedTransactions(int mode, const TraceViewState* view = nullptr);
  int LoadSavedTransfers();
  // Level 1 transactions, 2 transfers: loads the saved level or decodes it
  // (and, with a file, saves it), then marks it in the view.
  void LayOutDecodingLevel(int level, TraceViewState& view, const LegacyDisplayOptions& options);
  void DiscardSavedLevels(bool keepTransactions);
  void DropDecodedLists(int level);
  void MarkDecodedLevels(const LegacyDisplayOptions& options, TraceViewState& view, bool collapse, bool hideCollapsed);
  const CDecodedItemList* Transactions() const { return transactions_.get(); }
  const CDecodedItemList* Transfers() const { return transfers_.get(); }
  // The view whose flags carry the decoded levels (none before decoding).
  const TraceViewState* DecodedView() const { return decodedView_; }
  // Counts every change of the decoded lists or of their marks in the
  // view: rows built before a change may name freed items, even where a
  // new list took the old one's address.
  std::uint32_t DecodedLevelsChanges() const { return levelChanges_; }
  // Sends an update hint to every view.
  void UpdateAllViews(int hint) { Hint(hint); }

  // --- traffic image
  int BuildTrafficBlock(std::uint32_t* block, int* wordsOut, int* samplePosition);
  std::int64_t GetSampleGap(const std::uint8_t* record, int payload) const;
  void ResetGenerationCursor() { gen_ = {}; }

  // --- state other parts read
  std::int32_t trigger = -1;
  std::unique_ptr<RecFileInfo> fileInfo;
  int recordingMode = 1;
  bool generatorText = false;
  // The generator text file's modification time when it was read.
  std::optional<std::filesystem::file_time_type> generatorFileTime;
  // True when the generator text file read has changed on disk since.
  bool GeneratorFileChanged() const;
  bool inMemory = false;
  // Opened to be read only (by a tool): the file is shared with a program
  // that has it open, and nothing is written into it.
  bool readOnly = false;
  bool copyOnSave = false;
  bool lowSpeedClock = false;
  std::int32_t headerLength = 50;
  std::uint32_t firstShown = 0, lastShown = 0, firstAfterTrigger = 0;
  std::uint32_t associationOffset = 0;
  std::int32_t savedTransactionsOffset = -1, savedTransfersOffset = -1;
  std::vector<std::uint8_t> errorBytes;
  ProgressFn progress;
  LegacyDisplayOptions defaultOptions;  // the program's default display options
  std::vector<TraceViewState*> views;   // views that get update hints
  TraceViewState* traceView = nullptr;  // the trace view (its flags are read by passes)
  std::uint32_t FirstSecondary() const { return firstSecondary_; }
  bool TwoChannels() const { return twoChannels_ != 0; }
  std::uint64_t DataStart() const { return dataStart_; }
  double LowSpeedTick() const { return lowTick_; }
  double FullSpeedTick() const { return fullTick_; }
  const std::string& MagicRead() const { return magic_; }
  std::int32_t Quadlet(int index) const { return index >= 0 && index < 50 ? quadlets_[index] : -1; }
  // Reads the packet data of a file-backed document into memory (the
  // traffic image reads records from memory).
  bool HoldInMemory();

  // Packet walker over records in file order, reading the file in chunks.
  // A walk of more than 3000 packets with a caption shows the progress
  // window (20 steps; Esc or Cancel ends the walk as if the records had run
  // out, Cancelled() then tells).
  class PacketIterator {
   public:
    PacketIterator(const CScrutanelDoc& doc, std::uint32_t start, bool forward, const char* text,
                   bool showProgress, std::int64_t end = -1, bool cancelEnabled = true);
    ~PacketIterator();
    PacketIterator(const PacketIterator&) = delete;
    PacketIterator& operator=(const PacketIterator&) = delete;
    bool More() const { return more_; }
    std::uint32_t Current() const { return current_; }
    const std::uint8_t* Record() const { return record_; }
    int Payload() const { return payload_; }
    int Length() const { return length_; }
    void Next();
    bool Cancelled() const { return cancelled_; }

   private:
    void Load();
    void Stop();    // aborted: cancelled, no more records
    void Finish();  // no more records; the window goes
    const CScrutanelDoc& doc_;
    bool forward_;
    std::string text_;
    bool progress_;
    std::int64_t end_;
    std::uint32_t current_;
    std::uint32_t start_;
    bool more_ = false;
    bool cancelled_ = false;
    const std::uint8_t* record_ = nullptr;
    int payload_ = 0, length_ = 0;
    std::vector<std::uint8_t> chunk_;
    std::uint64_t chunkStart_ = 0;   // file offset of chunk_[0]
    std::uint64_t offset_ = 0;       // file offset of the current record
    std::uint64_t steps_ = 0;
    std::unique_ptr<WalkProgress> window_;
    std::uint64_t interval_ = 1, counter_ = 0;
  };

 private:
  friend class PacketIterator;
  bool ReadUsbFile(platform::File& file);
  bool FinishOpen(const std::string& path);
  bool OpenForeign(const std::string& path);
  void BuildBlockIndex();
  void BuildMergeTable();
  bool ComesFirstSecondary(const std::uint8_t* primary, const std::uint8_t* secondary) const;
  void ReadHead(std::uint32_t i, std::uint8_t* head) const;
  void Hint(int hint);
  void WriteMarkersAt(platform::File& file, std::uint64_t offset);
  void PatchQuadlet(int index, std::uint32_t value);
  bool WriteWholeFile(const std::string& path);
  bool SaveFileBacked(const std::string& path);
  bool Progress(const std::string& text, std::uint64_t done, std::uint64_t total) const;
  // Both paths name one file (the same inode, whatever the spelling).
  static bool SameFile(const std::string& a, const std::string& b);

 private:  // state
  std::string path_;
  std::unique_ptr<platform::File> file_;
  std::vector<std::uint16_t> table_;        // count + 1 entries
  std::vector<std::uint64_t> blockIndex_;
  std::vector<std::uint32_t> merge_;
  std::vector<std::uint8_t> memory_;        // records of an in-memory document
  std::vector<std::uint64_t> memoryOffsets_;
  std::uint32_t count_ = 0;
  std::uint64_t dataStart_ = 0;
  std::uint64_t dataEnd_ = 0;
  std::uint32_t firstSecondary_ = 0;
  int twoChannels_ = 0;
  double lowTick_ = 8.0, fullTick_ = 8.0;
  std::string magic_;
  std::int32_t quadlets_[50] = {};
  std::vector<std::uint16_t> devices_, dataLengths_;
  bool deviceListsBuilt_ = false;
  std::unique_ptr<ErrorSummary> errorSummary_;
  std::unique_ptr<CDecodedItemList> transactions_, transfers_;
  TraceViewState* decodedView_ = nullptr;
  std::uint32_t levelChanges_ = 0;
  // Set while the hiding lays the decoded levels out again: levels decoded
  // meanwhile are not laid out over the hiding once more.
  bool relayingOut_ = false;
  std::uint64_t SavePositionForLevel(int level) const;
  void WriteTailAfterLevels();
  bool errorStale_ = true;
  std::int64_t sourceTime_ = 0;
  // Generation cursor of the traffic image.
  struct GenerationCursor {
    std::uint32_t packet = 0;
    std::uint64_t offset = 0;
    std::int64_t remaining = 0;
    std::uint32_t pattern = 0;
    bool continuing = false;
    std::int64_t pendingUsed = 0;  // samples an SE0 event used before its gap
  } gen_;
  int EncodeRecordSamples(std::uint32_t* block, int* word, int* sample);
};

// Magic text of the older trace file.
constexpr const char* kOlderMagic = "ZEDAUSBDravoScrulFile";
// Our web address in the newer-format message.
constexpr const char* kMakerWebAddress = "https://www.zeda-analyzers.example/downloads";

}  // namespace legacy
