/*
 * Builds the cells of a level 0 row from its USB record. BuildCells drives the work: it computes
 * the error word, asks GetOrigin for the sender, lets the packet-kind handler add its fields and
 * ends with the gap to the next row. GetOrigin reads and updates per-channel state shared by the
 * rows, so its answers depend on rows being built in trace order, and ResetOriginState drops that
 * state. The gap is either an idle cell, for neighbouring packets on one channel, or a
 * start-to-start time from AddTimeToNextCell.
 */
#include "traceview/CPacketLine.h"


#include "displayoptions/CDisplayOptions.h"
#include "trace/CTraPool.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/FormatUtil.h"
#include "trace/UsbPacketRecord.h"
#include "traceview/CChannelCell.h"
#include "traceview/CExternalDataCell.h"
#include "traceview/CSpacerCell.h"
#include "traceview/CTraceRowHost.h"
#include "traceview/CUsbCell.h"
#include "traceview/CUsbItemCells.h"
#include "traceview/CUsbOtgCells.h"
#include "traceview/CUsbPacketCells.h"
#include "traceview/CUsbRowDocument.h"
#include "traceview/PacketRowBuilder.h"
#include "packetkinds/CPacketKind.h"

namespace {

// What the origin classification remembers per channel: the last packet
// seen, its origin and stored PID, and whether a SPLIT came before it.
struct ChannelOrigin {
  const void* document = nullptr;  // whose trace the last packet seen is of
  // Starts at -2 so that packet 0, which looks for a predecessor at -1, does not take an empty
  // slot for one.
  std::int64_t index = -2;
  int origin = CPacketLine::kOriginUnknown;
  int pid = 0xFF;
  bool split = false;
};
// One slot for each channel number 0 to 3; GetOrigin masks the channel to stay inside the array.
ChannelOrigin g_origins[4];

constexpr double kHourNs = 3.6e12;

bool IsOneOf(int pid, std::initializer_list<int> list) {
  for (int p : list) {
    if (p == pid) return true;
  }
  return false;
}

int Opposite(int origin) {
  if (origin == CPacketLine::kOriginHost) return CPacketLine::kOriginDevice;
  if (origin == CPacketLine::kOriginDevice) return CPacketLine::kOriginHost;
  return origin;
}

// The start time (ns) of a packet item.
bool PacketStart(CTraceLine* row, LevelItemId packet, double& ns) {
  CTraceRecordSource* source = UsbRecordSourceOf(row);
  if (source == nullptr || packet == kNoItem) return false;
  CUsbPacketEntity entity(source);
  entity.LoadRecord(packet);
  if (entity.GetRecordLength() == 0) return false;
  CBusTimeStamp stamp;
  entity.GetStartTime(stamp);
  // The stamp counts hundredths of a nanosecond: 250 becomes 2.5 ns.
  ns = static_cast<double>(stamp.Time()) * 0.01;
  return true;
}

}  // namespace

void CPacketLine::ResetOriginState() {
  for (auto& o : g_origins) o = ChannelOrigin{};
}

CPacketLine::CPacketLine(LevelItemId item, CTraceEntity* packet, bool ownsPacket, std::uint32_t creatorWord,
                         bool hasMarker, int channel)
    : CPacketLineBase(item, packet, ownsPacket, creatorWord, hasMarker, channel) {
  // The record must be longer than its header, since the PID byte read below is the first one
  // after it.
  const std::uint8_t* record = packet != nullptr && packet->GetRecordLength() > UsbRecord::kHeaderSize
                                   ? packet->GetRecordBytes()
                                   : nullptr;
  if (record != nullptr) pidCode_ = record[UsbRecord::kHeaderSize] & 0x0F;
}

CUsbPacketEntity* CPacketLine::GetUsbPacket() const { return dynamic_cast<CUsbPacketEntity*>(packet_); }

CPacketKind* CPacketLine::GetPacketKindHandler() {
  CUsbPacketEntity* packet = GetUsbPacket();
  if (packet == nullptr) return nullptr;
  handler_ = GetPacketKind(packet, packet->GetDocument());
  BindPacketKindToRow(*handler_, this);
  return handler_;
}

void CPacketLine::ComputeErrorTypes() {
  errorTypes_ = 0;
  CUsbRowDocument* document = UsbRowDocumentOf(this);
  if (document == nullptr) return;
  // Without an error index the packet's error types are always looked up; with one, only when the
  // record word has its error bit set.
  bool marked = !document->HasErrorIndex();
  if (!marked) {
    CTraceRecordSource* source = UsbRecordSourceOf(this);
    marked = source != nullptr && (source->GetRecordWordBits(item_) & UsbRecord::kWordErrorBit) != 0;
  }
  // The mask drops bits 1 and 2 and everything above bit 13.
  if (marked) errorTypes_ = document->GetPacketErrorTypes(item_) & 0x3FF9;
}

bool CPacketLine::IsFilteredRecord() {
  const std::uint8_t* record = UsbRecordOf(this);
  return record != nullptr && (record[0] & UsbRecord::kFilteredBit) != 0;
}

const std::uint8_t* CPacketLine::GetDataPointer() {
  const std::uint8_t* record = UsbRecordOf(this);
  // Skips the header and the PID byte, so the pointer is at the first data byte.
  return record != nullptr ? record + UsbRecord::kHeaderSize + 1 : nullptr;
}

int CPacketLine::GetDataLength() {
  CUsbPacketEntity* packet = GetUsbPacket();
  // A USB data packet spends one byte on the PID and two on the CRC: a payload of 11 gives 8 data
  // bytes, and one of 3 or less gives 0.
  const int length = packet != nullptr ? static_cast<int>(packet->GetPayloadLength()) - 3 : 0;
  return length > 0 ? length : 0;
}

int CPacketLine::GetEntitySpeed() {
  const std::uint8_t* record = UsbRecordOf(this);
  // The value 3 also makes both classic-speed tests false, as they accept 0 to 2.
  if (record == nullptr || IsUsbEventRecord(record)) return 3;
  return record[0] & UsbRecord::kSpeedMask;
}

int CPacketLine::GetSpeed() { return GetEntitySpeed(); }
int CPacketLine::IsClassicSpeed() { return GetSpeed() <= 2 ? 1 : 0; }
bool CPacketLine::IsEntityClassicSpeed() { return GetEntitySpeed() <= 2; }

int CPacketLine::GetChannelNibble() {
  const std::uint8_t* record = UsbRecordOf(this);
  return record != nullptr ? record[3] & 0x0F : 0;
}

int CPacketLine::GetExtraBitCount() {
  const std::uint8_t* record = UsbRecordOf(this);
  if (record == nullptr || !(record[1] & UsbRecord::kEopValidBit)) return 0;
  // Bits 2 and 3 of byte 2 count sixteens, the low half of byte 1 the rest: 0x08 in byte 2 and a
  // low half of 5 give 2 * 16 + 5 = 37.
  return ((record[2] >> 2) & 3) * 16 + (record[1] & 0x0F);
}

double CPacketLine::GetExtraBitTime() {
  const int v = GetExtraBitCount();
  if (v == 0) return 0.0;
  // A nonzero count means that the record exists, so it needs no null test here.
  const std::uint8_t* record = UsbRecordOf(this);
  return (record[0] & 0x0F) != 0 ? v / 5.0 : v * 8.0;
}

// Call it once per row, in trace order: it overwrites the channel's state at the end. On a second
// call for the same item the stored index is no longer index - 1, so an ACK or data packet would
// be judged by its transaction instead of by the packet before it.
int CPacketLine::GetOrigin(bool& isBusCondition, int& code) {
  isBusCondition = false;
  code = -1;
  const std::uint8_t* record = UsbRecordOf(this);
  if (record == nullptr) return kOriginUnknown;
  CUsbPacketEntity* packet = GetUsbPacket();
  const int channel = (packet != nullptr ? packet->GetChannel() : 0) & 3;
  ChannelOrigin& state = g_origins[channel];
  const std::int64_t index = ItemIndex(item_);
  CUsbRowDocument* document = UsbRowDocumentOf(this);
  int origin = kOriginUnknown;
  int pid = 0xFF;
  if (IsUsbEventRecord(record)) {
    isBusCondition = true;
    code = UsbRecordEventCode(record);
    if (IsOneOf(code, {0, 2, 3, 5, 44})) {
      origin = kOriginUnknown;
    } else if (code == 4) {
      origin = kOriginHost;
    } else {
      // With On-The-Go decoding on, the remaining conditions are not credited to the host, as
      // either device may hold that role.
      origin = document != nullptr && document->IsOtgDecoding() ? kOriginUnknown : kOriginHost;
    }
  } else {
    // The whole PID byte is compared, in the reverse bit order of the usual USB notation: ACK,
    // 0xD2 there, is 0x4B here. The first list holds the tokens and special packets that a host
    // sends, the second the handshakes NAK, NYET and STALL of a device.
    pid = record[UsbRecord::kHeaderSize];
    if (IsOneOf(pid, {0x1E, 0x2D, 0x3C, 0x87, 0x96, 0xA5, 0xB4})) {
      origin = kOriginHost;
    } else if (IsOneOf(pid, {0x5A, 0x69, 0x78})) {
      origin = kOriginDevice;
    } else if (IsOneOf(pid, {0x4B, 0xC3, 0xD2, 0xE1, 0xF0}) && !(record[0] & UsbRecord::kFilteredBit)) {
      // ACK and data packets travel both ways, so their sender must come from context.
      const bool ack = pid == 0x4B;
      // If the stored packet is not the direct predecessor in the same trace, its PID says nothing
      // about this one, and the decoded transaction is asked instead. Without one the origin stays
      // unknown.
      if (state.index != index - 1 || state.document != document) {
        // The packet's own transaction, whether or not the view shows the
        // transaction level.
        CTraPool* pool = document != nullptr && document->AreTransactionsDecoded() ? document->GetTraPool() : nullptr;
        const LevelItemId transaction = pool != nullptr ? pool->GetAncestorOrSelf(item_, 1, true) : kNoItem;
        const std::uint8_t* t = transaction != kNoItem ? pool->GetRecordAddress(transaction) : nullptr;
        if (t != nullptr) {
          const bool in = CUsbTransactionView{t}.IsIn();
          // In an IN transaction the device sends the data and the host the ACK; otherwise it is
          // the reverse. IN with data gives true != false, so device; IN with ACK gives true !=
          // true, so host.
          origin = (in != ack) ? kOriginDevice : kOriginHost;
        }
      } else {
        // Judges by the PID just before. Data after an OUT token (0x87) is the host's and after an
        // IN token (0x96) the device's; after SETUP (0xB4) only DATA0 (0xC3) is accepted. An ACK
        // directly after one of these tokens makes sense only in a split transaction.
        switch (state.pid) {
          case 0x2D: origin = ack ? kOriginDevice : kOriginUnknown; break;
          case 0x87: origin = ack ? (state.split ? kOriginDevice : kOriginUnknown) : kOriginHost; break;
          case 0x96: origin = ack ? (state.split ? kOriginDevice : kOriginUnknown) : kOriginDevice; break;
          case 0xB4:
            origin = ack ? (state.split ? kOriginDevice : kOriginUnknown) : (pid == 0xC3 ? kOriginHost : kOriginUnknown);
            break;
          case 0xC3:
          case 0xD2:
          // An ACK answers the data before it, so it comes from the other side; an unknown sender
          // stays unknown.
          case 0xE1: origin = ack ? Opposite(state.origin) : kOriginUnknown; break;
          default: origin = kOriginUnknown; break;
        }
      }
    }
  }
  if (pid == 0x3C) {
    // A PRE hands the judgement of the next packet to the one before it.
    state.index = index;
    state.document = document;
  } else {
    const bool wasSplitFollower = IsOneOf(pid, {0xB4, 0x96, 0x87});
    // The flag survives the token after a SPLIT and ends with any other PID. For SPLIT, IN, ACK it
    // is set, kept, then read by the ACK, which is credited to the device.
    state.split = pid == 0x1E || (wasSplitFollower && state.split);
    state.index = index;
    state.document = document;
    state.origin = origin;
    state.pid = pid;
  }
  return origin;
}

void CPacketLine::BuildCells() {
  // Runs first so that the error word is ready for the cells added below.
  ComputeErrorTypes();
  CUsbRowDocument* document = UsbRowDocumentOf(this);
  CUsbPacketEntity* packet = GetUsbPacket();
  const std::uint8_t* record = UsbRecordOf(this);
  CDisplayOptions* options = GetDisplayOptions();
  const bool stampFirst = options != nullptr && options->TimeStampFirst != 0;

  // Gates the idle or time cell at the end and the early time stamp. It can be true only with a
  // document, which the code below relies on.
  bool multi = document != nullptr && document->GetChannelConfigCount() >= 2 && document->GetChannelConfigWord() == 0;
  bool allowTime = true;
  if (record != nullptr && (record[0] & UsbRecord::kTrailerBit) && packet != nullptr) {
    const int status = packet->GetStatusByte();
    if (status == 4) multi = false;
    if (status == 1 || status == 3 || status == 5 || status == 6) {
      multi = false;
      allowTime = false;
    }
  }
  // A zero divisor means none is set; 1 keeps the division below valid.
  const int divisor = document != nullptr && document->GetIdleDivisor() != 0 ? document->GetIdleDivisor() : 1;
  const int channel = packet != nullptr ? packet->GetChannel() : 0;

  // The channel tag appears only when the recorded mask has two or more bits: 0x5 gets one, 0x4
  // does not.
  if (document != nullptr && CountBits32(document->GetRecordedChannelMask()) >= 2) {
    std::string description;
    if (document->IsTwoChannelAnalyzer()) {
      description = channel == 0 ? "Recorded on High Speed channel" : "Recorded on Classic Speed channel";
    } else {
      description = UsbFormat("Recorded on Channel %d", channel);
    }
    AddCell(new CChannelCell(this, static_cast<char>('0' + channel), description));
  }
  bool busCondition = false;
  int code = -1;
  const int origin = GetOrigin(busCondition, code);
  const bool vbus = code == UsbRecord::kVBus;
  // Shared because the stamp goes either near the front or at the very end, depending on the
  // display option.
  auto addStamp = [&] {
    if (record == nullptr) return;
    AddCellIfShown(new CUsbTimeStampCell(this, UsbRecordStampSeconds(record), UsbRecordStampTicks(record), vbus));
  };
  if (!IsCellKindHidden(CellKind::kPacketNumberPre)) AddCell(new CUsbPacketNumberCell(this, vbus));
  if (multi && stampFirst) addStamp();
  if (document != nullptr && document->IsOtgDecoding()) {
    AddCellIfShown(new CUsbOtgHostCell(this, document->GetOtgHostCode(item_), document->GetDualRoleDeviceName(0),
                                       document->GetDualRoleDeviceName(1), vbus));
  }
  AddCellIfShown(new CUsbDirectionCell(this, origin, busCondition ? code : -1));
  if (!IsCellKindHidden(UsbCellKind::kLowSpeed) && IsClassicSpeed()) {
    AddCell(new CUsbSpeedCell(this, GetSpeed(), GetSpeed(), std::string()));
  }
  AddCell(new CSpacerCell(this, 0.7, 0));
  if (CPacketKind* handler = GetPacketKindHandler()) BuildPacketCells(*handler, this);
  AddCell(new CSpacerCell(this, 0.7, 0));
  if (record != nullptr && (record[1] & UsbRecord::kExternalBit)) {
    AddCellIfShown(new CExternalDataCell(this));
    AddCell(new CSpacerCell(this, 0.7, 0));
  }

  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  // The last packet has no successor to measure to: of 10 packets, index 9 gives 10 >= 10.
  const bool last = pool != nullptr && static_cast<std::uint32_t>(ItemIndex(item_)) + 1 >= pool->GetItemCount(0);
  if (multi && !IsCellKindHidden(CellKind::kIdle) && !last && record != nullptr) {
    CTraceLine* next = view_ != nullptr ? view_->GetNextRow(this) : nullptr;
    auto* nextPacket = next != nullptr ? dynamic_cast<CPacketLine*>(next) : nullptr;
    // Idle time makes sense only between two packet rows whose whole range lies on one channel;
    // otherwise the branch below adds a plain time cell.
    if (nextPacket != nullptr && document->IsRangeOnOneChannel(item_, next->GetItem())) {
      double bitTime = 83.333;
      double duration = 0.0;
      bool skip = false;
      if (IsClassicSpeed()) {
        duration = packet != nullptr ? packet->GetPacketDuration() : 0.0;
        // Nanoseconds per bit at 480, 12 and 1.5 Mbit/s. IsClassicSpeed limits the index to 0 to
        // 2.
        static const double kBitTimes[3] = {2.0833, 83.333, 666.67};
        bitTime = kBitTimes[GetSpeed()];
      } else if (code == 4 || code == 5 || code == UsbRecord::kVBus) {
        skip = true;
      } else {
        duration = packet != nullptr ? packet->GetDuration() : 0.0;
        // Written as a negated comparison so that NaN is reset to 0 along with durations above an
        // hour.
        if (!(duration <= kHourNs)) duration = 0.0;
        CTraceRecordSource* source = UsbRecordSourceOf(this);
        if (source != nullptr && source->GetChannelSpeed(channel) == 2) bitTime = 666.67;
      }
      if (!skip && allowTime) {
        bool nextBusCondition = false;
        int nextCode = -1;
        const std::uint8_t* nextRecord = UsbRecordOf(next);
        if (nextRecord != nullptr && IsUsbEventRecord(nextRecord)) {
          nextBusCondition = true;
          nextCode = UsbRecordEventCode(nextRecord);
        }
        double start = 0, nextStart = 0;
        if (nextBusCondition && nextCode == UsbRecord::kVBus) {
          AddTimeToNextCell(this);
        } else if (PacketStart(this, item_, start) && PacketStart(this, next->GetItem(), nextStart)) {
          // t runs from start to start, and r is what remains after this packet, divided by the
          // divisor: starts at 1000 and 1500 with a duration of 200 and divisor 1 give t = 500 and
          // r = 300.
          const double t = nextStart - start;
          const double r = (t - duration) / divisor;
          int chirpIdle = 0;
          if (code == 0) {
            // For code 0 lasting under 1 ms, r below 39000 gives 1, 39000 to 60000 gives 2, and
            // more gives 0. A duration of 50000 and t of 90000 leave r = 40000, so 2.
            chirpIdle = duration >= 1e6 ? 0 : r < 39000 ? 1 : r > 60000 ? 0 : 2;
          } else if (code == 1) {
            chirpIdle = r < 39000 ? 1 : 0;
          }
          // A gap under 17 after codes 0 to 3 gets no cell. Packets keep code -1, so their idle
          // cell is added however short the gap.
          if (!(r < 17 && code >= 0 && code <= 3)) {
            AddCell(new CUsbIdleCell(this, t, duration, divisor * bitTime, "Bit", std::string(), std::string(), false,
                                     chirpIdle));
          }
        }
      }
    } else {
      AddTimeToNextCell(this);
    }
  }
  if (!stampFirst) addStamp();
}

// ---- the time to the next row ----

void AddTimeToNextCell(CTraceLine* row) {
  CUsbRowDocument* document = UsbRowDocumentOf(row);
  if (row == nullptr || document == nullptr || row->IsCellKindHidden(CellKind::kIdle)) return;
  // Start-to-start times are shown only when no idle divisor is set.
  if (document->GetIdleDivisor() != 0) return;
  if (document->GetChannelConfigCount() <= 1 && document->GetChannelConfigWord() == 0) return;
  CTraceRowHost* view = row->GetView();
  CTraceLine* next = view != nullptr ? view->GetNextRow(row) : nullptr;
  CTraPool* pool = document->GetTraPool();
  if (next == nullptr || pool == nullptr) return;
  // Rows of different levels are compared through their first packets.
  const LevelItemId first = GetFirstLeafOfItem(*pool, row->GetItem());
  const LevelItemId nextFirst = GetFirstLeafOfItem(*pool, next->GetItem());
  // Equal first packets occur when an expanded row is followed by its own first child; there is no
  // time to show then.
  if (first == kNoItem || nextFirst == kNoItem || first == nextFirst) return;
  const int level = row->GetLevel();
  const int nextLevel = next->GetLevel();
  std::string description = "This time is measured from the beginning of ";
  if (level == 0) {
    description += "this\npacket";
  } else {
    description += "the first packet in this \n";
    description += level == 3 ? "transfer" : "transaction";
  }
  description += " to the beginning of the ";
  if (nextLevel == 0) {
    description += "next packet on the screen";
  } else if (nextLevel == 3) {
    description += "first packet in the next transfer on the screen";
  } else if (nextLevel == 1 || nextLevel == 2) {
    description += "first packet in the next transaction on the screen";
  }
  double start = 0, nextStart = 0;
  if (!PacketStart(row, first, start) || !PacketStart(row, nextFirst, nextStart)) return;
  const double t = nextStart - start;
  // Rows on screen need not be in time order, so the next one may have started earlier; the
  // description then explains the minus sign.
  if (t < 0) {
    auto word = [](int l, bool screen) -> std::string {
      const char* base = l == 0 ? "packet" : l == 3 ? "transfer" : "transaction";
      return screen ? std::string(base) + " on the screen" : base;
    };
    description += "\nIt is negative because this " + word(level, false) + " started later\nthen the next " +
                   word(nextLevel, true);
  }
  row->AddCell(new CSpacerCell(row, 0.7, 0));
  // The duration is passed as 0, so the cell stands for the whole start-to-start time and not for
  // an idle gap.
  row->AddCell(new CUsbIdleCell(row, t, 0.0, 1.0, "Bit", "Time", description, true, 0));
}
