// Passes over every packet: device and data-length lists, hiding by the
// display options, endpoint data collection and the packet search.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "legacy/CScrutanelDoc.h"
#include "legacy/LegacyIds.h"
#include "legacy/OlderRecord.h"
#include "trace/UsbCrc.h"

namespace legacy {

namespace {

constexpr std::size_t kMaxMenuEntries = 20;

void AddUnique(std::vector<std::uint16_t>& values, std::uint16_t value) {
  if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
}

int TokenAddress(const std::uint8_t* record) { return ReverseByteBits(record[10]) & 0x7F; }
int TokenEndpoint(const std::uint8_t* record) {
  return static_cast<int>(ReverseBits(((record[10] & 1u) << 3) | (record[11] >> 5), 4));
}

bool IsToken(int pid) { return pid == rec::kOut || pid == rec::kIn || pid == rec::kSetup; }

}  // namespace

int CScrutanelDoc::BuildDeviceLists() {
  if (deviceListsBuilt_) return 1;
  const bool truncate = fileInfo && fileInfo->options && fileInfo->options->TruncatesData();
  std::vector<std::uint16_t> devices, lengths;
  bool fromBitmaps = false;
  if (fileInfo && fileInfo->bitmapsValid) {
    for (std::uint32_t w : fileInfo->dataLengthBitmap) fromBitmaps = fromBitmaps || w != 0;
  }
  if (fromBitmaps) {
    for (int n = 0; n < 1024; ++n) {
      if (!(fileInfo->dataLengthBitmap[n / 32] & (1u << (n % 32)))) continue;
      if (truncate && n > 6) continue;
      AddUnique(lengths, static_cast<std::uint16_t>(n));
    }
    for (int n = 0; n < 2048; ++n) {
      if (!(fileInfo->addressBitmap[n / 32] & (1u << (n % 32)))) continue;
      const int address = ReverseByteBits(static_cast<std::uint8_t>((n >> 3) & 0xFE));
      const int endpoint = static_cast<int>(ReverseBits(static_cast<std::uint32_t>(n & 0xF), 4));
      AddUnique(devices, static_cast<std::uint16_t>((address << 8) | 0x80));
      AddUnique(devices, static_cast<std::uint16_t>((address << 8) | endpoint));
    }
  } else {
    PacketIterator it(*this, 0, true, "Scanning packets...", true);
    for (; it.More(); it.Next()) {
      const std::uint8_t* r = it.Record();
      const int b = it.Payload();
      if (b < 2 || IsEventRecord(r, b) || !IsValidPid(r[9])) continue;
      const int pid = r[9] & 0x0F;
      if (pid <= 1) continue;
      if (pid == rec::kData0 || pid == rec::kData1) {
        const int n = b - 4;
        if (n >= 0 && !(truncate && n > 6)) AddUnique(lengths, static_cast<std::uint16_t>(n));
      } else if (IsToken(pid) && b >= 4) {
        const int address = TokenAddress(r);
        AddUnique(devices, static_cast<std::uint16_t>((address << 8) | 0x80));
        AddUnique(devices, static_cast<std::uint16_t>((address << 8) | TokenEndpoint(r)));
      }
    }
    if (it.Cancelled()) return 0;
  }
  std::sort(devices.begin(), devices.end());
  std::sort(lengths.begin(), lengths.end());
  devices_ = std::move(devices);
  dataLengths_ = std::move(lengths);
  deviceListsBuilt_ = true;
  return 1;
}

void CScrutanelDoc::FillDeviceMenu(std::vector<MenuItem>& menu, int firstId, const LegacyDisplayOptions& options) {
  const bool built = BuildDeviceLists() != 0;
  char text[64];
  if (firstId == kCmdDataLengthFirst) {
    if (!built || dataLengths_.empty()) {
      menu.push_back({"None", firstId - 1, true});
      return;
    }
    for (std::size_t i = 0; i < dataLengths_.size() && i < kMaxMenuEntries; ++i) {
      std::snprintf(text, sizeof text, options.lengthFormat ? "%d" : "0x%03X", dataLengths_[i]);
      menu.push_back({text, firstId + static_cast<int>(i)});
    }
    menu.push_back({"More...", kCmdDataLengthMore});
    return;
  }
  if (!built || devices_.empty()) {
    menu.push_back({"None", firstId - 1, true});
    return;
  }
  const bool hide = firstId == kCmdHideDevicesFirst;
  const bool decimal = options.addressFormat == 1;
  for (std::size_t i = 0; i < devices_.size() && i < kMaxMenuEntries; ++i) {
    const std::uint16_t entry = devices_[i];
    const int address = entry >> 8;
    if (entry & 0x80) std::snprintf(text, sizeof text, decimal ? "%03d      <all endpoints>" : "0x%02X      <all endpoints>", address);
    else std::snprintf(text, sizeof text, decimal ? "%03d      %2d" : "0x%02X      0x%1X", address, entry & 0x0F);
    MenuItem item{text, firstId + static_cast<int>(i)};
    if (hide) item.checked = options.IsDeviceHidden(entry);
    menu.push_back(item);
  }
  menu.push_back({"More...", hide ? kCmdHideDevicesMore : kCmdAddrEndpMore});
  if (hide) {
    MenuItem separator;
    separator.separator = true;
    menu.push_back(separator);
    menu.push_back({"Show &All Devices", kCmdShowAllDevices});
  }
}

int CScrutanelDoc::CollectAssociations() {
  bool endpoints = false;
  if (associations.IsEmpty()) {
    if (!BuildDeviceLists()) return 0;
    for (std::uint16_t d : devices_)
      if (!(d & 0x80) && (d & 0x0F) != 0) endpoints = true;
    if (associationOffset != 0 && !endpoints) return 1;
  }
  const bool requests = associationOffset == 0;
  int armed = -1;  // address of a SETUP to endpoint 0, -1 when disarmed
  PacketIterator it(*this, 0, true, "Collecting request/endpoint information...", true);
  for (; it.More(); it.Next()) {
    const std::uint8_t* r = it.Record();
    const int b = it.Payload();
    if (b < 2 || IsEventRecord(r, b) || !IsValidPid(r[9])) continue;
    const int pid = r[9] & 0x0F;
    if (requests) {
      if (pid == rec::kSetup && b >= 4) {
        if (TokenEndpoint(r) == 0 && TokenAddress(r) != 0) armed = TokenAddress(r);
      } else if (pid == rec::kPre) {
      } else if (pid == rec::kData0) {
        if (armed >= 0 && b == 12) {
          const std::uint8_t type = ReverseByteBits(r[10]);
          const std::uint8_t index = ReverseByteBits(r[14]);
          if (((type >> 5) & 3) != 0) associations.FindOrAdd(static_cast<std::uint8_t>(armed), type & 0x7F, index);
        }
        armed = -1;
      } else {
        armed = -1;
      }
    }
    if (endpoints && (pid == rec::kIn || pid == rec::kOut) && b >= 4 && TokenEndpoint(r) != 0) {
      associations.FindOrAddEndpoint(static_cast<std::uint8_t>(TokenAddress(r)),
                                     static_cast<std::uint8_t>(TokenEndpoint(r) | (pid == rec::kIn ? 0x80 : 0)));
    }
  }
  if (it.Cancelled()) {
    associations.Clear();
    return 0;
  }
  return 1;
}

void CScrutanelDoc::WriteAssociationBlock(bool force) {
  if (inMemory || !file_ || !fileInfo) return;
  if (associationOffset == 0) {
    if (!CollectAssociations()) return;
    associationOffset = static_cast<std::uint32_t>(fileInfo->markerListOffset);
  } else if (!force) {
    return;
  }
  const std::vector<std::uint8_t> block = associations.Bytes();
  file_->WriteAt(associationOffset, block.data(), static_cast<std::uint32_t>(block.size()));
  file_->Seek(static_cast<std::int64_t>(associationOffset + block.size()), platform::File::begin);
  RewriteMarkers();
  file_->SetLength(file_->GetPosition());
  PatchQuadlet(5, associationOffset);
}

void CScrutanelDoc::ApplyHiding(const LegacyDisplayOptions& options, TraceViewState& view, bool relayout) {
  view.flags.resize(count_, 0);
  CSearchOptions search = options.BuildHideFilter();
  CSearchOptions* filter = view.filter;
  const bool transactionMode = filter ? filter->transactionMode : search.transactionMode;
  const bool allMatches = filter ? filter->allMatches : search.allMatches;
  const std::uint32_t required = filter ? filter->requiredBits : search.requiredBits;
  search.document = this;
  if (filter) filter->document = this;

  // The rules that hide a packet whatever the searches say.
  auto ruleHides = [&](std::uint32_t i, const std::uint8_t* r, int payload) {
    const bool low = (r[0] & rec::kLowSpeed) != 0;
    const bool valid = payload >= 2 && !IsEventRecord(r, payload) && IsValidPid(r[9]);
    const bool pre = valid && (r[9] & 0x0F) == rec::kPre;
    if (options.hideSof && valid && (r[9] & 0x0F) == rec::kSof) return true;
    if (options.hidePreamble && pre) return true;
    if (options.hideLowSpeed && low) return true;
    if (options.hideFullSpeed && !low) return true;
    if (twoChannels_ && options.hidePrimary && i < firstSecondary_) return true;
    if (twoChannels_ && options.hideSecondary && i >= firstSecondary_) return true;
    return false;
  };

  struct Group {
    std::int64_t first = -1;       // first packet taking part
    std::uint32_t last = 0;
    std::uint32_t roles = 0;
    bool lastRuleHides = false;
  } group;
  auto judge = [&]() {
    if (group.first < 0 || required == 0) return;
    const bool hit = transactionMode ? (group.roles & required) == required : (group.roles & required) != 0;
    if (!hit) return;
    for (std::uint32_t p = static_cast<std::uint32_t>(group.first); p <= group.last; ++p) {
      if (view.flags[p] & vf::kDecoded) continue;
      if (allMatches) {
        if (!group.lastRuleHides) view.flags[p] &= static_cast<std::uint8_t>(~vf::kHidden);
      } else {
        view.flags[p] |= vf::kHidden;
      }
    }
  };

  struct RingEntry {
    int pid = 0;
    std::uint32_t packet = 0;
  } ring[5];
  auto hideAt = [&](std::uint32_t p) { view.flags[p] |= vf::kHidden; };

  PacketIterator it(*this, 0, true, "Updating Display...", true);
  for (; it.More(); it.Next()) {
    const std::uint32_t i = it.Current();
    const std::uint8_t* r = it.Record();
    const int payload = it.Payload();
    const std::uint16_t entry = table_[i];
    std::uint8_t& flags = view.flags[i];
    std::uint32_t roles = 0, filterRoles = 0;
    const bool starts = (entry & (rec::kOutsideTransaction | rec::kOpensTransaction)) != 0;
    if (starts) {
      judge();
      group = Group{};
      const bool standsAlone = (entry & rec::kOutsideTransaction) && !(entry & rec::kOpensTransaction);
      group.first = standsAlone ? -1 : static_cast<std::int64_t>(i);
    }
    if (!(flags & vf::kDecoded)) {
      const bool passOver = (flags & vf::kHidden) && filter && filter->skipHidden && !filter->revisitHidden;
      const auto size = static_cast<std::uint32_t>(it.Length());
      const int rest = it.Length() - payload;
      const int hit = search.MatchPacket(r, size, rest, static_cast<int>(i), &roles);
      if (!passOver) {
        bool hidden = hit != 0;
        if (!hidden && filter) hidden = filter->MatchPacket(r, size, rest, static_cast<int>(i), &filterRoles) != 0;
        else if (filter) filter->MatchPacket(r, size, rest, static_cast<int>(i), &filterRoles);
        if (hidden) flags |= vf::kHidden;
        else flags &= static_cast<std::uint8_t>(~vf::kHidden);
      }
    }
    if (group.first < 0 && !starts) group.first = i;  // the packets after a SOF or bus event
    if (group.first >= 0) {
      group.roles |= roles | filterRoles;
      group.last = i;
    }
    // NAK'ed transactions.
    const int pid = payload >= 2 && !IsEventRecord(r, payload) && IsValidPid(r[9]) ? (r[9] & 0x0F) : 0;
    if (options.hideNak && pid == rec::kNak) {
      hideAt(i);
      const int p1 = ring[4].pid, p2 = ring[3].pid, p3 = ring[2].pid, p4 = ring[1].pid;
      if ((p1 == rec::kData0 || p1 == rec::kData1) && p2 == rec::kOut) {
        hideAt(ring[4].packet);
        hideAt(ring[3].packet);
      }
      if (p4 == rec::kPre && p3 == rec::kOut && p2 == rec::kPre && (p1 == rec::kData0 || p1 == rec::kData1)) {
        for (int k = 1; k <= 4; ++k) hideAt(ring[k].packet);
      }
      if (p1 == rec::kIn) {
        hideAt(ring[4].packet);
        if (p2 == rec::kPre) hideAt(ring[3].packet);
      }
    }
    std::memmove(ring, ring + 1, sizeof ring - sizeof ring[0]);
    ring[4] = {pid, i};
    const bool rule = ruleHides(i, r, payload);
    if (rule) flags |= vf::kHidden;
    group.lastRuleHides = rule;
  }
  // The last group of the trace is judged as well.
  if (!it.Cancelled()) judge();
  view.shownLines = CountShownLines(view);
  Hint(kHintDisplayRecomputed);
  (void)relayout;
}

int CScrutanelDoc::CollectEndpointData(EndpointDataRequest& q) {
  q.byteCount = 0;
  PacketIterator it(*this, q.startPacket, true, q.mode == 2 ? "Collecting Endpoint Data..." : nullptr, q.mode == 2);
  const bool control = q.tokenPid == 0xB4;
  if (q.mode == 1) {
    bool sawData = false;
    for (; it.More(); it.Next()) {
      const std::uint8_t* r = it.Record();
      const int b = it.Payload();
      if (b < 2 || IsEventRecord(r, b)) continue;
      const std::uint8_t pidByte = r[9];
      const int pid = pidByte & 0x0F;
      if (pidByte == q.tokenPid) {
        if (b >= 4) {
          q.addressBytes[0] = r[10];
          q.addressBytes[1] = r[11];
        }
        continue;
      }
      if (pid == rec::kPre) continue;
      if (pid == rec::kAck) return sawData ? 1 : 0;
      if (IsToken(pid)) return 0;
      if (pid == rec::kData0 || pid == rec::kData1) {
        if (control) {
          if (pid != rec::kData0 || b < 12) return 0;
          for (int k = 0; k < 8; ++k) q.setupBytes[k] = ReverseByteBits(r[10 + k]);
          return 1;
        }
        sawData = true;
        continue;
      }
      return 0;
    }
    return 0;
  }
  bool armed = false, pending = false;
  int pendingBytes = 0;
  int count = 0;
  for (; it.More(); it.Next()) {
    const std::uint8_t* r = it.Record();
    const int b = it.Payload();
    if (b < 2 || IsEventRecord(r, b)) continue;
    const int pid = r[9] & 0x0F;
    const bool tokenMatch = b >= 4 && r[9] == q.tokenBytes[0] && r[10] == q.tokenBytes[1] && r[11] == q.tokenBytes[2];
    if (control && count + pendingBytes >= 0 && IsToken(pid) && r[9] == q.closingPid && b >= 4 &&
        r[10] == q.tokenBytes[1] && r[11] == q.tokenBytes[2] && (count > 0 || pending)) {
      q.byteCount = count;
      return 1;
    }
    if (tokenMatch) {
      armed = true;
      continue;
    }
    if ((pid == rec::kData0 || pid == rec::kData1) && armed) {
      const int n = std::max(0, b - 4);
      // The caller's buffer bounds what is collected.
      const int room = q.buffer ? static_cast<int>(q.bufferSize) - count : 0;
      const int take = std::min(n, std::max(0, room));
      for (int k = 0; k < take; ++k) q.buffer[count + k] = ReverseByteBits(r[10 + k]);
      pending = true;
      pendingBytes = take;
      if (!control && n < q.maxPacketSize) {
        // A short packet ends the transfer once it is acknowledged.
      }
      armed = false;
      continue;
    }
    if (pid == rec::kAck && pending) {
      count += pendingBytes;
      pending = false;
      const bool full = q.buffer && static_cast<std::size_t>(count) >= q.bufferSize;
      if (!control && (pendingBytes < q.maxPacketSize || (q.wantedBytes > 0 && count >= q.wantedBytes) || full)) {
        q.byteCount = q.wantedBytes > 0 ? std::min(count, q.wantedBytes) : count;
        if (pendingBytes < q.maxPacketSize) q.byteCount = std::min(q.byteCount, count);
        return 1;
      }
      if (full) {
        q.byteCount = count;
        return 1;
      }
      pendingBytes = 0;
      continue;
    }
    if (pid == rec::kStall && (armed || pending)) return 0;
    if (pid != rec::kPre && pid != rec::kStall && pid != rec::kData0 && pid != rec::kData1) armed = false;
    if (pid != rec::kPre && pid != rec::kStall && pid != rec::kAck) {
      pending = false;
      pendingBytes = 0;
    }
  }
  return 0;
}

std::int64_t CScrutanelDoc::SearchPackets(std::int64_t a, CSearchOptions& options, const std::uint8_t* flags,
                                          bool startHere) {
  const bool forward = options.forward;
  std::int64_t start = a;
  std::int64_t end = forward ? static_cast<std::int64_t>(count_) - 1 : 0;
  if (twoChannels_) {
    const bool secondary = a >= firstSecondary_;
    const std::int64_t chanFirst = secondary ? firstSecondary_ : 0;
    const std::int64_t chanLast = secondary ? static_cast<std::int64_t>(count_) - 1 : firstSecondary_ - 1;
    if (!startHere) {
      if (!forward && (a == 0 || a == firstSecondary_)) return -1;
      if (forward && a == chanLast) return -1;
    }
    end = forward ? chanLast : chanFirst;
  }
  if (!startHere) start = forward ? a + 1 : a - 1;
  if (start < 0 || start >= static_cast<std::int64_t>(count_)) return -1;
  if (forward ? start > end : start < end) return -1;
  options.document = this;
  PacketIterator it(*this, static_cast<std::uint32_t>(start), forward,
                    forward ? "Searching Forward..." : "Searching Backward...", true, end);
  std::int64_t previous = -1;
  bool previousSof = false;
  int state = 0;
  std::int64_t token = -1, dataPacket = -1;
  for (; it.More(); it.Next()) {
    const std::uint32_t i = it.Current();
    const std::uint8_t* r = it.Record();
    const int b = it.Payload();
    const bool hidden = flags && (flags[i] & vf::kHidden) && !(flags[i] & vf::kDecoded);
    std::uint32_t roles = 0;
    const int hit =
        hidden ? 0 : options.MatchPacket(r, static_cast<std::uint32_t>(it.Length()), it.Length() - b, static_cast<int>(i), &roles);
    const bool valid = b >= 2 && !IsEventRecord(r, b) && IsValidPid(r[9]);
    const bool sof = valid && (r[9] & 0x0F) == rec::kSof;
    if (options.FrameSearchKind() == 2) {
      if (hit && sof && previousSof) {
        if (forward && previous > 0) return previous;
        if (!forward) return i;
      }
    } else if (options.FrameSearchKind() == 3) {
      if (forward) {
        if (!hit && previousSof && previous > 0 && !sof) return previous;
      } else if (hit && sof && previous >= 0 && !previousSof && previous != start) {
        return i;
      }
    } else if (!options.transactionMode) {
      if (hit) return i;
    } else if (roles == 0) {
      state = 0;
    } else {
      constexpr std::uint32_t kDataMarks = role::kData0 | role::kData1 | role::kDataPattern | role::kDataLength;
      constexpr std::uint32_t kHandMarks = role::kAck | role::kNak;
      const std::uint32_t req = options.requiredBits;
      const bool data = roles & kDataMarks;
      const bool hand = roles & kHandMarks;
      const bool wantsData = req & kDataMarks;
      const bool wantsHand = req & kHandMarks;
      std::int64_t result = -1;
      if (forward) {
        if (roles & role::kToken) {
          state = 1;
          token = i;
          dataPacket = -1;
          if (!wantsData && !wantsHand) result = token;
        } else if (state == 0 && data && !(req & role::kToken)) {
          state = wantsHand ? 2 : 0;
          dataPacket = (roles & role::kDataPattern) ? i : -1;
          if (!wantsHand) result = i;
        } else if (state == 1 && hand && !data && !wantsData) {
          result = token;
        } else if (state == 1 && data) {
          dataPacket = (roles & role::kDataPattern) ? static_cast<std::int64_t>(i) : -1;
          if (wantsHand) state = 2;
          else result = dataPacket >= 0 ? dataPacket : token;
        } else if (state == 2 && hand) {
          result = dataPacket >= 0 ? dataPacket : token;
        } else {
          state = 0;
        }
      } else {
        if (hand && wantsHand) {
          state = 3;
        } else if (data && (state == 3 || !wantsHand)) {
          state = 2;
          dataPacket = (roles & role::kDataPattern) ? static_cast<std::int64_t>(i) : -1;
          if (!(req & role::kToken)) result = dataPacket >= 0 ? dataPacket : i;
        } else if ((roles & role::kToken) && (state == 2 || (state == 3 && !wantsData) || (!wantsData && !wantsHand))) {
          result = dataPacket >= 0 ? dataPacket : i;
        } else {
          state = 0;
        }
      }
      if (result >= 0) {
        if (!options.allMatches) return result;
        state = 0;
      }
    }
    if (valid || hit) {
      previousSof = sof;
      previous = i;
    } else {
      previousSof = false;
      previous = i;
    }
  }
  return it.Cancelled() ? -2 : -1;
}

}  // namespace legacy
