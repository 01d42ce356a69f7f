// How the document's walks (search, hiding, Find All) combine the packet
// matcher's answers over the packets of one transaction. A definition that
// names packet kinds of a transaction (its kind hints: token patterns, device
// requests, data patterns and lengths, handshake, data and token PIDs,
// external signals) is judged per transaction: with "ANY" the transaction
// hits when one of its packets hits a switched-on group, with "ALL" when
// every switched-on group is hit by some packet of it (a token to an address
// and a NAK, say), and the exclusion inverts the transaction's answer. The
// whole transaction is then found, hidden or shown. Other definitions are
// judged packet by packet. One thread.
#pragma once

#include <cstdint>

namespace legacy {

class CScrutanelDoc;
class CSearchOptions;

class TransactionMatch {
 public:
  explicit TransactionMatch(const CSearchOptions& d);

  // Whether the definition is judged per transaction.
  bool Combines() const { return combines_; }
  // Whether packet i begins a group of its own kind: a packet that opens a
  // transaction or stands outside one, the first after such a lone packet,
  // and the first of each channel. Groups of one packet (SOFs, bus events)
  // are judged alone.
  static bool StartsGroup(const CScrutanelDoc& doc, std::uint32_t i);

  void Clear();
  bool Empty() const { return count_ == 0; }
  // Adds packet i after MatchPacket ran on it with the definition d.
  void Add(std::uint32_t i, const CSearchOptions& d, std::uint32_t marks, int pidNibble);
  // The group's answer, the definition's exclusion applied.
  bool Matches() const;
  // The packet a search reports for a matching group: the packet of the
  // data pattern (so its bytes can be highlighted), else the packet of the
  // last PID chosen in the PID list, else the first packet that hit by
  // itself, else the group's first packet.
  std::uint32_t Reported() const;
  // The data pattern position in the reported packet, -1 none.
  int ReportedPatternPos() const;
  std::uint32_t First() const { return first_; }
  std::uint32_t Last() const { return last_; }

 private:
  bool combines_ = false;
  bool intersection_ = false;
  bool exclusion_ = false;
  std::uint32_t lastPidBit_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t first_ = 0, last_ = 0;
  std::uint32_t onAll_ = ~0u;   // groups taking part in every packet
  std::uint32_t hitAny_ = 0;    // groups some packet hit
  bool anyPacketHit_ = false;   // some packet hit by itself ("ANY")
  std::int64_t patternPacket_ = -1;
  int patternPos_ = -1;
  std::int64_t pidPacket_ = -1;
  std::int64_t hitPacket_ = -1;
};

// Sets a flag bit on every packet a definition matches, walking forward:
// whole transactions when the definition is judged per transaction, else
// single packets.
class MatchMarker {
 public:
  MatchMarker(const CScrutanelDoc& doc, CSearchOptions& d, std::uint8_t* flags, std::uint8_t bit);
  // Matches packet i (its record, record size and non-packet size). Returns
  // the packet's own answer when the definition is judged per packet, else
  // false (its transaction is marked when the transaction closes).
  bool Match(std::uint32_t i, const std::uint8_t* record, int size, int nonPacket);
  // Packet i begins a new group: the group before it is judged.
  void Close();
  bool Combines() const { return group_.Combines(); }

 private:
  const CScrutanelDoc& doc_;
  CSearchOptions& d_;
  std::uint8_t* flags_;
  std::uint8_t bit_;
  TransactionMatch group_;
};

}  // namespace legacy
