// The USB layer of a trace or generator document as code that knows no
// document classes sees it: the level decoders, the packet record accessor,
// the trace view, search, request decoding, reports and graphs read trace
// properties and store per-packet results through it. A pure interface: the
// USB documents (documents/) implement it, so the decoders here need no
// link to them. Per-packet results are written by the document's job
// thread while a decoder runs and read by other threads once the level is
// complete; the interface takes no lock.
#pragma once

#include <cstdint>
#include <string>

#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CTraceEntity;
class CTraceLine;
class CTraceView;
class CViewSettings;
class CMenuRef;
class CListBoxRef;
struct UsbRequestData;
struct UsbExportOptions;

// The decoding table as the transaction decoder hands it over: the
// validity word, then one byte per (channel, host role, address, endpoint)
// at ((channel << 8 | host role << 7 | address) << 4) | endpoint, address
// and endpoint in wire bit order. Bits 0-2: endpoint type of the OUT and
// SETUP direction, bits 4-6: of the IN direction (0 control, 1 isochronous,
// 2 bulk, 3 interrupt, 7 not learned); in the byte of endpoint 0 of a
// device, bit 3: the device answered, bit 7: a closed transaction of the
// device was classified.
struct UsbDecodingTableBlock {
  static constexpr int kSize = 8192;
  static constexpr std::uint8_t kUnlearned = 0x77;
  static constexpr std::uint8_t kAnsweredBit = 0x08;
  static constexpr std::uint8_t kClassifiedBit = 0x80;

  std::int32_t valid = 0;
  std::uint8_t table[kSize];

  static constexpr int Index(int channel, int hostRole, int wireAddress, int wireEndpoint) {
    return ((((channel & 1) << 8) | ((hostRole & 1) << 7) | (wireAddress & 0x7F)) << 4) | (wireEndpoint & 0x0F);
  }
};

// Packet classes that the decoders store per packet (besides PID codes 0-15
// and 128 plus a bus-event code).
namespace UsbPacketClass {
constexpr std::uint8_t kBusEventBase = 128;
constexpr std::uint8_t kLowSpeedKeepAlive = 151;
constexpr std::uint8_t kBusReset = 199;
constexpr std::uint8_t kUnclassified = 254;   // bad PID, no stated speed
constexpr std::uint8_t kNotYetClassified = 0xFF;
}  // namespace UsbPacketClass

class CUsbTraceData {
 public:
  virtual ~CUsbTraceData() = default;

  // Error search of the go-to commands: the packet index, or -1.
  virtual std::int32_t FindErrorItem(LevelItemId start, bool forward, CViewSettings* view) = 0;
  // Setup bytes and data of the transfer or transaction around a packet.
  virtual bool GetRequestData(UsbRequestData& request) = 0;
  // The "&Data Length", "&Addr && Endp" and "Split &HubAddr && Port" menus.
  virtual void FillGoToMenu(CMenuRef* menu, std::uint32_t placeholderId) = 0;
  virtual std::int32_t GetDataLengthForCommand(std::uint32_t commandId) = 0;
  virtual std::int32_t GetTransferLengthForCommand(std::uint32_t commandId) = 0;
  virtual std::uint32_t GetAddrEndpForCommand(std::uint32_t commandId) = 0;
  virtual std::uint32_t GetSplitPortForCommand(std::uint32_t commandId) = 0;
  virtual void CollectRequestRecipients() = 0;
  virtual void SaveRecentDecodings(bool forced) = 0;
  // Error bits of the packet under the per-packet pass.
  virtual std::uint32_t GetPacketErrors() = 0;
  virtual void SetPacketErrors(std::uint32_t errors) = 0;
  // Data bytes of a transaction, split transaction or transfer.
  virtual std::int32_t ReadItemData(LevelItemId item, std::uint8_t* destination, std::int32_t maximum,
                                    bool allTransactions) = 0;
  virtual bool ExportData(LevelItemId from, LevelItemId to, const UsbExportOptions& options, std::string& out) = 0;
  // 1-4 from the header's product type (0 unknown).
  virtual int GetHardwareFamily() = 0;
  // The slow-clock divider when the recording used the slow clock and the
  // divider exceeds 1, else 0.
  virtual int GetSlowClockDivider() = 0;
  virtual void FillAddrEndpList(CListBoxRef* list) = 0;
  virtual void FillSplitPortList(CListBoxRef* list) = 0;
  virtual CTraceLine* CreatePacketLine(CTraceView* view, CTraceEntity* reader, CTraceEntity* previous, int a, int b,
                                       int c) = 0;
  virtual CTraceLine* CreateTraLine(CTraceView* view, int a, int b, int c) = 0;
  virtual void SetHardwareFamily(int family) = 0;
  virtual void SetOrigin(std::uint32_t origin) = 0;
  virtual bool FindDataPacket(LevelItemId transaction, CTraceEntity* reader) = 0;
  virtual bool ReadTransactionData(CTraceEntity* reader, std::uint8_t* destination, const std::uint8_t* record,
                                   std::int32_t& offset, std::int32_t limit, std::int32_t& length) = 0;
  // A packet (not a bus event) of full or low speed.
  virtual bool IsClassicSpeed(CTraceEntity* reader) = 0;
  virtual void SetRecordHeader(std::uint8_t* record, std::uint32_t word1, std::uint32_t word2) = 0;
  virtual void CheckPacketTiming(std::int32_t itemIndex, std::uint8_t* record, CTraceEntity* reader, int code) = 0;
  // The document's re-index test.
  virtual bool NeedsReindex() = 0;
  virtual void SetDecodingTable(const UsbDecodingTableBlock& block) = 0;
  virtual int ToleratesStatusCodes() = 0;
  virtual bool IsOtgSetup() = 0;
  virtual bool HasTwoDualRoleDevices() = 0;
  virtual std::int32_t GetOtgNotice1() = 0;
  virtual std::int32_t GetOtgNotice2() = 0;
  virtual std::int32_t GetOtgNotice3() = 0;
  virtual std::int32_t GetOtgNotice4() = 0;
  virtual void SetItemMark(std::int32_t packetIndex, std::uint8_t mark) = 0;
  virtual int GetItemMark(std::int32_t packetIndex) = 0;
  virtual bool AreItemMarksOn() = 0;
  virtual void SetItemMarksOn(std::int32_t on) = 0;
  virtual std::string& GetDualRoleDeviceName(std::string& out, int index) = 0;
  virtual CAnalyzerDoc* GetDocument() = 0;
  // Per-packet classes (PID code, 128 + event code, 151, 199, 254; 0xFF
  // not yet classified).
  virtual void SetPacketClass(std::int32_t packetIndex, std::uint8_t packetClass) = 0;
  // The class table for a pass that classifies every packet: its entries
  // [0, count) may be written as SetPacketClass writes them, until the next
  // CreatePacketClasses. Null (and count 0) where SetPacketClass must be
  // called.
  virtual std::uint8_t* GetPacketClassTable(std::int32_t& count) {
    count = 0;
    return nullptr;
  }
  virtual std::uint8_t GetPacketClass(std::int32_t packetIndex) = 0;
  virtual void SetTransfersDecoded(std::int32_t flag) = 0;
  virtual std::int32_t GetTransfersDecoded() = 0;
  virtual bool HasPacketClasses() = 0;
  // A new class array of count + 4 bytes, all 0xFF; answers -1.
  virtual std::int32_t CreatePacketClasses(std::int32_t count) = 0;
  virtual void WriteTimeSegments() = 0;
  virtual int EnsureWorkBuffer(std::int64_t size) = 0;
  virtual std::uint8_t* GetWorkBuffer() = 0;
  virtual void SetFrameCount(std::int32_t count) = 0;
  virtual std::int32_t GetFrameCount() = 0;

  // The document's OTG notice flags (the document's own operations; the
  // transaction decoder raises them).
  virtual void SetOtgNotice(int which, std::int32_t value) = 0;
  // The timing limits of the On-The-Go analysis in ns, indexes 1-59 (the
  // error codes of its sequences name them): the transaction decoder hands
  // over those its sequences were checked against; 0 while none were.
  virtual void SetOtgTimingParameters(const double* values, int count) {}
  virtual double GetOtgTimingParameter(int index) { return 0.0; }
};
