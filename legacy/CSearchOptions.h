// The older program's search definition: its stored form (the switches,
// error selectors and test-element lists a ".opt" file carries), and the
// runtime part the document's scans use: the packet kinds and token matches
// a search looks for, how matches combine over a transaction, and the
// per-packet matcher that reports role bits. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/core/Archive.h"

namespace legacy {

class CScrutanelDoc;

// Role bits a match reports for one packet.
namespace role {
constexpr std::uint8_t kToken = 0x01;
constexpr std::uint8_t kData = 0x02;
constexpr std::uint8_t kDataPattern = 0x04;
constexpr std::uint8_t kDataOther = 0x08;
constexpr std::uint8_t kHandshake = 0x10;
constexpr std::uint8_t kHandshakeOther = 0x20;
constexpr std::uint8_t kHide = 0x40;
}  // namespace role

// A mask and value over a token's two address/endpoint bytes (as stored).
// Kind 1 matches the address (mask 0xFE00), kind 2 address and endpoint
// (mask 0xFFE0).
struct TokenMatch {
  std::uint16_t mask = 0;
  std::uint16_t value = 0;
  int kind = 0;
  static TokenMatch ForDevice(int address, int endpoint);  // endpoint 128: all
};

// One stored test element: a one-byte test (mask, value) or a multi-byte
// test (wideMask, wideValue, in record memory order) at a record offset.
// Only mask, value and offset are stored; the wide fields read back as 0.
class CMaskMatch : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CMaskMatch)

 public:
  void Serialize(platform::Archive& ar) override;
  // Fills the wide fields from a mask and value given most significant
  // byte first (width 1 to 4 bytes).
  void SetValueAndMask(int width, std::uint32_t mask, std::uint32_t value, int offsetInRecord);
  bool operator==(const CMaskMatch& o) const {
    return mask == o.mask && value == o.value && reserved == o.reserved && wideMask == o.wideMask &&
           wideValue == o.wideValue && offset == o.offset;
  }

  std::uint8_t mask = 0;
  std::uint8_t value = 0;
  std::int32_t reserved = 0;
  std::uint32_t wideMask = 0;
  std::uint32_t wideValue = 0;
  std::int32_t offset = 0;
};

// The three list classes share their storage (a count, then the elements).
class CMaskMatchListBase : public platform::Serializable {
 public:
  void Serialize(platform::Archive& ar) override;
  bool operator==(const CMaskMatchListBase& o) const { return items == o.items; }
  std::vector<CMaskMatch> items;
};
class CMaskMatchList : public CMaskMatchListBase {  // alternatives of one-byte tests
  PLATFORM_DECLARE_SERIAL(CMaskMatchList)
};
class CMaskMatchSeq : public CMaskMatchListBase {  // one-byte tests at one start position
  PLATFORM_DECLARE_SERIAL(CMaskMatchSeq)
};
class CMaskMatchListBytes : public CMaskMatchListBase {  // alternatives of multi-byte tests
  PLATFORM_DECLARE_SERIAL(CMaskMatchListBytes)
};

// The thirteen error selectors, in the order of the definition.
namespace err {
enum Kind {
  kBadCrc16 = 0, kBadCrc5, kBadPid, kBitStuffing, kBadLength, kEopTooShort, kBabbleStart, kBabbleEnd,
  kBadFrameLength, kBadToggle, kHandshakeTimeout, kInternal, kImperfectSync, kCount
};
}  // namespace err

class CSearchOptions : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CSearchOptions)

 public:
  CSearchOptions() { SetDefaults(); }
  void Serialize(platform::Archive& ar) override;
  // The stored definition's defaults (the runtime part is left alone).
  void SetDefaults();
  void SelectAllEvents(bool on);
  void SelectAllErrors(bool on) { errorOn.fill(on ? 1 : 0); }
  void CopyFrom(const CSearchOptions& other);
  // True when no event kind of the stored definition is selected.
  bool IsEmpty() const;
  // The runtime matcher's part of the definition: PID bits from the PID
  // list and token matches from the token list. Elements without a mask
  // never hit (a stored multi-byte element comes back with no mask).
  void ArmMatcherFromDefinition();

  // Matches a record of `length` payload bytes; role bits of the packet in
  // *roles. Non-zero when the packet matches.
  int MatchPacket(const std::uint8_t* record, int length, int extra, std::uint32_t packet, std::uint8_t* roles);
  void Reset() { deviceArmed_ = false; }

 public:  // stored definition
  std::int32_t direction = 1;      // 1 forward, 0 backward
  std::int32_t origin = 1;
  std::int32_t searchInHidden = 0;
  std::int32_t exclusion = 0;      // 1: the match result is inverted
  std::int32_t intersection = 0;   // 1: all switched-on groups must hit
  std::int32_t pidOn = 0, tokenKinds = 0, frameKindOn = 0, frameNumberOn = 0, requestOn = 0, busCondFlags = 0,
               errorsOn = 0, patternOn = 0, lengthOn = 0, busCondOn = 0;
  std::array<std::int32_t, err::kCount> errorOn{};
  CMaskMatchSeq patternSeq;
  CMaskMatchList busCondList;
  CMaskMatchList pidList;
  CMaskMatchListBytes tokenList;
  CMaskMatchList requestAnchor;
  CMaskMatchListBytes frameNumberList;
  CMaskMatchSeq requestSeq;
  CMaskMatchListBytes lengthList;
  std::int32_t frameMode = 0, frameParam = 0;
  std::array<std::uint8_t, 4> frameCounts{};
  std::int32_t signalPattern = 0;
  std::int32_t frameNumber = 0;
  std::int32_t kindHints = 0;
  std::int32_t lastPidBit = 0;
  CScrutanelDoc* document = nullptr;  // the document the record pointers belong to
  // Devices a hide filter hides: whole addresses, and endpoint bits per
  // address (the Hide Devices menu shows them checked). Not stored.
  std::array<std::uint8_t, 128> hiddenDevices{};
  std::array<std::uint16_t, 128> hiddenEndpoints{};
  void ClearHiddenDevices() {
    hiddenDevices.fill(0);
    hiddenEndpoints.fill(0);
  }

 public:  // runtime state of the document's scans
  int searchKind = 0;          // 0 general, 2 empty frames, 3 non-empty frames
  bool forward = true;
  bool allMatches = false;
  bool transactionMode = false;
  std::uint8_t requiredBits = 0;
  std::uint32_t pidBits = 0;   // 1 << PID nibble of packets to match
  bool matchSof = false;       // SOFs match (the frame searches) and get role 0x40
  std::vector<TokenMatch> tokenMatches;
  int dataPosition = 0;        // matcher's data position (kept for the search)
  // For a filter used by the hiding pass: look at hidden packets again.
  bool revisitHidden = false;
  bool skipHidden = false;

 private:
  bool deviceArmed_ = false;   // the last token matched a token match
};

}  // namespace legacy
