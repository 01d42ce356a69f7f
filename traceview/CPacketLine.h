// The row of a USB packet or bus condition (level 0): channel tag, packet
// number, time stamp, On-The-Go host, who sent it, its speed, the fields its
// packet-kind handler adds, external data, and the idle or time to the next
// row. The document's row factory makes one for every packet the view
// shows; rows are built in trace order, which the origin classification
// relies on. User-interface thread.
#pragma once

#include <cstdint>

#include "traceview/CTraceLine.h"

class CUsbPacketEntity;

class CPacketLine : public CPacketLineBase {
 public:
  // Origins of a packet or bus condition.
  static constexpr int kOriginUnknown = 1, kOriginHost = 2, kOriginDevice = 3;

  CPacketLine(LevelItemId item, CTraceEntity* packet, bool ownsPacket, std::uint32_t creatorWord, bool hasMarker,
              int channel);

  // The handler of the packet's kind, bound to this row and its options.
  CPacketKind* GetPacketKindHandler() override;
  bool IsFilteredRecord() override;
  const std::uint8_t* GetDataPointer() override;
  int GetDataLength() override;
  void GetDataTitle(std::string& out) override { out = "Packet Data  (msb->lsb)"; }
  int GetFrameStyle() override { return 0; }
  void BuildCells() override;
  int GetSpeed() override;
  int IsClassicSpeed() override;

  // 3 for a bus condition, else the record's speed bits.
  int GetEntitySpeed();
  int GetChannelNibble();
  bool IsEntityClassicSpeed();
  // The end-of-packet measure of the record (0 when it has none), and the
  // time it stands for.
  int GetExtraBitCount();
  double GetExtraBitTime();
  // Who sent the packet: kOriginUnknown, kOriginHost or kOriginDevice; for
  // a bus condition also its code.
  int GetOrigin(bool& isBusCondition, int& code);

  // The packet's decoder error word (error types masked for the cells).
  std::uint32_t GetErrorTypes() const { return errorTypes_; }
  int GetPidCode() const { return pidCode_; }
  CUsbPacketEntity* GetUsbPacket() const;

  // Forgets what the origin classification remembered of earlier rows.
  static void ResetOriginState();

 private:
  void ComputeErrorTypes();

 private:  // state
  int pidCode_ = 0;
  std::uint32_t errorTypes_ = 0;
};

// Adds the "Time" cell from the row's item to the item of the next row on
// screen (packet, transaction and transfer rows).
void AddTimeToNextCell(CTraceLine* row);
