// The older program's search definition: the switches, hits and test
// elements of every packet search, hide rule and protocol-error analysis,
// its stored form (schema 7, also inside a ".opt" file), the packet matcher
// that judges one stored record against it, and the two trackers of the
// error analysis (data toggle, handshake time-out). One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Archive.h"

namespace legacy {

class CScrutanelDoc;

// Row marks the matcher leaves in the caller's word.
namespace role {
constexpr std::uint32_t kToken = 0x01;          // token pattern hit (token kinds 15)
constexpr std::uint32_t kRequest = 0x02;        // device request hit, on the token record
constexpr std::uint32_t kDataPattern = 0x04;
constexpr std::uint32_t kDataLength = 0x08;
constexpr std::uint32_t kNak = 0x10;            // PID group hits by kind
constexpr std::uint32_t kAck = 0x20;
constexpr std::uint32_t kSof = 0x40;
constexpr std::uint32_t kData0 = 0x80;
constexpr std::uint32_t kData1 = 0x100;
constexpr std::uint32_t kIn = 0x200;
constexpr std::uint32_t kOut = 0x400;
constexpr std::uint32_t kSetup = 0x800;
constexpr std::uint32_t kError = 0x1000;        // a per-packet error
constexpr std::uint32_t kSignal = 0x2000;       // external signal hit
}  // namespace role

// Per-packet analysis flags the error analysis records in the document.
namespace errflag {
constexpr std::uint8_t kBabbleStart = 0x01;
constexpr std::uint8_t kBabbleEnd = 0x02;
constexpr std::uint8_t kFrameLength = 0x04;
constexpr std::uint8_t kHandshake = 0x10;
constexpr std::uint8_t kBadToggle = 0x20;
constexpr std::uint8_t kInternal = 0x40;
}  // namespace errflag

// One test element: a one-byte test (mask, value) or a multi-byte test
// (wideMask, wideValue, in record memory order) at a record offset. Only
// mask, value and offset are stored; the wide fields read back as 0.
class CMaskMatch : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CMaskMatch)

 public:
  void Serialize(platform::Archive& ar) override;
  // Fills the wide fields from a mask and value given most significant
  // byte first (width 1 to 4 bytes), so that a little-endian load at the
  // offset compares the record's bytes in order.
  void SetValueAndMask(int width, std::uint32_t mask, std::uint32_t value, int offsetInRecord);
  // Whether a multi-byte element holds its test. One read back from a file
  // holds none (its wide fields are not stored): it stands for no token,
  // frame number or length, matches nothing and is shown as none, while
  // the definition is written again as it was read.
  bool HoldsWideTest() const { return wideMask != 0; }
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

// The thirteen error kinds, in the order of the definition.
namespace err {
enum Kind {
  kBadCrc16 = 0, kBadCrc5, kBadPid, kBitStuffing, kBadLength, kEopTooShort, kBabbleStart, kBabbleEnd,
  kBadFrameLength, kBadToggle, kHandshakeTimeout, kInternal, kImperfectSync, kCount
};
// "Bad CRC16", "Bad CRC5", ... in the same order.
const char* Name(int kind);
}  // namespace err

// Pattern state kept beside the global search definition for the program's
// lifetime (the pattern editors start from it).
struct SearchPatternState {
  std::array<std::uint8_t, 10> dataPattern{};
  int dataPatternCount = 0;
  std::array<std::uint8_t, 8> requestMask{0xFF, 0, 0, 0, 0, 0, 0, 0};
  std::array<std::uint8_t, 8> requestValue{};
  std::uint8_t signalMask = 0;
  std::uint8_t signalValue = 0;
  std::string signalText = " X X X X";
};
SearchPatternState& GlobalPatternState();

class CSearchOptions : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CSearchOptions)

 public:
  CSearchOptions() { SetDefaults(); }
  // Copies every field (CopyFrom is the definition's own, narrower copy).
  CSearchOptions(const CSearchOptions&) = default;
  CSearchOptions& operator=(const CSearchOptions&) = default;
  void Serialize(platform::Archive& ar) override;
  void SetDefaults();
  void ClearHiddenDevices() {
    hiddenDevices.fill(0);
    hiddenEndpoints.fill(0);
  }
  void SelectAllEvents(bool on);
  void ResetHits();
  void SelectAllErrors(bool on);
  void ClearErrorHits() { errorHit.fill(0); }
  bool IsEmpty() const;
  // Copies the definition (its lists deeply); the tracker state stays.
  void CopyFrom(const CSearchOptions& other);
  void EmptyLists();
  // Appends a token-pattern element matching every token (SETUP, IN, OUT)
  // to an address, or to one endpoint of it (endpoint 128: all endpoints),
  // and sets the token kinds so that such tokens get row mark 0x1.
  void AddDeviceToken(int address, int endpoint);
  // Makes the frame-number list one element matching the SOF of frame
  // `number` (its low 11 bits).
  void SetFrameNumberElement(int number);
  // The packet kinds the switched-on groups name (kindHints) and the last
  // PID of the PID list (lastPidBit), which the stored form leaves out:
  // made again from the stored groups after a read, so that a rule read
  // back judges whole transactions as it did when it was made.
  void RestoreKindHints();
  // 2 or 3 for an empty/non-empty frame search, else 0.
  int FrameSearchKind() const { return frameKindOn && (frameMode == 2 || frameMode == 3) ? frameMode : 0; }

  // Judges one stored record: 1 for a match. `size` is the record's size
  // (low 16 bits used), `nonPacket` the part of it that is not packet bytes;
  // the row marks go to *marks.
  int MatchPacket(const std::uint8_t* record, std::uint32_t size, int nonPacket, int packet, std::uint32_t* marks);
  int TrackDataToggle(int packet, const std::uint8_t* packetBytes);
  int TrackHandshake(int packet, const std::uint8_t* record);

  // The code of the last bus event the matcher saw (shared program-wide).
  static int& LastEventCode();

  // The criterion groups in the order the matcher combines them (PIDs, bus
  // conditions, tokens, frame kind, frame number, device request, bus
  // refinements, data length, external signals, data pattern, errors): bit g
  // set when group g takes part in the last record's combination, or when
  // the last record hit it. The document's walks combine them over the
  // packets of a transaction.
  std::uint32_t OnGroups() const;
  std::uint32_t HitGroups() const;

 public:  // stored definition and its group switches and hits
  std::int32_t direction = 1;  // 1 forward, 0 backward
  std::int32_t origin = 1;
  std::int32_t searchInHidden = 0;
  std::int32_t findAllMark = 0;
  std::int32_t exclusion = 0;
  std::int32_t intersection = 0;
  std::int32_t searchSecondary = 0;
  std::uint8_t* endpointTable = nullptr;
  std::int32_t endpointTableSize = 0;
  std::array<std::uint16_t, 128> hiddenEndpoints{};
  std::array<std::uint16_t, 128> hiddenDevices{};
  double prevSofTime = 0;
  double prevPacketEnd = 0;
  double prevTimeStamp = 0;
  std::int32_t resetSeen = 0;
  std::int32_t lastCheckedIndex = 0;
  std::int32_t toggleKey = 0xFFFFFF;
  std::int32_t handshakeKey = 0xFFFFFF;
  double waitStart = 0;
  std::int32_t waitState = 0;
  std::int32_t preambleFlag = 0;
  std::int32_t lastTokenPid = 0;
  std::int32_t analysisMode = 0;
  std::int32_t kindHints = 0;
  std::int32_t lastPidBit = 0;
  std::int32_t frameMode = 0;
  std::int32_t frameParam = 0;
  std::array<std::uint8_t, 4> frameCounts{};
  std::int32_t frameNumber = 0;
  std::array<std::int32_t, err::kCount> errorOn{};
  std::array<std::int32_t, err::kCount> errorHit{};
  CScrutanelDoc* document = nullptr;
  std::int32_t busCondOn = 0, busCondHit = 0;
  std::int32_t errorsOn = 0, errorsHit = 0;
  std::int32_t patternOn = 0, patternPos = -1;
  std::int32_t lengthOn = 0, lengthHit = 0;
  CMaskMatchSeq patternSeq;
  CMaskMatchList busCondList;
  std::int32_t pidOn = 0, pidHit = 0;
  std::int32_t tokenKinds = 0, tokenHit = 0;
  std::int32_t frameKindOn = 0, frameKindHit = 0;
  std::int32_t frameNumberOn = 0, frameNumberHit = 0;
  std::int32_t requestOn = 0, requestHit = 0;
  std::int32_t busCondFlags = 0, busCondFlagHits = 0;
  std::int32_t signalPattern = 0, signalHit = 0;
  CMaskMatchList pidList;
  CMaskMatchListBytes tokenList;
  CMaskMatchList requestAnchor;
  CMaskMatchListBytes frameNumberList;
  CMaskMatchSeq requestSeq;
  CMaskMatchListBytes lengthList;

 public:  // how the document's walks use the matches (not stored)
  bool forward = true;
  bool revisitHidden = false;
  bool skipHidden = false;

 private:
  int PacketPath(const std::uint8_t* r, int size, int len, int packet, std::uint32_t* marks, bool& busCondRequired);
  void EventPath(const std::uint8_t* r, int size, bool& busCondRequired);
  void StatefulChecks(const std::uint8_t* r, int len, int packet, bool valid);
  void InternalCheck(const std::uint8_t* r, int packet);
  bool RequestFollows(int packet);
  bool ChannelChange(int packet) const;
  int EndpointKey(const std::uint8_t* packetBytes, int packet) const;
  int currentLen_ = 0;                 // packet bytes of the record being matched
  bool busCondRequired_ = false;       // the bus conditions take part (not for an SE0 refinement)
  std::vector<std::uint8_t> scratch_;  // the record after a request anchor
};

// Duration in ns of a stored packet of `len` packet bytes, as the error
// checks measure it (bit times with stuffing, plus the captured EOP).
double PacketDurationNs(const std::uint8_t* record, int len);

}  // namespace legacy
