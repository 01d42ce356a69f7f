// The older program's search definition as the document's scans use it: the
// packet kinds and token matches a search looks for, how matches combine
// over a transaction, and the per-packet matcher that reports role bits.
// One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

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
struct CMaskMatch {
  std::uint16_t mask = 0;
  std::uint16_t value = 0;
  int kind = 0;
  static CMaskMatch ForDevice(int address, int endpoint);  // endpoint 128: all
};

class CSearchOptions {
 public:
  // Matches a record of `length` payload bytes; role bits of the packet in
  // *roles. Non-zero when the packet matches.
  int MatchPacket(const std::uint8_t* record, int length, int extra, std::uint32_t packet, std::uint8_t* roles);
  void Reset() { deviceArmed_ = false; }
  bool IsEmpty() const { return pidBits == 0 && tokenMatches.empty() && !matchSof; }

 public:  // state
  int searchKind = 0;          // 0 general, 2 empty frames, 3 non-empty frames
  bool forward = true;
  bool allMatches = false;
  bool transactionMode = false;
  std::uint8_t requiredBits = 0;
  std::uint32_t pidBits = 0;   // 1 << PID nibble of packets to match
  bool matchSof = false;       // SOFs match (the frame searches) and get role 0x40
  std::vector<CMaskMatch> tokenMatches;
  int dataPosition = 0;        // matcher's data position (kept for the search)
  // For a filter used by the hiding pass: look at hidden packets again.
  bool revisitHidden = false;
  bool skipHidden = false;

 private:
  bool deviceArmed_ = false;   // the last token matched a token match
};

}  // namespace legacy
