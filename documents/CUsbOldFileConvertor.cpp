/*
 * Turns a file of either older USB format into a current trace while the object is being
 * constructed; the caller then asks Succeeded(). PrepareDocument sets up an empty document first,
 * because both conversions fill in its header and info block. For the older program's files the
 * steps are then header fields, packets, markers, trailing sections and commit, with reader_ as
 * the source. lastConverted_ links the packet and marker steps, so the markers have to come
 * second. A file or archive exception ends in a message box and a false result.
 */
#include "documents/CUsbOldFileConvertor.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "documents/COlderFileReader.h"
#include "documents/DocumentServices.h"
#include "documents/UsbInfoBlock.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "trace/CTraceEntity.h"
#include "trace/ProgressReporter.h"
#include "trace/UsbPacketRecord.h"

using namespace TraceHeaderField;

const char CUsbOldFileConvertor::kFullSpeedQuestionText[] =
    "Is this a trace of a Full Speed Branch?\n(Select No if it is a Low Speed branch)";

namespace {

constexpr int kPacketBuffer = 5000;
// At or below this count no progress reporter is made, so such a conversion cannot be cancelled
// through it.
constexpr std::int32_t kProgressAbove = 3000;

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CUsbOldFileConvertor::CUsbOldFileConvertor(const std::string& source, const std::string& target,
                                           bool olderProgram) {
  try {
    PrepareDocument();
    if (olderProgram) ConvertOlderProgramFile(source, target);
    else ConvertOldestFile(source, target);
  } catch (const platform::FileException& e) {
    // The temporary file is dropped with the document: the target stays as it was.
    platform::MessageBox(e.what(), platform::MB_ICONERROR);
    succeeded_ = false;
  } catch (const platform::ArchiveException& e) {
    // A marker list that runs past the end: the file was cut short.
    std::error_code error;
    // The overload with an error code does not throw; an exception raised inside this handler
    // would leave the constructor.
    const std::uintmax_t length = std::filesystem::file_size(source, error);
    const bool cut = olderProgram && e.cause() == platform::ArchiveException::endOfFile && !error;
    platform::MessageBox(cut ? COlderFileReader::ShortFileText(source, length) : std::string(CTraceFile::kReadErrorText),
                         platform::MB_ICONERROR);
    succeeded_ = false;
  }
  // Runs after success and failure alike. An exception in ConvertPackets skips the call there and
  // destroys its local accessor, so the pointer left behind has to be cleared here.
  SetAppendAccessor(nullptr);
  reader_.reset();
}

CUsbOldFileConvertor::~CUsbOldFileConvertor() = default;

std::int64_t CUsbOldFileConvertor::GetExpectedItemCount() {
  // The oldest format never sets reader_, and PrepareDocument runs before it is set, so both get
  // the fixed figure of 100000.
  return reader_ && reader_->IsValid() ? reader_->GetPacketCount() : 100000;
}

void CUsbOldFileConvertor::PrepareDocument() {
  auto header = std::make_unique<TraceFileHeader>();
  header->Init(DocProductName());
  header->SetU8(kTraceKind, 2);
  SetHeader(std::move(header));
  CreateLevelStores();
  BuildErrorIndex(false);
  CreateDecoderAssociations(false);
  ReadInfoBlock(false);
  TraceFileHeader& h = *GetHeader();
  // A bit mask with one bit per channel: 2 is bit 1, which matches the channel number 1 stored
  // next.
  h.SetU32(kRecordedChannels, 2);
  h.SetU8(kChannel, 1);
  h.SetU32(kChannelsPresent, 2);
  h.SetU8(kInfoBlockVersion, static_cast<std::uint8_t>(GetInfoBlockVersion()));
  h.SetU8(kIndexVersion, static_cast<std::uint8_t>(GetIndexVersion()));
}

void CUsbOldFileConvertor::ConvertOlderProgramFile(const std::string& source, const std::string& target) {
  reader_ = std::make_unique<COlderFileReader>(source);
  // Nothing is written for a file the reader could not open or refused.
  if (!reader_->IsOpen() || !reader_->IsValid()) return;
  CreateNewFile(target);
  TraceFileHeader& h = *GetHeader();
  const legacy::RecFileInfo& info = reader_->GetFileInfo();
  h.SetU32(kItemCount, 0);
  // A stored trigger word of -1 becomes 0, which AppendRunInfoText takes as no trigger.
  h.SetI32(kTriggerItem, reader_->GetHeaderWord(2) + 1);
  for (int offset = 228; offset <= 232; ++offset) h.SetU8(offset, 0);
  h.SetText(kComment, 128, info.comment.substr(0, 127));
  h.SetText(kSourceName, 64, FileNameOf(source).substr(0, 63));
  h.SetU16(kSoftwareVersion, info.applicationVersion);
  h.SetU16(kFirmwareVersion, info.firmwareVersion);
  h.SetU16(kRomVersion, info.romVersion);
  h.SetU16(kEngineVersion, info.engineVersion);
  h.SetU16(kSerialNumber, static_cast<std::uint16_t>((info.serialLow << 8) | info.serialHigh));
  h.SetU8(kTrafficGeneration, static_cast<std::uint8_t>(info.unitOptionWord));
  if (UsbInfoBlock* block = GetInfoBlock()) {
    const bool fullSpeed = platform::MessageBox(kFullSpeedQuestionText, platform::MB_YESNO) == platform::IDYES;
    // Speed codes: 1 is full, 2 is low, 3 is undefined. The file info text skips channels with 3,
    // so it lists just channel 1.
    block->channelSpeed[1] = fullSpeed ? 1 : 2;
    block->origin = UsbRecord::kOriginOlderProduct;
    block->channelSpeed[0] = block->channelSpeed[2] = block->channelSpeed[3] = 3;
    block->speedCombination = 0;
  }
  BeginTraceFile();
  ConvertPackets();
  for (int section = TraceSection::kFirstReserved; section <= TraceSection::kLastReserved; ++section) {
    h.SetSectionOffset(section, 0);
    h.SetSectionLength(section, 0);
  }
  TakeOverMarkers();
  RewriteTrailingSections(kSectionAllTrailing);
  CommitNewFile();
  succeeded_ = true;
}

void CUsbOldFileConvertor::ConvertPackets() {
  TraceFileHeader& h = *GetHeader();
  const std::int32_t count = reader_->GetConvertCount();
  std::unique_ptr<ProgressReporter> progress;
  std::int32_t step = 1;
  if (reader_->GetPacketCount() > kProgressAbove) {
    progress = CreateProgressReporter();
    progress->Begin("Converting File", true, 50, nullptr);
    // With 10000 packets the step is 200, so the reporter advances once per 200 packets.
    step = std::max(1, reader_->GetPacketCount() / 50);
  }
  std::unique_ptr<CTraceEntity> accessor = CreateLevelReader(0);
  SetAppendAccessor(accessor.get());
  std::vector<std::uint8_t> raw(kPacketBuffer), record(kPacketBuffer);
  std::uint64_t offset = 0, written = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t size = reader_->GetPacketSize(i);
    const int length = reader_->ReadPacket(i, raw.data(), record.data(), size, offset);
    AppendRecord(record.data(), static_cast<std::uint32_t>(length));
    written += static_cast<std::uint64_t>(length);
    lastConverted_ = i;
    // The source position moves on by the stored size while written grows by the converted length;
    // the two may differ.
    offset += static_cast<std::uint64_t>(size);
    // A cancel is not a failure: ConvertOlderProgramFile still commits the file and Succeeded()
    // returns true.
    if (progress && (i + 1) % step == 0 && progress->Advance(1)) cancel_ = 1;
    if (cancel_) break;  // the packets converted so far make the trace
  }
  if (progress) progress->End();
  SetAppendAccessor(nullptr);
  h.SetSectionLength(TraceSection::kRecords, static_cast<std::int32_t>(written));
}

void CUsbOldFileConvertor::TakeOverMarkers() {
  if (reader_->GetHeaderWord(4) == -1) return;
  const std::int32_t count = reader_->GetPacketCount();
  for (const legacy::MarkerInfo& marker : reader_->ReadMarkers()) {
    // The first marker outside the converted packets ends the loop, and those after it in the list
    // are dropped too. If packet 499 was the last one converted, a marker on 500 stops it.
    if (marker.packet > lastConverted_ || marker.packet >= count || marker.packet < 0) break;
    GetMarkerList().SetMarker(MakeItemId(0, static_cast<std::uint32_t>(marker.packet)), marker.text, 0);
  }
}
