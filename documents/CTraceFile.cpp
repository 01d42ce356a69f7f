#include "documents/CTraceFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <mutex>

#include "appservices/AnalyzerAppServices.h"
#include "decoding/CDecoderAssociationSet.h"
#include "device/CAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"
#include "device/RecordingSource.h"
#include "documents/CDocJobThread.h"
#include "documents/CErrorIndex.h"
#include "documents/CHardwareDescription.h"
#include "documents/DocumentServices.h"
#include "documents/SectionStream.h"
#include "documents/TraceHeaderSignature.h"
#include "graphs/CGraphLayoutBlock.h"
#include "graphs/CNavModel.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CRecordReadCache.h"
#include "trace/CRecordSizeTable.h"
#include "trace/CTraPool.h"
#include "trace/CTraceEntity.h"

using namespace TraceHeaderField;

const char CTraceFile::kReadErrorText[] = "Error reading from file, invalid file format";
const char CTraceFile::kUpgradeErrorText[] =
    "Unable to update file from older version.      \n\nPossible reason: the file might be read-only.      ";
const char CTraceFile::kNotIntactText[] = "Incorrect File Format!\r\n\r\nThe trace header is not intact";
const char CTraceFile::kShortFileText[] = "Unable to open file %s (the file is shorter than its header says: %llu of %llu bytes)";
const char CTraceFile::kShortHeaderText[] =
    "Unable to open file %s (the file is shorter than a trace header: %llu of %llu bytes)";

namespace {

constexpr unsigned kOpenReadWrite = platform::File::modeReadWrite | platform::File::shareDenyWrite;
constexpr unsigned kOpenRead = platform::File::modeRead | platform::File::shareDenyWrite;

// Raised inside the open path for a file that cannot be used; reported as a
// read error like the file errors.
struct UnusableFile {};
// Raised inside the open path for a section that ends past the end of the
// file: the file is shorter than its header says (most often a copy cut
// short), and the message names it.
struct CutShort {};

// A section must lie within the file.
void CheckSection(const TraceSectionEntry& s, std::uint64_t fileLength) {
  if (s.offset < 0 || s.length < 0) throw UnusableFile{};
  if (static_cast<std::uint64_t>(s.End()) > fileLength) throw CutShort{};
}

// Where the file ends by its header: past its last section, signature,
// channel settings and hardware description.
std::uint64_t EndByHeader(const TraceFileHeader& h) {
  std::int64_t end = TraceFileHeader::kSize;
  auto take = [&end](const TraceSectionEntry& s) {
    if (s.offset >= 0 && s.length > 0) end = std::max(end, s.End());
  };
  for (int entry = 0; entry < TraceSection::kCount; ++entry) take(h.GetSection(entry));
  if (h.GetSignatureSection().length != 0)
    take(TraceSectionEntry{h.GetSignatureSection().offset, TraceFileHeader::kSignatureSize});
  take(h.GetChannelSettingsSection());
  take(h.GetHardwareSection());
  return static_cast<std::uint64_t>(end);
}

}  // namespace

CTraceFile::CTraceFile() = default;

CTraceFile::CTraceFile(const std::string& path) { CreateNewFile(path); }

CTraceFile::~CTraceFile() = default;

bool CTraceFile::OpenFileObject(const std::string& path) {
  auto file = std::make_unique<platform::File>();
  if (checkOnly_) {
    // The copy being checked is still held open for writing by its writer.
    if (!file->Open(path, platform::File::modeRead | platform::File::shareDenyNone)) return false;
    SetFile(std::move(file), true);
    return true;
  }
  if (file->Open(path, kOpenReadWrite)) {
    SetFile(std::move(file), false);
    return true;
  }
  if (file->Open(path, kOpenRead)) {
    SetFile(std::move(file), true);
    return true;
  }
  return false;
}

void CTraceFile::CloseFileObject() { SetFile(nullptr); }

bool CTraceFile::OnOpenDocument(const std::string& path) {
  if (!OpenTraceFile(path)) return false;
  UpdateAllViewsFromAnyThread(nullptr, kHintOpened, nullptr);
  PostInfoJob();
  return true;
}

bool CTraceFile::OpenForMerge(const std::string& path) { return OpenTraceFile(path); }

bool CTraceFile::OpenTraceFile(const std::string& path) {
  // A document opened again keeps its record store, on which its decode job
  // may run: the store's lock comes first, as on every thread (the job
  // reads records under the file's lock while it holds the store's). A
  // store this open makes is no other thread's until the open ends.
  std::unique_lock<platform::RecursiveLock> storeLock;
  if (CTraPool* store = GetTraPool()) storeLock = std::unique_lock<platform::RecursiveLock>(store->Lock());
  platform::LockGuard lock(fileLock_);
  if (!OpenFileObject(path)) return false;
  const std::uint64_t fileLength = file_->GetLength();
  // A file that cannot be read or used is refused with the read error.
  auto refuse = [this] {
    if (!checkOnly_) platform::MessageBox(GetReadErrorText(), platform::MB_ICONWARNING);
    CloseFileObject();
    return false;
  };
  auto refuseCutShort = [this] {
    if (!checkOnly_) platform::MessageBox(ShortFileText(), platform::MB_ICONWARNING);
    CloseFileObject();
    return false;
  };

  // Stage 1: header, checks and the sections the trace cannot do without.
  try {
    header_ = std::make_unique<TraceFileHeader>();
    if (const std::uint32_t n = file_->ReadAt(0, header_->Data(), TraceFileHeader::kSize); n != TraceFileHeader::kSize) {
      // A trace cut short before the end of its header (its magic read
      // whole) is named as such; any other short file stays the read error.
      if (n < TraceHeaderField::kNewLines2 || !header_->HasMagic()) throw UnusableFile{};
      if (!checkOnly_) platform::MessageBox(ShortHeaderText(file_->GetFilePath(), fileLength), platform::MB_ICONWARNING);
      CloseFileObject();
      return false;
    }
    if (!VerifyHeaderSignature() || !CheckMagic()) {
      CloseFileObject();
      return false;
    }
    if (header_->GetI32(kChannelSettingsOffset) == 0)
      header_->SetI32(kChannelSettingsOffset, static_cast<std::int32_t>(header_->SectionEnd(TraceSection::kNavigator)));
    if (header_->IsBeingWritten()) throw UnusableFile{};
    // The recent-file list learns the path once the whole open succeeded
    // (the document template adds it), not a file that fails further on.
    SetPathName(platform::AbsolutePath(path), false);
    ReadInfoBlock(true);

    TraceSectionEntry options = header_->GetSection(TraceSection::kRecordingOptions);
    CheckSection(options, fileLength);
    if (options.length != 0) {
      CreateRecordingOptions();
      file_->Seek(options.offset, platform::File::begin);
      if (!recordingOptions_ || !ReadRecordingOptions(*recordingOptions_, *file_, static_cast<std::uint32_t>(options.length))) {
        recordingOptions_.reset();
        CreateRecordingOptions();
      }
    } else {
      CreateRecordingOptions();
    }

    TraceSectionEntry hardware = header_->GetHardwareSection();
    if (hardware.length != 0) {
      CheckSection(hardware, fileLength);
      SectionReader in(*file_, static_cast<std::uint64_t>(hardware.End()));
      file_->Seek(hardware.offset, platform::File::begin);
      std::uint16_t kind = in.U16();
      if (kind == 1 || kind == 2) {
        auto description = std::make_unique<CHardwareDescription>(kind);
        description->Read(*file_, static_cast<std::uint32_t>(in.Remaining()));
        SetHardwareDescription(std::move(description));
      }
    }

    CreateLevelStores();
    TraceSectionEntry records = header_->GetSection(TraceSection::kRecords);
    TraceSectionEntry index = header_->GetSection(TraceSection::kLevel0Index);
    CheckSection(records, fileLength);
    CheckSection(index, fileLength);
    const std::uint32_t count = header_->GetItemCount();
    // Every record has a 16-bit word in the index.
    if (std::uint64_t{count} * 2 > static_cast<std::uint64_t>(index.length)) throw UnusableFile{};
    file_->Seek(index.offset, platform::File::begin);
    CRecordSizeTable& sizes = *sizeTables_[0];
    sizes.Load(*file_, count);
    if (sizes.GetCount() != count || file_->GetPosition() > static_cast<std::uint64_t>(index.End()))
      throw UnusableFile{};
    // No record may be larger than a record reader holds, and together they
    // must lie in the record stream.
    if (sizes.HasValueAbove(CRecordSizeTable::kSizeMask)) throw UnusableFile{};
    if (static_cast<std::uint64_t>(records.offset) + sizes.GetTotal() > fileLength) throw UnusableFile{};

    ReadSegmentDirectory();
    const CLevelDescriptor& levels = GetActiveLevelDescriptor();
    if (std::popcount(levels.baseLevels.Bits()) > 1) {
      CTraPool* store = EnsureTraPool();
      LevelMask complete = store->GetCompleteLevels();
      for (LevelMaskIterator it(levels.baseLevels, false); it.level != -1; LevelMaskNext(it))
        if (!complete.Has(it.level)) store->SetupLevel(it.level, 0);
    }
    CreateDecoderAssociations(true);
  } catch (const platform::FileException&) {
    return refuse();
  } catch (const UnusableFile&) {
    return refuse();
  } catch (const CutShort&) {
    return refuseCutShort();
  }

  // Stage 2: the error index, rebuilt when it cannot be used.
  reindexForced_ = 0;
  std::uint8_t indexVersion = header_->GetU8(kErrorIndexVersion);
  bool usable = (indexVersion == 3 || indexVersion == 4) && !NeedsReindex();
  try {
    BuildErrorIndex(false);
    TraceSectionEntry entry = header_->GetSection(TraceSection::kErrorIndex);
    if (usable && errorIndex_) {
      CheckSection(entry, fileLength);
      file_->Seek(entry.offset, platform::File::begin);
      errorIndex_->Read(*file_, static_cast<std::uint64_t>(entry.End()));
    }
  } catch (...) {
    reindexForced_ = 1;
  }

  // Stage 3: the trailing sections.
  try {
    TraceSectionEntry graph = header_->GetSection(TraceSection::kGraphLayout);
    CheckSection(graph, fileLength);
    file_->Seek(graph.offset, platform::File::begin);
    graphLayout_->Read(*file_, static_cast<std::uint32_t>(graph.length));

    CreateNavModel();
    TraceSectionEntry nav = header_->GetSection(TraceSection::kNavigator);
    CheckSection(nav, fileLength);
    file_->Seek(nav.offset, platform::File::begin);
    navModel_->Load(*file_, static_cast<std::uint32_t>(nav.length));

    LoadChannelSettings(nullptr);

    TraceSectionEntry assoc = header_->GetSection(TraceSection::kDecodingAssociations);
    CheckSection(assoc, fileLength);
    file_->Seek(assoc.offset, platform::File::begin);
    if (decoderAssociations_) decoderAssociations_->Read(*file_, static_cast<std::uint32_t>(assoc.length));

    TraceSectionEntry markers = header_->GetSection(TraceSection::kMarkers);
    CheckSection(markers, fileLength);
    file_->Seek(markers.offset, platform::File::begin);
    if (markers.length != 0) markers_.Read(*file_, static_cast<std::uint32_t>(markers.length));
    else markers_.RemoveAll();
  } catch (const platform::FileException&) {
    return refuse();
  } catch (const UnusableFile&) {
    return refuse();
  } catch (const CutShort&) {
    return refuseCutShort();
  }

  // Stage 4: bring an older file up to date, rebuild an unusable index. A
  // copy that is only being checked is never changed.
  if (checkOnly_) return true;
  const bool upgrade = NeedsUpgrade();
  // A document that keeps no error index has none to rebuild or write.
  const bool reindex = (!usable || reindexForced_) && errorIndex_ != nullptr;
  reindexForced_ = 0;
  if (!upgrade && !reindex) return true;
  try {
    if (fileReadOnly_) {
      // Nothing is written: an older file cannot be opened (the message
      // says why), an index is rebuilt in memory.
      if (upgrade) UpgradeOlderFile();
      if (reindex) OnDecodingAssociationsChanged();
      return true;
    }
    RewriteThroughCopy(upgrade, reindex);
  } catch (const platform::FileException&) {
    platform::MessageBox(kUpgradeErrorText, platform::MB_ICONWARNING);
    CloseFileObject();
    return false;
  }
  return true;
}

bool CTraceFile::NeedsUpgrade() const { return header_->GetHeaderVersion() <= 3 || !HasSignatureRoom(); }

bool CTraceFile::ReadsBackUnchanged(const std::string& path) {
  std::unique_ptr<CAnalyzerDoc> probe = CreateEmptyDocument();
  auto* trace = dynamic_cast<CTraceFile*>(probe.get());
  if (trace == nullptr) return false;
  trace->SetAutoDelete(false);
  trace->SetKeyHolder(keyHolder_);
  trace->checkOnly_ = true;
  const bool opened = trace->OpenTraceFile(path);
  // A copy that opens but would need another upgrade did not come out right.
  const bool current = opened && !trace->NeedsUpgrade();
  trace->StopJobThread();
  return current;
}

void CTraceFile::RewriteThroughCopy(bool upgrade, bool reindex) {
  platform::LockGuard lock(fileLock_);
  const std::string target = GetPathName();
  // The copy is made beside the file (a rename cannot cross file systems)
  // and has no name until it replaces the file.
  platform::TempFile copy(platform::FolderOf(target), "." + platform::FileStem(target) + "-");
  {
    // The buffer is no larger than the file and is not cleared: every byte
    // written is read first.
    constexpr std::uint32_t kChunk = 1u << 20;
    const std::uint64_t length = file_->GetLength();
    const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, length));
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    for (std::uint64_t at = 0; at < length;) {
      const std::uint32_t n = file_->ReadAt(at, buffer.get(), static_cast<std::uint32_t>(std::min<std::uint64_t>(size, length - at)));
      if (n == 0) throw platform::FileException(platform::FileException::endOfFile, target, 0);
      copy.file().WriteAt(at, buffer.get(), n);
      at += n;
    }
  }
  const TraceFileHeader savedHeader = *header_;
  const bool savedFormCurrent = storedFormCurrent_;
  const int rewritesBefore = GetRewriteCount();
  platform::File* original = file_;
  file_ = &copy.file();
  try {
    if (upgrade) UpgradeOlderFile();
    if (reindex) OnDecodingAssociationsChanged();
  } catch (...) {
    file_ = original;
    *header_ = savedHeader;
    storedFormCurrent_ = savedFormCurrent;
    throw;
  }
  file_ = original;
  // Nothing written (the user declined the update): the file stays as it is.
  if (GetRewriteCount() == rewritesBefore) return;
  if (!ReadsBackUnchanged(copy.path())) {
    // The rewritten copy would not open again: the file stays untouched and
    // the document works from what it read, writing nothing more to it.
    *header_ = savedHeader;
    storedFormCurrent_ = savedFormCurrent;
    fileReadOnly_ = true;
    return;
  }
  copy.CommitTo(target);
  auto reopened = std::make_unique<platform::File>();
  platform::FileException error;
  if (!reopened->Open(target, kOpenReadWrite, &error)) throw error;
  SetFile(std::move(reopened), false);
}

bool CTraceFile::ReadHeader(const std::string& path) {
  platform::LockGuard lock(fileLock_);
  if (!OpenFileObject(path)) return false;
  try {
    header_ = std::make_unique<TraceFileHeader>();
    if (file_->ReadAt(0, header_->Data(), TraceFileHeader::kSize) != TraceFileHeader::kSize) throw UnusableFile{};
    if (header_->IsBeingWritten()) throw UnusableFile{};
    SetPathName(platform::AbsolutePath(path), true);
    ReadInfoBlock(true);
  } catch (...) {
    platform::MessageBox(GetReadErrorText(), platform::MB_ICONWARNING);
    CloseFileObject();
    return false;
  }
  return true;
}

bool CTraceFile::CheckMagic() {
  std::string reason;
  if (!header_->HasMagic()) {
    reason = "This is not an Analyzer File";
  } else if (!IsOwnProductType(header_->GetProductType())) {
    reason = "This file is produced by another Varnel Analyzer, " + header_->GetText(kProductName, 32);
  } else {
    return true;
  }
  if (!checkOnly_) platform::MessageBox("Incorrect File Format!\r\n\r\n" + reason, platform::MB_ICONERROR);
  return false;
}

bool CTraceFile::HasSignatureRoom() const {
  return header_->SectionEnd(TraceSection::kLevel0Index) < header_->GetSection(TraceSection::kErrorIndex).offset;
}

bool CTraceFile::VerifyHeaderSignature() {
  platform::LockGuard lock(fileLock_);
  if (file_ && header_->GetHeaderVersion() > 3 && HasSignatureRoom()) {
    TraceSectionEntry block = header_->GetSignatureSection();
    // A trace whose signature lies past the end of the file was cut short
    // after its header: said so, with the file's name, where the magic
    // shows it is a trace (anything else stays "not intact").
    if (block.length != 0 && block.offset >= 0 &&
        std::uint64_t{static_cast<std::uint32_t>(block.offset)} + TraceFileHeader::kSignatureSize > file_->GetLength() &&
        header_->HasMagic()) {
      if (!checkOnly_) platform::MessageBox(ShortFileText(), platform::MB_ICONWARNING);
      return false;
    }
    if (block.length != 0) {
      if (block.offset < 0 ||
          file_->ReadAt(static_cast<std::uint64_t>(block.offset), signature_.data(), TraceFileHeader::kSignatureSize) !=
              TraceFileHeader::kSignatureSize)
        signature_.fill(0);
    }
    if (!VerifyTraceHeader(keyHolder_, header_->Data(), TraceFileHeader::kSize, signature_.data())) {
      if (!checkOnly_) platform::MessageBox(kNotIntactText, platform::MB_ICONERROR);
      return false;
    }
  } else if (!HasSignatureRoom()) {
    header_->SetI32(kSignatureLength, 0);
  }
  return true;
}

std::string CTraceFile::ShortHeaderText(const std::string& path, std::uint64_t length) {
  return platform::StrFormat(kShortHeaderText, path.c_str(), static_cast<unsigned long long>(length),
                             static_cast<unsigned long long>(TraceFileHeader::kSize));
}

std::string CTraceFile::ShortFileText() const {
  return platform::StrFormat(kShortFileText, file_->GetFilePath().c_str(),
                             static_cast<unsigned long long>(file_->GetLength()),
                             static_cast<unsigned long long>(EndByHeader(*header_)));
}

std::string CTraceFile::ShortFileText(const std::string& path, std::uint64_t length, const TraceFileHeader& header) {
  const std::uint64_t end = EndByHeader(header);
  if (length >= end) return {};
  return platform::StrFormat(kShortFileText, path.c_str(), static_cast<unsigned long long>(length),
                             static_cast<unsigned long long>(end));
}

void CTraceFile::UpgradeOlderFile() {
  platform::LockGuard lock(fileLock_);
  if (!NeedsUpgrade()) return;
  if (header_->GetHeaderVersion() < 3) header_->SetU16(kSerialNumber, header_->GetSerialNumber());
  header_->SetU8(kHeaderVersion, TraceFileHeader::kCurrentVersion);
  storedFormCurrent_ = false;
  if (fileReadOnly_) throw platform::FileException(platform::FileException::accessDenied, file_->GetFilePath(), 0);
  RewriteTrailingSections(kSectionSignature);
}

void CTraceFile::OnDecodingAssociationsChanged() {
  CollectFileInformation(true, false, true, 0);
  RewriteTrailingSections(kSectionErrorIndex);
}

int CTraceFile::CompareForMerge(const std::string& pathA, const std::string& pathB) {
  TraceFileHeader a, b;
  auto readHeader = [](const std::string& path, TraceFileHeader& h) {
    platform::File f;
    if (!f.Open(path, kOpenRead)) return false;
    return f.Read(h.Data(), TraceFileHeader::kSize) == TraceFileHeader::kSize;
  };
  if (!readHeader(pathA, a)) return 3;
  if (!readHeader(pathB, b)) return 4;
  if (std::memcmp(a.Data(), b.Data(), 83) != 0) return 6;
  for (int offset : {439, 441, 443, 445, 447, 547, 449})
    if (a.GetU16(offset) != b.GetU16(offset)) return 6;
  if (a.GetU32(kSoftwareBuild) != b.GetU32(kSoftwareBuild)) return 6;
  if (a.GetU32(kRecordingId) != b.GetU32(kRecordingId) || a.GetU32(kRecordingId) == 0) return 6;
  if (a.GetHeaderVersion() < 2 || b.GetHeaderVersion() < 2) return 2;
  if (a.GetItemCount() == 0) return 7;
  if (b.GetItemCount() == 0) return 8;
  if (std::popcount(a.GetU32(kChannelsPresent)) != 1) return 9;
  if (std::popcount(b.GetU32(kChannelsPresent)) != 1) return 10;
  if (a.GetU8(kChannel) == b.GetU8(kChannel)) return 5;
  return 1;
}

void CTraceFile::CollectFileInformation(bool recreate, bool reportProgress, bool releaseLock,
                                        std::uint32_t startValue) {
  // The index changes under the file lock, taken for a few hundred items at
  // a time: a writer on another thread (the user-interface thread rewrites
  // the trailing sections too) finds it between two items, and the pass
  // never keeps the file from the views' reads for long.
  {
    platform::LockGuard lock(fileLock_);
    if (recreate || !errorIndex_) {
      errorIndex_.reset();
      BuildErrorIndex(false);
      if (!errorIndex_) return;
      errorIndex_->SetCompletion(0xFFFFFFFFu);
    }
    errorIndex_->SetStartValue(startValue);
  }
  const std::uint32_t count = header_ ? header_->GetItemCount() : 0;
  std::int32_t start = std::max(0, errorIndex_->GetCurrentItem());
  CJobSlot& slot = jobThread_->GetSlot(CDocJobThread::kInfoSlot);
  bool cancelled = false;
  std::int32_t reached = start;
  std::unique_ptr<CTraceEntity> reader = CreateLevelReader(0);
  // The pass reads every record with the document's facts of its start,
  // taken under the file lock as the per-record reads are (a writer on
  // another thread changes the header and the info block under it).
  if (reader) {
    platform::LockGuard lock(fileLock_);
    reader->HoldDocumentFacts();
  }
  CTraceEntity* previous = appendAccessor_;
  if (reader && static_cast<std::uint32_t>(start) < count) {
    appendAccessor_ = reader.get();
    auto cache = std::make_unique<CRecordReadCache>(this, start, static_cast<std::int32_t>(count) - 1, 0);
    int lastPercent = -1;
    std::unique_lock<platform::RecursiveLock> batch(fileLock_, std::defer_lock);
    for (std::uint32_t i = static_cast<std::uint32_t>(start); i < count; ++i) {
      if (reportProgress && slot.IsCancelled()) {
        // The pass goes on from the first item it has not added.
        cancelled = true;
        reached = static_cast<std::int32_t>(i);
        break;
      }
      const std::uint8_t* record = cache->GetCurrentRecord();
      if (record == nullptr) break;
      if (!batch.owns_lock()) batch.lock();
      reader->AttachRecord(record, cache->GetCurrentLength(), MakeItemId(0, i));
      CheckPacket(i, 0);
      errorIndex_->AddItemAt(*reader, MakeItemId(0, i));
      SetCheckedPacketKind(nullptr, nullptr, nullptr);
      if ((i & 255) == 255) batch.unlock();
      if (reportProgress) {
        int percent = count <= 1 ? 100 : static_cast<int>(std::uint64_t{i} * 100 / (count - 1));
        if (percent != lastPercent) {
          slot.SetValue(percent);
          lastPercent = percent;
        }
      }
      // A used-up run is followed by the next one in the same buffer.
      if (i + 1 < count && cache->Advance() == 0) cache->ContinueFrom(*cache);
    }
    appendAccessor_ = previous;
  }
  platform::LockGuard lock(fileLock_);
  if (cancelled) errorIndex_->SetCurrentItem(reached);
  else errorIndex_->Close();
  if (traPool_) errorIndex_->ConfirmZeroCounts(traPool_->GetCompleteLevels());
}
