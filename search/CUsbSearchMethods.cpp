/*
 * Tests USB packets and decoded items against stored search values. The packet methods read the
 * raw record, its payload or its data field, and ask the trace for errors, channel speed and host
 * role. The transaction methods take the level from the item handle, check it, fetch the decoded
 * record with the minimum length they need, and compare fields through the record views; levels 1
 * and 2 share one layout, level 3 has its own. Failing to get a record counts as no match. Most
 * tests keep no state, but the bus condition test remembers the last chirp, so it depends on the
 * order of calls.
 */
#include "search/CUsbSearchMethods.h"

#include <cstring>

#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/CUsbSplitTransactionRecord.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/UsbCrc.h"

// The last argument is the schema number that Serialize gets back from the archive when loading.
// The two classes with a number above 1 read their fields in stages by it, so a field added to the
// stored form needs a higher number and a stage of its own.
PLATFORM_IMPLEMENT_SERIAL(CUsbDatalenSearchMethod, &CSearchMethod::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbErrorSearchMethod, &CSearchMethod::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbBusCondSearchMethod, &CSearchMethod::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbChannelSearchMethod, &CSearchMethod::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CUsbOTGHostSearchMethod, &CSearchMethod::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(COTGHostIdAddrEndpSearchMethod, &CSearchMethod::kSerialClass, 3)
PLATFORM_IMPLEMENT_SERIAL(CTraAddrEndpSearchMethod, &CSearchMethod::kSerialClass, 4)
PLATFORM_IMPLEMENT_SERIAL(CTraSplitSearchMethod, &CSearchMethod::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CTraHandshakeSearchMethod, &CSearchMethod::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CTraDatalenSearchMethod, &CSearchMethod::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CTraDataPatternSearchMethod, &CMMDataPatternBYTE::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CTraOTGProtocolSearchMethod, &CSearchMethod::kSerialClass, 1)

SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMethodListCUsbDatalenSearchMethod, "CMethodListCUsbDatalenSearchMethod",
                                 &CSearchMethod::kSerialClass, 0, CMethodList<CUsbDatalenSearchMethod>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMethodListCOTGHostIdAddrEndpSearchMethod,
                                 "CMethodListCOTGHostIdAddrEndpSearchMethod", &CSearchMethod::kSerialClass, 0,
                                 CMethodList<COTGHostIdAddrEndpSearchMethod>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMethodListCTraAddrEndpSearchMethod, "CMethodListCTraAddrEndpSearchMethod",
                                 &CSearchMethod::kSerialClass, 0, CMethodList<CTraAddrEndpSearchMethod>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMethodListCTraSplitSearchMethod, "CMethodListCTraSplitSearchMethod",
                                 &CSearchMethod::kSerialClass, 0, CMethodList<CTraSplitSearchMethod>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMethodListCTraHandshakeSearchMethod, "CMethodListCTraHandshakeSearchMethod",
                                 &CSearchMethod::kSerialClass, 0, CMethodList<CTraHandshakeSearchMethod>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMethodListCTraDatalenSearchMethod, "CMethodListCTraDatalenSearchMethod",
                                 &CSearchMethod::kSerialClass, 0, CMethodList<CTraDatalenSearchMethod>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMethodListCTraDataPatternSearchMethod, "CMethodListCTraDataPatternSearchMethod",
                                 &CSearchMethod::kSerialClass, 0, CMethodList<CTraDataPatternSearchMethod>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMethodListCTraOTGProtocolSearchMethod, "CMethodListCTraOTGProtocolSearchMethod",
                                 &CSearchMethod::kSerialClass, 0, CMethodList<CTraOTGProtocolSearchMethod>)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CSearchActionPacketMethodListCUsbDatalenSearchMethod,
                                 "CSearchActionPacketMethodListCUsbDatalenSearchMethod",
                                 &CSearchableThing::kSerialClass, 0,
                                 CSearchActionPacketMethodList<CUsbDatalenSearchMethod>)

namespace {

// Flags are taken from any source, the other members only when the source is of the same class (or
// derived from it); otherwise the target keeps its own values.
template <class Method, class Copy>
void CopyMembers(Method* self, const CSearchMethod& source, Copy copy) {
  self->Flags = source.Flags;
  if (auto* other = dynamic_cast<const Method*>(&source)) copy(*other);
}

// A mask of 0 accepts every level. Otherwise bit n stands for level n: mask 6 accepts levels 1 and
// 2, while level 3 gives 6 >> 3 = 0 and is refused. The range check comes before the shift because
// shifting by a negative count or by 32 and more is undefined.
bool LevelAccepted(std::int32_t methodLevelMask, int level) {
  return methodLevelMask == 0 || (level >= 0 && level < 32 && (static_cast<std::uint32_t>(methodLevelMask) >> level) & 1u);
}

std::uint32_t PacketIndex(const SearchRecord& record) {
  return record.handle == kNoItem ? 0 : static_cast<std::uint32_t>(ItemIndex(record.handle));
}

// The length word of a transaction or split record: the data length in bits
// 5-15; a word whose bits 7-15 are all set is the long form (no data).
std::uint16_t LengthWord(const std::uint8_t* record) { return CUsbTransactionView{record}.GetWord45(); }
// True for words from 0xFF80 up. Shifted as a plain length they would give 2044 to 2047, so
// callers must ask this before they use the length bits.
bool IsLongForm(std::uint16_t word) { return (word >> 7) == 0x1FF; }

std::uint32_t TransferLength(const std::uint8_t* record) { return CUsbTransferView{record}.GetLength(); }

// The decoded record of an item with at least `minimum` bytes, or null.
const std::uint8_t* ItemRecord(SearchTrace* pool, ItemHandle handle, std::uint32_t minimum) {
  if (pool == nullptr) return nullptr;
  std::uint32_t length = 0;
  const std::uint8_t* record = pool->GetItemRecord(handle, &length);
  return record != nullptr && length >= minimum ? record : nullptr;
}

}  // namespace

// --- packet methods ---------------------------------------------------------------

void CUsbDatalenSearchMethod::Serialize(platform::Archive& ar) {
  CSearchMethod::Serialize(ar);
  if (ar.IsStoring())
    ar << DataLength;
  else
    ar >> DataLength;
}

void CUsbDatalenSearchMethod::CopyFrom(const CSearchMethod& source) {
  CopyMembers(this, source, [this](const CUsbDatalenSearchMethod& o) { DataLength = o.DataLength; });
}

int CUsbDatalenSearchMethod::MatchRecord(const SearchRecord& record, const PacketDataField* packetView) {
  // No data field is not the same as an empty one: without a view even a DataLength of 0 does not
  // match.
  if (packetView == nullptr) return 0;
  return packetView->length == DataLength ? 1 : 0;
}

void CUsbErrorSearchMethod::Serialize(platform::Archive& ar) {
  CSearchMethod::Serialize(ar);
  if (ar.IsStoring())
    ar << ErrorMask;
  else
    ar >> ErrorMask;
}

void CUsbErrorSearchMethod::CopyFrom(const CSearchMethod& source) {
  CopyMembers(this, source, [this](const CUsbErrorSearchMethod& o) { ErrorMask = o.ErrorMask; });
}

// Asks the trace for one selected error at a time, in the order of the table, and stops at the
// first one present. Any selected error suffices, and a mask of 0 matches nothing.
int CUsbErrorSearchMethod::MatchRecord(const SearchRecord& record, const PacketDataField* packetView) {
  static const std::uint32_t kOrder[] = {0x1,   0x2,   0x4,   0x8,   0x10,   0x20,   0x40,  0x80,
                                         0x100, 0x200, 0x800, 0x1000, 0x400, 0x2000, 0x4000};
  if (record.trace == nullptr) return 0;
  const std::uint32_t index = PacketIndex(record);
  for (std::uint32_t bit : kOrder)
    if ((ErrorMask & bit) && record.trace->HasError(bit, index)) return 1;
  return 0;
}

void CUsbBusCondSearchMethod::Serialize(platform::Archive& ar) {
  CSearchMethod::Serialize(ar);
  if (ar.IsStoring()) {
    ar << ConditionMask;
  } else {
    ar >> ConditionMask;
    // The chirp memory is not stored. Neither neighbour of -2 can be a packet index, so the first
    // chirp after a load is always seen as the start of a run.
    LastChirpIndex = -2;
  }
}

void CUsbBusCondSearchMethod::CopyFrom(const CSearchMethod& source) {
  CopyMembers(this, source, [this](const CUsbBusCondSearchMethod& o) { ConditionMask = o.ConditionMask; });
  // A copy starts a walk of its own, so it must not inherit the run the source was in.
  LastChirpIndex = -2;
}

// Turns the first byte of the record into a condition number and looks that bit up in
// ConditionMask. Bit 3 marks an event, bit 4 is the channel, and bit 5 decides whether the code
// has three bits or is the wider b & 0x2F. Because of LastChirpIndex the answer can depend on the
// record asked before.
int CUsbBusCondSearchMethod::MatchRecord(const SearchRecord& record, const PacketDataField* packetView) {
  if (record.bytes == nullptr || record.length == 0) return 0;
  const std::uint8_t b = record.bytes[0];
  const bool event = (b & 0x08) != 0;
  const int k = (b & 0x20) ? (b & 0x2F) : (b & 0x07);
  // Only the low five bits of the number count, so a wide code such as 0x2D (45) is looked up as
  // bit 13.
  auto has = [this](int bit) { return ((ConditionMask >> (bit & 31)) & 1u) ? 1 : 0; };

  if (event && k == 7) {
    // An SE0 condition: classified by its duration and the channel's speed.
    double t = 0;
    // The duration is eight bytes at offset 10, hence the 18; it is copied because the address
    // need not be aligned for a double. A shorter record keeps 0 and falls in the shortest class.
    if (record.length >= 18) std::memcpy(&t, record.bytes + 10, sizeof t);
    const int speed = record.trace != nullptr ? record.trace->GetChannelSpeed((b >> 4) & 1) : 0;
    int bit = 31;
    // The same duration can mean different conditions: 1000 gives bit 30 at speed 2 but bit 7 at
    // speed 1. Any other speed, or a missing trace, gives bit 31.
    if (speed == 2)
      bit = t < 670 ? 7 : t < 2.5e3 ? 30 : 31;
    else if (speed == 1)
      bit = t < 2.5e3 ? 7 : 31;
    LastChirpIndex = -2;
    return has(bit);
  }
  if (event && k == 0x2C) return has(28);

  // Event codes 0 to 3 move up to 8 to 11, so that they do not collide with the codes 0 to 7 of
  // records that are no events.
  int c = event ? (k < 4 ? k + 8 : k) : (b & 0x07);
  // With this flag each chirp answers for itself: both chirp codes share bit 8, and the run memory
  // is reset.
  if (ConditionMask & BusCondition::kEveryChirp) {
    if (c == 9) c = 8;
    LastChirpIndex = -2;
    return has(c);
  }
  if (c == 8 || c == 9) {
    // A run of chirps matches once, at its start.
    const std::int64_t index = record.handle == kNoItem ? -100 : ItemIndex(record.handle);
    // A neighbour on either side continues the run, so this works for walks in both directions.
    // With chirps at 10, 11 and 12, a forward walk matches 10 only and a backward walk 12 only.
    // The index is stored even when the answer is 0, or packet 12 would look like a new run.
    const int answer = (index == LastChirpIndex + 1 || index == LastChirpIndex - 1) ? 0 : has(8);
    LastChirpIndex = index;
    return answer;
  }
  LastChirpIndex = -2;
  return has(c % 32);
}

void CUsbChannelSearchMethod::Serialize(platform::Archive& ar) {
  CSearchMethod::Serialize(ar);
  if (ar.IsStoring())
    ar << ChannelMask;
  else
    ar >> ChannelMask;
}

void CUsbChannelSearchMethod::CopyFrom(const CSearchMethod& source) {
  CopyMembers(this, source, [this](const CUsbChannelSearchMethod& o) { ChannelMask = o.ChannelMask; });
}

int CUsbChannelSearchMethod::MatchRecord(const SearchRecord& record, const PacketDataField* packetView) {
  if (record.bytes == nullptr || record.length == 0) return 0;
  const int channel = (record.bytes[0] >> 4) & 1;
  // Bit n of the mask selects channel n, so 1 takes channel 0, 2 takes channel 1 and 3 takes both.
  return (ChannelMask >> channel) & 1u ? 1 : 0;
}

void CUsbOTGHostSearchMethod::Serialize(platform::Archive& ar) {
  CSearchMethod::Serialize(ar);
  if (ar.IsStoring())
    ar << OtgHost;
  else
    ar >> OtgHost;
}

void CUsbOTGHostSearchMethod::CopyFrom(const CSearchMethod& source) {
  CopyMembers(this, source, [this](const CUsbOTGHostSearchMethod& o) { OtgHost = o.OtgHost; });
}

int CUsbOTGHostSearchMethod::MatchRecord(const SearchRecord& record, const PacketDataField* packetView) {
  // Without a trace the role counts as 0, so a search for role 0 still matches.
  const int role = record.trace != nullptr ? record.trace->GetOtgHostRole(PacketIndex(record)) : 0;
  return role == OtgHost ? 1 : 0;
}

void COTGHostIdAddrEndpSearchMethod::Serialize(platform::Archive& ar) {
  const unsigned schema = ar.GetObjectSchema();
  CSearchMethod::Serialize(ar);
  if (ar.IsStoring()) {
    ar << OtgHost << Address << Endpoint << TokenSelector;
    return;
  }
  // Older streams end earlier, so each stage reads only what its schema stored; fields that are
  // not in the stream keep the values the object already has. The order must stay that of the
  // storing branch.
  if (schema >= 2) ar >> OtgHost >> Address >> Endpoint;
  if (schema >= 3) ar >> TokenSelector;
}

void COTGHostIdAddrEndpSearchMethod::CopyFrom(const CSearchMethod& source) {
  CopyMembers(this, source, [this](const COTGHostIdAddrEndpSearchMethod& o) {
    OtgHost = o.OtgHost;
    Address = o.Address;
    Endpoint = o.Endpoint;
    TokenSelector = o.TokenSelector;
  });
}

void COTGHostIdAddrEndpSearchMethod::SetHostAddrEndp(std::uint8_t host, std::uint8_t address,
                                                     std::uint8_t endpoint, std::uint8_t selector) {
  OtgHost = host;
  Address = address;
  Endpoint = endpoint;
  TokenSelector = selector;
}

int COTGHostIdAddrEndpSearchMethod::MatchRecord(const SearchRecord& record, const PacketDataField* packetView) {
  if (record.payload == nullptr || record.payloadLength < 3) return 0;  // no token to read
  const int role = record.trace != nullptr ? record.trace->GetOtgHostRole(PacketIndex(record)) : 0;
  if (role != OtgHost) return 0;
  const std::uint8_t pid = record.payload[0];
  // The PID is stored with its bits reversed, like the bytes below: 0x96 is the USB IN token 0x69,
  // 0x87 is OUT (0xE1), 0x2D is PING (0xB4) and 0xB4 is SETUP (0x2D). Selector 2 thus takes OUT
  // and PING but not SETUP. A selector without a case lets any PID through.
  switch (TokenSelector) {
    case 4:
      if (pid != 0xB4 && pid != 0x96 && pid != 0x87 && pid != 0x2D) return 0;
      break;
    case 3:
      if (pid != 0x96) return 0;
      break;
    case 2:
      if (pid != 0x87 && pid != 0x2D) return 0;
      break;
    default:
      break;
  }
  const std::uint8_t first = ReverseByteBits(record.payload[1]);
  const std::uint8_t second = ReverseByteBits(record.payload[2]);
  const std::uint8_t address = first & 0x7F;
  // The endpoint straddles the two bytes: its lowest bit is bit 7 of the first, the other three
  // are the low bits of the second. With first 0x85 and second 0x01 the address is 5 and the
  // endpoint 1 | (1 << 1) = 3.
  const std::uint8_t endpoint = static_cast<std::uint8_t>((first >> 7) | ((second & 0x07) << 1));
  return address == Address && endpoint == Endpoint ? 1 : 0;
}

// --- transaction methods ----------------------------------------------------------

void CTraAddrEndpSearchMethod::Serialize(platform::Archive& ar) {
  const unsigned schema = ar.GetObjectSchema();
  CSearchMethod::Serialize(ar);
  if (ar.IsStoring()) {
    ar << Address << Endpoint << MethodLevelMask << Channel << DirectionSelector;
    return;
  }
  // Schema 2 added these three fields, schema 3 the channel and schema 4 the direction; whatever
  // an older stream lacks stays as it was in the object.
  if (schema >= 2) ar >> Address >> Endpoint >> MethodLevelMask;
  if (schema >= 3) ar >> Channel;
  if (schema >= 4) ar >> DirectionSelector;
}

void CTraAddrEndpSearchMethod::CopyFrom(const CSearchMethod& source) {
  CopyMembers(this, source, [this](const CTraAddrEndpSearchMethod& o) {
    Channel = o.Channel;
    Address = o.Address;
    Endpoint = o.Endpoint;
    DirectionSelector = o.DirectionSelector;
    MethodLevelMask = o.MethodLevelMask;
  });
}

// Compares the settings of the method itself, not an item, and so needs no trace. Level -1 stands
// for any level and passes whatever the mask is.
bool CTraAddrEndpSearchMethod::MatchesParameters(std::uint8_t channel, std::uint8_t address, std::uint8_t endpoint,
                                                 std::uint8_t directionSelector, int level) const {
  return channel == Channel && address == Address && endpoint == Endpoint && directionSelector == DirectionSelector &&
         (MethodLevelMask == 0 || level == -1 || LevelAccepted(MethodLevelMask, level));
}

int CTraAddrEndpSearchMethod::MatchTransaction(ItemHandle handle, SearchTrace* pool) {
  const int level = ItemLevel(handle);
  if (!LevelAccepted(MethodLevelMask, level)) return 0;
  if (level == 1 || level == 2) {
    const std::uint8_t* r = ItemRecord(pool, handle, 6);
    if (r == nullptr) return 0;
    const CUsbTransactionView t{r};
    // Channel is compared with the host role of the item, here and for transfers below.
    if (t.GetAddress() != Address || t.GetEndpoint() != Endpoint || t.GetHostRole() != Channel) return 0;
    if (DirectionSelector == 4) return 1;
    const int tokenClass = t.GetTokenClass();
    // Selector 4 has already accepted every token; 2 asks for token class 3, 3 for class 2, and
    // other values for class 0.
    const int wanted = DirectionSelector == 2 ? 3 : DirectionSelector == 3 ? 2 : 0;
    return tokenClass == wanted ? 1 : 0;
  }
  if (level == 3) {
    const std::uint8_t* r = ItemRecord(pool, handle, 8);
    if (r == nullptr) return 0;
    const CUsbTransferView t{r};
    if (t.GetAddress() != Address || t.GetEndpoint() != Endpoint || t.GetHostRole() != Channel) return 0;
    // Control transfers pass whatever the direction. For the others selector 2 wants a transfer
    // that is not IN (0) and 3 wants one that is (1).
    if (!t.IsControl() && (t.IsIn() ? 1 : 0) != DirectionSelector - 2) return 0;
    return 1;
  }
  return 0;
}

void CTraSplitSearchMethod::Serialize(platform::Archive& ar) {
  CSearchMethod::Serialize(ar);
  if (ar.IsStoring())
    ar << HubAddress << Port << MethodLevelMask;
  else
    ar >> HubAddress >> Port >> MethodLevelMask;
}

void CTraSplitSearchMethod::CopyFrom(const CSearchMethod& source) {
  CopyMembers(this, source, [this](const CTraSplitSearchMethod& o) {
    HubAddress = o.HubAddress;
    Port = o.Port;
    MethodLevelMask = o.MethodLevelMask;
  });
}

int CTraSplitSearchMethod::MatchTransaction(ItemHandle handle, SearchTrace* pool) {
  const int level = ItemLevel(handle);
  if (!LevelAccepted(MethodLevelMask, level) || (level != 1 && level != 2)) return 0;
  // One byte is asked for to tell whether this is a split; only a split must also have the ten
  // bytes that reach its hub fields.
  const std::uint8_t* r = ItemRecord(pool, handle, 1);
  if (r == nullptr || !CUsbTransactionView{r}.IsSplit()) return 0;
  r = ItemRecord(pool, handle, 10);
  if (r == nullptr) return 0;
  // A split transaction holds the hub's address and port; a start or
  // complete split is compared on its SPLIT token bytes as stored.
  const CUsbTransactionView t{r};
  // For level 1 the top bit of each token byte is masked off before the comparison, so a stored
  // 0x85 compares as 5.
  const int hub = level == 2 ? CUsbSplitTransactionView{r}.GetHubAddress() : t.GetSplitTokenByte1() & 0x7F;
  const int port = level == 2 ? CUsbSplitTransactionView{r}.GetHubPort() : t.GetSplitTokenByte2() & 0x7F;
  return hub == HubAddress && port == Port ? 1 : 0;
}

void CTraHandshakeSearchMethod::CopyFrom(const CSearchMethod& source) {
  CopyMembers(this, source, [this](const CTraHandshakeSearchMethod& o) {
    Handshake = o.Handshake;
    MethodLevelMask = o.MethodLevelMask;
  });
}

int CTraHandshakeSearchMethod::MatchTransaction(ItemHandle handle, SearchTrace* pool) {
  const int level = ItemLevel(handle);
  if (!LevelAccepted(MethodLevelMask, level) || (level != 1 && level != 2)) return 0;
  int bit = -1;
  // Translates the stored handshake code into a bit of the record's handshake set: code 10 gives
  // bit 1, so mask 0x02 is tested. An unlisted code matches nothing, and the record is not even
  // fetched.
  switch (Handshake) {
    case 11: bit = 0; break;
    case 10: bit = 1; break;
    case 8: bit = 2; break;
    case 9: bit = 3; break;
    case 12: bit = 4; break;
    default: return 0;
  }
  const std::uint8_t* r = ItemRecord(pool, handle, 3);
  return r != nullptr && CUsbTransactionView{r}.HasHandshake(static_cast<std::uint8_t>(1u << bit)) ? 1 : 0;
}

void CTraDatalenSearchMethod::CopyFrom(const CSearchMethod& source) {
  CopyMembers(this, source, [this](const CTraDatalenSearchMethod& o) {
    DataLength = o.DataLength;
    MethodLevelMask = o.MethodLevelMask;
  });
}

int CTraDatalenSearchMethod::MatchTransaction(ItemHandle handle, SearchTrace* pool) {
  const int level = ItemLevel(handle);
  if (!LevelAccepted(MethodLevelMask, level)) return 0;
  if (level == 1 || level == 2) {
    const std::uint8_t* r = ItemRecord(pool, handle, 6);
    if (r == nullptr) return 0;
    const std::uint16_t word = LengthWord(r);
    // Long-form words all count as 2047, whatever their low bits are. An ordinary word is shifted:
    // 0x0800 gives 64.
    const std::int32_t length = IsLongForm(word) ? 2047 : (word >> 5);
    return length == DataLength ? 1 : 0;
  }
  if (level == 3) {
    const std::uint8_t* r = ItemRecord(pool, handle, 8);
    // Compared in 64 bits, so that a length of 2^31 or more stays positive and cannot equal a
    // negative DataLength.
    return r != nullptr && static_cast<std::int64_t>(TransferLength(r)) == DataLength ? 1 : 0;
  }
  return 0;
}

CTraDataPatternSearchMethod::CTraDataPatternSearchMethod(std::int32_t levelMask, std::int32_t count,
                                                         const std::uint8_t* masks, const std::uint8_t* values,
                                                         const std::int32_t* positions)
    : MethodLevelMask(levelMask) {
  Flags = kFlags;
  SetTests(count, masks, values, positions);
  Start = 0;
  EndMargin = 0;
  MatchStart = -1;
  MatchEnd = -1;
}

void CTraDataPatternSearchMethod::Serialize(platform::Archive& ar) { CSearchMethod::Serialize(ar); }

void CTraDataPatternSearchMethod::CopyFrom(const CSearchMethod& source) {
  CMMDataPatternBYTE::CopyFrom(source);
  if (auto* other = dynamic_cast<const CTraDataPatternSearchMethod*>(&source)) MethodLevelMask = other->MethodLevelMask;
}

// Works out how many data bytes the item has from its record, reads them into the pool's search
// buffer and runs the inherited pattern test over them. An item that is too large, or for which no
// buffer can be had, shows a message and counts as no match; the walk itself is not stopped here.
int CTraDataPatternSearchMethod::MatchTransaction(ItemHandle handle, SearchTrace* pool) {
  const int level = ItemLevel(handle);
  if (!LevelAccepted(MethodLevelMask, level)) return 0;
  std::int64_t size = 0;
  if (level == 1 || level == 2) {
    const std::uint8_t* r = ItemRecord(pool, handle, 6);
    if (r == nullptr) return 0;
    const std::uint16_t word = LengthWord(r);
    if (word >= 0xFF80) return 0;  // the long form: no data to search
    size = word >> 5;
  } else if (level == 3) {
    const std::uint8_t* r = ItemRecord(pool, handle, 8);
    if (r == nullptr) return 0;
    const CUsbTransferView t{r};
    // The eight request bytes count as data, so a control transfer of length 18 is searched as 26
    // bytes and its data begins at offset 8.
    size = static_cast<std::int64_t>(t.GetLength()) + (t.IsControl() ? 8 : 0);  // control: the request first
  } else {
    return 0;
  }
  // Checked before anything is reserved, and in 64 bits, so the eight bytes added above cannot
  // overflow the size.
  if (size > kMaxSearchSize) {
    platform::MessageBox(platform::StrFormat("Transfer Size too big to search: %lld bytes.\n\nMax allowed: %lld.\n\nUse "
                                             "packet leve search instead.",
                                             static_cast<long long>(size), static_cast<long long>(kMaxSearchSize)),
                         platform::MB_ICONWARNING);
    return 0;
  }
  // The pool cannot be null here, since ItemRecord would have returned null for it. The pointer is
  // taken only after the reservation has succeeded, and the buffer stays with the pool.
  if (!pool->ReserveSearchBuffer(static_cast<std::size_t>(size))) {
    platform::MessageBox(platform::StrFormat("Memory Manager could not allocate %lld bytes for search buffer.\n\nSearch "
                                             "cannot continue.",
                                             static_cast<long long>(size)),
                         platform::MB_ICONWARNING);
    return 0;
  }
  std::uint8_t* buffer = pool->GetSearchBuffer();
  // An item without data skips the read but still goes to the pattern test, with size 0 and a
  // buffer that may be null.
  if (size > 0 && (buffer == nullptr || !pool->ReadItemData(handle, buffer, static_cast<std::size_t>(size)))) return 0;
  return MatchData(buffer, static_cast<std::uint32_t>(size));
}

void CTraOTGProtocolSearchMethod::CopyFrom(const CSearchMethod& source) {
  CopyMembers(this, source, [this](const CTraOTGProtocolSearchMethod& o) { OtgEvent = o.OtgEvent; });
}

int CTraOTGProtocolSearchMethod::MatchTransaction(ItemHandle handle, SearchTrace* pool) {
  if (ItemLevel(handle) != 1) return 0;
  // The event is compared with the bits that otherwise hold the data length, so any other value is
  // refused first; it could match an ordinary transaction of that length.
  if (OtgEvent != UsbTransaction::kOtgSessionRequest && OtgEvent != UsbTransaction::kOtgHostNegotiation) return 0;
  const std::uint8_t* r = ItemRecord(pool, handle, 6);
  return r != nullptr && (LengthWord(r) >> 5) == OtgEvent ? 1 : 0;
}
