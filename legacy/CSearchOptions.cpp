#include "legacy/CSearchOptions.h"

#include <algorithm>
#include <memory>

#include "legacy/OlderRecord.h"
#include "platform/core/ArchiveObjects.h"
#include "platform/core/System.h"
#include "trace/UsbCrc.h"

namespace legacy {

PLATFORM_IMPLEMENT_SERIAL_NAMED(CMaskMatch, "CMaskMatch", nullptr, 0x80000001u)
PLATFORM_IMPLEMENT_SERIAL_NAMED(CMaskMatchList, "CMaskMatchList", nullptr, 0x80000001u)
PLATFORM_IMPLEMENT_SERIAL_NAMED(CMaskMatchSeq, "CMaskMatchSeq", nullptr, 0x80000001u)
PLATFORM_IMPLEMENT_SERIAL_NAMED(CMaskMatchListBytes, "CMaskMatchListBytes", nullptr, 0x80000001u)
PLATFORM_IMPLEMENT_SERIAL_NAMED(CSearchOptions, "CSearchOptions", nullptr, 0x80000007u)

namespace {
// The most elements a stored list may hold.
constexpr std::uint32_t kMaxListItems = 1u << 16;

template <class List>
void ReadList(platform::Archive& ar, List& list) {
  std::unique_ptr<List> read = archiveio::ReadOwnedAs<List>(ar, &List::kSerialClass);
  list.items = read ? std::move(read->items) : std::vector<CMaskMatch>{};
}
}  // namespace

void CMaskMatch::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar << mask << value << offset;
    return;
  }
  const unsigned schema = ar.GetObjectSchema();
  if (schema == platform::kNoSchema) {
    platform::Beep();
    return;
  }
  if ((schema & 0xFFFF) != 1) return;
  ar >> mask >> value >> offset;
  reserved = 0;
  wideMask = 0;
  wideValue = 0;
}

void CMaskMatch::SetValueAndMask(int width, std::uint32_t m, std::uint32_t v, int offsetInRecord) {
  // The record's bytes in order are the value's bytes most significant
  // first; a little-endian load sees them reversed.
  width = std::max(1, std::min(width, 4));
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
  ar.GetObjectSchema();
  const std::uint32_t count = archiveio::ReadListCount(ar, kMaxListItems);
  std::vector<CMaskMatch> read;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<CMaskMatch> m = archiveio::ReadOwnedAs<CMaskMatch>(ar, &CMaskMatch::kSerialClass);
    if (m) read.push_back(*m);
  }
  items = std::move(read);
}

void CSearchOptions::SetDefaults() {
  ClearHiddenDevices();
  direction = 1;
  origin = 1;
  searchInHidden = 0;
  exclusion = 0;
  intersection = 0;
  frameParam = 0;
  frameCounts = {};
  frameNumber = 0;
  SelectAllEvents(false);
  SelectAllErrors(false);
  for (CMaskMatchListBase* list : std::initializer_list<CMaskMatchListBase*>{
           &patternSeq, &busCondList, &pidList, &tokenList, &requestAnchor, &frameNumberList, &requestSeq, &lengthList})
    list->items.clear();
}

void CSearchOptions::SelectAllEvents(bool on) {
  const std::int32_t v = on ? 1 : 0;
  patternOn = lengthOn = errorsOn = busCondOn = pidOn = frameKindOn = frameNumberOn = requestOn = v;
  tokenKinds = busCondFlags = on ? 7 : 0;
  signalPattern = frameMode = kindHints = lastPidBit = 0;
}

bool CSearchOptions::IsEmpty() const {
  return !(pidOn || tokenKinds || frameKindOn || frameNumberOn || requestOn || busCondFlags || errorsOn || patternOn ||
           lengthOn || signalPattern || busCondOn);
}

void CSearchOptions::CopyFrom(const CSearchOptions& o) {
  if (&o == this) return;
  hiddenDevices = o.hiddenDevices;
  hiddenEndpoints = o.hiddenEndpoints;
  direction = o.direction;
  origin = o.origin;
  searchInHidden = o.searchInHidden;
  exclusion = o.exclusion;
  intersection = o.intersection;
  pidOn = o.pidOn;
  tokenKinds = o.tokenKinds;
  frameKindOn = o.frameKindOn;
  frameNumberOn = o.frameNumberOn;
  requestOn = o.requestOn;
  busCondFlags = o.busCondFlags;
  errorsOn = o.errorsOn;
  patternOn = o.patternOn;
  lengthOn = o.lengthOn;
  busCondOn = o.busCondOn;
  errorOn = o.errorOn;
  patternSeq.items = o.patternSeq.items;
  busCondList.items = o.busCondList.items;
  pidList.items = o.pidList.items;
  tokenList.items = o.tokenList.items;
  requestAnchor.items = o.requestAnchor.items;
  frameNumberList.items = o.frameNumberList.items;
  requestSeq.items = o.requestSeq.items;
  lengthList.items = o.lengthList.items;
  frameMode = o.frameMode;
  frameCounts = o.frameCounts;
  frameNumber = o.frameNumber;
  signalPattern = o.signalPattern;
  kindHints = o.kindHints;
  lastPidBit = o.lastPidBit;
  document = o.document;
}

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
  const unsigned stored = ar.GetObjectSchema();
  if (stored == platform::kNoSchema) {
    platform::Beep();
    return;
  }
  const unsigned schema = stored & 0xFFFF;
  if (schema < 1 || schema > 7) return;
  ar >> direction;
  if (schema >= 2) ar >> origin >> searchInHidden;
  ar >> exclusion >> intersection;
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
  if (schema >= 7) ar >> errorOn[err::kHandshakeTimeout] >> frameNumber;
}

void CSearchOptions::ArmMatcherFromDefinition() {
  if (pidOn) {
    // A PID byte carries the nibble and its complement.
    for (const CMaskMatch& m : pidList.items) {
      if (m.mask == 0) continue;
      for (unsigned pid = 0; pid < 16; ++pid) {
        const std::uint8_t byte = static_cast<std::uint8_t>(pid | ((~pid & 0xF) << 4));
        if ((byte & m.mask) == m.value) pidBits |= 1u << pid;
      }
    }
  }
  if (tokenKinds & 7) {
    for (const CMaskMatch& m : tokenList.items) {
      if (m.wideMask == 0 || m.offset != 10) continue;  // only the address/endpoint bytes are matched here
      TokenMatch t;
      t.mask = static_cast<std::uint16_t>(((m.wideMask & 0xFF) << 8) | ((m.wideMask >> 8) & 0xFF));
      t.value = static_cast<std::uint16_t>((((m.wideValue & 0xFF) << 8) | ((m.wideValue >> 8) & 0xFF)) & t.mask);
      t.kind = 2;
      tokenMatches.push_back(t);
    }
  }
}

TokenMatch TokenMatch::ForDevice(int address, int endpoint) {
  TokenMatch m;
  // Stored bytes: byte 10 holds the address bits reversed in bits 7-1 and
  // the endpoint's first bit in bit 0; byte 11 the other endpoint bits in 7-5.
  const unsigned field = static_cast<unsigned>(address & 0x7F) | (static_cast<unsigned>(endpoint & 0xF) << 7);
  const unsigned stored = ReverseBits(field, 11) << 5;
  if (endpoint == 128) {
    m.mask = 0xFE00;
    m.kind = 1;
  } else {
    m.mask = 0xFFE0;
    m.kind = 2;
  }
  m.value = static_cast<std::uint16_t>(stored & m.mask);
  return m;
}

int CSearchOptions::MatchPacket(const std::uint8_t* record, int length, int extra, std::uint32_t packet,
                                std::uint8_t* roles) {
  *roles = 0;
  if (length < 2 || IsEventRecord(record, length)) return 0;
  const std::uint8_t pidByte = record[9];
  if (!IsValidPid(pidByte)) return 0;
  const int pid = pidByte & 0x0F;
  int match = 0;
  if (pidBits & (1u << pid)) match = 1;
  if (pid == rec::kSof && frameNumberOn && length >= 4) {
    // The frame number elements test the PID and frame bytes (record bytes
    // 9-11, least significant byte first).
    for (const CMaskMatch& m : frameNumberList.items) {
      if (m.wideMask == 0 || m.offset != 9) continue;
      const std::uint32_t bytes = record[9] | (record[10] << 8) | (static_cast<std::uint32_t>(record[11]) << 16);
      if ((bytes & m.wideMask) == (m.wideValue & m.wideMask)) match = 1;
    }
  }
  if (pid == rec::kSof && matchSof) {
    *roles |= role::kHide;
    if (searchKind == 2 || searchKind == 3) match = 1;
  }
  const bool token = pid == rec::kOut || pid == rec::kIn || pid == rec::kSetup;
  if (token) {
    deviceArmed_ = false;
    if (length >= 4 && !tokenMatches.empty()) {
      const std::uint16_t bytes = static_cast<std::uint16_t>((record[10] << 8) | record[11]);
      for (const TokenMatch& m : tokenMatches) {
        if ((bytes & m.mask) == m.value) deviceArmed_ = true;
      }
    }
    if (deviceArmed_) {
      *roles |= role::kToken;
      match = 1;
    }
  } else if (pid == rec::kData0 || pid == rec::kData1) {
    if (deviceArmed_) *roles |= role::kData;
  } else if (pid == rec::kAck || pid == rec::kNak || pid == rec::kStall) {
    if (deviceArmed_) *roles |= role::kHandshake;
    deviceArmed_ = false;
  } else if (pid != rec::kPre) {
    deviceArmed_ = false;
  }
  (void)extra;
  (void)packet;
  return match;
}

}  // namespace legacy
