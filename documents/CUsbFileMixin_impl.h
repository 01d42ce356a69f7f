// The longer operations of the USB layer (included by CUsbFileMixin.h).
#pragma once

#include <algorithm>

// Replaces the document's block under the file lock. The defaults stay in force when the caller
// does not want the file, when there is no file or header, or when the section is empty.
template <class DocBase>
void CUsbFileMixin<DocBase>::ReadUsbInfoBlock(bool fromFile, CAnalyzerDoc* other) {
  platform::LockGuard lock(this->FileLock());
  infoBlock_ = std::make_unique<UsbInfoBlock>();
  UsbInfoBlock b = UsbInfoBlock::Defaults();
  TraceFileHeader* header = this->GetHeader();
  platform::File* file = this->file_;
  const TraceSectionEntry entry = header ? header->GetSection(TraceSection::kInfoBlock) : TraceSectionEntry{};
  if (fromFile && file && header && entry.length != 0) {
    b = ReadStoredUsbInfoBlock(*file, *header, GetRecordedChannels());
    // Channels a block of version 3 or later has not recorded take the
    // other document's speeds.
    if (other && b.version >= 3) {
      if (b.channelSpeed[0] == 3) b.channelSpeed[0] = static_cast<std::uint32_t>(other->GetChannelSpeed(0));
      else if (b.channelSpeed[1] == 3) b.channelSpeed[1] = static_cast<std::uint32_t>(other->GetChannelSpeed(1));
      // The combination is derived from the channel speeds, so it has to be computed again once
      // one of them has been replaced.
      b.speedCombination = b.ComputeSpeedCombination();
    }
  }
  *infoBlock_ = b;
}

// Places the block either where the file stands now or directly behind the header section, and
// records that offset in the header before writing. Without a file or header nothing changes.
template <class DocBase>
void CUsbFileMixin<DocBase>::WriteInfoBlock(bool atCurrentPosition) {
  platform::LockGuard lock(this->FileLock());
  TraceFileHeader* header = this->GetHeader();
  platform::File* file = this->file_;
  if (!file || !header) return;
  // The file object writes straight through: nothing is buffered to flush.
  if (atCurrentPosition) {
    header->SetSectionOffset(TraceSection::kInfoBlock, static_cast<std::int32_t>(file->GetPosition()));
  } else {
    const std::int64_t at = header->SectionEnd(TraceSection::kHeader);
    header->SetSectionOffset(TraceSection::kInfoBlock, static_cast<std::int32_t>(at));
    file->Seek(at, platform::File::begin);
  }
  if (!infoBlock_) {
    // The offset has already been set at this point; a length of 0 is what marks the section as
    // empty, and ReadUsbInfoBlock then falls back to the defaults.
    header->SetSectionLength(TraceSection::kInfoBlock, 0);
    return;
  }
  std::int32_t length = header->GetSection(TraceSection::kInfoBlock).length;
  // The version in the header decides how much of the block is written, so a version 9 file gets
  // the first 52 bytes. Versions not listed keep the length the header already has.
  switch (header->GetU8(TraceHeaderField::kInfoBlockVersion)) {
    case 11: length = 96; break;
    case 9: length = 52; break;
    case 8: length = 48; break;
    case 7: length = 44; break;
    default: break;
  }
  header->SetSectionLength(TraceSection::kInfoBlock, length);
  // A section shorter than 44 bytes gets its header entry but no data. The minimum below keeps the
  // write inside the serialized block.
  if (length >= 44) {
    const auto bytes = infoBlock_->ToBytes();
    file->Write(bytes.data(), static_cast<std::uint32_t>(std::min<std::int32_t>(length, UsbInfoBlock::kSize)));
  }
}

// Answers 0 without a header. The swap matters only when exactly one of the two channels is set: 1
// becomes 2 and 2 becomes 1, while 0 and 3 read the same either way. Higher bits are kept.
template <class DocBase>
std::uint32_t CUsbFileMixin<DocBase>::GetRecordedChannels() {
  TraceFileHeader* header = this->GetHeader();
  if (!header) return 0;
  std::uint32_t mask = header->GetU32(TraceHeaderField::kRecordedChannels);
  const std::uint32_t build = header->GetU32(TraceHeaderField::kSoftwareBuild);
  if (build >= 17 && build <= 34) {
    // Builds 17 to 34 stored the two channels' bits swapped.
    if ((mask & 3) == 1) mask = (mask & ~3u) | 2;
    else if ((mask & 3) == 2) mask = (mask & ~3u) | 1;
  }
  return mask;
}

template <class DocBase>
std::string CUsbFileMixin<DocBase>::GetConversionOriginText() {
  const std::string source = this->GetHeader() ? this->GetHeader()->GetText(TraceHeaderField::kSourceName, 64) : "";
  // A document without an info block counts as origin 3, which ends in the wording for an unknown
  // machine.
  const std::uint32_t origin = infoBlock_ ? infoBlock_->origin : 3;
  std::string text;
  if (origin == 4) {
    text = platform::StrFormat(
        "\r\nImported from a Verilog .VCD file named\r\n\"%s\",\r\nand converted to Quorbel format.", source.c_str());
  } else {
    text = platform::StrFormat("\r\nConverted to USB Quorbel format from the file\r\n\"%s\",\r\n", source.c_str());
    switch (origin) {
      case 0: text += "recorded with USB Quasivant."; break;
      case 1: text += "recorded with USB Scrutanel."; break;
      case 2: text += "recorded with USB Dravo."; break;
      default: text += "recorded on an unknown machine."; break;
    }
  }
  return text + "\r\n\r\n";
}

// Compares the stored size of the record with its header plus the packet's own length, so true
// means that extra bytes follow the packet. A level without a size table answers false.
template <class DocBase>
bool CUsbFileMixin<DocBase>::IsRecordLongerThanPacket(LevelItemId item) {
  CRecordSizeTable* sizes = this->GetSizeTable(ItemLevel(item));
  if (!sizes) return false;
  CUsbPacketEntity reader(this);
  reader.LoadRecord(item);
  CPacketKind* kind = GetPacketKind(&reader, this);
  return sizes->GetValue(static_cast<std::uint32_t>(ItemIndex(item))) >
         static_cast<std::uint32_t>(kind->GetPacketLength() + UsbRecord::kHeaderSize);
}

// Level 1 is planned with one item per packet. Above the limit the user is asked first, so this
// call can block on a message box.
template <class DocBase>
std::int64_t CUsbFileMixin<DocBase>::EstimateItemCount(int level) {
  if (level != 1) return DocBase::EstimateItemCount(level);
  const std::uint32_t packets = GetPacketCount();
  if (packets <= kLargeTraceLimit) return packets;
  const int answer = platform::MessageBox(platform::StrFormat(kExtremelyLargeTraceText, static_cast<int>(packets)),
                                          platform::MB_YESNO | platform::MB_ICONQUESTION);
  // With the constant set, the full count is planned even after a No.
  if (answer == platform::IDYES || kPlanFullDecodedLevels) return packets;
  // The decoder stops grouping once the halved plan is used up.
  return packets / 2;
}

// Each decoder writes to the record memory of its own level, and the caller owns the result.
// Levels other than 1 to 3 have no decoder and give null.
template <class DocBase>
std::unique_ptr<CLevelDecoderJob> CUsbFileMixin<DocBase>::CreateDecoder(int level, std::uint32_t) {
  CTraPool* store = this->EnsureTraPool();
  // Endpoints with an assigned decoder take what that decoder declares.
  if (level == 1)
    return std::make_unique<CDefinedTransactionDecoder>(this, store, store->GetRecordMemory(level),
                                                        DeclaredEndpointsForDecoding(this->GetDecoderAssociations()));
  if (level == 2) return std::make_unique<CUsbSplitDecoder>(this, store, store->GetRecordMemory(level));
  if (level == 3) {
    // The endpoint types and request positions are declared before the decoder is handed over, so
    // it has them before it starts.
    auto decoder = std::make_unique<CUsbTransferDecoder>(this, store, store->GetRecordMemory(level));
    DeclareEndpointTypes(*decoder, DeclaredEndpointsForDecoding(this->GetDecoderAssociations()));
    DeclareRequestInfoPositions(*decoder, this->GetDecoderAssociations());
    return decoder;
  }
  return nullptr;
}

// Returns 1 when the buffer holds at least size bytes, otherwise 0. Growing discards the old
// contents, so callers must not expect earlier data or pointers to survive. A request above the
// maximum is refused and leaves the present buffer as it was.
template <class DocBase>
int CUsbFileMixin<DocBase>::EnsureWorkBuffer(std::int64_t size) {
  if (size <= workBufferSize_) return 1;
  if (size > kMaxWorkBuffer) return 0;
  const bool had = workBuffer_ != nullptr;
  // The old buffer is released before the new one is allocated, so the two never take up memory
  // together.
  workBuffer_.reset();
  // A first request of 1000 bytes allocates 65536, so one of 50000 afterwards needs no new buffer;
  // 70000 then replaces it with exactly that size.
  if (!had && size < 65536) size = 65536;
  workBuffer_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
  // A failed allocation sets the size to 0, so the next positive request tries again, once more
  // with the minimum.
  workBufferSize_ = workBuffer_ ? static_cast<std::int32_t>(size) : 0;
  return workBuffer_ ? 1 : 0;
}
