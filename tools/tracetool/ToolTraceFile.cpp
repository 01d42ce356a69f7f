/*
 * Gives a trace document what it needs to read and write USB packet records outside the full
 * program: a packet reader for level 0, the packet kind of a record, and facts about the hardware.
 * Channel speeds and the daughterboard id come from info_, which ReadInfoBlock fills from the file
 * or with defaults, so they show the defaults until it has run.
 */
#include "tools/tracetool/ToolTraceFile.h"

#include "decoding/CDecoderAssociationSet.h"
#include "device/CUsbRecOptions.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbPacketRecord.h"
#include "packetkinds/CPacketKind.h"
#include "tools/tracesynth/SynthTrace.h"

void CToolTraceFile::CreateDecoderAssociations(bool read) {
  SetDecoderAssociations(std::make_unique<CDecoderAssociationSet>(read));
}

std::unique_ptr<CTraceEntity> CToolTraceFile::CreateLevelReader(int level) {
  if (level != 0) return nullptr;
  return std::make_unique<CUsbPacketEntity>(this);
}

CPacketKind* CToolTraceFile::LookUpPacketKind(CTraceEntity& reader) {
  // The cast holds because CreateLevelReader makes no other reader than CUsbPacketEntity.
  return GetPacketKind(static_cast<CUsbPacketEntity*>(&reader), this);
}

void CToolTraceFile::CreateRecordingOptions() { SetRecordingOptions(std::make_unique<CUsbRecOptions>()); }

std::string CToolTraceFile::GetFileInfoText() {
  std::string text;
  if (GetHeader()) FormatHeaderInfo(*GetHeader(), text, "Packet", true, GetHardwareDescription() != nullptr);
  return text;
}

std::uint16_t CToolTraceFile::GetCurrentPacketFlags() {
  CTraceEntity* reader = GetAppendAccessor() ? GetAppendAccessor() : ownAppendAccessor_.get();
  if (!reader || !reader->GetRecordBytes()) return 0;
  // The record's own channel bit.
  return (reader->GetRecordBytes()[0] & UsbRecord::kChannelBit) ? std::uint16_t{1 << 13} : std::uint16_t{0};
}

void CToolTraceFile::ReadInfoBlock(bool read) {
  platform::LockGuard lock(FileLock());
  const TraceFileHeader* header = GetHeader();
  if (read && file_ != nullptr && header != nullptr && header->GetSection(TraceSection::kInfoBlock).length != 0)
    info_ = ReadStoredUsbInfoBlock(*file_, *header, GetRecordedChannels());
  else
    info_ = UsbInfoBlock::Defaults();
}

int CToolTraceFile::GetChannelSpeed(int channel) {
  // Code 3 answers for a channel outside the four entries, which keeps the index in range.
  return channel >= 0 && channel < 4 ? static_cast<int>(info_.channelSpeed[channel]) : 3;
}

std::uint32_t CToolTraceFile::GetDaughterboardId() {
  // The low byte alone counts, and 0 there becomes 0x40: a stored 0x100 gives 0x40.
  return (info_.daughterboardId & 0xFF) ? (info_.daughterboardId & 0xFF) : 0x40;
}

int CToolTraceFile::GetHardwareFamily() {
  return UsbHardwareFamilyOf(GetHeader() ? GetHeader()->GetProductType() : 12);
}
