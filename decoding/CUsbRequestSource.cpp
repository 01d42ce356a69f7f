/*
 * Answers questions about a packet number by filling a UsbRequestData for the trace reader, or by
 * reading the transaction record above the packet. The setup, data-stage and endpoint reads differ
 * in mode, in buffer and in how they judge a short result. Each turns the number into a level 0
 * item id first, so a negative number fails before the trace is read.
 */
#include "decoding/CUsbRequestSource.h"

#include <algorithm>

#include "trace/CTraPool.h"
#include "trace/CUsbTraceData.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/UsbRequestData.h"

namespace {
LevelItemId PacketItem(std::int64_t packet) {
  return packet < 0 ? kNoItem : MakeItemId(0, static_cast<std::uint32_t>(packet));
}
// Bits above the seventh are dropped; wire value 0x40 gives address 0x01.
std::uint8_t ReverseBits7(int wire) {
  int v = 0;
  for (int i = 0; i < 7; ++i) v |= ((wire >> i) & 1) << (6 - i);
  return static_cast<std::uint8_t>(v);
}
}  // namespace

bool CUsbRequestSource::GetSetup(std::int64_t packet, std::uint8_t setup[8]) {
  UsbRequestData r;
  r.packet = PacketItem(packet);
  r.mode = 1;
  r.pidByte = UsbRequestData::kSetupPidByte;
  r.setupBuffer = setup;
  return r.packet != kNoItem && usb_.GetRequestData(r);
}

// dataLength carries the wanted size in and the size obtained out. Both are clamped to capacity,
// so wanted 64 with capacity 16 succeeds once 16 bytes arrive. On a short result received still
// tells how many bytes are in the buffer, even when the method returns false.
bool CUsbRequestSource::GetDataStage(std::int64_t packet, bool, int wanted, std::uint8_t* buffer, int capacity,
                                     int& received) {
  UsbRequestData r;
  r.packet = PacketItem(packet);
  r.mode = 0;
  r.dataBuffer = buffer;
  r.dataLength = std::clamp(wanted, 0, capacity);
  received = 0;
  if (r.packet == kNoItem || !usb_.GetRequestData(r)) return false;
  received = std::clamp(r.dataLength, 0, capacity);
  if (received >= std::min(wanted, capacity)) return true;
  // A device may end the data stage early with a short packet: a completed
  // transfer holds all the data there is.
  const LevelItemId transfer = store_ != nullptr ? store_->GetAncestorOrSelf(r.packet, 3) : kNoItem;
  const std::uint8_t* record = transfer == kNoItem ? nullptr : store_->GetRecordAddress(transfer);
  // Zero bytes where some were wanted fail even in a completed transfer.
  return record != nullptr && received > 0 && CUsbTransferView{record}.IsComplete();
}

// Returns 0 both for a failed read and for an empty transfer; a short result is not checked here.
int CUsbRequestSource::GetEndpointData(std::int64_t packet, int, int maxTransfer, std::uint8_t* buffer, int capacity) {
  UsbRequestData r;
  r.packet = PacketItem(packet);
  r.mode = 0;
  r.dataBuffer = buffer;
  r.dataLength = std::clamp(maxTransfer, 0, capacity);
  if (r.packet == kNoItem || !usb_.GetRequestData(r)) return 0;
  return std::clamp(r.dataLength, 0, capacity);
}

// channel and address are written only on success.
bool CUsbRequestSource::GetDevice(std::int64_t packet, std::uint8_t& channel, std::uint8_t& address) {
  CTraPool* store = store_;
  if (store == nullptr || packet < 0) return false;
  const LevelItemId transaction = store->GetAncestorOrSelf(PacketItem(packet), 1);
  const std::uint8_t* record = transaction == kNoItem ? nullptr : store->GetRecordAddress(transaction);
  if (record == nullptr) return false;
  const CUsbTransactionView t{record};
  channel = static_cast<std::uint8_t>(t.GetChannel());
  address = ReverseBits7(t.GetAddress());
  return true;
}
