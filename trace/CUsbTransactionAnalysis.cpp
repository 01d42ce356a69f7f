/*
 * Replays the finished level-1 transactions in ascending order and checks that each endpoint's
 * data PIDs toggle as USB requires. Analyze first applies bus resets, then settles missing or late
 * responses, then finds or creates the endpoint's tracker and tests the data PID against it.
 * Trackers hold the last PID and whether the next one must differ; control endpoints also hold a
 * stage. Findings are written into byte 3 of the transaction record, and bad toggles go straight
 * to the error index, while response findings collect in the endpoint classifier until Finish
 * passes them on. Begin must run first, because cursors into the sorted input lists only move
 * forward.
 */
#include "trace/CUsbTransactionAnalysis.h"

#include <algorithm>
#include <cstring>

#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbEndpointClassifier.h"
#include "trace/CUsbTransactionDecoder.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace {

constexpr int kData0 = 1;
constexpr int kData1 = 2;
constexpr int kMData = 4;
constexpr std::uint32_t kDataPacketMark = 0x80000000u;

// 1 DATA0, 2 DATA1, 3 DATA2, 4 MDATA; 0 without data.
int PidClass(CUsbTransactionView r) {
  if (!r.HasData()) return 0;
  // PID bits 3 give 1 (DATA0) and bits 0 give 4 (MDATA). The numbering must stay that of
  // ToggleTracker::lastPid, where 0 means no data yet.
  static constexpr int kClass[4] = {4, 3, 2, 1};
  return kClass[r.GetDataPidBits()];
}

bool HasToken(const std::uint8_t* r, std::uint8_t bit) { return CUsbTransactionView{r}.HasToken(bit); }

// The value a split record puts in place of the accepted value.
bool TakesSplitAdjustment(CUsbTransactionView r, bool controlTracker) {
  if (!r.IsSplit()) return false;
  const int type = r.GetEndpointType();
  return type == CUsbEndpointClassifier::kTypeBulk || type == CUsbEndpointClassifier::kTypeInterrupt ||
         (controlTracker && type == CUsbEndpointClassifier::kTypeControl);
}

// An IN split record with data already holds what the device sent, so the toggle advances at once.
// OUT data in a start split has only reached the hub: the result is 0 until an acknowledged
// complete split sets advance to 1 in Analyze.
int SplitAdjustment(const std::uint8_t* r) { return HasToken(r, UsbTransaction::kInBit) ? 1 : 0; }

// Whether the receiver accepted the transaction, so that the next data
// packet must toggle.
int Accepted(CUsbTransactionView r) {
  // A NAK or a late response overrules the other handshakes, so the sender is then expected to
  // repeat the same PID.
  int v = r.HasHandshake(UsbTransaction::kAckBit | UsbTransaction::kStallBit | UsbTransaction::kNyetBit |
                         UsbTransaction::kErrBit) &&
                  !r.HasHandshake(UsbTransaction::kNakBit) && !r.IsLate()
              ? 1
              : 0;
  // A split record with speed code 0 and no handshake at all still counts as accepted.
  if (r.IsSplit() && r.GetSpeedCode() == 0 && r.GetHandshakes() == 0) v = 1;
  return v;
}

// The other of DATA0 and DATA1 than last; anything after none, DATA2 or MDATA.
bool Alternates(int last, int pid) {
  if (last == kData0) return pid == kData1;
  if (last == kData1) return pid == kData0;
  return true;
}

}  // namespace

CUsbTransactionAnalysis::CUsbTransactionAnalysis() = default;
CUsbTransactionAnalysis::~CUsbTransactionAnalysis() = default;

void CUsbTransactionAnalysis::Begin(const Inputs& inputs) {
  // Only the pointers are copied, so the lists, table and timing entries behind them must outlive
  // the pass.
  in_ = inputs;
  trackers_.clear();
  late_.clear();
  // Sorting works on this copy and leaves the caller's list in its own order.
  if (in_.lateResponses) late_ = *in_.lateResponses;
  // Two channels interleave their entries: the pass wants them in
  // transaction order.
  std::stable_sort(late_.begin(), late_.end(),
                   [](const UsbResponseTiming& a, const UsbResponseTiming& b) { return a.transaction < b.transaction; });
  lateCursor_ = 0;
  nextResetPoint_ = 0;
  requestCursor_ = 0;
}

// ---- the pass ----

void CUsbTransactionAnalysis::Analyze(std::int32_t i) {
  if (!in_.store) return;
  std::uint8_t* r = in_.store->GetRecordAddress(MakeItemId(1, static_cast<std::uint32_t>(i)));
  if (!r) return;
  CUsbTransactionRecord rec{r};

  // 1. Bus resets. The transaction after a reset may be the On-The-Go
  // record of the negotiation the reset ended: the reset counts all the same.
  if (in_.resetPoints) {
    // The points must be in ascending order: the cursor drops those before this transaction and
    // never goes back.
    const std::vector<std::int32_t>& points = *in_.resetPoints;
    while (nextResetPoint_ < points.size() && points[nextResetPoint_] < i) ++nextResetPoint_;
    if (nextResetPoint_ < points.size() && points[nextResetPoint_] == i) {
      const bool anything = in_.twoChannels || in_.settings.anyToggleAfterReset;
      for (ToggleTracker& t : trackers_) {
        // With lastPid DATA0 and advance 0 the next data packet must be DATA0, as after a real
        // reset. With lastPid 0 and advance 1 the alternation test accepts whatever comes first.
        t.lastPid = anything ? 0 : kData0;
        t.advance = anything ? 1 : 0;
      }
      ++nextResetPoint_;
    }
  }

  // On-The-Go records have no endpoint and no data.
  if (rec.IsOtg()) return;

  // 2. Missing and late responses.
  ReportResponse(i, r);

  // 3. Isochronous endpoints keep no toggles.
  if (rec.GetEndpointType() == CUsbEndpointClassifier::kTypeIsochronous) return;

  const int host = rec.GetHostRole();
  const int channel = rec.GetChannel();
  const int address = rec.GetAddress();
  const int endpoint = rec.GetEndpoint();
  const bool in = HasToken(r, UsbTransaction::kInBit);
  const int pid = PidClass(rec);

  // 4. Without data only an acknowledged complete split counts.
  if (!rec.HasData()) {
    // The data of an OUT split went with its start split, which left advance at 0; this ACK
    // releases the toggle. Other transactions without data, such as a NAKed IN, leave the tracker
    // as it was.
    if (rec.IsSplit() && rec.IsCompleteSplit() && rec.HasHandshake(UsbTransaction::kAckBit)) {
      if (ToggleTracker* t = FindTracker(host, channel, address, endpoint, in)) {
        t->advance = 1;
        // A SETUP sent in a start split is accepted only by its complete
        // split: the control transfer moves on to its data stage now, or the
        // DATA1 of every data stage behind a hub would read as a bad toggle.
        if (t->mode == 0 && t->stage == 1 && t->lastPid == kData0) t->stage = 2;
      } else {
        CreateTracker(i, r);
      }
    }
    return;
  }

  // 5. The endpoint's tracker.
  ToggleTracker* t = FindTracker(host, channel, address, endpoint, in);
  if (!t) {
    // The first data packet of an endpoint sets the starting point and is not tested, except that
    // a SETUP must be DATA0.
    CreateTracker(i, r);
    return;
  }
  if (t->mode != 0) {
    if (PidClassCheck(*t, r, pid)) {
      // MDATA leaves the tracker untouched, so the packet after it is judged against the last PID
      // that was not MDATA.
      if (pid != kMData) {
        t->lastPid = pid;
        // For example, DATA0 with ACK gives advance 1 and the next packet must be DATA1; DATA0
        // with NAK gives 0 and DATA0 must come again.
        t->advance = TakesSplitAdjustment(rec, t->control) ? SplitAdjustment(r) : Accepted(rec);
      }
    } else {
      // Forgetting the sequence makes the next packet a new starting point, so one slip does not
      // cause a chain of reports.
      Reset(*t);
      ReportBadToggle(i, r);
    }
    return;
  }
  int effective = pid;
  if (HasToken(r, UsbTransaction::kSetupBit)) {
    // SetupCheck reports a SETUP that is not DATA0 itself. Going on with DATA0 as the effective
    // PID avoids a second report, and its reset sets advance to 1 so that the stage check starts
    // the transfer anew.
    SetupCheck(*t, i, r);
    effective = kData0;
  }
  if (ControlStageCheck(*t, r, effective)) {
    if (effective != kMData) {
      t->lastPid = effective;
      int advance = rec.GetHandshakes() != 0 && !rec.HasHandshake(UsbTransaction::kNakBit) && !rec.IsLate() ? 1 : 0;
      if (TakesSplitAdjustment(rec, true)) advance = SplitAdjustment(r);
      t->advance = advance;
    }
  } else {
    Reset(*t);
    ReportBadToggle(i, r);
  }
}

CUsbTransactionAnalysis::ToggleTracker* CUsbTransactionAnalysis::FindTracker(int hostRole, int channel, int address,
                                                                            int endpoint, bool in) {
  // The pointer returned goes into the vector and is invalid once CreateTracker has added an
  // element.
  for (auto it = trackers_.rbegin(); it != trackers_.rend(); ++it) {
    if (it->hostRole == hostRole && it->channel == channel && it->address == address && it->endpoint == endpoint &&
        (it->control || it->in == in)) {
      return &*it;
    }
  }
  return nullptr;
}

CUsbTransactionAnalysis::ToggleTracker& CUsbTransactionAnalysis::CreateTracker(std::int32_t i, std::uint8_t* r) {
  CUsbTransactionView rec{r};
  ToggleTracker t;
  t.hostRole = rec.GetHostRole();
  t.channel = rec.GetChannel();
  t.address = rec.GetAddress();
  t.endpoint = rec.GetEndpoint();
  t.in = HasToken(r, UsbTransaction::kInBit);
  const bool setup = HasToken(r, UsbTransaction::kSetupBit);
  if (rec.IsSplit()) {
    // Control 0, isochronous 1, bulk 2, interrupt 3 from the split token.
    t.mode = rec.GetEndpointType();
  } else if (setup) {
    t.mode = 0;
  } else {
    // Without a split token the endpoint type is not consulted: bulk and interrupt endpoints
    // alternate alike, so mode 2 serves both.
    t.mode = t.endpoint != 0 ? 2 : 0;
  }
  t.highSpeed = rec.GetSpeedCode() == 0;
  // A control tracker matches both directions, because its data and status stages run opposite
  // ways in one sequence.
  t.control = setup || t.endpoint == 0;
  t.deviceToHost = ((rec.GetWord45() >> 4) & 1) != 0;
  t.createdAt = i;
  trackers_.push_back(t);
  ToggleTracker& created = trackers_.back();
  if (setup && created.mode == 0) SetupCheck(created, i, r);
  int accepted = Accepted(rec);
  if (rec.IsSplit() && rec.GetEndpointType() != CUsbEndpointClassifier::kTypeIsochronous &&
      TakesSplitAdjustment(rec, created.control)) {
    accepted = SplitAdjustment(r);
  }
  // The SETUP check may have reset trackers, which moves none of them.
  ToggleTracker& result = trackers_.back();
  // These three values replace whatever SetupCheck left. An acknowledged SETUP ends with lastPid
  // DATA0, advance 1 and stage 2, so DATA1 is expected next; a SETUP in a start split stays at
  // stage 1 with advance 0.
  result.advance = accepted;
  result.stage = accepted ? 2 : 1;
  result.lastPid = PidClass(rec);
  return result;
}

bool CUsbTransactionAnalysis::PidClassCheck(const ToggleTracker& t, const std::uint8_t* r, int pid) const {
  CUsbTransactionView rec{r};
  if (rec.GetChannel() != t.channel) return true;
  // A repeat must carry the same PID; a lastPid of 0 means there is nothing to compare with.
  if (t.advance == 0) return t.lastPid == 0 || pid == t.lastPid;
  if (t.mode == 2 || t.mode == 3) return Alternates(t.lastPid, pid);
  if (t.mode == 1) {
    if (!t.highSpeed) return pid == kData0;
    return HasToken(r, UsbTransaction::kInBit) ? pid != kData1 : pid == kData0;
  }
  return true;
}

bool CUsbTransactionAnalysis::ControlStageCheck(ToggleTracker& t, const std::uint8_t* r, int pid) {
  CUsbTransactionView rec{r};
  if (rec.GetChannel() != t.channel) return true;
  if (HasToken(r, UsbTransaction::kSetupBit)) t.stage = 1;
  // A retry is compared with the last PID only and returns before the stage can move.
  if (t.advance == 0) return pid == t.lastPid;
  const bool in = HasToken(r, UsbTransaction::kInBit);
  const bool out = HasToken(r, UsbTransaction::kOutBit);
  bool ok = true;
  // A control read runs SETUP DATA0 (stage 1 to 2), IN DATA1 (to 3), IN DATA0, IN DATA1 and so on,
  // then OUT DATA1 as status (6, back to 1). A write goes through stage 4 and ends with an IN (5).
  // The change of direction is what reveals the status stage.
  switch (t.stage) {
    case 1:
      ok = pid == kData0;
      t.stage = 2;
      break;
    case 2:
      ok = pid == kData1;
      if (in && (rec.GetDataLength() > 0 || t.deviceToHost)) {
        t.stage = 3;
      } else if (in) {
        t.stage = 5;
      } else if (out) {
        t.stage = 4;
      }
      break;
    case 3:
      if (in) ok = Alternates(t.lastPid, pid);
      else if (out) t.stage = 6;
      break;
    case 4:
      if (out) ok = Alternates(t.lastPid, pid);
      else t.stage = 5;
      break;
    default:
      break;
  }
  // Stages 5 and 6 last only within this call: the status packet is tested here and the stage
  // returns to 1 for the next SETUP.
  if (t.stage == 5 || t.stage == 6) {
    // The status stage is always DATA1.
    ok = ok && pid == kData1;
    t.stage = 1;
  }
  return ok;
}

void CUsbTransactionAnalysis::SetupCheck(ToggleTracker& t, std::int32_t i, std::uint8_t* r) {
  Reset(t);
  CUsbTransactionView rec{r};
  if (PidClass(rec) != kData0) ReportBadToggle(i, r);
  if (rec.GetDataLength() != 8) return;
  std::uint8_t setup[8] = {};
  if (ReadSetupBytes(i, setup) < 8) return;
  const int host = t.hostRole;
  const int channel = t.channel;
  const int address = t.address;
  // The setup bytes are in wire bit order: 0x40 is 0x02 (recipient endpoint) and 0x80 is 0x01
  // (CLEAR_FEATURE) with the bits reversed.
  if (setup[0] == 0x40 && setup[1] == 0x80 && setup[2] == 0 && setup[3] == 0) {
    // CLEAR_FEATURE(ENDPOINT_HALT): the endpoint's next data packet is DATA0.
    const std::uint8_t index = ReverseByteBits(setup[4]);
    // Trackers keep endpoint numbers in wire order, so the number is reversed back. Endpoint 2 IN
    // arrives as 0x41, becomes 0x82, and yields endpoint 4 with the IN flag set.
    const int endpoint = static_cast<int>(ReverseBits(index & 0x0F, 4));
    const bool in = (index & 0x80) != 0;
    if (endpoint == 0) return;
    for (auto it = trackers_.rbegin(); it != trackers_.rend(); ++it) {
      if (it->hostRole == host && it->channel == channel && it->address == address && it->endpoint == endpoint &&
          (it->control || it->in == in)) {
        // This demands DATA0 next, which is stricter than Reset, after which an alternating
        // endpoint may start with either PID.
        it->lastPid = kData0;
        it->advance = 0;
        break;
      }
    }
  } else if ((setup[0] == 0x00 && setup[1] == 0x90) || (setup[0] == 0x80 && setup[1] == 0xD0)) {
    // SET_CONFIGURATION and SET_INTERFACE reset every endpoint of the device.
    for (ToggleTracker& other : trackers_) {
      if (other.hostRole == host && other.channel == channel && other.address == address && other.endpoint != 0) {
        Reset(other);
      }
    }
  }
}

int CUsbTransactionAnalysis::ReadSetupBytes(std::int32_t i, std::uint8_t* out) {
  // The grouping pass kept the setup bytes of the requests that matter here.
  if (!in_.toggleRequests) return 0;
  const std::vector<UsbSetupBytes>& kept = *in_.toggleRequests;
  while (requestCursor_ < kept.size() && kept[requestCursor_].transaction < i) ++requestCursor_;
  // Answers 0 for requests that were not kept, and SetupCheck then changes no other tracker. The
  // cursor stays on a match, and transactions must be asked for in ascending order.
  if (requestCursor_ >= kept.size() || kept[requestCursor_].transaction != i) return 0;
  std::memcpy(out, kept[requestCursor_].bytes, 8);
  return 8;
}

// ---- reports ----

bool CUsbTransactionAnalysis::DeviceAnswered(const std::uint8_t* r) const {
  if (!in_.table) return false;
  CUsbTransactionView rec{r};
  // The answered bit is kept only in the byte of endpoint 0, whatever endpoint the record names.
  return (in_.table->table[UsbDecodingTableBlock::Index(rec.GetChannel(), rec.GetHostRole(), rec.GetAddress(), 0)] &
          UsbDecodingTableBlock::kAnsweredBit) != 0;
}

void CUsbTransactionAnalysis::ReportBadToggle(std::int32_t i, std::uint8_t* r) {
  if (in_.settings.generatorDocument || in_.settings.toggleReportsOff) return;
  CUsbTransactionRecord rec{r};
  const bool isochronousOut =
      !HasToken(r, UsbTransaction::kInBit) && rec.GetEndpointType() == CUsbEndpointClassifier::kTypeIsochronous;
  if (!DeviceAnswered(r) && !isochronousOut) return;
  // The low four bits hold a single error code. ReportResponse runs earlier in Analyze, so a bad
  // toggle replaces a missing-response code of the same transaction.
  r[3] = static_cast<std::uint8_t>((r[3] & 0xF0) | UsbTransaction::kBadToggle);
  if (!in_.errors || !in_.store) return;
  for (CChildIterator it(*in_.store, MakeItemId(1, static_cast<std::uint32_t>(i))); it.IsValid(); it.Next()) {
    // The error is entered once, at the first child packet that carries the data mark.
    if (in_.store->GetUnitStartMask(it.Current()) & kDataPacketMark) {
      in_.errors->AddBadDataToggle(it.Current());
      break;
    }
  }
}

void CUsbTransactionAnalysis::ReportResponse(std::int32_t i, std::uint8_t* r) {
  CUsbTransactionRecord rec{r};
  UsbResponseTiming* armed = in_.timing[rec.GetChannel()];
  if (armed && armed->transaction == i) {
    const UsbResponseTiming entry = *armed;
    // The entry belongs to the grouping pass and is written through the pointer: clearing it after
    // taking a copy keeps it from being examined again.
    armed->transaction = -1;
    Examine(entry, false, r);
    return;
  }
  while (lateCursor_ < late_.size() && late_[lateCursor_].transaction < i) ++lateCursor_;
  if (lateCursor_ < late_.size() && late_[lateCursor_].transaction == i) {
    const UsbResponseTiming entry = late_[lateCursor_++];
    // Entries flagged unanswered count as missing, the others as late.
    Examine(entry, !entry.unanswered, r);
  }
}

void CUsbTransactionAnalysis::Examine(const UsbResponseTiming& entry, bool late, std::uint8_t* r) {
  if (!in_.endpoints || !in_.endpoints->HasAnswered(entry.channel, entry.hostRole, entry.address, entry.endpoint)) {
    return;
  }
  const bool isochronousWithData =
      (entry.flags & UsbResponseTiming::kIsochronous) && (entry.flags & UsbResponseTiming::kDataSeen);
  // Isochronous transfers have no handshake, so one that carried data lacks nothing.
  if (!late && isochronousWithData) return;
  // The trace may simply end before the response.
  if (!late && entry.lastPacket == in_.lastRecordProcessed) return;
  if (in_.settings.generatorDocument || !DeviceAnswered(r)) return;
  // Late and missing responses share one code in the record; only the list entry tells them apart.
  r[3] = static_cast<std::uint8_t>((r[3] & 0xF0) | UsbTransaction::kMissingResponse);
  in_.endpoints->AddMissingResponse(entry.lastPacket, late);
}

void CUsbTransactionAnalysis::Finish() {
  if (in_.endpoints && in_.errors) {
    // Call this after the last Analyze, since the list grows while transactions are examined.
    for (const UsbMissingResponse& m : in_.endpoints->GetMissingResponses()) {
      in_.errors->AddBadTurnaround(MakeItemId(0, static_cast<std::uint32_t>(m.packet)), m.late);
    }
  }
}
