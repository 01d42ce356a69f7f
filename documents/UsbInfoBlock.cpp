/*
 * Converts the USB information block between its fields and little-endian bytes. ToBytes and
 * FromBytes handle the full 96-byte form and must list the fields in the same order.
 * ReadStoredUsbInfoBlock instead walks the file field by field, because the stored version decides
 * which fields are present and what stands in for the others. Words pass through Put and Get, so
 * the host's byte order does not matter.
 */
#include "documents/UsbInfoBlock.h"

#include <cstring>

#include "documents/TraceFileHeader.h"
#include "platform/core/File.h"
#include "trace/UsbPacketRecord.h"

namespace {

void Put(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}

}  // namespace

// Fields not set here stay zero, daughterboardId among them; a block read from a file older than
// version 10 gets 64 there instead.
UsbInfoBlock UsbInfoBlock::Defaults() {
  UsbInfoBlock b;
  b.version = kCurrentVersion;
  b.legacySpeed = 3;
  b.origin = 3;
  for (auto& s : b.channelSpeed) s = 3;
  b.externalInputCount = 2;
  return b;
}

std::uint32_t UsbInfoBlock::DaughterboardMode() const { return Get(trailing.data()); }
void UsbInfoBlock::SetDaughterboardMode(std::uint32_t mode) { Put(trailing.data(), mode); }

// Speeds 0 and 3 give 1, while 1 and 3 give 3, because "not recorded" counts as non-zero too.
std::uint32_t UsbInfoBlock::ComputeSpeedCombination() const {
  return (channelSpeed[0] == channelSpeed[1] || (channelSpeed[0] != 0 && channelSpeed[1] != 0)) ? 3 : 1;
}

void UsbInfoBlock::TakeUnrecordedSpeedsFrom(const UsbInfoBlock& other) {
  bool taken = false;
  for (int c = 0; c < 4; ++c) {
    if (channelSpeed[c] != 3 || other.channelSpeed[c] == 3) continue;
    channelSpeed[c] = other.channelSpeed[c];
    taken = true;
  }
  // Recomputed only after a change, so a stored combination survives when nothing was taken.
  if (taken) speedCombination = ComputeSpeedCombination();
}

std::array<std::uint8_t, UsbInfoBlock::kSize> UsbInfoBlock::ToBytes() const {
  std::array<std::uint8_t, kSize> out{};
  std::uint8_t* p = out.data();
  // Fourteen words make 56 bytes, and the 40 trailing bytes fill the block to 96.
  const std::uint32_t words[] = {version, legacySpeed, origin, channelSpeed[0], channelSpeed[1], channelSpeed[2],
                                 channelSpeed[3], speedCombination, timingUnchecked, reservedA, reservedB,
                                 externalInputCount, hiSpeedBoard, daughterboardId};
  for (std::uint32_t w : words) {
    Put(p, w);
    p += 4;
  }
  std::memcpy(p, trailing.data(), trailing.size());
  return out;
}

// Needs 96 readable bytes and does not look at the version: each field is taken as stored.
UsbInfoBlock UsbInfoBlock::FromBytes(const std::uint8_t* bytes) {
  UsbInfoBlock b;
  std::uint32_t* words[] = {&b.version, &b.legacySpeed, &b.origin, &b.channelSpeed[0], &b.channelSpeed[1],
                            &b.channelSpeed[2], &b.channelSpeed[3], &b.speedCombination, &b.timingUnchecked,
                            &b.reservedA, &b.reservedB, &b.externalInputCount, &b.hiSpeedBoard,
                            &b.daughterboardId};
  const std::uint8_t* p = bytes;
  for (std::uint32_t* w : words) {
    *w = Get(p);
    p += 4;
  }
  std::memcpy(b.trailing.data(), p, b.trailing.size());
  return b;
}

UsbInfoBlock ReadStoredUsbInfoBlock(platform::File& file, const TraceFileHeader& header,
                                    std::uint32_t recordedChannels) {
  UsbInfoBlock b = UsbInfoBlock::Defaults();
  const TraceSectionEntry entry = header.GetSection(TraceSection::kInfoBlock);
  file.Seek(entry.offset, platform::File::begin);
  auto u32 = [&file] {
    std::uint8_t bytes[4] = {};
    if (file.Read(bytes, 4) != 4) throw platform::FileException(platform::FileException::endOfFile, file.GetFilePath(), 0);
    return Get(bytes);
  };
  // Too short for the version and speed words: the bytes are stepped over, and version 0 makes
  // each version test below choose the old value.
  if (entry.length < 8) {
    std::uint8_t skip;
    for (std::int32_t i = 0; i < entry.length; ++i) file.Read(&skip, 1);
    b.version = 0;
    b.legacySpeed = 0;
    b.origin = 2;
  } else {
    b.version = u32();
    b.legacySpeed = u32();
    b.origin = b.version >= 2 ? u32() : 2;
  }
  if (b.version < 3) {
    // Channel speeds of older blocks come from the first packet record.
    const std::uint64_t back = file.GetPosition();
    std::uint8_t first[10] = {};
    file.ReadAt(static_cast<std::uint64_t>(header.GetSection(TraceSection::kRecords).offset), first, 10);
    // Blocks before version 3 have no further fields to read, so this restores the position just
    // behind the block for whoever reads next.
    file.Seek(static_cast<std::int64_t>(back), platform::File::begin);
    // An event record has no packet speed, so it counts as 3 and takes the last branch below.
    const int speed = (first[0] & UsbRecord::kEventBit) ? 3 : (first[0] & UsbRecord::kSpeedMask);
    if (speed == 0) {
      b.channelSpeed[0] = 0;
      b.channelSpeed[1] = 3;
    } else if (speed == 1) {
      b.channelSpeed[0] = 3;
      b.channelSpeed[1] = 1;
    } else {
      // Low speed or unknown: channel 1 takes the block's own speed word when both channels were
      // recorded or the software build is below 17, else full speed.
      b.channelSpeed[0] = 3;
      b.channelSpeed[1] = (recordedChannels == 3 || header.GetU32(TraceHeaderField::kSoftwareBuild) < 17)
                              ? b.legacySpeed
                              : 1;
    }
    b.channelSpeed[2] = b.channelSpeed[3] = 3;
    b.speedCombination = 0;
  } else {
    for (auto& s : b.channelSpeed) s = u32();
    // Versions 3 to 6 with neither channel marked as recorded are read as high speed on channel 0.
    if (b.version < 7 && b.channelSpeed[0] == 3 && b.channelSpeed[1] == 3) b.channelSpeed[0] = 0;
    b.speedCombination = u32();
  }
  // A block too short for its version words (version 0) takes the
  // values of fields absent from older blocks, as every older block does.
  if (b.version >= 5) {
    // From here the reads must stay in stored order, as each one continues where the last ended.
    b.timingUnchecked = u32();
    b.reservedA = u32();
  }
  if (b.version >= 6) b.reservedB = u32();
  b.externalInputCount = b.version >= 8 ? u32() : 2;
  b.hiSpeedBoard = b.version >= 9 ? u32() : 0;
  b.daughterboardId = b.version >= 10 ? u32() : 64;
  if (b.version >= 11) {
    if (file.Read(b.trailing.data(), static_cast<std::uint32_t>(b.trailing.size())) != b.trailing.size()) {
      throw platform::FileException(platform::FileException::endOfFile, file.GetFilePath(), 0);
    }
  } else {
    b.SetDaughterboardMode(0);
  }
  // The version stays the stored one; it is not raised to kCurrentVersion.
  return b;
}
