// Saving a trace document: the whole-file save (a copy or a move of the
// working file), a saved range with or without hidden items, the merge of
// the two channel traces of a two-channel recording, the plain copy of the
// automation interface and the rewrite permission of the trailing sections.
// Every file is written under a temporary name in the target's folder and
// renamed into place once complete, so a failure or a kill half-way leaves
// the old target as it was. User-interface thread.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "decoding/CDecoderAssociationSet.h"
#include "device/CUsbRecOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "graphs/CNavModel.h"
#include "documents/CErrorIndex.h"
#include "documents/DocumentServices.h"
#include "graphs/CGraphLayoutBlock.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "trace/CRecordSizeTable.h"
#include "trace/CTraPool.h"
#include "trace/CTraceEntity.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CViewSettings.h"
#include "trace/ProgressReporter.h"

using namespace TraceHeaderField;

namespace {

constexpr int kLevels = 30;
constexpr std::uint16_t kChannelMask = 0x6000;
constexpr int kChannelShift = 13;

// The last part of a path (the name the header keeps of a source file).
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies an open file to target through a temporary file in the target's
// folder: the target is replaced only by a complete copy. Throws
// FileException.
void CopyThroughTemporary(platform::File& source, const std::string& target) {
  const std::string absolute = platform::AbsolutePath(target);
  platform::TempFile temp(platform::FolderOf(absolute), "." + platform::FileStem(absolute) + "-", target);
  std::vector<std::uint8_t> buffer(1u << 20);
  for (;;) {
    const std::uint32_t n = source.Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (n == 0) break;
    temp.file().Write(buffer.data(), n);
  }
  temp.CommitTo(absolute);
}

void CopyThroughTemporary(const std::string& from, const std::string& target) {
  platform::File source(from, platform::File::modeRead | platform::File::shareDenyNone);
  CopyThroughTemporary(source, target);
}

// The header fields a saved range or a merge takes over from its source.
void CopySourceFields(const TraceFileHeader& from, TraceFileHeader& to) {
  static const struct {
    int offset;
    int width;
  } kFields[] = {
      {kProductName, 32}, {kProductType, 1},   {kFormatWord, 2},     {kHeaderVersion, 6},     {kComment, 128},
      {kReserved439, 10}, {kSerialNumber, 2},  {kTrafficGeneration, 1}, {kSoftwareBuild, 4}, {kRecordedChannels, 4},
      {kEngineType, 2},   {kPluginSlot1, 2},   {kPluginSlot2, 2},    {kMotherboard, 1},       {kRecordingTime, 4},
      {kAutomation, 1},   {kRecordingId, 4},   {kChannel, 1},
  };
  for (const auto& f : kFields) std::memcpy(to.Data() + f.offset, from.Data() + f.offset, static_cast<std::size_t>(f.width));
}

// Whether a target of a save must be refused: a file that a document of
// this program holds open (the source among them) is never replaced under
// its reader.
bool RefuseHeldTarget(const std::string& path) {
  if (!platform::IsPathOpen(path)) return false;
  platform::MessageBox("File " + path + " cannot be removed", platform::MB_OK);
  return true;
}

}  // namespace

// ---- whole-file save --------------------------------------------------------------

bool CAnalyzerDoc::CloseTraceFileForSave() {
  platform::LockGuard lock(fileLock_);
  try {
    if (file_ != nullptr) file_->Flush();
    SetFile(nullptr);
  } catch (const platform::FileException&) {
    platform::MessageBox("File " + GetPathName() + " cannot be closed", platform::MB_OK);
    return false;
  }
  return true;
}

bool CAnalyzerDoc::OnSaveDocument(const std::string& path) {
  // The old target is replaced by a rename only once the new file is
  // complete; a held target (the working file too) and one the user may
  // not write are refused untouched. A refusal says why after the paths.
  if (RefuseHeldTarget(path)) return false;
  const std::string working = GetPathName();
  const auto failed = [&](const std::string& reason) {
    platform::MessageBox("Error saving file.\n\nCould not save " + working + " as " + path + " (" + reason + ")",
                         platform::MB_OK | platform::MB_ICONWARNING);
  };
  platform::FileException refused;
  if (!platform::IsWritableTarget(path, &refused)) {
    failed(refused.Reason());
    return false;
  }
  std::unique_lock<platform::RecursiveLock> lock(fileLock_);
  if (!CloseTraceFileForSave()) return false;
  bool saved = false;
  std::string reason;
  try {
    if (copyOnSave_ != 0) {
      CopyThroughTemporary(working, path);
      saved = true;
    } else {
      saved = platform::RenameFile(working, path);
      if (!saved && errno == EXDEV) {
        // A move to another file system is a copy and the removal of the
        // working file, as moving a file to another volume is elsewhere.
        CopyThroughTemporary(working, path);
        platform::RemoveFile(working);
        saved = true;
      } else if (!saved) {
        reason = std::strerror(errno);
      }
    }
  } catch (const platform::FileException& e) {
    saved = false;
    reason = e.Reason();
  }
  if (!saved) failed(reason);
  const std::string name = saved ? platform::AbsolutePath(path) : working;
  auto file = std::make_unique<platform::File>();
  bool readOnly = false;
  if (!file->Open(name, platform::File::modeReadWrite | platform::File::shareDenyWrite)) {
    readOnly = true;
    if (!file->Open(name, platform::File::modeRead | platform::File::shareDenyWrite)) {
      platform::MessageBox("Error opening file " + name, platform::MB_OK | platform::MB_ICONWARNING);
      return saved;
    }
  }
  SetFile(std::move(file), readOnly);
  if (!saved) return false;
  SetPathName(name, true);
  if (unwrittenKind_ < 0) {
    SetModifiedFlag(false);
    return true;
  }
  // The working file lacked the changes it could not take: the new file
  // gets them. It is another file than the one whose update the user may
  // have declined, so the question is its own (asked without the lock); a
  // file of an older form is brought up to date first, as at its opening.
  if (versionUpdateAnswer_ == 1) versionUpdateAnswer_ = 0;
  lock.unlock();
  try {
    if (!storedFormCurrent_) UpgradeStoredForm();
    WriteChangedSections(unwrittenKind_);
  } catch (const platform::FileException& e) {
    failed(e.Reason());
    return false;
  }
  // The update of the new file declined too (or it opened for reading
  // only): the changes are still in memory only, and a close that asked
  // about them must not go on as if they were saved.
  return unwrittenKind_ < 0;
}

bool CAnalyzerDoc::DoFileSave() {
  if (unwrittenKind_ < 0) return platform::Document::DoFileSave();
  if (!IsFileReadOnly() && versionUpdateAnswer_ != 1) {
    try {
      WriteChangedSections(unwrittenKind_);
    } catch (const platform::FileException& e) {
      platform::MessageBox(e.what(), platform::MB_ICONWARNING);
    }
    if (unwrittenKind_ < 0) return true;
  }
  // Copied, never moved: the file the changes could not go into stays.
  copyOnSave_ = 1;
  return Host() != nullptr && Host()->SaveDocumentAs(this);
}

bool CAnalyzerDoc::CheckSavePath(const std::string& path) { return !RefuseHeldTarget(path); }

bool CAnalyzerDoc::CopyFileTo(const std::string& path) {
  std::unique_ptr<TraceFileCopySource> source = OpenCopySource(path);
  return source != nullptr && CopyOpenFileTo(*source, path);
}

bool CAnalyzerDoc::IsFileBeingWritten() const {
  platform::LockGuard lock(fileLock_);
  return writeBuffer_ != nullptr || (header_ != nullptr && header_->IsBeingWritten());
}

std::unique_ptr<TraceFileCopySource> CAnalyzerDoc::OpenCopySource(const std::string& path) {
  if (RefuseHeldTarget(path)) return nullptr;
  platform::LockGuard lock(fileLock_);
  try {
    platform::CheckWritableTarget(path);
    auto source = std::make_unique<TraceFileCopySource>();
    source->file =
        std::make_unique<platform::File>(GetPathName(), platform::File::modeRead | platform::File::shareDenyNone);
    // A document that holds no file now writes nothing to it: the file is
    // copied as it is.
    source->length = file_ != nullptr ? file_->GetLength() : source->file->GetLength();
    if (file_ == nullptr) return source;
    // What a rewrite of the trailing sections may change (the ranges it
    // keeps to put back after a failure): the header with the information
    // block, and everything after the records, their index and the saved
    // segments. Read now, under the lock that every rewrite holds.
    auto hold = [&](std::uint64_t from, std::uint64_t to) {
      to = std::min(to, source->length);
      if (to <= from) return;
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(to - from));
      for (std::size_t done = 0; done < bytes.size();) {
        const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        const std::uint32_t got = file_->ReadAt(from + done, bytes.data() + done, want);
        if (got == 0) throw platform::FileException(platform::FileException::endOfFile, GetPathName(), 0);
        done += got;
      }
      source->heldBytes.emplace_back(from, std::move(bytes));
    };
    const std::uint64_t headerEnd = TraceFileHeader::kSize + 96;
    std::uint64_t trailing = headerEnd;
    if (header_ != nullptr) {
      const TraceSectionEntry segments = header_->GetSection(TraceSection::kSegments);
      const std::int64_t end = segments.length > 0 ? segments.End() : header_->SectionEnd(TraceSection::kLevel0Index);
      trailing = std::max<std::uint64_t>(headerEnd, end > 0 ? static_cast<std::uint64_t>(end) : 0);
    }
    hold(0, std::min(headerEnd, trailing));
    hold(trailing, source->length);
    return source;
  } catch (const platform::FileException&) {
    return nullptr;
  }
}

namespace {
std::function<void(std::uint64_t)>& CopyHook() {
  static std::function<void(std::uint64_t)> hook;
  return hook;
}
}  // namespace

void SetCopyHookForTests(std::function<void(std::uint64_t)> hook) { CopyHook() = std::move(hook); }

bool CopyOpenFileTo(TraceFileCopySource& source, const std::string& path) {
  try {
    const std::string absolute = platform::AbsolutePath(path);
    platform::TempFile temp(platform::FolderOf(absolute), "." + platform::FileStem(absolute) + "-", path);
    std::vector<std::uint8_t> buffer(1u << 20);
    std::uint64_t at = 0;
    // The file's own bytes up to `to`, read from where the copy stands.
    auto copyFile = [&](std::uint64_t to) {
      while (at < to) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(to - at, buffer.size()));
        const std::uint32_t got = source.file->ReadAt(at, buffer.data(), want);
        if (got == 0) throw platform::FileException(platform::FileException::endOfFile, source.file->GetFilePath(), 0);
        temp.file().Write(buffer.data(), got);
        at += got;
        if (CopyHook()) CopyHook()(at);
      }
    };
    for (const auto& [offset, bytes] : source.heldBytes) {
      copyFile(offset);
      if (!bytes.empty()) temp.file().Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      at = offset + bytes.size();
    }
    copyFile(source.length);
    temp.CommitTo(absolute);
  } catch (const platform::FileException&) {
    return false;
  }
  return true;
}

// ---- saved range ------------------------------------------------------------------

int CAnalyzerDoc::SaveRangeAsNewDocument(const std::string& path, LevelItemId from, LevelItemId to,
                                         LevelItemId lastPacket, bool excludeHidden, CViewSettings* model) {
  if (!header_ || RefuseHeldTarget(path)) return 0;
  platform::CheckWritableTarget(path);  // before anything is written
  std::unique_ptr<CAnalyzerDoc> fresh = CreateEmptyDocument();
  if (!fresh) {
    platform::MessageBox("Error creating new file!\n\nCould not create new document",
                         platform::MB_OK | platform::MB_ICONWARNING);
    return 0;
  }
  fresh->SetAutoDelete(false);
  const std::uint32_t count = header_->GetItemCount();

  // Per-level bounds: the first and last item of every leaf level met
  // between the range's first leaf and its last packet in display order
  // (packets, and the items of levels saved as segments in this trace).
  std::array<LevelItemId, kLevels> starts, ends;
  starts.fill(kNoItem);
  ends.fill(kNoItem);
  LevelItemId rangeStart = kNoItem;
  if (count > 0) {
    LevelItemId start = from;
    if (traPool_ && start != kNoItem && !traPool_->IsLeafLevel(ItemLevel(start)))
      start = GetFirstLeafOfItem(*traPool_, start);
    const bool leafStart = start != kNoItem && (ItemLevel(start) == 0 || (traPool_ && traPool_->IsLeafLevel(ItemLevel(start))));
    if (!leafStart || (ItemLevel(start) == 0 && static_cast<std::uint32_t>(ItemIndex(start)) >= count))
      start = MakeItemId(0, 0);
    LevelItemId end = lastPacket != kNoItem && ItemLevel(lastPacket) == 0 &&
                              static_cast<std::uint32_t>(ItemIndex(lastPacket)) < count
                          ? lastPacket
                          : MakeItemId(0, count - 1);
    if (ItemLevel(start) == 0 && ItemIndex(end) < ItemIndex(start)) std::swap(start, end);
    rangeStart = start;
    if (traPool_ && traPool_->IsSetUp(0)) {
      traPool_->CollectLevelBounds(start, end, starts.data(), ends.data());
    } else {
      starts[0] = start;
      ends[0] = end;
    }
  }
  const std::int64_t first = starts[0] != kNoItem ? ItemIndex(starts[0]) : -1;
  const std::int64_t last = ends[0] != kNoItem ? ItemIndex(ends[0]) : -1;

  // The new header.
  auto header = std::make_unique<TraceFileHeader>();
  header->Init(header_->GetText(kProductName, 32));
  CopySourceFields(*header_, *header);
  header->SetU8(kTraceKind, header_->GetTraceKind() == 1 ? 1 : 3);
  header->SetItemCount(0);
  header->SetText(kSourceName, 64, FileNameOf(GetTraceFileName()));
  header->SetU32(kSourceItemCount, count);
  header->SetU32(kSavedFirst, static_cast<std::uint32_t>(first));
  header->SetU32(kSavedLast, static_cast<std::uint32_t>(last));
  header->SetU8(kSavedHidden, 0);
  header->SetI32(kSavedHandleA, static_cast<std::int32_t>(from));
  header->SetI32(kSavedHandleB, static_cast<std::int32_t>(to));
  header->SetU32(kChannelsPresent, 0);
  BusPosition offset = GetTimeOffset();
  offset.Normalise();
  offset.ToBytes(header->Data() + kTimeOffset);
  const std::int32_t sourceTrigger = header_->GetTriggerItem();
  std::int32_t trigger = -1;
  if (first >= 0 && static_cast<std::uint32_t>(sourceTrigger) < static_cast<std::uint64_t>(first)) trigger = 0;
  if (last >= 0 && sourceTrigger != -1 && last < sourceTrigger) trigger = -1;
  header->SetTriggerItem(trigger);

  fresh->SetHeader(std::move(header));
  fresh->CreateLevelStores();
  fresh->ReadInfoBlock(false);
  fresh->CopyInfoBlockFrom(*this);
  if (recordingOptions_) fresh->SetRecordingOptions(recordingOptions_->Clone());
  fresh->BuildErrorIndex(false);
  fresh->CreateDecoderAssociations(false);
  fresh->CreateNewFile(path);
  fresh->BeginTraceFile();
  std::unique_ptr<CTraceEntity> accessor = fresh->CreateLevelReader(0);
  fresh->SetAppendAccessor(accessor.get());

  const bool zeroTime = platform::Profile::User().GetInt("Misc", "ZeroTimeStampWhenSavePortion", 0) != 0;
  std::vector<std::uint8_t> record;
  BusPosition timeZero;
  std::array<std::int32_t, kLevels> counters{};
  std::uint64_t total = 0;
  TraceFileHeader& out = *fresh->GetHeader();
  // The user sees the save go on (and the window keeps painting). Its
  // Cancel stops it: the new file is dropped and an old file of the name
  // stays as it was.
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  const std::int64_t items = first >= 0 ? last - first + 1 : 0;
  progress->Begin("Saving File", true, items > 0 && items <= 0xFFFFFFFF ? static_cast<std::uint32_t>(items) : 0,
                  nullptr);
  for (std::int64_t i = first; first >= 0 && i <= last; ++i) {
    if (progress->Advance(1) != 0) {
      progress->End();
      return 0;
    }
    const LevelItemId item = MakeItemId(0, static_cast<std::uint32_t>(i));
    const std::uint32_t length = GetRecordLength(item);
    record.assign(length + 10, 0);
    ReadItemBytes(item, record.data(), length);
    if (i == first) timeZero = BusPosition::FromBytes(record.data() + 4, 6);
    if (excludeHidden && model != nullptr && (model->GetFlags(item) & ViewFlag::kHiddenNotCollapsed) != 0) {
      out.SetU8(kSavedHidden, 1);
      continue;
    }
    NoteSavedRecordSize(GetRecordWordBits(item));
    const int channel = GetItemChannel(item);
    if (zeroTime && length >= 10) {
      BusPosition back = timeZero;
      back.secondsHigh ^= BusPosition::kSignBit;
      OffsetRecordBusPosition(record.data(), back);
    }
    fresh->AppendRecord(record.data(), length);
    total += length;
    const std::uint32_t newIndex = static_cast<std::uint32_t>(counters[0]);
    fresh->SetItemChannelBits(MakeItemId(0, newIndex), channel);
    ++counters[0];
    if (out.GetTriggerItem() == -1 && sourceTrigger != -1 && i >= sourceTrigger)
      out.SetTriggerItem(static_cast<std::int32_t>(newIndex));
    std::size_t position = 0;
    while (const CMarker* marker = markers_.FindNextMarkerOfPacket(item, position)) {
      CMarker copy = *marker;
      copy.item = MakeItemId(0, newIndex);
      fresh->GetMarkerList().InsertMarkerByCounters(copy, counters.data());
    }
  }
  progress->End();
  // A Cancel that comes in while the walk takes its last step stops the
  // save as well: the levels above are not walked, no file is written.
  if (progress->IsCancelled() != 0) return 0;
  out.SetSectionLength(TraceSection::kRecords, static_cast<std::int32_t>(total));
  fresh->SetAppendAccessor(nullptr);
  fresh->RewriteTrailingSections(kSectionAllTrailing);

  // The saved levels above the packets, one segment each. Every item of a
  // level is linked after the saved item that stands before it in display
  // order: the last item not left out that the walk passes on its way from
  // where the previous item of the level left off.
  auto isLeftOut = [&](LevelItemId item) {
    return excludeHidden && model != nullptr && (model->GetFlags(item) & ViewFlag::kHiddenNotCollapsed) != 0;
  };
  for (int level = 1; level < kLevels && traPool_; ++level) {
    if (starts[level] == kNoItem || ends[level] == kNoItem) continue;
    if (!fresh->BeginSegment(level)) continue;
    std::array<std::int32_t, kLevels> numbers{};
    LevelItemId position = rangeStart;
    LevelItemId previousNew = kNoItem;
    const std::uint32_t lastIndex = static_cast<std::uint32_t>(ItemIndex(ends[level]));
    for (std::uint32_t index = static_cast<std::uint32_t>(ItemIndex(starts[level])); index <= lastIndex; ++index) {
      const LevelItemId item = MakeItemId(level, index);
      if (isLeftOut(item)) {
        out.SetU8(kSavedHidden, 1);
        continue;
      }
      NoteSavedRecordSize(GetRecordWordBits(item));
      const int channel = GetItemChannel(item);
      LevelItemId link = kNoItem;
      LevelItemId p = position;
      while (p != kNoItem && p != item) {
        if (!isLeftOut(p)) {
          const int l = ItemLevel(p);
          link = MakeItemId(l, static_cast<std::uint32_t>(numbers[static_cast<std::size_t>(l)]++));
        }
        p = traPool_->GetNextLinked(p);
      }
      if (link == kNoItem) link = previousNew;
      if (p == item) position = traPool_->GetNextLinked(item);
      const std::uint32_t length = GetRecordLength(item);
      record.assign(length + 10, 0);
      ReadItemBytes(item, record.data(), length);
      if (!fresh->AppendSegmentRecord(record.data(), length, link)) continue;
      const LevelItemId newItem = MakeItemId(level, static_cast<std::uint32_t>(numbers[static_cast<std::size_t>(level)]));
      fresh->SetItemChannelBits(newItem, channel);
      ++numbers[static_cast<std::size_t>(level)];
      previousNew = newItem;
      std::size_t markerPosition = 0;
      while (const CMarker* marker = markers_.FindNextMarkerOfPacket(item, markerPosition)) {
        CMarker copy = *marker;
        copy.item = newItem;
        fresh->GetMarkerList().InsertMarkerByCounters(copy, numbers.data());
      }
    }
    fresh->EndSegment();
  }
  fresh->CommitNewFile();
  return 1;
}

// ---- merge ------------------------------------------------------------------------

int CAnalyzerDoc::MergeWith(const std::string& path, CAnalyzerDoc& second) {
  TraceFileHeader* other = second.GetHeader();
  if (!header_ || !other) return 0;
  BusPosition firstOffset = GetTimeOffset(), secondOffset = second.GetTimeOffset();
  if (BusPositionToTime(firstOffset) != BusPositionToTime(secondOffset)) {
    // Merging traces of different recordings would pair packets that were
    // never on the bus together: say so instead of returning quietly.
    platform::MessageBox(
        "Unmergable Files.\n\n\nThe 2 files were not recorded simultaneously. \nCannot Merge.",
        platform::MB_OK | platform::MB_ICONWARNING);
    return 0;
  }
  if (RefuseHeldTarget(path)) return 0;
  platform::CheckWritableTarget(path);  // before anything is written
  std::unique_ptr<CAnalyzerDoc> fresh = CreateEmptyDocument();
  if (!fresh) {
    platform::MessageBox("Error creating new file.\n\nCould not create new document.",
                         platform::MB_OK | platform::MB_ICONWARNING);
    return 0;
  }
  fresh->SetAutoDelete(false);
  int a = header_->GetU8(kChannel), b = other->GetU8(kChannel);
  if (header_->GetHeaderVersion() < 2) a = 0, b = 1;

  auto header = std::make_unique<TraceFileHeader>();
  header->Init(header_->GetText(kProductName, 32));
  CopySourceFields(*header_, *header);
  header->SetU8(kTraceKind, header_->GetTraceKind());
  header->SetItemCount(0);
  header->SetText(kSourceName, 64, FileNameOf(GetTraceFileName()));
  header->SetU32(kSourceItemCount, header_->GetItemCount());
  header->SetU32(kSavedFirst, 0);
  header->SetU32(kSavedLast, header_->GetItemCount());
  header->SetU8(kSavedHidden, (header_->GetU8(kSavedHidden) | other->GetU8(kSavedHidden)) != 0 ? 1 : 0);
  header->SetI32(kSavedHandleA, -1);
  header->SetI32(kSavedHandleB, -1);
  header->SetU32(kRecordingId, header_->GetU32(kRecordingId) - 1);
  header->SetText(kSource1Name, 64, FileNameOf(second.GetTraceFileName()));
  header->SetU32(kSource1ItemCount, other->GetItemCount());
  header->SetU8(kChannel, 255);
  header->SetU32(kChannelsPresent, header_->GetU32(kChannelsPresent) | other->GetU32(kChannelsPresent));
  std::memcpy(header->Data() + kTimeOffset, header_->Data() + kTimeOffset, BusPosition::kStoredSize);
  const std::int32_t t1 = header_->GetTriggerItem(), t2 = other->GetTriggerItem();
  header->SetTriggerItem(t1 == -1 ? t2 : t2 == -1 ? t1 : t1 + t2);

  fresh->SetHeader(std::move(header));
  fresh->CreateLevelStores();
  fresh->ReadInfoBlock(false);
  fresh->BuildErrorIndex(false);
  fresh->CreateDecoderAssociations(false);
  fresh->CopyInfoBlockFrom(*this);
  // The first file's block records its own channel's speed only: the
  // second's channel keeps the speed its file recorded, or the merged trace
  // would read that channel as one of unknown (high) speed.
  fresh->TakeChannelSpeedsFrom(second);
  if (recordingOptions_) fresh->SetRecordingOptions(recordingOptions_->Clone());
  fresh->CreateNewFile(path);
  fresh->BeginTraceFile();
  std::unique_ptr<CTraceEntity> accessor = fresh->CreateLevelReader(0);
  fresh->SetAppendAccessor(accessor.get());

  std::uint64_t total = 0;
  std::uint32_t appended = 0;
  std::vector<std::uint8_t> record;
  auto append = [&](CAnalyzerDoc& source, std::uint32_t index, int channel) {
    const LevelItemId item = MakeItemId(0, index);
    const std::uint32_t length = source.GetRecordLength(item);
    record.assign(length + 10, 0);
    source.ReadItemBytes(item, record.data(), length);
    fresh->AppendRecord(record.data(), length);
    fresh->SetItemChannelBits(MakeItemId(0, appended), channel);
    total += length;
    std::size_t position = 0;
    while (const CMarker* marker = source.GetMarkerList().FindNextMarkerOfPacket(item, position)) {
      CMarker copy = *marker;
      copy.item = MakeItemId(0, appended);
      fresh->GetMarkerList().InsertMarker(copy);
    }
    ++appended;
  };
  // The time of a packet in 0.01 ns, as both traces share one time offset.
  auto timeOf = [](CAnalyzerDoc& source, std::uint32_t index) {
    std::uint8_t stamp[10] = {};
    source.ReadItemBytes(MakeItemId(0, index), stamp, 10);
    BusPosition position = BusPosition::FromBytes(stamp + 4, 6);
    return BusPositionToTime(position);
  };
  // The bar counts the packets of both traces as they go into the merged
  // one. Its Cancel stops the merge: the new file is dropped and an old
  // file of the name stays as it was.
  const std::uint32_t n1 = header_->GetItemCount(), n2 = other->GetItemCount();
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Merging Files", true, n1 + n2, nullptr);
  auto appendCounted = [&](CAnalyzerDoc& source, std::uint32_t index, int channel) {
    append(source, index, channel);
    return progress->Advance(1) == 0;
  };
  std::uint32_t j = 0;
  bool going = true;
  for (std::uint32_t i = 0; going && i < n1; ++i) {
    const std::int64_t t = timeOf(*this, i);
    // Equal times keep the first channel's packet first.
    while (going && j < n2 && timeOf(second, j) < t) going = appendCounted(second, j++, b);
    if (going) going = appendCounted(*this, i, a);
  }
  while (going && j < n2) going = appendCounted(second, j++, b);
  progress->End();
  // Also a Cancel that comes in at the walk's last step.
  if (!going || progress->IsCancelled() != 0) return 0;

  fresh->SetAppendAccessor(nullptr);
  fresh->GetHeader()->SetSectionLength(TraceSection::kRecords, static_cast<std::int32_t>(total));
  fresh->RewriteTrailingSections(kSectionAllTrailing);
  fresh->CommitNewFile();
  return 1;
}

void CAnalyzerDoc::SetItemChannelBits(LevelItemId item, int channel) {
  CRecordSizeTable* table = GetSizeTable(ItemLevel(item));
  if (table == nullptr || item == kNoItem) return;
  table->SetWordBits(static_cast<std::uint32_t>(ItemIndex(item)), kChannelMask,
                     static_cast<std::uint16_t>((channel << kChannelShift) & kChannelMask));
  if (header_) header_->SetU32(kChannelsPresent, header_->GetU32(kChannelsPresent) | (1u << (channel & 31)));
}

// ---- rewrite permission -----------------------------------------------------------

bool CAnalyzerDoc::IsRewriteCompatible(int kind) {
  if (!storedFormCurrent_ || !header_ || header_->GetHeaderVersion() != TraceFileHeader::kCurrentVersion) return false;
  if ((kind >= 1 && kind <= 4) || (kind >= 9 && kind <= 13)) return true;
  // The checks from the kind's own to the last; the first that fails
  // answers no.
  static const int kOrder[] = {0, 5, 6, 7, 8, 14, 15, 16, 17, 18, 19};
  bool started = false;
  for (int check : kOrder) {
    if (!started && check != kind) continue;
    started = true;
    switch (check) {
      case 0:
      case 5:
      case 6:
      case 7:
        // A document without an error index writes none: nothing to check.
        if (errorIndex_ && (header_->GetU8(kErrorIndexVersion) != 4 || NeedsReindex())) return false;
        break;
      case 15:
        if (graphLayout_ && graphLayout_->GetSize() != 0 && graphLayout_->IsModified() &&
            (GetWriterVersion() != DocProgramVersion() || GetWriterBuild() != DocProgramBuild()))
          return false;
        break;
      case 16:
        if (navModel_ && navModel_->version != navModel_->GetVersion()) return false;
        break;
      case 17:
        // Documents of this program hold no channel-settings object: the
        // section is written empty, so it is always in the current form.
        break;
      case 18:
        if (decoderAssociations_ && decoderAssociations_->storedVersion != -1 &&
            decoderAssociations_->storedVersion != decoderAssociations_->currentVersion)
          return false;
        break;
      case 19:
        if (markers_.GetSectionVersion() != CMarkerList::kVersion) return false;
        break;
      default:
        break;
    }
  }
  return true;
}
