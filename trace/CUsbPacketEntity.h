// The record accessor of USB packet records: reads a recorded packet or bus
// event (header flags, payload, EOP bytes, SYNC byte, external inputs, stuff
// flags, trailer), its times and duration at the recording's speed and
// clock, and builds its bit views. One accessor per reader, used by one
// thread at a time (see CTraceEntity).
#pragma once

#include <cstdint>

#include "trace/CTraceEntity.h"
#include "trace/UsbPacketRecord.h"

class CUsbPacketEntity;

// Declares the packet fields of the accessor's loaded record into its
// payload view's field layout (GetPayloadFieldLayout). The packet-kind
// handlers of the trace view install it; without one the views carry no
// packet fields.
using PacketFieldDeclarer = void (*)(CUsbPacketEntity& entity);
void SetPacketFieldDeclarer(PacketFieldDeclarer declarer);
PacketFieldDeclarer GetPacketFieldDeclarer();

// A part of the loaded record: its first byte and its length.
struct RecordByteRange {
  const std::uint8_t* address = nullptr;
  int count = 0;
};

// The hot accessors are final: the decoders and the search call them on a
// CUsbPacketEntity, and so do its own members, without a virtual call.
class CUsbPacketEntity : public CTraceEntity {
 public:  // the owner's thread
  explicit CUsbPacketEntity(CTraceRecordSource* document);

  // The record's channel: from the size table (file header version 2 and
  // later), else from the recorded channels of an older trace.
  int GetChannel() final;
  // 0 high, 1 full, 2 low speed, 3 no stated speed or a bus event.
  int GetSpeedKind() final;
  // 1 for a data packet whose CRC16 was cut off or not checked and whose
  // EOP is not known, else 0.
  int IsDataCrcUnverified() final;
  // Full- and low-speed times move back to the start of the SYNC.
  void GetTime(CBusTimeStamp& out, bool end) override;
  std::int64_t GetPacketTimeValue() final;
  // Nanoseconds on the bus (an event's stored duration).
  double GetDuration() final;

  std::uint32_t GetPayloadLength() final;
  std::uint32_t GetFullByteCount() final;
  std::uint32_t GetStuffedByteCount() final;
  CByteBuffer* GetPayloadView(bool withFields) override;
  CByteBuffer* GetFullView(bool withFields) override;
  CByteBuffer* GetStuffedView(bool withFields) override;

  const std::uint8_t* GetExternalInputs(int& sampleCount, int& sampleWidth) override;
  void GetExternalSampling(int& step, int& firstByte) override;
  std::uint32_t GetExternalInputBlockLength() override { return GetExternalDataLength(); }
  std::string GetExternalInputsLabel() override;
  std::string GetExternalInputsDescription() override;
  int IsKind3Record() final;

  // Header and trailing sections of the loaded record.
  int GetEopCount();
  const RecordByteRange* GetEopBytes();
  int HasSyncByte() const { return record_ && (record_[1] & UsbRecord::kSyncBit) ? 1 : 0; }
  int GetSyncByte();
  int GetSyncByteCount();
  const RecordByteRange* GetSyncBytes();
  int GetFlagBlockLength();
  int GetExternalDataLength();
  const RecordByteRange* GetExternalData();
  int GetTrailerLength() const;
  int GetStatusByte() const;
  // Event code of an event record (0-7, 40-47), -1 for a packet.
  int GetEventCode() const;

  // GetPayloadLength, worked out inline for the common record (see
  // CommonRecordPayloadLength) and kept as the record's fact. The search
  // asks it of every packet; any other record asks GetPayloadLength.
  std::uint32_t GetPayloadLengthInline() {
    std::uint32_t n = 0;
    return KeepCommonPayloadLength(n) ? n : GetPayloadLength();
  }

  // GetDuration, with the common full- or low-speed packet (see
  // CommonRecordPayloadLength) worked out inline while the document's facts
  // are held and no view of the record is built: one call counts its
  // stuffed bits. The level-1 walk asks it of every token and data packet;
  // any other record asks GetDuration.
  double GetDurationInline() {
    const std::uint8_t* r = record_;
    std::uint32_t n = 0;
    if (r == nullptr || !factsHeld_ || IsUsbEventRecord(r)) return GetDuration();
    const int speed = r[0] & UsbRecord::kSpeedMask;
    if ((speed != UsbRecord::kFullSpeed && speed != UsbRecord::kLowSpeed) || FreshView(kPayloadSlot) != nullptr ||
        FreshView(kStuffedSlot) != nullptr || !CommonRecordPayloadLength(n)) {
      return GetDuration();
    }
    return ClassicSpeedNs(StuffedBitsOf(n, 0), speed, facts_.divider);
  }

  void HoldDocumentFacts() final;
  void ReleaseDocumentFacts() final;

 private:
  // The payload length of the common record: no stuff-flag or
  // external-input block and no EOP bytes (which only high-speed records
  // keep, and only on units that store them: a held fact says which), so
  // the payload is the record less its header, SYNC byte and trailer. False
  // for any other record (or none).
  bool CommonRecordPayloadLength(std::uint32_t& n) const {
    const std::uint8_t* r = record_;
    if (r == nullptr) return false;
    const bool highSpeed = (r[0] & (UsbRecord::kEventBit | UsbRecord::kSpeedMask)) == 0;
    if ((r[3] & UsbRecord::kBitStuffBit) || (r[1] & UsbRecord::kExternalBit) ||
        (highSpeed && (r[1] & UsbRecord::kEopValidBit) && !(factsHeld_ && facts_.carriesDurationCount)))
      return false;
    const int trailer = (r[0] & UsbRecord::kTrailerBit) && length_ >= 4 ? r[length_ - 4] : 0;
    const int rest = static_cast<int>(length_) - UsbRecord::kHeaderSize - ((r[1] & UsbRecord::kSyncBit) ? 1 : 0) - trailer;
    n = rest > 0 ? static_cast<std::uint32_t>(rest) : (highSpeed ? 1u : 0u);
    return true;
  }
  // The common record's payload length, kept as the record's fact; false
  // (nothing kept) when a built payload view answers or the record is not a
  // common one.
  bool KeepCommonPayloadLength(std::uint32_t& n) {
    if (FreshView(kPayloadSlot) != nullptr || !CommonRecordPayloadLength(n)) return false;
    payloadLength_ = n;
    payloadSerial_ = recordSerial_;
    return true;
  }

  // How a high-speed record's duration is found on this unit.
  enum class HighSpeedDuration { kCount, kBits, kBitsAndMode3Gap };
  static HighSpeedDuration HighSpeedDurationOf(int family, std::uint32_t board, std::uint32_t mode);
  static bool CarriesDurationCountOf(int family, std::uint32_t board);
  // The document's facts a walk or pass holds, with what follows from the
  // hardware family, daughterboard id and mode.
  struct DocumentFacts {
    int headerVersion = 4;
    int divider = 0;          // slow-clock divider, 0 when off
    int origin = 0;
    int inputs = 2;           // external inputs per sample
    bool carriesDurationCount = false;
    HighSpeedDuration highSpeedDuration = HighSpeedDuration::kBits;
  };
  int HeaderVersion();
  int SlowClockDivider();
  HighSpeedDuration HighSpeedDurationRule();
  bool StoresEopBytes();          // high-speed records of this unit keep their EOP bytes
  bool CarriesDurationCount();    // high-speed records of this unit keep a duration count
  int ExternalInputCount();
  int Origin();
  std::uint32_t ComputePayloadLength();
  // Bytes of the loaded record from offset on (0 past its end).
  int BytesInRecordFrom(std::uint32_t offset) const {
    return offset < length_ ? static_cast<int>(length_ - offset) : 0;
  }
  std::uint32_t CountStuffedPayloadBits(const std::uint8_t* payload, std::uint32_t n) const;
  // Bits of the stuffed view, counted without building any view.
  std::uint32_t StuffedBitCount();
  // The same from the record bytes for a payload of n bytes and the EOP
  // count the record claims (the EOP bytes it holds count).
  std::uint32_t StuffedBitsOf(std::uint32_t n, int claimedEop) const;
  static constexpr double kFullSpeedBitNs = 1000.0 / 12;  // 83.333 ns
  static constexpr double kTickNs = 1000.0 / 60;          // 16.667 ns, one 60 MHz tick
  // A full- or low-speed packet's time on the bus for its stuffed bits:
  // bit times, the EOP ticks the record counts, at the slow-clock divider
  // (0 when off).
  double ClassicSpeedNs(std::uint32_t bits, int speed, int divider) const {
    const int e = (record_[1] & UsbRecord::kEopValidBit) ? UsbRecordEopField(record_) : 0;
    double ns = static_cast<double>(bits) * kFullSpeedBitNs + (e != 0 ? (e + 5) * kTickNs : 0.0);
    if (speed == UsbRecord::kLowSpeed) ns *= 8;
    return ns * (divider == 0 ? 1 : divider);
  }

 private:  // state
  RecordByteRange eop_;
  RecordByteRange sync_;
  std::uint8_t syncBytes_[2] = {0, 0};
  RecordByteRange external_;
  // Facts of the loaded record computed once (valid while recordSerial_
  // equals their serial): the payload length is asked several times per
  // record by the duration, the trailing sections and the searches.
  std::uint64_t payloadSerial_ = ~std::uint64_t{0};
  std::uint32_t payloadLength_ = 0;
  std::uint64_t eopSerial_ = ~std::uint64_t{0};
  bool storesEop_ = false;
  // The facts a walk or pass holds (HoldDocumentFacts).
  bool factsHeld_ = false;
  DocumentFacts facts_;
};
