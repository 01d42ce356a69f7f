// The USB edition's search methods: tests on stored packet records (data
// length, errors, bus conditions and speeds, channel, On-The-Go host role,
// token address and endpoint with the host role) and on the decoded records
// of transactions, split transactions and transfers (address and endpoint,
// split hub and port, handshake, data length, data pattern, On-The-Go
// protocol). Stored bytes keep the wire bit order: a test that compares a USB
// field undoes it first. One walk at a time.
#pragma once

#include <cstdint>

#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CSearchMethod.h"

// --- packet methods (record-level tests) ---------------------------------------

class CUsbDatalenSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CUsbDatalenSearchMethod)

 public:
  // The packet methods here carry 0x40000000 and override MatchRecord; the item-level ones carry
  // 0x20000000 and override MatchTransaction. The low part alone is not unique: this class and
  // CTraDatalenSearchMethod both have 0x10 there, so only the whole word tells them apart.
  static constexpr std::uint32_t kFlags = 0x40000010;
  CUsbDatalenSearchMethod() : CSearchMethod(kFlags) {}
  explicit CUsbDatalenSearchMethod(std::int32_t length) : CSearchMethod(kFlags), DataLength(length) {}
  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchMethod& source) override;
  int MatchRecord(const SearchRecord& record, const PacketDataField* packetView) override;
  std::uint32_t GetFlags() const override { return kFlags; }

  // A USB data packet may be empty, so 0 is a real length to search for; the default is -1, which
  // no packet can have.
  std::int32_t DataLength = -1;
};

class CUsbErrorSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CUsbErrorSearchMethod)

 public:
  static constexpr std::uint32_t kFlags = 0x40000020;
  CUsbErrorSearchMethod() : CSearchMethod(kFlags) {}
  explicit CUsbErrorSearchMethod(std::uint32_t mask) : CSearchMethod(kFlags), ErrorMask(mask) {}
  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchMethod& source) override;
  int MatchRecord(const SearchRecord& record, const PacketDataField* packetView) override;
  std::uint32_t GetFlags() const override { return kFlags; }

  // The bits follow the error index of a document, so a mask has meaning only together with that
  // index; 0 selects no error type.
  std::uint32_t ErrorMask = 0;  // error types of the document's error index
};

// Bits of the bus-condition mask.
namespace BusCondition {
// Each constant is a single distinct bit, so conditions combine with OR: the three speeds together
// are 0x1 | 0x2 | 0x4 = 0x7. A new condition must take a bit that no constant here uses.
constexpr std::uint32_t kHighSpeed = 0x1, kFullSpeed = 0x2, kLowSpeed = 0x4;
constexpr std::uint32_t kSuspend = 0x10, kResume = 0x20, kSe1 = 0x40, kSe0 = 0x80, kChirp = 0x100;
constexpr std::uint32_t kFullSpeedK = 0x400, kFullSpeedJ = 0x800, kVBusChange = 0x10000000;
// kReset is bit 31, so the mask has to stay unsigned: in a signed 32-bit value this bit would be
// the sign, and widening to 64 bits would spread it.
constexpr std::uint32_t kEveryChirp = 0x20000000, kKeepAlive = 0x40000000, kReset = 0x80000000;
}  // namespace BusCondition

// Matching here depends on earlier records, since LastChirpIndex carries the last chirp from one
// MatchRecord call to the next. Records therefore have to be tested in walk order, and one object
// cannot serve two walks at once.
class CUsbBusCondSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CUsbBusCondSearchMethod)

 public:
  static constexpr std::uint32_t kFlags = 0x40000030;
  CUsbBusCondSearchMethod() : CSearchMethod(kFlags) {}
  explicit CUsbBusCondSearchMethod(std::uint32_t mask) : CSearchMethod(kFlags), ConditionMask(mask) {}
  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchMethod& source) override;
  int MatchRecord(const SearchRecord& record, const PacketDataField* packetView) override;
  std::uint32_t GetFlags() const override { return kFlags; }
  // Replaces the mask only; LastChirpIndex keeps its value from records tested before.
  void SetConditionMask(std::uint32_t mask) { ConditionMask = mask; }

  std::uint32_t ConditionMask = 0;
  // The start value lies two below index 0. With -1, a chirp at index 0 would be the direct
  // successor (-1 + 1 = 0) and could pass for the continuation of a run.
  std::int64_t LastChirpIndex = -2;  // the last chirp met (a run matches once), not stored
};

class CUsbChannelSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CUsbChannelSearchMethod)

 public:
  static constexpr std::uint32_t kFlags = 0x40000040;
  CUsbChannelSearchMethod() : CSearchMethod(kFlags) {}
  explicit CUsbChannelSearchMethod(std::uint32_t mask) : CSearchMethod(kFlags), ChannelMask(mask) {}
  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchMethod& source) override;
  int MatchRecord(const SearchRecord& record, const PacketDataField* packetView) override;
  std::uint32_t GetFlags() const override { return kFlags; }

  // A mask of 3 (binary 11) names both channels; the default 0 names neither.
  std::uint32_t ChannelMask = 0;  // bit 0 channel 0, bit 1 channel 1
};

class CUsbOTGHostSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CUsbOTGHostSearchMethod)

 public:
  static constexpr std::uint32_t kFlags = 0x400000A0;
  CUsbOTGHostSearchMethod() : CSearchMethod(kFlags) {}
  explicit CUsbOTGHostSearchMethod(std::int32_t host) : CSearchMethod(kFlags), OtgHost(host) {}
  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchMethod& source) override;
  int MatchRecord(const SearchRecord& record, const PacketDataField* packetView) override;
  std::uint32_t GetFlags() const override { return kFlags; }

  std::int32_t OtgHost = 0;  // 0 host A, 1 host B
};

class COTGHostIdAddrEndpSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(COTGHostIdAddrEndpSearchMethod)

 public:
  static constexpr std::uint32_t kFlags = 0x400000B0;
  COTGHostIdAddrEndpSearchMethod() : CSearchMethod(kFlags) {}
  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchMethod& source) override;
  int MatchRecord(const SearchRecord& record, const PacketDataField* packetView) override;
  std::uint32_t GetFlags() const override { return kFlags; }
  // The four arguments share one type, so the compiler does not notice two that are swapped.
  // Address and endpoint are plain USB numbers, as in the fields below.
  void SetHostAddrEndp(std::uint8_t host, std::uint8_t address, std::uint8_t endpoint, std::uint8_t selector);

  std::uint8_t OtgHost = 0;
  std::uint8_t Address = 0;        // USB address (bit order undone)
  // Plain number here, wire order in CTraAddrEndpSearchMethod: reversing the four bits of endpoint
  // 1 (0001) gives 8 (1000), so a value cannot in general pass from one class to the other
  // unchanged.
  std::uint8_t Endpoint = 0;       // USB endpoint number (bit order undone)
  std::uint8_t TokenSelector = 4;  // 4 any token, 3 IN, 2 OUT or PING, other: no PID condition
};

// --- transaction methods (item-level tests) -------------------------------------

class CTraAddrEndpSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CTraAddrEndpSearchMethod)

 public:
  static constexpr std::uint32_t kFlags = 0x20000070;
  CTraAddrEndpSearchMethod() : CSearchMethod(kFlags) {}
  CTraAddrEndpSearchMethod(std::uint8_t channel, std::uint8_t address, std::uint8_t endpoint,
                           std::uint8_t directionSelector, std::int32_t levelMask)
      : CSearchMethod(kFlags), Channel(channel), Address(address), Endpoint(endpoint),
        DirectionSelector(directionSelector), MethodLevelMask(levelMask) {}
  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchMethod& source) override;
  int MatchTransaction(ItemHandle handle, SearchTrace* pool) override;
  std::uint32_t GetFlags() const override { return kFlags; }
  // Whether this method is the one for these parameters at that level (-1: any).
  bool MatchesParameters(std::uint8_t channel, std::uint8_t address, std::uint8_t endpoint,
                         std::uint8_t directionSelector, int level) const;

  // The host role (0 A-device, 1 B-device), despite its stored name: byte 1
  // bit 7 of transaction, split-transaction and transfer records. The
  // recording channel (byte 1 bit 6) is not compared.
  std::uint8_t Channel = 0;
  std::uint8_t Address = 0;            // as stored (wire bit order)
  std::uint8_t Endpoint = 0;           // as stored (wire bit order)
  std::uint8_t DirectionSelector = 1;  // 2 OUT/PING, 3 IN, 4 either
  // A bit mask of item levels, not a level number: level 3 is written 1 << 3 = 8, the bit that
  // CUsbSearchOptions::OnMatchFound tests in a data pattern method.
  std::int32_t MethodLevelMask = 0;    // 0: every level
};

// Selects split transactions by the hub and port they go through. Both numbers are needed, because
// port numbers repeat from hub to hub.
class CTraSplitSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CTraSplitSearchMethod)

 public:
  static constexpr std::uint32_t kFlags = 0x200000C0;
  CTraSplitSearchMethod() : CSearchMethod(kFlags) {}
  CTraSplitSearchMethod(std::uint8_t hub, std::uint8_t port, std::int32_t levelMask)
      : CSearchMethod(kFlags), HubAddress(hub), Port(port), MethodLevelMask(levelMask) {}
  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchMethod& source) override;
  int MatchTransaction(ItemHandle handle, SearchTrace* pool) override;
  std::uint32_t GetFlags() const override { return kFlags; }

  std::uint8_t HubAddress = 0;
  std::uint8_t Port = 0;
  std::int32_t MethodLevelMask = 0;
};

// Serialize is not overridden here, so Handshake and the level mask are no part of what this class
// adds to an archive; CopyFrom is the override that takes values from another object.
class CTraHandshakeSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CTraHandshakeSearchMethod)

 public:
  static constexpr std::uint32_t kFlags = 0x20000080;
  CTraHandshakeSearchMethod() : CSearchMethod(kFlags) {}
  CTraHandshakeSearchMethod(std::int32_t handshake, std::int32_t levelMask)
      : CSearchMethod(kFlags), Handshake(handshake), MethodLevelMask(levelMask) {}
  void CopyFrom(const CSearchMethod& source) override;
  int MatchTransaction(ItemHandle handle, SearchTrace* pool) override;
  std::uint32_t GetFlags() const override { return kFlags; }

  // A PID code has four bits and ends at 15, so the default 255 equals no handshake.
  std::int32_t Handshake = 255;  // PID code: 11 ACK, 10 NAK, 8 STALL, 9 NYET, 12 ERR
  std::int32_t MethodLevelMask = 0;
};

// Item-level counterpart of CUsbDatalenSearchMethod: it is asked about a decoded item through a
// handle and the pool, not about a single stored packet.
class CTraDatalenSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CTraDatalenSearchMethod)

 public:
  static constexpr std::uint32_t kFlags = 0x20000010;
  CTraDatalenSearchMethod() : CSearchMethod(kFlags) {}
  CTraDatalenSearchMethod(std::int32_t length, std::int32_t levelMask)
      : CSearchMethod(kFlags), DataLength(length), MethodLevelMask(levelMask) {}
  void CopyFrom(const CSearchMethod& source) override;
  int MatchTransaction(ItemHandle handle, SearchTrace* pool) override;
  std::uint32_t GetFlags() const override { return kFlags; }

  std::int32_t DataLength = -1;
  std::int32_t MethodLevelMask = 0;
};

// Applies the masked byte test of its base to the data of a decoded item. The matched span stays
// in the object as MatchStart and MatchEnd, which CUsbSearchOptions::OnMatchFound reads
// afterwards, so the object must not run another test between the two.
class CTraDataPatternSearchMethod : public CMMDataPatternBYTE {
  PLATFORM_DECLARE_SERIAL(CTraDataPatternSearchMethod)

 public:
  static constexpr std::uint32_t kFlags = 0x240000D1;
  // The largest item the search buffer takes.
  static constexpr std::int64_t kMaxSearchSize = 200000000;

  // Flags belongs to a base class, so it cannot stand in this constructor's initializer list; the
  // assignment in the body replaces whatever the base constructor set.
  CTraDataPatternSearchMethod() { Flags = kFlags; }
  CTraDataPatternSearchMethod(std::int32_t levelMask, std::int32_t count, const std::uint8_t* masks,
                              const std::uint8_t* values, const std::int32_t* positions);
  void Serialize(platform::Archive& ar) override;  // the flag word only
  void CopyFrom(const CSearchMethod& source) override;
  int MatchTransaction(ItemHandle handle, SearchTrace* pool) override;
  std::uint32_t GetFlags() const override { return kFlags; }

  std::int32_t MethodLevelMask = 0;
};

class CTraOTGProtocolSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CTraOTGProtocolSearchMethod)

 public:
  static constexpr std::uint32_t kFlags = 0x20000090;
  CTraOTGProtocolSearchMethod() : CSearchMethod(kFlags) {}
  explicit CTraOTGProtocolSearchMethod(std::int16_t event) : CSearchMethod(kFlags), OtgEvent(event) {}
  void CopyFrom(const CSearchMethod& source) override;
  int MatchTransaction(ItemHandle handle, SearchTrace* pool) override;
  std::uint32_t GetFlags() const override { return kFlags; }

  // The default 2047 is neither of the two events, so a default-built method has no protocol
  // chosen yet.
  std::int16_t OtgEvent = 2047;  // 2045 SRP, 2046 HNP
};

// --- method lists of the USB methods -------------------------------------------

using CMethodListCUsbDatalenSearchMethod = CMethodList<CUsbDatalenSearchMethod>;
using CMethodListCOTGHostIdAddrEndpSearchMethod = CMethodList<COTGHostIdAddrEndpSearchMethod>;
using CMethodListCTraAddrEndpSearchMethod = CMethodList<CTraAddrEndpSearchMethod>;
using CMethodListCTraSplitSearchMethod = CMethodList<CTraSplitSearchMethod>;
using CMethodListCTraHandshakeSearchMethod = CMethodList<CTraHandshakeSearchMethod>;
using CMethodListCTraDatalenSearchMethod = CMethodList<CTraDatalenSearchMethod>;
using CMethodListCTraDataPatternSearchMethod = CMethodList<CTraDataPatternSearchMethod>;
using CMethodListCTraOTGProtocolSearchMethod = CMethodList<CTraOTGProtocolSearchMethod>;
using CSearchActionPacketMethodListCUsbDatalenSearchMethod = CSearchActionPacketMethodList<CUsbDatalenSearchMethod>;

// These lines have no initializer and so only declare the specializations; each needs one
// definition in a source file. They must be seen before any use that would instantiate the member
// from the template, or the program is ill-formed.
template <> const ::platform::SerialClass CMethodList<CUsbDatalenSearchMethod>::kSerialClass;
template <> const ::platform::SerialClass CMethodList<COTGHostIdAddrEndpSearchMethod>::kSerialClass;
template <> const ::platform::SerialClass CMethodList<CTraAddrEndpSearchMethod>::kSerialClass;
template <> const ::platform::SerialClass CMethodList<CTraSplitSearchMethod>::kSerialClass;
template <> const ::platform::SerialClass CMethodList<CTraHandshakeSearchMethod>::kSerialClass;
template <> const ::platform::SerialClass CMethodList<CTraDatalenSearchMethod>::kSerialClass;
template <> const ::platform::SerialClass CMethodList<CTraDataPatternSearchMethod>::kSerialClass;
template <> const ::platform::SerialClass CMethodList<CTraOTGProtocolSearchMethod>::kSerialClass;
template <> const ::platform::SerialClass CSearchActionPacketMethodList<CUsbDatalenSearchMethod>::kSerialClass;
