// Reports: protocol-error analysis and its text, timing and bus usage, and
// the transaction summary.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/TransactionGroups.h"
#include "legacy/TransactionStatsEntry.h"
#include "trace/UsbCrc.h"

namespace legacy {

namespace {

// Produces reports from the recorded packets: protocol errors and their text, bus time between two
// packets, and transaction statistics by device. The error analysis walks the trace twice over one
// endpoint table and keeps its result, which BuildErrorReportText then prints, so the analysis has
// to run first. Timing and the summary walk once per channel and gather packets into transactions
// using the group bits in table_. In a two-channel trace both first move range ends that lie on
// the other channel to a neighbouring packet through merge_; timing covers one channel per call,
// the summary both in turn.
bool IsToken(int pid) { return pid == rec::kOut || pid == rec::kIn || pid == rec::kSetup; }

// Bits and bus time of one record; false for a bus event or a damaged PID.
bool PacketCost(const std::uint8_t* r, int payload, double* bits, double* ns) {
  // On false, bits and ns stay untouched; CalculateTiming sets them to 0 beforehand, so such a
  // record adds no bus time.
  if (payload < 2 || IsEventRecord(r, payload) || !IsValidPid(r[9])) return false;
  const int count = CountBitTimesWithStuffing(r + rec::kHeadSize, payload);
  // A low-speed bit lasts eight full-speed bit times, so 40 low-speed bits cost 320 ticks.
  const double factor = (r[0] & rec::kLowSpeed) ? 8.0 : 1.0;
  *bits = count;
  *ns = count * rec::kTickNs * factor;
  // A PRE has no end-of-packet on the bus, so no time is added for one.
  if ((r[9] & 0x0F) != rec::kPre) {
    const int eop = EopQuarterBits(r);
    if (eop >= 0) *ns += eop * rec::kQuarterBitNs;
  }
  return true;
}

}  // namespace

// Returns 1 with a current summary, building it if needed, and 0 when the user cancels. After a
// cancel errorStale_ stays true, so the next call analyses again, while an older summary remains
// in place.
int CScrutanelDoc::AnalyzeProtocolErrors() {
  if (errorSummary_ && !errorStale_) return 1;
  errorStale_ = true;  // the matcher computes the flags until the end
  auto summary = std::make_unique<ErrorSummary>();
  // A block of 4096 bytes, with a second one for a two-channel trace. Within a block, the upper
  // 2048 entries repeat the endpoints of the lower ones for the OUT direction.
  std::vector<std::uint8_t> table(twoChannels_ ? 8192 : 4096, 0);
  CSearchOptions analysis;
  analysis.document = this;
  analysis.direction = 1;
  analysis.errorsOn = 1;
  for (int k : {err::kBabbleStart, err::kBabbleEnd, err::kBadFrameLength, err::kBadToggle, err::kHandshakeTimeout,
                err::kInternal})
    analysis.errorOn[k] = 1;
  analysis.endpointTable = table.data();
  analysis.endpointTableSize = static_cast<std::int32_t>(table.size());
  analysis.toggleKey = 0xFFFFFF;
  analysis.analysisMode = 1;
  std::uint32_t marks = 0;
  {
    PacketIterator first(*this, 0, true, "Analyzing for protocol errors...", true);
    for (; first.More(); first.Next())
      analysis.MatchPacket(first.Record(), static_cast<std::uint32_t>(first.Length()),
                           first.Length() - first.Payload(), static_cast<int>(first.Current()), &marks);
    if (first.Cancelled()) return 0;
  }
  // Each endpoint's class from what the first pass saw: control, isochronous,
  // bulk or interrupt, or unchecked. Entries at +2048 hold OUT directions.
  for (std::size_t half = 0; half < table.size(); half += 4096) {
    std::uint8_t* t = table.data() + half;
    for (int i = 1; i < 2048; ++i) {
      // The entry turns from bits seen into a class: 0x40 control, 0x80 isochronous, 0xC0 bulk or
      // interrupt, 0 unchecked. On a non-control endpoint, seen = 0xC0 becomes 0x80, but 0xC2 or
      // 0xC8 becomes 0xC0.
      const std::uint8_t seen = t[i];
      // Cleared before the tests, so an endpoint that fits no case ends up unchecked rather than
      // keeping its seen bits as a class.
      t[i] = 0;
      if (seen == 0) continue;
      const bool setup = seen & 0x04, nak = seen & 0x08, ackOut = seen & 0x10, dataIn = seen & 0x40;
      if (setup || (i & 0x0F) == 0) {
        t[i] = (nak || ackOut || dataIn) ? 0x40 : 0;
      } else if (seen & 0x80) {
        // An IN endpoint that ever handshakes (ACK or NAK) is bulk or
        // interrupt: isochronous endpoints never do. Taking one whose data
        // went unacknowledged once (a damaged DATA packet) as isochronous
        // would flag each of its later NAKs as a toggle fault.
        if (dataIn) t[i] = (seen & 0x02) || nak ? 0xC0 : 0x80;
        else if (nak) t[i] = 0xC0;
      }
      // The OUT side is classed from the same seen bits: 0x20 alone gives 0x80, 0x28 gives 0xC0,
      // and 0x21 sets no class.
      if (!setup && (i & 0x0F) != 0 && (seen & 0x20)) {
        if (nak || (seen & 0x02)) t[i + 2048] |= 0xC0;
        else if (!(seen & 0x01)) t[i + 2048] |= 0x80;
      }
    }
    // The loop starts at 1, so what the first pass left in these two entries has to be cleared
    // here.
    t[0] = 0;
    t[2048] = 0;
  }
  analysis.analysisMode = 2;
  // Back to the starting value, so that the second walk doesn't begin with a key left by the
  // first.
  analysis.toggleKey = 0xFFFFFF;
  analysis.SelectAllErrors(true);
  // Done after the first pass, so cancelling that pass leaves the earlier bytes as they were.
  errorBytes.assign(count_ + 1, 0);
  // Indexed by the err:: number k below, so the order must follow that numbering. A new error kind
  // needs its entry here, or it would fall to summary kind 0.
  static const int kSummaryKind[err::kCount] = {
      ErrorSummary::kBadCrc16,    ErrorSummary::kBadCrc5,     ErrorSummary::kBadPid,
      ErrorSummary::kStuffBits,   ErrorSummary::kPacketLength, ErrorSummary::kEopTooShort,
      ErrorSummary::kBabbleStart, ErrorSummary::kBabbleEnd,   ErrorSummary::kFrameLength,
      ErrorSummary::kBadToggle,   ErrorSummary::kHandshakeTimeout, ErrorSummary::kInternal,
      ErrorSummary::kNonPerfectSync};
  PacketIterator it(*this, 0, true, "Creating Error Summary...", true);
  for (; it.More(); it.Next()) {
    const std::uint32_t i = it.Current();
    analysis.MatchPacket(it.Record(), static_cast<std::uint32_t>(it.Length()), it.Length() - it.Payload(),
                         static_cast<int>(i), &marks);
    // One packet can enter several lists. The walk goes forward, so the packet numbers in a list
    // ascend.
    for (int k = 0; k < err::kCount; ++k)
      if (analysis.errorHit[k]) summary->lists[kSummaryKind[k]].push_back(i);
  }
  if (it.Cancelled()) return 0;
  errorSummary_ = std::move(summary);
  errorStale_ = false;
  return 1;
}

// Appends to the text and runs no analysis itself; without a summary the title line is the whole
// report.
void CScrutanelDoc::BuildErrorReportText(std::string& text) {
  char line[512];
  std::snprintf(line, sizeof line, "--OLE generated error report for   %s \r\n", GetDisplayFileName().c_str());
  text += line;
  if (!errorSummary_) return;
  struct Heading {
    const char* format;
    int kind;
  };
  // These strings serve as snprintf formats with a single int, so an entry must contain exactly
  // one %d.
  static const Heading kHeadings[] = {
      {"--Bad CRC5 (%d):\n", ErrorSummary::kBadCrc5},
      {"--Bad CRC16 (%d):\n", ErrorSummary::kBadCrc16},
      {"--Bad PID Packets (%d):\n", ErrorSummary::kBadPid},
      {"--StuffBits (%d):\n", ErrorSummary::kStuffBits},
      {"--Packet Lengths (%d):\n", ErrorSummary::kPacketLength},
      {"--EOP too short (%d):\n", ErrorSummary::kEopTooShort},
      {"--Babble Start Violation (%d):\n", ErrorSummary::kBabbleStart},
      {"--Babble End Violation(LOA) (%d):\n", ErrorSummary::kBabbleEnd},
      {"--Frame Length Bad (%d):\n", ErrorSummary::kFrameLength},
      {"--Bad Toggle (%d):\n", ErrorSummary::kBadToggle},
      {"--Handshake Timeout (%d):\n", ErrorSummary::kHandshakeTimeout},
      {"--USB Dravo Internal Errors  (%d):\n", ErrorSummary::kInternal},
      {"--Non-perfect Sync detection  (%d):\n", ErrorSummary::kNonPerfectSync},
  };
  for (const Heading& h : kHeadings) {
    const auto& list = errorSummary_->lists[h.kind];
    std::snprintf(line, sizeof line, h.format, static_cast<int>(list.size()));
    text += line;
    for (std::size_t k = 0; k < list.size(); ++k) {
      // The line breaks after every thirteenth number; with 14 entries the last one stands on a
      // line of its own.
      std::snprintf(line, sizeof line, (k + 1) % 13 == 0 ? " %d\n" : " %d ", static_cast<int>(list[k]));
      text += line;
    }
    text += "\n";
  }
}

// Returns 0 when done, 1 if the start packet can't be used, 2 for the end packet, 3 for both, and
// -1 on cancel, when the sums cover just the part walked. The result slots are 0 for the whole
// bus, 1 low speed, 2 full speed, 3 transactions, 4 the chosen device's transactions and 5 their
// data.
int CScrutanelDoc::CalculateTiming(TimingRequest& q) {
  std::vector<std::uint8_t> start, end;
  const bool startOk = ReadRecord(q.startPacket, start) && GetPayloadLength(q.startPacket) > 1;
  const bool endOk = ReadRecord(q.endPacket, end) && GetPayloadLength(q.endPacket) > 1;
  if (!startOk || !endOk) return !startOk && !endOk ? 3 : (!startOk ? 1 : 2);
  // Measured from start to start, so the end packet's own duration is not included.
  q.totalTime = RecordTimeNs(end.data()) - RecordTimeNs(start.data());
  std::fill(std::begin(q.bits), std::end(q.bits), 0.0);
  std::fill(std::begin(q.times), std::end(q.times), 0.0);
  std::fill(std::begin(q.timesWithIdle), std::end(q.timesWithIdle), 0.0);
  CSearchOptions device;
  if (q.device) {
    device.document = this;
    device.AddDeviceToken(q.address & 0x7F, q.endpoint);
  }
  // With nothing else asked for, the total time is enough and the walk is skipped.
  if (!q.device && !q.global && !q.lowSpeed && !q.fullSpeed && !q.transactions) return 0;
  std::uint32_t from = q.startPacket, to = q.endPacket;
  if (twoChannels_) {
    const std::uint32_t S = firstSecondary_;
    // A set channel flag means the primary channel. A start on the other channel moves forward to
    // the next packet of this one, an end moves back to the last one before it.
    if (q.channel) {
      if (from >= S) {
        const std::int64_t p = FirstPrimaryAfter(from);
        from = p < 0 ? S - 1 : static_cast<std::uint32_t>(p);
      }
      if (to >= S) {
        const std::int64_t p = LastPrimaryBefore(to);
        to = p < 0 ? 0 : static_cast<std::uint32_t>(p);
      }
    } else {
      // If merge_[40] is 130, a start at primary packet 40 becomes 131 and an end there becomes
      // 130.
      if (from < S) from = merge_[from] == 0 ? S : merge_[from] + 1;
      if (to < S) to = merge_[to] == 0 ? S : merge_[to];
      // A start behind the last secondary packet would give count_, one past the trace.
      from = std::min(from, count_ - 1);
      to = std::min(to, count_ - 1);
    }
  }
  if (to <= from) return 0;
  // A transaction runs from its token (or the PRE in front of it) up to the
  // record before the next one that begins a group; that record is the next
  // group's, not this transaction's, so that no bus time counts twice.
  struct Open {
    bool open = false;
    bool device = false;
    bool alone = true;  // no record after the token yet
    double bits = 0, ns = 0;
    std::uint32_t kinds = 0;
    double start = 0;  // time of its first packet
    double end = 0;    // end of its last packet on the bus
    // A negative value means that no DATA packet has been seen yet.
    double lastDataBits = -1;
    bool lastDataLow = false;
  } tr;
  // Adds the finished transaction to the sums. It runs when the next group begins, so a
  // transaction still open at the end of the range is left out.
  auto close = [&q, &tr] {
    // A token with nothing after it is no transaction.
    if (!tr.open || tr.alone) return;
    q.bits[3] += tr.bits;
    q.times[3] += tr.ns;
    // This span includes the gaps between the packets, which the sum in tr.ns does not.
    const double withIdle = tr.end - tr.start;
    q.timesWithIdle[3] += withIdle;
    // One packet kind in common with pidMask is enough.
    if (!tr.device || !(tr.kinds & q.pidMask)) return;
    if (q.qualifyHandshake && !HandshakesMatch(tr.kinds, q.handshakeKind)) return;
    q.bits[4] += tr.bits;
    q.times[4] += tr.ns;
    q.timesWithIdle[4] += withIdle;
    if (tr.lastDataBits >= 0) {
      // Takes off sync, PID and CRC16, 8 + 8 + 16 bits. A DATA packet with 8 data bytes and no
      // stuffing has 96 bits, which leaves 64.
      const double dataBits = std::max(0.0, tr.lastDataBits - 32);
      q.bits[5] += dataBits;
      q.times[5] += dataBits * rec::kTickNs * (tr.lastDataLow ? 8 : 1);
    }
  };
  bool preNoted = false;
  double preStart = 0;
  bool beginNext = false;  // the record after a PRE is handled as a group start
  // Stops one packet before the end packet, in line with totalTime, which runs to that packet's
  // start.
  PacketIterator it(*this, from, true, "Calculating Timing Parameters...", true, to - 1);
  for (; it.More(); it.Next()) {
    const std::uint8_t* r = it.Record();
    const int b = it.Payload();
    const std::uint16_t entry = table_[it.Current()];
    double bits = 0, ns = 0;
    const bool packet = PacketCost(r, b, &bits, &ns);
    const int pid = packet ? (r[9] & 0x0F) : -1;
    const bool low = (r[0] & rec::kLowSpeed) != 0;
    if (packet) {
      if (q.global) q.bits[0] += bits, q.times[0] += ns;
      // A PRE counts as low speed although its low-speed flag may be clear, so no packet falls
      // into both speed sums.
      if (q.lowSpeed && (low || pid == rec::kPre)) q.bits[1] += bits, q.times[1] += ns;
      if (q.fullSpeed && !low && pid != rec::kPre) q.bits[2] += bits, q.times[2] += ns;
    }
    std::uint32_t roles = 0;
    if (q.device) device.MatchPacket(r, static_cast<std::uint32_t>(it.Length()), it.Length() - b, static_cast<int>(it.Current()), &roles);
    const bool begins = (entry & (rec::kOutsideTransaction | rec::kOpensTransaction)) != 0;
    // The finished transaction must be added before tr is cleared for the new group.
    if (begins) {
      close();
      tr = Open{};
    }
    if (begins || beginNext) {
      beginNext = false;
      // A PRE waits for the token behind it: its start time is kept, and beginNext sends the next
      // record through this branch even without a group bit.
      if (pid == rec::kPre) {
        preNoted = true;
        preStart = RecordTimeNs(r);
        beginNext = true;
      } else if (IsToken(pid)) {
        tr = Open{};
        tr.open = true;
        // The PRE's sync and PID are 16 full-speed bits, or 1333.333 ns, and join the token's cost
        // here.
        tr.bits = bits + (preNoted ? 16 : 0);
        tr.ns = ns + (preNoted ? 1333.333 : 0);
        tr.kinds = 1u << pid;
        tr.start = preNoted ? preStart : RecordTimeNs(r);
        tr.end = RecordTimeNs(r) + ns;
        tr.device = (roles & role::kToken) != 0;
        preNoted = false;
      } else {
        // Another kind of record opens no transaction, and a PRE noted before it must not be
        // charged to a later token.
        preNoted = false;
      }
      // The token is already in tr; going on would add its cost again and clear alone.
      continue;
    }
    if (tr.open) {
      tr.alone = false;
      tr.bits += bits;
      tr.ns += ns;
      // The maximum keeps the end from moving back when a later record ends earlier.
      tr.end = std::max(tr.end, RecordTimeNs(r) + ns);
      // Events and damaged packets have pid -1, which must not be used as a shift count.
      if (pid >= 0) tr.kinds |= 1u << pid;
      if (pid == rec::kData0 || pid == rec::kData1) {
        // A later DATA packet in the same transaction replaces the earlier one, so slot 5 takes
        // the last.
        tr.lastDataBits = bits;
        tr.lastDataLow = low;
      }
    }
  }
  return it.Cancelled() ? -1 : 0;
}

// Appends the report to the text; an empty trace adds nothing. A range of 0 to 0 stands for the
// whole trace from firstShown to lastShown, not for packet 0 alone.
void CScrutanelDoc::BuildTransactionSummary(std::string& text, std::uint32_t from, std::uint32_t to) {
  char line[512];
  if (from == 0 && to == 0) {
    from = firstShown;
    to = lastShown;
  }
  if (count_ == 0) return;
  from = std::min(from, count_ - 1);
  to = std::min(to, count_ - 1);
  // Secondary packets are numbered from 0 again in the heading: packet firstSecondary_ + 5 is
  // shown as "5 S".
  auto label = [this](std::uint32_t p, int* shown) -> const char* {
    if (twoChannels_ && p >= firstSecondary_) {
      *shown = static_cast<int>(p - firstSecondary_);
      return " S";
    }
    *shown = static_cast<int>(p);
    return "";
  };
  int a = 0, b = 0;
  const char* la = label(from, &a);
  const char* lb = label(to, &b);
  std::snprintf(line, sizeof line, "Transaction summary for the file %s, packets %i%s - %i%s.", GetTitle().c_str(), a,
                la, b, lb);
  text += line;
  struct Range {
    std::uint32_t from, to;
    bool secondary;
  };
  std::vector<Range> ranges;
  if (twoChannels_) {
    text += "\r\nSecondary Channel Packets Transaction Summary follows below.\r\n";
    const std::uint32_t S = firstSecondary_;
    std::uint32_t pf = from, pt = to, sf = from, st = to;
    // The range is translated for both channels, by the same rules as in CalculateTiming, and then
    // reported once for each.
    if (pf >= S) {
      const std::int64_t p = FirstPrimaryAfter(pf);
      pf = p < 0 ? S - 1 : static_cast<std::uint32_t>(p);
    }
    if (pt >= S) {
      const std::int64_t p = LastPrimaryBefore(pt);
      pt = p < 0 ? 0 : static_cast<std::uint32_t>(p);
    }
    if (sf < S) sf = merge_[sf] == 0 ? S : merge_[sf] + 1;
    if (st < S) st = merge_[st] == 0 ? S : merge_[st];
    ranges.push_back({pf, pt, false});
    ranges.push_back({std::min(sf, count_ - 1), std::min(st, count_ - 1), true});
  } else {
    ranges.push_back({from, to, false});
  }
  for (const Range& range : ranges) {
    std::map<std::pair<int, int>, std::unique_ptr<TransactionStatsEntry>> stats;
    // Holds plain pointers in order of first appearance; the entries belong to stats, which must
    // outlive it.
    std::vector<TransactionStatsEntry*> order;
    int packets = 0, transactions = 0, frames = 0, emptyFrames = 0;
    bool lastFrame = false;
    struct Open {
      std::uint32_t packet = 0;
      std::uint8_t token[4] = {};
      std::uint32_t kinds = 0;
      int dataLength = 0;
      std::uint8_t setup[8] = {};
      bool hasSetup = false;
    } tr;
    TransactionGrouper groups;
    std::uint32_t stopped = range.from;
    PacketIterator it(*this, range.from, true, "Preparing Transaction Report...", true, range.to);
    for (; it.More(); it.Next()) {
      const std::uint8_t* r = it.Record();
      const int len = it.Payload();
      stopped = it.Current();
      const std::uint16_t entry = table_[it.Current()];
      const bool event = IsEventRecord(r, len);
      bool frame = false;
      if (event) {
        double d = 0;
        std::memcpy(&d, r + rec::kHeadSize, sizeof d);
        d *= rec::kQuarterBitNs;
        // A low-speed bus carries no SOF packets, so a low-speed event of 670 up to 2500 ns counts
        // as a frame mark as well.
        frame = (r[0] & 0x80) && (r[0] & rec::kLowSpeed) && d >= 670 && d < 2500;
      }
      const bool packet = !event && len >= 2 && IsValidPid(r[9]);
      const int pid = packet ? (r[9] & 0x0F) : -1;
      if (pid == rec::kSof) frame = true;
      if (frame) {
        ++frames;
        // A frame mark directly after another one means that the frame between them was empty:
        // three SOFs in a row give three frames, two of them empty. A record of another kind in
        // between resets this.
        if (lastFrame) ++emptyFrames;
      }
      lastFrame = frame;
      if (packet) ++packets;
      // A token shorter than four bytes is reported as unusable, because address and endpoint are
      // read from its bytes 2 and 3.
      const TransactionStep step = groups.Next(entry, pid, IsToken(pid) && len >= 4);
      if (step.closes) {
        // The record that opens the next group closes this transaction; it
        // is the next group's, so its kind does not join (an OUT followed
        // directly by an IN token stays an OUT).
        const int address = ReverseByteBits(static_cast<std::uint8_t>(tr.token[2] & 0xFE));
        // Fields are recorded in bus order, lowest bit first, and the endpoint straddles two
        // bytes. Bytes 0xA1 0x80 give address 5, from 0xA0 reversed, and endpoint 3, from 1100
        // reversed.
        const int endpoint = static_cast<int>(ReverseBits(((tr.token[2] & 1u) << 3) | (tr.token[3] >> 5), 4));
        auto& slot = stats[{address, endpoint}];
        if (!slot) {
          slot = std::make_unique<TransactionStatsEntry>(tr.token);
          order.push_back(slot.get());
        }
        // Counted before tr is cleared, and just when a later record closes the group, so a
        // transaction still open at the end of the range is not in the totals.
        slot->CountTransaction(tr.packet, tr.dataLength, tr.kinds, tr.hasSetup ? tr.setup : nullptr);
        ++transactions;
        tr = Open{};
      }
      if (step.opens) {
        tr = Open{};
        tr.packet = it.Current();
        std::memcpy(tr.token, r + rec::kHeadSize, 4);
        tr.kinds = 1u << pid;
        continue;
      }
      if (step.joins) {
        tr.kinds |= 1u << pid;
        if (pid == rec::kData0 || pid == rec::kData1) {
          // Sync, PID and the two CRC bytes are not data; a damaged packet shorter than that
          // counts as 0 bytes.
          tr.dataLength = std::max(0, len - 4);
          // Eight setup bytes plus those four make 12. The bytes are turned from bus order into
          // normal bit order before they are kept.
          if ((tr.kinds & (1u << rec::kSetup)) && len >= 12) {
            for (int k = 0; k < 8; ++k) tr.setup[k] = ReverseByteBits(r[10 + k]);
            tr.hasSetup = true;
          }
        }
      }
    }
    if (transactions == 0) continue;  // the statistics follow only when a transaction was seen
    if (twoChannels_) {
      text += range.secondary ? "\r\n\r\n\r\nSecondary Channel\r\n-----------------\r\n"
                              : "\r\nPrimary Channel\r\n---------------\r\n";
    }
    // A break still yields a report on the packets walked so far, and in a two-channel trace the
    // other channel is still handled afterwards.
    if (it.Cancelled()) {
      std::snprintf(line, sizeof line, "\r\n( User break at packet #%i. )", static_cast<int>(stopped));
      text += line;
    }
    text += "\r\n\r\n";
    std::snprintf(line, sizeof line, "USB Packets:   %d\r\n", packets);
    text += line;
    std::snprintf(line, sizeof line, "Transactions:  %d\r\n", transactions);
    text += line;
    std::snprintf(line, sizeof line, "Total Frames:  %d\r\n", frames);
    text += line;
    std::snprintf(line, sizeof line, "Empty Frames:  %d\r\n\r\n", emptyFrames);
    text += line;
    text += "Transactions by Device:\r\n";
    text += "(* in 1st column indicates device probably not residing on bus under test)\r\n\r\n";
    text += "                     #Transactns        Acknowledgement            Bytes\r\n";
    text += "  Addr Endp  Type   Total   Error     ACK     NAK    None    Attempt    Success\r\n";
    std::sort(order.begin(), order.end(), [](const TransactionStatsEntry* x, const TransactionStatsEntry* y) {
      return x->address != y->address ? x->address < y->address : x->endpoint < y->endpoint;
    });
    std::map<int, bool> starred;
    for (const TransactionStatsEntry* e : order) {
      // True if no SETUP or IN went without error and no OUT was answered. A kind that did not
      // occur compares 0 with 0 and passes.
      const bool absent = e->setup.total == e->setup.error && e->out.total == e->out.none && e->in.total == e->in.error;
      auto found = starred.find(e->address);
      // The star belongs to the address, so one endpoint that answered takes it away from the
      // device's other endpoints too. This needs a full pass before the rows are printed.
      starred[e->address] = (found == starred.end() ? true : found->second) && absent;
    }
    for (const TransactionStatsEntry* e : order) {
      const bool star = starred[e->address];
      // For a starred device the SETUP and IN rows print 0 errors, while the OUT row keeps its
      // count.
      const struct {
        const TransactionStatsEntry::Group* g;
        const char* name;
        bool zeroErrors;
      } kinds[] = {{&e->setup, "SETUP", star}, {&e->in, "   IN", star}, {&e->out, "  OUT", false}};
      for (const auto& k : kinds) {
        if (k.g->total == 0) continue;
        std::snprintf(line, sizeof line, "%s %4d %4d %s %7d %7d %7d %7d %7d %10.0f %10.0f\r\n", star ? "*" : " ",
                      e->address, e->endpoint, k.name, k.g->total, k.zeroErrors ? 0 : k.g->error, k.g->ack, k.g->nak,
                      k.g->none, k.g->attempted, k.g->delivered);
        text += line;
      }
      text += "\r\n";
    }
    text += "\r\n";
    text += "Control Transfers by Device:\r\n";
    text += "Addr Endp  Packet# Dir  Type     Recipient Request           Value Index Length\r\n";
    static const char* const kTypes[] = {"Standard", "Class   ", "Vendor  ", "Reserved"};
    static const char* const kRecipients[] = {"Device   ", "Interface", "Endpoint ", "Other    "};
    for (const TransactionStatsEntry* e : order) {
      if (e->controls.empty()) continue;
      int listed = 0;
      for (const auto& c : e->controls) {
        // Reached at the 1001st transfer of an address and endpoint pair, so exactly 1000 print
        // without the notice.
        if (listed == 1000) {
          std::snprintf(line, sizeof line, "<...Only displays the first %d Control Transfers per device.>\r\n\r\n", 1000);
          text += line;
          break;
        }
        ++listed;
        const std::uint8_t type = c.bytes[0];
        char request[32];
        const int code = c.bytes[1];
        // Bits 5 and 6 hold the type, bit 7 the direction and the low bits the recipient: 0xA1
        // prints as D->H, Class, Interface.
        const int kind = (type >> 5) & 3;
        if (kind == 0) {
          static const struct {
            int code;
            const char* name;
          } kNames[] = {{0, "GET_STATUS       "}, {1, "CLEAR_FEATURE    "}, {3, "SET_FEATURE      "},
                        {5, "SET_ADDRESS      "}, {6, "GET_DESCRIPTOR   "}, {7, "SET_DESCRIPTOR   "},
                        {8, "GET_CONFIGURATION"}, {9, "SET_CONFIGURATION"}, {10, "GET_INTERFACE    "},
                        {11, "SET_INTERFACE    "}, {12, "SYNCH_FRAME      "}};
          // Written first as the fallback and replaced if the code has a name; a standard request
          // 4 keeps the question marks.
          std::snprintf(request, sizeof request, "??? %5d        ", code);
          for (const auto& n : kNames)
            if (n.code == code) std::snprintf(request, sizeof request, "%s", n.name);
        } else {
          std::snprintf(request, sizeof request, "%5d            ", code);
        }
        // Value, index and length are two bytes each, low byte first. The setup bytes 80 06 00 01
        // 00 00 12 00 print as GET_DESCRIPTOR with 256, 0 and 18.
        std::snprintf(line, sizeof line, "%4d %4d %8d %s %s %s %s %5d %5d %6d\r\n", e->address, e->endpoint,
                      static_cast<int>(c.packet), (type & 0x80) ? "D->H" : "H->D", kTypes[kind], kRecipients[type & 3],
                      request, c.bytes[2] | (c.bytes[3] << 8), c.bytes[4] | (c.bytes[5] << 8),
                      c.bytes[6] | (c.bytes[7] << 8));
        text += line;
      }
      text += "\r\n";
    }
  }
}

}  // namespace legacy
