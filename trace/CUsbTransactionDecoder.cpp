/*
 * Groups the packet records of a USB trace into transactions in one forward walk, then analyses
 * the finished transactions in a second pass. PacketStep sends a usable record to the step for its
 * kind. The steps share two slots per channel: the pending transaction, whose kind decides through
 * Accepts what may follow, and the open record, whose bytes fill up as packets arrive. Response
 * timing runs beside them as a third per-channel state and can outlive the transaction it was
 * armed for. Items must arrive in rising order, because the error cursors and the current frame
 * number move along with the walk.
 */
#include "trace/CUsbTransactionDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "trace/CBusTimeStamp.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CTraceItemWalker.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CUsbEndpointClassifier.h"
#include "trace/CUsbTransactionAnalysis.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/ProgressReporter.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace {

constexpr int kLevel = 1;

// PID codes (low nibble of the stored PID byte).
enum Pid {
  kMData = 0, kData2 = 1, kData1 = 2, kData0 = 3, kSetup = 4, kSof = 5, kIn = 6, kOut = 7,
  kStall = 8, kNyet = 9, kNak = 10, kAck = 11, kPreErr = 12, kPing = 13, kSplit = 14, kReserved = 15
};

// Relies on the handshake codes being contiguous from 8 to 12. Code 12 counts as a handshake
// because ERR shares its PID with PRE; the short form leaves out NYET and ERR.
bool IsHandshake(int code) { return code >= kStall && code <= kPreErr; }
bool IsShortHandshake(int code) { return code == kStall || code == kNak || code == kAck; }
bool IsData(int code) { return code <= kData0; }

// The error kinds looked up for a packet's error code, in lookup order.
struct ErrorKind {
  std::uint32_t key;
  int code;
};
// PacketErrorCode keeps the last match, so a later row outranks an earlier one: a packet listed
// under both bad CRC16 and bad stuff bits is reported as kBadStuff.
constexpr ErrorKind kErrorKinds[5] = {
    {UsbErrorBit::kBadCrc5, UsbTransaction::kBadCrc5},
    {UsbErrorBit::kBadCrc16, UsbTransaction::kBadCrc16},
    {UsbErrorBit::kBadPacketLength, UsbTransaction::kBadLength},
    {UsbErrorBit::kBadStuffBits, UsbTransaction::kBadStuff},
    {UsbErrorBit::kLastByteIncomplete, UsbTransaction::kLastByteIncomplete},
};

// Response thresholds by speed code in ns (high: 721 bit times; full and
// low: 17 bit times).
constexpr double kResponseLimitNs[3] = {1502.0833, 1416.6667, 11333.333};

// Mirrors an 11-bit frame number, which the wire sends lowest bit first: bit 0 moves to bit 10, so
// 0x400 becomes 1 and 1 becomes 0x400.
int Reverse11(int v) {
  int r = 0;
  for (int i = 0; i < 11; ++i) r |= ((v >> i) & 1) << (10 - i);
  return r;
}

}  // namespace

CUsbTransactionDecoder::CUsbTransactionDecoder(CTraceDocumentAccess* document, CTraPool* store,
                                               LargeBlock* recordMemory)
    : CLevelDecoderJob(document, store, recordMemory),
      decodingTable_(std::make_unique<UsbDecodingTableBlock>()),
      endpoints_(std::make_unique<CUsbEndpointClassifier>()),
      analysis_(std::make_unique<CUsbTransactionAnalysis>()) {}

CUsbTransactionDecoder::~CUsbTransactionDecoder() = default;

void CUsbTransactionDecoder::ResetRunState() {
  for (auto& p : pending_) p.Reset();
  openRecord_ = {};
  for (auto& t : timing_) t = UsbResponseTiming{};
  lastSplitKind_ = {};
  currentChannel_ = 0;
  lastTransaction_ = -1;
  lastRecord_ = -1;
  lastRecordOnChannel_ = {-1, -1};
  frameNumber_ = 0;
  microframe_ = 0;
  firstSofSeen_ = false;
  backFill_.clear();
  sofCount_ = 0;
  errorCursor_ = {};
  lateResponses_.clear();
  resetPoints_.clear();
  toggleRequests_.clear();
  levelFull_ = false;
  // The table stays marked invalid until Run reaches its end, so a cancelled walk leaves it at 0.
  decodingTable_->valid = 0;
  std::fill(std::begin(decodingTable_->table), std::end(decodingTable_->table), UsbDecodingTableBlock::kUnlearned);
}


void CUsbTransactionDecoder::FillEndpointTables() {
  // The program has no decoding definitions that declare endpoints yet:
  // every definition stays "none" and the types come from the traffic.
}

// CloseTransaction calls this before it resets the pending state, so the transaction index and the
// data packet can still be read here.
void CUsbTransactionDecoder::OnTransactionClosed(int channel, std::uint8_t* record, const CPendingTransaction& pending) {
  UsbClosedTransaction closed;
  closed.record = record;
  closed.transaction = pending.transaction;
  closed.dataPacket = pending.dataPacket;
  // In a two-channel trace the record before the closing one may belong to
  // the other channel: the transaction's own channel is what counts.
  closed.lastRecordProcessed = lastRecordOnChannel_[channel & 1];
  closed.frameNumber = frameNumber_;
  closed.microframe = microframe_;
  UsbResponseTiming& t = timing_[channel & 1];
  // The timing is passed only while it is still armed for this very transaction. After a handshake
  // has disarmed it, its index is -1 and the classifier gets null.
  endpoints_->OnTransactionClosed(closed, t.transaction >= 0 && t.transaction == pending.transaction ? &t : nullptr);
}

void CUsbTransactionDecoder::OnEndpointAnswered(const UsbResponseTiming& timing) {
  endpoints_->NoteAnswered(timing.channel, timing.hostRole, timing.address, timing.endpoint);
}

void CUsbTransactionDecoder::OnFrameStart(int channel, int, int, std::int32_t) { endpoints_->OnFrameStart(channel); }

void CUsbTransactionDecoder::AnalyzeTransaction(std::int32_t transaction) { analysis_->Analyze(transaction); }

void CUsbTransactionDecoder::OnAnalysisDone() {
  analysis_->Finish();
}

void CUsbTransactionDecoder::Run() {
  if (!document_ || !store_) return;
  usb_ = document_->GetUsbTraceData();
  errors_ = document_->GetDecoderErrorIndex();
  ResetRunState();

  for (int c = 0; c < 4; ++c) channelSpeed_[c] = document_->GetChannelSpeedCode(c);
  slowClock_ = usb_ ? usb_->GetSlowClockDivider() : 0;
  // The divider is used as a multiplier for durations and limits, so values below 2, including 0
  // when there is no USB data, become 1.
  if (slowClock_ < 2) slowClock_ = 1;
  otgSetup_ = usb_ && usb_->IsOtgSetup();
  twoDualRoleDevices_ = usb_ && usb_->HasTwoDualRoleDevices();
  settings_ = document_->GetUsbDecoderSettings();
  endpoints_->Begin(store_, decodingTable_.get(), errors_, settings_.generatorDocument);
  InitChannelRoles();
  FillEndpointTables();

  for (int k = 0; k < 5; ++k) {
    errorCount_[k] = 0;
    errorList_[k] = errors_ ? errors_->GetSortedItems(kErrorKinds[k].key, errorCount_[k]) : nullptr;
    // A null list must have count 0, since LookUpError tests only the count before it reads an
    // entry.
    if (!errorList_[k]) errorCount_[k] = 0;
  }

  recordSource_ = document_->GetRecordSource();
  wordsHoldChannel_ = recordSource_ && recordSource_->GetHeaderVersion() >= 2;
  if (recordSource_) {
    const int family = recordSource_->GetHardwareFamily();
    hsDurationCount_ = family == 2 || family == 4 ||
                       (family == 1 && (recordSource_->GetDaughterboardId() & 0xF0) == 0x50 &&
                        recordSource_->GetDaughterboardMode() == 2);
  }
  const std::uint32_t packets = document_->GetPacketCount();
  plannedItems_ = store_->Level(kLevel).firstChild.PlannedCount();
  classTable_ = nullptr;
  classCount_ = 0;
  if (usb_) {
    // The class storage is created for all packets before its table is fetched; ClassifyPacket
    // then writes straight into that table, or goes through the setter when the table is null.
    usb_->CreatePacketClasses(static_cast<std::int32_t>(packets));
    classTable_ = usb_->GetPacketClassTable(classCount_);
  }

  // The count is unsigned, so an empty trace has to be kept away from the packets - 1 below, which
  // would wrap around.
  if (packets > 0) {
    CCachedTraceItemWalker walker(document_, 0, static_cast<std::int32_t>(packets - 1), "Decoding Transactions...",
                                  true, kProgressThreshold, nullptr);
    while (walker.IsValid()) {
      // The size-table word comes with the walk: the read cache holds the
      // block of words it sized the record by.
      PacketStep(*static_cast<CUsbPacketEntity*>(walker.GetEntity()), walker.GetIndex(),
                 recordSource_ ? walker.GetRecordWordBits() : 0);
      walker.Advance();
    }
    // A cancelled walk ends here: no analysis, and neither the decoding table nor the frame count
    // is handed over. A cancel during the analysis pass is different, as Run then still completes
    // the handover.
    if (walker.IsCancelled()) return;
  }

  if (twoDualRoleDevices_) {
    if (usb_) usb_->SetItemMarksOn(1);
    if (errors_) errors_->BuildOtgEndpointList();
  }
  AnalysisPass();
  // Set before the handover so that the document receives a table marked valid.
  decodingTable_->valid = 1;
  if (usb_) {
    usb_->SetDecodingTable(*decodingTable_);
    usb_->SetFrameCount(sofCount_);
  }
}

void CUsbTransactionDecoder::AnalysisPass() {
  const std::uint32_t count = store_->GetItemCount(kLevel);
  CUsbTransactionAnalysis::Inputs inputs;
  inputs.document = document_;
  inputs.store = store_;
  inputs.table = decodingTable_.get();
  inputs.endpoints = endpoints_.get();
  inputs.errors = errors_;
  inputs.settings = settings_;
  inputs.twoChannels = (document_->GetRecordedChannelMask() & 3) == 3;
  // The inputs point into this object's own lists and timing slots, so these must stay in place
  // until OnAnalysisDone has run.
  inputs.resetPoints = &resetPoints_;
  inputs.lateResponses = &lateResponses_;
  inputs.timing = {&timing_[0], &timing_[1]};
  inputs.lastRecordProcessed = lastRecord_;
  inputs.toggleRequests = &toggleRequests_;
  analysis_->Begin(inputs);
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Analyzing Transactions...", false, ProgressTotal(count), document_->GetProgressThread());
  // The reporter hears of the transactions in batches, as of a walk's
  // packets: a cancel is seen within microseconds all the same.
  std::uint32_t untold = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    AnalyzeTransaction(static_cast<std::int32_t>(i));
    // Counts transactions not yet reported. With a batch of B and 2B + 3 transactions, the loop
    // reports twice and the call after it reports the last 3.
    if (++untold < CProgressIterator::kProgressBatch) continue;
    untold = 0;
    // Breaking off here still runs End and OnAnalysisDone below, so the analysis is finished off
    // in either case.
    if (progress->Advance(CProgressIterator::kProgressBatch)) break;
  }
  if (untold > 0) progress->Advance(untold);
  progress->End();
  OnAnalysisDone();
}

// ---- per packet ----

void CUsbTransactionDecoder::PacketStep(CUsbPacketEntity& entity, std::int32_t item, std::uint16_t wordBits) {
  const std::uint8_t* record = entity.GetRecordBytes();
  std::uint8_t packetClass = UsbPacketClass::kUnclassified;
  // A record without a full header is classified and dropped before lastRecord_ changes, so later
  // steps do not count it as a predecessor.
  if (!record || entity.GetRecordLength() < UsbRecord::kHeaderSize) {
    ClassifyPacket(item, packetClass);
    return;
  }
  const bool event = IsUsbEventRecord(record);
  const int speed = record[0] & UsbRecord::kSpeedMask;
  if (!event && speed == UsbRecord::kNoSpeed) {
    // A packet of no stated speed takes part in nothing.
    ClassifyPacket(item, packetClass);
    return;
  }
  // The size-table word gives the channel and the has-errors mark.
  wordBits_ = wordBits;
  // Word bits carry the channel only from header version 2 on; otherwise the entity is asked. The
  // mask keeps the result at 0 or 1, which the two-element arrays indexed with it require.
  const int channel = (wordsHoldChannel_ ? (wordBits_ >> UsbRecord::kWordChannelShift) : entity.GetChannel()) & 1;

  if (event) {
    EventStep(entity, item, channel, packetClass);
  } else if (entity.GetRecordLength() > UsbRecord::kHeaderSize) {
    const std::uint8_t pid = record[UsbRecord::kHeaderSize];
    // The two nibbles of a PID byte must be complements of each other. For 0x87 the inverted high
    // nibble is 7 and the low nibble is 7, giving kOut. If they disagree, the packet stays
    // unclassified and the pending transaction is left as it was.
    if (((~pid >> 4) & 0x0F) == (pid & 0x0F)) {
      const int code = pid & 0x0F;
      packetClass = static_cast<std::uint8_t>(code);
      switch (code) {
        case kMData: case kData2: case kData1: case kData0:
          DataStep(entity, item, code, speed, channel);
          break;
        case kSetup: case kIn: case kOut: case kPing:
          TokenStep(entity, item, code, speed, channel);
          break;
        case kSof:
          SofStep(entity, item, channel);
          break;
        case kStall: case kNyet: case kNak: case kAck:
          HandshakeStep(entity, item, code, speed, channel);
          break;
        case kPreErr:
          // PRE and ERR have the same PID, and the speed tells them apart: at high speed it is the
          // ERR handshake, otherwise a PRE ahead of low-speed traffic.
          if (speed == UsbRecord::kHighSpeed) {
            HandshakeStep(entity, item, code, speed, channel);
          } else {
            PreStep(entity, item, speed, channel);
          }
          break;
        case kSplit:
          SplitStep(entity, item, speed, channel);
          break;
        default:
          break;
      }
    }
  }
  ClassifyPacket(item, packetClass);
  if (otgSetup_) OnOtgRecord(entity, item, channel);
  // Updated after the step, not before it: a transaction closed within the step has to see the
  // record that came before the closing one.
  lastRecord_ = item;
  lastRecordOnChannel_[channel] = item;
}

void CUsbTransactionDecoder::EventStep(CUsbPacketEntity& entity, std::int32_t item, int channel,
                                       std::uint8_t& packetClass) {
  const int code = UsbRecordEventCode(entity.GetRecordBytes());
  packetClass = static_cast<std::uint8_t>(UsbPacketClass::kBusEventBase + code);
  // A bus event ends whatever is in progress on its channel, including a held PRE that has no
  // record yet.
  if (!pending_[channel].IsIdle() || openRecord_[channel]) CloseTransaction(channel);
  if (code == UsbRecord::kSe0) {
    const double ns = entity.GetDuration();
    // An SE0 longer than 2.5 µs is a bus reset at any speed. A shorter one of at least 670 ns is a
    // keep-alive on a low-speed channel only: 1330 ns gives kLowSpeedKeepAlive there, but keeps
    // the plain event class on a full-speed channel.
    if (ns > 2500.0) {
      packetClass = UsbPacketClass::kBusReset;
      ResetPoint();
    } else if (ns >= 670.0 && channelSpeed_[channel] == UsbRecord::kLowSpeed) {
      packetClass = UsbPacketClass::kLowSpeedKeepAlive;
    }
  } else if (code == UsbRecord::kChirpK || code == UsbRecord::kChirpJ) {
    ResetPoint();
  }
}

void CUsbTransactionDecoder::ResetPoint() {
  // A reset point is the index the next transaction will get. A reset followed by several chirps
  // with no transaction in between therefore yields the same index and is stored once.
  const std::int32_t next = lastTransaction_ + 1;
  if (resetPoints_.empty() || resetPoints_.back() != next) resetPoints_.push_back(next);
}

// The transition rule of the grouping: given the packet that last advanced the transaction, may
// this one continue it? After a handshake the answer is no for every code, yet the record stays
// open until a later packet or event on the channel closes it.
bool CUsbTransactionDecoder::Accepts(const CPendingTransaction& p, int code, int speed, int channel) const {
  if (p.IsIdle() || channel != p.channel) return false;
  // A held PRE sets ignoreSpeed, because the PRE itself is full speed while the packet it
  // announces is low speed.
  if (speed != p.speed && !p.ignoreSpeed) return false;
  const bool high = p.speed == UsbRecord::kHighSpeed;
  switch (p.kind) {
    case kMData: case kData2:
      return IsHandshake(code);
    case kData1: case kData0:
      return high ? IsHandshake(code) : IsShortHandshake(code);
    case kSetup:
      return code == kData0 || code == kData1 || IsHandshake(code);
    case kIn:
    case kOut:
      return high ? (IsHandshake(code) || IsData(code))
                  : (IsShortHandshake(code) || code == kData0 || code == kData1);
    case kPreErr:
      // The channel speed test also covers ERR, which leaves the same kind behind: on a high-speed
      // channel nothing can continue from it.
      return channelSpeed_[channel & 3] == UsbRecord::kFullSpeed &&
             (IsShortHandshake(code) || code == kData0 || code == kData1 || code == kSetup || code == kIn ||
              code == kOut);
    case kPing:
      return IsShortHandshake(code);
    case kSplit:
      return code == kSetup || code == kIn || code == kOut;
    default:
      return false;
  }
}

void CUsbTransactionDecoder::CloseTransaction(int channel) {
  // The hook needs the pending state intact, so it runs before the reset. With no open record the
  // call merely clears the slot, which makes it harmless on an idle channel.
  if (std::uint8_t* record = openRecord_[channel]) OnTransactionClosed(channel, record, pending_[channel]);
  pending_[channel].Reset();
  openRecord_[channel] = nullptr;
}

// The first child is stored with the new item itself, so callers set lastPacket to it instead of
// calling Attach. The channel's previous transaction must be closed first, because openRecord_ is
// overwritten here.
std::int32_t CUsbTransactionDecoder::NewTransaction(int channel, std::int32_t firstChild, bool split) {
  // The level holds at most what was planned for it: later packets stay on
  // level 0 rather than overrun the level's tables.
  if (levelFull_ || store_->Level(kLevel).firstChild.Count() >= plannedItems_) {
    // Once set, the flag stays for the rest of the run, so no transaction is added after a gap.
    levelFull_ = true;
    return -1;
  }
  std::uint8_t* record = AppendRecord(split ? UsbTransaction::kSplitRecordSize : UsbTransaction::kRecordSize);
  if (!record) {
    levelFull_ = true;
    return -1;
  }
  CUsbTransactionRecord::Initialise(record, split);
  const auto index = static_cast<std::int32_t>(
      store_->AddItem(kLevel, MakeItemId(0, static_cast<std::uint32_t>(firstChild)), record));
  openRecord_[channel] = record;
  lastTransaction_ = index;
  return index;
}

void CUsbTransactionDecoder::Attach(CPendingTransaction& p, std::int32_t item) {
  store_->AttachChildren(kLevel, static_cast<std::uint32_t>(p.transaction), MakeItemId(0, static_cast<std::uint32_t>(item)),
                         p.lastPacket < 0 ? kNoItem : MakeItemId(0, static_cast<std::uint32_t>(p.lastPacket)));
  // Has to move with each attached child, since the next call passes it on as the predecessor.
  p.lastPacket = item;
}

void CUsbTransactionDecoder::AttachHeldPre(CPendingTransaction& p) {
  // Must run before the packet that follows the PRE is attached, so that the children stay in
  // recording order.
  if (p.heldPre < 0) return;
  if (p.transaction >= 0) Attach(p, p.heldPre);
  p.heldPre = -1;
}

CUsbTransactionDecoder::PacketSpan CUsbTransactionDecoder::SpanOf(CUsbPacketEntity& entity) const {
  // Only differences of times matter here: the trace's time offset is left
  // out, and the seconds wrap after 2^19 s. Full- and low-speed records are
  // stamped at the end of their SYNC, which starts a packet.
  PacketSpan span;
  span.entity = &entity;
  const std::uint8_t* record = entity.GetRecordBytes();
  const std::uint32_t word = UsbRecordStampSeconds(record);
  // The low 19 bits of the word are seconds, the upper 13 count 125 µs steps, and the ticks run at
  // 60 MHz: 8 steps add 1 ms and 60 ticks add 1000 ns.
  span.start = static_cast<double>(word & 0x7FFFF) * 1e9 + static_cast<double>(word >> 19) * 125000.0 +
               UsbRecordStampTicks(record) * (1000.0 / 60);
  if (!IsUsbEventRecord(record)) {
    const int speed = record[0] & UsbRecord::kSpeedMask;
    // SYNC is 8 bits long: 666.7 ns at 12 Mb/s and 5333.3 ns at 1.5 Mb/s, stretched by the slow
    // clock factor. Subtracting it moves the stamp back to the true start of the packet.
    if (speed == UsbRecord::kFullSpeed) span.start -= slowClock_ * (2000.0 / 3);
    if (speed == UsbRecord::kLowSpeed) span.start -= slowClock_ * (16000.0 / 3);
  }
  return span;
}

double CUsbTransactionDecoder::EndOf(PacketSpan& span) const {
  // The end is worked out on first use and kept in the span. The span holds a pointer to the
  // entity, so it must not be used after the packet's step.
  if (span.hasEnd) return span.end;
  const std::uint8_t* record = span.entity->GetRecordBytes();
  if (hsDurationCount_ && !IsUsbEventRecord(record) && (record[0] & UsbRecord::kSpeedMask) == UsbRecord::kHighSpeed) {
    // High-speed records of these units carry their length in ticks (the
    // accessor's rule, taken here without its per-record questions).
    span.end = span.start + UsbRecordDurationCount(record) * (1000.0 / 60) * slowClock_;
  } else {
    span.end = span.start + span.entity->GetDurationInline();
  }
  span.hasEnd = true;
  return span.end;
}

void CUsbTransactionDecoder::PacketTimes(CUsbPacketEntity& entity, double& start, double& end) {
  PacketSpan span = SpanOf(entity);
  start = span.start;
  end = EndOf(span);
}

void CUsbTransactionDecoder::TokenStep(CUsbPacketEntity& entity, std::int32_t item, int code, int speed,
                                       int channel) {
  currentChannel_ = channel;
  CPendingTransaction& p = pending_[channel];
  if (Accepts(p, code, speed, channel)) {
    // A token after a PRE opens a new transaction with the PRE as its first child. The index of
    // the PRE is copied out first because CloseTransaction clears heldPre; the same reset drops
    // ignoreSpeed, so from here on packets must match the token's own speed.
    if (p.kind == kPreErr) {
      const std::int32_t pre = p.heldPre;
      CloseTransaction(channel);
      const std::int32_t index = NewTransaction(channel, pre, false);
      if (index < 0) return;
      p.transaction = index;
      p.lastPacket = pre;
      p.channel = channel;
      p.speed = speed;
      Attach(p, item);
    } else {
      Attach(p, item);
    }
    p.kind = code;
  } else {
    // Closing comes before NewTransaction, which replaces the open record; the old one would
    // otherwise never reach OnTransactionClosed.
    CloseTransaction(channel);
    const std::int32_t index = NewTransaction(channel, item, false);
    if (index < 0) return;
    p.Reset();
    p.kind = code;
    p.transaction = index;
    p.speed = speed;
    p.channel = channel;
    p.lastPacket = item;
    // Cleared before Arm copies it into the timing, so a plain transaction does not inherit the
    // split state of an earlier one.
    lastSplitKind_[channel] = 0;
  }

  std::uint8_t* r = openRecord_[channel];
  if (!r) return;
  // A token cut short has no address or endpoint: what follows its PID
  // byte in the record is not part of the packet.
  const std::uint8_t* bytes = entity.GetRecordBytes();
  const std::uint32_t payload = entity.GetPayloadLengthInline();
  const std::uint8_t b1 = payload > 1 ? bytes[UsbRecord::kHeaderSize + 1] : 0;
  const std::uint8_t b2 = payload > 2 ? bytes[UsbRecord::kHeaderSize + 2] : 0;
  static constexpr std::uint8_t kTokenBits[16] = {0, 0, 0, 0, UsbTransaction::kSetupBit, 0, UsbTransaction::kInBit,
                                                  UsbTransaction::kOutBit, 0, 0, 0, 0, 0, UsbTransaction::kPingBit};
  // Keeps the token bits in the low nibble and rewrites the rest: speed in bits 4 and 5, channel
  // in bit 6, host role in bit 7.
  r[1] = static_cast<std::uint8_t>((r[1] & ~0xF0) | kTokenBits[code] | ((speed & 3) << 4) | (channel << 6) |
                                   (hostRole_[channel] << 7));
  // Address and endpoint stay in wire order, lowest bit first. Address 5, endpoint 1 arrives as b1
  // = 0xA1 with the top three bits of b2 clear: r[0] gets 0x50, and the high nibble of r[3] gets 8
  // from the last bit of b1.
  r[0] = static_cast<std::uint8_t>((r[0] & 0x80) | (b1 >> 1));
  r[3] = static_cast<std::uint8_t>((r[3] & 0x0F) | ((b1 & 1) << 7) | ((b2 >> 1) & 0x70));
  if (const int error = PacketErrorCode(item)) r[3] = static_cast<std::uint8_t>((r[3] & 0xF0) | error);

  if (otgSetup_ && errors_) {
    // The transaction's key for the OTG searches: address and endpoint in
    // true bit order, tokens, speed and host role.
    const int address = ReverseByteBits(static_cast<std::uint8_t>(r[0] << 1)) & 0x7F;
    // Reversing r[3] also moves its error nibble to the top, where the mask removes it: 0x80 gives
    // endpoint 1.
    const int endpoint = ReverseByteBits(r[3]) & 0x0F;
    const std::uint32_t flags = (r[1] & 0x3F) | ((r[1] >> 7) << 6);
    errors_->RegisterOtgEndpoint(static_cast<std::uint32_t>(address) | ((endpoint | 0x80u) << 8) | (flags << 16));
  }

  PacketSpan span = SpanOf(entity);
  // Arm goes first so that the timing belongs to this transaction; TimingStep would otherwise
  // apply the token to the one before it.
  Arm(channel, p.transaction, r, code, item, span);
  TimingStep(channel, code, item, span, speed);
}

void CUsbTransactionDecoder::DataStep(CUsbPacketEntity& entity, std::int32_t item, int code, int speed,
                                      int channel) {
  currentChannel_ = channel;
  std::uint8_t* r = openRecord_[channel];
  // Data with no open transaction on its channel is ignored, for the timing as well.
  if (!r) return;
  CPendingTransaction& p = pending_[channel];
  if (Accepts(p, code, speed, channel)) {
    AttachHeldPre(p);
    Attach(p, item);
    p.dataPacket = item;
    p.kind = code;
    CUsbTransactionRecord rec{r};
    const int error = PacketErrorCode(item);
    if (error) r[3] = static_cast<std::uint8_t>((r[3] & 0xF0) | error);
    std::uint16_t w = rec.GetWord45();
    if (error) {
      // The length of a bad packet is not kept; only the low five bits of the word survive, and
      // the data PID among them is rewritten below.
      w &= 0x001F;
    } else {
      // Data after an IN comes from the device, so a good packet shows that the address answers.
      // For SETUP and OUT the handshake shows it instead, in HandshakeStep.
      if (r[1] & UsbTransaction::kInBit) {
        decodingTable_->table[UsbDecodingTableBlock::Index(channel, r[1] >> 7, r[0] & 0x7F, 0)] |=
            UsbDecodingTableBlock::kAnsweredBit;
      }
      store_->SetUnitStartBits(MakeItemId(0, static_cast<std::uint32_t>(item)), 0x80000000u, 0x80000000u);
      const int payload = static_cast<int>(entity.GetPayloadLengthInline());
      // The payload counts the PID and two CRC bytes, so 11 bytes mean a length of 8, stored as 8
      // << 5. A zero-length packet has 3 bytes and gives 0; the upper clamp keeps the value within
      // its 11 bits.
      const int length = std::clamp(payload - 3, 0, 2043);
      const std::uint8_t* bytes = entity.GetRecordBytes();
      // Bytes are stored bit-reversed, so the lowest stored bit is bit 7 of the first data byte;
      // in a setup packet that is the transfer direction.
      const int msb = payload > 3 ? (bytes[UsbRecord::kHeaderSize + 1] & 1) : 0;
      w = static_cast<std::uint16_t>((w & 0x000F) | (length << 5) | (msb << 4));
      if ((r[1] & UsbTransaction::kSetupBit) && length == 8) KeepToggleRequest(p.transaction, bytes + UsbRecord::kHeaderSize + 1);
    }
    // Bits 2 and 3 hold the data PID; bits 0 and 1 hold the split type from SplitStep and must be
    // left alone.
    w = static_cast<std::uint16_t>((w & ~0x000C) | ((code & 3) << 2));
    rec.SetWord45(w);
    if (rec.IsSplit() && error) r[10] |= 0x20;
  } else {
    // The transaction is closed but the timing step below still runs, so a late packet can enter
    // the list although no open record is left to mark.
    CloseTransaction(channel);
  }
  PacketSpan span = SpanOf(entity);
  TimingStep(channel, code, item, span, speed);
}

void CUsbTransactionDecoder::HandshakeStep(CUsbPacketEntity& entity, std::int32_t item, int code, int speed,
                                           int channel) {
  currentChannel_ = channel;
  std::uint8_t* r = openRecord_[channel];
  if (!r) return;
  CPendingTransaction& p = pending_[channel];
  if (!Accepts(p, code, speed, channel)) {
    // Unlike stray data, a handshake that does not fit leaves the timing armed; the next Arm for
    // another transaction then lists it as unanswered.
    CloseTransaction(channel);
    return;
  }
  AttachHeldPre(p);
  Attach(p, item);
  p.kind = code;
  static constexpr std::uint8_t kHandshakeBits[5] = {UsbTransaction::kStallBit, UsbTransaction::kNyetBit,
                                                     UsbTransaction::kNakBit, UsbTransaction::kAckBit,
                                                     UsbTransaction::kErrBit};
  // Indexed from kStall, so the table has to follow the order of the PID codes 8 to 12.
  r[2] |= kHandshakeBits[code - kStall];
  // The handshake of a SETUP or OUT is sent by the device, while an IN is acknowledged by the host
  // and proves nothing about it. A transaction with a recorded error does not count.
  if ((r[3] & 0x0F) == 0 && (r[1] & (UsbTransaction::kSetupBit | UsbTransaction::kOutBit))) {
    decodingTable_->table[UsbDecodingTableBlock::Index(channel, r[1] >> 7, r[0] & 0x7F, 0)] |=
        UsbDecodingTableBlock::kAnsweredBit;
  }
  PacketSpan span = SpanOf(entity);
  TimingStep(channel, code, item, span, speed);
}

void CUsbTransactionDecoder::PreStep(CUsbPacketEntity& entity, std::int32_t item, int speed, int channel) {
  CPendingTransaction& p = pending_[channel];
  p.kind = kPreErr;
  p.ignoreSpeed = true;
  p.speed = UsbRecord::kLowSpeed;
  p.channel = channel;
  // The PRE is held, not attached, because only the next packet tells where it belongs: data or a
  // handshake continues the open transaction, a token starts a new one. If nothing fitting
  // follows, it stays outside any transaction.
  p.heldPre = item;
  if (timing_[channel].transaction >= 0) {
    PacketSpan span = SpanOf(entity);
    TimingStep(channel, kPreErr, item, span, speed);
  }
}

void CUsbTransactionDecoder::SplitStep(CUsbPacketEntity& entity, std::int32_t item, int speed, int channel) {
  currentChannel_ = channel;
  CloseTransaction(channel);
  const std::int32_t index = NewTransaction(channel, item, true);
  if (index < 0) return;
  std::uint8_t* r = openRecord_[channel];
  const std::uint8_t* bytes = entity.GetRecordBytes();
  const std::uint32_t payload = entity.GetPayloadLengthInline();
  const std::uint8_t s1 = payload > 1 ? bytes[UsbRecord::kHeaderSize + 1] : 0;
  const std::uint8_t s2 = payload > 2 ? bytes[UsbRecord::kHeaderSize + 2] : 0;
  const std::uint8_t s3 = payload > 3 ? bytes[UsbRecord::kHeaderSize + 3] : 0;
  // Only the channel is known at this point; speed, token bit and host role are filled in by the
  // token that follows the SPLIT.
  r[1] = static_cast<std::uint8_t>(channel << 6);
  r[8] = s1;
  r[9] = s2;
  r[10] = static_cast<std::uint8_t>(((s3 >> 5) & 3) | ((s3 >> 7) << 2));
  // The two type bits arrive lowest first in bits 6 and 5 of s3. Bulk, type 2, has bit 6 clear and
  // bit 5 set, which gives 0 | (1 << 1) = 2, whereas r[10] keeps the wire order.
  const int type = ((s3 >> 6) & 1) | (((s3 >> 5) & 1) << 1);
  CUsbTransactionRecord rec{r};
  rec.SetWord45(static_cast<std::uint16_t>((rec.GetWord45() & ~3) | type));
  // The frame number sits above five low bits, three of which take the microframe: frame 100,
  // microframe 3 gives 3203.
  rec.SetSplitFrameWord(static_cast<std::uint16_t>((frameNumber_ << 5) | (microframe_ & 7)));
  // The list keeps raw record pointers until the first Start-of-Frame, so the records must not
  // move in memory before then.
  if (!firstSofSeen_) backFill_.push_back(r);

  CPendingTransaction& p = pending_[channel];
  p.Reset();
  p.kind = kSplit;
  p.transaction = index;
  p.speed = speed;
  p.channel = channel;
  p.lastPacket = item;
  // The lowest stored bit of s1 is the start/complete flag: 1 stands for a start-split, 2 for a
  // complete-split. It must be set before Arm, which copies it into the timing.
  lastSplitKind_[channel] = (s1 & 1) ? 2 : 1;

  PacketSpan span = SpanOf(entity);
  Arm(channel, index, r, kSplit, item, span);
}

void CUsbTransactionDecoder::SofStep(CUsbPacketEntity& entity, std::int32_t item, int channel) {
  ++sofCount_;
  currentChannel_ = channel;
  // Closing happens before the frame number changes, so the transaction is reported with the frame
  // in which it took place.
  CloseTransaction(channel);
  if (timing_[channel].transaction >= 0) {
    PacketSpan span = SpanOf(entity);
    TimingStep(channel, kSof, item, span, entity.GetRecordBytes()[0] & UsbRecord::kSpeedMask);
  }
  const std::uint8_t* bytes = entity.GetRecordBytes();
  // The 11 bits span all of the first byte and the top three of the second. Frame 1 is stored as
  // 0x80, 0x00, which gives 0x400 and, mirrored, 1. A packet cut short counts as frame 0.
  const int stored = entity.GetPayloadLengthInline() > 2
                         ? (((bytes[UsbRecord::kHeaderSize + 1] << 3) | (bytes[UsbRecord::kHeaderSize + 2] >> 5)) & 0x7FF)
                         : 0;
  frameNumber_ = Reverse11(stored);
  microframe_ = bytes[3] & 0x0F;
  if (!firstSofSeen_) {
    firstSofSeen_ = true;
    // Splits seen before the first Start-of-Frame belong to the frame before it, and the 11-bit
    // number wraps: a first frame of 0 gives 2047.
    const int before = frameNumber_ == 0 ? 2047 : frameNumber_ - 1;
    for (std::uint8_t* r : backFill_) {
      CUsbTransactionRecord{r}.SetSplitFrameWord(static_cast<std::uint16_t>((before << 5) | (microframe_ & 7)));
    }
    backFill_.clear();
  }
  OnFrameStart(channel, frameNumber_, microframe_, item);
}

void CUsbTransactionDecoder::KeepToggleRequest(std::int32_t transaction, const std::uint8_t* setup) {
  // CLEAR_FEATURE(ENDPOINT_HALT), SET_CONFIGURATION and SET_INTERFACE (the
  // stored bytes are bit-reversed).
  const bool clearHalt = setup[0] == 0x40 && setup[1] == 0x80 && setup[2] == 0 && setup[3] == 0;
  // In stored order 0x90 is request 9 and 0xD0 is request 11; a first byte of 0x80 is request type
  // 1, the interface recipient.
  const bool resetsAll = (setup[0] == 0x00 && setup[1] == 0x90) || (setup[0] == 0x80 && setup[1] == 0xD0);
  if (!clearHalt && !resetsAll) return;
  // A transaction can receive a second data packet after a PRE; the newer bytes then replace the
  // entry.
  if (!toggleRequests_.empty() && toggleRequests_.back().transaction == transaction) toggleRequests_.pop_back();
  UsbSetupBytes kept;
  kept.transaction = transaction;
  std::memcpy(kept.bytes, setup, 8);
  toggleRequests_.push_back(kept);
}

// ---- packet error codes ----

int CUsbTransactionDecoder::PacketErrorCode(std::int32_t item) {
  // wordBits_ is the word of the packet under the step.
  if (!errors_ || (wordBits_ & UsbRecord::kWordErrorBit) == 0) return 0;
  int code = 0;
  for (int k = 0; k < 5; ++k) {
    // No early exit after a match, since a later kind takes precedence.
    if (LookUpError(k, item)) code = kErrorKinds[k].code;
  }
  return code;
}

// Searches an ascending list from where the last search stopped, so items must be asked for in
// rising order. A match moves the cursor past its entry, and an immediate second query for that
// item would miss it: ask once per packet.
bool CUsbTransactionDecoder::LookUpError(int kind, std::int32_t item) {
  const std::int32_t* list = errorList_[kind];
  const std::uint32_t count = errorCount_[kind];
  std::uint32_t pos = errorCursor_[kind];
  while (pos < count) {
    const auto entry = static_cast<LevelItemId>(list[pos]);
    if (ItemLevel(entry) != 0) {
      ++pos;  // an item of a higher level
      continue;
    }
    const std::int32_t index = ItemIndex(entry);
    if (index == item) {
      errorCursor_[kind] = pos + 1;
      return true;
    }
    if (index > item) {
      // Stepping back one entry costs little, as smaller entries are skipped again. With entries 5
      // and 9, item 7 stops at 9 and returns the cursor to 5; item 9 then skips 5 and matches.
      errorCursor_[kind] = pos > 0 ? pos - 1 : 0;
      return false;
    }
    ++pos;
  }
  errorCursor_[kind] = pos;
  return false;
}

// ---- response timing ----

void CUsbTransactionDecoder::Arm(int channel, std::int32_t transaction, const std::uint8_t* record, int code,
                                 std::int32_t item, PacketSpan& span) {
  UsbResponseTiming& t = timing_[channel];
  const CUsbTransactionView rec{record};
  if (t.transaction >= 0 && t.transaction == transaction) {
    if (code == kSetup) {
      t.endTime = EndOf(span);
    } else {
      // A token that follows its SPLIT arms the same transaction again. The SPLIT came before the
      // record had an address, so address, endpoint and host role are read once more here.
      t.hostRole = rec.GetHostRole();
      t.address = rec.GetAddress();
      t.endpoint = rec.GetEndpoint();
      t.channel = channel;
      t.in = code == kIn;
    }
    OnEndpointArmed(t);
    return;
  }
  // Still armed for another transaction means that one never got its response; a copy goes on the
  // list before the slot is reused.
  if (t.transaction >= 0) {
    UsbResponseTiming unanswered = t;
    unanswered.unanswered = true;
    AddLateResponse(unanswered);
  }
  t.hostRole = rec.GetHostRole();
  t.address = rec.GetAddress();
  t.endpoint = rec.GetEndpoint();
  t.channel = channel;
  t.in = code == kIn;
  t.transaction = transaction;
  t.endTime = EndOf(span);
  t.lateNs = 0;
  t.lastPacket = item;
  t.splitState = lastSplitKind_[channel];
  t.flags = 0;
  t.unanswered = false;
  OnEndpointArmed(t);
}

void CUsbTransactionDecoder::AddLateResponse(const UsbResponseTiming& t) {
  // Beyond the limit, further entries are dropped without notice, which bounds the memory a badly
  // behaved trace can take.
  if (lateResponses_.size() < kMaxLateResponses) lateResponses_.push_back(t);
}

bool CUsbTransactionDecoder::Measure(UsbResponseTiming& t, std::int32_t item, double start, int speed) {
  const double gap = start - t.endTime;
  const double limit = kResponseLimitNs[std::clamp(speed, 0, 2)] * slowClock_;
  // A gap equal to the limit is on time, and so is a negative one, as when the stamp's seconds
  // wrap. At high speed and normal clock, 1600 ns exceeds 1502.08 ns and is late.
  if (!(gap > limit)) return false;
  // The record is null when the measuring packet has already closed the transaction; the list
  // entry is then the only trace of the delay.
  if (std::uint8_t* r = openRecord_[t.channel & 1]) r[2] |= UsbTransaction::kLateBit;
  // Stores the whole gap, not the excess over the limit, and clamps it because converting a larger
  // double to 32 bits is undefined.
  t.lateNs = gap >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(gap);
  t.lastPacket = item;
  AddLateResponse(t);
  return true;
}

// Advances the timing by one packet: it either measures the gap since endTime or makes this
// packet's end the new starting point. Disarming clears only the transaction index, and the other
// fields keep their values until Arm.
void CUsbTransactionDecoder::TimingStep(int channel, int code, std::int32_t item, PacketSpan& span, int speed) {
  UsbResponseTiming& t = timing_[channel];
  if (t.transaction < 0) return;
  auto disarm = [&t] { t.transaction = -1; };
  if ((t.flags & UsbResponseTiming::kIsochronous) && (t.flags & UsbResponseTiming::kDataSeen)) {
    // An isochronous transaction closed with its data: no handshake follows.
    disarm();
    return;
  }
  switch (code) {
    case kMData:
    case kData2:
      t.flags |= UsbResponseTiming::kDataSeen;
      disarm();
      break;
    case kData0:
    case kData1: {
      t.flags |= UsbResponseTiming::kDataSeen;
      if (t.in) OnEndpointAnswered(t);
      const bool late = Measure(t, item, span.start, speed);
      // These cases end the timing with the data packet. Otherwise its end becomes the point from
      // which the handshake is measured.
      if (late || (t.in && t.splitState == 2) || (!t.in && t.splitState == 1) ||
          (t.flags & UsbResponseTiming::kIsochronous)) {
        disarm();
      } else {
        t.endTime = EndOf(span);
        t.lastPacket = item;
      }
      break;
    }
    case kSetup:
      t.endTime = EndOf(span);
      break;
    case kIn:
      // After a start-split the IN token itself is measured against the end of the SPLIT, and the
      // timing ends there.
      if (t.splitState == 1) {
        Measure(t, item, span.start, speed);
        disarm();
      } else {
        t.endTime = EndOf(span);
      }
      break;
    case kSplit:
      if (t.splitState < 2) ++t.splitState;
      t.endTime = EndOf(span);
      break;
    case kStall:
    case kNyet:
    case kNak:
    case kAck:
    case kSof:
      // An ACK after an IN comes from the host and so says nothing about the endpoint. A
      // Start-of-Frame also reaches this case but only measures and disarms.
      if (code == kStall || (code == kAck && !t.in) || ((code == kNak || code == kNyet) && t.in)) {
        OnEndpointAnswered(t);
      }
      Measure(t, item, span.start, speed);
      disarm();
      break;
    case kPreErr:
      if (speed == UsbRecord::kHighSpeed) {  // ERR handshake
        Measure(t, item, span.start, speed);
        disarm();
      } else {
        // A PRE restarts the clock, so the next gap counts from its end and not from the packet
        // before it.
        t.endTime = EndOf(span);
      }
      break;
    case kOut:
    case kPing:
      t.endTime = EndOf(span);
      break;
    default:
      break;
  }
}
