// The base of the USB field cells: a cell of one USB cell kind (2000-2077,
// or a generic kind) whose value part takes the row's channel colour, with
// the short caption it reports for its field, the class and vendor decoding
// entries that token, request and transfer cells add to their menus, and the
// contrasting shade of the VBus colour. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Types.h"
#include "traceview/CCell.h"

class CTraceLine;
class CUsbPacketEntity;
class CUsbRowDocument;
class CTraceRecordSource;

// USB cell kinds (the field-name table's rows 2000-2077).
namespace UsbCellKind {
constexpr int kSyncUnused = 2000, kSync = 2001, kAddress = 2002, kEndpoint = 2003, kCrc5 = 2004, kCrc16 = 2005,
              kFrameNumber = 2006, kReset = 2007, kSe0 = 2008, kSe1 = 2009, kSuspend = 2010, kResume = 2011,
              kBadPid = 2012, kSplitSc = 2013, kHubAddress = 2014, kPort = 2015, kSplitStart = 2016,
              kSplitEnd = 2017, kSplitEndpointType = 2018, kLowSpeed = 2019, kFullSpeed = 2020,
              kHighSpeed = 2021, kData1 = 2022, kData0 = 2023, kSetup = 2024, kSof = 2025, kIn = 2026,
              kOut = 2027, kNak = 2028, kAck = 2029, kPre = 2030, kStall = 2031, kNyet = 2032, kPing = 2033,
              kSplit = 2034, kReservedPid = 2035, kData2 = 2036, kMData = 2037, kErr = 2038,
              kTransactionNumber = 2039, kSplitSpeed = 2040, kBRequest = 2041, kWValue = 2042, kWIndex = 2043,
              kWLength = 2044, kRequestDirection = 2045, kRequestType = 2046, kRequestRecipient = 2047,
              kPosition = 2048, kTransferNumber = 2049, kControl = 2050, kTransferIn = 2051,
              kTransferOut = 2052, kTransferField = 2053, kDescriptors = 2054, kBytesTransferred = 2055,
              kIsochLength = 2056, kNotComplete = 2057, kWrap = 2058, kBreak = 2059, kStop = 2060,
              kChirp = 2061, kDirection = 2062, kHostA = 2063, kHostB = 2064, kHnp = 2065, kSrp = 2066,
              kExpectedPid = 2067, kFsOnHs = 2068, kHighSpeedEop = 2069, kEop = 2070, kPacketLength = 2071,
              kTime = 2072, kSplitTransactionNumber = 2073, kStartSplit = 2074, kCompleteSplit = 2075,
              kVBus = 2076, kReserved = 2077;
}  // namespace UsbCellKind

// Stored PID bytes (wire bit order) of the tokens that carry decoding menus.
namespace UsbStoredPid {
constexpr std::uint8_t kSetup = 180, kOut = 135, kIn = 150, kPing = 45;
constexpr std::uint8_t kAck = 75, kNak = 90, kNyet = 105, kStall = 120, kErr = 60;
}  // namespace UsbStoredPid

// "No duration" of a bus-condition record.
constexpr double kNoBusDuration = -696969.0;

class CUsbCell : public CCell {
 public:
  // A cell of the kind; the value part takes the row's channel colour.
  CUsbCell(CTraceLine* row, int kind);

  // The short caption when the cell has one, else the drawn caption.
  void GetCaption(std::string& out) override;

  // Adds the class and vendor decoding entries of the row's item to the
  // menu: token 180 (SETUP) the request entries, 135 (OUT) and 150 (IN) the
  // endpoint entries when the endpoint is not 0; other tokens nothing.
  static void AppendDecodeMenu(CCell* cell, QMenu& menu, CTraceLine* row, int token);

 protected:
  // Sets the width: automatic for a negative factor, else fixed.
  void SetWidth(double factor);
  void SetShortCaption(const std::string& caption) { shortCaption_ = caption; }
  // The value part on the contrasting shade of the VBus colour.
  void UseVBusValueColor();

 protected:  // state
  std::string shortCaption_;  // what GetCaption reports; empty: the caption
};

// A contrasting shade of a colour: two thirds of each component for light
// colours (sum above 512 or a component above 170), else one and a half
// times each (plus 20 on near-black colours), at most 255.
COLORREF ContrastColor(COLORREF color);

// ---- what USB cells read of their row ----

// The row's USB packet object (null for rows of other levels).
CUsbPacketEntity* UsbPacketOf(CTraceLine* row);
// The row's packet record bytes (header first), null when none.
const std::uint8_t* UsbRecordOf(CTraceLine* row);
// The record source of the row's document or packet (null when none).
CTraceRecordSource* UsbRecordSourceOf(CTraceLine* row);
// The speed of the row's item: 0 high, 1 full, 2 low (3 a bus condition).
int UsbRowSpeed(CTraceLine* row);
// The trace's slow-clock divider (0 when the unit ran at its normal clock).
int UsbSlowClockDivider(CTraceLine* row);
// printf into a std::string.
std::string UsbFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
