/*
 * Finds breaks in the DATA0/DATA1 sequence of USB endpoints with one byte of memory per table
 * entry. Note ORs facts about the traffic into those bytes; Classify replaces them with a class in
 * the top two bits (0x40 control, 0x80 isochronous, 0xC0 bulk or interrupt, 0 not followed); Check
 * then keeps a state number in the low six. Since notes and classes share the bytes, the Note
 * calls come first, then one Classify, then Check. Only tokens name an endpoint, so key_ holds the
 * last one for the data and handshake packets behind it.
 */
#include "legacy/DataToggleTracker.h"

#include "legacy/OlderRecord.h"
#include "trace/UsbCrc.h"

namespace legacy {

namespace {

// 128 addresses times 16 endpoints make 2048 entries. A channel owns two such halves, the second
// for the classes of OUT endpoints.
constexpr int kHalf = 2048;
constexpr int kOutHalf = 0x800;
constexpr int kError = 100;  // added to a next state: the move reports a toggle error
constexpr int kNone = -1;    // not listed: the machine's default

// Columns of the machines.
enum Column { kData0, kData1, kSetup, kIn, kOut, kAck, kNakStall, kColumns };

// A PID without a column gives -1, and Check then leaves the endpoint's state as it was.
int ColumnOf(int pid) {
  switch (pid) {
    case rec::kData0: return kData0;
    case rec::kData1: return kData1;
    case rec::kSetup: return kSetup;
    case rec::kIn: return kIn;
    case rec::kOut: return kOut;
    case rec::kAck: return kAck;
    case rec::kNak:
    case rec::kStall: return kNakStall;
    default: return -1;
  }
}

// Bulk and interrupt endpoints; states 1 and 2 and unlisted rows go to 3.
const int kBulk[16][kColumns] = {
    {0, 0, 3, 4, 5, 3, 3},                 // 0 initial
    {3, 3, 3, 3, 3, 3, 3},                 // 1
    {3, 3, 3, 3, 3, 3, 3},                 // 2
    {3, 3, 3, 4, 5, 3, 3},                 // 3 unsynchronised
    {10, 11, 3, 3, 3, 3, 3},               // 4 IN, toggle not yet known
    {12, 13, 3, 3, 3, 3, 3},               // 5 OUT, toggle not yet known
    {10, kError + 3, 3, 3, 3, 3, 14},      // 6 IN, DATA0 expected
    {kError + 3, 11, 3, 3, 3, 3, 15},      // 7 IN, DATA1 expected
    {12, kError + 3, 3, 3, 3, 3, 3},       // 8 OUT, DATA0 expected
    {kError + 3, 13, 3, 3, 3, 3, 3},       // 9 OUT, DATA1 expected
    {3, 3, 3, 3, 3, 15, 3},                // 10 IN DATA0 sent
    {3, 3, 3, 3, 3, 14, 3},                // 11 IN DATA1 sent
    {3, 3, 3, 3, 3, 15, 14},               // 12 OUT DATA0 sent
    {3, 3, 3, 3, 3, 14, 15},               // 13 OUT DATA1 sent
    {3, 3, 3, 6, 8, 3, 3},                 // 14 next DATA0
    {3, 3, 3, 7, 9, 3, 3},                 // 15 next DATA1
};

// Control endpoints (SETUP handled apart); unlisted cells go to 2.
const int kControl[28][kColumns] = {
    {2, 2, kNone, 2, 2, 2, 2},                               // 0 initial
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone},       // 1
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone},       // 2 (stays)
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone},       // 3
    {5, kError + 2, kNone, kNone, kNone, kNone, kNone},      // 4 SETUP token
    {kNone, kNone, kNone, kNone, kNone, 6, 3},               // 5 setup data sent
    {kNone, kNone, kNone, 7, 20, kNone, kNone},              // 6 setup acknowledged
    {kError + 2, 8, kNone, kNone, kNone, kNone, 6},          // 7 IN data, DATA1 expected
    {kNone, kNone, kNone, kNone, kNone, 9, kNone},           // 8
    {kNone, kNone, kNone, 11, 26, kNone, kNone},             // 9 IN data, DATA0 next
    {kNone, kNone, kNone, 11, 26, kNone, kNone},             // 10 IN data, DATA0 next
    {12, kError + 2, kNone, kNone, kNone, kNone, 10},        // 11 IN, DATA0 expected
    {kNone, kNone, kNone, kNone, kNone, 13, kNone},          // 12
    {kNone, kNone, kNone, 14, 26, kNone, kNone},             // 13 IN data, DATA1 next
    {kError + 2, 15, kNone, kNone, kNone, kNone, 13},        // 14 IN, DATA1 expected
    {kNone, kNone, kNone, kNone, kNone, 10, kNone},          // 15
    {kNone, kNone, kNone, 23, 17, kNone, kNone},             // 16 OUT data, DATA0 next
    {18, kError + 2, kNone, kNone, kNone, kNone, kNone},     // 17 OUT, DATA0 expected
    {kNone, kNone, kNone, kNone, kNone, 19, 16},             // 18
    {kNone, kNone, kNone, 23, 20, kNone, kNone},             // 19 OUT data, DATA1 next
    {kError + 2, 21, kNone, kNone, kNone, kNone, kNone},     // 20 OUT, DATA1 expected
    {kNone, kNone, kNone, kNone, kNone, 16, 19},             // 21
    {kNone, kNone, kNone, 23, kNone, kNone, kNone},          // 22 status IN retry
    {kError + 2, 24, kNone, kNone, kNone, kNone, 22},        // 23 status IN
    {kNone, kNone, kNone, kNone, kNone, 3, kNone},           // 24
    {kNone, kNone, kNone, kNone, 26, kNone, kNone},          // 25 status OUT retry
    {kError + 2, 27, kNone, kNone, kNone, kNone, kNone},     // 26 status OUT
    {kNone, kNone, kNone, kNone, kNone, 3, 25},              // 27
};

bool IsToken(int pid) { return pid == rec::kSetup || pid == rec::kIn || pid == rec::kOut; }

}  // namespace

// USB sends the lowest bit first and the stored bytes hold the first bit highest, so both fields
// are reversed. The endpoint straddles the bytes: its lowest bit ends p[2], the other three start
// p[3]. With p[2] = 0xA1 and the top three bits of p[3] clear, the address is 5, the endpoint 1
// and the key on channel 0 is 81.
int DataToggleTracker::Key(const std::uint8_t* p, int channel) const {
  const int address = ReverseByteBits(p[2]) & 0x7F;
  const int endpoint = static_cast<int>(ReverseBits(((p[2] & 1u) << 3) | (p[3] >> 5), 4));
  return channel * 2 * kHalf + ((address << 4) | endpoint);
}

// The bits are 0x04 SETUP, 0x80 IN, 0x20 OUT, 0x01 DATA1, 0x40 data after IN, 0x08 NAK, 0x02 ACK
// and 0x10 ACK after OUT or SETUP. Both directions of an endpoint number share one entry here.
void DataToggleTracker::Note(const std::uint8_t* p, int length, int channel) {
  if (length < 2 || !IsValidPid(p[1])) return;
  const int pid = p[1] & 0x0F;
  // False until the first token, so data and handshakes at the start of a trace are charged to no
  // endpoint.
  const bool valid = key_ >= 0 && key_ < static_cast<int>(table_.size());
  if (IsToken(pid)) {
    if (length < 4) return;
    key_ = Key(p, channel);
    table_[static_cast<std::size_t>(key_)] |= pid == rec::kSetup ? 0x04 : pid == rec::kIn ? 0x80 : 0x20;
    lastTokenPid_ = pid;
  } else if (pid == rec::kData1 || pid == rec::kData0) {
    if (valid) {
      if (pid == rec::kData1) table_[static_cast<std::size_t>(key_)] |= 0x01;
      if (lastTokenPid_ == rec::kIn) table_[static_cast<std::size_t>(key_)] |= 0x40;
    }
    // The ACK after IN data comes from the host. Forgetting the token keeps it from setting 0x10,
    // which stands for an answer by the device.
    if (lastTokenPid_ == rec::kIn) lastTokenPid_ = 0;
  } else if (pid == rec::kNak) {
    if (valid) table_[static_cast<std::size_t>(key_)] |= 0x08;
    lastTokenPid_ = 0;
  } else if (pid == rec::kAck) {
    if (valid) {
      if (lastTokenPid_ == rec::kOut || lastTokenPid_ == rec::kSetup) table_[static_cast<std::size_t>(key_)] |= 0x10;
      table_[static_cast<std::size_t>(key_)] |= 0x02;
    }
    lastTokenPid_ = 0;
  } else {
    lastTokenPid_ = 0;
  }
}

void DataToggleTracker::Classify() {
  const int size = static_cast<int>(table_.size());
  // Notes lie in the first half of a channel: entries 0 to 2047 and, with two channels, 4096 to
  // 6143. The half between them already holds classes written by this loop.
  for (int i = 0; i < size - kHalf; ++i) {
    if (size > 2 * kHalf && i >= kHalf && i < 2 * kHalf) continue;  // the first channel's OUT half
    const std::uint8_t b = table_[static_cast<std::size_t>(i)];
    if (!b) continue;
    table_[static_cast<std::size_t>(i)] = 0;
    const std::size_t r = static_cast<std::size_t>(i + kHalf);
    // Endpoint 0 counts as control even when no SETUP was seen. Without a sign of the device (IN
    // data, a NAK, or an ACK to OUT or SETUP) it is not followed.
    if ((b & 0x04) || i % 16 == 0) {
      table_[static_cast<std::size_t>(i)] = (b & 0x58) ? 0x40 : 0;
    } else {
      // Acknowledged IN data means bulk or interrupt, unacknowledged IN data isochronous: notes
      // 0xC2 give 0xC0, notes 0xC0 give 0x80. Without data, a NAK alone still gives 0xC0.
      if (b & 0x80) table_[static_cast<std::size_t>(i)] = (b & 0x40) ? ((b & 0x02) ? 0xC0 : 0x80) : ((b & 0x08) ? 0xC0 : 0);
      if (b & 0x20) {
        if (b & 0x0A) table_[r] |= 0xC0;
        else if (!(b & 0x01)) table_[r] |= 0x80;
      }
    }
  }
  // Devices that have no address yet all answer at address 0, so its endpoint 0 has no single
  // sequence to follow.
  table_[0] = table_[kHalf] = 0;
  if (size > 2 * kHalf) table_[2 * kHalf] = table_[3 * kHalf] = 0;
  key_ = -1;
}

void DataToggleTracker::Reset() {
  // The classes survive, the states return to 0. With key_ at -1, packets before the next token
  // are ignored.
  for (auto& e : table_) e &= 0xC0;
  key_ = -1;
}

bool DataToggleTracker::Check(const std::uint8_t* p, int length, int channel) {
  if (length < 2 || !IsValidPid(p[1])) return false;
  const int pid = p[1] & 0x0F;
  if (pid == rec::kSof || pid == rec::kPre) return false;
  if (IsToken(pid)) {
    if (length < 4) return false;
    key_ = Key(p, channel);
    // Bulk and interrupt endpoints keep a toggle per direction, hence the separate OUT entry. A
    // control endpoint has no class in that half, so its OUT tokens stay on the entry that its
    // SETUP and IN tokens use.
    if (pid == rec::kOut && key_ + kOutHalf < static_cast<int>(table_.size()) &&
        (table_[static_cast<std::size_t>(key_ + kOutHalf)] & 0xC0) == 0xC0)
      key_ += kOutHalf;
  }
  if (key_ < 0 || key_ >= static_cast<int>(table_.size())) return false;
  const int column = ColumnOf(pid);
  if (column < 0) return false;
  std::uint8_t& entry = table_[static_cast<std::size_t>(key_)];
  const int cls = entry & 0xC0;
  int state = entry & 0x3F;
  int next;
  bool error = false;
  if (cls == 0xC0) {
    // From 14, IN leads to 6, DATA0 to 10 and ACK to 15; the next IN leads to 7, where another
    // DATA0 gives 103: an error and state 3. From there the next token accepts either toggle, so
    // one break is not reported again and again.
    next = state < 16 ? kBulk[state][column] : 3;
  } else if (cls == 0x80) {
    // Isochronous data may carry either PID here and has no handshake, so a handshake or a SETUP
    // is what counts as an error.
    if (column == kData0 || column == kData1) next = 2;
    else if (column == kIn || column == kOut) next = state == 1 ? 2 : 1;
    else next = kError + 2;
  } else if (cls == 0x40) {
    // State 9 accepts a SETUP because a request without a data stage ends there: its status IN
    // goes from 6 through 7 and 8 to 9. State 2 waits for the next SETUP and reports nothing
    // meanwhile.
    if (column == kSetup) next = (state == 0 || state == 2 || state == 3 || state == 9) ? 4 : 2;
    else if (state == 2) next = 2;
    else next = state < 28 && kControl[state][column] != kNone ? kControl[state][column] : 2;
  } else {
    return false;
  }
  if (next >= kError) {
    error = true;
    next -= kError;
  }
  entry = static_cast<std::uint8_t>(cls | next);
  return error;
}

}  // namespace legacy
