// The document base of every trace and generator file: the open trace file
// and its lock, the in-memory header and section objects, the record size
// tables, the record store, the markers, the error index, the navigator
// model and a job thread that decodes levels, gathers file information and
// builds the navigator. Derived documents supply what is particular to a
// kind of trace through its virtual operations.
// Threads: the user-interface thread owns the document and its views; the
// job thread runs the jobs; one recording or conversion thread may append
// records. Every seek, read and write of the file happens under LockFile.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "documents/CMarkerList.h"
#include "documents/SegmentDirectory.h"
#include "documents/TraceFileHeader.h"
#include "documents/UpdateHintIds.h"
#include "platform/core/Document.h"
#include "platform/core/Sync.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CLevelDecoderJob.h"
#include "trace/CRecordReadCache.h"
#include "trace/CTraPoolOwner.h"
#include "trace/CTraceRecordSource.h"
#include "trace/LevelItemId.h"
#include "documents/CTraceRowDocument.h"

class CChannelSettings;
class CCoreRecOptions;
class CDecoderAssociationSet;
class CDocJobThread;
class CErrorIndex;
class CGraphLayoutBlock;
class CHardwareDescription;
class CExportDataSource;
class CNavModel;
class CPacketKind;
class CReport;
class CRecordSizeTable;
class CSearchOptions;
class CTraceEntity;
class CTraceLine;
class CTraPool;
class CViewSettings;
class SearchTrace;
class TraceHeaderKeyHolder;
namespace platform {
class File;
class TempFile;
}


// A trace file as it was at one moment, for a copy that runs while the
// document goes on changing it (CAnalyzerDoc::OpenCopySource): the file
// opened anew for reading, and the bytes that the document rewrites in
// place (its header and the sections after its records and index), read
// at that moment. The bytes in between never change while the document
// is open.
struct TraceFileCopySource {
  std::unique_ptr<platform::File> file;
  std::uint64_t length = 0;
  // (offset, bytes) in ascending order; they stand for the file's own.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> heldBytes;
};

// Copies a file as it was when opened (CAnalyzerDoc::OpenCopySource) to
// path through a temporary file beside it, so that path is replaced only
// by a complete copy; false on a file error (path as it was). Any thread.
bool CopyOpenFileTo(TraceFileCopySource& source, const std::string& path);
// Tests run `hook` on the copying thread after each piece of a copy by
// CopyOpenFileTo (with the bytes copied so far), to make changes to the
// document's file while a copy runs; an empty hook removes it.
void SetCopyHookForTests(std::function<void(std::uint64_t)> hook);

// The item n places after id on the same level: -1 when the index would
// leave 0..0x7FFFFFF; the none handle stays -1.
LevelItemId ItemIdStep(LevelItemId id, std::int64_t n);

// Rows of trace views are window objects that this library does not make:
// the trace view's library installs the factory that the documents' row
// factories call (null until one is installed).
using TraceRowFactory = CTraceLine* (*)(CAnalyzerDoc& document, LevelItemId item);
void SetTraceRowFactory(TraceRowFactory factory);
TraceRowFactory GetTraceRowFactory();

// The quick hiding of SOFs and chirps lives in the USB trace view, which this
// library does not know: the view's library installs the hook that the USB
// documents' hiding pass calls at its end (nothing happens until then).
using QuickHidingHook = void (*)(CAnalyzerDoc& document, CViewSettings* model);
void SetQuickHidingHook(QuickHidingHook hook);
QuickHidingHook GetQuickHidingHook();

// The hint object of the update hints that carry a level set.
struct LevelMaskHint {
  LevelMask levels;
};


class CAnalyzerDoc : public platform::Document,
                     public CTraPoolOwner,
                     public CRecordReadSource,
                     public CTraceRecordSource,
                     public CTraceRowDocument {
 public:
  static constexpr std::uint32_t kWriteBufferSize = 0x20000;  // 131072
  static constexpr int kSizeTableCount = 32;

  CAnalyzerDoc();
  ~CAnalyzerDoc() override;

 public:  // framework operations (user-interface thread)
  bool OnNewDocument() override;
  void OnCloseDocument() override;
  bool SaveModified() override;
  // The whole-file save: copies the working file to path (copy-on-save) or
  // moves it there, then reopens it at path. A target that a document
  // holds open (the working file too) is refused untouched.
  bool OnSaveDocument(const std::string& path) override;
  // Yes to the question about a change the file could not take: a file
  // that can be written now (a disk with room again) takes it in place;
  // otherwise it goes to a new file named in Save As, the file kept as it
  // is. Without such a change, the framework's save.
  bool DoFileSave() override;
  void SetEmbedded(bool attached) { embedded_ = attached; }
  bool IsEmbedded() const { return embedded_; }
  bool IsClosing() const { return closing_ != 0; }

 public:  // the document's own operations; pure ones are supplied by every concrete document
  virtual std::unique_ptr<CAnalyzerDoc> CreateEmptyDocument() { return nullptr; }
  virtual std::unique_ptr<CRecordSizeTable> CreateRecordSizeTable(int level);
  virtual void ReadInfoBlock(bool read) = 0;
  virtual void BuildErrorIndex(bool read) = 0;
  virtual void CreateDecoderAssociations(bool read) = 0;
  // This program's application gives documents no channel-settings object,
  // so nothing is loaded.
  virtual void LoadChannelSettings(const void* source) {}
  virtual void SetHardwareDescription(std::unique_ptr<CHardwareDescription> description);
  virtual int GetLevelCount() { return 30; }
  int GetItemChannel(LevelItemId item) override;
  virtual int GetErrorChannelIndex(int channel) { return channel; }
  virtual int GetChannelCount();
  virtual bool IsRecordLongerThanPacket(LevelItemId item) = 0;
  virtual CTraceLine* CreateItemLine(LevelItemId item) = 0;
  virtual const std::string& GetTraceFileName();
  virtual bool CanEditAsText() { return false; }
  virtual bool IsGeneratorDocument() { return false; }
  int GetChannelSpeed(int channel) override { return 0; }
  virtual std::string GetChannelName(int channel);
  virtual std::string GetConversionOriginText() { return {}; }
  virtual std::int64_t EstimateItemCount(int level);
  virtual std::int64_t GetExpectedItemCount() = 0;
  std::uint32_t GetRecordedChannels() override;
  virtual std::uint32_t GetChannelsPresent();
  virtual int GetInfoBlockSize() = 0;
  virtual int GetInfoBlockVersion() = 0;
  virtual int GetIndexVersion() = 0;
  virtual std::string GetItemName(LevelItemId item);
  virtual std::string GetUnknownItemName(int level);
  virtual std::unique_ptr<CTraceEntity> CreateLevelReader(int level) = 0;
  virtual std::unique_ptr<CLevelDecoderJob> CreateDecoder(int level, std::uint32_t value) = 0;
  virtual CPacketKind* LookUpPacketKind(CTraceEntity& reader) = 0;
  virtual void CreateRecordingOptions() = 0;
  virtual CNavModel* CreateNavModel();
  virtual bool NeedsReindex();
  virtual std::string GetFileInfoText() = 0;
  virtual void AppendRunInfoText(std::string& text) {}
  virtual std::string GetMarkerNamePrefix() { return "Marker #"; }
  virtual void BuildLevel(int level);
  virtual bool HasDecodedLevels() { return false; }
  virtual void AppendRecord(const std::uint8_t* bytes, std::uint32_t length);
  virtual void CheckPacket(std::uint32_t item, int flag) = 0;
  virtual void BeginRecordStream();
  virtual void EndRecordStream();
  // Writes the information block (entry 1); the base has none.
  virtual void WriteInfoBlock(bool atCurrentPosition);
  virtual void WriteReservedSections(bool atCurrentPosition);
  virtual int AskFileVersionUpdate();
  virtual int GatherInformation();
  virtual void CollectFileInformation(bool recreate, bool reportProgress, bool releaseLock, std::uint32_t startValue) {}
  virtual bool BuildNavigator(CNavModel& copy) { return false; }
  // The document's export writer of the "Export data" dialog: the source's
  // data into buffer (shown on the screen) or file; answers the bytes
  // written. Trace documents have no such data: nothing, 0.
  virtual std::int64_t WriteExportData(std::uint8_t* buffer, const CExportDataSource& source, std::FILE* file) {
    return 0;
  }
  virtual int ResetNavigator(CNavModel& model);
  virtual std::uint16_t GetCurrentPacketFlags() = 0;
  virtual void NoteSavedRecordSize(std::uint16_t recordWord) = 0;
  virtual bool HasFileChangedOnDisk() { return false; }
  // Brings a file of an older stored form up to date (the update question
  // first), so that sections can be written into it; the base has no
  // older forms.
  virtual void UpgradeStoredForm() {}
  // Takes over the information block of another document of the same kind
  // (a saved range or a merge); the base has none.
  virtual void CopyInfoBlockFrom(CAnalyzerDoc& source) {}
  // The channels whose speed this document's information block has not
  // recorded take the other document's (a merge: the second file's
  // channel); the base has none.
  virtual void TakeChannelSpeedsFrom(CAnalyzerDoc& other) {}

 public:  // saving (CAnalyzerDoc_save.cpp; user-interface thread)
  // Closes the trace file so that it can be copied or moved.
  bool CloseTraceFileForSave();
  // Copies the document's file to path (replacing a file there that no
  // document holds and the user may write); false on a file error.
  bool CopyFileTo(const std::string& path);
  // The first half of CopyFileTo: checks the target and takes the file as
  // it is now, under the file lock (a marker or a job's rewrite of the
  // trailing sections either is in it whole or not at all); null when the
  // target is refused or the file cannot be read. The copy itself
  // (CopyOpenFileTo) may then run on any thread without the lock: it
  // copies that state even when the document changes, closes or moves its
  // file meanwhile.
  std::unique_ptr<TraceFileCopySource> OpenCopySource(const std::string& path);
  // The document is writing its file in steps that each take the file
  // lock (a recording, levels saved as segments): a copy now would hold a
  // state between two of them.
  bool IsFileBeingWritten() const;
  // Writes the packets from From to the last packet (hidden ones left out
  // when asked) as a new trace file at path: 1 written, 0 failed or
  // cancelled in its progress window (no file written then). Throws
  // platform::FileException when the new file cannot be created or written.
  int SaveRangeAsNewDocument(const std::string& path, LevelItemId from, LevelItemId to, LevelItemId lastPacket,
                             bool excludeHidden, CViewSettings* model);
  // Merges this trace (the first channel) and second, recorded together,
  // into a new file at path in time order: 1 written, 0 not merged (also
  // when cancelled in its progress window; no file written then).
  int MergeWith(const std::string& path, CAnalyzerDoc& second);
  // The check of a path chosen in the save dialog: a file that a document
  // holds open (this one's too) is refused with the message of a failed
  // removal, so that the dialog stays open.
  virtual bool CheckSavePath(const std::string& path);
  // Sets the channel bits of an item in its record size table.
  void SetItemChannelBits(LevelItemId item, int channel);
  void SetCopyOnSave(bool copy) { copyOnSave_ = copy ? 1 : 0; }

 public:  // file access (any thread; under the file lock)
  platform::RecursiveLock& FileLock() { return fileLock_; }
  // Takes the file lock (held by the returned guard) and yields the file.
  struct FileGuard {
    explicit FileGuard(CAnalyzerDoc& doc) : lock(doc.fileLock_), file(doc.file_) {}
    platform::LockGuard lock;
    platform::File* file;
  };
  FileGuard LockFile() { return FileGuard(*this); }
  // Installs a new file object (closing the old one); null is allowed.
  void SetFile(std::unique_ptr<platform::File> file, bool readOnly = false);
  bool HasFile() const { return file_ != nullptr; }
  // Starts a new file for path: written in a temporary file in the same
  // folder, so that a file open elsewhere is never cut under its reader;
  // CommitNewFile moves it into place once it is complete. Throws
  // platform::FileException.
  void CreateNewFile(const std::string& path);
  // Renames a completed new file into place and keeps it open there.
  void CommitNewFile();
  bool HasUncommittedFile() const { return tempFile_ != nullptr; }
  std::uint64_t GetRecordOffset(LevelItemId item);
  std::uint64_t GetRangeByteCount(std::int32_t a, std::int32_t b, int level);
  // Reads count bytes at the item's record position; returns the bytes read.
  std::uint32_t ReadItemBytes(LevelItemId item, void* buffer, std::uint32_t count) override;
  // Reads the accessor's record and the 10 bytes after it.
  void ReadRecordBytes(CTraceEntity& reader);
  // The file position of an item's record.
  std::uint64_t GetRecordPosition(LevelItemId item);
  void BufferedWrite(const void* bytes, std::uint32_t length);
  std::uint32_t GetBufferedBytes() const { return buffered_; }
  bool IsRecordStreamOpen() const { return writeBuffer_ != nullptr; }

 public:  // levels, counts and items
  void CreateLevelStores();
  CTraPool* EnsureTraPool();
  CTraPool* GetTraPool() const { return traPool_.get(); }
  LevelMask GetCompleteLevels() const;
  std::uint32_t GetLevelItemCount(int level);
  std::uint64_t CountItemsInLevels(LevelMask mask);
  std::uint64_t CountItemsInAppLevels();
  LevelItemId GetFirstShownItem();
  LevelItemId GetLastShownItem();
  std::unique_ptr<CTraceEntity> GetItemReader(LevelItemId item);
  int IsRangeOnOneChannel(std::int32_t first, std::int32_t last);
  LevelItemId FindItemAtTime(std::int64_t time, bool atOrAfter);
  void ResetLevels(LevelMask changed, LevelMask extra);
  // Called with the record store locked once levels are reset, before they
  // are decoded again (by ResetLevels on the user-interface thread, and by
  // the decode job for a level whose decoding was cancelled): what the
  // decoders of those levels entered elsewhere is dropped here.
  virtual void OnLevelsReset(LevelMask levels) {}
  // A level's decoder finished it (decode job, store lock held), before it
  // is marked complete.
  virtual void OnLevelBuilt(int level) {}
  // Waits on the user-interface thread, pumping messages, until the levels
  // are complete: 1, or 0 when the decode job was cancelled or ended
  // without building them. During a reset of levels (which holds the
  // record store's lock, so no decode job can run) it does not wait.
  int WaitForLevels(LevelMask mask);

 public:  // jobs
  void PostDecodeJob(LevelMask mask);
  void PostInfoJob();
  void PostNavigatorJob();
  CDocJobThread* GetJobThread() const { return jobThread_.get(); }
  // The decode job body (job thread): 0 when nothing was missing, 1 when
  // levels were built, kLevelRefused when a level was refused because it
  // would be too large to link (its message waits for ShowRefusedLevels).
  static constexpr int kLevelRefused = 2;
  int DecodeLevels(LevelMask requested);
  // User-interface thread: shows, once each, the messages of the levels the
  // decode job refused. The job never shows them itself: it holds the store
  // lock, which the user-interface thread takes to draw rows, so a message
  // box called from the job would wait for ever.
  void ShowRefusedLevels();
  std::size_t RefusedLevelCount();  // any thread
  void BuildNavigatorJob();
  void UpdateAllViewsFromAnyThread(platform::DocumentView* sender, int hint, void* argument);

 public:  // search and hiding passes over a view's level model (CAnalyzerDoc_search.cpp)
  // The count-th match of the criteria after the start position, on the one
  // level of their level mask, in their direction and scope, offering once
  // to resume at the other end; kNoItem when there is none. The criteria's
  // OnMatchFound has run for the match. hiddenCounter (may be null) counts
  // the hidden items that matched.
  LevelItemId SearchJob(LevelItemId start, std::int32_t startValue, CSearchOptions& criteria, CViewSettings* model,
                        int count = 1, std::int32_t* hiddenCounter = nullptr);
  // Recomputes the hide flags of the model from the hiding criteria (null:
  // none), then asks the model to rebuild. partial: levels were added or
  // removed (the packets keep the hiding of the last full pass).
  void ApplyHiding(CSearchOptions* criteria, CViewSettings* model, int partial);
  // Find-all: hides every item that does not match the criteria on their
  // level (HidFindAll), keeping the matches with their ancestors and
  // descendants; what the source model hides stays hidden.
  void HideJob(CSearchOptions& criteria, CViewSettings* model, CViewSettings* sourceModel);
  // The end of a hiding pass: USB documents re-apply the quick hiding of
  // the view that shows the model (through the installed hook).
  virtual void ReapplyQuickHidingWhenReady(CSearchOptions* criteria, CViewSettings* model, int partial);
  // What the search methods read of this document; null when it cannot be
  // searched.
  virtual std::unique_ptr<SearchTrace> CreateSearchTrace();

 public:  // file information, error summary and reports (CAnalyzerDoc_reports.cpp, UsbTrafficSummary.cpp)
  // The file information text (File Information, automation, tracetool).
  void ShowFileInformation(std::string& text);
  // Adds the "Errors" table: 1 added, 0 when the trace shows nothing. The
  // range and options are not used: the table counts the whole trace.
  int FillErrorSummary(CReport& report, std::int32_t rangeStart, std::int32_t rangeEnd, const void* viewSettings);
  // Writes the error report (CR LF lines). Throws platform::FileException
  // when the file cannot be created, before anything is written.
  void WriteErrorReport(const std::string& path);
  // The error report's text ("\n" line ends).
  std::string FormatErrorReport();
  // One error type's section: "%s (%d):" with the title and the number of
  // stored entries, then the entries' numbers level by level.
  static void WriteErrorSection(std::string& out, const std::string& title, const std::vector<LevelItemId>& entries,
                                LevelMask levels);
  // The header's comment, trailing blanks removed.
  std::string GetComment() const;
  // Stores the comment (at most 127 bytes, so that its field keeps its
  // terminating zero) and writes the header at once; the document is not
  // marked modified.
  void SetComment(const std::string& text);
  // The long names of the error types the error index holds for the item,
  // in table order, with nothing between them.
  std::string GetErrorTypeNames(LevelItemId item) const;
  // The traffic summary tables 1-9, created without rows.
  int BuildTrafficSummaryTables(CReport& report);
  // Fills the table with its companions (2-5, 6 and 9, 7 and 8) for the
  // packet range from..to (-1: the trace's ends): 1, or 0 for an unknown id
  // or a level still being decoded.
  int FillTrafficSummaryTable(std::int32_t id, CReport& report, std::int32_t& from, std::int32_t& to,
                              const void* argument);

 public:  // markers
  void AddMarker(LevelItemId item, const std::string& text, std::int32_t number);
  // Changes the marker of the stored item, level and number, then notifies.
  void EditMarker(LevelItemId stored, std::int32_t level, const std::string& text, std::int32_t number);
  void RemoveMarker(LevelItemId item);
  void RemoveMatchingMarker(LevelItemId item, std::int32_t level, std::int32_t number);
  virtual void OnMarkersChanged();
  void AddTriggerMarker();
  // After the user changed the markers, the decoding associations, or a
  // choice the error index keeps (an endpoint's transfer type, the
  // On-The-Go host to start with): rewrites the trailing sections from the
  // kind on. A change the file cannot take (a file open for reading only,
  // an older file whose update was declined, a write that failed, which
  // still throws) is kept in memory: the document counts as modified until
  // a save writes it, so that closing asks before it is lost.
  // User-interface thread.
  void WriteChangedSections(int kind);
  // The first trailing section kind that holds a change the file lacks;
  // -1 when the file holds every change.
  int GetUnwrittenSections() const { return unwrittenKind_; }
  CMarkerList& GetMarkerList() { return markers_; }

 public:  // CTraceRowDocument: what the rows of a trace view read (user-interface thread)
  CTraPool* GetTraPool() override { return traPool_.get(); }
  bool HasMarker(LevelItemId item) override { return markers_.HasMarker(item); }
  std::string GetMarkerText(LevelItemId item) override { return markers_.GetMarkerText(item); }
  int GetMarkerCount() override { return static_cast<int>(markers_.GetCount()); }
  std::int32_t GetTriggerPacket() override {
    platform::LockGuard lock(fileLock_);
    return header_ ? header_->GetTriggerItem() : -1;
  }
  std::uint32_t GetRecordedChannelMask() override { return GetRecordedChannels(); }
  bool IsRecordedWithDataTruncation() override;

 public:  // header and sections
  TraceFileHeader* GetHeader() const { return header_.get(); }
  void SetHeader(std::unique_ptr<TraceFileHeader> header) { header_ = std::move(header); }
  // The header's fields as read by any thread: a job thread's rewrite of
  // the trailing sections rewrites the header under the file lock.
  std::uint16_t GetWriterVersion() const {
    platform::LockGuard lock(fileLock_);
    return header_ ? header_->GetWriterVersion() : 0;
  }
  std::uint32_t GetWriterBuild() const {
    platform::LockGuard lock(fileLock_);
    return header_ ? header_->GetWriterBuild() : 0;
  }
  std::string GetWriterName() const {
    platform::LockGuard lock(fileLock_);
    return header_ ? header_->GetWriterName() : std::string();
  }
  CErrorIndex* GetErrorIndex() const { return errorIndex_.get(); }
  // The error types in the mask that the error index holds for the item
  // (OR of their keys); 0 without an error index.
  std::uint32_t GetErrorTypesAt(LevelItemId item, std::uint32_t typeMask) const;
  void SetErrorIndex(std::unique_ptr<CErrorIndex> index);
  CCoreRecOptions* GetRecordingOptions() const { return recordingOptions_.get(); }
  void SetRecordingOptions(std::unique_ptr<CCoreRecOptions> options);
  CDecoderAssociationSet* GetDecoderAssociations() const { return decoderAssociations_.get(); }
  void SetDecoderAssociations(std::unique_ptr<CDecoderAssociationSet> set);
  CHardwareDescription* GetHardwareDescription() const { return hardware_.get(); }
  CGraphLayoutBlock& GetGraphLayout() { return *graphLayout_; }
  CNavModel* GetNavModel() const { return navModel_.get(); }
  CRecordSizeTable* GetSizeTable(int level) const;
  const CRecordSizeTable* GetRecordSizeTable(int level) override { return GetSizeTable(level); }
  std::array<std::uint8_t, TraceFileHeader::kSignatureSize>& SignatureBuffer() { return signature_; }
  void SetAppendAccessor(CTraceEntity* reader) { appendAccessor_ = reader; }
  CTraceEntity* GetAppendAccessor() const { return appendAccessor_; }
  // The packet kind that CheckPacket bound to the reader's record, held
  // until the error index has added that record (the next step of the
  // pass), so that the record is classified once; null for any other
  // reader or record, and once the record is added.
  CPacketKind* GetCheckedPacketKind(const CTraceEntity& reader) const;
  void SetCheckedPacketKind(CPacketKind* kind, const CTraceEntity* reader, const std::uint8_t* record) {
    checkedKind_ = kind;
    checkedReader_ = reader;
    checkedRecord_ = record;
  }
  int GetVersionUpdateAnswer() const { return versionUpdateAnswer_; }
  void SetVersionUpdateAnswer(int answer) { versionUpdateAnswer_ = answer; }
  // The key pair that signs and verifies the header (the default pair
  // unless another is given).
  void SetKeyHolder(const TraceHeaderKeyHolder* keys) { keyHolder_ = keys; }
  const TraceHeaderKeyHolder* GetKeyHolder() const { return keyHolder_; }
  void SetStoredFormCurrent(bool current) { storedFormCurrent_ = current; }
  void SetReindexForced(bool on) { reindexForced_ = on ? 1 : 0; }
  bool IsReindexForced() const { return reindexForced_ != 0; }

 public:  // the trace file writers (CAnalyzerDoc_write.cpp)
  void BeginTraceFile();
  void WriteHeader(bool atCurrentPosition);
  // Rewrites the trailing sections from the kind on, cuts the file there and
  // writes the signed header. False without writing for a kind that names
  // no trailing section, a read-only file, or a declined update.
  bool RewriteTrailingSections(int kind);
  // How many rewrites of the trailing sections were written.
  int GetRewriteCount() const { return rewriteCount_; }
  void SaveViewSections();

 public:  // saved higher-level segments (CAnalyzerDoc_segments.cpp; the writing thread)
  // Starts the segment of a program level (1-29) after the packet records
  // and their trailing sections: false, writing nothing, for a read-only
  // file, a declined update, a segment already open, a level that is 0 or
  // out of range, or a 33rd segment.
  bool BeginSegment(int level);
  // Appends one record of the open segment's level and the item after
  // which it stands in the display order (kNoItem: first). False for a
  // record longer than a size-table word holds, or without an open segment.
  bool AppendSegmentRecord(const std::uint8_t* record, std::uint32_t length, LevelItemId link);
  // Finishes the open segment: its size and link tables, the file's level
  // names, the trailing sections and the directory block.
  void EndSegment();
  // Reads the directory of an opened file and restores the saved levels in
  // the record store. Throws platform::FileException (invalidFile) when a
  // count, offset or link does not fit the file. Called by the open, which
  // holds the file's lock and, when the document had a record store
  // already, that store's lock before it.
  void ReadSegments();
  const SegmentDirectory& GetSegmentDirectory() const { return segments_; }
  std::int32_t GetSegmentCount() const { return segmentCount_; }
  // The channel settings of the document: its recording options' (documents
  // of this program hold none of their own); null when there are none.
  const CChannelSettings* GetChannelSettings() const;
  // Whether the stored sections from the kind on already have this
  // program's form.
  virtual bool IsRewriteCompatible(int kind);
  // Signs the header into the signature buffer; 1 when signed.
  virtual int SignHeader();
  // The record stream's size table words.
  void WriteLevel0Index(bool atCurrentPosition);
  void WriteSignatureBlock(bool atCurrentPosition);
  void WriteErrorIndexSection(bool atCurrentPosition);
  void WriteEntry11(bool atCurrentPosition);
  void WriteGraphLayoutSection(bool atCurrentPosition);
  void WriteNavigatorSection(bool atCurrentPosition);
  void WriteChannelSettingsSection(bool atCurrentPosition);
  void WriteDecodingAssociationsSection(bool atCurrentPosition);
  void WriteMarkersSection(bool atCurrentPosition);
  void WriteHardwareDescriptionSection(bool atCurrentPosition);
  void WriteRecordingOptionsSection(bool atCurrentPosition);
  // True when the open file cannot be written.
  bool IsFileReadOnly();

 public:  // CTraPoolOwner, CTraceRecordSource
  std::size_t GetRecordMemorySize(int level, std::uint32_t plannedCount) override;
  std::uint32_t GetRecordLength(LevelItemId item) override;
  std::uint16_t GetRecordWordBits(LevelItemId item) override;
  std::uint32_t ReadRecordBytes(LevelItemId item, std::uint8_t* buffer, std::uint32_t count) override;
  std::uint8_t GetHeaderVersion() override {
    platform::LockGuard lock(fileLock_);
    return header_ ? header_->GetHeaderVersion() : 4;
  }
  BusPosition GetTimeOffset() override;

 protected:
  // Seeks to where a section starts: the current position, or the end of
  // the section before it.
  std::uint64_t PlaceSection(platform::File& file, bool atCurrentPosition, std::int64_t endOfPrevious);
  void StopJobThread();
  // A change from the section kind on is not in the file (see
  // WriteChangedSections); ClearUnwritten: the file holds every change.
  void KeepUnwritten(int kind);
  void ClearUnwritten();

 protected:  // state
  platform::File* file_ = nullptr;                  // the open trace file: ownedFile_ or tempFile_'s
  std::unique_ptr<platform::File> ownedFile_;
  std::unique_ptr<platform::TempFile> tempFile_;   // a new file until it is complete
  std::string newFilePath_;                        // where tempFile_ goes when complete
  std::unique_ptr<std::uint8_t[]> writeBuffer_;
  std::uint32_t buffered_ = 0;
  // Copy unless the user chose "Rename original file (faster)": a save
  // that offered no such choice keeps the file the document came from.
  int copyOnSave_ = 1;
  mutable platform::RecursiveLock fileLock_;
  std::mutex refusedLock_;                       // guards refusedTexts_
  std::vector<std::string> refusedTexts_;        // messages of refused levels, not yet shown
  std::unique_ptr<TraceFileHeader> header_;
  std::unique_ptr<CErrorIndex> errorIndex_;
  std::unique_ptr<CDecoderAssociationSet> decoderAssociations_;
  std::atomic<int> reindexForced_{0};
  std::unique_ptr<CGraphLayoutBlock> graphLayout_;
  std::unique_ptr<CNavModel> navModel_;
  CTraceEntity* appendAccessor_ = nullptr;
  std::unique_ptr<CTraceEntity> ownAppendAccessor_;  // made by AppendRecord when none was set
  CPacketKind* checkedKind_ = nullptr;           // see GetCheckedPacketKind
  const CTraceEntity* checkedReader_ = nullptr;
  const std::uint8_t* checkedRecord_ = nullptr;
  std::uint64_t streamPosition_ = 0;  // file offset of the next record-stream write
  std::unique_ptr<CCoreRecOptions> recordingOptions_;
  std::unique_ptr<CHardwareDescription> hardware_;
  std::array<std::uint8_t, TraceFileHeader::kSignatureSize> signature_{};
  std::array<std::unique_ptr<CRecordSizeTable>, kSizeTableCount> sizeTables_;
  CMarkerList markers_;
  std::unique_ptr<CTraPool> traPool_;
  // ResetLevels holds the record store's lock (user-interface thread).
  int resettingLevels_ = 0;
  std::string fileName_;
  int versionUpdateAnswer_ = 0;
  std::unique_ptr<CDocJobThread> jobThread_;
  std::int32_t segmentCount_ = 0;  // saved higher-level segments of the trace
  SegmentDirectory segments_;
  std::array<std::uint64_t, kLevelCount> segmentRecordBase_{};  // file offset of a saved level's records
  std::unique_ptr<CTraceEntity> segmentReader_;                   // the record pass of the open segment
  std::atomic<int> closing_{0};
  bool embedded_ = false;
  bool fileReadOnly_ = false;       // the file was opened for reading only
  bool storedFormCurrent_ = true;   // the stored sections have this program's form
  int rewriteCount_ = 0;            // trailing-section rewrites written
  int unwrittenKind_ = -1;          // see GetUnwrittenSections
  const TraceHeaderKeyHolder* keyHolder_ = nullptr;  // signs and verifies the header
};
