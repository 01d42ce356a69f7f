// The recording side of the USB trace document: the parser of the channel
// that a recording's file takes.
#include <algorithm>

#include "decoding/CClassDecodingManager.h"
#include "device/CUsbRecOptions.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/CUsbTraceFile.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"

void CUsbTraceFile::BeginRecordingFile(int channel, std::uint32_t channelsRecorded, std::uint32_t recordingId) {
  CUsbFileMixin<CTraceFile>::BeginRecordingFile(channel, channelsRecorded, recordingId);
  const int family = GetHardwareFamily();
  // The branch speed mode of the header's set-up: families 2 and 4 record
  // the high-speed branch, family 1 too unless a classic daughterboard is
  // fitted, family 3 none.
  const int branch = branchSpeedMode_;
  int divider = 1;
  bool saveExternal = false;
  if (const auto* options = dynamic_cast<const CUsbRecOptions*>(GetRecordingOptions())) {
    divider = options->GetEffectiveDivisor();
    saveExternal = options->Get(CCoreRecOptions::kSaveExternal) != 0;
  }
  slowClockDivider_ = divider < 2 ? 1 : divider;
  saveExternalSignals_ = saveExternal ? 1 : 0;
  parser_ = std::make_unique<UsbRecordingParser>();
  parser_->Configure(family, branch, channel, slowClockDivider_, externalInputsPerSample_, saveExternal);
  parser_->SetRecOptionsFlag(recOptionsFlag_ != 0);
  if (CUsbErrorIndex* index = GetUsbErrorIndex()) parser_->SetCounters(index->UploadCounters().data());
}

bool CUsbTraceFile::ParseRecordingBlock() {
  if (!parser_) return false;
  if (const TraceFileHeader* h = GetHeader()) parser_->SetItemCount(h->GetItemCount());
  const std::uint8_t* record = nullptr;
  std::uint32_t length = 0;
  const bool delivered = parser_->Parse(block_, blockLength_, record, length);
  pendingRecord_ = length > 0 ? record : nullptr;
  pendingLength_ = length;
  feedTrigger_ = delivered && parser_->LastStartFlag();
  return delivered;
}

// The time segments' lengths go over the duration payload (10 bytes into
// the record) of the record that opened each segment. A segment still open
// at the end lasts to the last time stamp, at least its initial length.
void CUsbTraceFile::WriteTimeSegments() {
  if (!parser_ || parser_->Segments().empty()) return;
  const TraceFileHeader* header = GetHeader();
  if (!header) return;
  FileGuard guard = LockFile();
  if (!guard.file) return;
  const std::uint64_t records = static_cast<std::uint64_t>(header->GetSection(TraceSection::kRecords).offset);
  const std::int64_t last = UsbRecordingParser::StampTime(parser_->LastStamp());
  for (const UsbRecordingParser::TimeSegment& s : parser_->Segments()) {
    if (s.initialLength < 0) continue;
    double length = s.length;
    if (!s.closed)
      length = std::max(s.initialLength, static_cast<double>(last - UsbRecordingParser::StampTime(s.timeStamp)) / 100.0);
    guard.file->WriteAt(records + s.recordOffset + 10, &length, sizeof length);
  }
}

void CUsbTraceFile::FinishRecordingFile() {
  // The record the memory ended in has no word after it to finish it: it
  // is finished here, so that it reads as the packet it holds (its SYNC
  // byte too), as every record before it.
  if (parser_ && pendingRecord_ != nullptr) parser_->FinishLast(pendingRecord_, pendingLength_);
  // Associations the user keeps across recordings go with the new trace
  // (this runs on the upload thread while the user may confirm the
  // association sheet: the manager copies them under its lock).
  CClassDecodingManager* manager = GetClassDecodingManager();
  if (manager != nullptr && GetDecoderAssociations() != nullptr) {
    CDecoderAssociationSet& set = *GetDecoderAssociations();
    if (manager->CopyKeptMappingTo(set)) set.MarkChanged();
  }
  const CUsbErrorIndex* index = GetUsbErrorIndex();
  if (index != nullptr && index->UploadCounters()[1] != 0 && diagnostics_ != 0) {
    platform::MessageBox(platform::StrFormat("%d Bad Tranceiver (FF) Packets Found!!\n\nCheck File Info!!",
                                             static_cast<int>(index->UploadCounters()[1])),
                         platform::MB_OK | platform::MB_ICONWARNING);
  }
  CUsbFileMixin<CTraceFile>::FinishRecordingFile();
}
