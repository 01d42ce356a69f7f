/*
 * Tests trace records against a search definition made of groups (PIDs, tokens, lengths, patterns,
 * bus conditions, errors) and stores or loads that definition. MatchPacket sends a record down the
 * event or the packet path, each of which sets hit fields, and then combines the groups that are
 * switched on into one answer. Checks that depend on earlier records keep their state in the
 * object and in an endpoint table, so records have to arrive in trace order for them. Analysis
 * mode 1 gathers evidence about endpoints in that table, while mode 2 reads a class and a state
 * from it and notes errors in the document's flag bytes. Once the document reports those flags
 * complete, they are read back instead of being worked out again.
 */
#include "legacy/CSearchOptions.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "platform/core/ArchiveObjects.h"
#include "platform/core/System.h"
#include "trace/UsbCrc.h"

namespace legacy {

// The low 16 bits are the schema number, 1 for the elements and lists and 7 for the options. They
// have to agree with the upper bounds the Serialize methods give to TakeSchema, or objects written
// here would be refused on reading.
PLATFORM_IMPLEMENT_SERIAL_NAMED(CMaskMatch, "CMaskMatch", nullptr, 0x80000001u)
PLATFORM_IMPLEMENT_SERIAL_NAMED(CMaskMatchList, "CMaskMatchList", nullptr, 0x80000001u)
PLATFORM_IMPLEMENT_SERIAL_NAMED(CMaskMatchSeq, "CMaskMatchSeq", nullptr, 0x80000001u)
PLATFORM_IMPLEMENT_SERIAL_NAMED(CMaskMatchListBytes, "CMaskMatchListBytes", nullptr, 0x80000001u)
PLATFORM_IMPLEMENT_SERIAL_NAMED(CSearchOptions, "CSearchOptions", nullptr, 0x80000007u)

namespace err {
// The position in the table is the error kind, so the strings must keep the order of the
// enumeration. A kind out of range gives an empty string, not a null pointer.
const char* Name(int kind) {
  static const char* const kNames[kCount] = {
      "Bad CRC16",         "Bad CRC5",        "Bad PID",          "Bit Stuffing",     "Bad Packet Length",
      "EOP Too Short",     "Babble Start",    "Babble End",       "Bad Frame Length", "Bad Data Toggle",
      "Handshake Timeout", "Internal Error",  "Imperfect Sync"};
  return kind >= 0 && kind < kCount ? kNames[kind] : "";
}
}  // namespace err

// One state for all callers, created at the first call.
SearchPatternState& GlobalPatternState() {
  static SearchPatternState state;
  return state;
}

namespace {

// The most elements a stored list may hold.
constexpr std::uint32_t kMaxListItems = 1u << 16;
constexpr double kBitNs = 1000.0 / 12.0;      // one full-speed bit time
// A quarter of a full-speed bit time, about 20.83 ns; event durations and end-of-packet lengths
// are counted in it.
constexpr double kDurationUnitNs = 1000.0 / 48.0;
// Meant to lie beyond the end of the endpoint table, so the trackers' range tests reject it until
// a token supplies a real key.
constexpr int kNoKey = 0xFFFFFF;

template <class List>
void ReadList(platform::Archive& ar, List& list) {
  // Only the elements are moved over; a list stored as null empties the target.
  std::unique_ptr<List> read = archiveio::ReadOwnedAs<List>(ar, &List::kSerialClass);
  list.items = read ? std::move(read->items) : std::vector<CMaskMatch>{};
}

// A schema the archive cannot supply beeps; one this reader does not know is
// refused, since the bytes after it would be misread.
unsigned TakeSchema(platform::Archive& ar, unsigned low, unsigned high) {
  // A result of 0 makes each caller return before it reads a field, so the object keeps what it
  // had.
  const unsigned stored = ar.GetObjectSchema();
  if (stored == platform::kNoSchema) {
    platform::Beep();
    return 0;
  }
  const unsigned schema = stored & 0xFFFF;
  if (schema < low || schema > high) throw platform::ArchiveException(platform::ArchiveException::badSchema);
  return schema;
}

// An index outside the record counts as no match. The value must lie within the mask: mask 0xF0
// with value 0x30 accepts 0x3A, but value 0x3A under that mask could not match.
bool ByteHolds(const CMaskMatch& m, const std::uint8_t* r, int size, int index) {
  return index >= 0 && index < size && (r[index] & m.mask) == m.value;
}

bool AnyByte(const CMaskMatchListBase& list, const std::uint8_t* r, int size) {
  for (const CMaskMatch& m : list.items)
    if (ByteHolds(m, r, size, m.offset)) return true;
  return false;
}

// A little-endian load of up to four bytes; bytes past the record read 0.
std::uint32_t Load32(const std::uint8_t* r, int size, int offset) {
  // Bytes A5 C4 80 at the end of a record load as 0x0080C4A5, so a mask that covers a missing byte
  // compares it with 0.
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    const int i = offset + k;
    if (i >= 0 && i < size) v |= static_cast<std::uint32_t>(r[i]) << (8 * k);
  }
  return v;
}

// An element without a wide mask (one read from a file, whose wide fields
// are not stored) tests nothing and never holds: it would match every record.
bool AnyWide(const CMaskMatchListBase& list, const std::uint8_t* r, int size) {
  for (const CMaskMatch& m : list.items)
    if (m.HoldsWideTest() && (Load32(r, size, m.offset) & m.wideMask) == m.wideValue) return true;
  return false;
}

bool IsData(int nibble) { return nibble == rec::kData0 || nibble == rec::kData1; }
bool IsTokenPid(int nibble) { return nibble == rec::kSetup || nibble == rec::kIn || nibble == rec::kOut; }

std::uint32_t PidMark(int nibble) {
  switch (nibble) {
    case rec::kNak: return role::kNak;
    case rec::kAck: return role::kAck;
    case rec::kSof: return role::kSof;
    case rec::kData0: return role::kData0;
    case rec::kData1: return role::kData1;
    case rec::kIn: return role::kIn;
    case rec::kOut: return role::kOut;
    case rec::kSetup: return role::kSetup;
    default: return 0;
  }
}

double EventDuration(const std::uint8_t* r) {
  // Copied with memcpy because the eight bytes need not be aligned for a double. The event path is
  // entered only with a payload of 8 bytes, so they are present.
  double d = 0;
  std::memcpy(&d, r + rec::kHeadSize, sizeof d);
  return d;
}

// Data-toggle machine of a bulk or interrupt endpoint: the next state by
// packet column (DATA0, DATA1, SETUP, IN, OUT, ACK, NAK/STALL); -1 reports
// a toggle error and goes to 3.
constexpr int kBulkColumns = 7;
// From state 0 the packets IN, DATA0, ACK lead to 4, 10 and 15. The next IN leads to 7, where
// DATA1 goes on to 11 while a repeated DATA0 meets -1. States 14 and 15 thus remember that DATA0
// or DATA1 is due; a NAK to an IN returns to the same one.
constexpr int kBulk[16][kBulkColumns] = {
    {0, 0, 3, 4, 5, 3, 3},      {3, 3, 3, 3, 3, 3, 3},      {3, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 4, 5, 3, 3},      {10, 11, 3, 3, 3, 3, 3},    {12, 13, 3, 3, 3, 3, 3},
    {10, -1, 3, 3, 3, 3, 14},   {-1, 11, 3, 3, 3, 3, 15},   {12, -1, 3, 3, 3, 3, 3},
    {-1, 13, 3, 3, 3, 3, 3},    {3, 3, 3, 3, 3, 15, 3},     {3, 3, 3, 3, 3, 14, 3},
    {3, 3, 3, 3, 3, 15, 14},    {3, 3, 3, 3, 3, 14, 15},    {3, 3, 3, 6, 8, 3, 3},
    {3, 3, 3, 7, 9, 3, 3}};

int BulkColumn(int nibble) {
  switch (nibble) {
    case rec::kData0: return 0;
    case rec::kData1: return 1;
    case rec::kSetup: return 2;
    case rec::kIn: return 3;
    case rec::kOut: return 4;
    case rec::kAck: return 5;
    case rec::kNak:
    case rec::kStall: return 6;
    default: return -1;
  }
}

// Control endpoints: the listed moves per state (0 = not listed: to 2);
// columns DATA0, DATA1, IN, OUT, ACK, NAK/STALL; -1 reports an error and
// goes to 2.
constexpr int kControl[28][6] = {
    {2, 2, 2, 2, 2, 2},   {0, 0, 0, 0, 0, 0},   {0, 0, 0, 0, 0, 0},   {0, 0, 0, 0, 0, 0},
    {5, -1, 0, 0, 0, 0},  {0, 0, 0, 0, 6, 3},   {0, 0, 7, 20, 0, 0},  {-1, 8, 0, 0, 0, 6},
    {0, 0, 0, 0, 9, 0},   {0, 0, 11, 26, 0, 0}, {0, 0, 11, 26, 0, 0}, {12, -1, 0, 0, 0, 10},
    {0, 0, 0, 0, 13, 0},  {0, 0, 14, 26, 0, 0}, {-1, 15, 0, 0, 0, 13}, {0, 0, 0, 0, 10, 0},
    {0, 0, 23, 17, 0, 0}, {18, -1, 0, 0, 0, 0}, {0, 0, 0, 0, 19, 16}, {0, 0, 23, 20, 0, 0},
    {-1, 21, 0, 0, 0, 0}, {0, 0, 0, 0, 16, 19}, {0, 0, 23, 0, 0, 0},  {-1, 24, 0, 0, 0, 22},
    {0, 0, 0, 0, 3, 0},   {0, 0, 0, 26, 0, 0},  {-1, 27, 0, 0, 0, 0}, {0, 0, 0, 0, 3, 25}};

// SETUP has no column here because TrackDataToggle handles it before it looks into the table.
int ControlColumn(int nibble) {
  switch (nibble) {
    case rec::kData0: return 0;
    case rec::kData1: return 1;
    case rec::kIn: return 2;
    case rec::kOut: return 3;
    case rec::kAck: return 4;
    case rec::kNak:
    case rec::kStall: return 5;
    default: return -1;
  }
}

// Handshake machine of bulk, interrupt and control endpoints: (code, state)
// by state and column (DATA0/1, SETUP, SOF, IN, OUT, STALL, NAK, ACK, PRE).
struct Move {
  // Code 4 asks TrackHandshake to measure the gap since waitStart, and 6 is turned into 0 there;
  // other codes are returned as they are. The state becomes the new waitState.
  int code, state;
};
// IN, DATA, ACK from state 0 give (0,1), (4,3) and (4,0), so both the data and the handshake are
// timed. OUT, DATA, ACK give (0,2), (4,4) and (4,0).
constexpr Move kHandshake[5][9] = {
    {{0, 0}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{4, 3}, {1, 2}, {2, 0}, {1, 0}, {1, 2}, {0, 0}, {4, 0}, {2, 0}, {2, 0}},
    {{4, 4}, {1, 0}, {2, 0}, {1, 1}, {1, 0}, {0, 0}, {3, 0}, {2, 0}, {6, 0}},
    {{1, 0}, {1, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 0}, {3, 0}, {4, 0}, {6, 0}},
    {{1, 0}, {1, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 0}, {4, 0}, {4, 0}, {2, 0}}};

int HandshakeColumn(int nibble) {
  switch (nibble) {
    case rec::kData0:
    case rec::kData1: return 0;
    case rec::kSetup: return 1;
    case rec::kSof: return 2;
    case rec::kIn: return 3;
    case rec::kOut: return 4;
    case rec::kStall: return 5;
    case rec::kNak: return 6;
    case rec::kAck: return 7;
    case rec::kPre: return 8;
    default: return -1;
  }
}

// State 1 follows an IN and state 2 an OUT. The data packet ends the exchange with state 0, since
// an isochronous transfer has no handshake to wait for. States from 3 up belong to the other table
// and are simply dropped.
Move IsochronousHandshake(int state, int nibble) {
  if (state == 0) return {0, nibble == rec::kIn ? 1 : nibble == rec::kOut ? 2 : 0};
  if (state >= 3) return {0, 0};
  switch (nibble) {
    case rec::kData0:
    case rec::kData1: return {4, 0};
    case rec::kSof: return {2, 0};
    case rec::kIn: return {2, 1};
    case rec::kOut: return {2, 2};
    case rec::kNak: return {state == 1 ? 4 : 3, 0};
    case rec::kPre: return {state == 1 ? 2 : 6, 0};
    default: return {0, 0};  // SETUP, STALL, ACK
  }
}

}  // namespace

// Adds up the stuffed bit times, eight times as long at low speed, and the end of packet if its
// length was captured. A PRE packet returns early because it has no end of packet.
double PacketDurationNs(const std::uint8_t* r, int len) {
  const int bits = len > 0 ? CountBitTimesWithStuffing(r + rec::kHeadSize, len) : 0;
  const double factor = (r[0] & rec::kLowSpeed) ? 8.0 : 1.0;
  double ns = factor * bits * kBitNs;
  if (len >= 2 && (r[9] & 0x0F) == rec::kPre && IsValidPid(r[9])) return ns;
  if (r[1] & 0x10) {
    // Six bits are put together from bits 5 and 6 and the low four bits of r[1]. For r[1] = 0x34
    // that is 0x10 | 0x04 = 20, and (20 + 4) units are 500 ns.
    const int eop = ((r[1] >> 1) & 0x30) | (r[1] & 0x0F);
    ns += (eop + 4) * kDurationUnitNs;
  }
  return ns;
}

// ----- the stored elements

void CMaskMatch::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar << mask << value << offset;
    return;
  }
  if (TakeSchema(ar, 1, 1) == 0) return;
  ar >> mask >> value >> offset;
  reserved = 0;
  // The wide fields are not in the file; zeroing them keeps a test from before the load from
  // surviving in a reused element.
  wideMask = 0;
  wideValue = 0;
}

void CMaskMatch::SetValueAndMask(int width, std::uint32_t m, std::uint32_t v, int offsetInRecord) {
  // The record's bytes in order are the value's bytes most significant
  // first; a little-endian load sees them reversed.
  width = std::max(1, std::min(width, 4));
  // With width 3, 0x84A100 becomes 0x00A184, which is what Load32 returns for the bytes 84 A1 00.
  // The clamp above keeps the shifts within 32 bits.
  auto swap = [width](std::uint32_t x) {
    std::uint32_t out = 0;
    for (int i = 0; i < width; ++i) out |= ((x >> (8 * i)) & 0xFF) << (8 * (width - 1 - i));
    return out;
  };
  wideMask = swap(m);
  wideValue = swap(v);
  offset = offsetInRecord;
}

void CMaskMatchListBase::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    archiveio::WriteListCount(ar, static_cast<std::uint32_t>(items.size()));
    for (const CMaskMatch& m : items) ar.WriteObject(&m);
    return;
  }
  if (TakeSchema(ar, 1, 1) == 0) return;
  const std::uint32_t count = archiveio::ReadListCount(ar, kMaxListItems);
  // Elements are gathered in a separate vector, so an exception halfway leaves the old items in
  // place. Null elements are dropped, and the list may then be shorter than its stored count.
  std::vector<CMaskMatch> read;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<CMaskMatch> m = archiveio::ReadOwnedAs<CMaskMatch>(ar, &CMaskMatch::kSerialClass);
    if (m) read.push_back(*m);
  }
  items = std::move(read);
}

// ----- the definition

void CSearchOptions::SetDefaults() {
  direction = 1;
  origin = 1;
  searchInHidden = 0;
  findAllMark = 0;
  exclusion = 0;
  intersection = 0;
  searchSecondary = 0;
  // Without a table both trackers return 0 at once.
  endpointTable = nullptr;
  endpointTableSize = 0;
  ClearHiddenDevices();
  prevSofTime = prevPacketEnd = prevTimeStamp = 0;
  resetSeen = 0;
  lastCheckedIndex = 0;
  handshakeKey = kNoKey;
  waitStart = 0;
  waitState = 0;
  preambleFlag = 0;
  lastTokenPid = 0;
  analysisMode = 0;
  frameParam = 0;
  frameCounts = {};
  frameNumber = 0;
  document = nullptr;
  SelectAllEvents(false);
  SelectAllErrors(false);
  EmptyLists();
}

void CSearchOptions::SelectAllEvents(bool on) {
  const std::int32_t v = on ? 1 : 0;
  patternOn = lengthOn = errorsOn = busCondOn = pidOn = frameKindOn = frameNumberOn = requestOn = v;
  // For tokenKinds, 7 is IN (1), OUT (2) and SETUP (4). For busCondFlags it is keep-alive or SOF
  // (1), long SE0 (2) and short SE0 (4).
  tokenKinds = busCondFlags = on ? 7 : 0;
  signalPattern = frameMode = kindHints = lastPidBit = 0;
  ResetHits();
}

void CSearchOptions::ResetHits() {
  // 0 is a real position in the data, so no hit has to be -1. The single error hits are not
  // touched here; ClearErrorHits resets them.
  patternPos = -1;
  busCondHit = errorsHit = lengthHit = pidHit = tokenHit = frameKindHit = frameNumberHit = requestHit = 0;
  busCondFlagHits = signalHit = 0;
}

void CSearchOptions::SelectAllErrors(bool on) {
  errorOn.fill(on ? 1 : 0);
  ClearErrorHits();
}

bool CSearchOptions::IsEmpty() const {
  return !(pidOn || tokenKinds || frameKindOn || frameNumberOn || requestOn || busCondFlags || errorsOn || patternOn ||
           lengthOn || signalPattern || busCondOn);
}

void CSearchOptions::EmptyLists() {
  for (CMaskMatchListBase* list : std::initializer_list<CMaskMatchListBase*>{
           &patternSeq, &busCondList, &pidList, &tokenList, &requestAnchor, &frameNumberList, &requestSeq, &lengthList})
    list->items.clear();
}

// Copies the definition, the hits and part of the running state. The endpoint table with its size,
// the tracker keys, the wait state and frameParam are left out, so the target keeps its own. The
// document pointer is shared.
void CSearchOptions::CopyFrom(const CSearchOptions& o) {
  if (&o == this) return;
  direction = o.direction;
  origin = o.origin;
  searchInHidden = o.searchInHidden;
  findAllMark = o.findAllMark;
  exclusion = o.exclusion;
  intersection = o.intersection;
  prevSofTime = o.prevSofTime;
  prevPacketEnd = o.prevPacketEnd;
  lastCheckedIndex = o.lastCheckedIndex;
  resetSeen = o.resetSeen;
  analysisMode = o.analysisMode;
  frameMode = o.frameMode;
  frameCounts = o.frameCounts;
  frameNumber = o.frameNumber;
  kindHints = o.kindHints;
  lastPidBit = o.lastPidBit;
  document = o.document;
  errorsOn = o.errorsOn;
  errorsHit = o.errorsHit;
  busCondOn = o.busCondOn;
  busCondHit = o.busCondHit;
  patternOn = o.patternOn;
  patternPos = o.patternPos;
  lengthOn = o.lengthOn;
  lengthHit = o.lengthHit;
  errorOn = o.errorOn;
  errorHit = o.errorHit;
  pidOn = o.pidOn;
  pidHit = o.pidHit;
  tokenKinds = o.tokenKinds;
  tokenHit = o.tokenHit;
  frameKindOn = o.frameKindOn;
  frameKindHit = o.frameKindHit;
  frameNumberOn = o.frameNumberOn;
  frameNumberHit = o.frameNumberHit;
  requestOn = o.requestOn;
  requestHit = o.requestHit;
  busCondFlags = o.busCondFlags;
  busCondFlagHits = o.busCondFlagHits;
  signalPattern = o.signalPattern;
  signalHit = o.signalHit;
  // The element vectors copy element by element: the copy owns its own.
  patternSeq.items = o.patternSeq.items;
  busCondList.items = o.busCondList.items;
  pidList.items = o.pidList.items;
  tokenList.items = o.tokenList.items;
  requestAnchor.items = o.requestAnchor.items;
  frameNumberList.items = o.frameNumberList.items;
  requestSeq.items = o.requestSeq.items;
  lengthList.items = o.lengthList.items;
}

void CSearchOptions::AddDeviceToken(int address, int endpoint) {
  // Byte 9 any token PID (0x84 under 0xCC), byte 10 the address bits in wire
  // order and the endpoint's first bit, byte 11 its other three bits.
  const std::uint32_t field = static_cast<std::uint32_t>(address & 0x7F) |
                              (static_cast<std::uint32_t>(endpoint & 0xF) << 7);
  // Address 5, endpoint 1 makes the field 0x085, reversed over 11 bits 0x508, and shifted 0xA100:
  // byte 10 is A1, byte 11 is 00. The low five bits are CRC5 and stay out of the mask.
  const std::uint32_t stored = ReverseBits(field, 11) << 5;  // bytes 10 and 11, byte 10 high
  // Endpoint 128 stands for any endpoint: 0xFE00 compares just the seven address bits.
  const std::uint32_t mask = endpoint == 128 ? 0xFE00u : 0xFFE0u;
  CMaskMatch m;
  m.SetValueAndMask(3, 0xCC0000u | mask, 0x840000u | (stored & mask), 9);
  tokenList.items.push_back(m);
  // The fourth bit on top of the three token kinds makes PacketPath report role::kToken. Elements
  // are appended, so several devices can be searched at once.
  tokenKinds = 15;
}

void CSearchOptions::SetFrameNumberElement(int number) {
  // Byte 9 the SOF PID, bytes 10 and 11 the frame number in wire order
  // (byte 10 high; the CRC5 bits of byte 11 left out).
  const std::uint32_t stored = ReverseBits(static_cast<std::uint32_t>(number) & 0x7FF, 11) << 5;
  CMaskMatch m;
  m.wideMask = 0xE0FFFF;
  m.wideValue = 0xA5 | (((stored >> 8) & 0xFF) << 8) | ((stored & 0xE0) << 16);
  m.offset = 9;
  frameNumberList.items.assign(1, m);
}

// The order of the fields is the file format. Storing writes the layout of schema 7; loading takes
// the same order and leaves out what an older schema lacks, so a new field belongs at the end,
// behind its own schema test.
void CSearchOptions::Serialize(platform::Archive& ar) {
  using E = err::Kind;
  if (ar.IsStoring()) {
    ar << direction << origin << searchInHidden << exclusion << intersection;
    ar << pidOn << tokenKinds << frameKindOn << frameNumberOn << requestOn << busCondFlags << errorsOn << patternOn
       << lengthOn << busCondOn;
    for (E e : {err::kBadPid, err::kBitStuffing, err::kBadCrc16, err::kBadLength, err::kBadCrc5, err::kInternal,
                err::kImperfectSync})
      ar << errorOn[e];
    for (const CMaskMatchListBase* list : std::initializer_list<const CMaskMatchListBase*>{
             &patternSeq, &busCondList, &pidList, &tokenList, &requestAnchor, &frameNumberList, &requestSeq,
             &lengthList})
      ar.WriteObject(list);
    ar << frameMode << frameParam;
    ar.Write(frameCounts.data(), frameCounts.size());
    ar << errorOn[err::kEopTooShort] << signalPattern;
    for (E e : {err::kBabbleStart, err::kBabbleEnd, err::kBadFrameLength, err::kBadToggle, err::kHandshakeTimeout})
      ar << errorOn[e];
    ar << frameNumber;
    return;
  }
  const unsigned schema = TakeSchema(ar, 1, 7);
  if (schema == 0) return;
  ar >> direction;
  if (schema >= 2) ar >> origin >> searchInHidden;
  ar >> exclusion >> intersection;
  // Schemas 1 and 2 end here; the groups and lists keep the values they had before the load.
  if (schema < 3) return;
  ar >> pidOn >> tokenKinds >> frameKindOn >> frameNumberOn >> requestOn >> busCondFlags >> errorsOn >> patternOn >>
      lengthOn >> busCondOn;
  for (E e : {err::kBadPid, err::kBitStuffing, err::kBadCrc16, err::kBadLength, err::kBadCrc5, err::kInternal,
              err::kImperfectSync})
    ar >> errorOn[e];
  ReadList(ar, patternSeq);
  ReadList(ar, busCondList);
  ReadList(ar, pidList);
  ReadList(ar, tokenList);
  ReadList(ar, requestAnchor);
  ReadList(ar, frameNumberList);
  ReadList(ar, requestSeq);
  ReadList(ar, lengthList);
  ar >> frameMode >> frameParam;
  ar.Read(frameCounts.data(), frameCounts.size());
  if (schema >= 4) ar >> errorOn[err::kEopTooShort];
  if (schema >= 5) ar >> signalPattern;
  if (schema >= 6)
    for (E e : {err::kBabbleStart, err::kBabbleEnd, err::kBadFrameLength, err::kBadToggle}) ar >> errorOn[e];
  // kindHints is not stored, so it is rebuilt once the groups and the PID list have been read.
  RestoreKindHints();
  if (schema >= 7) {
    ar >> errorOn[err::kHandshakeTimeout] >> frameNumber;
    // A stored element keeps only its one-byte fields: the frame-number test
    // is made again from the stored number (tokens and lengths have nothing
    // stored to be made from, and hold no test, CMaskMatch::HoldsWideTest).
    if (frameNumberOn && frameMode == 0) SetFrameNumberElement(frameNumber);
  }
}

void CSearchOptions::RestoreKindHints() {
  // The packet kinds the groups name, as the Events page sets them.
  kindHints = (tokenKinds ? 0x1 : 0) | (requestOn ? 0x2 : 0) | (patternOn ? 0x4 : 0) | (lengthOn ? 0x8 : 0) |
              (signalPattern ? 0x2000 : 0);
  lastPidBit = 0;
  for (const CMaskMatch& m : pidList.items) {
    switch (m.value & 0x0F) {
      case rec::kNak: kindHints |= 0x10; break;
      case rec::kAck: kindHints |= 0x20; break;
      case rec::kData0: kindHints |= 0x80; break;
      case rec::kData1: kindHints |= 0x100; break;
      case rec::kIn: kindHints |= 0x200; break;
      case rec::kOut: kindHints |= 0x400; break;
      case rec::kSetup: kindHints |= 0x800; break;
      default: break;
    }
    // Overwritten in each round, so the bit of the last element remains.
    lastPidBit = 1 << (m.value & 0x0F);
  }
}

// ----- the matcher

int& CSearchOptions::LastEventCode() {
  // Shared by all CSearchOptions objects, so searches that alternate see each other's last event.
  // EventPath stores the code here and PacketPath sets it back to 0, both only under busCondFlags.
  static int code = 0;
  return code;
}

// nonPacket is the number of bytes in the record that are not packet bytes; ExportData passes the
// record length less the payload. Returns 1 for a match and 0 otherwise, and sets role bits in
// marks for what was found.
int CSearchOptions::MatchPacket(const std::uint8_t* r, std::uint32_t recordSize, int nonPacket, int packet,
                                std::uint32_t* marks) {
  *marks = 0;
  ResetHits();
  bool busCondRequired = busCondOn != 0;
  const int size = static_cast<int>(recordSize & 0xFFFF);
  const int len = size - nonPacket;
  currentLen_ = len;
  if (len == 8 && (r[0] & rec::kEventFlags)) {
    // When errors are searched, both paths call ClearErrorHits, so InternalCheck has to run after
    // them or its hit would be lost.
    EventPath(r, size, busCondRequired);
  } else {
    PacketPath(r, size, len, packet, marks, busCondRequired);
  }
  // Internal error: the analyzer's flag, or a time stamp out of order.
  if (errorsOn && errorOn[err::kInternal]) InternalCheck(r, packet);
  // The errors group.
  if (errorsOn) {
    // Only kinds that are switched on count. With intersection each of them has to hit, so having
    // none switched on counts as a hit; without it one is enough.
    bool all = true, any = false;
    for (int k = 0; k < err::kCount; ++k) {
      if (!errorOn[k]) continue;
      if (errorHit[k]) any = true;
      else all = false;
    }
    errorsHit = intersection ? all : any;
  }
  busCondRequired_ = busCondRequired;
  // With PID and length on, the groups are 0x81. If only the PID hits, hits is 0x01: a match
  // normally, none with intersection. With no group on, intersection matches every record and the
  // other mode none, before exclusion inverts the answer.
  const std::uint32_t on = OnGroups(), hits = HitGroups() & on;
  const int match = intersection ? hits == on : hits != 0;
  return match ^ (exclusion ? 1 : 0);
}

// A group must have the same bit here and in HitGroups, because MatchPacket compares the two words
// directly. busCondRequired_ is used in place of busCondOn, so it must be set before the call.
std::uint32_t CSearchOptions::OnGroups() const {
  return (pidOn ? 0x1u : 0u) | (busCondRequired_ ? 0x2u : 0u) | (tokenKinds ? 0x4u : 0u) | (frameKindOn ? 0x8u : 0u) |
         (frameNumberOn ? 0x10u : 0u) | (requestOn ? 0x20u : 0u) | (busCondFlags ? 0x40u : 0u) |
         (lengthOn ? 0x80u : 0u) | (signalPattern ? 0x100u : 0u) | (patternOn ? 0x200u : 0u) |
         (errorsOn ? 0x400u : 0u);
}

std::uint32_t CSearchOptions::HitGroups() const {
  return (pidHit ? 0x1u : 0u) | (busCondHit ? 0x2u : 0u) | (tokenHit ? 0x4u : 0u) | (frameKindHit ? 0x8u : 0u) |
         (frameNumberHit ? 0x10u : 0u) | (requestHit ? 0x20u : 0u) | (busCondFlagHits ? 0x40u : 0u) |
         (lengthHit ? 0x80u : 0u) | (signalHit ? 0x100u : 0u) | (patternPos != -1 ? 0x200u : 0u) |
         (errorsHit ? 0x400u : 0u);
}

int CSearchOptions::PacketPath(const std::uint8_t* r, int size, int len, int packet, std::uint32_t* marks,
                               bool& busCondRequired) {
  (void)busCondRequired;
  // r[9] may be read only if the record reaches that far; otherwise the PID counts as 0 and not
  // valid.
  const bool hasPid = len >= 2 && size >= 10;
  const std::uint8_t pidByte = hasPid ? r[9] : 0;
  const bool valid = hasPid && IsValidPid(pidByte);
  const int nib = pidByte & 0x0F;

  if (pidOn) {
    pidHit = AnyByte(pidList, r, size);
    if (pidHit && valid) *marks |= PidMark(nib);
  }
  if (busCondOn) busCondHit = AnyByte(busCondList, r, size);
  if (frameKindOn) frameKindHit = (frameMode == 2 || frameMode == 3) && valid && nib == rec::kSof;
  if (requestOn) {
    requestHit = 0;
    if (AnyByte(requestAnchor, r, size) && RequestFollows(packet)) {
      requestHit = 1;
      *marks |= role::kRequest;
    }
  }
  if (busCondFlags & 1) {
    // The SOF mark is set by the PID group above, so this has to follow it, and an SOF counts only
    // if the PID list asked for it.
    busCondFlagHits = (busCondFlagHits & ~1) | ((*marks & role::kSof) ? 1 : 0);
    LastEventCode() = 0;
  }
  if (tokenKinds) {
    tokenHit = 0;
    // The element's PID mask would also accept an SOF (0xA5 & 0xCC is 0x84), so the kind is
    // checked separately.
    const bool kind = valid && ((nib == rec::kSetup && (tokenKinds & 4)) || (nib == rec::kIn && (tokenKinds & 1)) ||
                                (nib == rec::kOut && (tokenKinds & 2)));
    if (kind) tokenHit = AnyWide(tokenList, r, size);
    if (tokenKinds == 15 && tokenHit) *marks |= role::kToken;
  }
  if (frameNumberOn) frameNumberHit = AnyWide(frameNumberList, r, size);
  if (lengthOn) {
    lengthHit = 0;
    if (valid && IsData(nib)) {
      std::uint8_t value[4];
      // The length is laid out as four little-endian bytes so that the list test can be used on it
      // like on a record: len = 68 is 64 data bytes, stored as 40 00 00 00.
      const std::uint32_t n = static_cast<std::uint32_t>(len - 4);
      for (int k = 0; k < 4; ++k) value[k] = static_cast<std::uint8_t>(n >> (8 * k));
      lengthHit = AnyWide(lengthList, value, 4);
      if (lengthHit) *marks |= role::kDataLength;
    }
  }
  const bool truncation = document && document->fileInfo && document->fileInfo->options &&
                          document->fileInfo->options->TruncatesData();
  const bool eopCaptured = (r[1] & 0x10) != 0;
  if (patternOn) {
    patternPos = -1;
    if (valid && IsData(nib)) {
      int n = len - 4;
      if (truncation && !(n == 7 && !eopCaptured)) n -= 1;
      const int count = static_cast<int>(patternSeq.items.size());
      // With n = 8 and three pattern elements, positions 0 to 5 are tried and the first match is
      // kept. Element offsets count from the first data byte, r[10].
      for (int pos = 0; pos <= n - count && patternPos < 0; ++pos) {
        bool all = true;
        for (const CMaskMatch& m : patternSeq.items) {
          if (!ByteHolds(m, r, size, 10 + m.offset + pos)) {
            all = false;
            break;
          }
        }
        if (all) {
          patternPos = pos;
          *marks |= role::kDataPattern;
        }
      }
    }
  }
  if (signalPattern) {
    signalHit = 0;
    const int mask = (signalPattern >> 8) & 0xFF, value = signalPattern & 0xFF;
    if (len > 3) {
      // Behind the packet bytes lies one 4-bit sample for every four of them, high nibble first.
      // With len = 12 the three samples are both halves of r[20] and the upper half of r[21]. The
      // search stops where the record ends.
      for (int i = 0; i < len / 4; ++i) {
        const int at = rec::kHeadSize + len + i / 2;
        if (at >= size) break;
        const int sample = (i % 2 == 0) ? (r[at] >> 4) : (r[at] & 0x0F);
        if ((sample & mask) == value) {
          signalHit = 1;
          *marks |= role::kSignal;
          break;
        }
      }
    }
  }
  if (!errorsOn) return 0;

  // Per-packet errors.
  const bool last = document && packet >= 0 && static_cast<std::uint32_t>(packet) + 1 >= document->GetPacketCount();
  // The last record of the document may be cut off, so without a captured end of packet it is
  // spared the checks that need a whole packet.
  const bool truncatedLast = !eopCaptured && last;
  const bool shortTruncated = truncation && len - 4 == 7 && !eopCaptured;
  const bool fromText = document && document->generatorText;
  ClearErrorHits();
  bool badPid = false;
  if (!hasPid) badPid = !truncatedLast;
  else badPid = !valid || nib <= 1 || nib == 9 || nib >= 13;
  errorHit[err::kBadPid] = badPid;
  bool marked = badPid;
  auto set = [&](int kind, bool hit) {
    if (!errorOn[kind]) return;
    errorHit[kind] = hit;
    marked = marked || hit;
  };
  set(err::kBitStuffing, (r[1] & 0x80) != 0);
  // The nibble range from SETUP to OUT takes in SOF as well, which also carries a CRC5. The length
  // test comes first, so the CRC is not computed over missing bytes.
  if (!badPid && !truncatedLast && nib >= rec::kSetup && nib <= rec::kOut)
    set(err::kBadCrc5, len < 4 || !IsTokenCrc5Good(r + rec::kHeadSize));
  if (!badPid && !truncatedLast && IsData(nib) && !(len - 4 == 7 && !eopCaptured))
    set(err::kBadCrc16, len < 4 || !IsDataCrc16Good(r + rec::kHeadSize, len));
  if (!fromText && !badPid && !truncatedLast) {
    bool hit = false;
    if (IsData(nib)) {
      // Sync, PID and CRC16 are four bytes, so full data packets range from 4 to 1023 + 4 = 1027
      // bytes, and truncated ones up to 13.
      if (truncation) hit = !shortTruncated && (len < 4 || len > 13);
      else hit = len < 4 || len > 1027;
    } else if (IsTokenPid(nib) || nib == rec::kSof) {
      hit = len != 4;
    } else {
      hit = len != 2;  // STALL, NAK, ACK, PRE
    }
    set(err::kBadLength, hit);
  }
  if (len >= 1) set(err::kImperfectSync, r[8] != 1);
  if (!fromText && !badPid && !truncatedLast && nib != rec::kPre && !shortTruncated)
    set(err::kEopTooShort, (r[1] & 0x0F) < 4);
  if (marked) *marks |= role::kError;
  // Runs after the error mark has been decided, so toggle, timeout, babble and frame-length hits
  // do not set role::kError.
  StatefulChecks(r, len, packet, valid);
  return 0;
}

bool CSearchOptions::RequestFollows(int packet) {
  // The request's bytes are in the record after the anchor; an anchor that
  // is the last record of its channel has none and does not match.
  if (!document || packet < 0) return false;
  const std::uint32_t next = static_cast<std::uint32_t>(packet) + 1;
  // The primary block ends at the first secondary packet; without this bound its last packet would
  // be paired with the start of the other channel.
  const std::uint32_t end = document->TwoChannels() && static_cast<std::uint32_t>(packet) < document->FirstSecondary()
                                ? document->FirstSecondary()
                                : document->GetPacketCount();
  if (next >= end || !document->ReadRecord(next, scratch_)) return false;
  const int size = static_cast<int>(scratch_.size()) - rec::kHeadSize;  // without the next head
  const int count = static_cast<int>(requestSeq.items.size());
  // Element offsets here count from the start of the record, unlike those of the data pattern. Two
  // elements are tried at shifts 0 to 8; more than ten cannot match.
  for (int shift = 0; shift <= 10 - count; ++shift) {
    bool all = true;
    for (const CMaskMatch& m : requestSeq.items) {
      if (!ByteHolds(m, scratch_.data(), size, m.offset + shift)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

void CSearchOptions::EventPath(const std::uint8_t* r, int size, bool& busCondRequired) {
  // Zero means no earlier packet, so the frame-length and babble checks do not measure across an
  // event.
  prevSofTime = 0;
  prevPacketEnd = 0;
  const double duration = EventDuration(r);
  const bool se0 = (r[0] & 0x80) != 0;
  if (errorsOn) {
    ClearErrorHits();
    // 120 units are 2.5 microseconds, the shortest SE0 taken as a reset. The flag is kept for the
    // trackers, which start afresh at the next packet.
    if (errorOn[err::kBadToggle] && analysisMode != 0 && se0 && duration >= 120) resetSeen = 1;
  }
  bool keepAlive = false, resumeEnd = false;
  if (busCondFlags) {
    busCondFlagHits &= ~1;
    const int code = se0 ? 8 : (r[0] >> 4) & 7;
    const double ns = duration * kDurationUnitNs;
    // In whole units this is 33 to 119, about 688 to 2479 ns. Such a low-speed SE0 is a
    // keep-alive, unless the event before it had code 1; then it ends a resume.
    if (code == 8 && (r[0] & rec::kLowSpeed) && ns > 670 && ns < 2500) {
      if (LastEventCode() == 1) resumeEnd = true;
      else keepAlive = true;
    }
    if (keepAlive) {
      if (busCondFlags & 1) busCondFlagHits |= 1;
      if (pidOn) pidHit = 1;
    }
    LastEventCode() = code;
  }
  if (busCondOn) {
    busCondHit = AnyByte(busCondList, r, size);
    if (se0) {
      busCondHit = 0;
      if ((busCondFlags & 2) && duration >= 120) {
        // An SE0 is judged by busCondFlags and not by the byte list. Its hit therefore removes the
        // list group from the required ones, or a search with intersection could not match it.
        busCondRequired = false;
        busCondFlagHits |= 2;
      }
      if ((busCondFlags & 4) && duration < 120 && !keepAlive && !resumeEnd) {
        busCondRequired = false;
        busCondFlagHits |= 4;
      }
    }
  }
}

bool CSearchOptions::ChannelChange(int packet) const {
  if (!document || !document->TwoChannels()) return false;
  const auto first = static_cast<std::int64_t>(document->FirstSecondary());
  // With the first secondary packet at 100, going from 99 to 100 is a change and going from 100 to
  // 101 is not. This relies on lastCheckedIndex still holding the previous packet.
  return lastCheckedIndex <= first - 1 && packet >= first;
}

void CSearchOptions::InternalCheck(const std::uint8_t* r, int packet) {
  const bool complete = document && document->ErrorFlagsComplete();
  std::uint8_t* flags = document && packet >= 0 && static_cast<std::size_t>(packet) < document->errorBytes.size()
                            ? &document->errorBytes[static_cast<std::size_t>(packet)]
                            : nullptr;
  if (analysisMode == 2 && !complete && document) {
    const bool first = packet == 0 || (document->TwoChannels() &&
                                       static_cast<std::uint32_t>(packet) == document->FirstSecondary());
    const double stamp = RecordTimeNs(r);
    // The first record of a channel has nothing before it to compare with.
    if (!first && stamp <= prevTimeStamp && flags) *flags |= errflag::kInternal;
    // Kept only in the analysing pass. A stamp equal to the one before it already counts as out of
    // order.
    prevTimeStamp = stamp;
  }
  // The analyzer's own bit counts in each mode, the stored flag only once the flags are complete
  // or during the analysing pass.
  errorHit[err::kInternal] = (r[7] & 0x40) != 0 || (flags && (complete || analysisMode == 2) &&
                                                    (*flags & errflag::kInternal));
}

void CSearchOptions::StatefulChecks(const std::uint8_t* r, int len, int packet, bool valid) {
  const bool babble = errorOn[err::kBabbleStart] || errorOn[err::kBabbleEnd];
  const bool any = babble || errorOn[err::kBadFrameLength] || errorOn[err::kHandshakeTimeout] ||
                   errorOn[err::kBadToggle];
  if (!any) {
    resetSeen = 0;
    return;
  }
  const bool complete = document && document->ErrorFlagsComplete();
  std::uint8_t* flags = document && packet >= 0 && static_cast<std::size_t>(packet) < document->errorBytes.size()
                            ? &document->errorBytes[static_cast<std::size_t>(packet)]
                            : nullptr;
  // Finished flags make the answer independent of the order in which packets are asked for, so a
  // search may jump about or run backwards.
  if (complete) {
    const std::uint8_t f = flags ? *flags : 0;
    if (errorOn[err::kBabbleStart]) errorHit[err::kBabbleStart] = (f & errflag::kBabbleStart) != 0;
    if (errorOn[err::kBabbleEnd]) errorHit[err::kBabbleEnd] = (f & errflag::kBabbleEnd) != 0;
    if (errorOn[err::kBadFrameLength]) errorHit[err::kBadFrameLength] = (f & errflag::kFrameLength) != 0;
    if (errorOn[err::kHandshakeTimeout]) errorHit[err::kHandshakeTimeout] = (f & errflag::kHandshake) != 0;
    if (errorOn[err::kBadToggle]) errorHit[err::kBadToggle] = (f & errflag::kBadToggle) != 0;
    resetSeen = 0;
    return;
  }
  // Records the hit for this call and, in mode 2, the bit that later calls read back when the
  // flags are complete.
  auto mark = [&](int kind, std::uint8_t bit) {
    errorHit[kind] = 1;
    if (flags && analysisMode == 2) *flags |= bit;
  };
  const bool change = ChannelChange(packet);
  const double stamp = RecordTimeNs(r);
  // With 32 and 10 bit times the limits are about 2667 and 833 ns before the SOF.
  const double eof1 = (document ? document->defaultOptions.eof1 : 32) * kBitNs;
  const double eof2 = (document ? document->defaultOptions.eof2 : 10) * kBitNs;
  const int nib = valid ? (r[9] & 0x0F) : -1;
  if (analysisMode == 2 && babble) {
    if (change) prevPacketEnd = 0;
    if (valid) {
      const double end = stamp + PacketDurationNs(r, len);
      bool negative = false;
      if (nib == rec::kSof && prevPacketEnd > 0) {
        const double gap = stamp - prevPacketEnd;
        negative = gap < 0;
        // With those limits, a packet ending 500 ns before the SOF is a babble end, one ending
        // 2000 ns before it a babble start, and 3000 ns is no error. A gap of zero or less falls
        // into the second case.
        if (gap > 0 && gap < eof2) {
          if (errorOn[err::kBabbleEnd]) mark(err::kBabbleEnd, errflag::kBabbleEnd);
        } else if (gap < eof1) {
          if (errorOn[err::kBabbleStart]) mark(err::kBabbleStart, errflag::kBabbleStart);
        }
      }
      // After a negative gap the end time is dropped, so the next SOF is not compared with it.
      prevPacketEnd = negative ? 0 : end;
    }
  }
  if (analysisMode == 2 && errorOn[err::kBadFrameLength]) {
    if (change) prevSofTime = 0;
    if (valid && nib == rec::kSof) {
      const double d = stamp - prevSofTime;
      // A frame is 12000 bit times; 42 either way allows 996.5 to 1003.5 microseconds between two
      // SOFs.
      if (prevSofTime > 0 && (d < 11958 * kBitNs || d > 12042 * kBitNs))
        mark(err::kBadFrameLength, errflag::kFrameLength);
      prevSofTime = stamp;
    }
  }
  if (analysisMode == 2 && errorOn[err::kHandshakeTimeout] && TrackHandshake(packet, r) != 0)
    mark(err::kHandshakeTimeout, errflag::kHandshake);
  if (errorOn[err::kBadToggle] && TrackDataToggle(packet, r + rec::kHeadSize) > 0)
    mark(err::kBadToggle, errflag::kBadToggle);
  // Must stay behind the trackers: TrackHandshake asks ChannelChange again and needs the previous
  // index. Likewise resetSeen is cleared only when both have seen it.
  if (document && document->TwoChannels()) lastCheckedIndex = packet;
  resetSeen = 0;
}

// ----- the trackers

int CSearchOptions::EndpointKey(const std::uint8_t* p, int packet) const {
  // Eleven bits of address and endpoint in wire order: bytes A1 00 (address 5, endpoint 1) give
  // 0x508. Secondary packets get 0x1000 on top, so the two channels do not share entries.
  int key = ((p[2] * 256) + p[3]) >> 5;
  if (document && document->TwoChannels() && packet >= static_cast<std::int64_t>(document->FirstSecondary()))
    key += 0x1000;
  return key;
}

// Only a token names the endpoint, so toggleKey carries it over to the data and handshake packets
// that follow. Mode 1 collects bits on what an endpoint was seen to do and returns 0. Mode 2
// expects a class in the top two bits and a state in the low five, and returns 1 for a toggle
// error.
int CSearchOptions::TrackDataToggle(int packet, const std::uint8_t* p) {
  if (direction != 1 || !IsValidPid(p[1]) || !endpointTable) return 0;
  const int nib = p[1] & 0x0F;
  const bool inTable = toggleKey >= 0 && toggleKey < endpointTableSize;
  if (analysisMode == 1) {
    std::uint8_t* entry = inTable ? &endpointTable[toggleKey] : nullptr;
    switch (nib) {
      case rec::kSetup:
      case rec::kIn:
      case rec::kOut: {
        toggleKey = EndpointKey(p, packet);
        if (toggleKey >= 0 && toggleKey < endpointTableSize)
          endpointTable[toggleKey] |= nib == rec::kSetup ? 0x04 : nib == rec::kIn ? 0x80 : 0x20;
        lastTokenPid = nib;
        break;
      }
      case rec::kData1:
        if (entry) *entry |= 0x01;
        [[fallthrough]];
      case rec::kData0:
        // Clearing lastTokenPid lets one IN account for one data packet only.
        if (lastTokenPid == rec::kIn) {
          if (entry) *entry |= 0x40;
          lastTokenPid = 0;
        }
        break;
      case rec::kNak:
        if (entry) *entry |= 0x08;
        lastTokenPid = 0;
        break;
      case rec::kAck:
        if (entry) {
          if (lastTokenPid == rec::kOut || lastTokenPid == rec::kSetup) *entry |= 0x10;
          *entry |= 0x02;
        }
        lastTokenPid = 0;
        break;
      default:
        lastTokenPid = 0;  // SOF, STALL, PRE
        break;
    }
    return 0;
  }
  if (analysisMode != 2) return 0;
  if (resetSeen) {
    // A reset keeps the endpoint classes and puts their states back to 0. Without a key, packets
    // up to the next token are ignored.
    for (int k = 0; k < endpointTableSize; ++k) endpointTable[k] &= 0xC0;
    toggleKey = kNoKey;
  }
  if (nib == rec::kSof || nib == rec::kPre) return 0;
  if (IsTokenPid(nib)) {
    toggleKey = EndpointKey(p, packet);
    // The OUT side of an endpoint has its own entry 0x800 higher if that one is of class 0xC0, so
    // 0x508 becomes 0xD08 and its toggle is followed apart from the IN side.
    if (nib == rec::kOut && toggleKey + 0x800 < endpointTableSize &&
        (endpointTable[toggleKey + 0x800] & 0xC0) == 0xC0)
      toggleKey += 0x800;
  }
  if (toggleKey < 0 || toggleKey >= endpointTableSize) return 0;
  std::uint8_t& entry = endpointTable[toggleKey];
  const int cls = entry & 0xC0;
  const int state = entry & 0x1F;
  int next = state;
  int code = 0;
  if (cls == 0xC0) {
    const int column = BulkColumn(nib);
    // These states are not part of the bulk machine, or lie outside its table; state 3 waits for
    // the next IN or OUT without reporting an error.
    if (column < 0 || state == 1 || state == 2 || state > 15) {
      next = 3;
    } else {
      next = kBulk[state][column];
      if (next < 0) {
        code = 1;
        next = 3;
      }
    }
  } else if (cls == 0x80) {
    if (IsData(nib)) {
      next = 2;
    } else if (nib == rec::kIn || nib == rec::kOut) {
      next = state == 1 ? 2 : 1;
    } else {
      code = 1;  // SETUP, ACK, NAK, STALL on an isochronous endpoint
      next = 2;
    }
  } else if (cls == 0x40) {
    if (nib == rec::kSetup) {
      // A SETUP is accepted at the start, after lost order (2), after a finished transfer (3) and
      // in state 9. State 2 can be left only by a SETUP or a reset.
      next = (state == 0 || state == 2 || state == 3 || state == 9) ? 4 : 2;
    } else if (state == 2) {
      next = 2;
    } else if (state == 3) {
      next = 2;
    } else {
      // A control read runs SETUP 4, DATA0 5, ACK 6, IN 7, DATA1 8, ACK 9, then OUT 26, DATA1 27,
      // ACK 3. DATA0 in state 7 would meet -1 and be reported.
      const int column = ControlColumn(nib);
      const int cell = column < 0 || state > 27 ? 0 : kControl[state][column];
      if (cell < 0) {
        code = 1;
        next = 2;
      } else {
        next = cell == 0 ? 2 : cell;
      }
    }
  } else {
    return 0;
  }
  entry = static_cast<std::uint8_t>(cls | (next & 0x1F));
  return code;
}

// Follows one exchange at a time and returns a nonzero code when a packet is out of place or comes
// too late. The endpoint's class in the shared table selects the machine.
int CSearchOptions::TrackHandshake(int packet, const std::uint8_t* r) {
  if (direction != 1 || !IsValidPid(r[9]) || !endpointTable) return 0;
  // A wait begun before a reset or in the other channel must not be timed against this packet.
  if (resetSeen || ChannelChange(packet)) {
    waitStart = 0;
    handshakeKey = kNoKey;
    waitState = 0;
    preambleFlag = 0;
  }
  const int nib = r[9] & 0x0F;
  if (IsTokenPid(nib)) handshakeKey = EndpointKey(r + rec::kHeadSize, packet);
  if (handshakeKey < 0 || handshakeKey >= endpointTableSize) return 0;
  const int cls = endpointTable[handshakeKey] & 0xC0;
  const int state = std::clamp(waitState, 0, 4);
  Move move{0, 0};
  if (cls == 0xC0 || cls == 0x40) {
    const int column = HandshakeColumn(nib);
    if (column >= 0) move = kHandshake[state][column];
  } else if (cls == 0x80) {
    move = IsochronousHandshake(state, nib);
  } else {
    move = {state == 0 ? 0 : 2, 0};
  }
  const double stamp = RecordTimeNs(r);
  const bool measured = move.code == 4;
  int code = move.code;
  if (measured) {
    double gap = stamp - waitStart;
    if (gap < 0) gap = 2;
    // Both limits are 18 bit times, 12000 ns at low speed and 1500 ns at full speed. A full-speed
    // gap of 1600 ns gives code 5; a negative gap was set to 2 above and passes.
    const double limit = (r[0] & rec::kLowSpeed) ? 18 * 666.666666664 : 1499.999999994;
    code = gap > limit ? 5 : 0;
  } else if (code == 6) {
    code = 0;
  }
  if (move.state != 0) {
    // The wait starts at the end of this packet, not at its stamp. currentLen_ comes from
    // MatchPacket, so this method depends on being reached through it.
    waitStart = stamp + PacketDurationNs(r, currentLen_);
  } else if (measured) {
    waitStart = stamp;
  }
  preambleFlag = 0;
  waitState = move.state;
  return code;
}

}  // namespace legacy
