/*
 * Keeps a trace file header as 1024 raw bytes and interprets a field only when it is read or
 * written by its offset. Numbers are put together byte by byte, so neither unaligned offsets nor
 * the host's byte order matter. The section, flag, serial-number and writer accessors go through
 * these helpers to the one array. Init clears all the bytes, so on a reused header it has to come
 * before the other setters.
 */
#include "documents/TraceFileHeader.h"

#include <algorithm>
#include <cstring>

using namespace TraceHeaderField;

const char TraceFileHeader::kMagicText[] = "ZEDA Analyzer Trace File     ";
static_assert(sizeof(TraceFileHeader::kMagicText) == 30);

bool IsTrailingSectionKind(int kind) {
  switch (kind) {
    case kSectionAllTrailing:
    case kSectionSignature:
    case kSectionErrorIndex:
    case kSectionReserved:
    case kSectionEntry11:
    case kSectionGraphLayout:
    case kSectionNavigator:
    case kSectionChannelSettings:
    case kSectionDecodingAssociations:
    case kSectionMarkers:
      return true;
    default:
      return false;
  }
}

TraceFileHeader::TraceFileHeader() { Init(); }

void TraceFileHeader::Init(const std::string& productName) {
  bytes_.fill(0);
  // The copy includes the terminating NUL, 30 bytes in all; the last two bytes of the 32-byte
  // field stay 0 from the fill.
  std::memcpy(&bytes_[kMagic], kMagicText, sizeof(kMagicText));
  bytes_[kNewLines2] = '\n';
  bytes_[kNewLines2 + 1] = '\n';
  SetText(kProductName, 32, productName);
  for (int i = 0; i < 8; ++i) bytes_[kNewLines8 + i] = '\n';
  SetU8(kProductType, 11);
  SetU16(kFormatWord, 1);
  SetU8(kHeaderVersion, kCurrentVersion);
  SetU8(kErrorIndexVersion, 4);
  SetU8(kIndexFormat, 1);
  SetTriggerItem(-1);
}

std::uint16_t TraceFileHeader::GetU16(int offset) const {
  return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

void TraceFileHeader::SetU16(int offset, std::uint16_t value) {
  bytes_[offset] = static_cast<std::uint8_t>(value);
  bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t TraceFileHeader::GetU32(int offset) const {
  // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return std::uint32_t{bytes_[offset]} | (std::uint32_t{bytes_[offset + 1]} << 8) |
         (std::uint32_t{bytes_[offset + 2]} << 16) | (std::uint32_t{bytes_[offset + 3]} << 24);
}

void TraceFileHeader::SetU32(int offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string TraceFileHeader::GetText(int offset, int width) const {
  const char* p = reinterpret_cast<const char*>(&bytes_[offset]);
  // The search for the NUL stops at the field's width, so a full field does not run on into its
  // neighbour.
  return std::string(p, strnlen(p, static_cast<std::size_t>(width)));
}

void TraceFileHeader::SetText(int offset, int width, const std::string& text) {
  // One byte is kept for the NUL, so a 32-byte field holds at most 31 characters. The width must
  // be at least 1.
  std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(width - 1));
  std::memset(&bytes_[offset], 0, static_cast<std::size_t>(width));
  std::memcpy(&bytes_[offset], text.data(), n);
}

TraceSectionEntry TraceFileHeader::GetSection(int entry) const {
  // An entry takes 8 bytes: entry 3 has its offset at 83 + 24 = 107 and its length at 111.
  return {GetI32(kDirectory + 8 * entry), GetI32(kDirectory + 8 * entry + 4)};
}

void TraceFileHeader::SetSection(int entry, std::int32_t offset, std::int32_t length) {
  SetSectionOffset(entry, offset);
  SetSectionLength(entry, length);
}

void TraceFileHeader::SetSectionOffset(int entry, std::int32_t offset) {
  SetI32(kDirectory + 8 * entry, offset);
}

void TraceFileHeader::SetSectionLength(int entry, std::int32_t length) {
  SetI32(kDirectory + 8 * entry + 4, length);
}

TraceSectionEntry TraceFileHeader::GetSignatureSection() const {
  return {GetI32(kSignatureOffset), GetI32(kSignatureLength)};
}

TraceSectionEntry TraceFileHeader::GetChannelSettingsSection() const {
  return {GetI32(kChannelSettingsOffset), GetI32(kChannelSettingsLength)};
}

TraceSectionEntry TraceFileHeader::GetHardwareSection() const {
  return {GetI32(kHardwareOffset), GetI32(kHardwareLength)};
}

void TraceFileHeader::SetBeingWritten(bool on) {
  std::uint8_t flags = GetU8(kFlags);
  SetU8(kFlags, on ? (flags | kFlagBeingWritten) : (flags & ~kFlagBeingWritten));
}

bool TraceFileHeader::HasMagic() const {
  // The comparison ends at the NUL of kMagicText, so bytes 30 and 31 play no part although the
  // limit is 32.
  return std::strncmp(reinterpret_cast<const char*>(&bytes_[kMagic]), kMagicText, 32) == 0;
}

std::uint16_t TraceFileHeader::GetSerialNumber() const {
  std::uint16_t raw = GetU16(kSerialNumber);
  if (GetHeaderVersion() > 2) return raw;
  // Each hex digit stands for one decimal digit: raw 0x1234 gives 1000 + 200 + 30 + 4 = 1234.
  return static_cast<std::uint16_t>(((raw >> 12) & 0xF) * 1000 + ((raw >> 8) & 0xF) * 100 +
                                    ((raw >> 4) & 0xF) * 10 + (raw & 0xF));
}

std::uint16_t TraceFileHeader::GetWriterVersion() const {
  // One nonzero value is enough to take both from the writer fields, so version and build come
  // from the same program. GetWriterBuild repeats this test and must change with it.
  if (GetU16(kWriterVersion) != 0 || GetU32(kWriterBuild) != 0) return GetU16(kWriterVersion);
  return GetU16(kSoftwareVersion);
}

std::uint32_t TraceFileHeader::GetWriterBuild() const {
  if (GetU16(kWriterVersion) != 0 || GetU32(kWriterBuild) != 0) return GetU32(kWriterBuild);
  return GetU32(kSoftwareBuild);
}

std::string TraceFileHeader::GetWriterName() const {
  if (bytes_[kWriterName] != 0) return GetText(kWriterName, 32);
  return GetText(kProductName, 32);
}
