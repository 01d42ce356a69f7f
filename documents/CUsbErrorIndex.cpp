/*
 * Collects the errors of a USB trace by type, together with the endpoints, hub ports, data lengths
 * and packet kinds that occur in it. SetOwner resets the state, AddItem then takes the packets in
 * trace order, since a SETUP token decides how the next data packet is read, and Finish turns the
 * collected flags into lists. The decoders add their errors through the AddBad methods, and
 * ClearDecoderRows takes these out again before another decoding. WriteOwnPart and ReadOwnPart
 * store and restore the lists; after a read, stored packet length errors are remembered so that
 * the decoders don't enter them twice.
 */
#include "documents/CUsbErrorIndex.h"

#include <algorithm>

#include "device/CUsbRecOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/SectionStream.h"
#include "decoding/CDecoderAssociationSet.h"
#include "trace/CRecordSizeTable.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbTraceData.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"
#include "packetkinds/CPacketKind.h"

namespace {

// Bits 0-7 of a stored token's fields from payload bytes 1..3 (the first
// bit sent in bit 7 of each byte).
std::uint32_t TokenField(const std::uint8_t* payload, int bytes) {
  // payload[0] is the packet ID, so the field starts at payload[1]. Each byte is turned round and
  // the first one becomes the lowest: 0xA1 0x00 gives 0x0085, which is address 5, endpoint 1.
  std::uint32_t field = 0;
  for (int k = 0; k < bytes; ++k) field |= std::uint32_t{ReverseByteBits(payload[1 + k])} << (8 * k);
  return field;
}

}  // namespace

CUsbErrorIndex::CUsbErrorIndex() : CErrorIndex(&GetUsbErrorTypeTable()) {}

CUsbErrorIndex::~CUsbErrorIndex() = default;

// A node gets usb_ directly and doesn't go through SetOwner, so the fields that must not start at
// zero are set here as well. 0xFF marks both directions of an endpoint as unassigned.
std::unique_ptr<CErrorIndex> CUsbErrorIndex::CreateNode() const {
  auto node = std::make_unique<CUsbErrorIndex>();
  // Nodes of the tree add items for the same document.
  node->usb_ = usb_;
  node->assignedTypes_.fill(0xFF);
  node->counters_[0] = kUploadCounterCount;
  return node;
}

// Bounds the estimate that sizes the rows. A missing owner (0) and an unknown count (-1) both give
// 20, and large traces stop at 10000.
std::uint32_t CUsbErrorIndex::ClampedExpectedCount() const {
  std::int64_t n = GetOwner() ? GetOwner()->GetExpectedItemCount() : 0;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 20, 10000));
}

// The base must store the owner first, because ClampedExpectedCount asks it for the item count.
// usb_ becomes null when the document is no CUsbTraceData, so each use of it is guarded.
void CUsbErrorIndex::SetOwner(CAnalyzerDoc* document) {
  CErrorIndex::SetOwner(document);
  usb_ = dynamic_cast<CUsbTraceData*>(document);
  lastTokenCode_ = -1;
  pidMask_ = 0;
  recordKindMask_ = 0;
  InitRows(ClampedExpectedCount(), 1);
  counters_.fill(0);
  counters_[0] = kUploadCounterCount;
  dataLengthFlags_.fill(0);
  endpointFlags_.fill(0);
  otgEndpointFlags_.fill(0);
  assignedTypes_.fill(0xFF);
  roleSwap_ = 0;
  decodedLengthItems_.clear();
  decodedLengthCount_ = 0;
  storedLengthItems_.clear();
}

// ---- adding items ----

std::uint32_t CUsbErrorIndex::RecordKindBit(CTraceEntity& reader, const std::uint8_t* record) {
  // A packet's bit is its speed, 0 to 3; events use higher bits, and an event code not listed adds
  // no bit.
  if (!IsUsbEventRecord(record)) return 1u << (record[0] & UsbRecord::kSpeedMask & 3);
  const int code = UsbRecordEventCode(record);
  switch (code) {
    case UsbRecord::kSuspend: return 1u << 4;
    case UsbRecord::kResume: return 1u << 5;
    case UsbRecord::kSe1: return 1u << 6;
    case UsbRecord::kChirpK: return 1u << 8;
    case UsbRecord::kChirpJ: return 1u << 9;
    case UsbRecord::kFullSpeedK: return 1u << 10;
    case UsbRecord::kFullSpeedJ: return 1u << 11;
    case 45: return 1u << 13;
    case 46: return 1u << 14;
    case 47: return 1u << 15;
    case UsbRecord::kVBus: return 1u << 28;
    // An SE0 is sorted by its length and the speed of its channel. One of 1330 ns sets bit 30 on a
    // low-speed channel but bit 7 on a full-speed one; from 2500 ns on both give bit 31. At other
    // speeds the length doesn't matter.
    case UsbRecord::kSe0: {
      const int channel = (record[0] & UsbRecord::kChannelBit) ? 1 : 0;
      const int speed = GetOwner() ? GetOwner()->GetChannelSpeed(channel) : 3;
      const double ns = reader.GetDuration();
      if (speed == UsbRecord::kLowSpeed) {
        if (ns < 670.0) return 1u << 7;
        return ns < 2500.0 ? 1u << 30 : 1u << 31;
      }
      if (speed == UsbRecord::kFullSpeed) return ns < 2500.0 ? 1u << 7 : 1u << 31;
      return 1u << 31;
    }
    default: return 0;
  }
}

// Takes one packet or event of the packet pass. The reader must be a CUsbPacketEntity, as the cast
// below isn't checked. Records without a full header are skipped and leave all state as it was.
void CUsbErrorIndex::AddItem(CTraceEntity& reader, LevelItemId item) {
  const std::uint8_t* record = reader.GetRecordBytes();
  if (!record || reader.GetRecordLength() < UsbRecord::kHeaderSize) return;
  // The reader is a USB packet accessor: its facts are read by direct calls.
  CUsbPacketEntity& packet = static_cast<CUsbPacketEntity&>(reader);
  // The per-packet checks have just classified the record.
  CAnalyzerDoc* owner = GetOwner();
  // Reuses the kind found by the per-packet checks and classifies the record again only when there
  // is none.
  CPacketKind* h = owner ? owner->GetCheckedPacketKind(reader) : nullptr;
  if (h == nullptr) h = GetPacketKind(&packet, owner);
  const CPacketKind::Kind kind = h->GetKind();
  const int n = static_cast<int>(packet.GetPayloadLength());
  const bool t = (record[2] & UsbRecord::kTerminatedBit) != 0;
  const std::uint8_t* payload = record + UsbRecord::kHeaderSize;
  // Starts from the errors already noted for this packet; the full set is handed back to usb_
  // before the item is entered under its types.
  std::uint32_t errors = usb_ ? usb_->GetPacketErrors() : 0;

  if (kind == CPacketKind::kToken && n == 3) {
    const std::uint32_t field = TokenField(payload, 2);
    const std::uint32_t address = field & 0x7F;
    const std::uint32_t endpoint = (field >> 7) & 0x0F;
    // Layout of an endpoint entry: address in bits 0-6, endpoint from bit 8, kind in bits 13-15,
    // the seen flags from bit 16 and the speed in bits 20-21. RegisterEndpoint and
    // SplitEndpointEntry rely on these places.
    std::uint32_t entry = address | (endpoint << 8) | (static_cast<std::uint32_t>(kKindControl) << 13);
    if (usb_ && usb_->GetItemMark(ItemIndex(item))) entry |= kHostBit;
    // The stored byte has its first bit sent in bit 7, so the codes differ from the usual packet
    // ID values: SETUP, 0x2D in usual order, is stored as 0xB4 and has code 4.
    const int code = payload[0] & 0x0F;
    switch (code) {
      case 4:
        entry |= kSetupSeen;
        lastSetupAddress_ = address;
        lastSetupHost_ = (entry & kHostBit) ? 1 : 0;
        break;
      case 6: entry |= kInSeen; break;
      case 7: entry |= kOutSeen; break;
      case 13: entry |= kPingSeen; break;
      default: break;
    }
    lastTokenCode_ = code;
    entry |= static_cast<std::uint32_t>(packet.GetSpeedKind() & 3) << 20;
    RegisterEndpoint(entry);
    // The decoder associations learn the endpoints other than 0 (the token
    // field already holds address and endpoint in their usual bit order).
    if (CDecoderAssociationSet* set = DecoderAssociations(); set != nullptr && endpoint != 0) {
      // The endpoint gets the direction bit of a USB endpoint address: an IN token for endpoint 1
      // adds 0x81, an OUT token 0x01.
      set->AddEndpoint(static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(endpoint | (code == 6 ? 0x80 : 0)),
                       static_cast<std::uint8_t>((entry & kHostBit) ? 1 : 0));
    }
  } else if (kind == CPacketKind::kSplit && n == 4) {
    const std::uint32_t f = TokenField(payload, 3);
    const std::uint32_t hub = f & 0x7F, sc = (f >> 7) & 1, port = (f >> 8) & 0x7F, s = (f >> 15) & 1,
                        e = (f >> 16) & 1, et = (f >> 17) & 3;
    // Usage bits lie above hub and port: 16 for a start split, 17 for a complete split, and 18 to
    // 26 for the transfer type with its S and E bits.
    std::uint32_t usage = sc ? (1u << 17) : (1u << 16);
    switch (et) {
      case 0: usage |= s ? (1u << 19) : (1u << 18); break;
      // An isochronous split has one bit for each pair of S and E, 20 to 23: S = 1 with E = 0 sets
      // bit 22.
      case 1: usage |= 1u << (20 + s * 2 + e); break;
      case 2: usage |= 1u << 24; break;
      default: usage |= s ? (1u << 26) : (1u << 25); break;
    }
    lastTokenCode_ = -1;
    AddHubPort(hub | (port << 8) | usage);
  } else if (kind == CPacketKind::kData) {
    const int dataLength = h->GetDataLength();
    MarkDataLength(dataLength);
    // A class or vendor request: its recipient joins the decoder
    // associations (setup bytes in their usual bit order; the interface or
    // endpoint number is the low 4 bits of wIndex).
    if (lastTokenCode_ == 4 && dataLength == 8 && n >= 9) {
      const std::uint8_t type = ReverseByteBits(payload[1]);
      if ((type & 0x60) != 0)
        if (CDecoderAssociationSet* set = DecoderAssociations())
          set->AddRequestRecipient(static_cast<std::uint8_t>(lastSetupAddress_),
                                   static_cast<std::uint8_t>(type & 0x7F),
                                   static_cast<std::uint8_t>(ReverseByteBits(payload[5]) & 0x0F),
                                   static_cast<std::uint8_t>(lastSetupHost_));
    }
    lastTokenCode_ = -1;
  } else if (kind != CPacketKind::kPre) {
    // Other kinds end the wait for setup data. A PRE does not, since it can stand between a
    // low-speed SETUP and its data packet.
    lastTokenCode_ = -1;
  }

  if (kind == CPacketKind::kBad) {
    errors |= UsbErrorBit::kBadPid;
  } else if (!IsUsbEventRecord(record) && reader.GetRecordLength() > UsbRecord::kHeaderSize) {
    pidMask_ |= 1u << (payload[0] & 0x0F);
  }
  // A packet's kind bit is its speed; only events need the table.
  recordKindMask_ |= IsUsbEventRecord(record) ? RecordKindBit(reader, record)
                                              : 1u << (record[0] & UsbRecord::kSpeedMask & 3);
  // A terminated packet is not reported for its length, nor for its CRC16 below, as its end is
  // missing.
  if (h->HasLengthError() && !t) errors |= UsbErrorBit::kBadPacketLength;
  const TraceFileHeader* header = GetOwner() ? GetOwner()->GetHeader() : nullptr;
  // CRC errors are added here only for index format 0; without a header none are added. Data
  // packets carry a CRC16, the other kinds count as CRC5.
  if (header && header->GetU8(TraceHeaderField::kIndexFormat) == 0 && h->HasCrcError()) {
    if (kind == CPacketKind::kData) {
      if (!t) errors |= UsbErrorBit::kBadCrc16;
    } else {
      errors |= UsbErrorBit::kBadCrc5;
    }
  }
  if (record[3] & UsbRecord::kBitStuffBit) errors |= UsbErrorBit::kBadStuffBits;
  if ((record[2] & UsbRecord::kLastByteIncompleteBit) && (record[0] & 0x0F) != 0) {
    errors |= UsbErrorBit::kLastByteIncomplete;
  }
  if (usb_) usb_->SetPacketErrors(errors);
  AddItemToTypes(item, errors, 0);
}

// ---- the decoders' entries ----

const std::int32_t* CUsbErrorIndex::GetSortedItems(std::uint32_t errorKey, std::uint32_t& count) const {
  // The pointer leads into the index's own block, so the caller must not free it or keep it past a
  // change of the entries. An empty type gives null and a count of 0.
  const CGrowableIntBlock& block = FindEntry(errorKey, 0);
  count = block.Count();
  return count ? block.Values() : nullptr;
}

void CUsbErrorIndex::AddMarkedError(std::uint32_t key, LevelItemId item) {
  AddItemToType(key, item, 0);
  MarkHasErrors(item);
}

// Sets the error bit in the size table of the item's own level, so items above the packet level
// can be marked too. Without an owner or table nothing happens.
void CUsbErrorIndex::MarkHasErrors(LevelItemId item) {
  if (CAnalyzerDoc* owner = GetOwner()) {
    if (CRecordSizeTable* sizes = owner->GetSizeTable(ItemLevel(item))) {
      sizes->SetWordBits(static_cast<std::uint32_t>(ItemIndex(item)), CRecordSizeTable::kHasErrorsBit,
                         CRecordSizeTable::kHasErrorsBit);
    }
  }
}

// Lists the rows that are emptied as a whole before the decoders run. The packet length row is not
// among them because AddItem enters errors there too; it needs the entry-by-entry handling in
// ClearDecoderRows.
std::vector<ErrorIndexRow*> CUsbErrorIndex::DecoderRows() {
  std::vector<ErrorIndexRow*> rows;
  for (int channel = 0; channel < GetChannelCount(); ++channel) {
    for (int t = 0; t < GetTypeCount(); ++t) {
      ErrorIndexRow* row = GetRow(t, channel);
      if (row && (row->typeKey == UsbErrorBit::kBadTurnaround || row->typeKey == UsbErrorBit::kBadDataToggle ||
                  row->typeKey == UsbErrorBit::kBadOtgSignal)) {
        rows.push_back(row);
      }
    }
  }
  return rows;
}

ErrorIndexRow* CUsbErrorIndex::FindRow(std::uint32_t key, int channel) {
  for (int t = 0; t < GetTypeCount(); ++t) {
    ErrorIndexRow* row = GetRow(t, channel);
    if (row && row->typeKey == key) return row;
  }
  return nullptr;
}

// Must run before the transactions are decoded again on the same index, or each decoder error
// would be listed twice.
void CUsbErrorIndex::ClearDecoderRows() {
  for (ErrorIndexRow* row : DecoderRows()) {
    if (row->entries) row->entries->Clear();
    row->occurrences = -1;
    row->storedCount = 0;
  }
  // The packet pass's entries stay; each entry the decoders made goes once.
  ErrorIndexRow* row = FindRow(UsbErrorBit::kBadPacketLength, 0);
  if (row && decodedLengthCount_ > 0) {
    std::vector<std::int32_t> kept;
    const CGrowableIntBlock& entries = row->Entries();
    // Removes as many entries of an item as the decoders made. With entries 7, 7, 9 and one
    // decoder entry for 7, the first 7 goes and 7, 9 stay.
    for (std::uint32_t i = 0; i < entries.Count(); ++i) {
      auto decoded = decodedLengthItems_.find(entries[i]);
      if (decoded != decodedLengthItems_.end() && decoded->second > 0) {
        --decoded->second;
      } else {
        kept.push_back(entries[i]);
      }
    }
    if (row->entries) {
      row->entries->Clear();
      for (std::int32_t v : kept) row->entries->Append(v);
    }
    row->storedCount = static_cast<std::uint32_t>(kept.size());
    // Takes the decoders' share off the count: 5 occurrences with 2 from decoders leave 3. When
    // nothing is left, the row gets back the 0 or -1 noted before the first decoder entry.
    const std::int64_t left = static_cast<std::int64_t>(row->occurrences) - decodedLengthCount_;
    row->occurrences = left > 0 ? static_cast<std::int32_t>(left) : lengthOccurrencesBefore_;
  }
  // With the count at 0, the next AddBadPacketLength notes the row's state again. The stored items
  // are forgotten as well: those found again have just left the row, so the next find has to enter
  // them anew.
  decodedLengthItems_.clear();
  decodedLengthCount_ = 0;
  storedLengthItems_.clear();
}

CDecoderAssociationSet* CUsbErrorIndex::DecoderAssociations() {
  auto* document = dynamic_cast<CAnalyzerDoc*>(GetOwner());
  return document != nullptr ? document->GetDecoderAssociations() : nullptr;
}

// The decoders append their packet length errors behind those of the packet pass, so the row must
// be sorted after decoding and before GetSortedItems is used on it.
void CUsbErrorIndex::SortDecoderEntries() {
  if (ErrorIndexRow* row = FindRow(UsbErrorBit::kBadPacketLength, 0)) row->SortEntries();
}

void CUsbErrorIndex::AddBadDataToggle(LevelItemId item) { AddMarkedError(UsbErrorBit::kBadDataToggle, item); }

void CUsbErrorIndex::AddBadPacketLength(LevelItemId item) {
  const auto value = static_cast<std::int32_t>(item);
  // Before the first decoder entry, notes what the count falls back to when nothing is left: 0 for
  // a row that had occurrences, -1 for one at -1.
  if (decodedLengthCount_ == 0) {
    const ErrorIndexRow* row = FindRow(UsbErrorBit::kBadPacketLength, 0);
    lengthOccurrencesBefore_ = row ? std::min(row->occurrences, 0) : -1;
  }
  ++decodedLengthItems_[value];
  ++decodedLengthCount_;
  // Each stored entry absorbs one find. For an item stored once, the first find just sets its
  // error bit and the second adds a new entry. Both were counted above, so ClearDecoderRows can
  // take out both.
  auto stored = storedLengthItems_.find(value);
  if (stored != storedLengthItems_.end()) {
    // Listed and counted with the stored index: the same error found again.
    if (--stored->second == 0) storedLengthItems_.erase(stored);
    MarkHasErrors(item);
    return;
  }
  AddMarkedError(UsbErrorBit::kBadPacketLength, item);
}

// A late turnaround is not entered when the trace was recorded with truncation on; other bad
// turnarounds are entered in either case.
void CUsbErrorIndex::AddBadTurnaround(LevelItemId item, bool late) {
  if (late && GetOwner() && GetOwner()->GetRecordingOptions() && GetOwner()->GetRecordingOptions()->IsTruncationOn()) {
    return;
  }
  AddMarkedError(UsbErrorBit::kBadTurnaround, item);
}

// Enters the item in its row without setting its error bit, unlike the other AddBad methods.
void CUsbErrorIndex::AddBadOtgSignal(LevelItemId item) { AddItemToType(UsbErrorBit::kBadOtgSignal, item, 0); }

// Keeps the lengths sorted and without duplicates and returns the position. An insertion moves
// later ones: adding 18 to 8, 64 returns 1 and shifts 64 from 1 to 2, so positions handed out
// earlier may no longer fit.
int CUsbErrorIndex::AddTransferLength(std::int32_t length) {
  auto at = std::lower_bound(transferLengths_.begin(), transferLengths_.end(), length);
  const int position = static_cast<int>(at - transferLengths_.begin());
  if (at == transferLengths_.end() || *at != length) transferLengths_.insert(at, length);
  return position;
}

// One flag per length from 0 to 1024, with all longer ones sharing index 1025: a length of 1500 is
// listed as 1025. Negative lengths count as 0.
int CUsbErrorIndex::MarkDataLength(std::int32_t length) {
  const int index = length < 0 ? 0 : (length > 1024 ? 1025 : length);
  dataLengthFlags_[static_cast<std::size_t>(index)] = 1;
  return index;
}

// The index is address * 16 + endpoint, so address 5, endpoint 1 uses byte 81. Bits 16-23 of the
// entry are merged into it, which lets repeated tokens add up their directions.
void CUsbErrorIndex::RegisterEndpoint(std::uint32_t entry) {
  endpointFlags_[((entry & 0x7F) << 4) | ((entry >> 8) & 0x0F)] |= static_cast<std::uint8_t>(entry >> 16);
}

// As RegisterEndpoint, with the host bit (22) as bit 11 of the index, so the two host roles stay
// apart: address 5, endpoint 1 is byte 81 for one and 2129 for the other.
void CUsbErrorIndex::RegisterOtgEndpoint(std::uint32_t entry) {
  const std::uint32_t host = (entry >> 22) & 1;
  otgEndpointFlags_[(host << 11) | ((entry & 0x7F) << 4) | ((entry >> 8) & 0x0F)] |=
      static_cast<std::uint8_t>(entry >> 16);
}

// Sets the kind from the directions seen and returns the number of entries, 1 or 2. Endpoint 0 and
// endpoints with a SETUP are control and stay whole. When both directions occur, entry becomes the
// IN part and second the OUT part; second is left unset in all other cases.
int CUsbErrorIndex::SplitEndpointEntry(std::uint32_t& entry, std::uint32_t& second) {
  const std::uint32_t endpoint = (entry >> 8) & 0x1F;
  auto setKind = [](std::uint32_t e, int kind) { return (e & ~(7u << 13)) | (static_cast<std::uint32_t>(kind) << 13); };
  if ((entry & kSetupSeen) || endpoint == 0) {
    entry = setKind(entry, kKindControl);
    return 1;
  }
  const bool in = (entry & kInSeen) != 0;
  const bool out = (entry & (kOutSeen | kPingSeen)) != 0;
  if (in && out) {
    // second has to be made first, since the next line removes the OUT and PING flags from entry.
    second = setKind(entry, kKindOut) & ~kInSeen;
    entry = setKind(entry, kKindIn) & ~(kOutSeen | kPingSeen);
    return 2;
  }
  if (in) entry = setKind(entry, kKindIn);
  else if (out) entry = setKind(entry, kKindOut);
  return 1;
}

// Rebuilds the entries from the flag bytes, ordered by address and then endpoint. Keeps the low
// six flag bits, so the host bit is dropped. It appends, so it must run once per index, from
// Finish.
void CUsbErrorIndex::BuildEndpointList() {
  for (std::uint32_t i = 0; i < endpointFlags_.size(); ++i) {
    const std::uint8_t f = endpointFlags_[i];
    if (f == 0) continue;
    std::uint32_t entry = (i >> 4) | ((i & 15) << 8) | (std::uint32_t{f & 0x3Fu} << 16);
    std::uint32_t second = 0;
    const int count = SplitEndpointEntry(entry, second);
    endpoints_.push_back(entry);
    ++endpointCount_;
    if (count == 2) {
      endpoints_.push_back(second);
      ++endpointCount_;
    }
  }
}

void CUsbErrorIndex::BuildOtgEndpointList() {
  // Built anew at the end of every decoding of the transactions.
  otgEndpoints_.clear();
  for (std::uint32_t i = 0; i < otgEndpointFlags_.size(); ++i) {
    const std::uint8_t f = otgEndpointFlags_[i];
    if (f == 0) continue;
    // Undoes the index of RegisterOtgEndpoint: 2129 gives address 5, endpoint 1 and host bit 1.
    // The mask 0x7F keeps the host bit out of the address.
    std::uint32_t entry = ((i >> 4) & 0x7F) | ((i & 15) << 8) | (std::uint32_t{f & 0x3Fu} << 16) | ((i >> 11) << 22);
    std::uint32_t second = 0;
    const int count = SplitEndpointEntry(entry, second);
    otgEndpoints_.push_back(entry);
    if (count == 2) otgEndpoints_.push_back(second);
  }
}

void CUsbErrorIndex::BuildDataLengthList() {
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(dataLengthFlags_.size()); ++i) {
    if (!dataLengthFlags_[static_cast<std::size_t>(i)]) continue;
    dataLengths_.push_back(i);
    ++dataLengthCount_;
  }
}

// Keeps the list sorted by hub and then port, one entry for each pair: hub 3, port 2 has key 386.
// A known pair just gains the new usage bits, which start at bit 16.
void CUsbErrorIndex::AddHubPort(std::uint32_t entry) {
  const auto key = [](std::uint32_t e) { return (e & 0xFF) * 128 + ((e >> 8) & 0xFF); };
  for (auto it = hubPorts_.begin(); it != hubPorts_.end(); ++it) {
    if (key(*it) < key(entry)) continue;
    if (key(*it) == key(entry)) {
      *it |= entry & 0xFFFF0000u;
    } else {
      hubPorts_.insert(it, entry);
    }
    return;
  }
  hubPorts_.push_back(entry);
}

void CUsbErrorIndex::SetAssignedEndpointType(int channel, int hostRole, int address, int endpoint, int isIn,
                                             int type) {
  // Builds a 13-bit key from channel, host role, address and endpoint: channel 0, role 1, address
  // 5, endpoint 1 gives 2129, and channel 1 adds 4096. The mask keeps the index below 8192 for
  // larger arguments.
  const int key = ((((channel & 0xFF) * 2 + (hostRole & 0xFF)) * 128 + (address & 0xFF)) * 16 + (endpoint & 0xFF)) &
                  8191;
  std::uint8_t& b = assignedTypes_[static_cast<std::size_t>(key)];
  // One byte holds both directions, IN in the high half and OUT in the low half, so a type must
  // fit in 4 bits. Type 3 for IN turns 0xFF into 0x3F and leaves OUT unassigned.
  if (isIn) b = static_cast<std::uint8_t>((b & 0x0F) | (type << 4));
  else b = static_cast<std::uint8_t>((b & 0xF0) | (type & 0xFF));
}

// Ends the packet pass. AddItem has set nothing but flags for endpoints and data lengths; the
// lists that WriteOwnPart stores are made here.
void CUsbErrorIndex::Finish() {
  if (usb_) usb_->WriteTimeSegments();
  BuildEndpointList();
  BuildDataLengthList();
  CErrorIndex::Finish();
}

// ---- stream form ----

void CUsbErrorIndex::WriteOwnPart(SectionWriter& out) const {
  // The order and widths must match ReadOwnPart exactly. The counters and assigned types are
  // written without a length, so a change in their size changes the stored form.
  out.U32(endpointCount_);
  out.U32(dataLengthCount_);
  for (std::uint32_t e : endpoints_) out.U32(e);
  for (std::int32_t v : dataLengths_) out.I32(v);
  out.U32(pidMask_);
  out.U32(recordKindMask_);
  for (std::uint32_t c : counters_) out.U32(c);
  out.U32(static_cast<std::uint32_t>(hubPorts_.size()));
  for (std::uint32_t e : hubPorts_) out.U32(e);
  out.Bytes(assignedTypes_.data(), assignedTypes_.size());
  out.U32(roleSwap_);
}

void CUsbErrorIndex::ReadOwnPart(SectionReader& in) {
  // The rows the decoders fill start empty again: the decoders enter them
  // anew after every open, and count them anew (counts kept from the file
  // would count every stored error twice once the decoders have run).
  const std::uint32_t n = ClampedExpectedCount();
  // Room for the expected items: the lower bound of 20 gives 4 * 21 = 84, the upper bound of 10000
  // gives 40004.
  const std::uint32_t capacity = 4 * ((n + 1) % 65536);
  for (ErrorIndexRow* row : DecoderRows()) {
    row->entries = std::make_unique<CGrowableIntBlock>(capacity);
    row->occurrences = -1;
    row->storedCount = 0;
  }
  decodedLengthItems_.clear();
  decodedLengthCount_ = 0;
  storedLengthItems_.clear();
  // The packet length row keeps its stored entries, as they include those of the packet pass.
  // Counting them per item lets AddBadPacketLength recognise an error that is already listed. The
  // rows must therefore have been read before this runs.
  if (const ErrorIndexRow* row = FindRow(UsbErrorBit::kBadPacketLength, 0)) {
    const CGrowableIntBlock& entries = row->Entries();
    for (std::uint32_t i = 0; i < entries.Count(); ++i) ++storedLengthItems_[entries[i]];
  }
  pidMask_ = 0;
  recordKindMask_ = 0;
  endpoints_.clear();
  dataLengths_.clear();
  hubPorts_.clear();
  endpointCount_ = in.U32();
  dataLengthCount_ = in.U32();
  // The count comes from the file, so Require gets it with the entry size of 4 bytes before the
  // loop starts to fill the list.
  in.Require(endpointCount_, 4);
  for (std::uint32_t i = 0; i < endpointCount_; ++i) {
    std::uint32_t entry = in.U32();
    std::uint32_t second = 0;
    endpoints_.push_back(entry);
    // A stored entry that still holds both directions becomes two here, so the list can end up
    // longer than endpointCount_.
    if (SplitEndpointEntry(endpoints_.back(), second) == 2) endpoints_.push_back(second);
  }
  in.Require(dataLengthCount_, 4);
  for (std::uint32_t i = 0; i < dataLengthCount_; ++i) dataLengths_.push_back(in.I32());
  pidMask_ = in.U32();
  recordKindMask_ = in.U32();
  for (auto& c : counters_) c = in.U32();
  const std::uint32_t hubs = in.U32();
  in.Require(hubs, 4);
  for (std::uint32_t i = 0; i < hubs; ++i) hubPorts_.push_back(in.U32());
  in.Bytes(assignedTypes_.data(), static_cast<std::uint32_t>(assignedTypes_.size()));
  roleSwap_ = in.U32();
}
