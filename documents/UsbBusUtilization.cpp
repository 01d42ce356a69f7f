/*
 * Sums bus time and bits over a range of packets into rows: all packets, each speed, transactions
 * by bus type, and chosen devices. Compute walks the packets once; each adds to the global row, to
 * the speed rows whose search accepts it and, through its parent transaction, to the transaction
 * and device rows. Rows with idle time span a transaction from its first packet's start to its
 * last packet's end, the others add up packet durations. Times inside Compute are nanoseconds,
 * made from time stamps by a factor of 0.01. The format functions turn sums into text.
 */
#include "documents/UsbBusUtilization.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <memory>
#include <vector>

#include "documents/CAnalyzerDoc.h"
#include "search/CSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CTraceEntity.h"
#include "trace/CTraceItemWalker.h"
#include "trace/LevelItemId.h"
#include "trace/UsbPacketRecord.h"
#include "trace/UsbPacketTimes.h"

namespace busutil {

namespace {

// Time of one data bit at a transaction's speed (0 high, 1 full, 2 low).
constexpr double kBitTime[] = {2.0833333333333335, 83.33333333333333, 666.6666666666666, 0.0};

std::int64_t PacketTime(CAnalyzerDoc& doc, std::int32_t index) {
  std::unique_ptr<CTraceEntity> reader = doc.GetItemReader(MakeItemId(0, static_cast<std::uint32_t>(index)));
  if (!reader) return 0;
  CBusTimeStamp stamp;
  reader->GetPacketTime(stamp);
  return stamp.Time();
}

// Mirrors the lowest bits: with 7 bits, 0x40 becomes 1 and 0x60 becomes 3.
int ReverseBits(int value, int bits) {
  int out = 0;
  for (int i = 0; i < bits; ++i)
    if (value & (1 << i)) out |= 1 << (bits - 1 - i);
  return out;
}

bool MatchDevice(const Options& options, const std::uint8_t* r) {
  // With this option a record needs bit 0 or bit 3 of its third byte to count.
  if (options.acknowledgedOnly && (r[2] & 0x09) == 0) return false;
  const int address = ReverseBits(r[0] & 0x7F, 7);
  const int endpoint = ReverseBits(r[3] >> 4, 4);
  // A list entry holds the address in its low byte and the endpoint from bit 8 on: 0x0203 is
  // address 3, endpoint 2. A record matches it with 0x60 in the low seven bits of r[0] and 4 in
  // the upper half of r[3], both stored mirrored.
  for (std::uint32_t d : options.deviceList)
    if (static_cast<int>(d & 0xFF) == address && static_cast<int>((d >> 8) & 0x1F) == endpoint) return true;
  return false;
}

// A speed row: search settings holding one bus-condition search for one
// bus speed, and the sums of the packets it matches.
struct SpeedCounter {
  std::unique_ptr<CSearchOptions> search;
  double time = 0;
  double bits = 0;
  // One bit for each channel that contributed, as in the rows.
  std::uint32_t channels = 0;
  int row = 0;
  // The search's verdict on packet records (not bus events) by their first
  // byte, which alone decides it: -1 until asked once.
  std::array<std::int8_t, 256> packetVerdict;
};

SpeedCounter MakeSpeedCounter(std::uint32_t speedBit, int row) {
  SpeedCounter counter;
  counter.search = std::make_unique<CSearchOptions>();
  counter.search->NeedsPacketView = 0;  // the record's first byte decides
  auto* thing = new CBusCondSearchableThing;
  static_cast<CUsbBusCondSearchMethod*>(thing->Method)->SetConditionMask(speedBit);
  counter.search->AddSearchableThing(thing);
  counter.row = row;
  counter.packetVerdict.fill(-1);
  return counter;
}

}  // namespace

// A row that nothing was added to still counts as one bus, so the result can serve as a divisor.
int RowSums::Buses() const { return std::max(1, std::popcount(channels)); }

double PacketBits(double duration, int speedCode) {
  switch (speedCode) {
    // The duration is in nanoseconds, so 480 Mb/s is 0.48 bits for each; low speed is an eighth of
    // full speed. 1000 ns give 480, 12 or 1.5 bits.
    case 0: return duration * 0.48;
    case 1: return duration * 0.012;
    case 2: return duration * 0.012 * 0.125;
    default: return 0.0;
  }
}

bool IsMixedSpeedTrace(CAnalyzerDoc& doc) {
  const int speed0 = doc.GetChannelSpeed(0);
  const int speed1 = doc.GetChannelSpeed(1);
  // Mixed means that more than one channel was recorded and exactly one of the two runs at high
  // speed (code 0). Full speed beside low speed is not mixed.
  return std::popcount(doc.GetRecordedChannels()) > 1 && ((speed0 == 0) != (speed1 == 0));
}

std::int64_t ComputeTime(CAnalyzerDoc& doc, std::int32_t from, std::int32_t to) {
  if (doc.GetLevelItemCount(0) == 0 || from < 0 || to < 0) return 0;
  // Measured from start to start, so the duration of the packet at "to" is left out. The result is
  // in time-stamp units; Compute scales it.
  return PacketTime(doc, to) - PacketTime(doc, from);
}

Result Compute(CAnalyzerDoc& doc, std::int32_t from, std::int32_t to, std::int64_t totalTime,
               const Options& options) {
  Result result;
  result.total = static_cast<double>(totalTime) * 0.01;
  // With an empty device list the device rows are neither summed nor marked as filled.
  const bool devices = options.devices && !options.deviceList.empty();
  const int speed0 = doc.GetChannelSpeed(0);
  const int speed1 = doc.GetChannelSpeed(1);
  result.mixed = IsMixedSpeedTrace(doc);
  auto& rows = result.rows;
  // Adds to a row what one channel's packets or transactions took.
  auto add = [&rows](int row, int channel, double time, double bits) {
    rows[row].time += time;
    rows[row].bits += bits;
    rows[row].channels |= 1u << channel;
  };
  // One counter per checked speed row, matched through its search.
  std::vector<SpeedCounter> counters;
  if (options.lowSpeed) counters.push_back(MakeSpeedCounter(BusCondition::kLowSpeed, kLowSpeed));
  if (options.fullSpeed) counters.push_back(MakeSpeedCounter(BusCondition::kFullSpeed, kFullSpeed));
  if (options.highSpeed) counters.push_back(MakeSpeedCounter(BusCondition::kHighSpeed, kHighSpeed));
  SearchRecord record;
  CTraPool* store = doc.GetTraPool();
  auto* access = dynamic_cast<CTraceDocumentAccess*>(&doc);
  // The range is half open: "to" itself is not walked. Without a store or with an empty range the
  // loop is skipped, and the requested rows come out filled with zeros.
  if (store != nullptr && access != nullptr && from >= 0 && to > from) {
    const bool transactionsBuilt = store->GetItemCount(1) > 0;
    // Kept for each channel, because packets of the two channels can alternate while a transaction
    // is open on both.
    LevelItemId lastTransaction[2] = {kNoItem, kNoItem};
    double transactionStart[2] = {0, 0};
    // What the loop knows of the last packet and its transaction: a packet
    // that is the next sibling of the last one has its parent, so the store
    // is asked for a parent (a walk along the siblings) once per
    // transaction, and the transaction's record and device match are found
    // once too.
    LevelItemId previous = kNoItem, previousNext = kNoItem, previousParent = kNoItem;
    LevelItemId factsParent = kNoItem;
    const CUsbPacketTimeReader times(&doc);
    const std::uint8_t* r = nullptr;
    bool countData = true;
    bool matched = false;
    CCachedTraceItemWalker walker(access, from, to - 1, "Calculating Bus Utilization", false, 0, nullptr);
    for (; walker.IsValid(); walker.Advance()) {
      CTraceEntity* packet = walker.GetEntity();
      if (packet == nullptr) break;
      const std::uint8_t* bytes = packet->GetRecordBytes();
      // Bus events are left out of every sum, the global row included.
      if (bytes[0] & UsbRecord::kEventBit) continue;
      const double d = times.DurationOf(*packet);
      const int speedCode = bytes[0] & UsbRecord::kSpeedMask;
      const double bits = PacketBits(d, speedCode);
      const int c = (bytes[0] & UsbRecord::kChannelBit) ? 1 : 0;
      const LevelItemId item = packet->GetHandle();
      LevelItemId parent = kNoItem;
      LevelItemId next = kNoItem;
      if (transactionsBuilt) {
        next = store->GetNextSibling(item);
        // When the other channel's packet came in between, the item is not the expected sibling
        // and the store is asked again.
        parent = previous != kNoItem && previousNext == item ? previousParent : store->GetParent(item);
        previous = item;
        previousNext = next;
        previousParent = parent;
      }
      if (parent != kNoItem) {
        if (parent != factsParent) {
          factsParent = parent;
          r = store->GetRecordAddress(parent);
          countData = true;
          matched = false;
          if (devices && r != nullptr) {
            // When this bit is set and the transaction has a parent, that parent's record takes
            // the place of its own for the device match and for the speed and length read below.
            // Data is then counted only if the parent has no next sibling.
            if (r[0] & 0x80) {
              const LevelItemId above = store->GetParent(parent);
              if (above != kNoItem) {
                if (const std::uint8_t* ar = store->GetRecordAddress(above)) r = ar;
                countData = store->GetNextSibling(above) == kNoItem;
              }
            }
            matched = MatchDevice(options, r);
          }
        }
        // The packet's time is needed where a transaction starts and where
        // it ends only.
        const bool starts = parent != lastTransaction[c];
        // The last packet is the one without a next sibling. A transaction cut off by "to" does
        // not reach it and adds nothing to the rows with idle time.
        const bool ends = next == kNoItem && r != nullptr;
        double now = 0;
        if (starts || ends) now = static_cast<double>(times.TimeOf(*packet)) * 0.01;
        if (starts) {
          lastTransaction[c] = parent;
          transactionStart[c] = now;
        }
        if (ends) {
          // Example: first packet at 1000 ns, last at 1600 ns lasting 100 ns gives 700 ns, gaps
          // included; at high speed that is 336 bits.
          const double tt = now + d - transactionStart[c];
          const int rSpeed = (r[1] >> 4) & 3;
          double tb;
          // Here the channel's speed picks the row, whereas the sums without idle time go by each
          // packet's own speed code.
          const bool highChannel = (c == 0 ? speed0 : speed1) == 0;
          if (highChannel) {
            tb = tt * 0.48;
            if (options.withIdle) add(kTransactionsHigh, c, tt, tb);
          } else {
            tb = tt * 0.012;
            if (rSpeed == 2) tb *= 0.125;
            if (options.withIdle) add(kTransactionsClassic, c, tt, tb);
          }
          if (matched) {
            // The high-speed rows' bits follow from their time at the end.
            if (result.mixed && highChannel) add(kDevicesHsWithIdle, c, tt, 0);
            else add(kDevicesWithIdle, c, tt, tb);
            if (countData) {
              const unsigned word = r[4] | (r[5] << 8);
              // The upper 11 bits hold the data length in bytes; when the top nine are all ones
              // (2044 to 2047) no data is counted. A word of 0x0800 is 64 bytes, 512 bits, or
              // about 42667 ns at full speed.
              if ((word >> 7) != 0x1FF) {
                const double dataBits = static_cast<double>(word >> 5) * 8;
                add(kDevicesDataOnly, c, dataBits * kBitTime[rSpeed], dataBits);
              }
            }
          }
        }
        // Without idle time each packet adds just its own duration; with it, the whole transaction
        // was added at its end, so a transaction is not counted both ways.
        if (!options.withIdle) add(speedCode == 0 ? kTransactionsHigh : kTransactionsClassic, c, d, bits);
        if (matched) {
          if (result.mixed && speedCode == 0) add(kDevicesHsNoIdle, c, d, 0);
          else add(kDevicesNoIdle, c, d, bits);
        }
      }
      if (!counters.empty()) {
        record.bytes = bytes;
        record.length = packet->GetRecordLength();
        record.handle = item;
        record.channel = (bytes[0] & UsbRecord::kChannelBit) ? 1 : 0;
        for (SpeedCounter& counter : counters) {
          // The search runs once for each first byte and counter; later packets with that byte
          // reuse the verdict. A record of length 0 is asked about each time and its verdict is
          // not stored.
          std::int8_t verdict = record.length != 0 ? counter.packetVerdict[bytes[0]] : -1;
          if (verdict < 0) {
            std::int32_t index = static_cast<std::int32_t>(ItemIndex(item));
            verdict = counter.search->MatchPacketRecord(&index, record, nullptr) != 0 ? 1 : 0;
            if (record.length != 0) counter.packetVerdict[bytes[0]] = verdict;
          }
          if (verdict != 0) {
            counter.time += d;
            counter.bits += bits;
            counter.channels |= 1u << c;
          }
        }
      }
      add(kGlobal, c, d, bits);
    }
  }
  // The global row is summed in any case; the option only decides whether it is marked as filled.
  rows[kGlobal].filled = options.global;
  for (const SpeedCounter& counter : counters) {
    rows[counter.row].filled = true;
    rows[counter.row].time = counter.time;
    rows[counter.row].bits = counter.bits;
    rows[counter.row].channels = counter.channels;
  }
  rows[kTransactionsHigh].filled = rows[kTransactionsClassic].filled = options.transactions;
  if (devices) {
    rows[kDevicesNoIdle].filled = rows[kDevicesWithIdle].filled = rows[kDevicesDataOnly].filled = true;
    if (result.mixed) {
      rows[kDevicesHsNoIdle].filled = rows[kDevicesHsWithIdle].filled = true;
      // These rows collected time only, so their bits are derived here at 0.48 per nanosecond.
      // This must come after the loop, when the times are complete.
      rows[kDevicesHsNoIdle].bits = rows[kDevicesHsNoIdle].time * 0.48;
      rows[kDevicesHsWithIdle].bits = rows[kDevicesHsWithIdle].time * 0.48;
    }
  }
  return result;
}

// Factors that turn nanoseconds into each unit: 2500 ns times 0.001 is 2.5 microseconds.
const std::array<TimeUnit, 4> kTimeUnits = {{
    {"nanoseconds", 1.0}, {"microseconds", 0.001}, {"milliseconds", 1e-6}, {"seconds", 1e-9}}};

// Below a million three decimals are shown, so 1234.5 gives "1234.500"; from there on seven
// significant digits, so 1234567.8 gives "1234568" and larger values may get an exponent.
std::string FormatTotal(double value) {
  char text[64];
  if (value < 1000)
    std::snprintf(text, sizeof text, "%3.3f", value);
  else if (value < 1000000)
    std::snprintf(text, sizeof text, "%6.3f", value);
  else
    std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

std::string FormatPercent(double time, double total) {
  // A total of 0 gives an empty text instead of a division by zero. Otherwise time and total must
  // be in the same unit: 250 of 1000 gives "25.000 %".
  if (total == 0) return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%3.3f %%", time * 100 / total);
  return text;
}

std::string FormatRate(double bits, double total) {
  if (total == 0) return std::string();
  char text[64];
  // Bits per nanosecond times 1000 are megabits per second: 480 bits in 1000 ns give "480.000
  // Mb/s". The total therefore has to be in nanoseconds, not in a display unit.
  std::snprintf(text, sizeof text, "%3.3f Mb/s", bits * 1000 / total);
  return text;
}

}  // namespace busutil
