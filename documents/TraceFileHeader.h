// The fixed 1024-byte header at the start of a ".usb" trace file: identity,
// versions, the directory of 17 sections, three further (offset, length)
// pairs and the descriptive fields of the recording. Kept as the packed
// little-endian bytes it has in the file; fields are read and written in
// place through accessors by offset. A plain value: one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Header offsets of the named fields.
namespace TraceHeaderField {
constexpr int kMagic = 0;              // 32 bytes text
constexpr int kNewLines2 = 32;         // "\n\n"
constexpr int kProductName = 34;       // 32 bytes text
constexpr int kNewLines8 = 66;         // eight "\n"
constexpr int kProductType = 74;       // u8
constexpr int kFormatWord = 75;        // u16
constexpr int kHeaderVersion = 77;     // u8
constexpr int kInfoBlockVersion = 78;  // u8
constexpr int kErrorIndexVersion = 79; // u8
constexpr int kIndexFormat = 80;       // u8, level-0 index marker
constexpr int kIndexVersion = 81;      // u8, decoded-data layout of the writer
constexpr int kDirectory = 83;         // 17 x (i32 offset, i32 length)
constexpr int kTraceKind = 219;        // u8
constexpr int kItemCount = 220;        // u32
constexpr int kTriggerItem = 224;      // i32
constexpr int kComment = 234;          // 128 bytes text
constexpr int kSourceName = 362;       // 64 bytes text
constexpr int kSourceItemCount = 426;  // u32
constexpr int kSavedFirst = 430;       // u32
constexpr int kSavedLast = 434;        // u32
constexpr int kSavedHidden = 438;      // u8
constexpr int kReserved439 = 439;      // u16
constexpr int kSoftwareVersion = 441;  // u16
constexpr int kFirmwareVersion = 443;  // u16
constexpr int kRomVersion = 445;       // u16
constexpr int kEngineVersion = 447;    // u16
constexpr int kSerialNumber = 449;     // u16
constexpr int kTrafficGeneration = 451;  // u8
constexpr int kSoftwareBuild = 453;    // u32
constexpr int kRecordedChannels = 457; // u32
constexpr int kSavedHandleA = 461;     // i32
constexpr int kSavedHandleB = 465;     // i32
constexpr int kRecordingId = 469;      // u32
constexpr int kSource1Name = 473;      // 64 bytes text
constexpr int kSource1ItemCount = 537; // u32
constexpr int kChannel = 542;          // u8
constexpr int kChannelsPresent = 543;  // u32
constexpr int kEngineType = 547;       // u16
constexpr int kPluginSlot1 = 549;      // u16
constexpr int kPluginSlot2 = 551;      // u16
constexpr int kSignatureOffset = 559;  // i32
constexpr int kSignatureLength = 563;  // i32
constexpr int kWriterVersion = 667;    // u16
constexpr int kWriterBuild = 669;      // u32
constexpr int kMotherboard = 673;      // u8
constexpr int kRecordingTime = 674;    // u32
constexpr int kAutomation = 678;       // u8
constexpr int kWriterName = 679;       // 32 bytes text
constexpr int kTimeOffset = 711;       // 10 bytes
constexpr int kFlags = 721;            // u8; bit 0: file being written
constexpr int kChannelSettingsOffset = 722;  // i32
constexpr int kChannelSettingsLength = 726;  // i32
constexpr int kHardwareOffset = 730;   // i32
constexpr int kHardwareLength = 734;   // i32
constexpr int kClearedTail = 738;      // 286 bytes cleared on every header write
}  // namespace TraceHeaderField

// Directory entries of the header.
namespace TraceSection {
constexpr int kHeader = 0;
constexpr int kInfoBlock = 1;
constexpr int kRecordingOptions = 2;
constexpr int kRecords = 3;
constexpr int kLevel0Index = 4;
constexpr int kErrorIndex = 5;
constexpr int kFirstReserved = 6;   // 6-10
constexpr int kLastReserved = 10;
constexpr int kReserved11 = 11;
constexpr int kNavigator = 12;
constexpr int kSegments = 13;
constexpr int kGraphLayout = 14;
constexpr int kDecodingAssociations = 15;
constexpr int kMarkers = 16;
constexpr int kCount = 17;
}  // namespace TraceSection

// The numbers by which the trailing sections are named when a document
// rewrites its file from one of them on.
enum TraceSectionKind : int {
  kSectionAllTrailing = 0,
  kSectionSignature = 6,
  kSectionErrorIndex = 7,
  kSectionReserved = 8,
  kSectionEntry11 = 14,
  kSectionGraphLayout = 15,
  kSectionNavigator = 16,
  kSectionChannelSettings = 17,
  kSectionDecodingAssociations = 18,
  kSectionMarkers = 19,
};
// True for the kinds that name a trailing section (and 0).
bool IsTrailingSectionKind(int kind);

// One directory entry: where a section starts and how long it is.
struct TraceSectionEntry {
  std::int32_t offset = 0;
  std::int32_t length = 0;
  std::int64_t End() const { return std::int64_t{offset} + length; }
};

// The product types of the header that the USB programs read as their own
// (any other is "produced by another ... Analyzer").
constexpr int kFirstOwnProductType = 10;
constexpr int kLastOwnProductType = 29;

class TraceFileHeader {
 public:
  static constexpr int kSize = 1024;
  static constexpr int kCurrentVersion = 4;
  static constexpr int kSignatureSize = 128;
  static constexpr std::uint8_t kFlagBeingWritten = 0x01;
  // "ZEDA Analyzer Trace File" and five blanks: 29 characters.
  static const char kMagicText[];

  // A header reset by Init with the product name of edition A.
  TraceFileHeader();
  // Resets the header: all bytes 0, then the magic, "\n\n", the product
  // name, eight "\n", product type 11, format word 1, header version 4,
  // error-index version 4, level-0 index marker 1 and trigger item -1.
  void Init(const std::string& productName = "USBVantix");

  std::uint8_t* Data() { return bytes_.data(); }
  const std::uint8_t* Data() const { return bytes_.data(); }

  // Raw field access by offset (little endian, unaligned).
  std::uint8_t GetU8(int offset) const { return bytes_[offset]; }
  void SetU8(int offset, std::uint8_t value) { bytes_[offset] = value; }
  std::uint16_t GetU16(int offset) const;
  void SetU16(int offset, std::uint16_t value);
  std::uint32_t GetU32(int offset) const;
  void SetU32(int offset, std::uint32_t value);
  std::int32_t GetI32(int offset) const { return static_cast<std::int32_t>(GetU32(offset)); }
  void SetI32(int offset, std::int32_t value) { SetU32(offset, static_cast<std::uint32_t>(value)); }
  // A NUL-terminated text field of width bytes (the whole width when it
  // holds no NUL). Setting copies at most width - 1 bytes and pads with NUL.
  std::string GetText(int offset, int width) const;
  void SetText(int offset, int width, const std::string& text);

  // Directory entries.
  TraceSectionEntry GetSection(int entry) const;
  void SetSection(int entry, std::int32_t offset, std::int32_t length);
  void SetSectionOffset(int entry, std::int32_t offset);
  void SetSectionLength(int entry, std::int32_t length);
  std::int64_t SectionEnd(int entry) const { return GetSection(entry).End(); }
  // The (offset, length) pairs outside the directory.
  TraceSectionEntry GetSignatureSection() const;
  TraceSectionEntry GetChannelSettingsSection() const;
  TraceSectionEntry GetHardwareSection() const;

  // Named fields used throughout.
  std::uint8_t GetHeaderVersion() const { return GetU8(TraceHeaderField::kHeaderVersion); }
  std::uint8_t GetProductType() const { return GetU8(TraceHeaderField::kProductType); }
  std::uint8_t GetTraceKind() const { return GetU8(TraceHeaderField::kTraceKind); }
  std::uint32_t GetItemCount() const { return GetU32(TraceHeaderField::kItemCount); }
  void SetItemCount(std::uint32_t n) { SetU32(TraceHeaderField::kItemCount, n); }
  std::int32_t GetTriggerItem() const { return GetI32(TraceHeaderField::kTriggerItem); }
  void SetTriggerItem(std::int32_t item) { SetI32(TraceHeaderField::kTriggerItem, item); }
  bool IsBeingWritten() const { return (GetU8(TraceHeaderField::kFlags) & kFlagBeingWritten) != 0; }
  void SetBeingWritten(bool on);

  // Bytes 0-29 hold the magic text and its NUL.
  bool HasMagic() const;
  // The analyzer serial number: a plain number for header version 3 and
  // later, four BCD digits before.
  std::uint16_t GetSerialNumber() const;

  // The version, build and name of the program that last wrote the header:
  // the writer fields, or the recording program's when both are 0 (the name
  // at 34 when the writer name is empty).
  std::uint16_t GetWriterVersion() const;
  std::uint32_t GetWriterBuild() const;
  std::string GetWriterName() const;

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};
