// Reader of a trace file of the older analyzer program: the archived head
// (magic text, header words, file information, end text), the length
// table, the marker list, and the conversion of one stored packet into a
// packet record of the current format. The older program's own document
// reads its files through the same head, table and marker readers. One
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "documents/CSourceFileBase.h"
#include "documents/MarkerInfo.h"
#include "documents/RecFileInfo.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"

constexpr const char kOlderFileMagic[] = "ZEDAUSBDravoScrulFile";

// The head of an older program's file as stored. Damage is reported as
// platform::ArchiveException by the readers below: endOfFile where what the
// head gives runs past the end of the file (a file cut short), badIndex
// for the rest.
struct OlderFileHead {
  std::string magic;       // the first archived text as read
  std::int32_t words[50];  // 0-11 the header words, 12.. the header extension
  std::unique_ptr<legacy::RecFileInfo> info;
  std::string endText;
  std::uint64_t dataStart = 0;  // file position after the end text

  OlderFileHead() { std::fill(std::begin(words), std::end(words), -1); }
};

// The state of one packet conversion.
struct COlderPacketConverter {
  std::int32_t payloadBytes = 0;
  const std::uint8_t* raw = nullptr;
  const std::uint8_t* data = nullptr;
  const std::uint8_t* header = nullptr;
};

class COlderFileReader : public CSourceFileBase {
 public:  // one thread
  // Opens path for reading (others may keep it open meanwhile); when that
  // succeeds reads the head and the length table. A wrong magic text shows
  // "ERROR: Old file is not a USB file." and reads nothing more; a file cut
  // short shows ShortFileText, other damage the read error message. IsOpen (of the base) tells whether the
  // open succeeded.
  explicit COlderFileReader(const std::string& path);
  ~COlderFileReader() override;

  // The head and the length table were read and checked.
  bool IsValid() const { return valid_; }
  std::int32_t GetPacketCount() const { return packetCount_; }
  // Packets before the second channel's first (word 9), at most the count.
  std::int32_t GetConvertCount() const { return convertCount_; }
  std::int32_t GetHeaderWord(int index) const { return head_.words[index]; }
  const legacy::RecFileInfo& GetFileInfo() const { return *head_.info; }
  // The older recording options' mode value (1 without options).
  int GetMode() const { return mode_; }
  bool IsNewHardware() const;
  // Stored size of packet i (length value plus extra bytes).
  std::int32_t GetPacketSize(std::int32_t index) const;

  // Reads packet `size` bytes at offset from the packet data start (and the
  // first 8 bytes of the next one) into raw and converts it into record;
  // returns the record length. raw and record hold at least 5000 bytes.
  int ReadPacket(std::int32_t index, std::uint8_t* raw, std::uint8_t* record, std::int32_t size,
                 std::uint64_t offset);
  // Reads the marker list (header words 3 and 4); empty when there is none.
  std::vector<legacy::MarkerInfo> ReadMarkers();

  // Size of a packet for its length-table entry and the recording mode.
  static std::int32_t PacketSize(std::uint16_t entry, int mode);
  // Converts raw (size + 8 bytes) of a packet of length value `length` into
  // a record; returns its length.
  static int ConvertPacket(const std::uint8_t* raw, std::int32_t length, std::int32_t size, int mode,
                           bool newHardware, std::uint8_t* record, COlderPacketConverter* state = nullptr);

  // The readers both programs share. ReadHead returns false (nothing more
  // read) when the magic text differs.
  static bool ReadHead(platform::File& file, platform::Archive& ar, OlderFileHead& head);
  // Reads count entries at offset; each must lie in the file.
  static std::vector<std::uint16_t> ReadLengthTable(platform::File& file, std::uint64_t offset,
                                                    std::uint32_t count);
  // Reads count markers at offset through the archive that read the head (a
  // marker may refer back to a class named there); a marker of an unknown
  // schema ends the list.
  static std::vector<legacy::MarkerInfo> ReadMarkerList(platform::File& file, platform::Archive& ar,
                                                       std::int64_t offset, std::int32_t count);

  static const char kNotUsbFileText[];
  // "Unable to open file PATH (the file is shorter than its header says; it
  // ends after N bytes)": a file of the older program cut short.
  static std::string ShortFileText(const std::string& path, std::uint64_t length);

 private:
  bool ReadAll();

  std::unique_ptr<platform::FileArchiveStream> stream_;
  std::unique_ptr<platform::Archive> archive_;
  OlderFileHead head_;
  std::vector<std::uint16_t> lengths_;
  std::int32_t packetCount_ = 0;
  std::int32_t convertCount_ = 0;
  int mode_ = 1;
  bool valid_ = false;
};
