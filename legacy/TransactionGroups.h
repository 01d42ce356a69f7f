// How the older document's reports group the records of a trace into
// transactions: a SETUP, IN or OUT token that begins a group (its
// length-table entry has the "outside" or "opens" bit), or that follows a
// PRE, opens one; each further record with a PID is one of its packets; the
// next record that begins a group ends it. That record is the next group's,
// so its kind is not the ended transaction's. Used by the transaction
// summary and the data export. Pure: any thread.
#pragma once

#include <cstdint>

namespace legacy {

// What one record does to the transaction being grouped.
struct TransactionStep {
  bool closes = false;  // the open transaction ends before this record
  bool opens = false;   // this record is the token of a new transaction
  bool joins = false;   // this record is a packet of the open transaction
};

class TransactionGrouper {
 public:
  // The next record in order: its length-table entry, its PID nibble (-1
  // for a bus event or a damaged packet) and whether it may open a
  // transaction (a SETUP, IN or OUT token the caller can read).
  TransactionStep Next(std::uint16_t entry, int pid, bool token);
  bool Open() const { return open_; }

 private:
  bool open_ = false;
  bool preNoted_ = false;  // a PRE began the last group: the next token opens
};

// Whether a transaction of the kinds given (bit 1 << PID nibble of each of
// its own packets) has the handshakes asked for: 0 neither ACK nor NAK,
// 1024 a NAK, 2048 an ACK, 3072 either; any other value none.
bool HandshakesMatch(std::uint32_t kinds, std::uint32_t handshake);

}  // namespace legacy
