// The cells of a USB packet's header fields: sync, PID, address, endpoint,
// CRC5, CRC16 and packet length, and the speed and direction (origin) cells
// that packet and transaction rows show before them. Values are given as
// the record stores them (wire bit order) and reversed for display where
// USB sends the field least significant bit first. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "traceview/CUniformCell.h"
#include "traceview/CUsbCell.h"

// The sync field: the zeros of the SYNC pattern the analyzer detected, as a
// bit pattern in hexadecimal or binary (underscores for missing zeros).
class CUsbSyncCell : public CUsbCell {
 public:
  CUsbSyncCell(CTraceLine* row, int detectedZeros);
  void PrepareText() override;

 private:
  int detected_;
  int speed_;
};

// A PID: the kind follows the PID code; the description explains the PID
// and lists the packet's errors.
class CUsbPidCell : public CUsbCell {
 public:
  // errorFlags: the packet's decoder error word; speedCode 0 turns a stored
  // 0x3C into the ERR handshake.
  CUsbPidCell(CTraceLine* row, std::uint8_t storedPid, std::uint32_t errorFlags, bool lastPacket, int speedCode,
              bool handshake);
  void BuildContextMenu(QMenu& menu) override;
  // The cell kind of a stored PID byte.
  static int KindOfPid(std::uint8_t storedPid, int speedCode);

 private:
  std::uint8_t pid_;
};

class CUsbAddressCell : public CUsbCell {
 public:
  CUsbAddressCell(CTraceLine* row, std::uint32_t storedBits);
};

class CUsbEndpointCell : public CUsbCell {
 public:
  CUsbEndpointCell(CTraceLine* row, std::uint32_t storedBits);
};

// CRC5 of a token or split token: checked when drawn, with the calculated
// value in the description of a bad one.
class CUsbCrc5Cell : public CUsbCell {
 public:
  CUsbCrc5Cell(CTraceLine* row, std::uint32_t storedCrc, std::uint32_t lastByteIncomplete, bool splitToken);
  void PrepareDraw() override;

 private:
  bool incomplete_;
  bool split_;
};

class CUsbCrc16Cell : public CUsbCell {
 public:
  CUsbCrc16Cell(CTraceLine* row, std::uint32_t storedCrc, std::uint32_t lastByteIncomplete);
  void PrepareDraw() override;

 private:
  bool incomplete_;
};

// The recorded bus activity length of a high-speed packet.
class CUsbPacketLengthCell : public CUsbCell {
 public:
  CUsbPacketLengthCell(CTraceLine* row, std::uint32_t length);
};

// The speed of an item ("H", "F", "L"), with the branch it ran on when that
// differs.
class CUsbSpeedCell : public CUniformCell {
 public:
  CUsbSpeedCell(CTraceLine* row, int speed, int branchSpeed, const std::string& description);
  void PrepareText() override;
  void GetCaption(std::string& out) override { out = "Sp"; }
  void GetValueText(std::string& out) override { out = captionText_; }

 private:
  int speed_;
  int branch_;
};

// Who sent a packet or caused a bus condition: "-->" host, "<--" device.
class CUsbDirectionCell : public CUsbCell {
 public:
  // direction 2 host, 3 device, other unknown; busCondition -1 for a packet.
  CUsbDirectionCell(CTraceLine* row, int direction, int busCondition);
  void GetValueText(std::string& out) override;
};
