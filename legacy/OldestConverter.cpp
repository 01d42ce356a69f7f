/*
 * Converts a trace file, recognised by its nine-byte signature, into the record format that
 * OlderRecord.h describes. The source is read into memory whole and split by its index into
 * regions of raw bits, and a region yields at most three records. One append step adds each record
 * to the data and its entry to the length table, while the trigger index changes from counting
 * regions to counting records. Output goes to a temporary file that is committed to the target
 * last, so a return of false comes before any writing.
 */
#include "legacy/OldestConverter.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "documents/OldestBitRoutines.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "documents/RecFileInfo.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"

namespace legacy {

namespace {

constexpr std::size_t kTextBlock = 100;
constexpr std::uint64_t kLongRegion = 1510;

// One output record in pieces. Until append runs, entry holds only extra flag bits; append adds
// the payload length and leaves out records that are not present.
struct Record {
  std::uint8_t head[8] = {};
  std::vector<std::uint8_t> payload;
  std::vector<std::uint8_t> appended;
  std::uint16_t entry = 0;
  bool present = false;
};

// How raw bits relate to time: with fullSpeedBranch one bit is one tick of 1/12 us, without it
// eight. With noIdle, packet records keep a zero time.
struct Context {
  bool fullSpeedBranch = true;
  bool noIdle = false;
};

// A packet's time is moved eight of its own bits past the given position, which is 64 ticks for a
// low-speed packet in the full-speed branch. There, position 30000 of a full-speed packet becomes
// 30008, stored as 2 ms and 6008 ticks. Milliseconds wrap at 65536.
void StampBits(Record& r, std::uint64_t a, bool packet, bool lowPacket, const Context& c) {
  if (packet) a += lowPacket && c.fullSpeedBranch ? 64 : 8;
  if (!c.fullSpeedBranch) a *= 8;
  const unsigned ticks = static_cast<unsigned>(a % 12000);
  const unsigned ms = static_cast<unsigned>((a / 12000) & 0xFFFF);
  const unsigned s = ms / 1000;
  const unsigned w4 = ((ms - 1000 * s) | (s << 10)) & 0xFFFF;
  r.head[2] = static_cast<std::uint8_t>(ticks);
  r.head[3] = static_cast<std::uint8_t>(ticks >> 8);
  r.head[4] = static_cast<std::uint8_t>(w4);
  r.head[5] = static_cast<std::uint8_t>(w4 >> 8);
}

// The payload is the eight bytes of a double, a length in quarter bits; that size and the flags
// are what IsEventRecord looks for.
Record Event(std::uint8_t flags, double quarterBits, std::uint64_t bitPosition, const Context& c) {
  Record r;
  r.present = true;
  r.head[0] = flags;
  r.payload.resize(8);
  std::memcpy(r.payload.data(), &quarterBits, 8);
  StampBits(r, bitPosition, false, false, c);
  return r;
}

// Position of an index entry in bits from the raw data start.
std::uint64_t EntryBits(const std::uint8_t* e) {
  // A block counts 65535 bytes, not 65536, and the mask keeps the flag bits 0x80 and 0x40 out of
  // the position. Hex bytes 03 01 10 00 give (65535 + 16) * 8 + 3 = 524411.
  const std::uint64_t byte = static_cast<std::uint64_t>(e[1] & 0x1F) * 65535 + (e[2] | (e[3] << 8));
  return byte * 8 + (e[0] & 7);
}

// Finds the SYNC in bits: the first run of more than two zeros (any zero
// run in low-speed mode). Returns the index of the first bit after the SYNC
// or -1; zeros: the SYNC's zero count; glitches: shorter runs passed.
long FindSync(const std::vector<std::uint8_t>& bits, bool lowMode, int* zeros, int* glitches) {
  std::size_t i = 0;
  *glitches = 0;
  while (i < bits.size()) {
    while (i < bits.size() && bits[i]) ++i;
    std::size_t j = i;
    while (j < bits.size() && !bits[j]) ++j;
    const std::size_t run = j - i;
    if (run == 0) break;
    if (run > 2 || lowMode) {
      if (j >= bits.size()) return -1;
      *zeros = static_cast<int>(run);
      return static_cast<long>(j + 1);  // past the SYNC's closing one
    }
    ++*glitches;
    i = j;
  }
  return -1;
}

std::uint8_t SyncByte(int zeros) {
  // Leading zeros missing from the SYNC show as ones: five zeros give 0xC1, seven or more give
  // 0x01.
  const int missing = zeros >= 7 ? 0 : 7 - zeros;
  return static_cast<std::uint8_t>(0x01 | (0xFF << (8 - missing)));
}

// Builds a packet record from bits after the SYNC.
Record PacketRecord(const std::vector<std::uint8_t>& bits, int zeros, bool low) {
  Record r;
  r.present = true;
  int errorBit = -1;
  std::vector<std::uint8_t> unstuffed = oldestbits::RemoveBitStuffing(bits, &errorBit);
  std::vector<std::uint8_t> bytes = oldestbits::PackBits(unstuffed);
  if (errorBit >= 0 && static_cast<std::size_t>(errorBit / 8) >= bytes.size()) {
    // The seven ones fell into the end of the region: pad the cut byte.
    std::vector<std::uint8_t> padded(unstuffed);
    while (padded.size() % 8) padded.push_back(1);
    bytes = oldestbits::PackBits(padded);
  }
  r.payload.push_back(SyncByte(zeros));
  r.payload.insert(r.payload.end(), bytes.begin(), bytes.end());
  // The length table holds at most 2047 payload bytes: a longer record
  // would put every record after it out of step.
  if (r.payload.size() > rec::kLengthMask) r.payload.resize(rec::kLengthMask);
  if (low) r.head[0] |= rec::kLowSpeed;
  if (errorBit >= 0 && r.payload.size() >= 2) {
    r.head[1] |= 0x80;
    // One mark byte for each payload byte after the SYNC, the size RecordExtraSize counts.
    // errorBit also counts from after the SYNC, so 19 marks index 2, which is payload byte 3. The
    // clamp covers a payload cut to 2047 bytes.
    r.appended.assign(r.payload.size() - 1, 0);
    const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(errorBit / 8), r.appended.size() - 1);
    r.appended[at] = 1;
    r.entry |= rec::kAppended;
  }
  return r;
}

}  // namespace

bool ConvertOldTrace(const std::string& source, const std::string& target, bool* cutShort) {
  bool cut = false;
  if (cutShort == nullptr) cutShort = &cut;
  *cutShort = false;
  platform::File in(source, platform::File::modeRead | platform::File::shareDenyNone);
  const std::uint64_t size = in.GetLength();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (in.Read(bytes.data(), static_cast<std::uint32_t>(size)) != size) return false;
  in.Close();
  if (size < 9 || std::memcmp(bytes.data(), "ZEDAUSBKQ", 9) != 0) return false;
  // The format's own: from here a file that ends too soon was cut short.
  auto ended = [cutShort] {
    *cutShort = true;
    return false;
  };
  if (size < kTextBlock) return ended();
  char text[kTextBlock + 1] = {};
  std::memcpy(text, bytes.data(), kTextBlock);
  int major = 0, minor = 0, unused = 0, kind = 0, noIdle = 0, fullBranch = 0;
  // One-digit widths separate flags that stand side by side: 211 reads as kind 2, noIdle 1,
  // fullBranch 1. Fields that do not parse keep their zero.
  std::sscanf(text, "ZEDAUSBKQ%d.%d,%d,%1d%1d%1d ", &major, &minor, &unused, &kind, &noIdle, &fullBranch);
  std::uint32_t triggerWord = 0, n = 0;
  std::memcpy(&triggerWord, bytes.data() + 42, 4);
  std::memcpy(&n, bytes.data() + 46, 4);
  // Dividing keeps the test free of 32-bit overflow, and passing it means the subtraction for
  // rawBits cannot go below zero.
  if (n > (size - kTextBlock) / 4) return ended();
  const std::uint8_t* index = bytes.data() + kTextBlock;
  const std::uint8_t* raw = bytes.data() + kTextBlock + 4ull * n;
  const std::uint64_t rawBits = (size - kTextBlock - 4ull * n) * 8;
  // Positions must increase and lie in the raw data.
  std::uint64_t previous = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint64_t at = EntryBits(index + 4 * k);
    // Equal positions pass and give an empty region; a step back is a format error, not a cut
    // file. The unsigned region lengths below rely on this order.
    if (at < previous) return false;
    if (at > rawBits) return ended();
    previous = at;
  }

  RecFileInfo info;
  info.convertedFlag = 1;
  info.convertedSourceName = source;
  std::string comment;
  for (std::size_t k = 50; k < kTextBlock && text[k]; ++k) comment.push_back(text[k]);
  info.SetComment(comment);
  info.triggerKind = kind;
  info.noIdleState = noIdle;
  info.fullSpeedBranch = fullBranch;
  info.bitmapPosition = 0;
  info.bitmapsValid = 0;
  info.options = std::make_unique<RecordingOptions>();
  std::int32_t trigger = static_cast<std::int32_t>(triggerWord);
  if (triggerWord == 0x20202020u) {
    trigger = -1;
    info.oldestVariant = 1;
  }
  if (major == 1 && minor == 25 && trigger != -1) {
    major = 0;
    minor = 9;
  }
  // Counted in 16 bits, as stored: numbers beyond any real version wrap.
  const auto high = static_cast<std::uint32_t>(major) << 8;
  // Coded as hex digits: 1.25 becomes 0x125, 1.5 becomes 0x150, and the 0.9 set above becomes
  // 0x90.
  info.applicationVersion = static_cast<std::uint16_t>(
      minor >= 10 ? high + 0x10u * static_cast<std::uint32_t>(minor / 10) + static_cast<std::uint32_t>(minor % 10)
                  : high + 0x10u * static_cast<std::uint32_t>(minor));

  Context c;
  c.fullSpeedBranch = fullBranch != 0;
  c.noIdle = noIdle != 0;
  // Quarter bits of full-speed time in one raw byte: 8 * 4, and eight times that when each bit
  // lasts eight ticks.
  const double unit = c.fullSpeedBranch ? 32 : 256;

  std::vector<std::uint8_t> data;
  std::vector<std::uint16_t> table;
  // Counted wider than the stored word: a trigger index near the top of the
  // word moves past it when records are added before it.
  std::int64_t newTrigger = trigger;
  bool firstMain = true;
  auto append = [&](Record& r, bool main) {
    if (!r.present) return;
    std::uint16_t entry = static_cast<std::uint16_t>(r.payload.size() & rec::kLengthMask) | r.entry;
    if (r.head[0] & rec::kEventFlags) entry |= rec::kOutsideTransaction;
    if (main && r.payload.size() >= 2 && !(r.head[0] & rec::kEventFlags)) {
      if (r.payload[1] == 0xA5) entry |= rec::kOutsideTransaction;
    }
    r.entry = entry;
    data.insert(data.end(), r.head, r.head + 8);
    data.insert(data.end(), r.payload.begin(), r.payload.end());
    data.insert(data.end(), r.appended.begin(), r.appended.end());
    table.push_back(entry);
  };

  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint8_t* e1 = index + 4 * k;
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    // Region k runs from entry k - 1 to entry k; the first starts at position 0 with no flags set.
    const std::uint8_t* e0 = k ? index + 4 * (k - 1) : zero;
    std::uint64_t startBit = EntryBits(e0), endBit = EntryBits(e1);
    const std::uint64_t startByte = startBit / 8, endByte = endBit / 8;
    Record suspend, second, main;
    if ((e0[1] & 0x80) && (e1[1] & 0x80)) {
      main = Event(0x80, static_cast<double>(endByte - startByte) * unit, startBit, c);
    } else {
      const std::uint64_t L = endByte - startByte;
      bool skip = false;
      if (L > kLongRegion) {
        if (e1[1] & 0x80) {
          skip = true;
        } else {
          // Skips idle ones without looking at the region's first two bytes. If the ones reach the
          // end, x becomes 0xFF and nothing past the region is read.
          std::uint64_t g = 2;
          while (startByte + g < endByte && raw[startByte + g] == 0xFF) ++g;
          const std::uint8_t x = startByte + g < endByte ? raw[startByte + g] : 0xFF;
          const int ones = oldestbits::CountLeadingOnes(x);
          // True for a byte with exactly one zero: 0xEF filled at that bit is 0xFF, while 0xE7
          // gives 0xF7. Without ones < 8 a plain 0xFF would pass too.
          const bool glitch = ones < 8 && static_cast<std::uint8_t>(x | (0x80 >> ones)) == 0xFF;
          if (glitch) {
            main = Event(0x84, 64, endByte * 8, c);
            second = Event(0x10, static_cast<double>(L - g) * unit, (startByte + g) * 8, c);
            if (g > 450) suspend = Event(0x20, static_cast<double>(g) * unit, startByte * 8 + 36000, c);
            skip = true;
          } else {
            startBit = (startByte + g) * 8;
          }
        }
      } else if (e1[1] & 0x80) {
        skip = true;
      }
      if (!skip) {
        std::vector<std::uint8_t> bits = oldestbits::ExtractBits(raw, startBit, endBit);
        bool lowMode = c.fullSpeedBranch && (e1[1] & 0x40);
        std::vector<std::uint8_t> work = lowMode ? oldestbits::ReduceEightToOne(bits) : bits;
        int zeros = 0, glitches = 0;
        long after = FindSync(work, lowMode, &zeros, &glitches);
        // With noIdle set, eight or more short zero runs are taken as a sign of low speed that the
        // index did not flag, so the bits are reduced and searched again.
        if (after < 0 && c.fullSpeedBranch && c.noIdle && glitches >= 8) {
          lowMode = true;
          work = oldestbits::ReduceEightToOne(bits);
          after = FindSync(work, true, &zeros, &glitches);
        }
        if (after < 0) {
          main = Event(0x84, 64, endBit, c);
        } else {
          // Packets are timed from the first bit of their SYNC.
          const std::uint64_t scale = lowMode ? 8 : 1;
          // after - 1 - zeros is the first zero of the SYNC. In low mode, after = 12 and zeros = 7
          // put it 4 * 8 = 32 raw bits past startBit.
          const std::uint64_t syncStart = startBit + static_cast<std::uint64_t>(after - 1 - zeros) * scale;
          std::uint64_t mainStart = syncStart;
          std::vector<std::uint8_t> rest(work.begin() + after, work.end());
          bool low = lowMode || !c.fullSpeedBranch;
          // 0x3C is the PID of PRE. It gets a record of its own in second, and the low-speed
          // packet behind it becomes main.
          if (rest.size() >= 8 && oldestbits::PackBits({rest.begin(), rest.begin() + 8})[0] == 0x3C && !lowMode) {
            second.present = true;
            second.payload = {SyncByte(zeros), 0x3C};
            if (!c.noIdle) StampBits(second, syncStart, true, false, c);
            std::vector<std::uint8_t> lowBits = oldestbits::ReduceEightToOne({rest.begin() + 8, rest.end()});
            int lowZeros = 0, lowGlitches = 0;
            const long lowAfter = FindSync(lowBits, true, &lowZeros, &lowGlitches);
            rest = lowAfter < 0 ? lowBits : std::vector<std::uint8_t>(lowBits.begin() + lowAfter, lowBits.end());
            zeros = lowAfter < 0 ? zeros : lowZeros;
            // The PRE part counts in single raw bits, the low-speed part in eights: after = 8,
            // lowAfter = 10 and lowZeros = 7 give 8 + 8 + 2 * 8 = 32.
            mainStart = startBit + static_cast<std::uint64_t>(after) + 8 +
                        (lowAfter < 0 ? 0 : static_cast<std::uint64_t>(lowAfter - 1 - lowZeros) * 8);
            low = true;
          }
          main = PacketRecord(rest, zeros, low || !c.fullSpeedBranch);
          if (!c.noIdle) StampBits(main, mainStart, true, low && c.fullSpeedBranch, c);
          if (main.payload.size() >= 2) {
            const std::uint8_t pid = main.payload[1];
            // These are OUT, IN and SETUP, which open a transaction. After a PRE, the PRE's record
            // carries the flag, being the first of the two.
            if (pid == 0x87 || pid == 0x96 || pid == 0xB4) {
              if (second.present && second.payload.size() == 2) second.entry |= rec::kOpensTransaction;
              else main.entry |= rec::kOpensTransaction;
            }
          }
        }
      }
    }
    // k and trigger count regions, newTrigger counts records: a PRE with its packet moves it up by
    // one, a region without records down by one. A trigger of -1 stays -1.
    const bool beforeTrigger = newTrigger >= 0 && static_cast<std::int64_t>(k) < trigger;
    if (suspend.present) {
      append(suspend, false);
      if (beforeTrigger) ++newTrigger;
    }
    if (second.present) {
      append(second, false);
      if (beforeTrigger) ++newTrigger;
    }
    // firstMain is cleared only by a main record that is kept, so several broken packets in a row
    // can go; events are not dropped here.
    if (main.present && firstMain && !(main.head[0] & rec::kEventFlags) &&
        (main.payload.size() < 2 || !IsValidPid(main.payload[1]))) {
      main.present = false;  // a packet cut off at the start of the recording
    }
    if (main.present) {
      firstMain = false;
      append(main, true);
    } else if (beforeTrigger && !suspend.present && !second.present) {
      --newTrigger;
    }
  }

  platform::TempFile temp(platform::FolderOf(platform::AbsolutePath(target)), ".convert");
  platform::File& file = temp.file();
  {
    platform::FileArchiveStream stream(&file);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteString(kOlderMagic);
    for (int q = 0; q < 12; ++q) {
      std::uint32_t v = 0xFFFFFFFF;
      if (q == 0) v = static_cast<std::uint32_t>(table.size());
      if (q == 2) v = static_cast<std::uint32_t>(newTrigger);
      ar << v;
    }
    info.streamPosition = [&file]() { return file.GetPosition(); };
    ar.WriteObject(&info);
    info.streamPosition = nullptr;
    ar.WriteString("DocHeaderEnd");
    ar.Write(data.data(), data.size());
    ar.Flush();
    // Needs the flush above, or bytes still buffered would be missing from the offset. The length
    // table begins here, and the offset is patched into the header once the archive is closed.
    const std::uint32_t endOfData = static_cast<std::uint32_t>(file.GetPosition());
    for (std::uint16_t e : table) ar << e;
    ar.Close();
    file.WriteAt(26, &endOfData, 4);
  }
  temp.CommitTo(target);
  return true;
}

}  // namespace legacy
