// The conversion of the oldest format: a text block, a table of packet
// positions and the bus line as a bit stream (one bit per bit time, idle as
// ones). Each region between two positions yields up to three records: a
// suspend, a second record (resume, SE0 or PRE packet) and the main record.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "documents/CTraceFile.h"
#include "documents/COlderFileReader.h"
#include "documents/CUsbOldFileConvertor.h"
#include "documents/OldestBitRoutines.h"
#include "documents/UsbInfoBlock.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"
#include "trace/CTraceEntity.h"
#include "trace/UsbPacketRecord.h"

using namespace TraceHeaderField;

namespace {

constexpr std::size_t kTextBlock = 100;
constexpr std::uint64_t kLongRegion = 1510;
constexpr std::uint64_t kRegionBuffer = 4096;
constexpr double kQuarterBitNs = 20.833333333;
constexpr double kShortSe0Ns = 1333.333333312;
constexpr std::uint32_t kBlankTrigger = 0x20202020u;

struct WaitCursorScope {
  WaitCursorScope() { platform::BeginWaitCursor(); }
  ~WaitCursorScope() { platform::EndWaitCursor(); }
};

struct OldestFlags {
  bool fullSpeed = true;   // F: one bit per full-speed bit time
  bool noIdle = false;     // E: packets are not timed
  int reserved = 0;        // D
  double Unit() const { return fullSpeed ? 32 : 256; }
};

struct TableEntry {
  std::uint64_t byte = 0;
  int bit = 0;
  std::uint8_t flags = 0;  // byte 1: bit 6 low-speed region, bit 7 gap
};

TableEntry DecodeEntry(const std::uint8_t* e) {
  TableEntry entry;
  entry.bit = e[0] & 7;
  entry.flags = e[1];
  entry.byte = static_cast<std::uint64_t>(e[1] & 0x1F) * 65535 + (e[2] | (e[3] << 8));
  return entry;
}

// One record being built: header, payload, and the packet's SYNC count.
struct Built {
  bool present = false;
  std::vector<std::uint8_t> bytes;

  void Event(int code, double durationNs, std::uint64_t bitPosition, const OldestFlags& f) {
    present = true;
    bytes.assign(UsbRecord::kHeaderSize + UsbRecord::kEventPayloadSize, 0);
    bytes[0] = UsbEventHeaderByte(code, 1);
    std::memcpy(bytes.data() + UsbRecord::kHeaderSize, &durationNs, 8);
    Stamp(bitPosition, false, false, f);
  }

  // b in stored bits (low-speed bits for a low-speed recording).
  void Stamp(std::uint64_t b, bool packet, bool lowInFull, const OldestFlags& f) {
    if (packet) b += lowInFull ? 64 : 8;
    if (!f.fullSpeed) b *= 8;
    std::uint32_t seconds = 0;
    if (b > 12000000) {
      seconds = static_cast<std::uint32_t>(b / 12000000);
      b %= 12000000;
    }
    const std::uint32_t microframe = static_cast<std::uint32_t>(b / 1500);
    const std::uint16_t ticks = static_cast<std::uint16_t>((b % 1500) * 5);
    SetUsbRecordStamp(bytes.data(), ticks, (seconds & 0x7FFFF) | (microframe << 19));
  }
};

// A packet record from the bits after its SYNC: unstuffed, packed, the
// SYNC count stored last.
Built PacketRecord(const std::vector<std::uint8_t>& bits, int syncZeros, int speed) {
  Built r;
  r.present = true;
  int errorBit = -1;
  const std::vector<std::uint8_t> unstuffed = oldestbits::RemoveBitStuffing(bits, &errorBit);
  std::vector<std::uint8_t> data = oldestbits::PackBits(unstuffed);
  if (data.size() > kRegionBuffer) data.resize(kRegionBuffer);
  r.bytes.assign(UsbRecord::kHeaderSize, 0);
  r.bytes[0] = static_cast<std::uint8_t>(UsbRecord::kChannelBit | speed);
  r.bytes[1] = 0x28 | UsbRecord::kSyncBit;  // EOP count 8, valid
  r.bytes.insert(r.bytes.end(), data.begin(), data.end());
  r.bytes.push_back(static_cast<std::uint8_t>(syncZeros));
  if (errorBit >= 0 && !data.empty()) {
    // One flag pair per data byte, four to a byte: the byte where the
    // seventh one was found is flagged.
    r.bytes[3] |= UsbRecord::kBitStuffBit;
    std::vector<std::uint8_t> flags(UsbFlagBlockLength(static_cast<int>(data.size()), speed), 0);
    const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(errorBit / 8), data.size() - 1);
    if (at / 4 < flags.size()) flags[at / 4] = static_cast<std::uint8_t>(1 << (6 - 2 * (at % 4)));
    r.bytes.insert(r.bytes.end(), flags.begin(), flags.end());
  }
  return r;
}

// Finds the SYNC: passes ones, takes a run of zeros closed by a one; a run
// shorter than three zeros is rejected unless any run will do. Returns the
// index of the first bit after the SYNC's closing one, or -1; start: the
// index of the SYNC's first zero.
long FindSync(const std::vector<std::uint8_t>& bits, bool anyRun, int* zeros, long* start, int* rejected) {
  std::size_t i = 0;
  *rejected = 0;
  while (i < bits.size()) {
    while (i < bits.size() && bits[i]) ++i;
    std::size_t j = i;
    while (j < bits.size() && !bits[j]) ++j;
    if (j == i || j >= bits.size()) return -1;
    if (j - i >= 3 || anyRun) {
      *zeros = static_cast<int>(j - i);
      *start = static_cast<long>(i);
      return static_cast<long>(j + 1);
    }
    ++*rejected;
    i = j;
  }
  return -1;
}

std::uint8_t PackByte(const std::vector<std::uint8_t>& bits, std::size_t from) {
  std::uint8_t b = 0;
  for (std::size_t k = 0; k < 8; ++k) b = static_cast<std::uint8_t>((b << 1) | (bits[from + k] & 1));
  return b;
}

struct Region {
  Built condition, second, main;
};

// Parses one region between two table entries.
Region ParseRegion(platform::File& file, std::uint64_t streamStart, const TableEntry& e0, const TableEntry& e1,
                   const OldestFlags& f) {
  Region out;
  std::uint64_t start = e0.byte;
  const std::uint64_t end = e1.byte;
  if ((e0.flags & 0x80) && (e1.flags & 0x80)) {
    out.main.Event(UsbRecord::kSe0, static_cast<double>(end - start) * f.Unit() * kQuarterBitNs, 8 * start, f);
    return out;
  }
  if (e1.flags & 0x80) return out;
  std::uint64_t o = end - start;
  int firstBit = e0.bit;
  if (o > kLongRegion) {
    // Leading idle bytes: a resume when a single zero bit follows them,
    // else a packet after a long idle.
    std::vector<std::uint8_t> chunk(800);
    std::uint64_t g = 0;
    std::uint8_t x = 0xFF;
    bool found = false;
    while (!found && g < o) {
      const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(800, o - g));
      const std::uint32_t got = file.ReadAt(streamStart + start + g, chunk.data(), want);
      if (got == 0) break;
      for (std::uint32_t k = 0; k < got; ++k, ++g) {
        if (chunk[k] != 0xFF) {
          x = chunk[k];
          found = true;
          break;
        }
      }
    }
    const int ones = oldestbits::CountLeadingOnes(x);
    bool single = ones < 8 && static_cast<std::uint8_t>(x | (0x80 >> ones)) == 0xFF;
    if (single && ones == 7) {
      std::uint8_t next = 0xFF;
      file.ReadAt(streamStart + start + g + 1, &next, 1);
      single = (next & 0x80) != 0;
    }
    if (!single) {
      start += g;
      o -= g;
      if (g != 0) firstBit = 0;
    } else {
      out.main.Event(UsbRecord::kSe0, kShortSe0Ns, 8 * (start + o), f);
      out.second.Event(UsbRecord::kResume, static_cast<double>(o - g) * f.Unit() * kQuarterBitNs, 8 * (start + g),
                       f);
      if (g > 450)
        out.condition.Event(UsbRecord::kSuspend, static_cast<double>(g) * f.Unit() * kQuarterBitNs,
                            start * 8 + 36000, f);
      return out;
    }
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(o, kRegionBuffer)));
  if (!bytes.empty()) bytes.resize(file.ReadAt(streamStart + start, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  const std::vector<std::uint8_t> stored =
      oldestbits::ExtractBits(bytes.data(), static_cast<std::uint64_t>(firstBit), bytes.size() * 8);
  const std::uint64_t base = start * 8 + static_cast<std::uint64_t>(firstBit);
  bool low = f.fullSpeed && (e1.flags & 0x40);
  std::vector<std::uint8_t> bits = low ? oldestbits::ReduceEightToOne(stored) : stored;
  int zeros = 0, rejected = 0;
  long syncStart = 0;
  long after = FindSync(bits, low, &zeros, &syncStart, &rejected);
  if (after < 0 && f.fullSpeed && f.noIdle && rejected > 7 && !low) {
    low = true;
    bits = oldestbits::ReduceEightToOne(stored);
    after = FindSync(bits, true, &zeros, &syncStart, &rejected);
  }
  if (after < 0) {
    out.main.Event(UsbRecord::kSe0, kShortSe0Ns, 8 * end, f);
    return out;
  }
  const std::uint64_t scale = low ? 8 : 1;
  std::uint64_t packetAt = base + static_cast<std::uint64_t>(syncStart) * scale;
  std::vector<std::uint8_t> rest(bits.begin() + after, bits.end());
  if (!low && rest.size() >= 8 && PackByte(rest, 0) == 0x3C) {
    // A PRE packet at full speed, then a low-speed packet at 1/8 the rate.
    out.second.present = true;
    out.second.bytes.assign(UsbRecord::kHeaderSize, 0);
    out.second.bytes[0] = static_cast<std::uint8_t>(UsbRecord::kChannelBit | UsbRecord::kFullSpeed);
    out.second.bytes[1] = 0x28 | UsbRecord::kSyncBit;
    out.second.bytes.push_back(0x3C);
    out.second.bytes.push_back(static_cast<std::uint8_t>(zeros));
    if (!f.noIdle) out.second.Stamp(packetAt, true, false, f);
    const std::vector<std::uint8_t> lowBits = oldestbits::ReduceEightToOne({rest.begin() + 8, rest.end()});
    int lowZeros = 0, lowRejected = 0;
    long lowStart = 0;
    const long lowAfter = FindSync(lowBits, true, &lowZeros, &lowStart, &lowRejected);
    packetAt = base + static_cast<std::uint64_t>(after + 8) + (lowAfter < 0 ? 0 : static_cast<std::uint64_t>(lowStart) * 8);
    rest = lowAfter < 0 ? lowBits : std::vector<std::uint8_t>(lowBits.begin() + lowAfter, lowBits.end());
    if (lowAfter >= 0) zeros = lowZeros;
    low = true;
  }
  const int speed = low || !f.fullSpeed ? UsbRecord::kLowSpeed : UsbRecord::kFullSpeed;
  out.main = PacketRecord(rest, zeros, speed);
  if (!f.noIdle) out.main.Stamp(packetAt, true, low && f.fullSpeed, f);
  return out;
}

}  // namespace

void CUsbOldFileConvertor::ConvertOldestFile(const std::string& source, const std::string& target) {
  platform::File file;
  if (!file.Open(source, platform::File::modeRead | platform::File::shareDenyNone)) return;
  WaitCursorScope wait;
  const std::uint64_t size = file.GetLength();
  char text[kTextBlock + 1] = {};
  std::uint32_t trigger = 0, n = 0;
  // A file that ends before its text block, its table or the packets the
  // table gives was cut short: named and said so.
  const std::string cutShort = COlderFileReader::ShortFileText(source, size);
  if (size < kTextBlock || file.ReadAt(0, text, kTextBlock) != kTextBlock) {
    platform::MessageBox(cutShort, platform::MB_ICONERROR);
    return;
  }
  std::memcpy(&trigger, text + 42, 4);
  std::memcpy(&n, text + 46, 4);
  int major = 0, minor = 0, unused = 0, flagD = 0, flagE = 0, flagF = 0;
  std::sscanf(text, "ZEDAUSBKQ%d.%d,%d,%1d%1d%1d ", &major, &minor, &unused, &flagD, &flagE, &flagF);
  // The table and the positions in it must lie in the file.
  std::vector<TableEntry> entries(1);
  if (n > (size - kTextBlock) / 4) {
    platform::MessageBox(cutShort, platform::MB_ICONERROR);
    return;
  }
  std::vector<std::uint8_t> table(4ull * n);
  if (n != 0 && file.ReadAt(kTextBlock, table.data(), static_cast<std::uint32_t>(table.size())) != table.size()) {
    platform::MessageBox(CTraceFile::kReadErrorText, platform::MB_ICONERROR);
    return;
  }
  const std::uint64_t streamStart = kTextBlock + 4ull * n;
  const std::uint64_t streamBytes = size - streamStart;
  for (std::uint32_t j = 0; j < n; ++j) {
    const TableEntry e = DecodeEntry(table.data() + 4 * j);
    if (e.byte < entries.back().byte) {
      platform::MessageBox(CTraceFile::kReadErrorText, platform::MB_ICONERROR);
      return;
    }
    if (e.byte > streamBytes) {
      platform::MessageBox(cutShort, platform::MB_ICONERROR);
      return;
    }
    entries.push_back(e);
  }

  OldestFlags f;
  f.fullSpeed = flagF != 0;
  f.noIdle = flagE != 0;
  f.reserved = flagD;
  CreateNewFile(target);
  TraceFileHeader& h = *GetHeader();
  std::string comment;
  for (std::size_t k = 50; k < kTextBlock && text[k]; ++k) comment.push_back(text[k]);
  h.SetText(kComment, 128, comment);
  const std::size_t slash = source.find_last_of('/');
  h.SetText(kSourceName, 64, source.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 63));
  std::int32_t triggerIndex = static_cast<std::int32_t>(trigger);
  UsbInfoBlock* block = GetInfoBlock();
  if (block) {
    block->timingUnchecked = flagE == 0 ? 1 : 0;
    block->reservedA = static_cast<std::uint32_t>(flagD);
    block->channelSpeed[1] = f.fullSpeed ? 1 : 2;
  }
  if (trigger == kBlankTrigger) {
    triggerIndex = -1;
    if (block) block->origin = 0;
  } else {
    if (block) block->origin = 1;
    if (major == 1 && minor == 25) {
      major = 0;
      minor = 9;
    }
  }
  BeginTraceFile();
  const int version = minor >= 10 ? (major << 8) | ((minor / 10) << 4) | (minor % 10) : (major << 8) | (minor << 4);
  h.SetU16(kSoftwareVersion, static_cast<std::uint16_t>(version));

  std::unique_ptr<CTraceEntity> accessor = CreateLevelReader(0);
  SetAppendAccessor(accessor.get());
  std::uint64_t written = 0;
  std::int32_t adjusted = triggerIndex;
  bool firstMain = true;
  auto append = [&](const Built& r) {
    AppendRecord(r.bytes.data(), static_cast<std::uint32_t>(r.bytes.size()));
    written += r.bytes.size();
  };
  for (std::uint32_t j = 0; j < n; ++j) {
    Region region = ParseRegion(file, streamStart, entries[j], entries[j + 1], f);
    const bool beforeTrigger = triggerIndex >= 0 && static_cast<std::int64_t>(j) < triggerIndex;
    if (region.condition.present) {
      append(region.condition);
      if (beforeTrigger) ++adjusted;
    }
    if (region.second.present) {
      append(region.second);
      if (beforeTrigger) ++adjusted;
    }
    Built& main = region.main;
    if (main.present && firstMain && !IsUsbEventRecord(main.bytes.data())) {
      // A packet cut off at the start of the recording.
      const std::uint8_t pid = main.bytes.size() > UsbRecord::kHeaderSize + 1 ? main.bytes[UsbRecord::kHeaderSize] : 0;
      if (((pid >> 4) ^ (pid & 0x0F)) != 0x0F) main.present = false;
    }
    if (main.present) {
      firstMain = false;
      append(main);
    } else if (beforeTrigger) {
      --adjusted;
    }
  }
  SetAppendAccessor(nullptr);
  h.SetSectionLength(TraceSection::kRecords, static_cast<std::int32_t>(written));
  h.SetI32(kTriggerItem, adjusted);
  RewriteTrailingSections(kSectionAllTrailing);
  CommitNewFile();
  succeeded_ = true;
}
