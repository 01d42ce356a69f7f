// What the USB rows and cells ask of a USB trace or generator document
// beyond CTraceRowDocument: the record source of its packets, the facts of
// the recording (build, start date, channel configuration), the per-packet
// results of the decoders (packet classes, error types, On-The-Go hosts),
// the data of transactions and transfers, the device table and, for
// generator documents, the script lines behind items. The USB documents
// answer it (through the trace view that shows them); rows reach it with
// UsbRowDocumentOf. Every answer has a default that stands for "the trace
// does not tell". User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "trace/LevelItemId.h"
#include "documents/CTraceRowDocument.h"

class CTraceLine;
class CTraceRecordSource;

class CUsbRowDocument : public CTraceRowDocument {
 public:
  // The source of the document's packet records (the slow-clock divider,
  // channel speeds, hardware family and board facts come from there).
  virtual CTraceRecordSource* GetRecordSource() { return nullptr; }

  // ---- the recording ----

  // Software build of the program that recorded the trace (0 unknown).
  virtual int GetRecordingBuild() { return 0; }
  // Start of the recording in seconds since 1970 (0 when none).
  virtual std::int64_t GetRecordingStartDate() { return 0; }
  // The analyzer has a high-speed and a classic-speed channel.
  virtual bool IsTwoChannelAnalyzer() { return false; }
  // The channel configuration: the number of recorded channels and its
  // second word (rows show cross-channel times only while it is 0).
  virtual int GetChannelConfigCount() { return 1; }
  virtual int GetChannelConfigWord() { return 0; }
  // The divisor of idle times (0 when none).
  virtual int GetIdleDivisor() { return 0; }
  // Every item from `from` to `to` (packets) was recorded on one channel.
  virtual bool IsRangeOnOneChannel(LevelItemId from, LevelItemId to) { return true; }

  // ---- per-packet results ----

  // The packet class the transaction decoder stored (0-15 PID code, 128 +
  // bus-condition code, 151 keep-alive, 199 reset; 0xFF not classified).
  virtual std::uint8_t GetPacketClass(std::int32_t packetIndex) { return 0xFF; }
  // The error index exists, and the error-type bits it holds for a packet.
  virtual bool HasErrorIndex() { return false; }
  virtual std::uint32_t GetPacketErrorTypes(LevelItemId packet) { return 0; }
  // Levels 1 to 3 are decoded.
  virtual bool AreTransactionsDecoded() { return false; }

  // ---- On-The-Go ----

  virtual bool IsOtgDecoding() { return false; }
  // Which dual-role device is host at an item: 0 A, 1 B, -1 analysis not
  // complete, other values unknown.
  virtual int GetOtgHostCode(LevelItemId item) { return -2; }
  // Name of dual-role device 0 (A) or 1 (B).
  virtual std::string GetDualRoleDeviceName(int index) { return index == 0 ? "A" : "B"; }
  // OTG timing parameter 1-59 in ns (0 when not set).
  virtual double GetOtgTimingParameter(int index) { return 0.0; }

  // ---- data and devices ----

  // Reads the data of a transaction, split transaction or transfer (the
  // bytes as stored, in wire bit order); answers the byte count, 0 when
  // there is none or it cannot be read.
  virtual std::int32_t ReadItemData(LevelItemId item, std::uint8_t* buffer, std::int32_t maximum) { return 0; }
  // The device table knows no device at all.
  virtual bool IsDeviceTableEmpty() { return true; }
  // Traffic was seen from a device address (wire bit order) on a channel
  // in a direction (isIn: device to host).
  virtual bool HasTrafficFromAddress(int channel, int hostRole, int wireAddress, bool isIn) { return true; }
  // The endpoint type learnt for an endpoint: 0 control, 1 isochronous,
  // 2 bulk, 3 interrupt; -1 unknown.
  virtual int GetEndpointType(int channel, int hostRole, int wireAddress, int wireEndpoint, bool isIn) { return -1; }

  // ---- generator documents ----

  virtual bool IsGeneratorDocument() { return false; }
  // The speed code of a generator document's file (2 low speed).
  virtual int GetGeneratorFileSpeed() { return 1; }
  // The script line of an item (0 when none).
  virtual int GetScriptLine(LevelItemId item) { return 0; }
  // The script file and line of an item; false when unknown.
  virtual bool GetScriptLocation(LevelItemId item, std::string& file, long& line) { return false; }
  virtual bool HasSeveralScriptFiles() { return false; }
};

// The USB document of a row, null when the row's document is no USB one.
CUsbRowDocument* UsbRowDocumentOf(CTraceLine* row);
