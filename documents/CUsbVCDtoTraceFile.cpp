/*
 * Builds a complete trace in one pass inside the constructor, so a caller only constructs the
 * object and then asks whether it succeeded. The constructor checks the input and the record
 * count, and Convert sets up the header and stores, then reads, converts and appends one record at
 * a time. ConvertRecord does the mapping without touching the document and returns an empty vector
 * for input that leaves no trace record. Input times are in picoseconds, while event durations are
 * stored in nanoseconds.
 */
#include "documents/CUsbVCDtoTraceFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "documents/DocumentServices.h"
#include "documents/VcdImport.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CTraceEntity.h"
#include "trace/ProgressReporter.h"
#include "trace/UsbPacketRecord.h"

using namespace TraceHeaderField;

namespace {

constexpr double kSuspendAfterPs = 3e9;  // an idle of 3 ms or more is a suspend

// A time beyond what the stamp counts (a damaged dump's) is stored as the
// last time it counts.
void Stamp(std::uint8_t* record, double timePs) {
  // Just below 2^63 (about 9.223e18): casting a double outside the 64-bit range is undefined, so
  // the clamp must come before the cast. NaN passes through a clamp unchanged and is therefore
  // replaced by 0 first.
  constexpr double kLastUnits = 9.2e18;  // within 64 bits
  // One unit is 10 ps, so 3e9 ps (3 ms) becomes 3e8 units.
  const double at = timePs * 0.001 * 100;
  const auto units = static_cast<std::int64_t>(std::isnan(at) ? 0.0 : std::clamp(at, -kLastUnits, kLastUnits));
  std::uint8_t position[BusPosition::kStoredSize];
  TimeToBusPosition(units).ToBytes(position);
  std::memcpy(record + 4, position, 6);
}

std::vector<std::uint8_t> EventRecord(int code, double durationNs, double timePs) {
  std::vector<std::uint8_t> r(UsbRecord::kHeaderSize + UsbRecord::kEventPayloadSize, 0);
  r[0] = UsbEventHeaderByte(code, 0);
  std::memcpy(r.data() + UsbRecord::kHeaderSize, &durationNs, 8);
  Stamp(r.data(), timePs);
  return r;
}

}  // namespace

std::vector<std::uint8_t> CUsbVCDtoTraceFile::ConvertRecord(const VcdPacketRecord& in, int speed) {
  switch (in.kind) {
    case 5: return EventRecord(UsbRecord::kResume, in.durationPs * 0.001, in.timePs);
    case 7: return EventRecord(UsbRecord::kSe0, in.durationPs * 0.001, in.timePs);
    case 254:
      // The suspend starts only once the bus has been idle for 3 ms, so that time moves from the
      // duration to the start. An idle at 1e9 ps lasting 5e9 ps gives a suspend at 4e9 ps with a
      // duration of 2e6 ns; one of exactly 3 ms gives a suspend of length 0.
      if (in.durationPs < kSuspendAfterPs) return {};
      return EventRecord(UsbRecord::kSuspend, (in.durationPs - kSuspendAfterPs) * 0.001, in.timePs + kSuspendAfterPs);
    case 255: {
      // The extra byte at the end holds the sync bits, so a packet without data still has one byte
      // after its header.
      std::vector<std::uint8_t> r(UsbRecord::kHeaderSize + in.data.size() + 1, 0);
      r[0] = static_cast<std::uint8_t>(speed & UsbRecord::kSpeedMask);
      SetUsbRecordEopField(r.data(), in.eop);
      if (in.eop != 0) r[1] |= UsbRecord::kEopValidBit;
      r[1] |= UsbRecord::kSyncBit;
      if (!in.data.empty()) std::memcpy(r.data() + UsbRecord::kHeaderSize, in.data.data(), in.data.size());
      r.back() = in.syncBits;
      Stamp(r.data(), in.timePs);
      return r;
    }
    default:
      return {};
  }
}

CUsbVCDtoTraceFile::CUsbVCDtoTraceFile(const std::string& basePath, std::int32_t recordCount, std::int32_t speed)
    : recordCount_(recordCount), basePath_(basePath), speed_(speed) {
  std::FILE* input = std::fopen((basePath + ".pkt.dat").c_str(), "rb");
  if (input == nullptr) {
    platform::MessageBox("Cannot open input .pkt.dat file.");
    return;
  }
  if (recordCount <= 0) {
    platform::MessageBox("No packets found in source file.\nImport abandoned.");
    std::fclose(input);
    return;
  }
  try {
    Convert(input);
  } catch (const platform::FileException& e) {
    // The temporary file is dropped with the document: the target stays as it was.
    platform::MessageBox(e.what(), platform::MB_ICONERROR);
    succeeded_ = false;
  }
  std::fclose(input);
}

CUsbVCDtoTraceFile::~CUsbVCDtoTraceFile() = default;

void CUsbVCDtoTraceFile::Convert(std::FILE* input) {
  auto header = std::make_unique<TraceFileHeader>();
  header->Init(DocProductName());
  header->SetU8(kTraceKind, 2);
  SetHeader(std::move(header));
  CreateLevelStores();
  ReadInfoBlock(false);
  BuildErrorIndex(false);
  CreateDecoderAssociations(false);
  TraceFileHeader& h = *GetHeader();
  h.SetU32(kRecordedChannels, 1);
  h.SetU8(kChannel, 0);
  h.SetU32(kChannelsPresent, 1);
  h.SetU8(kInfoBlockVersion, static_cast<std::uint8_t>(GetInfoBlockVersion()));
  h.SetU8(kIndexVersion, static_cast<std::uint8_t>(GetIndexVersion()));
  h.SetU16(kSoftwareVersion, DocProgramVersion());
  h.SetU32(kSoftwareBuild, DocProgramBuild());
  // Keeps the end of a long path, where the file name is: of 75 characters the first 15 are
  // dropped.
  h.SetText(kSourceName, 64, basePath_.size() > 60 ? basePath_.substr(basePath_.size() - 60) : basePath_);
  if (UsbInfoBlock* info = GetInfoBlock()) {
    info->origin = 4;
    info->channelSpeed[0] = static_cast<std::uint32_t>(speed_);
    info->SetDaughterboardMode(1);
  }
  CreateNewFile(basePath_ + ".usb");
  BeginTraceFile();
  std::unique_ptr<CTraceEntity> accessor = CreateLevelReader(0);
  // The document gets only a raw pointer; accessor stays the owner and must outlive the appending.
  SetAppendAccessor(accessor.get());
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Bytes to Trace File...", true, static_cast<std::uint32_t>(recordCount_), nullptr);
  std::uint64_t total = 0;
  VcdPacketRecord record;
  for (std::int32_t i = 0; i < recordCount_; ++i) {
    // Input that ends before the announced count ends the loop, and the records read so far still
    // become a trace.
    if (!CVcdImporter::ReadPacketRecord(input, record)) break;
    const std::vector<std::uint8_t> out = ConvertRecord(record, speed_);
    if (!out.empty()) {
      AppendRecord(out.data(), static_cast<std::uint32_t>(out.size()));
      ++storedCount_;
      total += out.size();
    }
    if ((i & 1023) == 1023 && progress->Advance(1024)) break;  // cancel keeps what was converted
  }
  progress->End();
  // Counts the bytes appended, not those read, since skipped records add nothing.
  h.SetSectionLength(TraceSection::kRecords, static_cast<std::int32_t>(total));
  // Withdrawn before accessor is destroyed on return, which would leave the document with a
  // dangling pointer.
  SetAppendAccessor(nullptr);
  RewriteTrailingSections(kSectionAllTrailing);
  CommitNewFile();
  // Reached after a cancel too, but not when a file exception leaves this method earlier.
  succeeded_ = true;
}
