// The table of USB error types: fifteen rows and a terminating row with bit
// 0, in the order that the error index, the error summary and report and
// the search follow (1024 comes after 4096). A packet's error bits are these
// bit values. Filled once at program start; read from any thread.
#pragma once

#include <cstdint>

#include "documents/CErrorIndex.h"

struct UsbErrorType {
  std::uint32_t bit;
  char longName[64];
  char shortName[32];
  std::int32_t flag;  // 1 in every row
};

constexpr int kUsbErrorTypeCount = 15;

// Fills the table (done by a static initialiser; calling it again is harmless).
void InitUsbErrorTypes();
// The 16 rows, the last with bit 0.
const UsbErrorType* GetUsbErrorTypes();
// The table in the error index's form: the fifteen types on the packet level.
const ErrorTypeTable& GetUsbErrorTypeTable();

// The upload diagnostic counters the error index carries (counter 0 holds 40).
constexpr int kUploadCounterCount = 40;
constexpr int kNamedUploadCounters = 23;
extern const char* const kUploadCounterNames[kNamedUploadCounters];
