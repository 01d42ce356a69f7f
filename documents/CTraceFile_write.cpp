// The trace document's writers of new files (recordings, conversions, saved
// ranges), its expected item count and the header's file information text.
#include <algorithm>
#include <bit>
#include <ctime>

#include "appservices/AnalyzerAppServices.h"
#include "decoding/CDecoderAssociationSet.h"
#include "trace/CTraceEntity.h"
#include "device/CAnalyzerDevice.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/CUsbRecOptions.h"
#include "device/RecordingSource.h"
#include "documents/CErrorIndex.h"
#include "documents/CTraceFile.h"
#include "documents/DocumentServices.h"
#include "platform/core/File.h"
#include "platform/core/Text.h"
#include "trace/CRecordSizeTable.h"

using namespace TraceHeaderField;

// Keeps the pointers without taking ownership, so both objects must outlive their use here. Call
// it before BeginRecordingFile, which reads the options and device from these fields and falls
// back to other sources where they are null.
void CTraceFile::SetRecordingSource(CCoreRecOptions* options, CAnalyzerDevice* device, std::uint32_t value) {
  sourceOptions_ = options;
  sourceDevice_ = device;
  sourceValue_ = value;
}

// Builds a fresh header and empty stores under the file lock, then starts the file. The order
// matters: the options must be in place before the error index gets its start value, which is
// computed from them, and BeginTraceFile comes last, when header, options, index and associations
// are set.
void CTraceFile::BeginRecordingFile(int channel, std::uint32_t channelsRecorded, std::uint32_t recordingId) {
  platform::LockGuard lock(fileLock_);
  CAnalyzerDevice* device = sourceDevice_ ? sourceDevice_ : GetCurrentAnalyzerDevice();
  RecordingDeviceFacts facts = GetRecordingDeviceFacts(device);
  header_ = std::make_unique<TraceFileHeader>();
  header_->Init(DocProductName());
  header_->SetU8(kProductType, DocProductCode());
  header_->SetU16(kSoftwareVersion, DocProgramVersion());
  header_->SetU32(kSoftwareBuild, DocProgramBuild());
  header_->SetU16(kEngineVersion, facts.engineVersion & 0x0FFF);
  header_->SetU16(kEngineType, facts.engineType);
  header_->SetU16(kPluginSlot1, facts.pluginSlot1);
  header_->SetU16(kPluginSlot2, facts.pluginSlot2);
  header_->SetU16(kRomVersion, facts.romVersion);
  header_->SetU16(kFirmwareVersion, facts.firmwareVersion);
  header_->SetU16(kSerialNumber, facts.serialNumber);
  header_->SetU8(kTrafficGeneration, facts.trafficGeneration ? 1 : 0);
  // Packs two 4-bit values into one byte: id 2 with version 5 gives 0x25. FormatHeaderInfo splits
  // it again the same way.
  header_->SetU8(kMotherboard, static_cast<std::uint8_t>((facts.motherboardId << 4) | (facts.motherboardVersion & 0xF)));
  header_->SetU32(kRecordingTime, static_cast<std::uint32_t>(std::time(nullptr)));
  header_->SetU32(kRecordedChannels, channelsRecorded);
  header_->SetU8(kChannel, static_cast<std::uint8_t>(channel));
  header_->SetU32(kChannelsPresent, 0);
  header_->SetU32(kRecordingId, recordingId);
  // Gets the source device itself, not the current analyzer device used above for the facts, so a
  // file made without a unit passes null here.
  InitRecordingHeader(sourceDevice_);

  CreateLevelStores();
  ReadInfoBlock(false);
  FillInfoBlockFromBoard();
  // The trace keeps the options it was recorded with.
  if (sourceOptions_) SetRecordingOptions(sourceOptions_->Clone());
  else if (!recordingOptions_) CreateRecordingOptions();
  header_->SetU8(kInfoBlockVersion, static_cast<std::uint8_t>(GetInfoBlockVersion()));
  header_->SetU8(kIndexVersion, static_cast<std::uint8_t>(GetIndexVersion()));

  BuildErrorIndex(false);
  // The start value comes from the caller's options when there are any, else from the document's
  // own set, which was created just above if it was missing.
  CCoreRecOptions* options = sourceOptions_ ? sourceOptions_ : recordingOptions_.get();
  if (errorIndex_ && options) errorIndex_->SetStartValue(GetErrorIndexStartValue(*options));
  CreateDecoderAssociations(false);
  BeginTraceFile();
}

// Has no effect before BeginRecordingFile, which makes the header. A later BeginRecordingFile
// replaces the header and the flag with it, so the flag has to be set again.
void CTraceFile::SetAutomationFlag(std::uint8_t value) {
  if (header_) header_->SetU8(kAutomation, value);
}

// Sets the trigger item once, while the header still holds -1. The index is counted back from the
// newest record: with 101 items and 20 after the trigger it is 101 - 20 - 1 = 80. A post-trigger
// count larger than the items held gives 0, not a negative index that could be taken for "no
// trigger".
void CTraceFile::ApplyTriggerRule() {
  if (!feedTrigger_ || header_->GetTriggerItem() != -1) return;
  std::int64_t trigger = std::int64_t{header_->GetItemCount()} - feedPostTrigger_ - 1;
  header_->SetTriggerItem(static_cast<std::int32_t>(std::max<std::int64_t>(0, trigger)));
}

// Hands the block to ParseRecordingBlock through block_ and blockLength_ and appends what it
// yields. FinishRecordingFile may still read pendingRecord_ after this returns, so the memory it
// points to must stay valid until then.
void CTraceFile::FillFromRecording(const std::uint8_t* data, std::uint32_t length) {
  block_ = data;
  blockLength_ = length;
  feedTrigger_ = false;
  feedPostTrigger_ = 0;
  while (ParseRecordingBlock()) {
    // A successful parse may yield no record; the loop then goes on to the next one. The trigger
    // rule runs after the append because it works from the header's item count.
    if (pendingRecord_ != nullptr) {
      AppendRecord(pendingRecord_, pendingLength_);
      ApplyTriggerRule();
    }
  }
}

// Adds a record still pending after the last block if it is longer than 10 bytes, and drops a
// shorter one. The pending fields are cleared before FinishFile, so a second call can't append the
// same record again.
void CTraceFile::FinishRecordingFile() {
  if (pendingRecord_ != nullptr && pendingLength_ > 10) AppendRecord(pendingRecord_, pendingLength_);
  pendingRecord_ = nullptr;
  pendingLength_ = 0;
  FinishFile();
  ownAppendAccessor_.reset();
}

// Completes a new file; without a header it does nothing. The length of the record section is
// taken from the size table of level 0 before the sections behind it are written.
void CTraceFile::FinishFile() {
  if (!header_) return;
  if (sizeTables_[0])
    header_->SetSectionLength(TraceSection::kRecords, static_cast<std::int32_t>(sizeTables_[0]->GetTotal()));
  RewriteTrailingSections(kSectionAllTrailing);
  // The trigger marker is added after the trailing sections were written, so the marker section is
  // written a second time to include it. The commit must stay last: it puts the finished file in
  // place.
  if (header_->GetTriggerItem() != -1) {
    AddTriggerMarker();
    RewriteTrailingSections(kSectionMarkers);
  }
  CommitNewFile();
}

// Starts the recording over with the existing header, so the device facts, channel and recording
// id from BeginRecordingFile stay and the time is renewed. A header must exist. The index and
// associations are dropped first so that both are built anew for the empty trace, and the start
// value comes from the document's own copy of the options.
void CTraceFile::RestartRecordingFile() {
  platform::LockGuard lock(fileLock_);
  header_->SetU32(kRecordingTime, static_cast<std::uint32_t>(std::time(nullptr)));
  header_->SetU32(kChannelsPresent, 0);
  CreateLevelStores();
  ReadInfoBlock(false);
  FillInfoBlockFromBoard();
  header_->SetU8(kInfoBlockVersion, static_cast<std::uint8_t>(GetInfoBlockVersion()));
  errorIndex_.reset();
  BuildErrorIndex(false);
  if (errorIndex_ && recordingOptions_) errorIndex_->SetStartValue(GetErrorIndexStartValue(*recordingOptions_));
  header_->SetU8(kIndexVersion, static_cast<std::uint8_t>(GetIndexVersion()));
  decoderAssociations_.reset();
  CreateDecoderAssociations(false);
  // The new recording is written beside the old file and replaces it once
  // complete.
  if (!HasUncommittedFile() && !GetPathName().empty()) CreateNewFile(GetPathName());
  // The count goes back to zero before BeginTraceFile, so the new file doesn't start with the old
  // recording's number of items.
  header_->SetItemCount(0);
  BeginTraceFile();
  if (header_->GetTriggerItem() != 0 && header_->GetTriggerItem() != -1) header_->SetTriggerItem(0);
  markers_.RemoveAll();
}

// Returns -1 when no estimate is possible. Channel 255 stands for a merged file, whose count is
// the sum of its two sources. CUsbErrorIndex sizes its rows from this value.
std::int64_t CTraceFile::GetExpectedItemCount() {
  if (!header_) return -1;
  if (header_->GetU8(kChannel) == 255)
    return std::int64_t{header_->GetU32(kSource1ItemCount)} + header_->GetU32(kSourceItemCount);
  switch (header_->GetTraceKind()) {
    case 0: {
      // Estimates one item for every 10 bytes of buffer: 1048576 / 10 = 104857.6 per megabyte. A
      // 16 MB buffer gives 1677721; from 320 MB on the cap of 33554431 applies. Without options
      // the estimate is 0.
      double megabytes = recordingOptions_ ? GetRecordingBufferSizeMB(*recordingOptions_) : 0.0;
      return std::min<std::int64_t>(static_cast<std::int64_t>(megabytes * 104857.6), 33554431);
    }
    case 1:
    case 3:
      // Both ends belong to the range: items 100 to 149 give 50.
      return std::int64_t{header_->GetU32(kSavedLast)} - header_->GetU32(kSavedFirst) + 1;
    case 2:
    case 4:
      return header_->GetItemCount();
    default:
      return -1;
  }
}

// Appends to text and doesn't clear it. itemWord is the singular, since the formats add the "s".
// Without full, the text ends after the item count, trigger and comment.
void CTraceFile::FormatHeaderInfo(const TraceFileHeader& h, std::string& text, const std::string& itemWord, bool full,
                                  bool hasHardwareDescription,
                                  const std::function<std::string(std::uint16_t)>& partNumber) {
  using platform::StrFormat;
  const char* item = itemWord.c_str();
  if (full && h.GetTraceKind() == 3) {
    text += StrFormat("Saved as portion of the file \"%s\" ", h.GetText(kSourceName, 64).c_str());
    text += StrFormat("( %i %ss ) ,\r\n", static_cast<int>(h.GetU32(kSourceItemCount)), item);
    text += StrFormat("from %s # %i ", item, static_cast<int>(h.GetU32(kSavedFirst)));
    text += StrFormat("to %s # %i\r\n", item, static_cast<int>(h.GetU32(kSavedLast)));
    if (h.GetU8(kSavedHidden)) text += StrFormat("Within this block some %ss were hidden.\r\n", item);
    text += "\r\n";
  }
  // A merge shows as two or more bits in the channel mask together with a second source name. A
  // mask of 0x3 counts 2 and qualifies; 0x1 does not.
  if (full && h.GetTraceKind() != 1 && std::popcount(h.GetU32(kChannelsPresent)) > 1 &&
      !h.GetText(kSource1Name, 64).empty()) {
    text += "Two Traces Merged in to One\r\n";
    text += StrFormat("  Original Chan 0 Original Filename :   \"%s\"\r\n", h.GetText(kSourceName, 64).c_str());
    text += StrFormat("  Original Chan 0 %ss :   %d\r\n", item, static_cast<int>(h.GetU32(kSourceItemCount)));
    text += StrFormat("  Original Chan 1 Original Filename :   \"%s\"\r\n", h.GetText(kSource1Name, 64).c_str());
    text += StrFormat("  Original Chan 1 %ss :   %d\r\n\r\n", item, static_cast<int>(h.GetU32(kSource1ItemCount)));
  }
  text += StrFormat("Number of %ss:   %d", item, static_cast<int>(h.GetItemCount()));
  if (h.GetTriggerItem() != -1) text += StrFormat("\nTrigger %s number:   %d", item, h.GetTriggerItem());
  std::string comment = h.GetText(kComment, 128);
  // Leading blanks are skipped, and a comment of blanks alone prints no line.
  std::size_t firstNonBlank = comment.find_first_not_of(' ');
  if (firstNonBlank != std::string::npos) text += StrFormat("\nComment:   %s", comment.c_str() + firstNonBlank);
  if (!full) return;
  if (h.GetTraceKind() != 1) {
    // The version is printed as hex digits, the high byte before the point: 0x0310 reads "3.10".
    std::uint16_t version = h.GetU16(kSoftwareVersion);
    text += StrFormat("\r\n\r\nRecorded with '%s' analyzer, version %X.%02X ", h.GetText(kProductName, 32).c_str(),
                      version >> 8, version & 0xFF);
    std::uint32_t build = h.GetU32(kSoftwareBuild);
    text += build != 0 ? StrFormat("( Build %i )\r\n", static_cast<int>(build)) : std::string("\r\n");
    if (h.GetU8(kAutomation) == 1) text += "Recorded using Automation API\r\n";
  }
  std::uint16_t serial = h.GetU16(kSerialNumber);
  // Leaves out the serial number and all hardware lines below it, not just the serial.
  if (serial == 0 || hasHardwareDescription) return;
  // Header versions above 2 print the serial as a decimal number, older ones as two hex bytes:
  // 0x1234 reads "04660" or "1234".
  if (h.GetHeaderVersion() > 2) text += StrFormat("Analyzer Serial Number: %05d\r\n", serial);
  else text += StrFormat("Analyzer Serial Number: %02X", serial >> 8) + StrFormat("%02X\r\n", serial & 0xFF);
  if (h.GetU8(kTrafficGeneration)) text += "Traffic Generation enabled\r\n";
  std::uint16_t slot1 = h.GetU16(kPluginSlot1), slot2 = h.GetU16(kPluginSlot2);
  std::uint8_t board = h.GetU8(kMotherboard);
  if ((slot1 || slot2) && board != 0)
    text += StrFormat("Motherboard: 0x%01X Version: 0x%01X\r\n", board >> 4, board & 0xF);
  // The versions are read as single bytes, low byte first in the header: 1 in byte 444 and 2 in
  // byte 443 print "1.02".
  const std::uint8_t* b = h.Data();
  text += StrFormat("   Firmware version: %X", b[444]) + StrFormat(".%02X", b[443]);
  text += StrFormat(" ( ROM %X", b[446]) + StrFormat(".%02X )\r\n", b[445]);
  text += StrFormat("   Kestralon version: %X", b[448]) + StrFormat(".%02X\r\n", b[447]);
  text += StrFormat("   Kestralon type: %X\r\n", h.GetU16(kEngineType));
  auto partText = [&](std::uint16_t word) { return partNumber ? partNumber(word) : GetDeviceTextOrAppText(word); };
  // A slot word holds the version in bits 0-3 and the plug-in ID in bits 4-9: 0x0123 gives ID
  // 0x12, version 3. Zero means no board is listed.
  if (slot1)
    text += StrFormat("   QMXS Slot 1 -  Part Number: %s,   PlugIn ID: 0x%02X,   Version: 0x%X\r\n",
                      partText(slot1).c_str(), (slot1 >> 4) & 0x3F, slot1 & 0xF);
  if (slot2)
    text += StrFormat("   QMXS Slot 2 -  Part Number: %s,   PlugIn ID: 0x%02X,   Version: 0x%X\r\n",
                      partText(slot2).c_str(), (slot2 >> 4) & 0x3F, slot2 & 0xF);
}

bool ReadFileStart(const std::string& path, std::string& text) {
  text.clear();
  platform::File file;
  if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyNone)) return false;
  char buffer[50];
  std::uint32_t n = file.Read(buffer, sizeof buffer);
  // The text takes the bytes as they are, zeros included, and is shorter than 50 when the file is.
  text.assign(buffer, n);
  return !text.empty();
}

// Every failure handled here gives null: a file that doesn't open, a short header, a section
// outside the file, unreadable options or a FileException. The file is opened for reading and
// shared, so it may be in use elsewhere.
std::unique_ptr<CCoreRecOptions> LoadRecordingOptionsFromTrace(const std::string& path) {
  platform::File file;
  if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyNone)) return nullptr;
  try {
    TraceFileHeader header;
    if (file.Read(header.Data(), TraceFileHeader::kSize) != TraceFileHeader::kSize) return nullptr;
    TraceSectionEntry entry = header.GetSection(TraceSection::kRecordingOptions);
    // Negative values are refused before the cast to unsigned, which would turn them into huge
    // numbers. The end is checked against the real file length, so a cut-off file is refused
    // before the seek.
    if (entry.offset < 0 || entry.length < 0 || static_cast<std::uint64_t>(entry.End()) > file.GetLength()) return nullptr;
    AnalyzerAppServices* app = GetAnalyzerApp();
    std::unique_ptr<CCoreRecOptions> options(app ? static_cast<CCoreRecOptions*>(app->CreateRecordingOptions())
                                                 : new CUsbRecOptions);
    if (!options) return nullptr;
    file.Seek(entry.offset, platform::File::begin);
    if (!ReadRecordingOptions(*options, file, static_cast<std::uint32_t>(entry.length))) return nullptr;
    return options;
  } catch (const platform::FileException&) {
    return nullptr;
  }
}
