/*
 * Turns the stored bytes of an older trace file into packet records and markers of the current
 * program. The constructor runs ReadAll, which reads the head through the archive, then the length
 * table by offset, and checks that the packets fit between the two. The length entries and the
 * recording mode kept from that step decide how large a stored packet is and how ConvertPacket
 * splits it. Packets are then read one at a time at offsets the caller adds up, while markers go
 * through the same archive that read the head. Errors travel as exceptions, and the constructor
 * turns its own into message boxes.
 */
#include "documents/COlderFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "documents/CTraceFile.h"
#include "documents/CUsbTraceFile.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/CBusTimeStamp.h"
#include "trace/UsbPacketRecord.h"

const char COlderFileReader::kNotUsbFileText[] = "ERROR: Old file is not a USB file.";

namespace {

// ReadPacket fills at most this many bytes and ConvertPacket clamps to the same limit, so a
// caller's raw buffer must be at least this large.
constexpr int kBufferSize = 5000;
// A marker record takes at least 7 bytes (class tag or reference, packet
// number, text length).
constexpr std::uint64_t kSmallestMarker = 7;
// Marker texts longer than this are taken as damage.
constexpr std::size_t kLongestMarkerText = 500;

// Throws badIndex, which the constructor reports with the general read error; CutShort throws
// endOfFile, which selects the text naming the short file.
[[noreturn]] void Damaged(const char* what) {
  throw platform::ArchiveException(platform::ArchiveException::badIndex, what);
}

// What the head gives lies past the end of the file.
[[noreturn]] void CutShort(const char* what) {
  throw platform::ArchiveException(platform::ArchiveException::endOfFile, what);
}

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Time of a raw packet head in ns.
double RawTimeNs(const std::uint8_t* raw) {
  // The low 14 bits of bytes 2-3 count ticks of 83.33 ns. In bytes 4-5 the low 10 bits are
  // milliseconds and the next four are seconds, and bytes 6-7 count steps of 16 seconds. With 12
  // ticks, 0x0805 and 1 this gives 16 + 2 seconds, 5 ms and 1000 ns.
  const unsigned ticks = Word(raw + 2) & 0x3FFF;
  const unsigned w45 = Word(raw + 4);
  const unsigned high = Word(raw + 6) & 0x3FFF;
  const double seconds = static_cast<double>(high) * 16 + ((w45 >> 10) & 0x0F);
  return seconds * 1e9 + (w45 & 0x3FF) * 1e6 + ticks * 83.33333333333333;
}

void StampNs(std::uint8_t* record, double ns) {
  // The time goes in as hundredths of a nanosecond. The shifts in ConvertPacket can push a very
  // early packet below zero, so negative times become 0.
  const std::int64_t units = ns <= 0 ? 0 : std::llround(ns * 100);
  std::uint8_t position[BusPosition::kStoredSize];
  TimeToBusPosition(units).ToBytes(position);
  std::memcpy(record + 4, position, 6);
}

// Clears RecFileInfo's load position when the head has been read.
struct LoadPositionScope {
  explicit LoadPositionScope(platform::File& file) {
    // The hook is static and holds a reference to the file, so it must be cleared before the file
    // goes away; the destructor does this also when reading the object throws.
    legacy::RecFileInfo::loadPosition = [&file]() { return file.GetPosition(); };
  }
  ~LoadPositionScope() { legacy::RecFileInfo::loadPosition = nullptr; }
};

}  // namespace

bool COlderFileReader::ReadHead(platform::File& file, platform::Archive& ar, OlderFileHead& head) {
  ar.MaxStringLength = 1u << 16;
  ar.RefuseObjectReferences = true;
  head.magic = ar.ReadString();
  if (head.magic != kOlderFileMagic) return false;
  for (int i = 0; i < 12; ++i) {
    std::uint32_t v = 0;
    ar >> v;
    head.words[i] = static_cast<std::int32_t>(v);
  }
  // Word 8 is -1 when there is no extension. Otherwise its low 16 bits give the total number of
  // words including the first 12: 20 reads words 12 to 19. The upper bound of 50 is the size of
  // the array, and words that are not read stay -1.
  if (head.words[8] != -1) {
    const int n = head.words[8] & 0xFFFF;
    if (n < 12 || n > 50) Damaged("header length");
    for (int i = 12; i < n; ++i) {
      std::uint32_t v = 0;
      ar >> v;
      head.words[i] = static_cast<std::int32_t>(v);
    }
  }
  {
    LoadPositionScope scope(file);
    head.info.reset(ar.ReadObjectAs<legacy::RecFileInfo>());
  }
  if (!head.info) Damaged("file information");
  head.endText = ar.ReadString();
  ar.Flush();
  // Packet offsets count from here, so the position is taken after the archive has been flushed.
  head.dataStart = file.GetPosition();
  return true;
}

std::vector<std::uint16_t> COlderFileReader::ReadLengthTable(platform::File& file, std::uint64_t offset,
                                                             std::uint32_t count) {
  const std::uint64_t length = file.GetLength();
  // The offset is tested first so that the subtraction cannot wrap, and dividing the rest by 2
  // avoids overflow. Both checks come before the table is allocated from a count read from the
  // file.
  if (offset > length || (length - offset) / 2 < count) CutShort("length table");
  std::vector<std::uint16_t> table(count);
  if (count != 0 && file.ReadAt(offset, table.data(), count * 2) != count * 2) Damaged("length table");
  return table;
}

std::vector<legacy::MarkerInfo> COlderFileReader::ReadMarkerList(platform::File& file, platform::Archive& ar,
                                                                std::int64_t offset, std::int32_t count) {
  std::vector<legacy::MarkerInfo> markers;
  if (count <= 0) return markers;
  const std::uint64_t length = file.GetLength();
  if (offset < 0) Damaged("marker list");
  // The count is checked against the bytes left in the file before the loop starts, again by
  // division so that a huge count cannot overflow.
  if (static_cast<std::uint64_t>(offset) > length ||
      static_cast<std::uint64_t>(count) > (length - static_cast<std::uint64_t>(offset)) / kSmallestMarker)
    CutShort("marker list");
  ar.Flush();
  file.Seek(offset, platform::File::begin);
  for (std::int32_t i = 0; i < count; ++i) {
    std::unique_ptr<legacy::MarkerInfo> marker(ar.ReadObjectAs<legacy::MarkerInfo>());
    if (!marker || marker->UnknownSchema()) break;  // the rest cannot be framed
    markers.push_back(*marker);
  }
  return markers;
}

COlderFileReader::COlderFileReader(const std::string& path)
    : CSourceFileBase(path, platform::File::modeRead | platform::File::shareDenyNone) {
  if (!open_) return;
  stream_ = std::make_unique<platform::FileArchiveStream>(&file_);
  archive_ = std::make_unique<platform::Archive>(platform::Archive::load, stream_.get());
  // ReadAll's archive and file exceptions end here, so the object is still constructed and IsValid
  // stays false.
  try {
    valid_ = ReadAll();
  } catch (const platform::ArchiveException& e) {
    // A file of the older program that ends before what its head gives
    // is named and said to be short.
    if (e.cause() == platform::ArchiveException::endOfFile && head_.magic == kOlderFileMagic)
      platform::MessageBox(ShortFileText(path, file_.GetLength()), platform::MB_ICONERROR);
    else
      platform::MessageBox(CTraceFile::kReadErrorText, platform::MB_ICONERROR);
  } catch (const platform::FileException&) {
    platform::MessageBox(CTraceFile::kReadErrorText, platform::MB_ICONERROR);
  }
}

COlderFileReader::~COlderFileReader() = default;

std::string COlderFileReader::ShortFileText(const std::string& path, std::uint64_t length) {
  return platform::StrFormat("Unable to open file %s (the file is shorter than its header says; it ends after %llu bytes)",
                             path.c_str(), static_cast<unsigned long long>(length));
}

bool COlderFileReader::ReadAll() {
  if (!ReadHead(file_, *archive_, head_)) {
    platform::MessageBox(kNotUsbFileText, platform::MB_OK | platform::MB_ICONERROR, "Error");
    return false;
  }
  const legacy::RecFileInfo& info = *head_.info;
  // Only mode 3 changes the packet sizes and layout below; without recording options the mode is
  // 2.
  mode_ = info.options ? static_cast<int>(info.options->timestampMode) : 2;
  const std::uint64_t length = file_.GetLength();
  const std::int32_t count = head_.words[0];
  // The offset is taken as unsigned, so tables beyond 2 GB are reached. It must not lie before the
  // packet data, or the space computed below would wrap.
  const std::int64_t tableOffset = static_cast<std::uint32_t>(head_.words[1]);
  if (count < 0 || tableOffset < static_cast<std::int64_t>(head_.dataStart)) Damaged("header words");
  if (static_cast<std::uint64_t>(tableOffset) > length) CutShort("length table");
  lengths_ = ReadLengthTable(file_, static_cast<std::uint64_t>(tableOffset), static_cast<std::uint32_t>(count));
  // The packets must fit between the data start and the length table.
  std::uint64_t total = 0;
  // GetPacketSize needs lengths_ and mode_, so both are set before this sum.
  for (std::int32_t i = 0; i < count; ++i) total += static_cast<std::uint64_t>(GetPacketSize(i));
  if (total > static_cast<std::uint64_t>(tableOffset) - head_.dataStart) Damaged("packet sizes");
  packetCount_ = count;
  convertCount_ = count;
  // Word 9 is 0 or -1 when there is no second channel, and then the whole count is converted;
  // otherwise it must lie in 1 to count.
  const std::int32_t second = head_.words[9];
  if (second != 0 && second != -1) {
    if (second < 0 || second > count) Damaged("second channel");
    convertCount_ = second;
  }
  head_.info->markerListOffset = head_.words[3];
  if (head_.words[4] != -1) head_.info->markerCount = head_.words[4];
  return true;
}

bool COlderFileReader::IsNewHardware() const { return (head_.info->engineVersion & 0xFFF) > 288; }

std::int32_t COlderFileReader::GetPacketSize(std::int32_t index) const {
  return PacketSize(lengths_[static_cast<std::size_t>(index)], mode_);
}

// The low 11 bits are the length value and the flags choose the extra bytes. For a value of 64, an
// entry with 0x1000 gives 72 and mode 3 gives 64 + 16 + 8 = 88. With 0x8000 the size is 64 + 79 +
// 8 = 151 in mode 3 and 64 + 71 = 135 in other modes.
std::int32_t COlderFileReader::PacketSize(std::uint16_t entry, int mode) {
  const std::int32_t l = entry & 0x07FF;
  std::int32_t extra = 8;
  if (entry & 0x1000) {
    extra = 8;
  } else if (mode == 3) {
    if (entry & 0x8000) extra = l < 2 ? 0 : l < 4 ? l + 7 : (5 * l - 4) / 4 + 8;
    else extra = l >= 4 ? l / 4 + 8 : 8;
  } else if (entry & 0x8000) {
    extra = l < 2 ? 0 : l + 7;
  }
  return l + extra;
}

int COlderFileReader::ReadPacket(std::int32_t index, std::uint8_t* raw, std::uint8_t* record, std::int32_t size,
                                 std::uint64_t offset) {
  const std::int32_t length = lengths_[static_cast<std::size_t>(index)] & 0x07FF;
  // The 8 bytes past the packet are the next packet's head, whose time ends a suspend. The buffer
  // is cleared first, so bytes the file no longer has read as 0.
  const std::uint32_t want = static_cast<std::uint32_t>(std::min(size + 8, kBufferSize));
  std::memset(raw, 0, want);
  file_.ReadAt(head_.dataStart + offset, raw, want);
  return ConvertPacket(raw, length, size, mode_, IsNewHardware(), record);
}

int COlderFileReader::ConvertPacket(const std::uint8_t* raw, std::int32_t length, std::int32_t size, int mode,
                                    bool newHardware, std::uint8_t* record, COlderPacketConverter* state) {
  // At least 8 keeps the byte count after the head from going negative; the upper limit keeps size
  // + 8 inside the buffer.
  size = std::clamp(size, 8, kBufferSize - 8);
  const int limit = size + 8;  // the bytes of raw that were read
  auto at = [&](int i) -> std::uint8_t { return i < limit ? raw[i] : 0; };
  const int a = size - 8;
  double t = RawTimeNs(raw);
  std::memset(record, 0, UsbRecord::kHeaderSize);
  record[0] = UsbRecord::kChannelBit;
  if (raw[0] & 0x08) record[0] |= UsbRecord::kFilteredBit;
  bool packet = true;
  // A length value of 8 with a high bit set in byte 0 marks a bus condition instead of a packet.
  // Bit 0x80 wins over the others, which must stand alone: 0x20 is a suspend, while 0x30 matches
  // none and falls through to the packet path.
  if (length == 8 && (raw[0] & 0xF0) != 0) {
    int code = -1;
    if (raw[0] & 0x80) code = UsbRecord::kSe0;
    else if ((raw[0] & 0x70) == 0x10) code = UsbRecord::kResume;
    else if ((raw[0] & 0x70) == 0x20) code = UsbRecord::kSuspend;
    else if ((raw[0] & 0x70) == 0x40) code = UsbRecord::kSe1;
    record[0] |= UsbRecord::kEventBit;
    if (code >= 0) {
      record[0] |= static_cast<std::uint8_t>(code);
      StampNs(record, t);
      double value = 0;
      if (code == UsbRecord::kSuspend) {
        // A suspend lasts until the time in the next packet's head. The other conditions store
        // their duration as a double in ticks of 20.83 ns.
        value = RawTimeNs(raw + size) - t;
      } else {
        std::memcpy(&value, raw + 8, 8);
        value *= 20.833333333;
      }
      std::memcpy(record + UsbRecord::kHeaderSize, &value, 8);
      if (state) *state = {a, raw, raw + 8, raw};
      return UsbRecord::kHeaderSize + UsbRecord::kEventPayloadSize;
    }
    packet = false;  // an unknown condition pattern: copied as a packet with code 0
  }
  const int syncCount = CountLowZeroBits(at(8), 1);
  int speed = UsbRecord::kFullSpeed;
  if (raw[0] & 0x04) {
    speed = UsbRecord::kLowSpeed;
    // Without new hardware, low speed packets are moved back by about 1600 ns and full speed ones
    // by about 200 ns; high speed times stay as stored.
    if (!newHardware) t -= 1599.9999999743998;
  } else if (raw[0] & 0x02) {
    speed = UsbRecord::kHighSpeed;
  } else if (!newHardware) {
    t -= 199.99999999679997;
  }
  const bool classic = speed != UsbRecord::kHighSpeed;
  if (packet) record[0] |= static_cast<std::uint8_t>(speed);
  StampNs(record, t);
  if (classic && (raw[1] & 0x10)) {
    // The low four bits are scaled by 5/4 and capped at 15: 8 gives 10 and so 0x2A, while 13 gives
    // 16 and so 0x2F.
    const int v = (raw[1] & 0x0F) * 5 / 4;
    record[1] = static_cast<std::uint8_t>(v > 15 ? 0x2F : 0x20 + v);
  }
  const bool external = mode == 3 && a > 2;
  if (external) record[1] |= UsbRecord::kExternalBit;
  if (classic) record[1] |= UsbRecord::kSyncBit;
  const bool stuffFlags = (raw[1] & 0x80) != 0;
  if (stuffFlags) record[3] |= UsbRecord::kBitStuffBit;

  // u is the number of stored bits per packet byte: 8 of data, 8 more for a byte of stuffing flags
  // and 2 for the external bits. A size of 151 in mode 3 with flags has 143 bytes after the head,
  // and (1144 + 4) / 18 is 63 with 14 left over, which rounds up to 64. One of these is the SYNC
  // byte, so 63 are copied.
  int u = stuffFlags ? 16 : 8;
  int shift = 0;
  if (external) {
    u += 2;
    shift = 4;
  }
  int n = (8 * a + shift) / u;
  if ((8 * a + shift) % u >= 8) ++n;
  // The first byte is the SYNC byte.
  const int first = 9;
  n = std::clamp(n - 1, 0, std::max(0, limit - first));
  int pos = UsbRecord::kHeaderSize;
  for (int i = 0; i < n; ++i) record[pos++] = at(first + i);
  if (classic) record[pos++] = static_cast<std::uint8_t>(syncCount);
  int after = first + n;
  if (mode == 3 && n > 2) {
    // The external bits are packed four packet bytes to one: 63 copied bytes give (122 >> 3) + 1 =
    // 16.
    const int count = ((2 * n - 4) >> 3) + 1;
    for (int i = 0; i < count; ++i) record[pos++] = at(after + i);
    after += count;
  }
  if (stuffFlags) {
    // The file spends one byte per flag pair, the record packs four pairs into one with the first
    // in the top bits: 1, 2, 3, 0 becomes 0x6C.
    for (int g = 0; g < (n + 3) / 4; ++g) {
      std::uint8_t b = 0;
      for (int k = 0; k < 4; ++k) b |= static_cast<std::uint8_t>((at(after + 4 * g + k) & 3) << (6 - 2 * k));
      record[pos++] = b;
    }
  }
  if (state) *state = {a, raw, raw + first, raw};
  return pos;
}

std::vector<legacy::MarkerInfo> COlderFileReader::ReadMarkers() {
  if (!valid_ || head_.words[4] == -1) return {};
  const std::size_t previous = archive_->MaxStringLength;
  // The tighter text limit holds for the marker list only. Exceptions from the list pass on to the
  // caller.
  archive_->MaxStringLength = kLongestMarkerText;
  std::vector<legacy::MarkerInfo> markers = ReadMarkerList(file_, *archive_, head_.words[3], head_.words[4]);
  archive_->MaxStringLength = previous;
  return markers;
}
