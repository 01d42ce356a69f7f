/*
 * Gathers the matcher's answers for the packets of one transaction and gives a single answer for
 * the group. Add folds each packet's switched-on and hit groups into running masks, Matches judges
 * them, and Reported picks the packet to show. MatchMarker drives this for a flag array: Match
 * collects, while Close judges, marks and clears, so the caller must call Close before each new
 * group and once after the last packet.
 */
#include "legacy/TransactionMatch.h"

#include <algorithm>

#include "legacy/CScrutanelDoc.h"
#include "legacy/CSearchOptions.h"
#include "legacy/OlderRecord.h"

namespace legacy {

namespace {

// The row marks a PID-group hit leaves, by PID nibble (SOF, STALL and PRE
// have none of their own in a transaction).
bool PidMarked(std::uint32_t marks, int nibble) {
  switch (nibble) {
    case rec::kNak: return (marks & role::kNak) != 0;
    case rec::kAck: return (marks & role::kAck) != 0;
    case rec::kSof: return (marks & role::kSof) != 0;
    case rec::kData0: return (marks & role::kData0) != 0;
    case rec::kData1: return (marks & role::kData1) != 0;
    case rec::kIn: return (marks & role::kIn) != 0;
    case rec::kOut: return (marks & role::kOut) != 0;
    case rec::kSetup: return (marks & role::kSetup) != 0;
    default: return false;
  }
}

}  // namespace

TransactionMatch::TransactionMatch(const CSearchOptions& d)
    : combines_(d.kindHints != 0),
      intersection_(d.intersection != 0),
      exclusion_(d.exclusion != 0),
      lastPidBit_(static_cast<std::uint32_t>(d.lastPidBit)) {}

bool TransactionMatch::StartsGroup(const CScrutanelDoc& doc, std::uint32_t i) {
  if (i == 0 || (doc.TwoChannels() && i == doc.FirstSecondary())) return true;
  constexpr std::uint16_t kEither = rec::kOutsideTransaction | rec::kOpensTransaction;
  if (doc.GetTableEntry(i) & kEither) return true;
  const std::uint16_t before = doc.GetTableEntry(i - 1);
  // An entry with only the outside bit is a group of one, so packet i starts afresh after it.
  return (before & rec::kOutsideTransaction) && !(before & rec::kOpensTransaction);
}

void TransactionMatch::Clear() {
  count_ = 0;
  // All bits set is the neutral start for the AND in Add.
  onAll_ = ~0u;
  hitAny_ = 0;
  anyPacketHit_ = false;
  patternPacket_ = pidPacket_ = hitPacket_ = -1;
  patternPos_ = -1;
}

void TransactionMatch::Add(std::uint32_t i, const CSearchOptions& d, std::uint32_t marks, int pidNibble) {
  if (count_ == 0) first_ = last_ = i;
  first_ = std::min(first_, i);
  last_ = std::max(last_, i);
  ++count_;
  const std::uint32_t on = d.OnGroups();
  const std::uint32_t hits = d.HitGroups() & on;
  onAll_ &= on;
  hitAny_ |= hits;
  // The walk may run backward: the packet kept is the earliest one.
  auto keep = [i](std::int64_t& at) {
    if (at < 0 || i < static_cast<std::uint32_t>(at)) at = i;
  };
  const bool packetHit = intersection_ ? hits == on : hits != 0;
  if (packetHit || hits != 0) anyPacketHit_ = anyPacketHit_ || hits != 0;
  if (packetHit) keep(hitPacket_);
  if (marks & role::kDataPattern) {
    // Must come before keep, which moves patternPacket_ to i and would make this test fail.
    if (patternPacket_ < 0 || i < static_cast<std::uint32_t>(patternPacket_)) patternPos_ = d.patternPos;
    keep(patternPacket_);
  }
  if (pidNibble >= 0 && pidNibble < 16 && (lastPidBit_ & (1u << pidNibble)) && PidMarked(marks, pidNibble))
    keep(pidPacket_);
}

bool TransactionMatch::Matches() const {
  if (count_ == 0) return false;
  // With ALL, different packets may supply the hits: with group bits 1 and 2 on, a token hitting 1
  // and a handshake hitting 2 give hitAny_ 3 and onAll_ 3, a match. A group switched off for some
  // packet drops out of onAll_ and is not required.
  const bool hit = intersection_ ? (hitAny_ & onAll_) == onAll_ : anyPacketHit_;
  return hit != exclusion_;
}

std::uint32_t TransactionMatch::Reported() const {
  // Under exclusion a group matches because its hits fell short, so its first packet is reported
  // instead of a hit.
  if (!exclusion_) {
    if (patternPacket_ >= 0) return static_cast<std::uint32_t>(patternPacket_);
    if (pidPacket_ >= 0) return static_cast<std::uint32_t>(pidPacket_);
    if (hitPacket_ >= 0) return static_cast<std::uint32_t>(hitPacket_);
  }
  return first_;
}

int TransactionMatch::ReportedPatternPos() const {
  return !exclusion_ && patternPacket_ >= 0 ? patternPos_ : -1;
}

MatchMarker::MatchMarker(const CScrutanelDoc& doc, CSearchOptions& d, std::uint8_t* flags, std::uint8_t bit)
    : doc_(doc), d_(d), flags_(flags), bit_(bit), group_(d) {}

bool MatchMarker::Match(std::uint32_t i, const std::uint8_t* r, int size, int nonPacket) {
  std::uint32_t marks = 0;
  const int hit = d_.MatchPacket(r, static_cast<std::uint32_t>(size), nonPacket, static_cast<int>(i), &marks);
  if (!group_.Combines()) return hit != 0;
  const int payload = size - nonPacket;
  // Too short a payload, an event record or an invalid PID gives -1, which Add does not take as
  // the last chosen PID.
  const int nibble = payload >= 2 && !IsEventRecord(r, payload) && IsValidPid(r[9]) ? (r[9] & 0x0F) : -1;
  group_.Add(i, d_, marks, nibble);
  return false;
}

void MatchMarker::Close() {
  if (group_.Combines() && group_.Matches()) {
    // Marks the whole range from first to last, records in between included, except those flagged
    // kDecoded.
    for (std::uint32_t p = group_.First(); p <= group_.Last(); ++p)
      if (!(flags_[p] & vf::kDecoded)) flags_[p] |= bit_;
  }
  group_.Clear();
}

}  // namespace legacy
