// The saved higher-level segments of a trace file (entry 13): writing a
// segment per level after the packet records, and reading them back into
// the record store on open, with every count, offset and link checked
// against the file. Under the document's file lock.
#include <algorithm>
#include <cstring>
#include <vector>

#include "device/CChannelSettings.h"
#include "device/CCoreRecOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "platform/core/File.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CRecordSizeTable.h"
#include "trace/CTraPool.h"
#include "trace/CTraceEntity.h"

namespace {

[[noreturn]] void InvalidFile(platform::File& file) {
  throw platform::FileException(platform::FileException::invalidFile, file.GetFilePath(), 0);
}

// A part [offset, offset + length) must lie within [from, to).
bool Within(std::int64_t offset, std::int64_t length, std::int64_t from, std::int64_t to) {
  return offset >= from && length >= 0 && offset + length <= to;
}

// A handle with the level bits replaced.
LevelItemId WithLevel(LevelItemId item, std::int32_t level) {
  return MakeItemId(level, static_cast<std::uint32_t>(ItemIndex(item)));
}

}  // namespace

const CChannelSettings* CAnalyzerDoc::GetChannelSettings() const {
  return recordingOptions_ ? recordingOptions_->GetChannelSettings() : nullptr;
}

bool CAnalyzerDoc::BeginSegment(int level) {
  if (level <= 0 || level >= kLevelCount || !header_) return false;
  {
    platform::LockGuard lock(fileLock_);
    if (!file_ || fileReadOnly_ || segments_.currentLevel != -1 || segments_.count >= SegmentDirectory::kMaxSegments)
      return false;
    // One segment per level: a second would not read back.
    if (segmentCount_ > 0 && segmentRecordBase_[static_cast<std::size_t>(level)] != 0) return false;
  }
  if (!IsRewriteCompatible(kSectionAllTrailing) && AskFileVersionUpdate() == 1) return false;

  platform::LockGuard lock(fileLock_);
  segmentReader_ = CreateLevelReader(level);
  sizeTables_[static_cast<std::size_t>(level)] = CreateRecordSizeTable(level);
  const bool first = segments_.count == 0;
  std::int32_t recordOffset;
  if (first) {
    const std::int32_t entryOffset = static_cast<std::int32_t>(header_->SectionEnd(TraceSection::kLevel0Index));
    header_->SetSection(TraceSection::kSegments, entryOffset, 0);
    recordOffset = entryOffset + static_cast<std::int32_t>(SegmentDirectory::kBlockSize);
  } else {
    const SegmentEntry& previous = segments_.Current();
    recordOffset = previous.linkOffset + previous.linkLength;
  }
  segments_.AddSegment(level);
  SegmentEntry& entry = segments_.Current();
  entry.recordOffset = entry.sizeTableOffset = entry.linkOffset = recordOffset;
  segmentRecordBase_[static_cast<std::size_t>(level)] = static_cast<std::uint64_t>(recordOffset);
  segmentCount_ = segments_.count;

  header_->SetBeingWritten(true);
  WriteHeader(false);
  file_->Seek(recordOffset, platform::File::begin);
  return true;
}

bool CAnalyzerDoc::AppendSegmentRecord(const std::uint8_t* record, std::uint32_t length, LevelItemId link) {
  platform::LockGuard lock(fileLock_);
  const int level = segments_.currentLevel;
  if (level == -1 || !file_ || length > CRecordSizeTable::kSizeMask) return false;
  SegmentEntry& entry = segments_.Current();
  const LevelItemId handle = MakeItemId(level, static_cast<std::uint32_t>(entry.itemCount));

  // The document's per-record pass gives the record's size-table bits (its
  // channel and has-errors mark); the record itself is stored as given.
  std::vector<std::uint8_t> copy(record, record + length);
  copy.resize(length + 10, 0);
  CTraceEntity* previous = appendAccessor_;
  if (segmentReader_) {
    segmentReader_->AttachRecord(copy.data(), length, handle);
    appendAccessor_ = segmentReader_.get();
    CheckPacket(static_cast<std::uint32_t>(entry.itemCount), 0);
    SetCheckedPacketKind(nullptr, nullptr, nullptr);
  }
  const std::uint16_t bits = segmentReader_ ? GetCurrentPacketFlags() : 0;
  appendAccessor_ = previous;

  file_->WriteAt(static_cast<std::uint64_t>(entry.recordOffset) + static_cast<std::uint32_t>(entry.recordLength), record,
                 length);
  entry.recordLength += static_cast<std::int32_t>(length);
  sizeTables_[static_cast<std::size_t>(level)]->Append(length, bits);
  segments_.links.push_back(link);
  ++entry.itemCount;
  return true;
}

void CAnalyzerDoc::EndSegment() {
  {
    // The record store's lock before the file's, as on every thread (a
    // decode job reads records under the file's lock while it holds the
    // store's).
    CTraPool* store = EnsureTraPool();
    platform::LockGuard storeLock(store->Lock());
    platform::LockGuard lock(fileLock_);
    const int level = segments_.currentLevel;
    if (level == -1 || !file_) return;
    segmentReader_.reset();
    SegmentEntry& entry = segments_.Current();
    const std::int32_t n = entry.itemCount;

    // The items join the record store as a leaf level, each after its link.
    {
      store->SetupLevel(level, static_cast<std::uint32_t>(n));
      for (std::int32_t k = 0; k < n; ++k) {
        LevelItemId& link = segments_.links[static_cast<std::size_t>(k)];
        if (link != kNoItem && ItemLevel(link) >= kLevelCount) link = kNoItem;
        // A link to a level saved later is stored; the store links what it
        // holds.
        if (link == kNoItem || (store->IsSetUp(ItemLevel(link)) &&
                                static_cast<std::uint32_t>(ItemIndex(link)) < store->GetItemCount(ItemLevel(link))))
          store->LinkAfter(link, MakeItemId(level, static_cast<std::uint32_t>(k)));
      }
    }

    file_->Seek(entry.recordOffset + std::int64_t{entry.recordLength}, platform::File::begin);
    CRecordSizeTable& sizes = *sizeTables_[static_cast<std::size_t>(level)];
    entry.sizeTableOffset = static_cast<std::int32_t>(file_->GetPosition());
    sizes.Save(*file_);
    entry.sizeTableLength = static_cast<std::int32_t>(file_->GetPosition()) - entry.sizeTableOffset;

    // Links are stored with the file's level ids.
    std::vector<std::uint8_t> table(static_cast<std::size_t>(n) * 4);
    for (std::int32_t k = 0; k < n; ++k) {
      LevelItemId link = segments_.links[static_cast<std::size_t>(k)];
      if (link != kNoItem) {
        const int programLevel = ItemLevel(link);
        const std::int32_t id = programLevel < segments_.map.GetCount() ? segments_.map.GetAt(programLevel) : -1;
        link = id < 0 ? kNoItem : WithLevel(link, id);
      }
      const auto value = static_cast<std::uint32_t>(link);
      for (int b = 0; b < 4; ++b) table[static_cast<std::size_t>(k) * 4 + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
    entry.linkOffset = static_cast<std::int32_t>(file_->GetPosition());
    if (!table.empty()) file_->Write(table.data(), static_cast<std::uint32_t>(table.size()));
    entry.linkLength = static_cast<std::int32_t>(table.size());

    segments_.nameTableOffset = static_cast<std::int32_t>(file_->GetPosition());
    segments_.nameTableLength = static_cast<std::int32_t>(segments_.fileNames.Write(*file_));
    segments_.EndSegment();
    segments_.links.clear();
    const TraceSectionEntry directory = header_->GetSection(TraceSection::kSegments);
    header_->SetSection(TraceSection::kSegments, directory.offset,
                        static_cast<std::int32_t>(file_->GetPosition()) - directory.offset);
  }
  // The signature block and every later section follow the level names.
  RewriteTrailingSections(kSectionAllTrailing);
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  file_->Seek(header_->GetSection(TraceSection::kSegments).offset, platform::File::begin);
  segments_.Write(*file_);
}

void CAnalyzerDoc::ReadSegments() {
  platform::LockGuard lock(fileLock_);
  segments_.Reset();
  segmentCount_ = 0;
  segmentRecordBase_.fill(0);
  if (!file_ || !header_) return;
  const TraceSectionEntry directory = header_->GetSection(TraceSection::kSegments);
  if (directory.length == 0) return;
  const std::int64_t fileLength = static_cast<std::int64_t>(file_->GetLength());
  const std::int64_t from = directory.offset, to = directory.End();
  if (!Within(directory.offset, directory.length, 0, fileLength) || directory.length < SegmentDirectory::kBlockSize)
    InvalidFile(*file_);

  file_->Seek(directory.offset, platform::File::begin);
  segments_.Read(*file_);
  const std::int64_t body = from + SegmentDirectory::kBlockSize;
  if (!Within(segments_.nameTableOffset, segments_.nameTableLength, body, to)) InvalidFile(*file_);
  file_->Seek(segments_.nameTableOffset, platform::File::begin);
  segments_.fileNames.Read(*file_);
  if (static_cast<std::int64_t>(file_->GetPosition()) > std::int64_t{segments_.nameTableOffset} + segments_.nameTableLength)
    InvalidFile(*file_);
  segments_.programNames.BuildFromDescriptor(GetActiveLevelDescriptor());
  segments_.map.Build(segments_.programNames, segments_.fileNames);
  auto programLevelOf = [this](std::int32_t fileId) {
    return fileId >= 0 && fileId < segments_.map.GetReverseCount() ? segments_.map.GetReverseAt(fileId) : -1;
  };

  // Every segment's parts lie in the entry, its tables hold one word and
  // one link per item, and each program level is saved at most once.
  std::array<std::int64_t, kLevelCount> counts{};
  counts.fill(-1);
  counts[0] = header_->GetItemCount();
  for (std::int32_t k = 1; k <= segments_.count; ++k) {
    const SegmentEntry& e = segments_.entries[static_cast<std::size_t>(k - 1)];
    if (e.itemCount < 0 || !Within(e.recordOffset, e.recordLength, body, to) ||
        !Within(e.sizeTableOffset, e.sizeTableLength, body, to) || !Within(e.linkOffset, e.linkLength, body, to) ||
        std::int64_t{e.linkLength} != std::int64_t{e.itemCount} * 4)
      InvalidFile(*file_);
    const int level = programLevelOf(k);
    if (level <= 0 || level >= kLevelCount) continue;  // a level this program does not know
    if (counts[static_cast<std::size_t>(level)] != -1) InvalidFile(*file_);
    counts[static_cast<std::size_t>(level)] = e.itemCount;
  }

  // The saved levels go into the record store without its lock: the open
  // holds it for a store that was there before it (a document opened
  // again, on whose store a decode job may run), and a store made here is
  // reached by no other thread before the open ends. Taking it now, under
  // the file's lock, would take the two in the order no other thread does.
  CTraPool* store = EnsureTraPool();
  std::vector<std::vector<std::uint8_t>> tables(static_cast<std::size_t>(segments_.count));
  for (std::int32_t k = 1; k <= segments_.count; ++k) {
    const SegmentEntry& e = segments_.entries[static_cast<std::size_t>(k - 1)];
    const int level = programLevelOf(k);
    if (level <= 0 || level >= kLevelCount) continue;
    const auto n = static_cast<std::uint32_t>(e.itemCount);

    file_->Seek(e.sizeTableOffset, platform::File::begin);
    auto sizes = CreateRecordSizeTable(level);
    sizes->Load(*file_, n);
    if (sizes->GetCount() != n || file_->GetPosition() > static_cast<std::uint64_t>(e.sizeTableOffset) + e.sizeTableLength ||
        sizes->GetTotal() > static_cast<std::uint64_t>(e.recordLength))
      InvalidFile(*file_);
    for (std::uint32_t i = 0; i < n; ++i)
      if (sizes->GetValue(i) > CRecordSizeTable::kSizeMask) InvalidFile(*file_);

    std::vector<std::uint8_t>& table = tables[static_cast<std::size_t>(k - 1)];
    table.assign(static_cast<std::size_t>(e.linkLength), 0xFF);
    if (!table.empty() &&
        file_->ReadAt(static_cast<std::uint64_t>(e.linkOffset), table.data(), static_cast<std::uint32_t>(table.size())) !=
            table.size())
      InvalidFile(*file_);

    sizeTables_[static_cast<std::size_t>(level)] = std::move(sizes);
    segmentRecordBase_[static_cast<std::size_t>(level)] = static_cast<std::uint64_t>(e.recordOffset);
    store->SetupLevel(level, n);
  }
  // Links may name items of levels saved later: every level is set up first.
  for (std::int32_t k = 1; k <= segments_.count; ++k) {
    const int level = programLevelOf(k);
    if (level <= 0 || level >= kLevelCount) continue;
    const auto n = static_cast<std::uint32_t>(segments_.entries[static_cast<std::size_t>(k - 1)].itemCount);
    const std::vector<std::uint8_t>& table = tables[static_cast<std::size_t>(k - 1)];
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* p = table.data() + std::size_t{i} * 4;
      LevelItemId link = static_cast<LevelItemId>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                                  std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
      if (link != kNoItem) {
        // A link to a level this program does not have stands for none.
        const int linkLevel = programLevelOf(ItemLevel(link));
        if (linkLevel < 0) {
          link = kNoItem;
        } else {
          link = WithLevel(link, linkLevel);
          const std::int64_t linkCount = counts[static_cast<std::size_t>(linkLevel)];
          if (linkCount < 0 || ItemIndex(link) >= linkCount) InvalidFile(*file_);
        }
      }
      store->LinkAfter(link, MakeItemId(level, i));
    }
  }
  segmentCount_ = segments_.count;
}
