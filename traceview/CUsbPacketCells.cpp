/*
 * Turns the header fields of a recorded USB packet into display cells. Constructors take values in
 * the record's bit order and set up captions and descriptions. Texts that depend on display
 * options or on the record are built later, in PrepareText for the sync and speed cells and in
 * PrepareDraw for the CRC cells. These reach the record and the packet length through the row, and
 * a row without a packet handler simply gets no CRC check or length line.
 */
#include "traceview/CUsbPacketCells.h"

#include "displayoptions/CDisplayOptions.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"
#include "traceview/CTraceLine.h"
#include "packetkinds/CPacketKind.h"

namespace {

// Indexed by the low four bits of the stored PID byte. The byte is in wire order, first bit
// highest, so these are the inverted check bits, reversed. ACK is PID 0010, goes out as 0100 1011
// and is stored as 0x4B, which gives index 11.
const char* const kPidDescriptions[16] = {
    "Data packet PID high-speed for split and high bandwidth isochronous transactions",
    "Data packet PID high-speed, high bandwidth isochronous transaction in a microframe",
    "Data packet PID odd",
    "Data packet PID even",
    "Starts SETUP transaction to a control pipe",
    "Start-of-Frame marker",
    "Starts function-to-host transaction",
    "Starts host-to-function transaction",
    "Endpoint is halted or a control pipe request is not supported",
    "No response yet from receiver",
    "Receiving device cannot accept data or transmitting device cannot send data",
    "Receiver accepts error-free data packet",
    "Host-issued preamble. Enables downstream bus traffic to low-speed devices.",
    "High-speed flow control probe for a bulk/control endpoint",
    "High-speed Split Transaction Token",
    "Reserved PID",
};

// Same index as kPidDescriptions, so the two tables must stay in step.
const int kPidKinds[16] = {
    UsbCellKind::kMData, UsbCellKind::kData2, UsbCellKind::kData1, UsbCellKind::kData0,
    UsbCellKind::kSetup, UsbCellKind::kSof,   UsbCellKind::kIn,    UsbCellKind::kOut,
    UsbCellKind::kStall, UsbCellKind::kNyet,  UsbCellKind::kNak,   UsbCellKind::kAck,
    UsbCellKind::kPre,   UsbCellKind::kPing,  UsbCellKind::kSplit, UsbCellKind::kReservedPid,
};

// Error bits of the decoder error word and their texts, in listing order.
struct ErrorText {
  std::uint32_t bit;
  const char* text;
};
// The array order is the order of the texts in the description, which is why 0x0800 stands before
// 0x0400. The trailing blanks separate texts when several bits are set.
const ErrorText kErrorTexts[] = {
    {0x0001, "Bad PID   "},
    {0x0008, "Bad Packet Length   "},
    {0x0010, "Bit Stuff Error   "},
    {0x0040, "Babble Start Error   "},
    {0x0080, "Babble End (LOA) Error   "},
    {0x0100, "Frame Length Error   "},
    {0x0200, "Turnaround/Timeout Error   "},
    {0x0800, "Data Toggle Error   "},
    {0x0400, "Analyzer Internal Error   "},
    {0x2000, "Last Byte Incomplete Error   "},
};
// Bits that the PID cell does not count as errors.
constexpr std::uint32_t kNotPidErrors = 0x0002 | 0x0004 | 0x0020 | 0x1000;

// Result 2 means least significant bit first. Without display options the answer is 1, the normal
// order.
int BitOrderOf(CCell& cell, int kind) {
  CDisplayOptions* options = cell.GetDisplayOptions();
  return options != nullptr ? options->GetCellBitOrder(kind) : 1;
}

// The row's packet-kind handler when the row is a packet row.
CPacketKind* HandlerOf(CTraceLine* row) { return row != nullptr ? row->GetPacketKindHandler() : nullptr; }

}  // namespace

// ---- CUsbSyncCell ----

CUsbSyncCell::CUsbSyncCell(CTraceLine* row, int detectedZeros)
    : CUsbCell(row, UsbCellKind::kSync), detected_(detectedZeros), speed_(UsbRowSpeed(row)) {}

void CUsbSyncCell::PrepareText() {
  // The SYNC pattern is a run of zeros closed by a one: 32 bits at high speed (code 0), 8 bits at
  // full and low speed.
  const int n = speed_ == 0 ? 31 : 7;
  const std::uint8_t* record = UsbRecordOf(row_);
  if (record != nullptr && (record[3] & UsbRecord::kBitStuffBit)) {
    captionDescription_ = "Bit stuff error. Packet unreliable.";
    error_ = true;
  } else if (detected_ == n) {
    captionDescription_ = "Packet synchronization bits";
  } else {
    captionDescription_ = "Underscores indicate Sync bits not detected by the analyzer";
  }
  CDisplayOptions* options = GetDisplayOptions();
  const int format = options != nullptr ? options->GetCellFormat(UsbCellKind::kSync) : 1;
  const bool lsbFirst = BitOrderOf(*this, UsbCellKind::kSync) == 2;
  // Clamped at 0, because it is used as a shift count and as a string length below.
  const int missing = n - detected_ > 0 ? n - detected_ : 0;
  if (format == 1) {
    std::uint32_t value;
    if (!lsbFirst) {
      // Missing zeros are shown as ones at the low end, below the closing one at bit n. With n = 7
      // and 5 zeros detected, 2 are missing, giving 0x80 + 0x03 = 0x83. A shift by 32 would be
      // undefined, hence the separate case.
      value = (1u << n) + (missing >= 32 ? 0xFFFFFFFFu : (1u << missing) - 1u);
    } else {
      value = 1;
      // Mirror image of the other order: the closing one is bit 0 and the missing zeros fill down
      // from bit n. The same example gives 1 + 0x80 + 0x40 = 0xC1.
      for (int i = 0; i < missing; ++i) value += 1u << (n - i);
    }
    valueText_ = UsbFormat(n == 31 ? "0x%08X" : "0x%02X", value);
    SetWidthMode(kWidthFixed, n == 31 ? 10.0 : 5.0);
  } else if (format == 3) {
    // Short runs are spelled out: 5 of 7 zeros read "100000__", or "__000001" with the least
    // significant bit first. From 8 zeros on, the count is shown instead.
    if (detected_ < 8) {
      const std::string zeros(static_cast<std::size_t>(detected_ > 0 ? detected_ : 0), '0');
      const std::string gaps(static_cast<std::size_t>(missing), '_');
      valueText_ = lsbFirst ? gaps + zeros + "1" : "1" + zeros + gaps;
      SetWidthMode(kWidthFixed, 9.0);
    } else {
      valueText_ = UsbFormat("%d zeros", detected_);
      SetWidthMode(kWidthFixed, 8.0);
    }
  } else {
    valueText_.clear();
    SetWidthMode(kWidthFixed, 0.0);
  }
}

// ---- CUsbPidCell ----

int CUsbPidCell::KindOfPid(std::uint8_t storedPid, int speedCode) {
  // PRE and ERR share one PID code, and the speed tells them apart: at high speed 0x3C is ERR, at
  // the other speeds the table makes it PRE.
  if (storedPid == UsbStoredPid::kErr && speedCode == 0) return UsbCellKind::kErr;
  return kPidKinds[storedPid & 0x0F];
}

CUsbPidCell::CUsbPidCell(CTraceLine* row, std::uint8_t storedPid, std::uint32_t errorFlags, bool lastPacket,
                         int speedCode, bool handshake)
    : CUsbCell(row, KindOfPid(storedPid, speedCode)), pid_(storedPid) {
  // The last argument is true for PID, address and endpoint, which USB sends least significant bit
  // first, and false for the CRC fields, which go most significant bit first.
  SetValue(8, storedPid, 0, true);
  SetWidth(8.0);
  SetShortCaption(handshake ? "Hand" : "Pid");
  captionDescription_ = captionKind_ == UsbCellKind::kErr ? "Split Transaction Error Handshake"
                                                           : kPidDescriptions[storedPid & 0x0F];
  // Any bit outside the ignored mask marks the cell as an error, and all matching texts are
  // listed. An error takes precedence over the last-packet warning.
  if (errorFlags & ~kNotPidErrors) {
    error_ = true;
    captionDescription_ += "\n";
    for (const ErrorText& e : kErrorTexts) {
      if (errorFlags & e.bit) captionDescription_ += e.text;
    }
  } else if (lastPacket) {
    warning_ = true;
    captionDescription_ += "\nLast Packet: may have been truncated during recording.";
  }
  if (CPacketKind* handler = HandlerOf(row)) {
    captionDescription_ += UsbFormat("\n\nPacket length: %d (w/o Sync or EOP)", handler->GetPacketLength());
  }
}

// The menu gets the PID as stored, not in display order.
void CUsbPidCell::BuildContextMenu(QMenu& menu) { AppendDecodeMenu(this, menu, row_, pid_); }

// ---- address, endpoint, packet length ----

CUsbAddressCell::CUsbAddressCell(CTraceLine* row, std::uint32_t storedBits) : CUsbCell(row, UsbCellKind::kAddress) {
  SetValue(7, storedBits, 0, true);
  captionDescription_ = "Address";
  SetShortCaption("Ad");
  SetWidth(-1.0);
}

CUsbEndpointCell::CUsbEndpointCell(CTraceLine* row, std::uint32_t storedBits)
    : CUsbCell(row, UsbCellKind::kEndpoint) {
  SetValue(4, storedBits, 0, true);
  captionDescription_ = "Endpoint";
  SetShortCaption("Ep");
  SetWidth(-1.0);
}

CUsbPacketLengthCell::CUsbPacketLengthCell(CTraceLine* row, std::uint32_t length)
    : CUsbCell(row, UsbCellKind::kPacketLength) {
  SetValue(11, length, 0, false);
  captionDescription_ =
      "Total Packet Bus Activity Length in Bytes,\nincluding Sync and EOP (+/- 2 bytes)\n\n(For Packet Length "
      "without Sync or EOP activity included,\nhold cursor over the Pid field.)";
  SetShortCaption("PL");
  SetWidth(-1.0);
}

// ---- CRC cells ----

namespace {
const char kIncompleteNote[] = "   Last byte had bit(s) missing and is unreliable";
}  // namespace

CUsbCrc5Cell::CUsbCrc5Cell(CTraceLine* row, std::uint32_t storedCrc, std::uint32_t lastByteIncomplete,
                           bool splitToken)
    : CUsbCell(row, UsbCellKind::kCrc5), incomplete_(lastByteIncomplete != 0), split_(splitToken) {
  SetValue(5, storedCrc, 0, false);
  SetShortCaption("CRC5");
  SetWidth(-1.0);
}

// Runs again for later draws, so the description and both flags are reset first; otherwise the
// incomplete-byte note would pile up. The handler decides whether the CRC is bad, and the value is
// calculated just to show it.
void CUsbCrc5Cell::PrepareDraw() {
  captionDescription_ = "5 bit Cyclic Redundancy Check";
  error_ = false;
  warning_ = false;
  CPacketKind* handler = HandlerOf(row_);
  const std::uint8_t* record = handler != nullptr ? handler->GetRecordBytes() : nullptr;
  if (record != nullptr && handler->HasCrcError()) {
    std::uint32_t crc = UsbTokenCrc5(record + UsbRecord::kHeaderSize, split_ ? 1 : 0);
    // Brings the calculated value into the bit order chosen for this cell kind, so it can be
    // compared with the shown one: 0x01 becomes 0x10 over 5 bits.
    if (BitOrderOf(*this, captionKind_) == 2) crc = ReverseBits(crc, 5);
    captionDescription_ = UsbFormat("Bad CRC. Calculated=0x%02X", crc);
    error_ = true;
  }
  if (incomplete_) {
    captionDescription_ += kIncompleteNote;
    // The note is added to a bad CRC as well, but the error state then wins over the warning.
    if (!error_) warning_ = true;
  }
}

CUsbCrc16Cell::CUsbCrc16Cell(CTraceLine* row, std::uint32_t storedCrc, std::uint32_t lastByteIncomplete)
    : CUsbCell(row, UsbCellKind::kCrc16), incomplete_(lastByteIncomplete != 0) {
  SetValue(16, storedCrc, 0, false);
  SetShortCaption("CRC16");
  SetWidth(-1.0);
}

void CUsbCrc16Cell::PrepareDraw() {
  captionDescription_ = "16 bit Cyclic Redundancy Check";
  error_ = false;
  warning_ = false;
  CPacketKind* handler = HandlerOf(row_);
  const std::uint8_t* record = handler != nullptr ? handler->GetRecordBytes() : nullptr;
  if (record != nullptr && handler->HasCrcError()) {
    // Unlike the token CRC, this one covers a variable number of bytes, so it needs the packet
    // length from the handler.
    std::uint32_t crc = UsbDataCrc16(record + UsbRecord::kHeaderSize, handler->GetPacketLength());
    if (BitOrderOf(*this, captionKind_) == 2) crc = ReverseBits(crc, 16);
    captionDescription_ = UsbFormat("Bad CRC. Calculated=0x%02X", crc);
    error_ = true;
  }
  if (incomplete_) {
    captionDescription_ += kIncompleteNote;
    if (!error_) warning_ = true;
  }
}

// ---- CUsbSpeedCell ----

namespace {
// Unknown speeds fall back to the high-speed kind, though the constructor gives them no letter or
// name.
int SpeedKind(int speed) {
  if (speed == 2) return UsbCellKind::kLowSpeed;
  if (speed == 1) return UsbCellKind::kFullSpeed;
  return UsbCellKind::kHighSpeed;
}
}  // namespace

CUsbSpeedCell::CUsbSpeedCell(CTraceLine* row, int speed, int branchSpeed, const std::string& description)
    : CUniformCell(row, SpeedKind(speed)), speed_(speed), branch_(branchSpeed) {
  static const char* const kLetters[] = {"H", "F", "L"};
  static const char* const kNames[] = {"High Speed", "Full Speed", "Low Speed"};
  if (speed >= 0 && speed <= 2) {
    captionText_ = kLetters[speed];
    captionDescription_ = kNames[speed];
  } else {
    captionDescription_.clear();
  }
  valueText_ = "S";
  // The caption carries the item's own speed and the value the branch's. A low-speed item (2) on a
  // full-speed branch (1) shows "L" with "F", and the caller's description replaces the speed
  // name. Equal speeds keep "S".
  if (branchSpeed != speed) {
    valueText_ = branchSpeed != 0 ? "F" : "H";
    captionDescription_ = description;
  }
  SetWidthMode(kWidthFixed, 2.0);
}

void CUsbSpeedCell::PrepareText() {
  // A differing branch letter takes the colour of the branch's speed, read from the options here
  // so that a changed colour is picked up.
  if (branch_ == speed_) return;
  CDisplayOptions* options = GetDisplayOptions();
  if (options != nullptr) {
    SetValueColor(options->GetCellColor(branch_ != 0 ? UsbCellKind::kFullSpeed : UsbCellKind::kHighSpeed));
  }
}

// ---- CUsbDirectionCell ----

CUsbDirectionCell::CUsbDirectionCell(CTraceLine* row, int direction, int busCondition)
    : CUsbCell(row, UsbCellKind::kDirection) {
  // A busCondition of -1 marks a packet; it changes the wording of the description, not the arrow.
  const bool packet = busCondition == -1;
  if (direction == 2) {
    valueText_ = "-->";
    captionDescription_ =
        packet ? "This packet is sent from Host to Device." : "This bus condition originates with the Host.";
  } else if (direction == 3) {
    valueText_ = "<--";
    captionDescription_ =
        packet ? "This packet is sent from Device to Host." : "This bus condition originates with the Device.";
  } else {
    valueText_ = "?";
    captionDescription_ = packet ? "This packet is of unknown origin.\nNot enough information to determine it."
                                 : "The origin of this bus condition cannot be determined.\nIt may have been "
                                   "caused by the Host or the Device.";
  }
  if (busCondition == 44) UseVBusValueColor();
  SetShortCaption("Dr");
  SetWidth(3.0);
}

// Direction is not stored, so the letter is derived from the arrow text, and the strings here must
// match those set in the constructor. As in USB, out and in are seen from the host: "-->" gives
// "O".
void CUsbDirectionCell::GetValueText(std::string& out) {
  if (valueText_ == "-->") {
    out = "O";
  } else if (valueText_ == "<--") {
    out = "I";
  } else {
    out = "?";
  }
}
