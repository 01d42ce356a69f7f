// Bus utilisation between two packets of a USB trace: for all traffic, per
// bus speed, for transactions (with or without the idle time between their
// packets) and for chosen devices, each as the share of the elapsed time
// and as the bits carried per elapsed time. The calculation of the timing
// calculator's results pane; no user interface.
//
// On a trace of two channels each channel is a bus of its own, busy at the
// same time as the other: a row's time share is taken over the elapsed time
// of every bus whose packets the row counted, so that two buses each busy
// most of the time do not show a share above the whole. A row's bandwidth
// stays its bits over the elapsed time (bits carried on two buses are a true
// total).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CAnalyzerDoc;
class CJobThread;

namespace busutil {

constexpr int kRowCount = 11;
enum Row {
  kGlobal = 0, kLowSpeed = 1, kFullSpeed = 2, kHighSpeed = 3,
  kTransactionsHigh = 4, kTransactionsClassic = 5,
  kDevicesNoIdle = 6, kDevicesWithIdle = 7, kDevicesDataOnly = 8,
  kDevicesHsNoIdle = 9, kDevicesHsWithIdle = 10,
};

// The pane's check boxes and device choice.
struct Options {
  bool global = true;
  bool lowSpeed = true;
  bool fullSpeed = true;
  bool highSpeed = true;
  bool transactions = true;
  bool withIdle = false;
  bool devices = false;
  bool acknowledgedOnly = false;
  // Item data of the chosen device rows: address bits 0-7, endpoint 8-12.
  std::vector<std::uint32_t> deviceList;
};

struct RowSums {
  bool filled = false;
  double time = 0;  // nanoseconds
  double bits = 0;
  std::uint32_t channels = 0;  // bit c: the row counted packets of channel c
  // The buses the row's time is a share of: those of its channels, at
  // least one.
  int Buses() const;
};

struct Result {
  std::array<RowSums, kRowCount> rows{};
  double total = 0;    // nanoseconds
  bool mixed = false;  // two channels, exactly one of them high speed
  // The elapsed time of every bus the row counted packets of (nanoseconds):
  // what its time share is taken over.
  double BusTime(int row) const { return total * rows[row].Buses(); }
};

// Bits a packet of duration ns carries at its speed code (0 high, 1 full,
// 2 low; others none).
double PacketBits(double duration, int speedCode);

// Whether the trace records two channels of which exactly one is high
// speed: its device rows tell the high-speed channel's time apart.
bool IsMixedSpeedTrace(CAnalyzerDoc& doc);

// Time stamp of packet to minus that of packet from (10-picosecond units);
// 0 without records.
std::int64_t ComputeTime(CAnalyzerDoc& doc, std::int32_t from, std::int32_t to);

// Walks packets from up to (not including) to; the caller has checked that
// from differs from to and that a row is chosen. totalTime in the time
// stamp's 10-picosecond units. The transaction level must be built.
Result Compute(CAnalyzerDoc& doc, std::int32_t from, std::int32_t to, std::int64_t totalTime,
               const Options& options);

// "%3.3f %%" of time share and "%3.3f Mb/s" of the rate; empty when the
// total time is 0 (there is no share of nothing). A row's share is
// FormatPercent(time, BusTime(row)), its rate FormatRate(bits, total).
std::string FormatPercent(double time, double total);
std::string FormatRate(double bits, double total);

// The timing calculator's units, in list order, with their factors from
// nanoseconds, and its "Total Time:" text of a value in a unit.
struct TimeUnit {
  const char* name;
  double fromNanoseconds;
};
extern const std::array<TimeUnit, 4> kTimeUnits;
std::string FormatTotal(double value);

}  // namespace busutil
