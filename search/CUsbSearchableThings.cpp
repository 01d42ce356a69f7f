/*
 * Registers the USB searchable things for serialization, each under the serial class of its packet
 * or transaction base, and implements the one that tests a transaction by token and handshake. Its
 * two codes are stored, copied and then checked against the bits of the item's record, and both
 * must be met.
 */
#include "search/CUsbSearchableThings.h"

#include "trace/CUsbTransactionRecord.h"

PLATFORM_IMPLEMENT_SERIAL(CErrorSearchableThing, &CPacketSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CBusCondSearchableThing, &CPacketSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CChannelSearchableThing, &CPacketSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbOTGHostSearchableThing, &CPacketSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbOTGHostIdAddrEndpSearchableThing, &CPacketSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbTraAddrEndpSearchableThing, &CTraSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbTraSplitSearchableThing, &CTraSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbTraHandshakeSearchableThing, &CTraSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbTraDatalenSearchableThing, &CTraSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbTraDataPatternSearchableThing, &CTraSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbTraOTGProtocolSearchableThing, &CTraSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbTra0AckSearchableThing, &CTraSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbTraAddrEndpPidSearchableThing, &CTraSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbAddrEndpXferRequestSearchableThing, &CTraSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbTraAddrEndpHandshakeSearchableThing, &CTraSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbAddrXferTypeSearchableThing, &CTraSearchableThing::kSerialClass, 1)

void CUsbTra0AckSearchableThing::Serialize(platform::Archive& ar) {
  // Loading must read the base part and then the two codes in the order they were stored, or later
  // values come out shifted.
  CSearchableThing::Serialize(ar);
  if (ar.IsStoring())
    ar << TokenCode << HandshakeCode;
  else
    ar >> TokenCode >> HandshakeCode;
}

void CUsbTra0AckSearchableThing::CopyFrom(const CSearchableThing& source) {
  CSearchableThing::CopyFrom(source);
  // A source of another type gives null here, so only the base part is copied and both codes keep
  // their values.
  if (auto* other = dynamic_cast<const CUsbTra0AckSearchableThing*>(&source)) {
    TokenCode = other->TokenCode;
    HandshakeCode = other->HandshakeCode;
  }
}

int CUsbTra0AckSearchableThing::Match(SearchTrace* pool, ItemHandle handle) {
  // Items of level 3 and up are refused, because the bytes are read below as a transaction record.
  if (ItemLevel(handle) >= 3 || pool == nullptr) return 0;
  std::uint32_t length = 0;
  const std::uint8_t* r = pool->GetItemRecord(handle, &length);
  // The view receives only the pointer, so the length has to be checked before it reads.
  if (r == nullptr || length < 3) return 0;
  const CUsbTransactionView view{r};
  bool token = false;
  // The codes are USB PIDs with their four bits reversed and then inverted: SETUP is 1101,
  // reversed 1011, inverted 0100, which is 4. The handshake codes follow the same rule: ACK is
  // 0010, reversed 0100, inverted 1011, which is 11.
  switch (TokenCode) {
    case 4: token = view.HasToken(UsbTransaction::kSetupBit); break;
    case 6: token = view.HasToken(UsbTransaction::kInBit); break;
    case 7: token = view.HasToken(UsbTransaction::kOutBit); break;
    case 13: token = view.HasToken(UsbTransaction::kPingBit); break;
    case -1: token = true; break;
    default: token = false; break;
  }
  bool handshake = false;
  switch (HandshakeCode) {
    case 8: handshake = view.HasHandshake(UsbTransaction::kStallBit); break;
    case 9: handshake = view.HasHandshake(UsbTransaction::kNyetBit); break;
    case 10: handshake = view.HasHandshake(UsbTransaction::kNakBit); break;
    case 11: handshake = view.HasHandshake(UsbTransaction::kAckBit); break;
    case 12: handshake = view.HasHandshake(UsbTransaction::kErrBit); break;
    case -1: handshake = true; break;
    default: handshake = false; break;
  }
  // Codes -1 and 10 accept a NAK'ed transaction whatever its token; an unlisted code on either
  // side gives 0.
  return token && handshake ? 1 : 0;
}
