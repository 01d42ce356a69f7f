/*
 * Holds the USB error types and hands them out both as plain rows and in the error index's form.
 * InitUsbErrorTypes copies kRows into g_types once, whether the static initialiser or a first call
 * of GetUsbErrorTypes gets there first. The index's table is then built from those rows on first
 * request.
 */
#include "documents/UsbErrorTypes.h"

#include <cstring>
#include <mutex>

namespace {

// The extra row is never written: static storage leaves it zero, and its bit 0 ends the walk over
// the table.
UsbErrorType g_types[kUsbErrorTypeCount + 1];

struct Row {
  std::uint32_t bit;
  const char* longName;
  const char* shortName;
};
constexpr Row kRows[kUsbErrorTypeCount] = {
    {1, "Bad PID", "BadPID"},
    {2, "Bad CRC5", "BadCRC5"},
    {4, "Bad CRC16", "BadCRC16"},
    {8, "Bad Packet Length", "BadPktLen"},
    {16, "Bad Stuff Bits", "BadStuffBits"},
    {32, "Bad EOP", "BadEOP"},
    {64, "Babble Start", "BadStart"},
    {128, "Babble End (LOA)", "BadEnd"},
    {256, "Bad Frame Length", "BadFrmLen"},
    {512, "Bad Turnaround/Timeout", "BadTurnTimeout"},
    {2048, "Bad Data Toggle", "BadDataTog"},
    {4096, "Bad Frame/uFrame Number", "BadFrmNum"},
    {1024, "Analyzer Internal Error", "AnalyzerIntErr"},
    {8192, "Last Byte Incomplete", "LastByteIncomplete"},
    {0x4000, "Bad OTG Signal Value", "BadOTGSigVal"},
};

// Constant-initialised, so it is ready even if another file's static initialiser asks for the
// table first.
std::once_flag g_once;

[[maybe_unused]] const bool g_filled = (InitUsbErrorTypes(), true);

}  // namespace

// The position is the counter's number. Counters 23 to 39 have no name here, so check against
// kNamedUploadCounters before indexing.
const char* const kUploadCounterNames[kNamedUploadCounters] = {
    "GIC_NUMBER_OF_COUNTERS", "GIC_BAD_HS_PID_BLOCKS_TOSSED", "GIC_FIRST_BLOCKS_PROCESSED",
    "GIC_TOSSED_HI_EOP_BYTE", "GIC_PACKET_TIME_BLOCKS", "GIC_TERMINATION_BLOCKS", "GIC_LONG_EOP_BLOCKS",
    "GIC_EOP_OVERFLOW_BLOCKS", "GIC_BE_LYING_ABOUT_EOP_BLOCKS", "GIC_STUFF_BIT_ERROR_PACKETS",
    "GIC_BUS_CONDITION_BLOCKS_EATEN", "GIC_LONG_EOP_SE0_FOUND", "GIC_PACKET_LENGTHS_CORRECTED",
    "GIC_BLOCKS_UPLOADED", "GIC_PACKETS_TOO_MANY_BLOCKS", "GIC_BLOCKS_DISCARDED_PACKET_TOO_LONG",
    "GIC_CHIRP_BLOCKS_SMALL", "GIC_CHIRP_BLOCKS_START", "GIC_CHIRP_BLOCKS_FIRST_WAS_END",
    "GIC_PACKETS_WITH_FILTERING_BEFORE_THEM", "GIC_PACKETS_FROM_OTHER_CHANNEL",
    "GIC_RET_FROM_NEXT_PACKET_REMAIN_BLK_0", "GIC_RET_FROM_NEXT_PACKET_TOTAL",
};

void InitUsbErrorTypes() {
  std::call_once(g_once, [] {
    for (int i = 0; i < kUsbErrorTypeCount; ++i) {
      UsbErrorType& t = g_types[i];
      t.bit = kRows[i].bit;
      // Copying one byte less than the field leaves its last byte at zero, so even a cut name
      // stays terminated.
      std::strncpy(t.longName, kRows[i].longName, sizeof t.longName - 1);
      std::strncpy(t.shortName, kRows[i].shortName, sizeof t.shortName - 1);
      t.flag = 1;
    }
  });
}

const UsbErrorType* GetUsbErrorTypes() {
  InitUsbErrorTypes();
  return g_types;
}

const ErrorTypeTable& GetUsbErrorTypeTable() {
  static const ErrorTypeTable table = [] {
    ErrorTypeTable rows;
    for (const UsbErrorType* t = GetUsbErrorTypes(); t->bit != 0; ++t) {
      rows.push_back({t->bit, t->longName, LevelMask::OfLevel(0)});
    }
    return rows;
  }();
  return table;
}
