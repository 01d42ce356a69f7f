/*
 * Splits a trace's records into transactions one record at a time; open_ and preNoted_ carry the
 * state from call to call, so records must come in trace order.
 */
#include "legacy/TransactionGroups.h"

#include "legacy/OlderRecord.h"

namespace legacy {

TransactionStep TransactionGrouper::Next(std::uint16_t entry, int pid, bool token) {
  TransactionStep step;
  const bool begins = (entry & (rec::kOutsideTransaction | rec::kOpensTransaction)) != 0;
  if (begins && open_) {
    step.closes = true;
    open_ = false;
  }
  if ((begins || preNoted_) && token) {
    step.opens = true;
    open_ = true;
    preNoted_ = false;
    return step;
  }
  // After a PRE that begins a group, the next token opens a transaction even without a begin bit
  // in its entry.
  if (begins) preNoted_ = pid == rec::kPre;
  step.joins = open_ && pid >= 0;
  return step;
}

bool HandshakesMatch(std::uint32_t kinds, std::uint32_t handshake) {
  const bool nak = (kinds & (1u << rec::kNak)) != 0, ack = (kinds & (1u << rec::kAck)) != 0;
  switch (handshake) {
    case 0: return !nak && !ack;
    case 1024: return nak;
    case 2048: return ack;
    case 3072: return nak || ack;
    default: return false;
  }
}

}  // namespace legacy
