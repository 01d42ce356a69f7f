// The trace file writers of the document: the header with its signature,
// the start of a new file, the packet record stream and the trailing
// sections, each under the document's file lock.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "decoding/CDecoderAssociationSet.h"
#include "device/CUsbRecOptions.h"
#include "device/RecordingSource.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CErrorIndex.h"
#include "documents/CHardwareDescription.h"
#include "documents/DocumentServices.h"
#include "documents/TraceHeaderSignature.h"
#include "graphs/CGraphLayoutBlock.h"
#include "graphs/CNavModel.h"
#include "platform/core/File.h"
#include "trace/CRecordSizeTable.h"

using namespace TraceHeaderField;

namespace {

// Header entries hold signed 32-bit offsets and lengths, so a position must stay below
// 2,147,483,648 to come through this cast unchanged.
std::int32_t ToOffset(std::uint64_t position) { return static_cast<std::int32_t>(position); }

}  // namespace

// Gives the start of a section in one of two ways. With atCurrentPosition the file stays where the
// previous writer left it; otherwise it moves to the end of the section before, as the header
// records it. A negative end counts as 0. Callers take the result before they write, since they
// need it for both the offset and the length.
std::uint64_t CAnalyzerDoc::PlaceSection(platform::File& file, bool atCurrentPosition, std::int64_t endOfPrevious) {
  if (atCurrentPosition) return file.GetPosition();
  return file.Seek(endOfPrevious < 0 ? 0 : endOfPrevious, platform::File::begin);
}

// A document without a file also counts as read-only.
bool CAnalyzerDoc::IsFileReadOnly() {
  platform::LockGuard lock(fileLock_);
  return file_ == nullptr || fileReadOnly_;
}

// Signs the header as it stands in memory and puts the result in signature_ only;
// WriteSignatureBlock brings it to the file. A header field changed after this call no longer
// matches the signature.
int CAnalyzerDoc::SignHeader() {
  return SignTraceHeader(keyHolder_, header_->Data(), TraceFileHeader::kSize, signature_.data());
}

// With atCurrentPosition the header goes where the file stands, otherwise to offset 0. The update
// question comes before the lock is taken here, though a caller may already hold it:
// BeginTraceFile and RewriteTrailingSections do, so fileLock_ has to be re-entrant.
void CAnalyzerDoc::WriteHeader(bool atCurrentPosition) {
  if (!header_) return;
  // A file still in an older stored form (an older header version, or no
  // room for the signature block) whose update was declined keeps its
  // header: the signature block would land on the error index.
  if ((header_->GetHeaderVersion() != TraceFileHeader::kCurrentVersion || !storedFormCurrent_) &&
      AskFileVersionUpdate() == 1)
    return;
  platform::LockGuard lock(fileLock_);
  // A file open for reading only keeps the changed header in memory, as it
  // keeps every other change.
  if (!file_ || fileReadOnly_) return;
  // The tail is zeroed before the write and the signing, so that no leftover bytes reach the file
  // or the signature.
  std::memset(header_->Data() + kClearedTail, 0, TraceFileHeader::kSize - kClearedTail);
  header_->SetU8(kHeaderVersion, TraceFileHeader::kCurrentVersion);
  std::uint64_t offset = atCurrentPosition ? file_->GetPosition() : 0;
  file_->Seek(static_cast<std::int64_t>(offset), platform::File::begin);
  header_->SetSection(TraceSection::kHeader, ToOffset(offset), TraceFileHeader::kSize);
  header_->SetU16(kWriterVersion, DocProgramVersion());
  header_->SetU32(kWriterBuild, DocProgramBuild());
  header_->SetText(kWriterName, 32, DocProductName());
  file_->Write(header_->Data(), TraceFileHeader::kSize);
  // The provisional header of a file still being written is not signed:
  // its signature block has no place yet.
  if (!atCurrentPosition && !header_->IsBeingWritten()) {
    // The header must already hold the place of the signature block here: WriteSignatureBlock sets
    // that offset and length again after the header bytes have been written and signed.
    SignHeader();
    WriteSignatureBlock(false);
  }
}

// Each writer starts where the one before it stopped, so the order of calls is the order in the
// file. The header goes out first, before the later entries are known; those reach the file with a
// later WriteHeader. header_ must be set.
void CAnalyzerDoc::BeginTraceFile() {
  platform::LockGuard lock(fileLock_);
  // An answer of 1 means the update was declined and would make WriteLevel0Index skip the index.
  versionUpdateAnswer_ = 2;
  storedFormCurrent_ = true;
  // Set before WriteHeader, which would otherwise sign the header and write a signature block into
  // a file that has no records yet.
  header_->SetBeingWritten(true);
  WriteHeader(true);
  WriteInfoBlock(true);
  WriteHardwareDescriptionSection(true);
  WriteRecordingOptionsSection(true);
  BeginRecordStream();
  header_->SetSectionOffset(TraceSection::kRecords,
                            ToOffset(header_->SectionEnd(TraceSection::kRecordingOptions)));
}

void CAnalyzerDoc::WriteInfoBlock(bool atCurrentPosition) {
  // A document without an information block leaves entry 1 empty, right
  // after the header.
  platform::LockGuard lock(fileLock_);
  if (!file_ || !header_) return;
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, header_->SectionEnd(TraceSection::kHeader));
  // Only a write at the current position sets the entry. With false, as at the end of
  // RewriteTrailingSections, the entry is kept and the call merely moves the file position.
  if (atCurrentPosition) header_->SetSection(TraceSection::kInfoBlock, ToOffset(start), 0);
}

void CAnalyzerDoc::WriteHardwareDescriptionSection(bool atCurrentPosition) {
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, header_->SectionEnd(TraceSection::kInfoBlock));
  if (hardware_) hardware_->Write(*file_);
  header_->SetI32(kHardwareOffset, ToOffset(start));
  // The length is the distance the write moved the file: a start of 2000 and a position of 2350
  // give 350. Without a hardware description the entry is empty but keeps its offset, so the next
  // section still finds its place.
  header_->SetI32(kHardwareLength, hardware_ ? ToOffset(file_->GetPosition() - start) : 0);
}

void CAnalyzerDoc::WriteRecordingOptionsSection(bool atCurrentPosition) {
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, header_->GetHardwareSection().End());
  if (recordingOptions_) WriteRecordingOptions(*recordingOptions_, *file_);
  header_->SetSection(TraceSection::kRecordingOptions, ToOffset(start),
                      recordingOptions_ ? ToOffset(file_->GetPosition() - start) : 0);
}

// Needs the recording options entry to be set, because the records start at its end. A non-null
// writeBuffer_ marks the stream as open; EndRecordStream and RewriteTrailingSections both test it.
void CAnalyzerDoc::BeginRecordStream() {
  buffered_ = 0;
  // The buffer is not initialised: only its first buffered_ bytes hold data.
  writeBuffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kWriteBufferSize);
  streamPosition_ = static_cast<std::uint64_t>(header_->SectionEnd(TraceSection::kRecordingOptions));
  if (!sizeTables_[0]) CreateLevelStores();
  if (errorIndex_) errorIndex_->SetCompletion(0xFFFFFFFFu);
}

// Closes the record stream once; a second call finds no buffer and returns. It leaves the file
// right after the level 0 index when that was written, which is where the trailing sections begin.
void CAnalyzerDoc::EndRecordStream() {
  platform::LockGuard lock(fileLock_);
  if (!writeBuffer_) return;
  // The buffered bytes belong at streamPosition_, which then moves past them: 100 bytes at 4096
  // leave it at 4196.
  if (file_ && buffered_ != 0) file_->WriteAt(streamPosition_, writeBuffer_.get(), buffered_);
  streamPosition_ += buffered_;
  buffered_ = 0;
  writeBuffer_.reset();
  if (sizeTables_[0])
    header_->SetSectionLength(TraceSection::kRecords, static_cast<std::int32_t>(sizeTables_[0]->GetTotal()));
  // WriteLevel0Index(true) starts at the current position, so the file is first moved to the end
  // of the last record.
  if (file_) file_->Seek(static_cast<std::int64_t>(streamPosition_), platform::File::begin);
  WriteLevel0Index(true);
  // The segment entry starts out empty at the end of the index. WriteSignatureBlock reads a length
  // of 0 as no segments.
  if (file_) header_->SetSection(TraceSection::kSegments, ToOffset(file_->GetPosition()), 0);
  if (errorIndex_) errorIndex_->Close();
}

void CAnalyzerDoc::WriteLevel0Index(bool atCurrentPosition) {
  platform::LockGuard lock(fileLock_);
  if (!file_ || fileReadOnly_ || versionUpdateAnswer_ == 1 || !sizeTables_[0]) return;
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, header_->SectionEnd(TraceSection::kRecords));
  // The length comes from the table itself, not from the file position, so GetSerializedSize must
  // agree with what Save writes.
  header_->SetSection(TraceSection::kLevel0Index, ToOffset(start),
                      static_cast<std::int32_t>(sizeTables_[0]->GetSerializedSize()));
  header_->SetU8(kIndexFormat, 1);
  sizeTables_[0]->Save(*file_);
}

void CAnalyzerDoc::WriteSignatureBlock(bool atCurrentPosition) {
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  TraceSectionEntry segments = header_->GetSection(TraceSection::kSegments);
  // The block follows the segments if there are some, otherwise the index. With an index ending at
  // 5000, an empty segment entry gives 5000, and a segment entry of 300 bytes from there gives
  // 5300.
  std::int64_t previous = segments.length > 0 ? segments.End() : header_->SectionEnd(TraceSection::kLevel0Index);
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, previous);
  header_->SetI32(kSignatureOffset, ToOffset(start));
  header_->SetI32(kSignatureLength, TraceFileHeader::kSignatureSize);
  file_->Write(signature_.data(), TraceFileHeader::kSignatureSize);
}

void CAnalyzerDoc::WriteErrorIndexSection(bool atCurrentPosition) {
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, header_->GetSignatureSection().End());
  if (errorIndex_) {
    errorIndex_->Write(*file_);
    // The version bytes change only when an index is written; without one they keep their values
    // beside an empty entry.
    header_->SetU8(kErrorIndexVersion, 4);
    header_->SetU8(kIndexVersion, static_cast<std::uint8_t>(GetIndexVersion()));
  }
  header_->SetSection(TraceSection::kErrorIndex, ToOffset(start),
                      errorIndex_ ? ToOffset(file_->GetPosition() - start) : 0);
}

void CAnalyzerDoc::WriteReservedSections(bool atCurrentPosition) {
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, header_->SectionEnd(TraceSection::kErrorIndex));
  // All reserved entries are empty and share one offset, so the end of the last one is still the
  // place where the next section starts.
  for (int entry = TraceSection::kFirstReserved; entry <= TraceSection::kLastReserved; ++entry)
    header_->SetSection(entry, ToOffset(start), 0);
}

void CAnalyzerDoc::WriteEntry11(bool atCurrentPosition) {
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, header_->SectionEnd(TraceSection::kLastReserved));
  // An empty entry that carries the position on: the graph layout starts at its end.
  header_->SetSection(TraceSection::kReserved11, ToOffset(start), 0);
}

void CAnalyzerDoc::WriteGraphLayoutSection(bool atCurrentPosition) {
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, header_->SectionEnd(TraceSection::kReserved11));
  // There is no test here as in the other writers: graphLayout_ must be set.
  graphLayout_->Write(*file_);
  header_->SetSection(TraceSection::kGraphLayout, ToOffset(start), ToOffset(file_->GetPosition() - start));
}

void CAnalyzerDoc::WriteNavigatorSection(bool atCurrentPosition) {
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, header_->SectionEnd(TraceSection::kGraphLayout));
  if (navModel_) {
    // The model's lock is taken inside the file's lock. Code that holds the model's lock must not
    // wait for the file's, or two threads could block each other.
    platform::LockGuard modelLock(navModel_->Lock());
    navModel_->Save(*file_);
  }
  header_->SetSection(TraceSection::kNavigator, ToOffset(start),
                      navModel_ ? ToOffset(file_->GetPosition() - start) : 0);
}

void CAnalyzerDoc::WriteChannelSettingsSection(bool atCurrentPosition) {
  // Documents of this program hold no channel-settings object: the section
  // stays empty at the end of the navigator block.
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, header_->SectionEnd(TraceSection::kNavigator));
  header_->SetI32(kChannelSettingsOffset, ToOffset(start));
  header_->SetI32(kChannelSettingsLength, 0);
}

void CAnalyzerDoc::WriteDecodingAssociationsSection(bool atCurrentPosition) {
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  // Channel settings have header fields of their own rather than a numbered entry, hence the
  // separate getter.
  std::uint64_t start = PlaceSection(*file_, atCurrentPosition, header_->GetChannelSettingsSection().End());
  if (decoderAssociations_) decoderAssociations_->Write(*file_);
  header_->SetSection(TraceSection::kDecodingAssociations, ToOffset(start),
                      decoderAssociations_ ? ToOffset(file_->GetPosition() - start) : 0);
}

void CAnalyzerDoc::WriteMarkersSection(bool atCurrentPosition) {
  platform::LockGuard lock(fileLock_);
  if (!file_) return;
  std::uint64_t start =
      PlaceSection(*file_, atCurrentPosition, header_->SectionEnd(TraceSection::kDecodingAssociations));
  // The last section: RewriteTrailingSections cuts the file at the position this write leaves.
  std::uint32_t length = markers_.Write(*file_);
  header_->SetSection(TraceSection::kMarkers, ToOffset(start), static_cast<std::int32_t>(length));
}


// Rewrites the section named by kind and every one after it, because a change of size moves all
// that follow. Returns false for an unknown kind, no header, no writable file or a declined
// update; a failed write is thrown on. With kSectionAllTrailing the caller must leave the file
// where the signature block is to start.
bool CAnalyzerDoc::RewriteTrailingSections(int kind) {
  if (!IsTrailingSectionKind(kind) || !header_) return false;
  {
    platform::LockGuard lock(fileLock_);
    if (!file_ || fileReadOnly_) return false;
    // Pending records and their index must be in the file first, as the trailing sections follow
    // them.
    if (writeBuffer_) EndRecordStream();
  }
  if (IsRewriteCompatible(kind)) versionUpdateAnswer_ = 2;
  else if (AskFileVersionUpdate() == 1) return false;

  platform::LockGuard lock(fileLock_);
  // The lock was released for the update question, so the file may have gone in the meantime.
  if (!file_) return false;
  using Writer = void (CAnalyzerDoc::*)(bool);
  struct Step {
    int kind;
    Writer writer;
  };
  // The rows stand in file order and must stay so: each writer starts at the end of the section
  // before it.
  static const Step steps[] = {
      {kSectionSignature, &CAnalyzerDoc::WriteSignatureBlock},
      {kSectionErrorIndex, &CAnalyzerDoc::WriteErrorIndexSection},
      {kSectionReserved, &CAnalyzerDoc::WriteReservedSections},
      {kSectionEntry11, &CAnalyzerDoc::WriteEntry11},
      {kSectionGraphLayout, &CAnalyzerDoc::WriteGraphLayoutSection},
      {kSectionNavigator, &CAnalyzerDoc::WriteNavigatorSection},
      {kSectionChannelSettings, &CAnalyzerDoc::WriteChannelSettingsSection},
      {kSectionDecodingAssociations, &CAnalyzerDoc::WriteDecodingAssociationsSection},
      {kSectionMarkers, &CAnalyzerDoc::WriteMarkersSection},
  };
  // The sections are rewritten in place: a write that fails half-way (a
  // full disk) would leave the old header naming sections that are partly
  // overwritten. The bytes that the rewrite can touch are kept and put back
  // before the error goes on to the caller.
  const TraceFileHeader savedHeader = *header_;
  const bool savedFormCurrent = storedFormCurrent_;
  const std::uint64_t savedLength = file_->GetLength();
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> saved;
  // Keeps the bytes of [from, to) that exist: in a file of 1000 bytes, 900 to 1200 keeps 100, and
  // a start at 1000 keeps none.
  auto keep = [&](std::int64_t from, std::int64_t to) {
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(savedLength));
    if (from < 0 || to <= from) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(to - from));
    // Shrinks to what was really read, so a short read never puts filler bytes back.
    bytes.resize(file_->ReadAt(static_cast<std::uint64_t>(from), bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    saved.emplace_back(static_cast<std::uint64_t>(from), std::move(bytes));
  };
  // A file still being written has only a provisional header, so no bytes are kept for it; after a
  // failure just its length and the header in memory are restored.
  if (!header_->IsBeingWritten()) {
    // The header and the information block behind it (at most 96 bytes).
    keep(0, TraceFileHeader::kSize + 96);
    TraceSectionEntry segments = header_->GetSection(TraceSection::kSegments);
    // The same start that WriteSignatureBlock chooses, the lowest byte a trailing writer can
    // reach.
    std::int64_t from = segments.length > 0 ? segments.End() : header_->SectionEnd(TraceSection::kLevel0Index);
    std::int64_t to = std::max(header_->GetSignatureSection().End(), header_->GetChannelSettingsSection().End());
    // The upper bound is the furthest end of the old sections. Segments are left out since they
    // lie before the signature block and are not rewritten here.
    for (int entry = TraceSection::kErrorIndex; entry <= TraceSection::kMarkers; ++entry)
      if (entry != TraceSection::kSegments) to = std::max(to, header_->SectionEnd(entry));
    keep(from, to);
  }
  try {
    bool started = false;
    for (const Step& step : steps) {
      if (!started && kind != kSectionAllTrailing && step.kind != kind) continue;
      // Only the first writer of a partial rewrite seeks. For kSectionGraphLayout the four steps
      // before it are skipped, the graph layout seeks to the end of entry 11, and the navigator
      // and the rest follow on directly.
      bool atCurrent = started || kind == kSectionAllTrailing;
      started = true;
      (this->*step.writer)(atCurrent);
    }
    // Cuts off what a longer earlier state left behind. This has to precede WriteHeader, which
    // moves the file position.
    file_->SetLength(file_->GetPosition());
    header_->SetBeingWritten(false);
    // Set before WriteHeader, which would otherwise take the file for an older stored form and ask
    // about the update again.
    storedFormCurrent_ = true;
    // The header goes last because the writers above have just changed its entries. It also signs
    // them and replaces the signature block, even when the rewrite began at a later section.
    WriteHeader(false);
    WriteInfoBlock(false);
    ++rewriteCount_;
  } catch (...) {
    *header_ = savedHeader;
    storedFormCurrent_ = savedFormCurrent;
    // A failure while putting the bytes back is dropped, so that the caller gets the error that
    // stopped the rewrite.
    try {
      for (const auto& [at, bytes] : saved)
        if (!bytes.empty()) file_->WriteAt(at, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      file_->SetLength(savedLength);
    } catch (const platform::FileException&) {
    }
    throw;
  }
  return true;
}

// Starting at the graph layout also rewrites the navigator, channel settings, decoding
// associations and markers behind it. The result is ignored: a read-only file or a declined update
// leaves the file as it was.
void CAnalyzerDoc::SaveViewSections() {
  if (HasFile()) RewriteTrailingSections(kSectionGraphLayout);
}
