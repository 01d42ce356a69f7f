/*
 * Works out, from each closed transaction, the type of its endpoint, where its transfers begin and
 * end, and which packets are too long or lack a response. Begin must come first: it binds the
 * tables and clears what an earlier decode learned. OnTransactionClosed then settles the type in
 * the decoding table, passes the transaction to the isochronous or the bulk and interrupt rule,
 * and checks its length. Both rules keep trackers of open transfers, which OnFrameStart ages and
 * closes. Trackers point straight into transaction records and mark them later, so those records
 * must stay in place meanwhile.
 */
#include "trace/CUsbEndpointClassifier.h"

#include <algorithm>

#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbTransactionDecoder.h"
#include "trace/CUsbTransactionRecord.h"

namespace {

// Bits of record byte 2 that mark the first and the last transaction of a transfer; a transfer of
// one transaction carries both.
constexpr std::uint8_t kFirstMark = 0x40;
constexpr std::uint8_t kLastMark = 0x80;
constexpr int kDataPidData0 = 3;  // low PID bits of DATA0
constexpr int kDataPidData1 = 2;
// USB frame numbers have 11 bits, so even joined with the microframe they reach only 2047 * 8 + 7
// = 16383 and cannot equal this mark.
constexpr std::uint16_t kNoFrame = 0xFFFF;

// Largest data packet by speed code and endpoint type; 0: no check.
constexpr int kMaxPacketLimit[3][4] = {
    {64, 1024, 512, 1024},  // high speed
    {64, 1023, 64, 64},     // full speed
    {8, 0, 0, 8},           // low speed
};

// The type takes the low two bits of byte 4; the other six are kept.
void SetRecordType(std::uint8_t* record, int type) {
  record[4] = static_cast<std::uint8_t>((record[4] & ~3) | (type & 3));
}

}  // namespace

CUsbEndpointClassifier::CUsbEndpointClassifier()
    : maxPacket_(8192, -1),
      typeClue_(8192, 0),
      classification_(16384, 0),
      fullSpeedFrame_(16384, kNoFrame),
      highSpeedFrame_(16384, kNoFrame),
      answered_(8192, 0) {}

CUsbEndpointClassifier::~CUsbEndpointClassifier() = default;

void CUsbEndpointClassifier::Begin(CTraPool* store, UsbDecodingTableBlock* table, CUsbDecoderErrorIndex* errors,
                                   bool generatorDocument) {
  store_ = store;
  table_ = table;
  errors_ = errors;
  generatorDocument_ = generatorDocument;
  std::fill(maxPacket_.begin(), maxPacket_.end(), -1);
  std::fill(typeClue_.begin(), typeClue_.end(), 0);
  std::fill(classification_.begin(), classification_.end(), 0);
  std::fill(fullSpeedFrame_.begin(), fullSpeedFrame_.end(), kNoFrame);
  std::fill(highSpeedFrame_.begin(), highSpeedFrame_.end(), kNoFrame);
  std::fill(answered_.begin(), answered_.end(), 0);
  iso_.clear();
  bulk_.clear();
  missing_.clear();
  assignedPresent_ = false;
  // The assigned types are copied once here, so a later change in the error index is not seen
  // until the next Begin. 0xFF is a key with no type assigned in either direction.
  for (int key = 0; key < 8192; ++key) {
    assigned_[key] = errors_ ? errors_->GetAssignedEndpointType(key) : 0xFF;
    if (assigned_[key] != 0xFF) assignedPresent_ = true;
  }
}

// Must follow Begin, which wipes the definitions. A size below 1 is stored as -1, which makes
// EndsTransfer learn the size from the traffic. Type and clue share one word: type 2 with clue 5
// is stored as 0x20005.
void CUsbEndpointClassifier::SetEndpointDefinition(int hostRole, int address, bool in, int endpoint,
                                                   std::int32_t maxPacket, int type, int clue) {
  const int key = DefinitionKey(hostRole, address, in, endpoint);
  maxPacket_[key] = maxPacket < 1 ? -1 : maxPacket;
  typeClue_[key] = (type << 16) | (clue & 0xFFFF);
}

std::int32_t CUsbEndpointClassifier::GetDefinedMaxPacket(int hostRole, int address, bool in, int endpoint) const {
  return maxPacket_[DefinitionKey(hostRole, address, in, endpoint)];
}

// ---- types ----

int CUsbEndpointClassifier::GetEndpointType(int tableKey, bool in) const {
  const std::uint8_t b = table_->table[tableKey & 8191];
  return in ? (b >> 4) & 7 : b & 7;
}

int CUsbEndpointClassifier::GetAssignedType(int tableKey, bool in) const {
  if (!assignedPresent_) return kNoAssignedType;
  const std::uint8_t b = assigned_[tableKey & 8191];
  return in ? b >> 4 : b & 0x0F;
}

// Moves the stored type only towards stronger evidence and returns the type that now holds.
// Unknown takes the assigned type before the proposed one; isochronous yields to control, bulk or
// interrupt; bulk yields only to control; interrupt yields to control or bulk, but not when a type
// is assigned; control stays. Callers may therefore propose a type freely and must use the result,
// not their proposal.
int CUsbEndpointClassifier::UpdateEndpointType(int tableKey, bool in, int proposed) {
  if ((tableKey & 0x0F) == 0) proposed = kTypeControl;
  const int current = GetEndpointType(tableKey, in);
  const int assigned = GetAssignedType(tableKey, in);
  int next = current;
  switch (current) {
    case kTypeIsochronous:
      if (proposed == kTypeControl || proposed == kTypeBulk || proposed == kTypeInterrupt) next = proposed;
      break;
    case kTypeBulk:
      if (proposed == kTypeControl) next = kTypeControl;
      break;
    case kTypeInterrupt:
      if ((proposed == kTypeControl || proposed == kTypeBulk) && assigned == kNoAssignedType) next = proposed;
      break;
    case kTypeUnknown:
      next = assigned != kNoAssignedType ? assigned : proposed;
      break;
    default:
      break;
  }
  // Only the three bits of this direction change; the other direction's type and the flag bits in
  // the same byte survive.
  std::uint8_t& b = table_->table[tableKey & 8191];
  if (in) {
    b = static_cast<std::uint8_t>((b & ~0x70) | ((next & 7) << 4));
  } else {
    b = static_cast<std::uint8_t>((b & ~0x07) | (next & 7));
  }
  return next;
}

// Corrects an endpoint direction that was taken for isochronous or interrupt. lastRecord is made
// bulk before the scan, so the scan, which runs from the oldest transaction, finds a bulk record
// to stop at. With a null lastRecord it runs to the first bulk record or to the end of the level.
void CUsbEndpointClassifier::ReclassifyAsBulk(std::uint8_t* lastRecord, int channel, int hostRole, int address,
                                              int endpoint, bool in) {
  if (lastRecord) SetRecordType(lastRecord, kTypeBulk);
  const int key = UsbDecodingTableBlock::Index(channel, hostRole, address, endpoint);
  UpdateEndpointType(key, in, kTypeBulk);
  // Earlier transactions of the endpoint direction become bulk too, up to
  // the first one that already is.
  if (store_) {
    const std::uint32_t count = store_->GetItemCount(1);
    for (std::uint32_t i = 0; i < count; ++i) {
      CUsbTransactionRecord r{store_->GetRecordAddress(MakeItemId(1, i))};
      if (!r.bytes || r.IsOtg()) continue;
      if (r.GetHostRole() != hostRole || r.GetAddress() != address || r.GetEndpoint() != endpoint ||
          r.GetChannel() != channel || r.IsIn() != in) {
        continue;
      }
      if (r.GetEndpointType() == kTypeBulk) break;
      SetRecordType(r.bytes, kTypeBulk);
    }
  }
  SetClassification(key, in, kTypeBulk);
}

// The result points into the list, so a push_back or erase on that list makes it invalid.
CUsbEndpointClassifier::Tracker* CUsbEndpointClassifier::Find(std::vector<Tracker>& list, int channel, int hostRole,
                                                             int address, int endpoint, bool in) {
  for (Tracker& t : list) {
    if (t.channel == channel && t.hostRole == hostRole && t.address == address && t.endpoint == endpoint &&
        t.in == in) {
      return &t;
    }
  }
  return nullptr;
}

// ---- the closing rules ----

void CUsbEndpointClassifier::OnTransactionClosed(const UsbClosedTransaction& closed, UsbResponseTiming* timing) {
  std::uint8_t* r = closed.record;
  if (!r || !table_) return;
  CUsbTransactionRecord rec{r};
  if (rec.IsOtg()) return;  // no endpoint
  const int channel = rec.GetChannel();
  const int host = rec.GetHostRole();
  const int address = rec.GetAddress();
  const int endpoint = rec.GetEndpoint();
  const bool in = rec.IsIn();
  const int key = UsbDecodingTableBlock::Index(channel, host, address, endpoint);
  // A reference to the byte of endpoint 0, where the flags of the whole device are kept. For a
  // transaction on endpoint 0 it is the same byte that UpdateEndpointType changes, so a copy
  // written back would undo that change.
  std::uint8_t& device = table_->table[UsbDecodingTableBlock::Index(channel, host, address, 0)];
  const bool handshake = rec.GetHandshakes() != 0;
  const int speed = rec.GetSpeedCode();

  // 1. The endpoint type.
  if (rec.IsSplit()) {
    const int type = rec.GetEndpointType();
    UpdateEndpointType(key, in, type);
    // An isochronous OUT gets no reply from the device, so by itself it does not set the
    // classified bit; the branches without a handshake keep to the same rule.
    if (!(type == kTypeIsochronous && !in)) device |= UsbDecodingTableBlock::kClassifiedBit;
  } else if (rec.HasToken(UsbTransaction::kSetupBit)) {
    // A SETUP makes the endpoint control, and a control endpoint works in both directions.
    UpdateEndpointType(key, false, kTypeControl);
    UpdateEndpointType(key, true, kTypeControl);
    device |= UsbDecodingTableBlock::kClassifiedBit;
  } else if (handshake) {
    // The type before the update is kept because only an endpoint already known as interrupt may
    // turn bulk below; the transaction that first makes it interrupt merely records its frame.
    const int current = GetEndpointType(key, in);
    int now = current;
    if (current == kTypeUnknown) {
      const int assigned = GetAssignedType(key, in);
      now = UpdateEndpointType(key, in, assigned != kNoAssignedType ? assigned : kTypeInterrupt);
    }
    if (now == kTypeInterrupt && rec.HasToken(UsbTransaction::kInBit | UsbTransaction::kOutBit)) {
      // Interrupt endpoints see one transaction a (micro)frame: a second one
      // in the same frame makes the endpoint bulk.
      const int index = (key << 1) | (in ? 1 : 0);
      bool again = false;
      if (speed == 1) {
        const auto frame = static_cast<std::uint16_t>(closed.frameNumber);
        again = fullSpeedFrame_[index] == frame;
        fullSpeedFrame_[index] = frame;
      } else if (speed == 0) {
        // Frame 100, microframe 5 becomes 805. High-speed interrupt endpoints may carry up to
        // three transactions a microframe, so a repeat counts only with 512 bytes of data, the
        // high-speed bulk packet size.
        const auto frame = static_cast<std::uint16_t>((closed.frameNumber << 3) | (closed.microframe & 7));
        again = highSpeedFrame_[index] == frame && rec.GetDataLength() == 512;
        highSpeedFrame_[index] = frame;
      }
      if (again && current == kTypeInterrupt) {
        const int assigned = GetAssignedType(key, in);
        if (assigned == kNoAssignedType || assigned == kTypeBulk) UpdateEndpointType(key, in, kTypeBulk);
      }
    }
    device |= UsbDecodingTableBlock::kClassifiedBit;
  } else if (device & UsbDecodingTableBlock::kAnsweredBit) {
    // Isochronous transfers have no handshake. Except on endpoint 0, which becomes control, this
    // proposal only fills in an unknown type, so a bulk endpoint that misses one handshake keeps
    // its type.
    UpdateEndpointType(key, in, kTypeIsochronous);
    if (in || GetEndpointType(key, false) != kTypeIsochronous) device |= UsbDecodingTableBlock::kClassifiedBit;
  } else {
    UpdateEndpointType(key, in, kTypeIsochronous);
    if (in || rec.GetEndpointType() != kTypeIsochronous) device |= UsbDecodingTableBlock::kClassifiedBit;
  }

  // 2. Transfer boundaries.
  if (!rec.IsSplit() && endpoint != 0 && GetEndpointType(key, in) != kTypeControl) {
    const int listed = ClassificationType(key, in);
    // A handshake or an earlier bulk or interrupt listing rules out isochronous. Otherwise the
    // isochronous rule goes first, and the other rule runs only when it declines by returning
    // false.
    if (handshake || listed == kTypeBulk || listed == kTypeInterrupt) {
      BulkInterruptRule(closed, key, in, handshake);
    } else if (rec.HasData()) {
      if (!IsochronousRule(closed, key, in, timing)) BulkInterruptRule(closed, key, in, handshake);
    }
  }

  // 3. Maximum packet size.
  const int length = rec.GetDataLength();
  // Read again because the transfer rules may just have changed it. A full-speed bulk packet of
  // 100 bytes exceeds the limit of 64 and is reported under its level-0 item. Speed code 3 and
  // types above interrupt have no place in the limit table.
  const int type = GetEndpointType(key, in);
  if (length < UsbTransaction::kFirstNoDataValue && type <= kTypeInterrupt && speed <= 2 && closed.dataPacket >= 0) {
    const int limit = kMaxPacketLimit[speed][type];
    if (limit > 0 && length > limit && errors_) {
      errors_->AddBadPacketLength(MakeItemId(0, static_cast<std::uint32_t>(closed.dataPacket)));
    }
  }
}

// Returns false when the transaction cannot belong to an isochronous run, leaving it untouched for
// the bulk and interrupt rule. True means it is dealt with, even if the outcome was to make the
// endpoint bulk.
bool CUsbEndpointClassifier::IsochronousRule(const UsbClosedTransaction& closed, int tableKey, bool in,
                                             UsbResponseTiming* timing) {
  std::uint8_t* r = closed.record;
  CUsbTransactionRecord rec{r};
  const int speed = rec.GetSpeedCode();
  const int pid = rec.GetDataPidBits();
  if (speed == 2) return false;
  if (speed == 1 && !in && pid == kDataPidData1) return false;
  if (GetEndpointType(tableKey, in) != kTypeIsochronous) return false;
  SetRecordType(r, kTypeIsochronous);

  const bool data0 = pid == kDataPidData0;
  const bool high = speed == 0;
  const int channel = rec.GetChannel();
  const int host = rec.GetHostRole();
  const int address = rec.GetAddress();
  const int endpoint = rec.GetEndpoint();
  Tracker* t = Find(iso_, channel, host, address, endpoint, in);
  if (!t) {
    Tracker n{.channel = channel, .hostRole = host, .address = address, .endpoint = endpoint, .in = in,
              .type = kTypeIsochronous};
    n.count = 1;
    n.last = r;
    n.highBandwidth = high && !data0;
    iso_.push_back(n);
    r[2] |= kFirstMark;
    // For high speed the low two bits of byte 6 tell the place in the microframe: 1 for a first
    // packet with DATA0, 3 for a first packet with another PID, 2 for a later packet.
    if (high) r[6] = static_cast<std::uint8_t>((r[6] & ~3) | (data0 ? 1 : 3));
  } else {
    // OnFrameStart sets the count to zero, so zero here means that the run goes on in a new frame.
    const bool firstInFrame = t->count == 0;
    ++t->count;
    if (high) r[6] = static_cast<std::uint8_t>((r[6] & ~3) | (firstInFrame ? (data0 ? 1 : 3) : 2));
    bool accepted = firstInFrame;
    // At most three packets a frame pass. At high speed DATA2, DATA1, DATA0 are all accepted,
    // since the first sets highBandwidth; a fourth is refused, and so is a second DATA0 when
    // highBandwidth is not set.
    if (!firstInFrame && t->count <= 3) {
      if (t->highBandwidth) {
        accepted = true;
      } else if (!data0) {
        accepted = true;
        if (high) t->highBandwidth = true;
      }
    }
    if (!accepted) {
      // More packets in a frame than an isochronous endpoint sends.
      std::uint8_t* last = t->last;
      // The last record is taken out beforehand because the erase invalidates t. ReclassifyAsBulk
      // also lists the endpoint as bulk, which sends its next transactions to BulkInterruptRule.
      iso_.erase(iso_.begin() + (t - iso_.data()));
      ReclassifyAsBulk(last, channel, host, address, endpoint, in);
      SetRecordType(r, kTypeBulk);
      return true;
    }
    t->last = r;
  }
  // No missing handshake is reported for an isochronous transaction.
  if (timing) timing->flags |= UsbResponseTiming::kIsochronous;
  return true;
}

void CUsbEndpointClassifier::BulkInterruptRule(const UsbClosedTransaction& closed, int tableKey, bool in,
                                               bool handshake) {
  std::uint8_t* r = closed.record;
  CUsbTransactionRecord rec{r};
  const int channel = rec.GetChannel();
  const int host = rec.GetHostRole();
  const int address = rec.GetAddress();
  const int endpoint = rec.GetEndpoint();
  const int speed = rec.GetSpeedCode();
  const bool hasData = rec.HasData();
  const bool ackOrNyet = rec.HasHandshake(UsbTransaction::kAckBit | UsbTransaction::kNyetBit);
  const std::uint8_t device = table_->table[UsbDecodingTableBlock::Index(channel, host, address, 0)];

  // Silence counts as a missing response only from a device that has answered before, and not in a
  // generator document. The low four bits of byte 3 then hold the missing-response code.
  if (!generatorDocument_ && !handshake && (device & UsbDecodingTableBlock::kAnsweredBit)) {
    r[3] = static_cast<std::uint8_t>((r[3] & 0xF0) | UsbTransaction::kMissingResponse);
    if (closed.lastRecordProcessed >= 0) AddMissingResponse(closed.lastRecordProcessed, false);
  }

  const int defKey = DefinitionKey(host, address, in, endpoint);
  int declared = maxPacket_[defKey];
  const int defType = typeClue_[defKey] >> 16;
  const int clue = typeClue_[defKey] & 0xFFFF;
  // A bulk size of 512 belongs to high speed; at full speed a bulk packet holds at most 64 bytes,
  // and without this each full packet would look like a short one that ends the transfer.
  if (speed == 1 && defType == kTypeBulk && declared == 512) declared = 64;
  const int assigned = GetAssignedType(tableKey, in);
  const int length = rec.GetDataLength();

  if (Tracker* t = Find(bulk_, channel, host, address, endpoint, in)) {
    // A second transaction since the last OnFrameStart, or a table type of bulk, turns an open
    // interrupt transfer into a bulk one, unless another type is assigned.
    if ((assigned == kNoAssignedType || assigned == kTypeBulk) &&
        (t->count > 0 || GetEndpointType(tableKey, in) == kTypeBulk) && t->type != kTypeBulk) {
      t->type = kTypeBulk;
      ReclassifyAsBulk(t->last, channel, host, address, endpoint, in);
    }
    ++t->count;
    SetRecordType(r, t->type);
    // Only data accepted with ACK or NYET moves the transfer on; a refused packet is sent again
    // and must not end it.
    if (hasData && ackOrNyet) {
      const bool ends = EndsTransfer(length, declared, *t, speed, t->type, assigned);
      // Copied before the erase below, after which t no longer stands for this tracker.
      const int learned = t->learnedMax;
      if (ends) {
        SetClassification(tableKey, in, t->type);
        r[2] |= kLastMark;
        bulk_.erase(bulk_.begin() + (t - bulk_.data()));
      } else {
        t->last = r;
      }
      // The learned size becomes the endpoint's packet size, so later transfers are measured
      // against it from their first packet.
      if (learned > maxPacket_[defKey]) maxPacket_[defKey] = learned;
    }
    return;
  }

  const bool ping = rec.HasToken(UsbTransaction::kPingBit);
  // A new transfer opens with accepted data or with a PING.
  if (!ping && (!hasData || !ackOrNyet)) return;
  int type = kTypeInterrupt;
  if (assigned != kNoAssignedType) {
    type = assigned;
  } else if (const int listed = ClassificationType(tableKey, in)) {
    type = listed;
    if (listed == kTypeInterrupt && GetEndpointType(tableKey, in) == kTypeBulk) {
      // No tracker is open, so there is no last record to hand over; the scan alone corrects the
      // earlier transactions.
      ReclassifyAsBulk(nullptr, channel, host, address, endpoint, in);
      type = kTypeBulk;
    }
  }
  Tracker n{.channel = channel, .hostRole = host, .address = address, .endpoint = endpoint, .in = in, .type = type};
  // EndsTransfer may store a learned size in n, which goes into the list with it. A short first
  // packet makes a complete transfer, and no tracker is kept.
  if (EndsTransfer(length, declared, n, speed, type, assigned)) {
    r[2] |= kFirstMark | kLastMark;
  } else {
    n.count = 1;
    n.last = r;
    r[2] |= kFirstMark;
    bulk_.push_back(n);
  }
  // Clue bit 3 on this direction closes, and bit 2 on the other allows itself to be closed. One
  // transfer at most is ended, and the loop must stop there because the erase invalidates the
  // iterator.
  if (clue & 8) {
    // A transfer of this direction ends the open transfer of the other.
    for (auto it = bulk_.begin(); it != bulk_.end(); ++it) {
      if (it->channel != channel || it->hostRole != host || it->address != address || it->in == in) continue;
      if ((typeClue_[DefinitionKey(host, address, it->in, it->endpoint)] & 4) == 0) continue;
      if (it->last) it->last[2] |= kLastMark;
      bulk_.erase(it);
      break;
    }
  }
  SetClassification(tableKey, in, type);
  SetRecordType(r, type);
}

// Tells whether a packet is the last of its transfer, which a packet shorter than the maximum is.
// Without a declared maximum the size is learned in the tracker, so a call can change it even when
// the answer is false.
bool CUsbEndpointClassifier::EndsTransfer(int length, int declaredMax, Tracker& tracker, int speed, int type,
                                          int assignedType) {
  if (length >= UsbTransaction::kFirstNoDataValue) return false;
  if (declaredMax >= 0) return length < declaredMax;
  if (type == kTypeBulk) {
    if (speed == 0) {
      tracker.learnedMax = 512;
      return length != 512;
    }
    if (speed == 1) {
      // Full-speed bulk sizes are 8, 16, 32 and 64, and the smallest that holds the packet is
      // taken. From 8, a packet of 20 bytes steps to 16 and then 32 and ends the transfer as
      // short; one of 32 stops at 32 and leaves it open.
      if (tracker.learnedMax < 8) tracker.learnedMax = 8;
      for (;;) {
        if (length == tracker.learnedMax) return false;
        if (length < tracker.learnedMax) return true;
        if (tracker.learnedMax >= 64) return true;
        tracker.learnedMax = tracker.learnedMax < 16 ? 16 : (tracker.learnedMax < 32 ? 32 : 64);
      }
    }
    return true;
  }
  if (type == kTypeInterrupt) {
    if (length == tracker.learnedMax) return false;
    if (length < tracker.learnedMax) return true;
    // A packet longer than those before sets the new maximum. It leaves the transfer open only at
    // the full size for the speed: at full speed 64 goes on, while 40 ends it.
    tracker.learnedMax = length;
    if (speed == 0) return length != (assignedType != kNoAssignedType ? 1024 : 512);
    if (speed == 1) return length != 64;
    return true;
  }
  return true;
}

// ---- per frame ----

void CUsbEndpointClassifier::OnFrameStart(int channel) {
  for (std::size_t i = 0; i < iso_.size();) {
    Tracker& t = iso_[i];
    if (t.channel != channel) {
      ++i;
    } else if (t.count == 0) {
      // The run ended with the frame before.
      if (t.last) t.last[2] |= kLastMark;
      iso_.erase(iso_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      t.count = 0;
      ++i;
    }
  }
  for (std::size_t i = 0; i < bulk_.size();) {
    Tracker& t = bulk_[i];
    if (t.channel != channel) {
      ++i;
      continue;
    }
    const int clue = typeClue_[DefinitionKey(t.hostRole, t.address, t.in, t.endpoint)] & 0xFFFF;
    // Interrupt transfers stay open through idle frames, and clue bit 0 grants the same to a bulk
    // endpoint.
    if (t.count == 0 && t.type == kTypeBulk && (clue & 1) == 0) {
      // A bulk transfer that had no transaction for a whole frame is over.
      if (t.last) t.last[2] |= kLastMark;
      bulk_.erase(bulk_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      t.count = 0;
      ++i;
    }
  }
}

// ---- endpoint list and missing responses ----

void CUsbEndpointClassifier::NoteAnswered(int channel, int hostRole, int address, int endpoint) {
  // Kept for each endpoint without its direction, apart from the answered flag of the whole device
  // in the decoding table.
  answered_[UsbDecodingTableBlock::Index(channel, hostRole, address, endpoint)] = 1;
}

bool CUsbEndpointClassifier::HasAnswered(int channel, int hostRole, int address, int endpoint) const {
  return answered_[UsbDecodingTableBlock::Index(channel, hostRole, address, endpoint)] != 0;
}

// Keeps the list sorted by packet with one entry for each, as the binary search needs. The first
// report of a packet stands: a second one with a different late value is dropped.
void CUsbEndpointClassifier::AddMissingResponse(std::int32_t packet, bool late) {
  auto at = std::lower_bound(missing_.begin(), missing_.end(), packet,
                             [](const UsbMissingResponse& e, std::int32_t p) { return e.packet < p; });
  if (at != missing_.end() && at->packet == packet) return;
  missing_.insert(at, UsbMissingResponse{packet, late});
}
