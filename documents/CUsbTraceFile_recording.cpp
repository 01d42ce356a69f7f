// The recording side of the USB trace document: the parser of the channel
// that a recording's file takes.
#include "device/CUsbRecOptions.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/CUsbTraceFile.h"

void CUsbTraceFile::BeginRecordingFile(int channel, std::uint32_t channelsRecorded, std::uint32_t recordingId) {
  CUsbFileMixin<CTraceFile>::BeginRecordingFile(channel, channelsRecorded, recordingId);
  const int family = GetHardwareFamily();
  // Families 2 and 4 record the high-speed branch; family 1 too unless a
  // classic daughterboard is fitted (not reported here); family 3 none.
  const int branch = family == 3 ? 0 : 2;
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
