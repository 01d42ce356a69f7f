/*
 * Groups the USB transactions of level 1 into split transactions on level 2. Run walks the source
 * records in trace order, and Step looks up the pending split with the same address, endpoint,
 * direction and setup token. Continues runs the state machine for the split's endpoint type and
 * decides whether the record belongs to it; Attach links the record as a child. When a split ends,
 * Finish compares it with the earlier splits of its endpoint and marks where transfers begin and
 * end. The pending list and the two tracker lists carry the state from record to record, so the
 * order of the records matters.
 */
#include "trace/CUsbSplitDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbEndpointClassifier.h"
#include "trace/CUsbSplitTransactionRecord.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/ProgressReporter.h"

namespace {

constexpr int kLevel = 2;
constexpr int kSourceLevel = 1;

// StartSplit writes these values into the low two bits of the split record's word 4/5, so the
// numbers are part of the record format.
enum EndpointType { kControl = 0, kIsochronous = 1, kBulk = 2, kInterrupt = 3 };

// Swaps the two ET bits into the order of EndpointType: 1 becomes 2 (bulk), 2 becomes 1
// (isochronous), 0 and 3 stay as they are.
int Reverse2(int bits) { return ((bits & 1) << 1) | ((bits >> 1) & 1); }

bool IsIn(const std::uint8_t* r) { return CUsbTransactionView{r}.IsIn(); }
bool IsCompleteSplit(const std::uint8_t* r) { return CUsbTransactionView{r}.IsCompleteSplit(); }
bool HasData(const std::uint8_t* r) { return CUsbTransactionView{r}.HasData(); }
bool DataHadError(const std::uint8_t* r) { return CUsbTransactionView{r}.HasSplitDataError(); }
bool HasDataWithAckOrNyet(const std::uint8_t* r) {
  return HasData(r) && CUsbTransactionView{r}.HasHandshake(UsbTransaction::kAckBit | UsbTransaction::kNyetBit);
}

// Two frame numbers follow each other: equal, one more than the other, or
// 2047 followed by 0.
bool Consecutive(int before, int after) {
  // Neighbours match in both directions, but the wrap only forwards: 2047 then 0 is consecutive, 0
  // then 2047 is not.
  return before == after || before + 1 == after || after + 1 == before || (before == 2047 && after == 0);
}

// The short-packet test of a bulk endpoint without a declared maximum or an
// assigned type, with the learned maximum packet size of its run.
bool EndsBulkTransfer(const std::uint8_t* r, int& learnedMax) {
  // The tracker lives for this one call. Only the learned maximum is carried in and out, so the
  // caller must keep it for the next split of the same run.
  CUsbEndpointClassifier::Tracker tracker;
  tracker.learnedMax = learnedMax;
  const bool ends = CUsbEndpointClassifier::EndsTransfer(
      CUsbTransactionView{r}.GetDataLength(), -1, tracker, CUsbTransactionView{r}.GetSpeedCode(),
      CUsbEndpointClassifier::kTypeBulk, CUsbEndpointClassifier::kNoAssignedType);
  learnedMax = tracker.learnedMax;
  return ends;
}

}  // namespace

CUsbSplitDecoder::CUsbSplitDecoder(CTraceDocumentAccess* document, CTraPool* store, LargeBlock* recordMemory)
    : CLevelDecoderJob(document, store, recordMemory) {}

CUsbSplitDecoder::~CUsbSplitDecoder() = default;

int CUsbSplitDecoder::GetHandshakeClass(const std::uint8_t* record) {
  const CUsbTransactionView r{record};
  // The order of the tests is the precedence: a record with several handshake bits set counts as
  // the first one found, ACK before all others.
  if (r.HasHandshake(UsbTransaction::kAckBit)) return kHsAck;
  if (r.HasHandshake(UsbTransaction::kNakBit)) return kHsNak;
  if (r.HasHandshake(UsbTransaction::kNyetBit)) return kHsNyet;
  if (r.HasHandshake(UsbTransaction::kErrBit)) return kHsErr;
  if (r.HasHandshake(UsbTransaction::kStallBit)) return kHsStall;
  return kHsNone;
}

int CUsbSplitDecoder::GetPidClass(const std::uint8_t* record) {
  if (!HasData(record)) return kPidNone;
  // Low PID bits: 3 DATA0, 2 DATA1, 1 DATA2, 0 MDATA.
  return 4 - CUsbTransactionView{record}.GetDataPidBits();
}

void CUsbSplitDecoder::Run() {
  if (!document_ || !store_) return;
  pending_.clear();
  isoTrackers_.clear();
  bulkTrackers_.clear();
  levelFull_ = false;
  // The planned size of the level is its capacity for this run; StartSplit stops adding items when
  // it is reached.
  plannedItems_ = store_->Level(kLevel).firstChild.PlannedCount();

  const std::uint32_t count = store_->GetItemCount(kSourceLevel);
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Decoding Split Transactions...", true, ProgressTotal(count), document_->GetProgressThread());
  for (std::uint32_t i = 0; i < count; ++i) {
    Step(static_cast<std::int32_t>(i));
    // A true result stops the walk early; the progress display is still closed below.
    if (progress->Advance(1)) break;
  }
  progress->End();
}

void CUsbSplitDecoder::Step(std::int32_t index) {
  std::uint8_t* t = store_->GetRecordAddress(MakeItemId(kSourceLevel, static_cast<std::uint32_t>(index)));
  // On-The-Go records have no endpoint to match a split by.
  if (!t || CUsbTransactionRecord{t}.IsOtg()) return;
  const bool isSplit = CUsbTransactionView{t}.IsSplit();
  // Traffic without splits: no split is pending for a transaction to join.
  if (!isSplit && pending_.empty()) return;
  // The pointer goes into pending_, so it is valid only until an entry is added or removed.
  PendingSplit* split = FindPending(t);
  if (isSplit) {
    if (split) {
      // Continues updates the state even as it accepts the record, so the result is read only
      // afterwards. A record that ends the split is still attached to it as its last child.
      const bool continues = Continues(split->state, t);
      if (continues) Attach(*split, index);
      MarkResult(split->state);
      if (continues && split->state.result == kOpen) return;
      // Ended by this transaction, or not continued by it: the split is done.
      Finish(split->state);
      RemovePending(split);
      // A record that ended the split is used up. One that did not continue it falls through and
      // may open a new split of its own.
      if (continues) return;
    }
    // A complete split that continues nothing stays without a parent.
    if (!IsCompleteSplit(t)) StartSplit(index, t);
    return;
  }
  // A transaction of the same endpoint seen downstream of the hub.
  if (split) Attach(*split, index);
}

CUsbSplitDecoder::PendingSplit* CUsbSplitDecoder::FindPending(const std::uint8_t* r) {
  // Hub address and port are not compared, so a transaction without a split token can match too;
  // Continues checks them for split transactions. Step removes an endpoint's old split before it
  // starts the next, which keeps one entry per key.
  const CUsbTransactionView record{r};
  const int address = record.GetAddress();
  const int endpoint = record.GetEndpoint();
  const bool in = record.IsIn();
  const bool setup = record.HasToken(UsbTransaction::kSetupBit);
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    if (it->address == address && it->endpoint == endpoint && it->in == in && it->setup == setup) return &*it;
  }
  return nullptr;
}

void CUsbSplitDecoder::RemovePending(PendingSplit* split) {
  // The index comes from the pointer's distance to the start of the list, so split must point into
  // pending_ itself, not to a copy.
  pending_.erase(pending_.begin() + (split - pending_.data()));
}

void CUsbSplitDecoder::Attach(PendingSplit& split, std::int32_t index) {
  store_->AttachChildren(kLevel, static_cast<std::uint32_t>(split.state.item),
                         MakeItemId(kSourceLevel, static_cast<std::uint32_t>(index)),
                         split.lastChild < 0 ? kNoItem
                                             : MakeItemId(kSourceLevel, static_cast<std::uint32_t>(split.lastChild)));
  // Kept for the next call, which names this record as the child to follow. Downstream
  // transactions count here as well, so the children stay in trace order.
  split.lastChild = index;
}

void CUsbSplitDecoder::MarkResult(SplitState& state) {
  // An open or completed split gets no mark.
  CUsbSplitTransactionRecord record{state.record};
  if (state.result == kNoResponse) record.SetEndedWithoutResponse();
  if (state.result == kStallOrErr) record.SetEndedWithStallOrErr();
}

void CUsbSplitDecoder::StartSplit(std::int32_t index, std::uint8_t* s) {
  // Every start split is the first child of its own item: the level holds
  // at most as many items as level 1, which is what was planned.
  if (levelFull_ || store_->Level(kLevel).firstChild.Count() >= plannedItems_) {
    // Once set, this stays for the rest of the run: no new split is started, while those already
    // pending go on collecting children.
    levelFull_ = true;
    return;
  }
  std::uint8_t* r = AppendRecord(UsbSplitTransaction::kRecordSize);
  if (!r) {
    levelFull_ = true;
    return;
  }
  // The copied bytes give the new record the channel, address, endpoint and direction that
  // Continues and Finish read from it later.
  std::memcpy(r, s, 8);
  r[2] &= static_cast<std::uint8_t>(~0xDF);   // handshakes and marks recomputed; the late bit stays
  const CUsbTransactionView start{s};
  r[8] = static_cast<std::uint8_t>(start.GetSplitHubAddress());
  r[9] = static_cast<std::uint8_t>(start.GetSplitHubPort());

  PendingSplit split;
  split.address = start.GetAddress();
  split.endpoint = start.GetEndpoint();
  split.in = start.IsIn();
  split.setup = start.HasToken(UsbTransaction::kSetupBit);
  split.lastChild = index;
  SplitState& st = split.state;
  st.record = r;
  st.item = static_cast<std::int32_t>(
      store_->AddItem(kLevel, MakeItemId(kSourceLevel, static_cast<std::uint32_t>(index)), r));

  // The mark goes on the source transaction, not on the new item's copy.
  s[2] |= UsbSplitTransaction::kStartSplitMark;
  st.lastHandshake = GetHandshakeClass(s);
  st.etBits = start.GetSplitEtBits();
  st.type = Reverse2(st.etBits);
  CUsbTransactionRecord rec{r};
  rec.SetWord45(static_cast<std::uint16_t>((rec.GetWord45() & ~3) | st.type));
  // The S bit tells the speed only for control and interrupt splits, where a set bit gives 2. In
  // an isochronous OUT start split it is half of the data position, read below.
  const int speed = (st.type == kIsochronous || st.type == kBulk) ? 1 : (start.HasSplitSBit() ? 2 : 1);
  r[1] = static_cast<std::uint8_t>((r[1] & ~0x30) | (speed << 4));
  const std::uint16_t frameWord = start.GetSplitFrameWord();
  // The frame number sits above bit 4 and the microframe in the low three bits: 0x0143 gives frame
  // 10, microframe 3.
  st.frame = frameWord >> 5;
  st.microframe = frameWord & 7;
  st.startAcked = st.lastHandshake == kHsAck;
  if (st.type == kIsochronous && !split.in) {
    const bool begins = start.HasSplitSBit();
    const bool ends = start.HasSplitEBit();
    // From the S and E bits: 1 begin, 2 middle, 3 end, 4 all data in one start split. Only 1 and 2
    // let a further start split join.
    st.isoOutPosition = begins ? (ends ? 4 : 1) : (ends ? 3 : 2);
  }
  pending_.push_back(split);
}

// ---- continuation ----

bool CUsbSplitDecoder::Continues(SplitState& s, const std::uint8_t* t) {
  if (s.result != kOpen) return false;
  const std::uint8_t* r = s.record;
  const CUsbTransactionView token{t};
  const CUsbSplitTransactionView split{r};
  // The endpoint already matched in FindPending; a different hub, port, endpoint type, channel or
  // direction still makes it another split.
  if (token.GetSplitHubAddress() != split.GetHubAddress() || token.GetSplitHubPort() != split.GetHubPort() ||
      token.GetSplitEtBits() != s.etBits ||
      token.GetChannel() != split.Transaction().GetChannel() || token.IsIn() != split.Transaction().IsIn()) {
    return false;
  }
  const bool in = IsIn(t);
  const bool complete = IsCompleteSplit(t);
  const int hs = GetHandshakeClass(t);
  bool continues = false;
  switch (s.type) {
    case kControl:
    case kBulk:
      continues = ContinuesControlOrBulk(s, t, in, complete, hs);
      break;
    case kInterrupt:
      continues = ContinuesInterrupt(s, t, in, complete, hs);
      break;
    default:
      continues = ContinuesIsochronous(s, t, in, complete, hs);
      break;
  }
  if (continues) {
    // Set after the type's handler has run, because the handlers read these as the values of the
    // previous transaction. A refused record leaves them unchanged.
    s.lastWasComplete = complete;
    s.lastHandshake = hs;
    if (HasData(t)) s.lastPid = GetPidClass(t);
  }
  return continues;
}

bool CUsbSplitDecoder::ContinuesControlOrBulk(SplitState& s, const std::uint8_t* t, bool in, bool complete, int hs) {
  std::uint8_t* r = s.record;
  if (!complete) {
    // After a complete split, a new start split opens a new split, unless the last answer was NAK
    // or IN data arrived with a bad toggle and is being fetched again.
    if (s.lastWasComplete && s.lastHandshake != kHsNak && !(in && s.toggleError)) return false;
    switch (hs) {
      case kHsNak:
        s.misses = 0;
        return true;
      case kHsAck:
        s.startAcked = true;
        s.misses = 0;
        return true;
      case kHsNone:
        return MissingHandshake(s, false);
      default:
        s.misses = 0;
        return false;
    }
  }
  // A complete split makes sense only once the hub has acknowledged a start split, or after
  // another complete split.
  if (!s.lastWasComplete && !s.startAcked) return false;
  switch (hs) {
    case kHsNak:
      r[2] |= UsbTransaction::kNakBit;
      s.result = kComplete;
      return true;
    case kHsAck:
      // For an IN split the ACK bit is set where its data arrives, in
      // CompleteSplitWithoutHandshake.
      if (!in) r[2] |= UsbTransaction::kAckBit;
      s.result = kComplete;
      return true;
    case kHsNyet:
      s.misses = 0;
      return true;
    case kHsStall:
      r[2] |= UsbTransaction::kStallBit;
      s.result = kStallOrErr;
      return true;
    case kHsErr:
      return false;
    default:
      break;
  }
  return CompleteSplitWithoutHandshake(s, t, in, false);
}

bool CUsbSplitDecoder::CompleteSplitWithoutHandshake(SplitState& s, const std::uint8_t* t, bool in,
                                                     bool mdataContinues) {
  // An OUT split missed its answer; an IN split got its data.
  if (!in) return MissingHandshake(s, false);
  if (DataHadError(t)) return MissingHandshake(s, true);
  if (!HasData(t)) return MissingHandshake(s, false);
  if (mdataContinues && GetPidClass(t) == kPidMData) {
    AddData(s, t);
    return true;
  }
  if (CUsbTransactionView{t}.GetErrorCode() == UsbTransaction::kBadToggle) {
    // The data is not added and the split stays open; the flag lets the next start split continue
    // it.
    s.toggleError = true;
    return true;
  }
  AddData(s, t);
  // Arrived IN data counts as acknowledged. Finish needs this bit, since it counts a split's data
  // towards a transfer only together with ACK or NYET.
  s.record[2] |= UsbTransaction::kAckBit;
  s.result = kComplete;
  return true;
}

bool CUsbSplitDecoder::ContinuesInterrupt(SplitState& s, const std::uint8_t* t, bool in, bool complete, int hs) {
  std::uint8_t* r = s.record;
  if (!complete) {
    return !(s.lastWasComplete && s.lastHandshake != kHsNak && !s.isoErr && !s.threeNyets &&
             !(in && s.toggleError));
  }
  switch (hs) {
    case kHsNak:
      r[2] |= UsbTransaction::kNakBit;
      s.result = kComplete;
      s.misses = 0;
      return true;
    case kHsAck:
      // Unlike control and bulk, an IN split stays open after an ACK.
      if (!in) {
        r[2] |= UsbTransaction::kAckBit;
        s.result = kComplete;
      }
      s.misses = 0;
      return true;
    case kHsNyet:
      // The count must come before the reset: with two misses already, the third NYET raises them
      // to 3 and sets kNoResponse, which stays although misses then returns to 0.
      CountNyet(s);
      s.misses = 0;
      return true;
    case kHsStall:
      r[2] |= UsbTransaction::kStallBit;
      s.result = kStallOrErr;
      s.misses = 0;
      return true;
    case kHsErr:
      r[2] |= UsbTransaction::kErrBit;
      s.result = kStallOrErr;
      s.misses = 0;
      return true;
    default:
      break;
  }
  // Without a handshake: MDATA keeps the split open for more data.
  return CompleteSplitWithoutHandshake(s, t, in, true);
}

bool CUsbSplitDecoder::ContinuesIsochronous(SplitState& s, const std::uint8_t* t, bool in, bool complete, int hs) {
  if (!in) {
    // The data travels in the start splits: begin, middle ..., end.
    if (complete) return false;
    const CUsbTransactionView token{t};
    // A start split with the S bit begins a new data packet, so it is refused and Step opens
    // another split for it. After position 3 or 4 the split stays open until such a record
    // arrives.
    if ((s.isoOutPosition == 1 || s.isoOutPosition == 2) && !token.HasSplitSBit()) {
      AddData(s, t);
      s.isoOutPosition = token.HasSplitEBit() ? 3 : 2;
      return true;
    }
    return false;
  }
  // Start splits may repeat until the first complete split; one after that belongs to the next
  // split.
  if (!complete) return !s.lastWasComplete;
  if (s.isoErr || s.threeNyets) return false;
  switch (hs) {
    case kHsNyet:
      CountNyet(s);
      return true;
    case kHsErr:
      s.isoErr = true;
      s.record[2] |= UsbTransaction::kErrBit;
      s.result = kComplete;
      return true;
    case kHsNone:
      break;
    default:
      return false;
  }
  if (DataHadError(t)) return MissingHandshake(s, true);
  if (!HasData(t)) return MissingHandshake(s, false);
  AddData(s, t);
  const int pid = GetPidClass(t);
  // DATA0 carries the last piece and ends the split. MDATA and the other PIDs add their data and
  // leave it open.
  if (pid == kPidData0) s.result = kComplete;
  else if (pid == kPidMData) ++s.mdatas;
  return true;
}

bool CUsbSplitDecoder::MissingHandshake(SplitState& s, bool continueAnyway) {
  ++s.misses;
  if (s.misses > 3) return continueAnyway;
  // The first two misses leave the split open. The third ends it but still returns true, so Step
  // attaches that record before finishing the split.
  if (s.misses == 3) {
    s.result = kNoResponse;
    if (s.isoErr) s.record[2] |= UsbTransaction::kErrBit;
  }
  return true;
}

void CUsbSplitDecoder::CountNyet(SplitState& s) {
  // Every third NYET of the split counts as one missing handshake, so that
  // two missing handshakes just before it end the split without response.
  if (++s.nyets < 3) return;
  s.nyets = 0;
  // Stays set although the counter restarts. An isochronous IN split then refuses further complete
  // splits, while an interrupt split accepts a new start split.
  s.threeNyets = true;
  MissingHandshake(s, true);
}

void CUsbSplitDecoder::AddData(SplitState& s, const std::uint8_t* t) {
  if (!HasData(t)) return;
  CUsbTransactionRecord r{s.record};
  const int add = CUsbTransactionView{t}.GetDataLength();
  // The length has 11 bits in the word, so the sum is capped to fit: 1500 + 700 gives 2043, not
  // 2200.
  const int length = r.HasData() ? std::min(r.GetDataLength() + add, 2043) : add;
  const std::uint16_t w = r.GetWord45();
  // Mask 0x13 keeps the endpoint type in bits 0-1 and bit 4. The length goes above them and the
  // PID of the latest data into bits 2-3: 64 bytes of DATA0 add 2048 + 12.
  r.SetWord45(static_cast<std::uint16_t>((w & 0x13) | (length << 5) | (CUsbTransactionView{t}.GetDataPidBits() << 2)));
}

// ---- transfer boundaries ----

CUsbSplitDecoder::Tracker* CUsbSplitDecoder::FindTracker(std::vector<Tracker>& list, const std::uint8_t* r) {
  const CUsbTransactionView record{r};
  const int hostRole = record.GetHostRole();
  const int address = record.GetAddress();
  const int endpoint = record.GetEndpoint();
  const bool in = record.IsIn();
  for (Tracker& t : list) {
    if (t.hostRole == hostRole && t.address == address && t.endpoint == endpoint && t.in == in) return &t;
  }
  return nullptr;
}

void CUsbSplitDecoder::Finish(SplitState& s) {
  std::uint8_t* r = s.record;
  CUsbTransactionRecord rec{r};
  // Endpoint 0 gets no boundary marks. Elsewhere 1 marks the first split of a transfer, 2 the last
  // and 3 a transfer of a single split.
  if (rec.GetEndpoint() == 0) return;
  auto drop = [](std::vector<Tracker>& list, Tracker* t) { list.erase(list.begin() + (t - list.data())); };
  auto start = [&](std::vector<Tracker>& list, int learnedMax) {
    Tracker t;
    t.hostRole = rec.GetHostRole();
    t.address = rec.GetAddress();
    t.endpoint = rec.GetEndpoint();
    t.in = rec.IsIn();
    // The record itself is remembered, because the end of a run may show only when a later split
    // leaves a gap; the end mark is then written back into it.
    t.last = r;
    t.frame = s.frame;
    t.learnedMax = learnedMax;
    list.push_back(t);
  };
  switch (s.type) {
    case kIsochronous: {
      Tracker* t = FindTracker(isoTrackers_, r);
      // An isochronous transfer is a run of splits in consecutive frames. With frames 5, 6 and 9,
      // the split of 6 gets the end mark and the split of 9 begins a new run.
      if (t && Consecutive(t->frame, s.frame)) {
        t->last = r;
        t->frame = s.frame;
        return;
      }
      if (t) {
        CUsbTransactionRecord{t->last}.SetBoundaryMarks(2);
        drop(isoTrackers_, t);
      }
      start(isoTrackers_, 0);
      rec.SetBoundaryMarks(1);
      return;
    }
    case kBulk: {
      const bool counts = HasDataWithAckOrNyet(r);
      Tracker* t = FindTracker(bulkTrackers_, r);
      if (t) {
        // Tested before the frame numbers: a short packet closes the run even after a gap in the
        // frames.
        if (counts && EndsBulkTransfer(r, t->learnedMax)) {
          rec.SetBoundaryMarks(2);
          drop(bulkTrackers_, t);
          return;
        }
        // A split without counted data, such as a NAK, also keeps the run alive and becomes its
        // last record.
        if (Consecutive(t->frame, s.frame)) {
          t->last = r;
          t->frame = s.frame;
          return;
        }
        CUsbTransactionRecord{t->last}.SetBoundaryMarks(2);
        drop(bulkTrackers_, t);
      }
      if (!counts) return;
      // A new run starts with nothing learned; what the first packet teaches is passed on to the
      // tracker.
      int learnedMax = -1;
      if (EndsBulkTransfer(r, learnedMax)) {
        rec.SetBoundaryMarks(3);
      } else {
        start(bulkTrackers_, learnedMax);
        rec.SetBoundaryMarks(1);
      }
      return;
    }
    case kInterrupt:
      if (HasDataWithAckOrNyet(r)) rec.SetBoundaryMarks(3);
      return;
    default:
      return;
  }
}
