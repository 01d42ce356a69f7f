// The USB edition's searchable things: each pairs a criterion id with its
// kind, level mask and method class so that stored criteria come back as
// they were built; the transactions-by-token-and-handshake thing (hiding of
// NAK'ed transactions) tests decoded records itself; the traffic-summary
// report's things carry the report's selectors. One walk at a time.
#pragma once

#include <cstdint>

#include "search/CSearchableThing.h"
#include "search/CUsbSearchMethods.h"

// Criterion ids of the USB search (the dialogs, hiding pages and the walk
// find criteria again by them).
namespace UsbCriterion {
constexpr std::int32_t kPids = 1;
constexpr std::int32_t kAddrEndp = 2;
constexpr std::int32_t kDataLength = 4;
constexpr std::int32_t kErrors = 8;
constexpr std::int32_t kBusConditions = 16;
constexpr std::int32_t kChannel = 32;
constexpr std::int32_t kFrameNumber = 64;
constexpr std::int32_t kEmptyFrames = 128;
constexpr std::int32_t kTokenHandshake = 4096;
constexpr std::int32_t kHandshake = 8192;
constexpr std::int32_t kOtgProtocol = 0x4000;
constexpr std::int32_t kOtgHost = 0x8000;
constexpr std::int32_t kOtgHostAddrEndp = 0x10000;
constexpr std::int32_t kSplit = 0x20000;
constexpr std::int32_t kTraDataPattern = 0x40000;
constexpr std::int32_t kPacketDataPattern = 0x1000000;
constexpr std::int32_t kScriptField = 0x8000000;
}  // namespace UsbCriterion

class CErrorSearchableThing : public CPacketSearchableThing {
  PLATFORM_DECLARE_SERIAL(CErrorSearchableThing)

 public:
  CErrorSearchableThing() : CPacketSearchableThing(UsbCriterion::kErrors, new CUsbErrorSearchMethod(0)) {}
};

class CBusCondSearchableThing : public CPacketSearchableThing {
  PLATFORM_DECLARE_SERIAL(CBusCondSearchableThing)

 public:
  CBusCondSearchableThing() : CPacketSearchableThing(UsbCriterion::kBusConditions, new CUsbBusCondSearchMethod(0)) {}
};

class CChannelSearchableThing : public CPacketSearchableThing {
  PLATFORM_DECLARE_SERIAL(CChannelSearchableThing)

 public:
  CChannelSearchableThing() : CPacketSearchableThing(UsbCriterion::kChannel, new CUsbChannelSearchMethod(0)) {}
};

class CUsbOTGHostSearchableThing : public CPacketSearchableThing {
  PLATFORM_DECLARE_SERIAL(CUsbOTGHostSearchableThing)

 public:
  CUsbOTGHostSearchableThing() : CPacketSearchableThing(UsbCriterion::kOtgHost, new CUsbOTGHostSearchMethod(0)) {}
};

class CUsbOTGHostIdAddrEndpSearchableThing : public CPacketSearchableThing {
  PLATFORM_DECLARE_SERIAL(CUsbOTGHostIdAddrEndpSearchableThing)

 public:
  CUsbOTGHostIdAddrEndpSearchableThing()
      : CPacketSearchableThing(UsbCriterion::kOtgHostAddrEndp,
                               new CMethodListCOTGHostIdAddrEndpSearchMethod(SearchFlags::kMethodList |
                                                                             COTGHostIdAddrEndpSearchMethod::kFlags)) {}
};

// Transaction things created with an empty method list of their method class.
#define USB_TRA_LIST_THING(Class, Criterion, List, MethodClass)                                         \
  class Class : public CTraSearchableThing {                                                           \
    PLATFORM_DECLARE_SERIAL(Class)                                                                     \
                                                                                                       \
   public:                                                                                             \
    Class() : CTraSearchableThing(Criterion, new List(SearchFlags::kMethodList | MethodClass::kFlags)) {} \
    List* Methods() const { return static_cast<List*>(Method); }                                       \
  };

USB_TRA_LIST_THING(CUsbTraAddrEndpSearchableThing, UsbCriterion::kAddrEndp, CMethodListCTraAddrEndpSearchMethod,
                   CTraAddrEndpSearchMethod)
USB_TRA_LIST_THING(CUsbTraSplitSearchableThing, UsbCriterion::kSplit, CMethodListCTraSplitSearchMethod,
                   CTraSplitSearchMethod)
USB_TRA_LIST_THING(CUsbTraHandshakeSearchableThing, UsbCriterion::kHandshake, CMethodListCTraHandshakeSearchMethod,
                   CTraHandshakeSearchMethod)
USB_TRA_LIST_THING(CUsbTraDatalenSearchableThing, UsbCriterion::kDataLength, CMethodListCTraDatalenSearchMethod,
                   CTraDatalenSearchMethod)
USB_TRA_LIST_THING(CUsbTraDataPatternSearchableThing, UsbCriterion::kTraDataPattern,
                   CMethodListCTraDataPatternSearchMethod, CTraDataPatternSearchMethod)
USB_TRA_LIST_THING(CUsbTraOTGProtocolSearchableThing, UsbCriterion::kOtgProtocol,
                   CMethodListCTraOTGProtocolSearchMethod, CTraOTGProtocolSearchMethod)
#undef USB_TRA_LIST_THING

// Transactions by token and handshake (no method): the hiding of NAK'ed
// transactions uses token -1 and handshake 10.
class CUsbTra0AckSearchableThing : public CTraSearchableThing {
  PLATFORM_DECLARE_SERIAL(CUsbTra0AckSearchableThing)

 public:
  CUsbTra0AckSearchableThing() : CTraSearchableThing(UsbCriterion::kTokenHandshake, nullptr) {}
  CUsbTra0AckSearchableThing(std::int32_t token, std::int32_t handshake) : CUsbTra0AckSearchableThing() {
    TokenCode = token;
    HandshakeCode = handshake;
  }
  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchableThing& source) override;
  int Match(SearchTrace* pool, ItemHandle handle) override;

  std::int32_t TokenCode = -1;      // PID code: 4 SETUP, 6 IN, 7 OUT, 13 PING; -1 any
  std::int32_t HandshakeCode = -1;  // PID code: 11 ACK, 10 NAK, 8 STALL, 9 NYET, 12 ERR; -1 any
};

// The traffic-summary report's criteria: created by name with zeroed
// selectors, which the report sets and tests.
class CUsbTraAddrEndpPidSearchableThing : public CTraSearchableThing {
  PLATFORM_DECLARE_SERIAL(CUsbTraAddrEndpPidSearchableThing)

 public:
  std::uint8_t Channel = 0, Address = 0, Endpoint = 0;
  std::int32_t Selector = 0;
};

class CUsbAddrEndpXferRequestSearchableThing : public CTraSearchableThing {
  PLATFORM_DECLARE_SERIAL(CUsbAddrEndpXferRequestSearchableThing)

 public:
  std::uint8_t Channel = 0, Address = 0, Endpoint = 0;
  std::int32_t Selector1 = 0, Selector2 = 0;
};

class CUsbTraAddrEndpHandshakeSearchableThing : public CTraSearchableThing {
  PLATFORM_DECLARE_SERIAL(CUsbTraAddrEndpHandshakeSearchableThing)

 public:
  std::uint8_t Channel = 0, Address = 0, Endpoint = 0;
  std::int32_t Selector = 0;
};

class CUsbAddrXferTypeSearchableThing : public CTraSearchableThing {
  PLATFORM_DECLARE_SERIAL(CUsbAddrXferTypeSearchableThing)

 public:
  std::int32_t Word1 = 0, Word2 = 0;
  std::uint8_t Byte = 0;
  std::int32_t Word3 = 0;
};
