/*
 * Holds the working state of one open trace and runs the jobs that derive further levels from its
 * records. New records pass through AppendRecord into a write buffer and on to the file, while
 * their lengths and flag words go into the level 0 size table, which later turns an item id back
 * into a file position. A Post method starts the job thread; DecodeLevels then walks the missing
 * levels under the store's lock, and BuildLevel fills one level and marks it complete, which is
 * what WaitForLevels waits for. The current file and the markers are guarded by fileLock_. Closing
 * raises its flag before the job thread is stopped, so that a late Post call cannot start it
 * again.
 */
#include "documents/CAnalyzerDoc.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "decoding/CDecoderAssociationSet.h"
#include "decoding/CScriptDecodeContext.h"
#include "decoding/CScriptLevelDecoder.h"
#include "decoding/CScriptModule.h"
#include "device/CUsbRecOptions.h"
#include "documents/CDocJobThread.h"
#include "trace/CTraceDocumentAccess.h"
#include "documents/CErrorIndex.h"
#include "documents/CHardwareDescription.h"
#include "documents/DocumentServices.h"
#include "documents/TraceHeaderSignature.h"
#include "graphs/CGraphLayoutBlock.h"
#include "graphs/CNavModel.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Messages.h"
#include "platform/core/Text.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CRecordSizeTable.h"
#include "trace/CTraPool.h"
#include "trace/CTraceEntity.h"

namespace {

// The builder of a level that a transaction-decoder script owns (the
// program's decoder registry names the module), or null.
std::unique_ptr<CLevelDecoderJob> CreateScriptLevelBuilder(CAnalyzerDoc& document, CTraPool& store, int level) {
  // Script levels need a document that also offers the CTraceDocumentAccess interface. Level 0
  // holds the recorded items themselves, so it has no builder. On null, BuildLevel goes on without
  // a decoder.
  auto* access = dynamic_cast<CTraceDocumentAccess*>(&document);
  if (access == nullptr || level < 1 || level >= kLevelCount) return nullptr;
  std::shared_ptr<CDecoderModule> module = FindScriptLevelModule(level);
  if (!module) return nullptr;
  return std::make_unique<CScriptLevelDecoder>(access, &store, store.GetRecordMemory(level), level,
                                               GetActiveLevelDescriptor().sourceLevels[level], std::move(module),
                                               &document);
}

}  // namespace

// Moves an id by n items inside its own level. The range is checked on the index part alone,
// because the sum is formed on the whole id: stepping -1 from index 0 would otherwise borrow from
// the level bits and name an item of another level. Such a step answers kNoItem instead.
LevelItemId ItemIdStep(LevelItemId id, std::int64_t n) {
  if (id == kNoItem) return kNoItem;
  std::int64_t index = static_cast<std::int64_t>(id & kItemIndexMask) + n;
  if (index < 0 || index > static_cast<std::int64_t>(kItemIndexMask)) return kNoItem;
  return static_cast<LevelItemId>(static_cast<std::int64_t>(id) + n);
}

CAnalyzerDoc::CAnalyzerDoc()
    : graphLayout_(std::make_unique<CGraphLayoutBlock>()),
      jobThread_(std::make_unique<CDocJobThread>(this)),
      keyHolder_(&TraceHeaderKeyHolder::Default()) {
  markers_.Attach(this);
}

CAnalyzerDoc::~CAnalyzerDoc() {
  // The job thread works on everything below: it ends first.
  StopJobThread();
  {
    // file_ owns nothing; it points into ownedFile_ or tempFile_, so it is cleared before either
    // goes away.
    platform::LockGuard lock(fileLock_);
    file_ = nullptr;
    ownedFile_.reset();
    tempFile_.reset();  // an unfinished new file is removed
  }
  header_.reset();
  for (auto& table : sizeTables_) table.reset();
  traPool_.reset();
  errorIndex_.reset();
  decoderAssociations_.reset();
  recordingOptions_.reset();
  hardware_.reset();
  graphLayout_.reset();
  navModel_.reset();
  jobThread_.reset();
  writeBuffer_.reset();
  ownAppendAccessor_.reset();
}

// Reached from both OnCloseDocument and the destructor, so Stop may be called twice on the same
// object.
void CAnalyzerDoc::StopJobThread() {
  if (jobThread_) jobThread_->Stop();
}

// ---- framework operations ----

bool CAnalyzerDoc::OnNewDocument() { return platform::Document::OnNewDocument() ? true : false; }

void CAnalyzerDoc::OnCloseDocument() {
  // The exchange lets only the first call through, even if closing is entered again while the
  // steps below run.
  if (closing_.exchange(1) != 0) return;
  // Decoding scripts that run for the document stop first.
  HaltScriptsOf(this);
  // A script decoder is given the document under both pointer types, and with several base classes
  // the two can be different addresses. Scripts are therefore halted under each of them.
  if (auto* access = dynamic_cast<CTraceDocumentAccess*>(this)) HaltScriptsOf(access);
  StopJobThread();
  platform::Document::OnCloseDocument();
}

// Any answer but Yes returns false before the base class makes its own check for unsaved changes.
bool CAnalyzerDoc::SaveModified() {
  if (embedded_) {
    int answer = platform::MessageBox(
        "Automation client is connected to this trace, closing it will result in loss of data. Would you like "
        "to close it anyway?",
        platform::MB_YESNO | platform::MB_ICONINFORMATION);
    if (answer != platform::IDYES) return false;
  }
  return platform::Document::SaveModified();
}

// ---- virtual operations with a base behaviour ----

std::unique_ptr<CRecordSizeTable> CAnalyzerDoc::CreateRecordSizeTable(int level) {
  auto table = std::make_unique<CRecordSizeTable>(CRecordSizeTable::kRecordsPerBlock, CRecordSizeTable::kSizeMask, 0);
  table->SetChannelBits(CRecordSizeTable::kChannelMask, CRecordSizeTable::kChannelShift);
  return table;
}

void CAnalyzerDoc::SetHardwareDescription(std::unique_ptr<CHardwareDescription> description) {
  hardware_ = std::move(description);
}

// The channel sits in bits 13 and 14 of the size-table word, so the result is 0 to 3: a word of
// 0x4000 gives 0x4000 >> 13 = 2. An unknown item also answers 0, which cannot be told from channel
// 0.
int CAnalyzerDoc::GetItemChannel(LevelItemId item) {
  CRecordSizeTable* table = GetSizeTable(ItemLevel(item));
  if (table == nullptr || item == kNoItem) return 0;
  return (table->GetWordBits(static_cast<std::uint32_t>(ItemIndex(item))) & 0x6000) >> 13;
}

int CAnalyzerDoc::GetChannelCount() { return errorIndex_ ? static_cast<std::uint16_t>(errorIndex_->GetChannelCount()) : 0; }

// The result refers to fileName_, which the next call rewrites, so a caller that needs the name
// for longer must copy it. While a new file is unfinished, file_ is the temporary one, and the
// name is taken from the target path instead. Without a file the name stored in the header is
// used.
const std::string& CAnalyzerDoc::GetTraceFileName() {
  platform::LockGuard lock(fileLock_);
  if (file_) fileName_ = tempFile_ ? platform::FileStem(newFilePath_) + platform::FileExtension(newFilePath_)
                                   : file_->GetFileName();
  else if (header_) fileName_ = header_->GetText(TraceHeaderField::kSourceName, 64);
  else fileName_.clear();
  return fileName_;
}

std::string CAnalyzerDoc::GetChannelName(int channel) { return platform::StrFormat("%u", static_cast<unsigned>(channel)); }

// Adds up the item counts of the levels this one is decoded from; sources with 100 and 40 items
// give 140. BuildLevel sizes the new level with it. The level indexes the descriptor directly and
// must be a valid one.
std::int64_t CAnalyzerDoc::EstimateItemCount(int level) {
  if (!traPool_) return 0;
  std::int64_t sum = 0;
  LevelMask sources = GetActiveLevelDescriptor().sourceLevels[level];
  for (LevelMaskIterator it(sources, false); it.level != -1; LevelMaskNext(it)) sum += traPool_->GetItemCount(it.level);
  return sum;
}

std::uint32_t CAnalyzerDoc::GetRecordedChannels() {
  return header_ ? header_->GetU32(TraceHeaderField::kRecordedChannels) : 0;
}

std::uint32_t CAnalyzerDoc::GetChannelsPresent() {
  return header_ ? header_->GetU32(TraceHeaderField::kChannelsPresent) : 0;
}

std::string CAnalyzerDoc::GetItemName(LevelItemId item) {
  int level = ItemLevel(item);
  const CLevelDescriptor& d = GetActiveLevelDescriptor();
  std::string name = level < kLevelCount ? d.shortNames[level] : std::string();
  return platform::StrFormat("%s # %d", name.c_str(), ItemIndex(item));
}

std::string CAnalyzerDoc::GetUnknownItemName(int level) {
  const CLevelDescriptor& d = GetActiveLevelDescriptor();
  std::string name = level >= 0 && level < kLevelCount ? d.shortNames[level] : std::string();
  return platform::StrFormat("%s # ???", name.c_str());
}

// Replaces any earlier model, so pointers to the old one, and a lock held on it, must not outlive
// this call.
CNavModel* CAnalyzerDoc::CreateNavModel() {
  navModel_ = std::make_unique<CNavModel>();
  return navModel_.get();
}

// Without a header there is no stored version to compare, and only the forced flag asks for a new
// index.
bool CAnalyzerDoc::NeedsReindex() {
  if (reindexForced_) return true;
  return header_ && header_->GetU8(TraceHeaderField::kIndexVersion) != GetIndexVersion();
}

// The answer is kept, so the user is asked once per document. An answer of 0 counts as not asked
// and leads to the question again.
int CAnalyzerDoc::AskFileVersionUpdate() {
  if (versionUpdateAnswer_ == 0) versionUpdateAnswer_ = GetDocumentServices().AskFileVersionUpdate(*this);
  return versionUpdateAnswer_;
}

// Below level 4 an item is given 16 bytes, so 1,000 planned items take 16,000. The count is
// widened first so that the product is formed in size_t, not in 32 bits.
std::size_t CAnalyzerDoc::GetRecordMemorySize(int level, std::uint32_t plannedCount) {
  // A script level's record takes up to 17 bytes.
  const std::size_t perItem = level >= 4 ? CScriptLevelDecoder::kMaxRecordBytes : 16;
  return static_cast<std::size_t>(plannedCount) * perItem;
}

void CAnalyzerDoc::SetErrorIndex(std::unique_ptr<CErrorIndex> index) {
  errorIndex_ = std::move(index);
  if (errorIndex_) errorIndex_->SetOwner(this);
}

void CAnalyzerDoc::SetRecordingOptions(std::unique_ptr<CCoreRecOptions> options) {
  recordingOptions_ = std::move(options);
}

void CAnalyzerDoc::SetDecoderAssociations(std::unique_ptr<CDecoderAssociationSet> set) {
  decoderAssociations_ = std::move(set);
}

// Range-checks the level, so callers may pass the level part of any id, kNoItem included, and need
// only test for null.
CRecordSizeTable* CAnalyzerDoc::GetSizeTable(int level) const {
  if (level < 0 || level >= kSizeTableCount) return nullptr;
  return sizeTables_[level].get();
}

// ---- file access ----

void CAnalyzerDoc::SetFile(std::unique_ptr<platform::File> file, bool readOnly) {
  platform::LockGuard lock(fileLock_);
  // file_ may still point into the temporary file here; the lock is held until it has been set to
  // the new one.
  tempFile_.reset();
  ownedFile_ = std::move(file);
  file_ = ownedFile_.get();
  fileReadOnly_ = readOnly;
}

// Starts a new trace in a temporary file in the target's folder; CommitNewFile later puts it at
// the target path. From here on the document already carries the target's name.
void CAnalyzerDoc::CreateNewFile(const std::string& path) {
  // A target the user may not write is refused before anything is written.
  platform::CheckWritableTarget(path);
  std::string target = platform::AbsolutePath(path);
  auto temp =
      std::make_unique<platform::TempFile>(platform::FolderOf(target), "." + platform::FileStem(target) + "-", path);
  // Everything that can refuse the target has run by now, so a failure above leaves the document
  // on its current file.
  platform::LockGuard lock(fileLock_);
  ownedFile_.reset();
  tempFile_ = std::move(temp);
  file_ = &tempFile_->file();
  fileReadOnly_ = false;
  newFilePath_ = target;
  SetPathName(target, false);
}

// Does nothing unless CreateNewFile has a file pending, so a second call is harmless.
void CAnalyzerDoc::CommitNewFile() {
  platform::LockGuard lock(fileLock_);
  if (!tempFile_) return;
  // Cleared before the commit, since the object it points into is about to go. If the commit
  // throws, readers find no file rather than a stale pointer.
  file_ = nullptr;
  tempFile_->CommitTo(newFilePath_);
  tempFile_.reset();
  // Reopened under its final path for reading and writing; other programs may still read it but
  // not write to it.
  ownedFile_ = std::make_unique<platform::File>(newFilePath_, platform::File::modeReadWrite | platform::File::shareDenyWrite);
  file_ = ownedFile_.get();
}

// The offset counts from the start of the level's own records. GetRecordPosition adds where those
// begin in the file.
std::uint64_t CAnalyzerDoc::GetRecordOffset(LevelItemId item) {
  CRecordSizeTable* table = GetSizeTable(ItemLevel(item));
  return table ? table->GetRecordOffset(static_cast<std::uint32_t>(ItemIndex(item))) : 0;
}

// Both ends are included and may come in either order. With records of 10, 20 and 30 bytes at
// offsets 0, 10 and 30, items 2 and 1 give 30 + 30 - 10 = 50 bytes. A negative end or a level
// without a size table gives 0.
std::uint64_t CAnalyzerDoc::GetRangeByteCount(std::int32_t a, std::int32_t b, int level) {
  if (a < 0 || b < 0) return 0;
  CRecordSizeTable* table = GetSizeTable(level);
  if (!table) return 0;
  std::uint32_t lo = static_cast<std::uint32_t>(std::min(a, b));
  std::uint32_t hi = static_cast<std::uint32_t>(std::max(a, b));
  return table->GetValue(hi) + table->GetRecordOffset(hi) - table->GetRecordOffset(lo);
}

// Level 0 starts at the header's record section, a derived level at the base noted for its saved
// segment. An id with a level outside both keeps base 0.
std::uint64_t CAnalyzerDoc::GetRecordPosition(LevelItemId item) {
  int level = ItemLevel(item);
  std::uint64_t base = 0;
  if (level == 0) base = header_ ? static_cast<std::uint32_t>(header_->GetSection(TraceSection::kRecords).offset) : 0;
  else if (level > 0 && level < kLevelCount) base = segmentRecordBase_[static_cast<std::size_t>(level)];
  return base + GetRecordOffset(item);
}

// Copies up to count bytes of a record and returns how many it got, which can be fewer; callers
// must check. While a write buffer exists, the bytes before streamPosition_ are in the file and
// the next buffered_ bytes are in memory, so one read may need both.
std::uint32_t CAnalyzerDoc::ReadItemBytes(LevelItemId item, void* buffer, std::uint32_t count) {
  if (item == kNoItem || count == 0) return 0;
  // Levels above 0 are held in saved segments; a trace without any has none.
  if (ItemLevel(item) != 0 && segmentCount_ == 0) return 0;
  platform::LockGuard lock(fileLock_);
  if (!file_) return 0;
  std::uint64_t pos = GetRecordPosition(item);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  // With streamPosition_ 1000, 50 bytes buffered, a position of 990 and a count of 30, 10 bytes
  // come from the file and 20 from the buffer. Without a write buffer the end is set to the
  // largest value, so the count alone limits the read.
  if (pos < streamPosition_ || !writeBuffer_) {
    std::uint64_t fileEnd = writeBuffer_ ? streamPosition_ : ~std::uint64_t{0};
    std::uint32_t fromFile = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, fileEnd - pos));
    done = file_->ReadAt(pos, out, fromFile);
    // After a short file read the buffer must not be used: its bytes belong after streamPosition_,
    // and the offset computed below would wrap below zero.
    if (done < fromFile) return done;
  }
  // Records still in the write buffer are read from there.
  if (writeBuffer_ && done < count) {
    std::uint64_t at = pos + done - streamPosition_;
    if (at < buffered_) {
      std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, buffered_ - at));
      std::memcpy(out + done, writeBuffer_.get() + at, n);
      done += n;
    }
  }
  return done;
}

void CAnalyzerDoc::ReadRecordBytes(CTraceEntity& reader) { reader.LoadRecord(reader.GetHandle()); }

std::uint32_t CAnalyzerDoc::GetRecordLength(LevelItemId item) {
  CRecordSizeTable* table = GetSizeTable(ItemLevel(item));
  if (!table || item == kNoItem) return 0;
  return table->GetValue(static_cast<std::uint32_t>(ItemIndex(item)));
}

std::uint16_t CAnalyzerDoc::GetRecordWordBits(LevelItemId item) {
  CRecordSizeTable* table = GetSizeTable(ItemLevel(item));
  if (!table || item == kNoItem) return 0;
  return table->GetWordBits(static_cast<std::uint32_t>(ItemIndex(item)));
}

std::uint32_t CAnalyzerDoc::ReadRecordBytes(LevelItemId item, std::uint8_t* buffer, std::uint32_t count) {
  return ReadItemBytes(item, buffer, count);
}

BusPosition CAnalyzerDoc::GetTimeOffset() {
  platform::LockGuard lock(fileLock_);
  if (!header_) return {};
  return BusPosition::FromBytes(header_->Data() + TraceHeaderField::kTimeOffset);
}

void CAnalyzerDoc::BufferedWrite(const void* bytes, std::uint32_t length) {
  if (!writeBuffer_) return;
  length = std::min(length, kWriteBufferSize);
  // The buffer is emptied before it would become full. As the length is capped at the buffer size
  // and buffered_ is then 0, the copy below always fits.
  if (buffered_ + length >= kWriteBufferSize) {
    platform::LockGuard lock(fileLock_);
    if (file_) {
      file_->WriteAt(streamPosition_, writeBuffer_.get(), buffered_);
      streamPosition_ += buffered_;
    }
    buffered_ = 0;
  }
  std::memcpy(writeBuffer_.get() + buffered_, bytes, length);
  buffered_ += length;
}

// ---- levels, counts and items ----

void CAnalyzerDoc::CreateLevelStores() {
  for (int level = 0; level < kSizeTableCount; ++level) sizeTables_[level] = CreateRecordSizeTable(level);
}

// The store is created on first use with the level 0 count of that moment. Later calls return the
// same store, even if records have been added since.
CTraPool* CAnalyzerDoc::EnsureTraPool() {
  if (!traPool_) traPool_ = std::make_unique<CTraPool>(this, header_ ? header_->GetItemCount() : 0);
  return traPool_.get();
}

// Before a store exists, only the recorded level 0 counts as complete.
LevelMask CAnalyzerDoc::GetCompleteLevels() const {
  return traPool_ ? traPool_->GetCompleteLevels() : LevelMask::OfLevel(0);
}

// Level 0 is counted by the header, the other levels by their size tables and only when the trace
// has saved segments. Counts of levels decoded in this session are asked of the store instead, as
// in FindItemAtTime.
std::uint32_t CAnalyzerDoc::GetLevelItemCount(int level) {
  if (level == 0) return header_ ? header_->GetItemCount() : 0;
  if (segmentCount_ == 0) return 0;
  CRecordSizeTable* table = GetSizeTable(level);
  return table ? table->GetCount() : 0;
}

std::uint64_t CAnalyzerDoc::CountItemsInLevels(LevelMask mask) {
  std::uint64_t sum = 0;
  for (LevelMaskIterator it(mask, false); it.level != -1; LevelMaskNext(it)) sum += GetLevelItemCount(it.level);
  return sum;
}

std::uint32_t CAnalyzerDoc::GetErrorTypesAt(LevelItemId item, std::uint32_t typeMask) const {
  return errorIndex_ ? errorIndex_->GetTypesAt(item, typeMask) : 0;
}

std::uint64_t CAnalyzerDoc::CountItemsInAppLevels() {
  return CountItemsInLevels(GetActiveLevelDescriptor().baseLevels);
}

// Skips items whose level is not active. If there is no store or no active item is found, it
// answers id 0, not kNoItem, so callers cannot use the result to detect an empty view.
LevelItemId CAnalyzerDoc::GetFirstShownItem() {
  if (!traPool_) return 0;
  LevelItemId item = traPool_->GetFirstDun();
  LevelMask active = traPool_->GetActiveLevels();
  while (item != kNoItem && !active.Has(ItemLevel(item))) item = traPool_->GetNextInActiveLevels(item);
  return item == kNoItem ? 0 : item;
}

// Prefers the last leaf below the store's last top entry, and falls back to the last recorded item
// when the store has none.
LevelItemId CAnalyzerDoc::GetLastShownItem() {
  if (traPool_) {
    LevelItemId item = traPool_->GetLastLeaf(traPool_->GetLastDun());
    if (item != kNoItem) return item;
  }
  return header_ ? header_->GetItemCount() - 1 : kNoItem;
}

// The caller owns the reader. It is null when the level has no reader type.
std::unique_ptr<CTraceEntity> CAnalyzerDoc::GetItemReader(LevelItemId item) {
  std::unique_ptr<CTraceEntity> reader = CreateLevelReader(ItemLevel(item));
  if (reader) reader->LoadRecord(item);
  return reader;
}

// Both ends are included and first must be below last, so a single record answers 0. It looks at
// each record up to the first one on another channel, so a long range takes time in proportion.
int CAnalyzerDoc::IsRangeOnOneChannel(std::int32_t first, std::int32_t last) {
  std::int64_t count = header_ ? header_->GetItemCount() : 0;
  if (first >= last || first < 0 || first >= count || last >= count) return 0;
  int channel = GetItemChannel(MakeItemId(0, static_cast<std::uint32_t>(first)));
  for (std::int32_t i = first + 1; i <= last; ++i)
    if (GetItemChannel(MakeItemId(0, static_cast<std::uint32_t>(i))) != channel) return 0;
  return 1;
}

// Finds, over the leaf levels, the item whose start time is nearest among each level's candidate.
// It relies on start times not falling within a level. When two levels are equally near, the one
// visited first wins.
LevelItemId CAnalyzerDoc::FindItemAtTime(std::int64_t time, bool atOrAfter) {
  if (GetLevelItemCount(0) == 0) return kNoItem;
  LevelMask leaves = traPool_ ? traPool_->GetLeafLevels() : LevelMask::OfLevel(0);
  LevelItemId best = kNoItem;
  std::int64_t bestDistance = 0;
  for (LevelMaskIterator it(leaves, false); it.level != -1; LevelMaskNext(it)) {
    // Level 0 is counted without the store because there may be none; in that case the mask holds
    // level 0 alone, and the other branch is not reached.
    std::uint32_t count = it.level == 0 ? GetLevelItemCount(0) : traPool_->GetItemCount(it.level);
    if (count == 0) continue;
    std::unique_ptr<CTraceEntity> reader = CreateLevelReader(it.level);
    if (!reader) continue;
    // One reader serves the whole level and is reloaded for each probe, so every call is a record
    // read.
    auto timeOf = [&](std::uint32_t index) {
      CBusTimeStamp stamp;
      reader->LoadRecord(MakeItemId(it.level, index));
      reader->GetStartTime(stamp);
      return stamp.Time();
    };
    // Narrows lo and hi until they are neighbours. For times 10, 20, 30, 40 and a wanted 25, it
    // ends with lo = 1 and hi = 2: atOrAfter takes item 2 (30), otherwise item 1 (20) is taken. A
    // time past the end still answers the last item, and one before the start the first, whichever
    // way is asked.
    std::uint32_t lo = 0, hi = count - 1;
    while (lo + 1 < hi) {
      std::uint32_t mid = (lo + hi) / 2;
      if (time > timeOf(mid)) lo = mid;
      else hi = mid;
    }
    // The search never looks at lo on its own: a time at or before the
    // level's first item answers that item, not the one after it.
    std::uint32_t candidate = atOrAfter ? (lo == 0 && timeOf(0) >= time ? 0 : hi) : (timeOf(hi) <= time ? hi : lo);
    std::int64_t t = timeOf(candidate);
    std::int64_t distance = t > time ? t - time : time - t;
    if (best == kNoItem || distance < bestDistance) {
      best = MakeItemId(it.level, candidate);
      bestDistance = distance;
    }
  }
  return best;
}

// Throws away the given levels and has the views follow. The first hints go out while the old
// items still exist, so that views can save and expand; the later ones follow the reset and make
// them drop and reload. The store's lock is held throughout, so no decoding runs in between.
void CAnalyzerDoc::ResetLevels(LevelMask changed, LevelMask extra) {
  if (!traPool_) return;
  LevelMask all = changed | extra;
  platform::LockGuard lock(traPool_->Lock());
  // The views re-apply their hiding below: a decode job waiting for this
  // lock cannot build the levels they would wait for.
  ++resettingLevels_;
  // Lowers the depth on every way out, an exception from a view included; otherwise WaitForLevels
  // would stay in its non-waiting mode.
  struct Done {
    int& depth;
    ~Done() { --depth; }
  } done{resettingLevels_};
  LevelMaskHint extraHint{extra};
  LevelMaskHint allHint{all};
  UpdateAllViews(nullptr, kHintSaveLevels, nullptr);
  UpdateAllViews(nullptr, kHintCancelModelJob, nullptr);
  UpdateAllViews(nullptr, kHintExpandLevels, &extraHint);
  traPool_->ResetLevels(all);
  OnLevelsReset(all);
  GetDocumentServices().ClearSearchOptionsOfLevels(extra);
  UpdateAllViews(nullptr, kHintFreeLevelTypes, &allHint);
  UpdateAllViews(nullptr, kHintHideLevels, &extraHint);
  UpdateAllViews(nullptr, kHintLevelBuilt, nullptr);
  UpdateAllViews(nullptr, kHintLevelsChanged, &extraHint);
  UpdateAllViews(nullptr, kHintReapplyHiding, &allHint);
  // The markers are attached again before the last hint, which makes the views look at them.
  markers_.Attach(this);
  UpdateAllViews(nullptr, kHintMarkersOrLevels, nullptr);
}

// Returns 1 once the levels asked for are complete and 0 if they will not be. Waiting raises the
// decode job's priority, as someone in the foreground now depends on it.
int CAnalyzerDoc::WaitForLevels(LevelMask mask) {
  // During a reset it reports the present state without waiting. Asked for bits 0110 with 0011
  // complete, 0100 is left over and the answer is 0.
  if (resettingLevels_ > 0) return (mask.Bits() & ~GetCompleteLevels().Bits()) == 0 ? 1 : 0;
  CJobSlot& slot = jobThread_->GetSlot(CDocJobThread::kDecodeSlot);
  jobThread_->SetSlotPriority(CDocJobThread::kDecodeSlot, true);
  if (platform::MessageTarget* frame = GetDocumentServices().GetMainFrameTarget())
    frame->Post(kMsgJobStatus, reinterpret_cast<platform::WPARAM>(&slot), 0);
  int result = 1;
  if (traPool_) {
    for (platform::Event* event : traPool_->GetLevelEvents(mask)) {
      // A job that ended (or never came) without completing the level will
      // not complete it: stop waiting rather than wait for ever.
      // Woken by the level's completion at once; a job that ends
      // otherwise is seen at the next slice.
      bool done = platform::PumpingWaitUntil(*event, [&] {
        return event->IsSet() || slot.IsCancelled() || slot.GetState() == CJobSlot::stateIdle;
      });
      // The wait also ends when the job is cancelled or idle, so the event is tested again to tell
      // a finished level from an abandoned one.
      if (!done || !event->IsSet()) {
        result = 0;
        break;
      }
    }
  } else if ((mask.Bits() & ~GetCompleteLevels().Bits()) != 0) {
    result = 0;
  }
  // The foreground need is over: the job goes back to below-normal priority.
  jobThread_->SetSlotPriority(CDocJobThread::kDecodeSlot, false);
  return result;
}

// ---- jobs ----

void CAnalyzerDoc::PostDecodeJob(LevelMask mask) {
  // A closing document has stopped its job thread for good: starting it
  // again would leave a thread running on a document that is going away.
  if (IsClosing()) return;
  jobThread_->Start();
  CJobSlot& slot = jobThread_->GetSlot(CDocJobThread::kDecodeSlot);
  slot.SetNotify(GetDocumentServices().GetMainFrameTarget(), kMsgJobStatus);
  // The slot is set up before the message is posted, because the job thread may take the message
  // at once.
  slot.Prepare();
  jobThread_->Post(kMsgDecodeLevels, 0, static_cast<platform::LPARAM>(mask.Bits()));
}

void CAnalyzerDoc::PostInfoJob() {
  if (IsClosing()) return;
  // Without an error index, or while its completion is 0, no job is posted and the caller is not
  // told.
  if (!errorIndex_ || errorIndex_->GetCompletion() == 0) return;
  jobThread_->Start();
  CJobSlot& slot = jobThread_->GetSlot(CDocJobThread::kInfoSlot);
  slot.SetNotify(GetDocumentServices().GetMainFrameTarget(), kMsgJobStatus);
  slot.Prepare();
  jobThread_->Post(kMsgGatherInformation, 0, 0);
}

void CAnalyzerDoc::PostNavigatorJob() {
  if (IsClosing()) return;
  // The model is made here, before the job is posted, so the caller already has one to read while
  // the panes are being built.
  if (!navModel_) CreateNavModel();
  jobThread_->Start();
  CJobSlot& slot = jobThread_->GetSlot(CDocJobThread::kNavigatorSlot);
  slot.SetNotify(GetDocumentServices().GetMainFrameTarget(), kMsgJobStatus);
  slot.Prepare();
  jobThread_->Post(kMsgBuildNavigator, 0, 0);
}

// Returns 0 when nothing was missing, kLevelRefused when the list of refused levels grew during
// the run, and otherwise 1, also after a cancel.
int CAnalyzerDoc::DecodeLevels(LevelMask requested) {
  CTraPool* store = EnsureTraPool();
  platform::LockGuard lock(store->Lock());
  // What is missing is worked out only after the lock is held, so levels finished by another call
  // in the meantime are not decoded twice.
  LevelMask missing = requested;
  missing.Exclude(GetCompleteLevels());
  if (missing.IsEmpty()) return 0;
  CJobSlot& slot = jobThread_->GetSlot(CDocJobThread::kDecodeSlot);
  jobThread_->BeginJob(CDocJobThread::kDecodeSlot);
  slot.SetStatus({"Decoding...", 0});
  const std::size_t refusedBefore = RefusedLevelCount();
  // Cancelling is noticed here between two levels. Each level is announced to the views as soon as
  // it has been tried, with 1 once the whole request is complete.
  for (LevelMaskIterator it(missing, true); it.level != -1 && !slot.IsCancelled(); LevelMaskNext(it)) {
    BuildLevel(it.level);
    LevelMask complete = GetCompleteLevels();
    bool all = (requested.Bits() & ~complete.Bits()) == 0;
    PostToViews(kMsgViewLevelBuilt, all ? 1 : 0, static_cast<platform::LPARAM>(complete.Bits()));
  }
  jobThread_->EndJob(CDocJobThread::kDecodeSlot);
  return RefusedLevelCount() > refusedBefore ? kLevelRefused : 1;
}

std::size_t CAnalyzerDoc::RefusedLevelCount() {
  std::lock_guard<std::mutex> guard(refusedLock_);
  return refusedTexts_.size();
}

void CAnalyzerDoc::ShowRefusedLevels() {
  std::vector<std::string> texts;
  {
    // The texts are taken out under the lock and shown without it. A message box stays open until
    // the user answers, and the job thread would otherwise be held up when it adds a refusal.
    std::lock_guard<std::mutex> guard(refusedLock_);
    texts.swap(refusedTexts_);
  }
  for (const std::string& text : texts) platform::MessageBox(text, platform::MB_ICONWARNING);
}

// Builds one level: link tables from every source level, then memory for the new level, then the
// decoder. The caller is DecodeLevels, which holds the store's lock.
void CAnalyzerDoc::BuildLevel(int level) {
  CTraPool* store = EnsureTraPool();
  LevelMask sources = GetActiveLevelDescriptor().sourceLevels[level];
  for (LevelMaskIterator it(sources, false); it.level != -1; LevelMaskNext(it)) store->InitLevelTables(it.level, level);
  // A level too large to link is refused: its decoder does not run, the
  // level stays unbuilt and its message waits for the user-interface thread.
  std::string refusal;
  if (!store->SetupDerivedLevel(level, EstimateItemCount(level), &refusal)) {
    if (!refusal.empty()) {
      std::lock_guard<std::mutex> guard(refusedLock_);
      refusedTexts_.push_back(refusal);
    }
  } else {
    // The document's own decoder comes first and a script only fills the gap. With neither, the
    // level is still marked complete, just empty, so waiting for it ends.
    std::unique_ptr<CLevelDecoderJob> decoder = CreateDecoder(level, 0);
    if (!decoder) decoder = CreateScriptLevelBuilder(*this, *store, level);
    if (decoder) decoder->Run();
    if (jobThread_->GetSlot(CDocJobThread::kDecodeSlot).IsCancelled()) {
      // What the decoder entered before it stopped goes with the level, or
      // the next decoding would enter it twice.
      store->ResetLevel(level);
      OnLevelsReset(LevelMask::OfLevel(level));
    } else {
      // The hook runs before the level is marked, since marking it releases those in
      // WaitForLevels, who may use the level at once.
      OnLevelBuilt(level);
      store->MarkLevelComplete(level);
    }
  }
  // Sent for refused and cancelled levels too, from whichever thread runs the decoding. The
  // argument is null, as posting requires (see UpdateAllViewsFromAnyThread).
  UpdateAllViewsFromAnyThread(nullptr, kHintLevelBuilt, nullptr);
}

int CAnalyzerDoc::GatherInformation() {
  CJobSlot& slot = jobThread_->GetSlot(CDocJobThread::kInfoSlot);
  jobThread_->BeginJob(CDocJobThread::kInfoSlot);
  slot.SetStatus({"Gathering document information...", 0});
  CollectFileInformation(false, true, false, 0);
  // Writes from the error index section onwards, so that what was just collected is stored with
  // the trace.
  RewriteTrailingSections(kSectionErrorIndex);
  jobThread_->EndJob(CDocJobThread::kInfoSlot);
  return 1;
}

namespace {

// Marks each navigator sample that contains a level 0 item with an error. A pane already in the
// model is kept, and false tells the caller that nothing changed.
bool BuildErrorsPane(CAnalyzerDoc& doc, CNavModel& model) {
  if (model.FindPane(1)) return false;
  auto pane = std::make_unique<CNavPane>("Errors", 0, std::nullopt, true);
  pane->SetGroup(0, std::make_unique<CNavGroup>(102, 0, "Errors"));
  std::int64_t n = doc.GetLevelItemCount(0);
  if (CErrorIndex* index = doc.GetErrorIndex()) {
    for (int c = 0; c < index->GetChannelCount(); ++c)
      for (int t = 0; t < index->GetTypeCount(); ++t) {
        const CGrowableIntBlock& entries = index->GetEntryBlock(t, c);
        for (std::uint32_t e = 0; e < entries.Count(); ++e) {
          LevelItemId item = static_cast<LevelItemId>(entries[e]);
          // Entries of derived levels have no place on this level 0 scale, and an empty trace has
          // no scale at all.
          if (ItemLevel(item) != 0 || n == 0) continue;
          int sample = CNavPane::SampleOf(ItemIndex(item), n);
          if (sample >= 0) pane->samples[sample] |= 1u;
        }
      }
  }
  model.SetPane(1, std::move(pane));
  return true;
}

// Splits the navigator into samples before and after the trigger. Without a header the trigger is
// -1, and every sample then counts as pre-trigger.
bool BuildTriggerPane(CAnalyzerDoc& doc, CNavModel& model) {
  if (model.FindPane(0)) return false;
  std::int32_t trigger = doc.GetHeader() ? doc.GetHeader()->GetTriggerItem() : -1;
  auto pane = std::make_unique<CNavPane>("Pre/Post Trigger", 0, std::nullopt, trigger > 0);
  pane->SetGroup(0, std::make_unique<CNavGroup>(107, 0, "Pre-trigger"));
  pane->SetGroup(1, std::make_unique<CNavGroup>(108, 1, "Post-trigger"));
  std::int64_t n = doc.GetLevelItemCount(0);
  // The trigger sample rounds to the nearest sample; one past the last
  // (every sample before the trigger) is the most it can be.
  std::int64_t c = CNavPane::kSamples;
  // This is kSamples * (trigger + 1) / n rounded to nearest by adding half the divisor. If
  // kSamples were 100, trigger 254 of 1,000 items would give (200 * 255 + 1000) / 2000 = 26. The
  // trigger is widened so that the product is 64 bits wide, and n = 0 is kept away from the
  // division.
  if (trigger >= 0) c = n == 0 ? 0 : (2 * CNavPane::kSamples * (std::int64_t{trigger} + 1) + n) / (2 * n);
  c = std::clamp<std::int64_t>(c, 0, CNavPane::kSamples);
  for (int i = 0; i < CNavPane::kSamples; ++i) pane->samples[i] = i < c ? 1u : 2u;
  model.SetPane(0, std::move(pane));
  return true;
}

}  // namespace

// Builds the panes in a private copy and locks the shared model only to copy in and out, so views
// are not blocked during the slow part.
void CAnalyzerDoc::BuildNavigatorJob() {
  CJobSlot& slot = jobThread_->GetSlot(CDocJobThread::kNavigatorSlot);
  jobThread_->BeginJob(CDocJobThread::kNavigatorSlot);
  slot.SetStatus({"Gathering document information...", 0});
  if (!navModel_) CreateNavModel();
  std::unique_ptr<CNavModel> copy;
  // A cancelled decode job also skips the building; the factory presets below are still set.
  if (!jobThread_->GetSlot(CDocJobThread::kDecodeSlot).IsCancelled()) {
    copy = navModel_->CreateEmpty();
    {
      platform::LockGuard modelLock(navModel_->Lock());
      copy->CopyFrom(*navModel_);
    }
    bool changed = BuildErrorsPane(*this, *copy);
    // The call stands to the left of || on purpose: with changed first, a new errors pane would
    // keep the later panes from being built.
    changed = BuildTriggerPane(*this, *copy) || changed;
    changed = BuildNavigator(*copy) || changed;
    if (changed) {
      copy->LoadPriorities();
      {
        platform::LockGuard modelLock(navModel_->Lock());
        navModel_->CopyFrom(*copy);
        navModel_->ApplyColors(GetDocumentServices().GetMainFrameDisplayOptions());
      }
      RewriteTrailingSections(kSectionNavigator);
      PostToViews(kMsgViewNavigatorChanged, 0, 0);
    }
  }
  {
    platform::LockGuard modelLock(navModel_->Lock());
    // Runs even if no pane was new, because a model read from the file needs its factory presets
    // as well.
    ResetNavigator(*navModel_);
  }
  jobThread_->EndJob(CDocJobThread::kNavigatorSlot);
}

// The factory presets of the standard panes: the defaults that the legend
// dialog's "Restore Factory Presets" brings back (the user's own shown flags
// and priorities stay as read or built).
int CAnalyzerDoc::ResetNavigator(CNavModel& model) {
  if (CNavPane* trigger = model.FindPane(0)) {
    trigger->defaultShown = true;
    trigger->SetDefaultPriority(0, 0);
    trigger->SetDefaultPriority(1, 1);
  }
  // The errors pane is shown by default only if some sample has an error. The result is the first
  // such sample, or kSamples if there is none. A missing pane gives 0, the same as an error in the
  // first sample.
  CNavPane* errors = model.FindPane(1);
  if (!errors) return 0;
  errors->SetDefaultPriority(0, 0);
  errors->defaultShown = false;
  for (int i = 0; i < CNavPane::kSamples; ++i)
    if (errors->samples[i] != 0) {
      errors->defaultShown = true;
      return i;
    }
  return CNavPane::kSamples;
}

// On another thread only the pointer is posted and the views read it later, so a non-null argument
// must stay alive until then. A local variable will do only on the user-interface thread.
void CAnalyzerDoc::UpdateAllViewsFromAnyThread(platform::DocumentView* sender, int hint, void* argument) {
  if (platform::IsUiThread()) {
    UpdateAllViews(sender, hint, argument);
    return;
  }
  PostToViews(kMsgViewDocumentHint, static_cast<platform::WPARAM>(hint), reinterpret_cast<platform::LPARAM>(argument),
              sender);
}

// ---- records ----

CPacketKind* CAnalyzerDoc::GetCheckedPacketKind(const CTraceEntity& reader) const {
  // The kept kind is valid for one reader and one record address together; a reader that has moved
  // to another record gets null.
  return checkedKind_ != nullptr && checkedReader_ == &reader && checkedRecord_ == reader.GetRecordBytes() ? checkedKind_
                                                                                                       : nullptr;
}

// Adds one record to the end of level 0. Size table and item count change last, so the record
// becomes visible only after its bytes are stored.
void CAnalyzerDoc::AppendRecord(const std::uint8_t* bytes, std::uint32_t length) {
  if (!header_ || !sizeTables_[0]) return;
  std::uint32_t n = header_->GetItemCount();
  CTraceEntity* reader = appendAccessor_;
  if (!reader) {
    if (!ownAppendAccessor_) ownAppendAccessor_ = CreateLevelReader(0);
    reader = ownAppendAccessor_.get();
  }
  LevelItemId item = MakeItemId(0, n);
  // The reader looks at the caller's bytes directly, since the record is not in the file yet and
  // could not be loaded by id.
  if (reader) reader->AttachRecord(bytes, length, item);
  CheckPacket(n, 1);
  // The length the reader finds in the record decides how much is stored; the caller's length
  // counts only when there is no reader.
  std::uint32_t len = reader ? reader->GetRecordLength() : length;

  if (writeBuffer_) {
    const std::uint8_t* p = bytes;
    std::uint32_t rest = len;
    // Strictly less, so the buffer is never left full; a record that fills it exactly goes the
    // other way and leaves it empty.
    if (buffered_ + rest < kWriteBufferSize) {
      std::memcpy(writeBuffer_.get() + buffered_, p, rest);
      buffered_ += rest;
    } else {
      platform::LockGuard lock(fileLock_);
      // Tops up the buffer, writes it, then writes whole buffers straight on and keeps the rest.
      // With a buffer of 100, 90 bytes held and a record of 230, 10 complete the first write, two
      // full ones follow and 20 stay buffered.
      std::uint32_t fill = kWriteBufferSize - buffered_;
      std::memcpy(writeBuffer_.get() + buffered_, p, fill);
      auto flush = [&] {
        // The position moves on only after the write has returned. Without a file it still
        // advances, so later record positions stay consistent.
        if (file_) file_->WriteAt(streamPosition_, writeBuffer_.get(), kWriteBufferSize);
        streamPosition_ += kWriteBufferSize;
      };
      flush();
      p += fill;
      rest -= fill;
      while (rest >= kWriteBufferSize) {
        std::memcpy(writeBuffer_.get(), p, kWriteBufferSize);
        flush();
        p += kWriteBufferSize;
        rest -= kWriteBufferSize;
      }
      std::memcpy(writeBuffer_.get(), p, rest);
      buffered_ = rest;
    }
  }
  // Counted only once written: a write that failed (a full disk) leaves the
  // trace as it was before this record, its error index too.
  if (errorIndex_ && reader) errorIndex_->AddItemAt(*reader, item);
  // The kind is matched by address, and the caller may reuse its buffer for the next record, so a
  // kept kind could be taken for the wrong one.
  SetCheckedPacketKind(nullptr, nullptr, nullptr);
  std::uint16_t flags = GetCurrentPacketFlags();
  sizeTables_[0]->Append(len, flags);
  header_->SetItemCount(n + 1);
  // The record's channel as its size-table word holds it.
  int channel = (flags & CRecordSizeTable::kChannelMask) >> CRecordSizeTable::kChannelShift;
  // One bit per channel: channel 2 adds 4. The & 31 keeps the shift within the 32 bits of the
  // field.
  header_->SetU32(TraceHeaderField::kChannelsPresent,
                  header_->GetU32(TraceHeaderField::kChannelsPresent) | (1u << (channel & 31)));
}

// ---- markers ----

namespace {
std::atomic<TraceRowFactory> g_rowFactory{nullptr};
}  // namespace

// The release store pairs with the acquire load in GetTraceRowFactory: a thread that gets the
// pointer also sees what was written before it was set. Until then the getter answers null.
void SetTraceRowFactory(TraceRowFactory factory) { g_rowFactory.store(factory, std::memory_order_release); }

TraceRowFactory GetTraceRowFactory() { return g_rowFactory.load(std::memory_order_acquire); }

bool CAnalyzerDoc::IsRecordedWithDataTruncation() {
  return recordingOptions_ != nullptr && recordingOptions_->IsTruncationOn();
}

// The markers change under the file lock: the job thread writes them with
// the trailing sections (after the error index and the navigator) while the
// user may be adding or removing one.
void CAnalyzerDoc::AddMarker(LevelItemId item, const std::string& text, std::int32_t number) {
  {
    platform::LockGuard lock(fileLock_);
    markers_.SetMarker(item, text, number);
  }
  // Called after the lock's scope has ended, so neither the file write nor the notice to the
  // graphs runs under the lock taken here.
  OnMarkersChanged();
}

// The sections are rewritten only if the marker really changed, whereas adding and removing write
// in any case.
void CAnalyzerDoc::EditMarker(LevelItemId stored, std::int32_t level, const std::string& text, std::int32_t number) {
  bool changed = false;
  {
    platform::LockGuard lock(fileLock_);
    changed = markers_.EditMarker(stored, level, text, number);
  }
  if (changed) OnMarkersChanged();
}

void CAnalyzerDoc::RemoveMarker(LevelItemId item) {
  {
    platform::LockGuard lock(fileLock_);
    markers_.RemoveMarker(item, -1, -1);
  }
  OnMarkersChanged();
}

// Narrows the removal by level and number, where RemoveMarker passes -1 for both.
void CAnalyzerDoc::RemoveMatchingMarker(LevelItemId item, std::int32_t level, std::int32_t number) {
  {
    platform::LockGuard lock(fileLock_);
    markers_.RemoveMarker(item, level, number);
  }
  OnMarkersChanged();
}

void CAnalyzerDoc::OnMarkersChanged() {
  // If the write throws, the change is already noted as unwritten, but the graphs are not told.
  WriteChangedSections(kSectionMarkers);
  // The graphs of the active trace window draw the markers too.
  GetDocumentServices().MarkersChanged(*this);
}

// Only changes the marker set: nothing is written and no view is told, so that is left to the
// caller. A trigger item of -1 means there is none.
void CAnalyzerDoc::AddTriggerMarker() {
  if (!header_ || header_->GetTriggerItem() == -1) return;
  platform::LockGuard lock(fileLock_);
  markers_.SetMarker(MakeItemId(0, static_cast<std::uint32_t>(header_->GetTriggerItem())), "Trigger", -1);
}

// A write that returns false and one that throws both leave the change noted for a later save.
// After success, the note is cleared only if this write covered it: a noted kind 3 is covered by
// writing from 2, but a noted 2 is not covered by writing from 3.
void CAnalyzerDoc::WriteChangedSections(int kind) {
  bool written = false;
  try {
    written = RewriteTrailingSections(kind);
  } catch (...) {
    KeepUnwritten(kind);
    throw;
  }
  if (!written) {
    KeepUnwritten(kind);
    return;
  }
  // The file holds everything from the kind on now, a change kept from a
  // later section too.
  if (unwrittenKind_ >= kind) ClearUnwritten();
}

void CAnalyzerDoc::KeepUnwritten(int kind) {
  // A generator document's changes are its scripts' (its trace file is its
  // own temporary one); a document without a file has none to save.
  if (IsGeneratorDocument() || GetPathName().empty()) return;
  // Sections are rewritten from one kind to the end, so remembering the lowest kind is enough to
  // cover several failed changes. A negative value means nothing is waiting.
  unwrittenKind_ = unwrittenKind_ < 0 ? kind : std::min(unwrittenKind_, kind);
  if (IsModified()) return;
  SetModifiedFlag(true);
  // The windows' titles show the mark of a modified document.
  if (Host() != nullptr) Host()->OnTitleChanged(this);
}

// The kind is reset even if the document is not marked as modified; the titles are refreshed only
// when the mark really goes away.
void CAnalyzerDoc::ClearUnwritten() {
  unwrittenKind_ = -1;
  if (!IsModified()) return;
  SetModifiedFlag(false);
  if (Host() != nullptr) Host()->OnTitleChanged(this);
}
